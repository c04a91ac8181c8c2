/*
 * Checks the path-text helpers with literal Windows and POSIX paths. They cover which folders lie
 * on a path, joining with the platform separator, sending a development folder to the installed
 * one, turning a share path into a drive path, and taking the parent folder.
 */
#include "support/PathText.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

struct FoldersCase {
  const char* path;
  std::vector<std::string> folders;
};

// The root (a drive, a server share or "/") and the last element are not listed, and a relative
// path gives nothing. A drive-relative "c:Xa" counts as its first listed folder.
TEST(FoldersOnPath, FindsTheRootAndEveryFolderBelowIt) {
  const FoldersCase cases[] = {
      {R"(c:\a\b\x)", {R"(c:\a)", R"(c:\a\b)"}},
      {R"(d:\Program Files\xapvokCM17A\Config\x)",
       {R"(d:\Program Files)", R"(d:\Program Files\xapvokCM17A)",
        R"(d:\Program Files\xapvokCM17A\Config)"}},
      {R"(\\server\share\a\b\x)", {R"(\\server\share\a)", R"(\\server\share\a\b)"}},
      {R"(\\server\share\x)", {}},
      {R"(\\server)", {}},
      {R"(c:\x)", {}},
      {R"(c:Xa\b\x)", {"c:Xa", R"(c:Xa\b)"}},  // drive-relative: found by fuzzing
      {R"(relative\a\x)", {}},
      {"", {}},
      {"/srv/vok/Config/x", {"/srv", "/srv/vok", "/srv/vok/Config"}},
      {"/x", {}},
      {"/srv/with:colon/x", {"/srv", "/srv/with:colon"}},
      {"relative/a/x", {}},
  };
  for (const FoldersCase& test : cases) {
    SCOPED_TRACE(test.path);
    EXPECT_EQ(FoldersOnPath(test.path), test.folders);
  }
}

TEST(JoinPath, UsesThePlatformSeparator) {
  std::string sep(1, kPathSeparator);
  EXPECT_EQ(JoinPath("base", {"Data", "log.txt"}), "base" + sep + "Data" + sep + "log.txt");
}

// Only the c:\src\VB\cm17a folder, in any case, is redirected: to drive c on OFFICE and to d on
// VOKDEV. The computer name is also matched in any case.
TEST(DevelopmentRedirect, SendsDevelopmentBuildsToTheInstalledFolder) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {R"(c:\src\VB\cm17a)", "OFFICE", R"(c:\Program Files\xapvokCM17A)"},
      {R"(c:\src\vb\cm17a)", "office", R"(c:\Program Files\xapvokCM17A)"},
      {R"(c:\src\VB\cm17a)", "vokdev", R"(d:\Program Files\xapvokCM17A)"},
      {R"(c:\Program Files\xapvokCM17A)", "VOKDEV", R"(c:\Program Files\xapvokCM17A)"},
      {"/home/me/VB/cm17a", "VOKDEV", "/home/me/VB/cm17a"},
  };
  for (auto [base, computer, result] : cases) {
    EXPECT_EQ(DevelopmentRedirect(base, computer), result) << base << " on " << computer;
  }
}

// A share path needs a folder after the share to become a drive path, so "\\server\c" alone stays
// as it is.
TEST(RewriteSharePath, GivesTheShareAsADrive) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(\\server\c\tools\x.exe)", R"(c:\tools\x.exe)"},
      {R"(\\server\c)", R"(\\server\c)"},
      {R"(\\server)", R"(\\server)"},
      {R"(c:\tools\x.exe)", R"(c:\tools\x.exe)"},
      {"/usr/bin/xapvokCM17A", "/usr/bin/xapvokCM17A"},
  };
  for (auto [path, result] : cases) EXPECT_EQ(RewriteSharePath(path), result) << path;
}

TEST(ParentFolder, IsThePathUpToTheLastSeparator) {
  EXPECT_EQ(ParentFolder("/usr/bin/xapvokCM17A"), "/usr/bin");
  EXPECT_EQ(ParentFolder("/xapvokCM17A"), "/");
  EXPECT_EQ(ParentFolder("xapvokCM17A"), "");
}

}  // namespace
}  // namespace vok
