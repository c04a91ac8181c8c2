/*
 * Checks how IniTool writes values from a loaded settings file into source text. InstallKeys
 * rewrites the lines that set a section's keys, InstallConstant sets one name, InstallStrings
 * replaces the rest of a line and InstallArray fills two Array lists. Each test loads settings
 * through LoadSettings, writes a source, installs, and then compares the whole file. The settings
 * file's date and the time zone are pinned, so the stamp added to each rewritten line is known
 * text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/IniTool.h"
#include "tests/PinnedTimeZone.h"
#include "tests/support/SettingsFixture.h"

namespace vok {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

class Installer : public testing::SettingsFixture {
 protected:
  Installer() : ini(global) {}

  // The settings file is dated at a known instant, and local time is
  // pinned, so that the stamp is a known text.
  void LoadSettings(const std::string& content) {
    std::string path = Write("vokRuvAD17I.ini", content);
    // The stamp and the log both show this date, so setting it keeps the expected text the same on
    // every run.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(testing::PinnedInstant()));
    ini.Load(path);
  }
  static std::string Stamp() { return "\t'Installed From .ini dated 2026-12-12 14:26:30"; }

  // Declared before ini, so the zone is pinned before the tool is built and stays pinned until
  // after the tool is gone.
  testing::PinnedTimeZone zone{"CET-1"};
  std::string LogPath() const { return PathOf("vokRuvAD17I_IniLog.txt"); }

  IniTool ini;
};

// Names match without regard to case but only as whole names, so ComPortX stays. A match keeps its
// line up to "=", then gets a space, the value and the stamp. The rest of the line, such as "'
// old", is dropped.
TEST_F(Installer, KeysRewriteConstantsAndAssignmentsWithAStamp) {
  LoadSettings("[General]\r\nComPort=3\r\n");
  std::string source = Write("Module.bas",
                             "Option Explicit\r\nConst ComPort = 1\r\nDim x\r\n"
                             "  comport = 7 ' old\r\nPublic Const COMPORT=9\r\nComPortX = 2\r\n");
  ini.InstallKeys(source, "General");
  EXPECT_EQ(ReadFile(source), "Option Explicit\r\nConst ComPort = 3" + Stamp() +
                                  "\r\nDim x\r\n  comport = 3" + Stamp() +
                                  "\r\nPublic Const COMPORT= 3" + Stamp() + "\r\nComPortX = 2\r\n");
}

TEST_F(Installer, LinuxLineEndsAndALastLineWithoutOne) {
  LoadSettings("[General]\nComPort=3\n");
  std::string source = Write("Module.bas", "Const ComPort = 1\nConst ComPort = 2");
  ini.InstallKeys(source, "General");
  EXPECT_EQ(ReadFile(source), "Const ComPort = 3" + Stamp() + "\nConst ComPort = 3" + Stamp());
}

// The name is plain text, not a pattern, so only "Rate(1)" changes. The value is the argument and
// is not read from the settings file.
TEST_F(Installer, ConstantTakesTheGivenValueAndNamesAreLiteral) {
  LoadSettings("[General]\r\n");
  std::string source =
      Write("Module.bas", "Const Rate(1) = 1\r\nConst RateX1X = 1\r\nConst Other = 1\r\n");
  ini.InstallConstant(source, "Rate(1)", "4800");
  EXPECT_EQ(ReadFile(source),
            "Const Rate(1) = 4800" + Stamp() + "\r\nConst RateX1X = 1\r\nConst Other = 1\r\n");
  ini.InstallConstant(source, "", "ignored");
  EXPECT_EQ(ReadFile(source),
            "Const Rate(1) = 4800" + Stamp() + "\r\nConst RateX1X = 1\r\nConst Other = 1\r\n");
}

// The key is kept in the line's own case and indent, and the rest of the line becomes the value as
// written, quotes included, with no stamp. "Greetings" begins with the key, so its "s" is replaced
// too.
TEST_F(Installer, StringsReplaceTheRestOfTheLine) {
  LoadSettings("[Text]\r\nGreeting=\"Hello\"\r\n");
  std::string source = Write("Strings.txt", "x\r\n  GREETING: old text\r\nGreetings\r\n");
  ini.InstallStrings(source, "Text");
  EXPECT_EQ(ReadFile(source), "x\r\n  GREETING\"Hello\"\r\nGreeting\"Hello\"\r\n");
}

// Keys go quoted into Names and values go bare into Values. The "' note" after B's value is left
// out.
TEST_F(Installer, ArrayListsNamesAndValuesWithoutComments) {
  LoadSettings("[Codes]\r\nA=1\r\nB=2 ' note\r\n");
  std::string source =
      Write("Module.bas", "Names = Array(\"old\")\r\nValues = Array(0)\r\nOther = Array(9)\r\n");
  ini.InstallArray(source, "Codes", "Names", "Values");
  EXPECT_EQ(ReadFile(source), "Names = Array(\"A\",\"B\")" + Stamp() + "\r\nValues = Array(1,2)" +
                                  Stamp() + "\r\nOther = Array(9)\r\n");
}

// A valid source with a long run of blank lines: the scan is linear and
// takes no stack per character.
TEST_F(Installer, LongRunsOfBlankLinesAndSpaces) {
  LoadSettings("[General]\r\nComPort=3\r\n");
  std::string blank;
  for (int i = 0; i < 200000; ++i) blank += "\r\n";
  std::string source = Write("Module.bas", "x" + blank + " \t ComPort = 1" + blank + "Const" +
                                               std::string(100000, ' ') + "ComPort=2\r\n");
  ini.InstallKeys(source, "General");
  EXPECT_EQ(ReadFile(source), "x" + blank + " \t ComPort = 3" + Stamp() + blank + "Const" +
                                  std::string(100000, ' ') + "ComPort= 3" + Stamp() + "\r\n");
}

TEST_F(Installer, MatchesBeginAtEveryPlaceAPatternWould) {
  LoadSettings("[General]\r\nComPort=3\r\n");
  // A line start found inside another line's white space, "Const" in a
  // longer word, a name as the prefix of another, and a name that is not
  // followed by "=".
  std::string source =
      Write("Module.bas", "a\n\n\tcomport=1\nMyConst  ComPort =4\nComPortB=5\nComPort 6\n");
  ini.InstallKeys(source, "General");
  EXPECT_EQ(ReadFile(source), "a\n\n\tcomport= 3" + Stamp() + "\nMyConst  ComPort = 3" + Stamp() +
                                  "\nComPortB=5\nComPort 6\n");
}

TEST_F(Installer, EachRunAppendsOneLogLine) {
  LoadSettings("[General]\r\nComPort=3\r\n");
  std::string source = Write("Module.bas", "Const ComPort = 1\r\n");
  ini.InstallKeys(source, "General");
  ini.InstallConstant(source, "ComPort", "4");
  std::string log = ReadFile(LogPath());
  std::vector<std::string> lines;
  // Only text ended by CRLF becomes a line, so the count also checks that each log line is ended.
  for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(log.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 3u) << log;
  EXPECT_EQ(lines[0],
            "Run Date   /   Ini File   /   Date of Ini File    /   File Modified    /  Header "
            "Modified");
  std::string settingsTime = Stamp().substr(std::string("\t'Installed From .ini dated ").size());
  // The first 19 characters, the length of a time like "2026-12-12 14:26:30", are the run date and
  // are not compared.
  EXPECT_EQ(lines[1].substr(19),
            "\t" + PathOf("vokRuvAD17I.ini") + "\t" + settingsTime + "\t" + source + "\tGeneral");
  EXPECT_EQ(lines[2].substr(19),
            "\t" + PathOf("vokRuvAD17I.ini") + "\t" + settingsTime + "\t" + source + "\tComPort");
}

// Without a loaded settings file the tool throws and leaves the source unchanged.
TEST_F(Installer, FailsWithoutASettingsFileAndLeavesTheSourceAlone) {
  IniTool unloaded(global);
  std::string source = Write("Module.bas", "Const ComPort = 1\r\n");
  EXPECT_THROW(unloaded.InstallKeys(source, "General"), XapError);
  EXPECT_EQ(ReadFile(source), "Const ComPort = 1\r\n");
  LoadSettings("[General]\r\nComPort=3\r\n");
  EXPECT_THROW(ini.InstallKeys(PathOf("missing.bas"), "General"), XapError);
}

}  // namespace
}  // namespace vok
