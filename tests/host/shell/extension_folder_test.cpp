/*
 * Checks which folder a page extension may be loaded from, using real folders under the temporary
 * folder. Each Layout is a fresh tree, and each case in the table changes it in one way at most,
 * so safeToLoadFrom is judged on a single difference. pageExtensionFolder gets the path of a
 * program and must find the folder relative to it. A tree is removed along with its Layout, so no
 * case sees another's changes.
 */
#include "shell/extension_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using tarnel::shell::pageExtensionFolder;
using tarnel::shell::safeToLoadFrom;

namespace {

// A fresh folder under the temporary folder (sticky, shared) holding bin/ and web-extensions/.
struct Layout {
  fs::path root;
  Layout() {
    // mkdtemp replaces the X's in place and therefore needs a writable buffer. The folder it makes
    // is open to its owner alone, so a case starts without write access for others.
    std::string name = (fs::temp_directory_path() / "tarnel-ext-XXXXXX").string();
    root = mkdtemp(name.data());
    fs::create_directories(root / "bin" / "web-extensions");
    module(root / "bin" / "web-extensions");
  }
  ~Layout() { fs::remove_all(root); }
  // Three letters will do, since the cases turn on names, owners and modes and never load the
  // module. Static, so a test can also fill a folder outside bin.
  static void module(const fs::path& folder) { std::ofstream(folder / "libtarnel-page.so") << "ELF"; }
  fs::path folder() const { return root / "bin" / "web-extensions"; }
};

TEST(ExtensionFolder, TakenOnlyWhenNobodyElseCouldHavePutAnythingThere) {
  const struct {
    const char* what;
    std::function<void(const Layout&)> change;
    bool safe;
  } cases[] = {
      {"the module alone, ours", [](const Layout&) {}, true},
      {"another module beside it", [](const Layout& l) { std::ofstream(l.folder() / "other.so") << "ELF"; }, false},
      {"no module", [](const Layout& l) { fs::remove(l.folder() / "libtarnel-page.so"); }, false},
      {"the folder writable by its group",
       [](const Layout& l) { fs::permissions(l.folder(), fs::perms::group_write, fs::perm_options::add); }, false},
      {"the folder writable by all, even sticky",
       [](const Layout& l) {
         // Sticky keeps others from removing or renaming what is there, but not from adding files,
         // so it does not excuse the folder itself.
         fs::permissions(l.folder(), fs::perms::others_write | fs::perms::sticky_bit, fs::perm_options::add);
       },
       false},
      {"the module writable by all",
       [](const Layout& l) { fs::permissions(l.folder() / "libtarnel-page.so", fs::perms::others_write, fs::perm_options::add); },
       false},
      {"a folder above writable by all",
       [](const Layout& l) { fs::permissions(l.root / "bin", fs::perms::others_write, fs::perm_options::add); }, false},
      {"a folder above writable by all, sticky",
       [](const Layout& l) {
         // One level up sticky is enough: others may add entries to bin, but cannot rename or
         // replace our web-extensions.
         fs::permissions(l.root / "bin", fs::perms::others_write | fs::perms::sticky_bit, fs::perm_options::add);
       },
       true},
      {"the module a link",
       [](const Layout& l) {
         // The target is still our own file with the same content, so the link alone accounts for
         // the refusal.
         fs::rename(l.folder() / "libtarnel-page.so", l.root / "elsewhere.so");
         fs::create_symlink(l.root / "elsewhere.so", l.folder() / "libtarnel-page.so");
       },
       false},
  };
  for (const auto& c : cases) {
    const Layout layout;
    c.change(layout);
    EXPECT_EQ(safeToLoadFrom(layout.folder()), c.safe) << c.what;
  }
  EXPECT_FALSE(safeToLoadFrom("bin/web-extensions")) << "a relative folder";
  if (geteuid() == 0) {  // only root can give a file away
    const Layout layout;
    // An ASSERT, because the next check means nothing if the owner did not change. Runs without
    // root pass over this case silently.
    ASSERT_EQ(chown((layout.folder() / "libtarnel-page.so").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(safeToLoadFrom(layout.folder())) << "the module another user's";
  }
}

TEST(ExtensionFolder, BesideTheProgramOrInItsInstalledLibraryFolder) {
  const Layout built;
  // The program file is never created; its path is enough to work from.
  EXPECT_EQ(pageExtensionFolder(built.root / "bin" / "tarnel-accounting"), built.folder().string());

  const Layout installed;
  // With the folder beside the program gone, only the library folder can be the answer.
  fs::remove_all(installed.folder());
  const fs::path lib = installed.root / "lib" / "tarnel-accounting" / "web-extensions";
  fs::create_directories(lib);
  Layout::module(lib);
  EXPECT_EQ(pageExtensionFolder(installed.root / "bin" / "tarnel-accounting"), lib.string());

  const Layout none;
  fs::remove_all(none.folder());
  EXPECT_EQ(pageExtensionFolder(none.root / "bin" / "tarnel-accounting"), std::nullopt);
}

}  // namespace
