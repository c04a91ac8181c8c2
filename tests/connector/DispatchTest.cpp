// The connector's reaction to received messages.
#include "tests/connector/ConnectorFixture.h"

namespace vok {
namespace {

using namespace std::string_literals;
using testing::SentMessage;
using testing::XapText;

// Every test here starts from a connector whose hardware start has already run, so requests reach
// an open port, and with an empty record of sent messages.
class Dispatch : public testing::ConnectorFixture {
 protected:
  // InitHW runs before the clear so that its announcement and "opened" log line are dropped;
  // otherwise every count of sent messages would include them.
  void SetUp() override {
    connector.InitHW(0);
    sender.sent.clear();
  }

  // The target argument is an extra header line with its own trailing newline, or empty for a
  // request with no target line, which the connector still carries out.
  std::string Request(const std::string& target, const std::string& items) {
    return XapText("class=xAP-X10.request\n" + target, "xAP-X10.request", items);
  }

  // The items of every "xAP-x10.Event" sent, one text per event.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const SentMessage& message : sender.OfClass("xAP-x10.Event")) {
      std::string joined;
      // Items are joined with one space between them and none in front, so the items Event=on and
      // Device=A1 give "Event=on Device=A1", the form the expected lists use.
      for (const std::string& item : message.Items()) joined += (joined.empty() ? "" : " ") + item;
      events.push_back(joined);
    }
    return events;
  }
};

// Each row of X10RequestCases becomes its own test instance, read back through GetParam.
class DispatchRow : public Dispatch, public ::testing::WithParamInterface<testing::RequestCase> {};

TEST_P(DispatchRow, CarriesOutTheX10Request) {
  const testing::RequestCase& test = GetParam();
  SCOPED_TRACE(test.legend);
  // The row's [X10] switches are set on the connector before the message is read, since the
  // expected frames depend on them, as in dimming by steps.
  connector.DimSteps = test.dimSteps;
  connector.HouseCommands = test.houseCommands;
  connector.Readmessage(test.Text());
  EXPECT_EQ(shell.swaps, test.swaps);
  EXPECT_EQ(Frames(), test.frames);
  EXPECT_EQ(Events(), test.events);
  EXPECT_EQ(EventLog(), test.eventLog);
}

// The generator makes each row's name the test name, so names must stay unique and hold only
// letters, digits and underscores, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Requests, DispatchRow, ::testing::ValuesIn(testing::X10RequestCases()),
                         [](const ::testing::TestParamInfo<testing::RequestCase>& row) {
                           return std::string(row.param.name);
                         });

// Per request, at most five refused devices are logged one by one, the rest go into one "more
// devices refused" line, and at most 256 devices are sent. With 65400 commas the list holds 65401
// empty devices: five lines, then 65401 − 5 = 65396 counted. Three hundred valid devices give 256
// frames and 300 − 256 = 44 refused. Seven Q devices give five lines and 2 counted, while the A1
// after them is still sent.
TEST_F(Dispatch, OneRequestGivesAtMostSixReportsWhateverItsDevices) {
  struct BoundCase {
    const char* legend;
    std::string devices;
    size_t frames;
    std::vector<std::string> eventLog;
  };
  std::string commas(65400, ',');
  std::string valid300;
  // Units cycle from 1 to 16 in house A, so all 300 devices are valid and only the cap refuses
  // any.
  for (int i = 0; i < 300; ++i) valid300 += (i ? ",A" : "A") + std::to_string(i % 16 + 1);
  std::string bad = "Q1,Q2,Q3,Q4,Q5,Q6,Q7,A1";
  // clang-format off
  const BoundCase cases[] = {
      {"a datagram of commas", commas, 0,
       {"RFSendOnOff  House letter must be A to PExec ",
        "RFSendOnOff  House letter must be A to PExec ",
        "RFSendOnOff  House letter must be A to PExec ",
        "RFSendOnOff  House letter must be A to PExec ",
        "RFSendOnOff  House letter must be A to PExec ",
        "Readmessage 65396 more devices refused"}},
      {"only the first 256 devices go out", valid300, 256,
       {"Readmessage 44 more devices refused"}},
      {"refusals past the fifth are counted", bad, 1,
       {"RFSendOnOff Q1 House letter must be A to PExec ",
        "RFSendOnOff Q2 House letter must be A to PExec ",
        "RFSendOnOff Q3 House letter must be A to PExec ",
        "RFSendOnOff Q4 House letter must be A to PExec ",
        "RFSendOnOff Q5 House letter must be A to PExec ",
        "Readmessage 2 more devices refused"}},
  };
  // clang-format on
  for (const BoundCase& test : cases) {
    SCOPED_TRACE(test.legend);
    // Clearing sender.sent does not empty Frames(), so each case counts its frames as the growth
    // since the case began.
    size_t framesBefore = Frames().size();
    sender.sent.clear();
    connector.Readmessage(Request("", "device=" + test.devices + "\ncommand=on\n"));
    EXPECT_EQ(Frames().size() - framesBefore, test.frames);
    EXPECT_EQ(Events().size(), test.frames);
    EXPECT_EQ(EventLog(), test.eventLog);
  }
  // The budget is per request: the next one reports in full again.
  sender.sent.clear();
  // A bad device right after the Q case is logged by itself with no summary line: the five-line
  // limit and the count start over with each request.
  connector.Readmessage(Request("", "device=Q9\ncommand=on\n"));
  EXPECT_EQ(EventLog(),
            std::vector<std::string>{"RFSendOnOff Q9 House letter must be A to PExec "});
}

