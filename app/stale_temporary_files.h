#pragma once
// The temporary files that the program's own writes leave behind when they
// are killed half way (".<name>.XXXXXX.zelmora-tmp" beside the file being
// written, paths::kTemporarySuffix): found again, told and removed, so that
// killed saves of large chromatograms do not fill the disk unseen.
//
// A write holds an exclusive lock on its temporary file for as long as it
// runs (lockTemporaryFile); a file that can be locked and has not been
// touched for a few seconds belongs to no running write of any of the
// program's processes, and only such a file counts as stale.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <vector>

namespace zelmora {

struct StaleTemporaryFile {
    std::filesystem::path path;
    std::uintmax_t bytes = 0;
};

// Locks the open temporary file `fd` for the write that made it; the lock
// goes with the descriptor.
void lockTemporaryFile(int fd);

// The folders the program writes into by its options (data, database,
// methods, chromatograms with their year, month and method levels, copies,
// queue, settings).
std::vector<std::filesystem::path> programWriteFolders();

// Stale temporary files in `folders` and their subfolders up to `depth`
// levels; at most `limit` entries are looked at, so that a huge archive does
// not hold up the start.
std::vector<StaleTemporaryFile> findStaleTemporaryFiles(
    const std::vector<std::filesystem::path>& folders, int depth = 4, std::size_t limit = 200000);

// Removes what findStaleTemporaryFiles found, if each is still stale; the
// files and bytes removed.
std::vector<StaleTemporaryFile> removeStaleTemporaryFiles(
    const std::vector<StaleTemporaryFile>& files);

}  // namespace zelmora
