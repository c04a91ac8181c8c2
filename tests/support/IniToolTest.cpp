/*
 * Tests IniTool's table of settings. Load parses an ini file into sections and keys matched
 * without regard to case; Read, Keys and Headers query the table; WriteKey, Remove and Clear
 * change it; Save writes it back. Save first copies the old file to a _bck beside it and reports
 * each problem as an event-log message, which the fixture keeps for Events() to read. SaveOptions
 * lets a test force a write or a temporary file to fail, so it can check that the old content
 * survives. Symbolic links are covered, including those of another user.
 */
#include "support/IniTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/FileSafety.h"
#include "tests/support/SettingsFixture.h"

namespace vok {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

class Ini : public testing::SettingsFixture {
 protected:
  // Every call writes the same settings.ini in the fixture folder, replacing the previous one, and
  // returns a fresh tool loaded from it.
  IniTool LoadText(const std::string& content) {
    IniTool ini(global);
    ini.Load(Write("settings.ini", content));
    return ini;
  }
};

struct ReadCase {
  const char* legend;
  const char* content;
  const char* section;
  const char* key;
  const char* expected;  // with the default "dflt"
};

TEST_F(Ini, ReadsWithoutRegardToCase) {
  // clang-format off
  const ReadCase cases[] = {
      {"plain", "[General]\r\nComPort=3\r\n", "general", "comport", "3"},
      {"Linux line ends", "[General]\nComPort=3\n", "GENERAL", "ComPort", "3"},
      {"last line without line end", "[General]\nComPort=3", "General", "ComPort", "3"},
      {"empty value reads as default", "[General]\r\nComPort=\r\n", "General", "ComPort", "dflt"},
      {"spaces around = are part of names", "[General]\r\nComPort = 3\r\n", "General", "ComPort", "dflt"},
      {"  ...and found with them", "[General]\r\nComPort = 3\r\n", "General", "ComPort ", " 3"},
      {"first key wins", "[General]\r\nComPort=3\r\nCOMPORT=4\r\n", "General", "ComPort", "3"},
      {"repeated headers merge", "[General]\r\na=1\r\n[Other]\r\n[GENERAL]\r\nb=2\r\n", "general", "b", "2"},
      {"value keeps later = and case", "[S]\r\nk=A=b\r\n", "s", "K", "A=b"},
      {"line trimmed of spaces only", "  [S]  \r\n  k=v \r\n", "S", "k", "v"},
      {"comment skipped", "[S]\r\n;k=1\r\nk=2\r\n", "S", "k", "2"},
      {"; later in a line is text", "[S]\r\nk=1 ; note\r\n", "S", "k", "1 ; note"},
      {"tab before ; is not a comment", "[S]\r\n\t;k=1\r\n", "S", "\t;k", "1"},
      {"key before any header", "top=1\r\n[S]\r\n", "", "top", "1"},
      {"spaces inside brackets kept", "[ S ]\r\nk=1\r\n", " s ", "k", "1"},
      {"missing section", "[S]\r\nk=1\r\n", "T", "k", "dflt"},
  };
  // clang-format on
  for (const ReadCase& test : cases) {
    // Each case loads its own tool. Together the cases show the rules: a line is trimmed of spaces
    // but not tabs, and ";" starts a comment only as the first character left. The value is
    // everything after the first "=", and a key found twice keeps its first value.
    SCOPED_TRACE(test.legend);
    IniTool ini = LoadText(test.content);
    EXPECT_EQ(ini.Read(test.section, test.key, "dflt"), test.expected);
  }
}

// The tab stops the line from being trimmed down to a ";" comment, so it is read as a key line
// that lacks "=".
TEST_F(Ini, LineWithoutEqualsIsReportedAndSkipped) {
  IniTool ini = LoadText("[S]\r\n\t; a tab-indented comment\r\nk=1\r\n");
  EXPECT_EQ(ini.Read("S", "k", ""), "1");
  // The line is reported as it stands, its tab as a space (no control
  // character goes out in a message).
  EXPECT_EQ(Events(), std::vector<std::string>{
                          "IniTool: Equal sign not found on line  ; a tab-indented comment"});
}

// Loading a missing path creates the file, empty, along with every folder above it, and reads then
// give their defaults.
TEST_F(Ini, MissingFileIsCreatedWithItsFolders) {
  std::string path = PathOf("deep/er/settings.ini");
  IniTool ini(global);
  ini.Load(path);
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(ini.Read("General", "ComPort", "1"), "1");
}

// Keys come back uppercased in the order first written, and a section that is empty or missing
// gives one empty string rather than an empty list. Headers keep the case the header was first
// written in.
TEST_F(Ini, KeysAndHeadersKeepTableOrder) {
  IniTool ini = LoadText("[b]\r\nz=1\r\ny=2\r\n[a]\r\nx=1\r\n[empty]\r\n");
  EXPECT_EQ(ini.Keys("B"), (std::vector<std::string>{"Z", "Y"}));
  EXPECT_EQ(ini.Keys("a"), std::vector<std::string>{"X"});
  EXPECT_EQ(ini.Keys("empty"), std::vector<std::string>{""});
  EXPECT_EQ(ini.Keys("missing"), std::vector<std::string>{""});
  EXPECT_EQ(ini.Headers(), (std::vector<std::string>{"b", "a", "empty"}));

  ini.WriteKey("B", "z", "changed");
  // A section that does not exist yet is added after the others.
  ini.WriteKey("New", "k", "v");
  EXPECT_EQ(ini.Keys("b"), (std::vector<std::string>{"Z", "Y"}))
      << "a rewritten key keeps its place";
  EXPECT_EQ(ini.Headers(), (std::vector<std::string>{"b", "a", "empty", "New"}));
  ini.Remove("b", "Z");
  EXPECT_EQ(ini.Keys("b"), std::vector<std::string>{"Y"});
  EXPECT_EQ(ini.Headers().size(), 4u) << "removing a key keeps its section";
  ini.Clear();
  EXPECT_TRUE(ini.Headers().empty());
  EXPECT_EQ(ini.Keys("b"), std::vector<std::string>{""});
}

// Brackets, "." and "+" in a section name match only themselves, so "zone.1" does not also find
// ZONEX1.
TEST_F(Ini, SectionNamesAreNamesNotPatterns) {
  IniTool ini = LoadText(
      "[Lights (main)]\r\nlamp=1\r\n[Zone.1]\r\nz1=1\r\n[ZONEX1]\r\nzx=1\r\n[C++]\r\nc=1\r\n");
  EXPECT_EQ(ini.Keys("Lights (main)"), std::vector<std::string>{"LAMP"});
  EXPECT_EQ(ini.Keys("zone.1"), std::vector<std::string>{"Z1"});
  EXPECT_EQ(ini.Keys("C++"), std::vector<std::string>{"C"});
}

TEST_F(Ini, OneSectionIsListedByHeaders) {
  EXPECT_EQ(LoadText("[General]\r\nComPort=1\r\n").Headers(), std::vector<std::string>{"General"});
  EXPECT_TRUE(LoadText("").Headers().empty());
}

// Save drops comments and blank lines and uppercases section and key names but not values. Here it
// writes both in alphabetical order, GENERAL before INTERFACE. The backup holds the file exactly
// as it was before.
TEST_F(Ini, SaveWritesCanonicalFormAndKeepsABackup) {
  const std::string original =
      "; network "
      "settings\r\n[Interface]\r\nInterfaceAddress=Default\r\n\r\n[General]\r\nComPort=2\r\n";
  IniTool ini = LoadText(original);
  ini.WriteKey("interface", "BroadcastAddress", "Default");
  ini.Save();
  EXPECT_EQ(ReadFile(PathOf("settings.ini")),
            "[GENERAL]\r\nCOMPORT=2\r\n[INTERFACE]\r\nBROADCASTADDRESS=Default\r\n"
            "INTERFACEADDRESS=Default\r\n");
  EXPECT_EQ(ReadFile(PathOf("settings.ini_bck")), original);
  EXPECT_TRUE(Events().empty());
}

TEST_F(Ini, SaveRoundTripsHeaderlessKeysAndValuesThatLookLikeKeys) {
  // Keys before any header are written first, with no header line. The trailing space of "Case
  // Value " was already trimmed on load. A "~" in a value survives, unlike one in a section name.
  IniTool ini = LoadText("top=1\r\n[A]\r\nB=A~B\r\n[Empty]\r\nMixed=Case Value \r\n");
  ini.Save();
  EXPECT_EQ(ReadFile(PathOf("settings.ini")),
            "TOP=1\r\n[A]\r\nB=A~B\r\n[EMPTY]\r\nMIXED=Case Value\r\n");
  IniTool again = LoadText(ReadFile(PathOf("settings.ini")));
  EXPECT_EQ(again.Read("", "top", ""), "1");
  EXPECT_EQ(again.Read("a", "b", ""), "A~B");
  EXPECT_EQ(again.Headers(), (std::vector<std::string>{"A", "EMPTY"}));
}

TEST_F(Ini, ASectionNameHoldingTildeIsReportedAndLeftOut) {
  // Found by fuzzing: "~" separates section and key in the table, so such a
  // section and its keys could not be saved as they were.
  IniTool ini = LoadText("[a~b]\r\nk=1\r\n[c]\r\nk=2\r\n");
  EXPECT_EQ(ini.Read("a~b", "k", "none"), "none");
  EXPECT_EQ(ini.Read("c", "k", ""), "2");
  EXPECT_EQ(Events(), std::vector<std::string>{"IniTool: Section name holds ~ on line [a~b]"});
  ini.Save();
  EXPECT_EQ(ReadFile(PathOf("settings.ini")), "[C]\r\nK=2\r\n");
  // WriteKey refuses such a name by throwing XapError rather than only reporting it.
  EXPECT_THROW(ini.WriteKey("x~y", "k", "v"), XapError);
}

TEST_F(Ini, SaveOfAnEmptyTableLeavesAnEmptyFile) {
  IniTool ini(global);
  ini.Load(PathOf("new.ini"));
  ini.Save();
  EXPECT_TRUE(fs::is_regular_file(PathOf("new.ini")));
  EXPECT_EQ(ReadFile(PathOf("new.ini")), "");
}

TEST_F(Ini, FailedSaveLeavesTheOldContent) {
  const std::string original = "[General]\r\nComPort=2\r\n";
  IniTool ini = LoadText(original);
  ini.WriteKey("General", "ComPort", "3");
  ini.WriteKey("General", "Padding", std::string(4000, 'x'));
  // The simulated failure comes after 100 bytes, well inside the 4000-character value, so the
  // write cannot complete. The old content must stay in place, and the backup is still made.
  ini.SaveOptions.failAfterBytes = 100;
  ini.Save();
  EXPECT_EQ(ReadFile(PathOf("settings.ini")), original);
  EXPECT_EQ(ReadFile(PathOf("settings.ini_bck")), original);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0], "xapvokCM17A:IniTool Save " + PathOf("settings.ini") +
                             " Line 210 write: Input/output error");
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder.Path()))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left.size(), 2u) << "no temporary file is left behind";
}

