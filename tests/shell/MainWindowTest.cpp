// Start-up, the message pass and shutdown of the main window, in-process on
// loopback sockets with the simulated CM17A.
#include "shell/ruvAD17IForm.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "cm17a/SimulatedCM17A.h"
#include "shell/HeadlessPresence.h"
#include "tests/TempFolder.h"
#include "tests/connector/ConnectorFixture.h"
#include "tests/xap/TransportRig.h"

namespace vok {
namespace {

using namespace testing;

// Records what the main window asks of its visible side.
struct RecordingPresence : Presence {
  // Records the call, then runs onSwap if set; the tests use this hook to act while an xAP-X10
  // request is being carried out, since SwapIcons is called during that request's handling.
  void SwapIcons() override {
    calls.push_back("SwapIcons");
    if (onSwap) onSwap();
  }
  void ShowSetupForm() override { calls.push_back("ShowSetupForm"); }
  void Timer1_timer() override { calls.push_back("Timer1_timer"); }
  void RemoveIcon() override { calls.push_back("RemoveIcon"); }
  void UnloadSetupForm() override { calls.push_back("UnloadSetupForm"); }
  // Every request in the order made; tests compare the whole list, so an extra or reordered call
  // fails them.
  std::vector<std::string> calls;
  std::function<void()> onSwap;
};

// Each test gets a fresh folder whose Config holds an interface file on loopback, a computer named
// PC1, the simulated transmitter with frame pauses that cost no time, and a transport that sends
// to the hub's port through a shared SocketControl.
class MainWindow : public ::testing::Test {
 protected:
  MainWindow() {
    std::filesystem::create_directories(folder.Path() / "Config");
    std::ofstream(folder.Path() / "Config" / "vokXap.ini")
        << "[Interface]\nInterfaceAddress=127.0.0.1\nBroadcastAddress=127.0.0.1\n";
    global.ReadComputerName = [] { return std::string("PC1"); };
    // A random start for a range of 20 ports, the same width as PortAttempts below, so the window
    // can step past ports that other tests hold.
    firstPort = RandomPortBase(20);
    settings.Location = {(folder.Path() / "xapvokCM17A").string(), folder.String(), "", ""};
    settings.Simulate = true;
    // A pause that returns at once, so frames are handled without real waiting.
    settings.FrameWaitPassTime = [](std::chrono::milliseconds) {};
    // The rig shares control with the tests: setting control->failSends makes every send fail with
    // "Network unreachable (test rig)".
    settings.Transport = RigSettings(firstPort, hub.Port(), {"127.0.0.1"}, control);
    // Enough to pass any small range that a test running at the same time holds.
    settings.Transport.PortAttempts = 20;
  }

  // The presence is set before form_load, so the calls made during start-up are recorded too.
  std::unique_ptr<ruvAD17IForm> Make() {
    auto form = std::make_unique<ruvAD17IForm>(global, settings);
    form->SetPresence(&presence);
    return form;
  }

  // The class line of each datagram the hub received.
  std::vector<std::string> Classes() const {
    // For a datagram holding "class=RID.Echo\n", at points at "class=" and the six characters
    // after it begin the name, giving "RID.Echo".
    std::vector<std::string> classes;
    for (const std::string& text : hub.Received()) {
      size_t at = text.find("class=");
      classes.push_back(text.substr(at + 6, text.find('\n', at) - at - 6));
    }
    return classes;
  }

  // The error log's text; an empty string means start-up logged nothing.
  std::string Log() const { return ReadFile(global.ErrorLogPath()); }

