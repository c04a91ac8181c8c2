// The real program against what a network and a serial adapter can throw at
// it: an adapter pulled out mid-frame, a port held by another program or
// missing, settings and log that cannot be written, no free receive port, a
// flood of hostile datagrams, and settings writes killed half-way.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QProcess>
#include <QSerialPort>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "tests/TempFolder.h"
#include "tests/cm17a/PtyRig.h"
#include "tests/connector/ConnectorFixture.h"
#include "tests/shell/RunningProgram.h"
#include "tests/xap/TransportRig.h"

namespace vok {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Fault = RunningProgram;

// The program's environment for the pty rig with an adapter that goes away
// after the power-up and ten bits of a frame (24 line changes).
QProcessEnvironment PulledAdapter(const Pty& pty) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LD_PRELOAD", VOK_RIG_PRELOAD);
  environment.insert("VOK_PTYRIG_WATCH", QString::fromStdString(pty.SlavePath()));
  environment.insert("VOK_PTYRIG_FAIL_AFTER", "24");
  return environment;
}

TEST_F(Fault, AdapterPulledOutMidFrame) {
  Pty pty;
  SetPort(pty.SlavePath());
  Start({}, PulledAdapter(pty));
  int port = NodePort();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(WaitForDatagram("Data=Port " + pty.SlavePath() + " opened for RF"));

  Request(port, "A1");
  ASSERT_TRUE(WaitForDatagram("Data=RFSendOnOff A1 ")) << "the failure is reported";
  EXPECT_TRUE(WaitForDatagram("Input/output errorExec "));
  EXPECT_EQ(Count("class=xAP-x10.Event"), 0u) << "no event claims success";
  EXPECT_TRUE(Echoed(port, "still-here", 2s)) << "the program keeps answering";

  Request(port, "A2");
  EXPECT_TRUE(WaitForDatagram("Data=RFSendOnOff A2 ", 3s))
      << "a later request is reported, not hung";
  EXPECT_EQ(Count("class=xAP-x10.Event"), 0u);
  StopCleanly();
}

// Pulled out and plugged back in: a request 5 s on opens the port again.
TEST_F(Fault, AdapterPluggedBackInIsOpenedAgain) {
  Pty pty;
  SetPort(pty.SlavePath());
  QProcessEnvironment environment = PulledAdapter(pty);
  // Qt reads the lines before it sets one and shrugs off that failure; the
  // set that follows fails the frame.
  environment.insert("VOK_PTYRIG_FAIL_TIMES", "2");
  Start({}, environment);
  int port = NodePort();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(WaitForDatagram("Data=Port " + pty.SlavePath() + " opened for RF"));

  Request(port, "A1");
  ASSERT_TRUE(WaitForDatagram("Data=Port " + pty.SlavePath() + " lost for RF: "));
  auto lost = std::chrono::steady_clock::now();
  // A request every half second: the port is tried again at most once
  // every 5 s, and the request that finds it open again is sent.
  const std::string reopened = "Data=Port " + pty.SlavePath() + " reopened for RF";
  int unit = 1;
  while (!WaitForDatagram(reopened, 500ms) && ++unit <= 16)
    Request(port, "B" + std::to_string(unit));
  ASSERT_TRUE(WaitForDatagram(reopened, 1s));
  EXPECT_GE(std::chrono::steady_clock::now() - lost, 4900ms) << "tried again too soon";
  std::string sent = "Device=B" + std::to_string(unit) + "\n";
  EXPECT_TRUE(WaitForDatagram(sent)) << "sent once the port is open again";
  EXPECT_EQ(Count("Device=A1\n"), 0u);
  StopCleanly();
}

TEST_F(Fault, PortHeldByAnotherProgramOrMissing) {
  Pty pty;
  QSerialPort other;
  other.setPortName(QString::fromStdString(pty.SlavePath()));
  ASSERT_TRUE(other.open(QIODevice::ReadWrite)) << "the other program takes the port";
  const std::pair<std::string, std::string> cases[] = {
      {pty.SlavePath(), "Data=OpenRFPort " + pty.SlavePath() + ": in use by another program (PID " +
                            std::to_string(getpid()) + ")"},
      {"/dev/vok-no-such-port",
       "Data=OpenRFPort /dev/vok-no-such-port: No such file or directoryOpenPort "},
  };
  for (const auto& [setting, report] : cases) {
    SCOPED_TRACE(setting);
    SetPort(setting);
    Start({});
    int port = NodePort();
    ASSERT_GT(port, 0);
    std::optional<size_t> reported = WaitForDatagram(report);
    ASSERT_TRUE(reported) << "the start-up report names the cause";
    ASSERT_TRUE(WaitForDatagram("class=Homeseer.Config")) << "start-up completes";
    Request(port, "A1");
    EXPECT_TRUE(Echoed(port, "alive", 2s));
    EXPECT_EQ(Count("class=xAP-x10.Event"), 0u) << "X10 requests are ignored";
    StopCleanly();
    hub.Clear();
  }
}

