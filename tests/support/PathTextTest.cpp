#include "support/PathText.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

struct FoldersCase {
  const char* path;
  std::vector<std::string> folders;
};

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

}  // namespace
}  // namespace vok
