// The connector's reaction to received messages.
#include "tests/connector/ConnectorFixture.h"

namespace vok {
namespace {

using namespace std::string_literals;
using testing::SentMessage;
using testing::XapText;

class Dispatch : public testing::ConnectorFixture {
 protected:
  void SetUp() override {
    connector.InitHW(0);
    sender.sent.clear();
  }

  std::string Request(const std::string& target, const std::string& items) {
    return XapText("class=xAP-X10.request\n" + target, "xAP-X10.request", items);
  }

  // The items of every "xAP-x10.Event" sent, one text per event.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const SentMessage& message : sender.OfClass("xAP-x10.Event")) {
      std::string joined;
      for (const std::string& item : message.Items()) joined += (joined.empty() ? "" : " ") + item;
      events.push_back(joined);
    }
    return events;
  }
};

struct RequestCase {
  const char* legend;
  std::string target;  // a header line, or empty
  std::string items;
  int swaps;
  std::vector<std::string> frames;
  std::vector<std::string> events;
  std::vector<std::string> eventLog;
};

TEST_F(Dispatch, CarriesOutX10RequestsDeviceByDevice) {
  // clang-format off
  const RequestCase cases[] = {
      {"two devices in order", "", "device=A1,B2\ncommand=ON\n", 1,
       {"D5 AA 60 00 AD  A1 On", "D5 AA 70 10 AD  B2 On"},
       {"Event=on Device=A1", "Event=on Device=B2"}, {}},
      {"off, text as received", "", "device=a3\ncommand=off\n", 1,
       {"D5 AA 60 28 AD  A3 Off"}, {"Event=off Device=a3"}, {}},
      {"a space after the comma is part of the device", "", "device=A1, B2\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"},
       {"RFSendOnOff  B2 House letter must be A to PExec "}},
      {"dim rounds halves to even", "", "device=C10\ncommand=Dim\ncount=4.5\n", 1,
       {"D5 AA 44 98 AD  C Dim"}, {"Event=dim Device=C10 Brightness=4"}, {}},
      {"a unit with a decimal point reads as its rounded number", "", "device=A1.6\ncommand=on\n", 1,
       {"D5 AA 60 10 AD  A2 On"}, {"Event=on Device=A1.6"}, {}},
      {"bright 5.5", "", "device=C10\ncommand=bright\ncount= 5.5\n", 1,
       {"D5 AA 44 88 AD  C Bright"}, {"Event=bright Device=C10 Brightness=6"}, {}},
      {"missing count reads 0", "", "device=C2\ncommand=dim\n", 1,
       {"D5 AA 40 98 AD  C Dim"}, {"Event=dim Device=C2 Brightness=0"}, {}},
      {"count abc reads 0, negative kept", "", "device=C2,C3\ncommand=dim\ncount=-&H10\n", 1,
       {"D5 AA 40 98 AD  C Dim", "D5 AA 40 98 AD  C Dim"},
       {"Event=dim Device=C2 Brightness=0", "Event=dim Device=C3 Brightness=0"}, {}},
      {"count beyond 16 bits", "", "device=C2\ncommand=bright\ncount=70000\n", 1, {}, {},
       {"Readmessage Line 10 Overflow"}},
      {"other command words are ignored", "", "device=A1\ncommand=all_lights_on\n", 0, {}, {}, {}},
      {"no device item", "", "command=on\n", 1, {},
       {}, {"RFSendOnOff Unknown House letter must be A to PExec "}},
      {"empty device list", "", "device=\ncommand=on\n", 1, {}, {}, {}},
      {"separators cannot add entries", "", "device=A1\0Event\1off\ncommand=on\n"s, 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1Eventoff"}, {}},
      {"another node", "target=vok.CM17A.OTHERPC\n", "device=A1\ncommand=on\n", 0, {}, {}, {}},
      {"any CM17A", "target=vok.CM17A.*\n", "device=A1\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"}, {}},
      {"vok.>", "target=vok.>\n", "device=A1\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"}, {}},
      {">", "target=>\n", "device=A1\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"}, {}},
      {"*", "target=*\n", "device=A1\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"}, {}},
      {"this node by name", "target=vok.cm17a.pc1:Hall\n", "device=A1\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"}, {}},
  };
  // clang-format on
  for (const RequestCase& test : cases) {
    SCOPED_TRACE(test.legend);
    size_t framesBefore = Frames().size();
    shell.swaps = 0;
    sender.sent.clear();
    connector.Readmessage(Request(test.target, test.items));
    EXPECT_EQ(shell.swaps, test.swaps);
    std::vector<std::string> frames = Frames();
    frames.erase(frames.begin(), frames.begin() + std::ptrdiff_t(framesBefore));
    EXPECT_EQ(frames, test.frames);
    EXPECT_EQ(Events(), test.events);
    EXPECT_EQ(EventLog(), test.eventLog);
  }
}

