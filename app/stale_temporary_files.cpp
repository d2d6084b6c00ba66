#include "app/stale_temporary_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <system_error>

#include "app/paths.h"
#include "app/program_settings.h"

namespace zelmora {

namespace fs = std::filesystem;

namespace {

// A temporary file this young may belong to a write that has made it but
// not yet locked it.
constexpr int kYoungSeconds = 10;

bool isOurTemporaryName(const fs::path& p) {
    const std::string name = p.filename().string();
    const std::string suffix = paths::kTemporarySuffix;
    return name.size() > suffix.size() + 8 && name[0] == '.' &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether no running write holds the file; with `remove`, removes it while
// the lock keeps any new write from taking it meanwhile.
bool staleNow(const fs::path& p, bool remove) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (std::time(nullptr) - st.st_mtime < kYoungSeconds)
        return false;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free && remove)
        ::unlink(p.c_str());
    ::close(fd);
    return free;
}

void scan(const fs::path& folder, int depth, std::size_t& budget, std::set<fs::path>& seen,
          std::vector<StaleTemporaryFile>& out) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(folder, ec);
    if (ec || !seen.insert(canonical).second)
        return;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && budget > 0;
         it.increment(ec)) {
        --budget;
        const fs::path& p = it->path();
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            if (depth > 0)
                scan(p, depth - 1, budget, seen, out);
            continue;
        }
        if (isOurTemporaryName(p) && staleNow(p, false))
            out.push_back({p, it->file_size(ec)});
    }
}

}  // namespace

void lockTemporaryFile(int fd) {
    ::flock(fd, LOCK_EX | LOCK_NB);
}

std::vector<fs::path> programWriteFolders() {
    const ProgramOptions o = programOptions();
    return {paths::defaultDataFolder(),
            o.databaseFolder(),
            o.methodFolder(),
            o.chromatogramFolder(),
            o.copiesFolder(),
            paths::defaultQueueFolder(),
            paths::userSettingsFile().parent_path()};
}

std::vector<StaleTemporaryFile> findStaleTemporaryFiles(const std::vector<fs::path>& folders,
                                                        int depth, std::size_t limit) {
    std::vector<StaleTemporaryFile> out;
    std::set<fs::path> seen;
    std::size_t budget = limit;
    for (const fs::path& f : folders)
        if (!f.empty())
            scan(f, depth, budget, seen, out);
    return out;
}

std::vector<StaleTemporaryFile> removeStaleTemporaryFiles(
    const std::vector<StaleTemporaryFile>& files) {
    std::vector<StaleTemporaryFile> removed;
    std::set<fs::path> folders;
    for (const StaleTemporaryFile& f : files) {
        if (isOurTemporaryName(f.path) && staleNow(f.path, true)) {
            removed.push_back(f);
            folders.insert(f.path.parent_path());
        }
    }
    for (const fs::path& folder : folders)
        paths::syncFolder(folder);
    return removed;
}

}  // namespace zelmora