// By steps a request's devices share one budget of 256 frames: a device
// whose frames would pass it is refused whole, and steps are at most 32.
TEST_F(Dispatch, StepsShareTheRequestsFrameBudget) {
  connector.DimSteps = true;
  // Count 40 is cut to 32 steps, so each device takes its on frame plus 32 steps, 33 frames. Seven
  // devices use 7 × 33 = 231 of the 256; an eighth would reach 264, so A8 and A9 are refused whole
  // and only counted.
  connector.Readmessage(Request("", "device=A1,A2,A3,A4,A5,A6,A7,A8,A9\ncommand=dim\ncount=40\n"));
  EXPECT_EQ(Frames().size(), 7u * 33u) << "seven devices of an on frame and 32 steps";
  EXPECT_EQ(Events().size(), 7u * 33u);
  EXPECT_EQ(EventLog(), std::vector<std::string>{"Readmessage 2 more devices refused"});
}

// A shutdown between two steps: the steps not begun are neither sent nor
// reported.
TEST_F(Dispatch, AShutdownEndsStepsBetweenFrames) {
  connector.DimSteps = true;
  bool stop = false;
  // The connector and the simulated device share one StopRequested, so both see the same flag.
  connector.RF.StopRequested = [&] { return stop; };
  connector.RF.RFDevice->StopRequested = connector.RF.StopRequested;
  int pauses = 0;
  // Only the third pause sets the flag; a fourth would clear it again.
  connector.RF.RFDevice->WaitPassTime = [&](std::chrono::milliseconds) { stop = ++pauses == 3; };
  connector.Readmessage(Request("", "device=B3,B4\ncommand=dim\ncount=5\n"));
  // With count 5 only B3's on frame and its first step are reported; B4 and the later steps are
  // neither sent nor logged.
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"Event=on Device=B3", "Event=dim Device=B3 Brightness=1"}));
  EXPECT_EQ(EventLog(), std::vector<std::string>{});
}

TEST_F(Dispatch, LineBreaksFromTheNetworkNeverReachAnOutgoingLine) {
  // The carriage returns stay inside the device value and are dropped from the event, so the
  // device reads "A1Event=offDevice=B7" and no extra Event or Device item gets into the outgoing
  // message.
  connector.Readmessage(Request("", "device=A1\rEvent=off\rDevice=B7\ncommand=on\n"));
  EXPECT_EQ(Events(), std::vector<std::string>{"Event=on Device=A1Event=offDevice=B7"});
  sender.sent.clear();
  // Sources that are empty, hold a carriage return, a space, a * or > segment, or a DEL byte are
  // refused as reply addresses, so none of these echo queries is answered.
  for (const char* source : {"", "a.b.c\rclass=Forged.Class", "a b", "a.*", "a.>", "a\x7f"}) {
    connector.Readmessage(XapText("class=RID.Echo\nsource=" + std::string(source) + "\n",
                                  "Echo.Query", "Query=Hello\n"));
  }
  EXPECT_TRUE(sender.sent.empty()) << "no echo to a source that is no single address";
}

