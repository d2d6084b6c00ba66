#pragma once
// The chromatograms whose results still wait for the database server: a
// save that found the server gone leaves its file here (the chromatogram
// itself was written as always) and is tried again once the server answers.
// The list is kept in a text file, one chromatogram path a line, replaced
// whole on every change, so that a workstation switched off meanwhile still
// saves them after its next start.
//
// Used on the user-interface thread only.

#include <filesystem>
#include <vector>

#include "app/result.h"

namespace zelmora::db {

class PendingSaves {
  public:
    // `file` empty: the list lives in memory only.
    explicit PendingSaves(std::filesystem::path file = {});

    const std::vector<std::filesystem::path>& files() const { return files_; }
    bool empty() const { return files_.empty(); }
    // A file already listed is not listed twice.
    Status add(const std::filesystem::path& chromatogram);
    Status remove(const std::filesystem::path& chromatogram);

  private:
    Status write() const;

    std::filesystem::path file_;
    std::vector<std::filesystem::path> files_;
};

// "Recovery/database-queue.txt" in the data folder.
std::filesystem::path pendingSavesFileIn(const std::filesystem::path& dataFolder);

}  // namespace zelmora::db