// journalctl -u xapvokCM17A shows what went wrong, with its priority, and
// what to do about it; --verbose shows each frame once.
TEST_F(Fault, FailuresReachTheJournalOnceWithAHint) {
  SetPort("/dev/vok-no-such-port");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("JOURNAL_STREAM", "8:12345");
  Start({"--verbose"}, environment);
  int port = NodePort();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(WaitForDatagram("class=Homeseer.Config"));
  // A datagram the parser refuses (a warning: the peer's fault), and the
  // node's own heartbeat back as a hub would relay it (a notice).
  SendDatagram("xap-header\n{\n}\na\n{\n}\na\n{\n}\n", "127.0.0.1", port);
  SendDatagram(hub.Received()[0], "127.0.0.1", port);
  ASSERT_TRUE(Echoed(port, "after", 5s));
  StopCleanly();
  std::string errors = program.readAllStandardError().toStdString();
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("<3>") || line.starts_with("<4>") || line.starts_with("<6>"))
        << "a line without the journal's priority: " << line;
  }
  EXPECT_NE(errors.find("<4>From XAP  80 Repeated block name"), std::string::npos) << errors;
  EXPECT_NE(errors.find("<6>xapvokCM17A: hub answered on "), std::string::npos) << errors;
  EXPECT_NE(errors.find("<6>xapvokCM17A: ComPort /dev/vok-no-such-port is /dev/vok-no-such-port\n"),
            std::string::npos)
      << errors;
  // The reason as a sentence; the network keeps the driver's text.
  const std::string failure =
      "<3>xapvokCM17A: OpenRFPort no such file or directory (opening /dev/vok-no-such-port) "
      "(hint: ";
  EXPECT_TRUE(WaitForDatagram(
      "Data=OpenRFPort /dev/vok-no-such-port: No such file or directoryOpenPort \n"));
  EXPECT_NE(errors.find(failure), std::string::npos) << errors;
  EXPECT_EQ(errors.find("OpenRFPort", errors.find(failure) + failure.size()), std::string::npos)
      << "one line per report: " << errors;
  EXPECT_NE(errors.find("<6>xapvokCM17A: Using xAP port "), std::string::npos) << errors;
  EXPECT_NE(errors.find("<6>xapvokCM17A: base folder " + folder.String() + "\n"), std::string::npos)
      << errors;
}

// A service that nobody has told its port yet must not move the lines of
// whatever is on the first serial port: it says what to do and ends with
// "not configured".
TEST_F(Fault, RequirePortRefusesToStartWithoutOne) {
  const std::string file = (folder.Path() / "Config" / "vokRuvAD17I.ini").string();
  for (const char* content : {"", "[General]\nComPort=\n", "[Other]\nComPort=3\n"}) {
    SCOPED_TRACE(content);
    std::ofstream(file) << content;
    Start({"--simulate", "--require-port"});
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitCode(), 78);
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              "xapvokCM17A: no serial port configured; set [General] ComPort in " + file +
                  ", then restart\n");
  }
  fs::remove(file);
  Start({"--simulate", "--require-port"});
  ASSERT_TRUE(program.waitForFinished(5000));
  EXPECT_EQ(program.exitCode(), 78) << "no settings file at all";
  EXPECT_FALSE(fs::exists(file)) << "nothing is created";
  PumpFor(100ms);
  EXPECT_TRUE(hub.Received().empty()) << "no socket was opened";

  SetPort("/dev/serial/by-id/usb-X10");
  Start({"--simulate", "--require-port"});
  ASSERT_GT(NodePort(), 0) << "a configured port starts";
  StopCleanly();
}

TEST_F(Fault, VerboseShowsEachSimulatedFrameOnce) {
  Start({"--simulate", "--verbose"});
  int port = NodePort();
  ASSERT_GT(port, 0);
  Request(port, "A1");
  ASSERT_TRUE(WaitForDatagram("Device=A1\n"));
  StopCleanly();
  std::string frames = program.readAllStandardOutput().toStdString();
  EXPECT_EQ(frames, "CM17A frame: D5 AA 60 00 AD (A1 on)\n");
}

