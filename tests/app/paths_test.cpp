// Where the program finds its templates, sounds and help pages: from its
// build tree the source tree's "share", once installed the "share/zelmora"
// of its own prefix, never the source tree (which an installed program may
// not have, or have in an older state).

#include "app/paths.h"

#include <gtest/gtest.h>

#include "app/version.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolder, BuildTreeUsesTheSourceShareInstalledUsesItsPrefix) {
    const fs::path sourceShare = fs::path(kSourceDir) / "share";
    const fs::path build = fs::weakly_canonical(fs::path(kBuildDir));

    EXPECT_EQ(paths::programFolderFor(build / "cli" / "zelmora-cli"), sourceShare);
    EXPECT_EQ(paths::programFolderFor(build / "tests" / "app" / "tests_app"), sourceShare);
    // This test itself runs from the build tree.
    EXPECT_EQ(paths::programFolder(), sourceShare);

    // Installed under any prefix, also a root the package was unpacked into.
    EXPECT_EQ(paths::programFolderFor("/usr/bin/zelmora"), fs::path("/usr/share/zelmora"));
    EXPECT_EQ(paths::programFolderFor("/tmp/root/usr/bin/zelmora-cli"),
              fs::path("/tmp/root/usr/share/zelmora"));
    // A folder beside the build tree whose name begins like it is not in it.
    const fs::path beside = build.parent_path() / (build.filename().string() + "-copy");
    EXPECT_EQ(paths::programFolderFor(beside / "bin" / "zelmora"), beside / "share" / "zelmora");
    // Even when the prefix has no share folder: the installed place is named
    // (so a missing template says where it was looked for), not the sources.
    EXPECT_NE(paths::programFolderFor("/nonexistent/bin/zelmora"), sourceShare);
}

}  // namespace
}  // namespace zelmora