  TempFolder folder;
  XapGlobal global;
  UdpListener hub;
  std::shared_ptr<SocketControl> control = std::make_shared<SocketControl>();
  int firstPort = 0;
  ProgramSettings settings;
  RecordingPresence presence;
};

// The fixed order is heartbeat, the port event, the config message, then the event for the opened
// RF port.
TEST_F(MainWindow, StartsInItsFixedOrder) {
  auto form = Make();
  // form_load returns the receive port it took, or -1 when no port of the range could be had.
  int32_t port = form->form_load();
  // The first free port of the range (another test may hold the first).
  ASSERT_GE(port, firstPort);
  ASSERT_LT(port, firstPort + 20);
  ASSERT_TRUE(hub.WaitFor(4));
  EXPECT_EQ(Classes(), (std::vector<std::string>{"xap-hbeat.alive", "Homeseer.Event",
                                                 "Homeseer.Config", "Homeseer.Event"}));
  // The heartbeat names the source from the computer name PC1 and carries the port just taken.
  EXPECT_NE(hub.Received()[0].find(
                "source=vok.CM17A.PC1\ninterval=600\nport=" + std::to_string(port) + "\n"),
            std::string::npos);
  EXPECT_NE(hub.Received()[1].find("Data=Using xAP port " + std::to_string(port) + "\n"),
            std::string::npos);
  EXPECT_NE(hub.Received()[3].find("Data=Port 1 opened for RF\n"), std::string::npos);
  // Start-up asks only for Timer1_timer; no icon swap happens until a request is carried out.
  EXPECT_EQ(presence.calls, std::vector<std::string>{"Timer1_timer"});
  EXPECT_TRUE(form->connector().RF.RFReady);
  EXPECT_EQ(global.ExePath, (folder.Path() / "xapvokCM17A").string());
  EXPECT_EQ(Log(), "");
}

TEST_F(MainWindow, StartUpGoesOnWhenTheNetworkIsDown) {
  // Set before Make, so every send made during start-up fails.
  control->failSends = true;
  auto form = Make();
  ASSERT_GT(form->form_load(), 0);
  EXPECT_TRUE(global.XapReady);
  EXPECT_TRUE(form->connector().RF.RFReady) << "the transmitter still starts";
  EXPECT_EQ(presence.calls, std::vector<std::string>{"Timer1_timer"}) << "and the icon";
  std::string log = Log();
  // Both the heartbeat and the config message log their failures, but form_load still returns a
  // port.
  EXPECT_NE(log.find("xapvokCM17A SendHeartbeat 190 Network unreachable (test rig)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("xapvokCM17A xap.SendXap Homeseer.Config 50 Network unreachable"),
            std::string::npos)
      << log;

  control->failSends = false;  // the network is back
  // Winsock1_DataArrival only queues the text; the reply is made by the onMessage pass that
  // follows. "Query=Back" is answered as "Response=back".
  form->transport()->Winsock1_DataArrival(
      XapText("class=RID.Echo\n", "Echo.Query", "Query=Back\n"));
  form->onMessage();
  ASSERT_TRUE(hub.WaitFor(1));
  EXPECT_NE(hub.Received()[0].find("Response=back\n"), std::string::npos);
}

TEST_F(MainWindow, SendsThatFailForAWhileAreLoggedThenFlowAgain) {
  auto form = Make();
  ASSERT_GT(form->form_load(), 0);
  ASSERT_TRUE(hub.WaitFor(4));
  size_t before = hub.Received().size();
  // Sends fail from here on, for the echo reply and for the heartbeats of the ten timer ticks.
  control->failSends = true;
  form->transport()->Winsock1_DataArrival(
      XapText("class=RID.Echo\n", "Echo.Query", "Query=Lost\n"));
  form->onMessage();
  for (int tick = 0; tick < 10; ++tick) form->transport()->HBeatTimer_Timer();
  std::string log = Log();
  EXPECT_NE(log.find("xapvokCM17A xap.SendXap RID.Echo 50 Network unreachable (test rig)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("xapvokCM17A HBeatTimer_Timer 20 Network unreachable (test rig)\r\n"),
            std::string::npos)
      << log;

  control->failSends = false;
  form->transport()->Winsock1_DataArrival(
      XapText("class=RID.Echo\n", "Echo.Query", "Query=Back\n"));
  form->onMessage();
  for (int tick = 0; tick < 10; ++tick) form->transport()->HBeatTimer_Timer();
  // The reply to "Back" arrives, followed by at least one heartbeat; the reply to "Lost" never
  // reaches the hub.
  ASSERT_TRUE(hub.WaitFor(before + 2));
  EXPECT_EQ(Classes().back(), "xap-hbeat.alive");
  EXPECT_NE(hub.Received()[before].find("Response=back\n"), std::string::npos);
}

TEST_F(MainWindow, FailedPortSearchEndsStartUp) {
  // The blocker holds five ports and PortAttempts is five, so every port the search tries is
  // taken.
  PortBlocker blocker;
  settings.Transport.FirstReceivePort = TakePortRange(blocker, 5);
  settings.Transport.PortAttempts = 5;
  auto form = Make();
  EXPECT_EQ(form->form_load(), -1);
  EXPECT_NE(Log().find("xapvokCM17A xAP Init Error -1 occurred 0 \r\n"), std::string::npos)
      << Log();
  // A failed port search stops start-up before the icon, the connector and any send.
  EXPECT_TRUE(presence.calls.empty()) << "no icon";
  EXPECT_TRUE(form->connector().X10Commands.empty()) << "no connector start";
  PumpFor(std::chrono::milliseconds(30));
  EXPECT_TRUE(hub.Received().empty()) << "nothing sent";
}

TEST_F(MainWindow, MessagePassTakesEverythingInOrderAndIsNotReentered) {
  auto form = Make();
  ASSERT_GT(form->form_load(), 0);
  ASSERT_TRUE(hub.WaitFor(4));
  size_t before = hub.Received().size();
  int nested = 0;
  int frameLines = 0;
  form->OnSimulatedFrame = [&](const std::string&) { ++frameLines; };
  // Runs once, for the X10 request, while the outer pass still holds the queue; nested stays 1 and
  // the inner onMessage does nothing.
  presence.onSwap = [&] {
    ++nested;
    form->onMessage();  // a pass that finds one running returns at once
  };
  form->transport()->Winsock1_DataArrival(
      XapText("class=xAP-X10.request\n", "xAP-X10.request", "device=A1\ncommand=on\n"));
  form->transport()->Winsock1_DataArrival(
      XapText("class=RID.Echo\n", "Echo.Query", "Query=Second\n"));
  form->onMessage();
  EXPECT_EQ(nested, 1);
  // One pass empties the queue, and the replies leave in the order the messages arrived: the X10
  // event, then the echo.
  EXPECT_EQ(form->transport()->QueuedMessageCount(), 0u);
  ASSERT_TRUE(hub.WaitFor(before + 2));
  std::vector<std::string> classes = Classes();
  EXPECT_EQ(std::vector<std::string>(classes.begin() + std::ptrdiff_t(before), classes.end()),
            (std::vector<std::string>{"xAP-x10.Event", "RID.Echo"}));
  EXPECT_EQ(frameLines, 1);
  // The program's simulated transmitter passes frames on and keeps none: a
  // demo left running for months does not grow.
  EXPECT_TRUE(form->Simulator()->Decoder().Frames().empty());
  EXPECT_TRUE(form->Simulator()->Changes().empty());
}

// A long queue is taken in passes of about 100 ms of work each, with the
// event loop (and so a shutdown signal) let in between them.
TEST_F(MainWindow, AMessagePassLetsTheEventLoopInAfterItsBudget) {
  // The same scenario runs twice, each time with a new window. The fixture's presence, clock and
  // global outlive each round, so the end of the loop resets them.
  for (bool stopAsked : {false, true}) {
    SCOPED_TRACE(stopAsked ? "a shutdown asked for during the first request" : "no shutdown");
    // A made-up clock that starts at one hour and moves only when a frame is sent.
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    global.SteadyClock = [&] { return now; };
    bool stop = false;
    settings.StopRequested = [&] { return stop; };
    auto form = Make();
    int port = form->form_load();
    ASSERT_GT(port, 0);
    int frames = 0;
    form->OnSimulatedFrame = [&](const std::string&) {
      ++frames;
      // After one frame the pass has used 150 ms, more than its budget of about 100 ms, so it
      // yields after each request.
      now += std::chrono::milliseconds(150);  // a frame takes its time
    };
    std::optional<int> framesAtStop;
    presence.onSwap = [&] {
      if (!stopAsked || framesAtStop) return;
      // Marks the stop as scheduled, so that only the first swap schedules it.
      framesAtStop = -1;
      // What a signal does: the event loop hears of it after the pass.
      QTimer::singleShot(0, [&] {
        framesAtStop = frames;
        stop = true;
      });
    };
    for (int i = 0; i < 5; ++i) {
      SendDatagram(XapText("class=xAP-X10.request\n", "xAP-X10.request", "device=A1\ncommand=on\n"),
                   "127.0.0.1", port);
    }
    if (stopAsked) {
      ASSERT_TRUE(PumpUntil([&] { return stop; }));
      EXPECT_EQ(framesAtStop, 1) << "the signal came in after the first request";
      // Five requests were sent and one was carried out, so four stay queued once the stop is
      // seen.
      EXPECT_EQ(form->transport()->QueuedMessageCount(), 4u) << "and the rest is left alone";
    } else {
      ASSERT_TRUE(PumpUntil([&] { return frames == 5; })) << "the passes resume by themselves";
    }
    form->Form_unload();
    // Form_unload sends no further frames: the counts are the same before and after it.
    EXPECT_EQ(frames, stopAsked ? 1 : 5);
    presence.calls.clear();
    presence.onSwap = nullptr;
    // global outlives this round, so it must stop reading the local now before the next round.
    global.SteadyClock = std::chrono::steady_clock::now;
  }
}

// Lines a peer causes are held to their limits, and a minute closes by
// itself: its count of lines left out comes when it ends, and the line is
// written again after it.
TEST_F(MainWindow, ARefusalLeftOutIsCountedWhenItsMinuteEndsAndThenWrittenAgain) {
  auto start = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  auto now = start;
  global.SteadyClock = [&] { return now; };
  global.EchoEventLog = true;
  global.EchoErrorLog = true;
  std::vector<std::string> lines;
  // Every line that would go to standard error is kept here instead.
  global.WriteStandardError = [&](const std::string& line) { lines.push_back(line); };
  auto count = [&](const std::string& part) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  };
  auto form = Make();
  int port = form->form_load();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(hub.WaitFor(4));
  // Sends the refused requests and then an echo marker. Replies follow the order of arrival, so
  // once the marker's reply is seen, every refusal before it has been handled.
  auto refuse = [&](int times) {
    for (int i = 0; i < times; ++i) {
      SendDatagram(XapText("class=xAP-X10.request\n", "xAP-X10.request", "device=Q1\ncommand=on\n"),
                   "127.0.0.1", port);
    }
    size_t before = hub.Received().size();
    SendDatagram(XapText("class=RID.Echo\n", "Echo.Query", "Query=Marker\n"), "127.0.0.1", port);
    return PumpUntil([&] {
      for (size_t i = before; i < hub.Received().size(); ++i) {
        if (hub.Received()[i].find("Response=marker") != std::string::npos) return true;
      }
      return false;
    });
  };
  // The line itself, not the count that quotes it.
  const std::string refusal = "xapvokCM17A: RFSendOnOff Q1 house letter must be A to P (in Exec)";
  auto refusals = [&] {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(refusal); });
  };
  // Ten refusals at the minute's start are written. The eleventh, 59.9 s later, falls in the same
  // minute and is left out, and no count is written yet.
  ASSERT_TRUE(refuse(10));
  now = start + std::chrono::milliseconds(59'900);
  ASSERT_TRUE(refuse(1));
  EXPECT_EQ(refusals(), 10);
  EXPECT_EQ(count("Log lines left out"), 0);

  // The minute's timer was set for 100 ms from the eleventh line.
  now = start + std::chrono::seconds(60);
  ASSERT_TRUE(PumpUntil([&] { return count("Log lines left out: 1: ") == 1; }))
      << "the count comes when the minute ends, without another line to bring it";
  // In the next minute the line is written again, bringing the total to eleven.
  now = start + std::chrono::seconds(65);
  ASSERT_TRUE(refuse(1));
  EXPECT_EQ(refusals(), 11) << "after a quiet minute the line is written again";
}

// Shutdown removes the icon and unloads the setup form after start-up's Timer1_timer. A second
// Form_unload makes no further call.
TEST_F(MainWindow, ShutdownRunsInOrderOnce) {
  auto form = Make();
  ASSERT_GT(form->form_load(), 0);
  form->Form_unload();
  EXPECT_EQ(presence.calls,
            (std::vector<std::string>{"Timer1_timer", "RemoveIcon", "UnloadSetupForm"}));
  // The transport is released, global's Sender is cleared and global no longer holds a facade.
  EXPECT_EQ(form->transport(), nullptr);
  EXPECT_EQ(global.Sender, nullptr);
  EXPECT_FALSE(global.HasFacade());
  form->Form_unload();
  EXPECT_EQ(presence.calls.size(), 3u);
}

TEST_F(MainWindow, HeadlessAnswersAFormRequestWithAnEventLogMessage) {
  HeadlessPresence headless(global);  // outlives the window that uses it
  auto form = std::make_unique<ruvAD17IForm>(global, settings);
  form->SetPresence(&headless);
  ASSERT_GT(form->form_load(), 0);
  ASSERT_TRUE(hub.WaitFor(4));
  // A request for the setup window. HeadlessPresence answers it with an event, which is the fifth
  // datagram after the four from start-up.
  form->transport()->Winsock1_DataArrival(
      XapText("class=Homeseer.Config\n", "Config.Form",
              "Form=SetupForm\nPath=" + (folder.Path() / "xapvokCM17A").string() + "\n"));
  form->onMessage();
  ASSERT_TRUE(hub.WaitFor(5));
  EXPECT_NE(hub.Received()[4].find(
                "Data=Config.Form: the setup window is not available in headless mode\n"),
            std::string::npos)
      << hub.Received()[4];
}

}  // namespace
}  // namespace vok