TEST_F(Fault, SettingsAndLogThatCannotBeWritten) {
  // The network settings stay readable (they keep every datagram on
  // loopback); the connector's own settings file and the log cannot be used.
  fs::create_directories(folder.Path() / "Config" / "vokRuvAD17I.ini");
  std::ofstream(folder.Path() / "Data") << "a plain file where the log folder should be";
  Start({"--simulate"});
  int port = NodePort();
  ASSERT_GT(port, 0) << "the program starts";
  EXPECT_TRUE(WaitForDatagram("Data= CreateFolders " + (folder.Path() / "Data").string()));
  EXPECT_TRUE(WaitForDatagram("Data=SetIniValue Line 10 Cannot read settings file"));
  EXPECT_TRUE(Echoed(port, "fine", 2s));
  StopCleanly();
}

TEST_F(Fault, NoFreeReceivePort) {
  PortBlocker blocker;
  for (int port = 32768; port < 32968; ++port) {
    ASSERT_TRUE(blocker.Take("127.0.0.1", port))
        << "port " << port << " is in use here; run in the test namespace";
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("JOURNAL_STREAM", "8:12345");
  Start({"--simulate"}, environment);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitCode(), 1);
  std::string errors = program.readAllStandardError().toStdString();
  const std::string line = "<3>xapvokCM17A xAP Init Error -1 occurred";
  size_t first = errors.find(line);
  EXPECT_NE(first, std::string::npos) << errors;
  EXPECT_EQ(errors.find("xAP Init Error", first + line.size()), std::string::npos)
      << "said once: " << errors;
  PumpFor(100ms);
  EXPECT_TRUE(hub.Received().empty()) << "nothing is sent";
}

long ResidentKilobytes(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

TEST_F(Fault, FloodOfHostileDatagrams) {
  Start({"--simulate"});
  int port = NodePort();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(Echoed(port, "before", 2s));
  long before = ResidentKilobytes(program.processId());

  std::mt19937 random(12345);
  const std::string kinds[] = {
      XapText("class=xAP-X10.request\ntarget=vok.CM17A.OTHERPC\n", "xAP-X10.request",
              "device=A1\ncommand=on\n"),
      "xap-hbeat\n{\nv=12\nhop=1\nuid=FF00\nclass=xap-hbeat.alive\nsource=a.b.c\ninterval=60\nport="
      "1\n}\n",
      XapText("class=Other.Thing\n", "Blk", "a=1\n"),
      "xap-header\r\n{\r\nclass=RID.Echo\r\n}\r\nEcho.Query\r\n{\r\nQuery=crlf\r\n}\r\n",
      std::string("xap-header\n{\n\0\0class=\xff\xfe\n}\n\x80\x81\n{\n=\n}\n", 30),
  };
  std::string big =
      "xap-header\n{\nclass=Big.One\n}\nBlk\n{\n" + std::string(65507 - 40, 'x') + "\n}\n";
  big.resize(65507);
  QUdpSocket flood;
  for (int i = 0; i < 100000; ++i) {
    int kind = int(random() % 100);
    std::string datagram;
    if (kind < 1) {
      datagram = big;
    } else if (kind < 20) {
      datagram.resize(random() % 200);
      for (char& c : datagram) c = char(random());
    } else {
      datagram = kinds[kind % 5];
    }
    flood.writeDatagram(datagram.data(), qint64(datagram.size()), QHostAddress::LocalHost,
                        quint16(port));
  }
  PumpFor(1s);  // let it drain
  EXPECT_TRUE(Echoed(port, "after", 1s)) << "answers an echo within a second";
  EXPECT_EQ(program.state(), QProcess::Running);
  long after = ResidentKilobytes(program.processId());
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(after, before + 8 * 1024)
      << "resident memory went from " << before << " kB to " << after << " kB";
#else
  // AddressSanitizer keeps freed memory in its quarantine by design: the
  // memory check is the normal build's.
  (void)before;
  (void)after;
#endif
  StopCleanly();
}

TEST(SettingsDurability, KilledWritesLeaveTheOldOrTheNewValue) {
  TempFolder folder;
  std::string file = (folder.Path() / "Config" / "vokRuvAD17I.ini").string();
  const std::string valueA = std::string(20000, 'A');
  const std::string valueB = std::string(30000, 'B');
  std::mt19937 random(2026);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    QProcess writer;
    writer.start(SETTINGS_WRITER, {QString::fromStdString(folder.String())});
    ASSERT_TRUE(writer.waitForStarted(5000));
    ASSERT_TRUE(writer.waitForReadyRead(5000)) << "the writer did not begin";
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 20000));
    kill(pid_t(writer.processId()), SIGKILL);  // only the writer this test started
    writer.waitForFinished(5000);
    std::string content = ReadFile(file);
    EXPECT_TRUE(content == "[GENERAL]\r\nCOMPORT=" + valueA + "\r\n" ||
                content == "[GENERAL]\r\nCOMPORT=" + valueB + "\r\n")
        << "the file holds " << content.size() << " bytes that are neither value";
  }
}

}  // namespace
}  // namespace vok
