/*
 * Checks how start-up settles the program's folders. InitXap takes the program's location, sets
 * BasePath and ExePath, creates the Config and Data folders and replaces the settings facade. It
 * reads the interface and broadcast addresses from Config/vokXap.ini, or keeps Default.
 * ChooseBaseFolder is tested apart, case by case.
 */
#include "xap/Environment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/SettingsFixture.h"

namespace vok {
namespace {

namespace fs = std::filesystem;

class Environment : public testing::SettingsFixture {
 protected:
  // Clearing BasePath makes InitXap choose it, and the fixed computer name keeps the real one out
  // of the results.
  Environment() {
    global.BasePath.clear();
    global.ReadComputerName = [] { return std::string("OFFICE"); };
  }
};

TEST_F(Environment, BaseFolderOptionFixesPathsFoldersAndSettings) {
  std::string base = PathOf("base");
  Write("base/Config/vokXap.ini",
        "[Interface]\nInterfaceAddress=127.0.0.1\nBroadcastAddress=127.255.255.255\n");
  // The facade is made before InitXap so the test can see it replaced once the base folder is
  // known.
  global.Facade();  // the facade made before the base folder is known
  // The base option's trailing slash is dropped from BasePath, and ExePath becomes the base folder
  // plus the program's file name.
  InitXap(global, {"/usr/bin/xapvokCM17A", base + "/", "", ""});

  EXPECT_EQ(global.BasePath, base);
  EXPECT_EQ(global.ExePath, base + "/xapvokCM17A");
  EXPECT_TRUE(fs::is_directory(base + "/Config"));
  EXPECT_TRUE(fs::is_directory(base + "/Data"));
  EXPECT_EQ(global.Facade().GetHSPath(), base) << "the facade is replaced";
  EXPECT_EQ(global.InterfaceAddress, "127.0.0.1");
  EXPECT_EQ(global.BroadcastAddress, "127.255.255.255");
  EXPECT_EQ(global.ComputerName(), "OFFICE");
  EXPECT_TRUE(Events().empty());
}

TEST_F(Environment, WithoutOptionTheProgramFolderIsTheBase) {
  std::string program = PathOf("bin/xapvokCM17A");
  InitXap(global, {program, "", "", ""});
  EXPECT_EQ(global.BasePath, PathOf("bin"));
  EXPECT_EQ(global.ExePath, program);
  EXPECT_EQ(global.InterfaceAddress, "Default");
  EXPECT_EQ(global.BroadcastAddress, "Default");
  EXPECT_TRUE(fs::is_regular_file(PathOf("bin/Config/vokXap.ini")));
}

TEST(ChooseBaseFolder, AnInstalledProgramKeepsItsFilesWithTheUser) {
  struct BaseCase {
    ProgramLocation location;
    const char* base;
  };
  // The third field is a data folder, used only when absolute, and the fourth is the home folder.
  // A program outside the home folder keeps its files there, one inside it keeps them beside
  // itself, and with no home the program's folder is used.
  const BaseCase cases[] = {
      {{"/usr/bin/xapvokCM17A", "", "/home/ann/.data", "/home/ann"}, "/home/ann/.data/xapvokCM17A"},
      {{"/usr/bin/xapvokCM17A", "", "", "/home/ann"}, "/home/ann/.local/share/xapvokCM17A"},
      {{"/usr/bin/xapvokCM17A", "", "relative", "/home/ann"}, "/home/ann/.local/share/xapvokCM17A"},
      {{"/opt/vok/xapvokCM17A", "", "", "/root"}, "/root/.local/share/xapvokCM17A"},
      {{"/usr/local/bin/xapvokCM17A", "", "", "/home/ann"}, "/home/ann/.local/share/xapvokCM17A"},
      {{"/home/ann/x10/xapvokCM17A", "", "", "/home/ann"}, "/home/ann/x10"},
      {{"/usr/bin/xapvokCM17A", "/srv/x10/", "", "/home/ann"}, "/srv/x10"},
      {{"/usr/bin/xapvokCM17A", "", "", ""}, "/usr/bin"},
  };
  for (const BaseCase& test : cases) {
    EXPECT_EQ(ChooseBaseFolder(test.location), test.base) << test.location.ProgramFile;
  }
}

TEST_F(Environment, AnInstalledProgramsPathIsItsBaseFolderAndName) {
  // The program is under /usr/bin, so the base is the data folder plus the program name. ExePath
  // repeats the name under that folder rather than pointing at the real file.
  InitXap(global, {"/usr/bin/xapvokCM17A", "", PathOf("data"), "/nonexistent"});
  EXPECT_EQ(global.BasePath, PathOf("data") + "/xapvokCM17A");
  EXPECT_EQ(global.ExePath, PathOf("data") + "/xapvokCM17A/xapvokCM17A")
      << "role and form requests keep matching the base folder and program name";
  EXPECT_TRUE(fs::is_directory(PathOf("data") + "/xapvokCM17A/Config"));
}

TEST_F(Environment, UnwritableBaseIsReportedAndStartUpGoesOn) {
  // A plain file stands where the base folder should be, so creating the folders fails.
  Write("blocked", "a plain file where the base folder should be");
  InitXap(global, {"/usr/bin/xapvokCM17A", PathOf("blocked"), "", ""});
  EXPECT_EQ(global.BasePath, PathOf("blocked"));
  EXPECT_EQ(global.InterfaceAddress, "Default");
  // The failure becomes one event, BasePath keeps the option's value, and the addresses stay
  // Default instead of start-up stopping.
  ASSERT_FALSE(Events().empty());
  EXPECT_EQ(Events()[0],
            "xapvokCM17A: CreateFolders " + PathOf("blocked") + " Line 30 Not a directory");
}

TEST(RunningProgramFile, IsThisTestProgram) {
  // RunningProgramFile finds the file of the program actually running, which here is xap_tests.
  EXPECT_EQ(fs::path(RunningProgramFile()).filename(), "xap_tests");
}

}  // namespace
}  // namespace vok
