#include "database/pending_saves.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/paths.h"

namespace zelmora::db {

PendingSaves::PendingSaves(std::filesystem::path file) : file_(std::move(file)) {
    if (file_.empty())
        return;
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && std::find(files_.begin(), files_.end(), line) == files_.end())
            files_.emplace_back(line);
    }
}

Status PendingSaves::add(const std::filesystem::path& chromatogram) {
    if (std::find(files_.begin(), files_.end(), chromatogram) != files_.end())
        return {};
    files_.push_back(chromatogram);
    return write();
}

Status PendingSaves::remove(const std::filesystem::path& chromatogram) {
    const auto it = std::find(files_.begin(), files_.end(), chromatogram);
    if (it == files_.end())
        return {};
    files_.erase(it);
    return write();
}

Status PendingSaves::write() const {
    if (file_.empty())
        return {};
    if (files_.empty()) {
        std::error_code ec;
        std::filesystem::remove(file_, ec);
        return {};
    }
    if (!paths::ensureFolder(file_.parent_path()))
        return Status::failure("не удалось создать папку " + file_.parent_path().string());
    std::ostringstream text;
    for (const std::filesystem::path& f : files_)
        text << f.string() << '\n';
    return paths::writeFileAtomically(file_, text.str());
}

std::filesystem::path pendingSavesFileIn(const std::filesystem::path& dataFolder) {
    return dataFolder / "Recovery" / "database-queue.txt";
}

}  // namespace zelmora::db
