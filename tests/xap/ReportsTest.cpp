// The error log, the event-log message, the program's send entry with its
// pending list, and folder creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/PinnedTimeZone.h"
#include "tests/TempFolder.h"
#include "tests/xap/RecordingSender.h"
#include "xap/ErrorLog.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"

namespace vok {
namespace {

using namespace std::string_literals;
using testing::ReadFile;
using testing::RecordingSender;
using testing::SentMessage;
using testing::TempFolder;

class Reports : public ::testing::Test {
 protected:
  // Points the base folder at a fresh temporary folder with its Data folder, where the log lives.
  // It fixes the wall clock at the epoch and records sends instead of putting them on the network.
  Reports() {
    global.BasePath = folder.String();
    std::filesystem::create_directories(folder.Path() / "Data");
    global.Sender = &sender;
    global.Clock = [] { return std::chrono::system_clock::time_point{}; };
  }
  std::string Log() const { return ReadFile(global.ErrorLogPath()); }

  TempFolder folder;
  XapGlobal global;
  RecordingSender sender;
};

TEST(FormatErrorLogLine, JoinsWithSingleSpaces) {
  // The error's second number is not part of the line. An empty place leaves two spaces, and no
  // error gives 0 and a trailing space.
  EXPECT_EQ(FormatErrorLogLine("xapvokCM17A", "GetIP", {120, 61, "Disk full"}),
            "xapvokCM17A GetIP 120 Disk full");
  EXPECT_EQ(FormatErrorLogLine("xapvokCM17A", "Main Load", {}), "xapvokCM17A Main Load 0 ");
  EXPECT_EQ(FormatErrorLogLine("From XAP", "", {80, 457, "d"}), "From XAP  80 d");
}

TEST_F(Reports, LogErrorAppendsCrLfLinesAndClearsThePendingError) {
  global.Errors.Raise(120, 61, "Disk full");
  // Logging takes the pending error and clears it, so the next line, with none pending, gets 0 and
  // an empty description.
  global.LogError(kProgramTag, "GetIP");
  EXPECT_FALSE(global.Errors.IsPending());
  global.LogError(kProgramTag, "Main Load");
  EXPECT_EQ(Log(), "xapvokCM17A GetIP 120 Disk full\r\nxapvokCM17A Main Load 0 \r\n");
}

TEST_F(Reports, ALineTheFileCannotTakeGoesToStandardError) {
  std::vector<std::string> standardError;
  global.WriteStandardError = [&](const std::string& line) { standardError.push_back(line); };
  global.LogError(kProgramTag, "Written");
  EXPECT_TRUE(standardError.empty()) << "a line the file took is not echoed";

  // A plain file in place of the Data folder leaves the log unwritable. The line then goes to
  // standard error without its CR LF, and the error is still cleared.
  std::filesystem::remove_all(folder.Path() / "Data");
  std::ofstream(folder.Path() / "Data") << "a plain file where the folder should be";
  global.Errors.Raise(10, 5, "x");
  global.LogError(kProgramTag, "Somewhere");
  EXPECT_FALSE(global.Errors.IsPending());
  EXPECT_EQ(standardError, std::vector<std::string>{"xapvokCM17A Somewhere 10 x"});
}

// The log's limits, with a clock the test moves.
class LimitedLog : public Reports {
 protected:
  LimitedLog() {
    // The steady clock is the test's own, and a summary's due time is recorded rather than put on
    // a timer, so the test calls FlushLogSummaries itself.
    global.SteadyClock = [this] { return now; };
    global.ScheduleLogSummary = [this](std::chrono::steady_clock::time_point due) {
      scheduled.push_back(due);
    };
  }
  size_t Lines() const {
    std::string log = Log();
    return size_t(std::count(log.begin(), log.end(), '\n'));
  }

  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::vector<std::chrono::steady_clock::time_point> scheduled;
};

TEST_F(LimitedLog, RepeatsAreCountedOnceTheMinuteEnds) {
  // Of the 25 identical lines, 10 are written and 15 are left out. With the other line that makes
  // 11 lines, and the summary is due a minute on.
  for (int i = 0; i < 25; ++i) global.LogError("From XAP", "");
  global.LogError(kProgramTag, "other");
  EXPECT_EQ(Lines(), 11u);
  ASSERT_FALSE(scheduled.empty());
  EXPECT_EQ(scheduled.back(), now + std::chrono::seconds(60));

  now += std::chrono::seconds(59);
  global.FlushLogSummaries();
  EXPECT_EQ(Lines(), 11u) << "the minute has not ended";
  now += std::chrono::seconds(1);
  global.FlushLogSummaries();
  std::string log = Log();
  // The summary quotes the left-out line together with its count, 15.
  EXPECT_NE(log.find("xapvokCM17A Log lines left out: 15: From XAP  0  0 \r\n"), std::string::npos)
      << log;
  global.LogError("From XAP", "");
  // The 11 lines, the summary and the repeat make 13.
  EXPECT_EQ(Lines(), 13u) << "a new minute writes the line again";
}

TEST_F(LimitedLog, NetworkLinesAreHeldToOneHundredAMinute) {
  {
    // Lines logged inside the scope count as network input; the limit of 100 a minute holds only
    // for them, as the next line, logged outside it, shows.
    NetworkInputScope scope(global);
    for (int i = 0; i < 150; ++i) global.LogError("From XAP", "line " + std::to_string(i));
  }
  EXPECT_EQ(Lines(), 100u);
  global.LogError(kProgramTag, "not from the network");
  EXPECT_EQ(Lines(), 101u);
  // Passing true writes the summaries at once, without waiting for the minute to end; the one
  // checked names the last line with a count of 1.
  global.FlushLogSummaries(true);  // at shutdown
  EXPECT_NE(Log().find("Log lines left out: 1: From XAP line 149 0 "), std::string::npos);
}

TEST_F(Reports, NetworkTextCannotForgeALogLine) {
  global.LogError(kProgramTag, "SendXap  A1\rEvent=off\nx\x01\x7f\t\\");
  // Control characters are written as escapes: CR and LF as \r and \n, and others as \x with two
  // upper-case hex digits, so the text stays on one log line.
  EXPECT_EQ(Log(), "xapvokCM17A SendXap  A1\\rEvent=off\\nx\\x01\\x7F\\x09\\ 0 \r\n");
}

TEST_F(Reports, TheLogIsNotWrittenThroughAnotherUsersLink) {
  // A running user that differs from the current one makes the links below belong to another user.
  global.RunningUser = CurrentUserId() == 4242 ? 4243 : 4242;
  std::filesystem::path victim = folder.Path() / "victim";
  std::filesystem::create_directories(victim);
  std::ofstream(victim / "xapvokCM17A.txt") << "precious\n";
  std::filesystem::path log = folder.Path() / "Data" / "xapvokCM17A.txt";
  // First the log file itself is a link to a file elsewhere, then the Data folder is a link to
  // that folder; neither write may reach that file or create one beside it.
  std::filesystem::create_symlink(victim / "xapvokCM17A.txt", log);
  global.LogError(kProgramTag, "through the file");
  std::filesystem::remove(log);
  std::filesystem::remove(folder.Path() / "Data");
  std::filesystem::create_directory_symlink(victim, folder.Path() / "Data");
  global.LogError(kProgramTag, "through the folder");
  EXPECT_EQ(ReadFile(victim / "xapvokCM17A.txt"), "precious\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(victim), {}), 1);

  // With the running user the same as the link's owner, the folder link is followed and the line
  // is appended to the file it leads to.
  global.RunningUser = CurrentUserId();  // the user's own link is followed
  global.LogError(kProgramTag, "own");
  EXPECT_EQ(ReadFile(victim / "xapvokCM17A.txt"), "precious\nxapvokCM17A own 0 \r\n");
}

// Failures that travel over xAP also reach the journal: one line a report,
// with the journal's priority under systemd and a hint where there is one.
TEST_F(Reports, EventLogMessagesAreAlsoOneLineOnStandardError) {
  std::vector<std::string> lines;
  global.WriteStandardError = [&](const std::string& line) { lines.push_back(line); };
  global.EchoErrorLog = true;
  global.EchoEventLog = true;
  // Each echoed line starts with the journal priority in angle brackets: 6 for a plain event, and
  // 3 for a failure or for an event passed true as its third argument.
  global.JournalPriorities = true;
  global.HintFor = [](std::string_view text) {
    return text.starts_with("OpenRFPort") ? std::string("try this") : std::string();
  };
  global.XapReady = true;
  global.SendEventLog(kProgramTag, "Using xAP port 32768");
  global.Errors.Raise(40, 5, "Input/output error");
  // ReportFailure escapes the CR and appends the pending error as Line and description. It then
  // adds the hint that HintFor gives for the text.
  global.ReportFailure("OpenRFPort x\ry");
  global.SendEventLog(kProgramTag, "RFSendOnOff Q1 House letter must be A to PExec ", true);
  // A log line is echoed in its log form, with no colon, and is not sent over xAP, so only three
  // of the four were sent.
  global.LogError(kProgramTag, "only in the log");
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "<6>xapvokCM17A: Using xAP port 32768",
                "<3>xapvokCM17A: OpenRFPort x\\ry Line 40 Input/output error (hint: try this)",
                "<3>xapvokCM17A: RFSendOnOff Q1 House letter must be A to PExec ",
                "<3>xapvokCM17A only in the log 0 "}));
  EXPECT_EQ(sender.sent.size(), 3u);
}