// A shutdown request: the frame under way ends with its event; the devices
// after it are neither sent nor reported.
TEST_F(Dispatch, AShutdownEndsTheRequestBetweenFrames) {
  bool stop = false;
  connector.RF.StopRequested = [&] { return stop; };
  connector.RF.RFDevice->StopRequested = connector.RF.StopRequested;
  int pauses = 0;
  // The signal arrives during the third frame's pause.
  connector.RF.RFDevice->WaitPassTime = [&](std::chrono::milliseconds) { stop = ++pauses == 3; };
  connector.Readmessage(Request("", "device=A1,A2,A3,A4,A5\ncommand=on\n"));
  // Only A1 and A2 are sent and reported; A3 to A5 are dropped without a log line.
  EXPECT_EQ(Frames().size(), 2u);
  EXPECT_EQ(Events(), (std::vector<std::string>{"Event=on Device=A1", "Event=on Device=A2"}));
  EXPECT_EQ(EventLog(), std::vector<std::string>{});
  // Exactly three pauses: none runs after the stop, so no fourth pause can reset the flag.
  EXPECT_EQ(pauses, 3);
}

// An adapter pulled out mid-frame: the port is closed and reported lost
// once; requests are refused until a later one, at least 5 s on, opens it
// again, which is reported once.
TEST_F(Dispatch, APortLostMidFrameIsReopenedAtALaterRequest) {
  // The steady clock becomes a fixed time the test moves by hand, so the 5 s retry window is
  // checked exactly.
  auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  global.SteadyClock = [&] { return now; };
  device.LineFault = XapError(5, "Input/output error");
  // The fault is armed ten line changes past those made so far, which falls inside A1's frame.
  device.LineFaultAfter = device.Changes().size() + 10;  // mid-frame
  connector.Readmessage(Request("", "device=A1\ncommand=on\n"));
  EXPECT_FALSE(connector.RF.RFReady);
  EXPECT_FALSE(device.IsOpen()) << "closed for a later reopening";
  // The loss gives two lines: the port lost, then A1's own failure with the same reason.
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"Port 1 lost for RF: Input/output errorExec ",
                                                  "RFSendOnOff A1 Input/output errorExec "}));
  EXPECT_NE(ErrorLog().find("xapvokCM17A Port 1 lost for RF: Input/output errorExec  0 "),
            std::string::npos)
      << ErrorLog();

  device.LineFault.reset();  // plugged back in
  sender.sent.clear();
  int opens = device.Opens();
  // Four seconds after the loss the port is not tried again, and A2 is refused as "not open".
  now += std::chrono::seconds(4);
  connector.Readmessage(Request("", "device=A2\ncommand=on\n"));
  EXPECT_EQ(device.Opens(), opens) << "not tried again within 5 s";
  EXPECT_EQ(EventLog(), std::vector<std::string>{"RFSendOnOff A2 Port 1 is not open"});

  sender.sent.clear();
  // Five seconds in all: this request reopens the port, which is reported once, and A3 and A4 are
  // then sent with no line of their own.
  now += std::chrono::seconds(1);
  connector.Readmessage(Request("", "device=A3,A4\ncommand=on\n"));
  EXPECT_EQ(EventLog(), std::vector<std::string>{"Port 1 reopened for RF"});
  EXPECT_EQ(Events(), (std::vector<std::string>{"Event=on Device=A3", "Event=on Device=A4"}));
  EXPECT_TRUE(connector.RF.RFReady);
}