TEST_F(Dispatch, OneRequestGivesAtMostSixReportsWhateverItsDevices) {
  struct BoundCase {
    const char* legend;
    std::string devices;
    size_t frames;
    std::vector<std::string> eventLog;
  };
  std::string commas(65400, ',');
  std::string valid300;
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
    size_t framesBefore = Frames().size();
    sender.sent.clear();
    connector.Readmessage(Request("", "device=" + test.devices + "\ncommand=on\n"));
    EXPECT_EQ(Frames().size() - framesBefore, test.frames);
    EXPECT_EQ(Events().size(), test.frames);
    EXPECT_EQ(EventLog(), test.eventLog);
  }
  // The budget is per request: the next one reports in full again.
  sender.sent.clear();
  connector.Readmessage(Request("", "device=Q9\ncommand=on\n"));
  EXPECT_EQ(EventLog(),
            std::vector<std::string>{"RFSendOnOff Q9 House letter must be A to PExec "});
}

TEST_F(Dispatch, LineBreaksFromTheNetworkNeverReachAnOutgoingLine) {
  connector.Readmessage(Request("", "device=A1\rEvent=off\rDevice=B7\ncommand=on\n"));
  EXPECT_EQ(Events(), std::vector<std::string>{"Event=on Device=A1Event=offDevice=B7"});
  sender.sent.clear();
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
  EXPECT_EQ(Frames().size(), 2u);
  EXPECT_EQ(Events(), (std::vector<std::string>{"Event=on Device=A1", "Event=on Device=A2"}));
  EXPECT_EQ(EventLog(), std::vector<std::string>{});
  EXPECT_EQ(pauses, 3);
}

// An adapter pulled out mid-frame: the port is closed and reported lost
// once; requests are refused until a later one, at least 5 s on, opens it
// again, which is reported once.
TEST_F(Dispatch, APortLostMidFrameIsReopenedAtALaterRequest) {
  auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  global.SteadyClock = [&] { return now; };
  device.LineFault = XapError(5, "Input/output error");
  device.LineFaultAfter = device.Changes().size() + 10;  // mid-frame
  connector.Readmessage(Request("", "device=A1\ncommand=on\n"));
  EXPECT_FALSE(connector.RF.RFReady);
  EXPECT_FALSE(device.IsOpen()) << "closed for a later reopening";
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"Port 1 lost for RF: Input/output errorExec ",
                                                  "RFSendOnOff A1 Input/output errorExec "}));
  EXPECT_NE(ErrorLog().find("xapvokCM17A Port 1 lost for RF: Input/output errorExec  0 "),
            std::string::npos)
      << ErrorLog();

  device.LineFault.reset();  // plugged back in
  sender.sent.clear();
  int opens = device.Opens();
  now += std::chrono::seconds(4);
  connector.Readmessage(Request("", "device=A2\ncommand=on\n"));
  EXPECT_EQ(device.Opens(), opens) << "not tried again within 5 s";
  EXPECT_EQ(EventLog(), std::vector<std::string>{"RFSendOnOff A2 Port 1 is not open"});

  sender.sent.clear();
  now += std::chrono::seconds(1);
  connector.Readmessage(Request("", "device=A3,A4\ncommand=on\n"));
  EXPECT_EQ(EventLog(), std::vector<std::string>{"Port 1 reopened for RF"});
  EXPECT_EQ(Events(), (std::vector<std::string>{"Event=on Device=A3", "Event=on Device=A4"}));
  EXPECT_TRUE(connector.RF.RFReady);
}

TEST_F(Dispatch, NothingHappensWithoutATransmitter) {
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
  EXPECT_EQ(sender.sent, (std::vector<SentMessage>{
                             {"other.tool.node", "RID.Echo", "Echo.Response", "Response\1hello"}}));
  sender.sent.clear();
  connector.Readmessage(XapText("class=RID.Echo\n", "Other.Block", "Query=Hello\n"));
  connector.Readmessage(
      XapText("class=RID.Echo\ntarget=vok.CM17A.OTHERPC\n", "Echo.Query", "Query=Hello\n"));
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(Dispatch, RoleQueryIsAnsweredForApplicationOrAny) {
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
  EXPECT_TRUE(sender.sent.empty()) << "nothing is sent back";
}

TEST_F(Dispatch, OtherMessagesAreIgnored) {
  connector.Readmessage(XapText("class=xAP-x10.Event\n", "xAP-x10.Event", "Event=on\nDevice=A1\n"));
  connector.Readmessage(XapText("class=Homeseer.Event\n", "Event.Log", "Data=x\n"));
  connector.Readmessage("xap-hbeat\n{\nclass=xap-hbeat.alive\n}\n");
  connector.Readmessage("random bytes");
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(shell.swaps + shell.setupShown, 0);
}

}  // namespace
}  // namespace vok