TEST_F(Reports, EventLogCarriesTimeTypeAndData) {
  // The time zone and the instant are pinned, so the Time item, written in local time, has a known
  // text.
  testing::PinnedTimeZone zone("CET-1");
  global.Clock = testing::PinnedInstant;
  global.XapReady = true;
  global.SendEventLog(kProgramTag, "Using xAP port 32768");
  ASSERT_EQ(sender.sent.size(), 1u);
  const SentMessage& message = sender.sent[0];
  EXPECT_EQ(message.target, "");
  EXPECT_EQ(message.xapClass, "Homeseer.Event");
  EXPECT_EQ(message.section, "Event.Log");
  std::vector<SendItem> items = SplitSendData(message.data);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], SendItem("Time", "2026-12-12 14:26:30")) << "local time";
  EXPECT_EQ(items[1], SendItem("Type", "xapvokCM17A"));
  EXPECT_EQ(items[2], SendItem("Data", "Using xAP port 32768"));
}

TEST_F(Reports, EventLogFromATrapAppendsTheErrorAndClearsIt) {
  global.XapReady = true;
  global.Errors.Raise(40, 5, "Invalid procedure call");
  global.SendEventLog(kProgramTag, "Readmessage");
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(SplitSendData(sender.sent[0].data).back(),
            SendItem("Data", "Readmessage Line 40 Invalid procedure call"));
  EXPECT_FALSE(global.Errors.IsPending());
}