TEST_F(Dispatch, NothingHappensWithoutATransmitter) {
  // With no device at all a request yields nothing, not even a refusal line, unlike a device whose
  // port is closed.
  connector.RF.RFReady = false;
  connector.RF.RFDevice.reset();  // no port setting
  connector.Readmessage(Request("", "device=A1\ncommand=on\n"));
  EXPECT_EQ(shell.swaps, 0);
  EXPECT_TRUE(Frames().empty());
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(Dispatch, EchoAnswersTheSenderInLowerCase) {
  connector.Readmessage(
      XapText("class=RID.Echo\nsource=other.tool.node\n", "Echo.Query", "Query=Hello\n"));
  // The reply goes to the query's source and keeps its class; in SentMessage data a \1 separates
  // key from value, and the value is lower-cased.
  EXPECT_EQ(sender.sent, (std::vector<SentMessage>{
                             {"other.tool.node", "RID.Echo", "Echo.Response", "Response\1hello"}}));
  sender.sent.clear();
  // A block other than Echo.Query, or a target naming another node, gets no reply.
  connector.Readmessage(XapText("class=RID.Echo\n", "Other.Block", "Query=Hello\n"));
  connector.Readmessage(
      XapText("class=RID.Echo\ntarget=vok.CM17A.OTHERPC\n", "Echo.Query", "Query=Hello\n"));
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(Dispatch, RoleQueryIsAnsweredForApplicationOrAny) {
  // "ANY" in capitals and "Application" each get one Role.Notification with no target, whose items
  // give the role, the program's path and its setup form.
  for (const char* role : {"ANY", "Application"}) {
    sender.sent.clear();
    connector.Readmessage(
        XapText("class=Homeseer.Role\n", "Role.Query", "Role=" + std::string(role) + "\n"));
    ASSERT_EQ(sender.sent.size(), 1u) << role;
    EXPECT_EQ(sender.sent[0].target, "");
    EXPECT_EQ(sender.sent[0].section, "Role.Notification");
    EXPECT_EQ(sender.sent[0].Items(),
              (std::vector<std::string>{"Role=Application", "Path=/opt/vok/xapvokCM17A",
                                        "Form=SetupForm"}));
  }
  sender.sent.clear();
  // Any other role, or a Role item outside a Role.Query block, gets no answer.
  connector.Readmessage(XapText("class=Homeseer.Role\n", "Role.Query", "Role=device\n"));
  connector.Readmessage(XapText("class=Homeseer.Role\n", "Other", "Role=any\n"));
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(Dispatch, ConfigFormOpensTheSetupWindowForThisCopyOnly) {
  struct FormCase {
    const char* target;
    const char* items;
    int shown;
  };
  // Form and Path match regardless of case. A target naming another vok.CM17A node still opens the
  // window when Path matches; a different Path, another form or a target of acme.tool.x does not.
  const FormCase cases[] = {
      {"", "Form=SETUPFORM\nPath=/OPT/vok/xapvokCM17A\n", 1},
      {"target=vok.CM17A.OTHERPC\n", "Form=SetupForm\nPath=/opt/vok/xapvokCM17A\n", 1},
      {"", "Form=SetupForm\nPath=/opt/other/xapvokCM17A\n", 0},
      {"", "Form=OtherForm\nPath=/opt/vok/xapvokCM17A\n", 0},
      {"target=acme.tool.x\n", "Form=SetupForm\nPath=/opt/vok/xapvokCM17A\n", 0},
  };
  for (const FormCase& test : cases) {
    shell.setupShown = 0;
    connector.Readmessage(
        XapText("class=Homeseer.Config\n" + std::string(test.target), "Config.Form", test.items));
    EXPECT_EQ(shell.setupShown, test.shown) << test.target << test.items;
  }
  // Opening the window sends nothing on the network.
  EXPECT_TRUE(sender.sent.empty()) << "nothing is sent back";
}

TEST_F(Dispatch, OtherMessagesAreIgnored) {
  // An event, a Homeseer.Event log block, a heartbeat and text that is no xAP message each leave
  // sender.sent empty, with no swap and no setup window.
  connector.Readmessage(XapText("class=xAP-x10.Event\n", "xAP-x10.Event", "Event=on\nDevice=A1\n"));
  connector.Readmessage(XapText("class=Homeseer.Event\n", "Event.Log", "Data=x\n"));
  connector.Readmessage("xap-hbeat\n{\nclass=xap-hbeat.alive\n}\n");
  connector.Readmessage("random bytes");
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(shell.swaps + shell.setupShown, 0);
}

}  // namespace
}  // namespace vok
