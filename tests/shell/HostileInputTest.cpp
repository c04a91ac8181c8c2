// The real program against hostile and unlucky input: a flood that overruns
// its queue, a request of 65,000 empty devices, a bad datagram repeated, and
// shutdown requests in the middle of the work.
#include <gtest/gtest.h>

#include <QUdpSocket>
#include <csignal>
#include <thread>

#include "tests/shell/RunningProgram.h"

namespace vok {
namespace {

using namespace testing;
class HostileInput : public RunningProgram {
 protected:
  // Starts the program and waits until it answers an echo; gives its port,
  // or 0 when it did not come up.
  int StartAnswering(int frameWait = 0) {
    Start({"--simulate"}, QProcessEnvironment::systemEnvironment(), frameWait);
    int port = NodePort();
    return port > 0 && Echoed(port, "ready", 2s) ? port : 0;
  }
};

size_t CountLines(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string X10Request(const std::string& devices) {
  return XapText("class=xAP-X10.request\n", "xAP-X10.request",
                 "device=" + devices + "\ncommand=on\n");
}

// Sends a burst; with paced, every 100 datagrams wait a moment so that the
// kernel's receive buffer never overflows and each one arrives.
void SendMany(const std::string& datagram, int count, int port, bool paced = false) {
  QUdpSocket socket;
  for (int i = 0; i < count; ++i) {
    socket.writeDatagram(datagram.data(), qint64(datagram.size()), QHostAddress::LocalHost,
                         quint16(port));
    if (paced && i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Requests keep the transmitter busy for about 160 ms each: 2,000 of them
// overrun the queue's 64 requests at once, and a shutdown must not wait for
// the ones it holds.
TEST_F(HostileInput, ShutdownWithAFullQueueIsPromptAndTheDropsAreLogged) {
  Start({"--simulate"});
  int port = NodePort();
  ASSERT_GT(port, 0);
  SendMany(X10Request("A1"), 2000, port);
  ASSERT_TRUE(WaitForDatagram("Device=A1")) << "the first request is carried out";

  auto asked = std::chrono::steady_clock::now();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(3000)) << "still running 3 s after SIGTERM";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_LT(Count("Device=A1"), 64u) << "the queued requests were dropped, not carried out";

  std::string log = ReadFile(folder.Path() / "Data" / "xapvokCM17A.txt");
  std::smatch dropped;
  ASSERT_TRUE(std::regex_search(
      log, dropped, std::regex("xapvokCM17A Receive queue full: (\\d+) datagrams dropped 0 \r\n")))
      << log;
  EXPECT_GT(std::stol(dropped[1]), 0);
}

TEST_F(HostileInput, ARequestOfEmptyDevicesGivesAtMostSixReports) {
  int port = StartAnswering();
  ASSERT_GT(port, 0);
  hub.Clear();
  std::string request = X10Request("");
  std::string commas(65507 - request.size(), ',');
  request = X10Request(commas);
  ASSERT_EQ(request.size(), 65507u);
  SendDatagram(request, "127.0.0.1", port);
  ASSERT_TRUE(WaitForDatagram("more devices refused"));
  ASSERT_TRUE(Echoed(port, "after", 2s));  // everything the request caused is out by now
  EXPECT_EQ(Count("class=Homeseer.Event"), 6u);
  EXPECT_EQ(Count("Data=RFSendOnOff  House letter must be A to P"), 5u);
  EXPECT_EQ(hub.Received().size(), 7u) << "six reports and the echo";
  StopCleanly();
}

TEST_F(HostileInput, ShutdownInALongRequestEndsWithinThreeSeconds) {
  int port = StartAnswering(2000);
  ASSERT_GT(port, 0);
  hub.Clear();
  SendDatagram(X10Request("A1,A2,A3,A4,A5,A6,A7,A8,A9,A10"), "127.0.0.1", port);
  PumpFor(1s);  // in the first frame's pause
  auto asked = std::chrono::steady_clock::now();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(3000)) << "still running 3 s after SIGTERM";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
  EXPECT_EQ(program.exitCode(), 0);
  PumpFor(100ms);
  EXPECT_EQ(Count("class=xAP-x10.Event"), 0u) << "the frames not begun are not sent";
  EXPECT_EQ(Count("class=Homeseer.Event\n"), 0u) << "nor reported";
}

// A shutdown signal in the middle of a request: the messages queued behind
// it are not handled (no reply goes out after the signal), and the program
// ends at once.
TEST_F(HostileInput, AfterASignalNoQueuedMessageIsHandled) {
  int port = StartAnswering(2000);
  ASSERT_GT(port, 0);
  hub.Clear();
  SendDatagram(X10Request("A1,A2,A3,A4,A5"), "127.0.0.1", port);
  for (int i = 0; i < 50; ++i) {
    SendDatagram(XapText("class=RID.Echo\n", "Echo.Query", "Query=q" + std::to_string(i) + "\n"),
                 "127.0.0.1", port);
    SendDatagram(XapText("class=Homeseer.Role\n", "Role.Query", "Role=any\n"), "127.0.0.1", port);
  }
  PumpFor(1s);  // in the first frame's pause
  auto asked = std::chrono::steady_clock::now();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(3000)) << "still running 3 s after SIGTERM";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
  EXPECT_EQ(program.exitCode(), 0);
  ASSERT_TRUE(WaitForDatagram("class=xap-hbeat.stopped")) << "the goodbye comes last";
  EXPECT_EQ(Count("Echo.Response"), 0u);
  EXPECT_EQ(Count("Role.Notification"), 0u);
  EXPECT_EQ(Count("class=xAP-x10.Event"), 0u);
}

// Lines caused by the network are held to 100 a minute in all, whatever
// their texts: 200 requests of 8 refused devices each would be 1,200.
TEST_F(HostileInput, LinesCausedByTheNetworkAreCappedAtAHundredAMinute) {
  int port = StartAnswering();
  ASSERT_GT(port, 0);
  for (int request = 0; request < 200; ++request) {
    std::string devices;
    for (int device = 0; device < 8; ++device) {
      devices += (device > 0 ? "," : "") + std::string("Q") + std::to_string(request * 8 + device);
    }
    SendDatagram(X10Request(devices), "127.0.0.1", port);
    // Paced: each request sends six reports, and the test's hub socket
    // must keep them all (the marker's reply among them).
    if (request % 10 == 9) {
      ASSERT_TRUE(Echoed(port, "paced" + std::to_string(request), 5s));
    }
  }
  ASSERT_TRUE(Echoed(port, "after", 5s));
  std::string errors = program.readAllStandardError().toStdString();
  size_t refusals =
      CountLines(errors, "xapvokCM17A: RFSendOnOff Q") + CountLines(errors, "more devices refused");
  EXPECT_EQ(refusals, 100u) << errors.substr(0, 2000);
  StopCleanly();
}

TEST_F(HostileInput, ARepeatedBadDatagramWritesTenLinesAndACount) {
  Start({"--simulate"});
  int port = NodePort();
  ASSERT_GT(port, 0);
  SendMany("xap-header\n{\n}\na\n{\n}\na\n{\n}\n", 1000, port, true);
  ASSERT_TRUE(Echoed(port, "after", 5s));
  StopCleanly();
  std::string log = ReadFile(folder.Path() / "Data" / "xapvokCM17A.txt");
  EXPECT_EQ(CountLines(log, "From XAP  80 Repeated block name\r\n"), 10u);
  std::smatch left;
  ASSERT_TRUE(std::regex_search(
      log, left,
      std::regex("xapvokCM17A Log lines left out: (\\d+): From XAP  80 Repeated block name 0 ")));
  EXPECT_EQ(std::stol(left[1]) + 10, 1000) << "every datagram that arrived is accounted for";
  std::string errors = program.readAllStandardError().toStdString();
  EXPECT_EQ(CountLines(errors, "From XAP  80 Repeated block name\n"), 10u)
      << "standard error keeps the same limit";
}

}  // namespace
}  // namespace vok