TEST_F(Reports, MessagesWaitUntilReadyAndGoOutAheadOfTheNext) {
  // Until XapReady is set, every send is held in PendingMessages.
  global.SendXap("", "c.one", "s", "a\1x");
  global.SendXap("t.two", "c.two", "s", "b\1y");
  global.SendXap("", "c.three", "s", "");
  EXPECT_TRUE(sender.sent.empty());
  ASSERT_EQ(global.PendingMessages.size(), 3u);

  global.XapReady = true;
  // The first send after that sends the held messages, in order, ahead of its own.
  global.SendXap("", "c.four", "s", "d\1z");
  EXPECT_EQ(sender.sent, (std::vector<SentMessage>{{"", "c.one", "s", "a\1x"},
                                                   {"t.two", "c.two", "s", "b\1y"},
                                                   {"", "c.three", "s", ""},
                                                   {"", "c.four", "s", "d\1z"}}));
  EXPECT_TRUE(global.PendingMessages.empty());
  global.SendXap("", "c.five", "s", "");
  EXPECT_EQ(sender.sent.size(), 5u);
}

TEST_F(Reports, AFailedSendIsLoggedAndNothingIsSentTwice) {
  global.SendXap("", "c.one", "s", "");
  global.SendXap("", "c.two", "s", "");
  global.XapReady = true;
  // c.two throws, so it stays held, and c.three is neither sent nor kept, as the classes below
  // show; the data text in the log has its SOH escaped.
  sender.failAfter = 1;  // c.one goes out, c.two fails
  global.SendXap("", "c.three", "s", "x\1y");
  EXPECT_EQ(Log(), "xapvokCM17A SendXap  x\\x01y 30 Out of memory\r\n");
  ASSERT_EQ(sender.sent.size(), 1u);
  ASSERT_EQ(global.PendingMessages.size(), 1u);
  EXPECT_EQ(global.PendingMessages[0].msgClass, "c.two");

  sender.failAfter = -1;
  global.SendXap("", "c.four", "s", "");
  std::vector<std::string> classes;
  for (const SentMessage& message : sender.sent) classes.push_back(message.xapClass);
  EXPECT_EQ(classes, (std::vector<std::string>{"c.one", "c.two", "c.four"}));
}

