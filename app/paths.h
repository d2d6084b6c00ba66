#pragma once
// Where the program keeps its files. With ZELMORA_HOME set, the settings of
// both scopes and every default folder (work log, database, methods,
// chromatograms, copies, queue) live under that one folder: tests, the demo
// and portable installations use it. Otherwise the XDG folders of the user.

#include <filesystem>
#include <string>

#include "app/result.h"

namespace zelmora::paths {

namespace fs = std::filesystem;

// The ZELMORA_HOME folder, or empty when it is not set.
fs::path homeOverride();

// Settings files of the two scopes (per user, read-write; machine-wide, read-only).
fs::path userSettingsFile();
fs::path machineSettingsFile();

// Folder of the work log when "UserFiles" is empty.
fs::path defaultLogFolder();
// Folder for the program's user data (database, methods, chromatograms, copies).
fs::path defaultDataFolder();
fs::path defaultDatabaseFolder();
fs::path defaultMethodFolder();
fs::path defaultChromatogramFolder();
fs::path defaultCopiesFolder();
fs::path defaultQueueFolder();

// The desktop's trash of the user (the freedesktop.org home trash,
// "~/.local/share/Trash"); "Trash" in ZELMORA_HOME when that is set, so
// that tests and portable use leave the user's own trash alone.
fs::path homeTrashFolder();

// The program folder (templates, sounds, help pages, shipped data): the
// source tree's "share" folder when the program runs from its build tree,
// otherwise "../share/zelmora" beside the folder of the executable, so that
// an installed program finds its files wherever its prefix is, with no
// variable set. programFolderFor decides for a given executable (empty when
// it is unknown: the source tree's folder, or the current one).
fs::path programFolder();
fs::path programFolderFor(const fs::path& executable);

// Creates a folder and its parents; true when it exists afterwards as a folder.
bool ensureFolder(const fs::path& folder);

// The program's temporary files beside the files it writes end in this: a
// write killed half way leaves one behind, which the program finds again by
// it (stale_temporary_files.h).
inline constexpr const char* kTemporarySuffix = ".zelmora-tmp";
// The mkstemps() template of a temporary file for `target`, in the same
// folder: ".<name>.XXXXXX.zelmora-tmp".
std::string temporaryNameTemplate(const fs::path& target);

// Writes `content` to `target` through a temporary file in the same folder,
// flushed to disk before it is renamed over the target (and the folder
// synced after), so that a failure at any point leaves the old file as it
// was. A failure says why, in the operator's words.
Status writeFileAtomically(const fs::path& target, std::string_view content);
// Forces the folder's entries (a file just created, renamed or removed in it)
// to the disk, so that the name survives a power failure as the content does.
// A failure says why.
Status syncFolder(const fs::path& folder);
// Renames `from` to `to` and forces both folders to the disk; a failure says
// why (in the operator's words) and leaves `from` where it was.
Status renameDurably(const fs::path& from, const fs::path& to);

// Writes all of `bytes` to the descriptor, retrying short and interrupted
// writes; 0, or the errno of the failure.
int writeAll(int fd, std::string_view bytes);

}  // namespace zelmora::paths