TEST_F(Ini, SaveRefusesOverlongNamesWithoutTouchingTheFile) {
  const std::string original = "[General]\r\nComPort=2\r\n";
  IniTool ini = LoadText(original);
  // 66 characters is one more than the limit of 65, which Save checks before it makes the backup
  // or writes anything.
  ini.WriteKey("General", std::string(66, 'K'), "v");
  ini.Save();
  EXPECT_EQ(ReadFile(PathOf("settings.ini")), original);
  EXPECT_FALSE(fs::exists(PathOf("settings.ini_bck")));
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_NE(Events()[0].find(" Line 100 Key name longer than 65 characters"), std::string::npos);
}

TEST_F(Ini, SaveKeepsPermissionsAndSymbolicLinks) {
  std::string real = Write("real/settings.ini", "[General]\r\nComPort=2\r\n");
  // Owner read and write plus group read, a mode the saved file must keep.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string link = PathOf("settings.ini");
  fs::create_symlink(real, link);

  IniTool ini(global);
  ini.Load(link);
  ini.WriteKey("General", "ComPort", "5");
  ini.Save();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "[GENERAL]\r\nCOMPORT=5\r\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The backup is named after the link's path, not after the target's.
  EXPECT_EQ(ReadFile(link + "_bck"), "[General]\r\nComPort=2\r\n");
}