TEST_F(Reports, AFailureAfterTheHeldBackMessagesWentOutLosesNothingElse) {
  global.SendXap("", "c.one", "s", "");
  global.SendXap("", "c.two", "s", "");
  global.XapReady = true;
  // Both held messages went out, so only the current one, x, is lost and logged.
  sender.failAfter = 2;  // both held-back messages go out, the current one fails
  global.SendXap("", "c.three", "s", "x");
  EXPECT_EQ(sender.sent.size(), 2u);
  EXPECT_TRUE(global.PendingMessages.empty());
  EXPECT_EQ(Log(), "xapvokCM17A SendXap  x 50 Out of memory\r\n");
}

TEST_F(Reports, SendingWithoutATransportIsLoggedAndKeepsThePendingList) {
  global.SendXap("", "c.one", "s", "");
  global.XapReady = true;
  // Without a sender the send is logged, and the held message stays.
  global.Sender = nullptr;
  global.SendXap("", "c.two", "s", "data");
  EXPECT_EQ(Log(), "xapvokCM17A SendXap  data 20 The xAP transport is not loaded\r\n");
  EXPECT_EQ(global.PendingMessages.size(), 1u);
}

TEST_F(Reports, CreateFoldersMakesEveryFolderButTheLastComponent) {
  std::filesystem::path base = folder.Path() / "a" / "b";
  // The last component, x, is taken as a file name and is not created.
  global.CreateFolders((base / "x").string());
  EXPECT_TRUE(std::filesystem::is_directory(base));
  EXPECT_FALSE(std::filesystem::exists(base / "x"));
  EXPECT_TRUE(sender.sent.empty() && global.PendingMessages.empty());
}

TEST_F(Reports, CreateFoldersReportsTheFolderItCouldNotMake) {
  std::ofstream(folder.Path() / "blocked") << "a plain file";
  std::filesystem::path blocked = folder.Path() / "blocked";
  // blocked is a plain file, so below cannot be made. The report goes out as an event-log message,
  // held because XapReady is not set, and its Data item names that folder.
  global.CreateFolders((blocked / "below" / "x").string());
  EXPECT_FALSE(std::filesystem::exists(blocked / "below"));
  ASSERT_EQ(global.PendingMessages.size(), 1u);
  std::vector<SendItem> items = SplitSendData(global.PendingMessages[0].MsgData);
  ASSERT_EQ(items.size(), 3u);
  std::string expected = " CreateFolders " + blocked.string() + " Line 30 ";
  EXPECT_EQ(std::string(items[2].second).substr(0, expected.size()), expected);
}

TEST_F(Reports, CreateFoldersIgnoresPathsWithoutARootOfThisPlatform) {
  std::filesystem::path before = std::filesystem::current_path();
  // The test works inside the temporary folder, so a relative path, if made, would show there;
  // afterwards only the empty Data folder may exist.
  std::filesystem::current_path(folder.Path());
  global.CreateFolders("relative/a/x");
  global.CreateFolders(R"(c:\a\b\x)");
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path() / "Data"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

}  // namespace
}  // namespace vok
