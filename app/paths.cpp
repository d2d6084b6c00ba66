#include "app/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/stale_temporary_files.h"
#include "app/system_error.h"
#include "app/version.h"

namespace zelmora::paths {
namespace {

fs::path envFolder(const char* name, const fs::path& fallbackBelowHome) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] == '/')
        return fs::path(v);
    const char* home = std::getenv("HOME");
    fs::path base = (home != nullptr && home[0] != '\0') ? fs::path(home) : fs::path("/tmp");
    return base / fallbackBelowHome;
}

fs::path dataRoot() {
    const fs::path home = homeOverride();
    if (!home.empty())
        return home;
    return envFolder("XDG_DATA_HOME", ".local/share") / "zelmora";
}

}  // namespace

fs::path homeOverride() {
    const char* v = std::getenv("ZELMORA_HOME");
    if (v == nullptr || v[0] == '\0')
        return {};
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(v), ec);
    return ec ? fs::path(v) : p;
}

fs::path homeTrashFolder() {
    const fs::path home = homeOverride();
    if (!home.empty())
        return home / "Trash";
    return envFolder("XDG_DATA_HOME", ".local/share") / "Trash";
}

fs::path userSettingsFile() {
    const fs::path home = homeOverride();
    if (!home.empty())
        return home / "user.reg";
    return envFolder("XDG_CONFIG_HOME", ".config") / "zelmora" / "user.reg";
}

fs::path machineSettingsFile() {
    const fs::path home = homeOverride();
    if (!home.empty())
        return home / "machine.reg";
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string first = (dirs != nullptr && dirs[0] == '/') ? std::string(dirs) : "/etc/xdg";
    first = first.substr(0, first.find(':'));
    return fs::path(first) / "zelmora" / "machine.reg";
}

fs::path defaultLogFolder() {
    const fs::path home = homeOverride();
    if (!home.empty())
        return home;
    return envFolder("XDG_STATE_HOME", ".local/state") / "zelmora";
}

fs::path defaultDataFolder() {
    return dataRoot();
}
fs::path defaultDatabaseFolder() {
    return dataRoot() / "DataBase";
}
fs::path defaultMethodFolder() {
    return dataRoot() / "Methods";
}
fs::path defaultChromatogramFolder() {
    return dataRoot() / "Chromatograms";
}
fs::path defaultCopiesFolder() {
    return dataRoot() / "Copies";
}
fs::path defaultQueueFolder() {
    return dataRoot() / "Queue";
}

fs::path programFolderFor(const fs::path& executable) {
    std::error_code ec;
    if (executable.empty()) {
        const fs::path source = fs::path(kSourceDir) / "share";
        return fs::is_directory(source, ec) ? source : fs::current_path(ec);
    }
    const fs::path exeDir = executable.parent_path();
    // Run from its build tree: the source tree's share folder, so that an
    // edited template or sound is used without installing.
    const fs::path buildTree = fs::weakly_canonical(fs::path(kBuildDir), ec);
    const fs::path rel =
        exeDir.lexically_relative(buildTree.empty() ? fs::path(kBuildDir) : buildTree);
    if (!rel.empty() && *rel.begin() != "..")
        return fs::path(kSourceDir) / "share";
    // Installed: "bin/zelmora" beside "share/zelmora" under the same prefix,
    // whichever the prefix is (/usr, /usr/local, a root the package was
    // unpacked into). Never the source tree, which may be gone or stale.
    return exeDir.parent_path() / "share" / "zelmora";
}

fs::path programFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return programFolderFor(ec ? fs::path() : exe);
}

bool ensureFolder(const fs::path& folder) {
    if (folder.empty())
        return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

int writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

Status syncFolder(const fs::path& folder) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(dir.string() + ": " + systemErrorText(errno));
    // A file system that cannot sync folders (some network shares) says
    // EINVAL: its entries are as durable as it makes them.
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL)
        return Status::failure(dir.string() + ": " + systemErrorText(err));
    return {};
}

Status renameDurably(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Status::failure(systemErrorText(errno));
    const fs::path toFolder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    const fs::path fromFolder = from.has_parent_path() ? from.parent_path() : fs::path(".");
    if (Status s = syncFolder(toFolder); !s)
        return s;
    if (fromFolder != toFolder)
        return syncFolder(fromFolder);
    return {};
}

Status writeFileAtomically(const fs::path& target, std::string_view content) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tmpl = temporaryNameTemplate(target);
    const int fd = ::mkstemps(tmpl.data(), static_cast<int>(std::strlen(kTemporarySuffix)));
    if (fd < 0)
        return Status::failure(systemErrorText(errno));
    lockTemporaryFile(fd);  // held until the file is renamed or removed
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return Status::failure(systemErrorText(err));
    };
    if (const int err = writeAll(fd, content); err != 0)
        return fail(err);
    // Keep the permissions of the file being replaced (mkstemp gives 0600).
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    // Renamed while still open and locked, so that no one takes the finished
    // temporary file for one left by a killed write.
    if (::rename(tmpl.c_str(), target.c_str()) != 0)
        return fail(errno);
    if (::close(fd) != 0)
        return Status::failure(systemErrorText(errno));
    return syncFolder(folder);
}

std::string temporaryNameTemplate(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    return (folder / ("." + target.filename().string() + ".XXXXXX" + kTemporarySuffix)).string();
}

}  // namespace zelmora::paths