// Another user's link in the settings folder: run as that folder's owner is
// not what the program is, so it neither reads, creates nor writes through
// it. The running user is the test's choice; the files are the test's own.
TEST_F(Ini, LinksOfAnotherUserAreNotFollowed) {
  // Acts as a user id other than the test's own, so every link the test makes belongs to someone
  // else.
  global.RunningUser = CurrentUserId() == 4242 ? 4243 : 4242;
  const std::string refusal = "link not owned by " + UserName(global.RunningUser);
  std::string victim = Write("victim/file", "precious\n");
  fs::create_directories(PathOf("linked"));
  struct LinkCase {
    const char* legend;
    std::string settings;  // the settings file's path
    std::string link;      // where the link stands
    std::string target;    // what it leads to
  };
  const LinkCase cases[] = {
      {"the file is a link", PathOf("settings.ini"), PathOf("settings.ini"), victim},
      {"a link that leads nowhere", PathOf("dangling.ini"), PathOf("dangling.ini"),
       PathOf("victim/created")},
      {"the folder is a link", PathOf("Config/settings.ini"), PathOf("Config"), PathOf("victim")},
  };
  for (const LinkCase& test : cases) {
    SCOPED_TRACE(test.legend);
    fs::create_symlink(test.target, test.link);
    // Each case starts with no events and its own tool, and expects one refusal from Load and one
    // from Save.
    global.PendingMessages.clear();
    IniTool ini(global);
    ini.Load(test.settings);
    EXPECT_EQ(ini.Read("General", "ComPort", "1"), "1") << "the defaults apply";
    ini.WriteKey("General", "ComPort", "5");
    ini.Save();
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "xapvokCM17A:IniTool Load " + test.settings + ": " + refusal,
                            "xapvokCM17A:IniTool Save " + test.settings + ": " + refusal}));
    EXPECT_EQ(ReadFile(victim), "precious\n");
    EXPECT_FALSE(fs::exists(PathOf("victim/created")));
    EXPECT_FALSE(fs::exists(PathOf("victim/settings.ini")));
    fs::remove(test.link);
  }
}

TEST_F(Ini, ABackupNeverWritesThroughALink) {
  std::string victim = Write("victim", "precious\n");
  IniTool ini = LoadText("[General]\r\nComPort=2\r\n");
  // The link at the backup's path is replaced by a regular file holding the old content, and the
  // file it pointed to is not written.
  fs::create_symlink(victim, PathOf("settings.ini_bck"));
  ini.WriteKey("General", "ComPort", "3");
  ini.Save();
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(PathOf("settings.ini_bck")));
  EXPECT_EQ(ReadFile(PathOf("settings.ini_bck")), "[General]\r\nComPort=2\r\n");
  EXPECT_EQ(ReadFile(PathOf("settings.ini")), "[GENERAL]\r\nCOMPORT=3\r\n");
}

// A folder where no new file can be made (as root the test cannot make one
// that refuses it, so the store is told the creation fails).
TEST_F(Ini, WithoutRoomForATemporaryFileTheFileIsRewrittenInPlace) {
  const std::string original = "[General]\r\nComPort=2\r\n";
  struct InPlaceCase {
    const char* legend;
    std::optional<size_t> failAfterBytes;
    std::string content;
    std::string report;
    bool failure;
  };
  const InPlaceCase cases[] = {
      {"written", std::nullopt, "[GENERAL]\r\nCOMPORT=3\r\n", ": written in place", false},
      {"a write that fails is undone", 10, original, ": restored from _bck Line 210 write: ", true},
  };
  for (const InPlaceCase& test : cases) {
    SCOPED_TRACE(test.legend);
    global.PendingMessages.clear();
    global.LastFailure.clear();
    // An older backup is in place first. Afterwards _bck must hold the original, so even the
    // in-place path replaces the backup before writing.
    Write("settings.ini_bck", "an older backup\n");
    IniTool ini = LoadText(original);
    ini.WriteKey("General", "ComPort", "3");
    ini.SaveOptions.failTemporaryFile = true;
    ini.SaveOptions.failAfterBytes = test.failAfterBytes;
    ini.Save();
    EXPECT_EQ(ReadFile(PathOf("settings.ini")), test.content);
    EXPECT_EQ(ReadFile(PathOf("settings.ini_bck")), original);
    ASSERT_EQ(Events().size(), 1u);
    std::string expected = "xapvokCM17A:IniTool Save " + PathOf("settings.ini") + test.report;
    // Only the start is compared, since the error text after it may differ.
    EXPECT_EQ(Events()[0].substr(0, expected.size()), expected);
    // An in-place write that worked is reported as an event but leaves LastFailure empty.
    EXPECT_EQ(!global.LastFailure.empty(), test.failure) << "a save that worked is no failure";
  }
}

TEST_F(Ini, SaveWithoutLoadIsReported) {
  IniTool ini(global);
  ini.WriteKey("General", "ComPort", "1");
  ini.Save();
  ASSERT_EQ(Events().size(), 1u);
  // The path in the message is empty, hence the two spaces before "Line".
  EXPECT_EQ(Events()[0], "xapvokCM17A:IniTool Save  Line 210 no file name");
}

}  // namespace
}  // namespace vok
