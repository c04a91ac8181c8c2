// The real program, started headless with the simulated CM17A in a base
// folder whose network settings point at loopback. The test plays the hub
// on 127.0.0.1 at the xAP port, so these tests run one at a time.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/TempFolder.h"
#include "tests/connector/ConnectorFixture.h"
#include "tests/shell/RunningProgram.h"
#include "tests/xap/TransportRig.h"

namespace vok {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// status is the exit code. output is standard output and standard error together, in the order the
// program wrote them.
struct ProgramRun {
  int status;
  std::string output;
};

// Runs the program to its end with the arguments, collecting both outputs.
ProgramRun RunProgram(const QStringList& arguments, const QProcessEnvironment& environment =
                                                        QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  // Merged channels let a test find help or refusal text without knowing which stream it went to.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(XAPVOK_PROGRAM, arguments);
  // A run still going after 20 s is read as it stands.
  process.waitForFinished(20000);
  return {process.exitCode(), process.readAll().toStdString()};
}

// The program under the shared process fixture, simulated, with what it
// prints collected.
class Program : public testing::RunningProgram {
 protected:
  // The base Start adds --headless, --frame-wait 0 and --base with the test's folder after
  // --simulate.
  void Start() { RunningProgram::Start({"--simulate"}); }

  std::string Class(size_t index) const {
    // at() throws when fewer datagrams arrived. The class value runs from just past "class=" to
    // the next newline.
    const std::string& text = hub.Received().at(index);
    size_t at = text.find("class=");
    return text.substr(at + 6, text.find('\n', at) - at - 6);
  }

  // Unlike the base NodePort it does not wait, and it reads datagram 0 only, so callers must first
  // wait for the heartbeat to arrive.
  int NodePort() const {
    std::smatch match;
    std::regex_search(hub.Received().at(0), match, std::regex("port=(\\d+)"));
    return std::stoi(match[1]);
  }

  bool WaitForOutput(const std::string& text) {
    return PumpUntil([&] {
      // Output accumulates across calls, so the comparisons after a wait cover everything printed
      // since start.
      output += process.readAllStandardOutput().toStdString();
      return output.find(text) != std::string::npos;
    });
  }

  QProcess& process = program;
  std::string output;
};

// With the [X10] settings on, a dim goes by steps and a house command
// switches each house named; the simulated CM17A names each frame.
TEST_F(Program, DimsByStepsAndSwitchesWholeHousesWhenSetTo) {
  // Written before Start, since the program reads the file as it starts.
  std::ofstream(folder.Path() / "Config" / "vokRuvAD17I.ini")
      << "[General]\nComPort=COM1\n[X10]\nDimSteps=1\nHouseCommands=1\n";
  Start();
  // Four datagrams at start: the heartbeat, the port event, the config announcement and the
  // port-opened event.
  ASSERT_TRUE(hub.WaitFor(4, 10s));
  int port = NodePort();
  // The expected output shows B3 addressed by an on frame, then one dim frame per count, 2 here.
  SendDatagram(
      XapText("class=xAP-X10.request\n", "xAP-X10.request", "device=B3\ncommand=dim\ncount=2\n"),
      "127.0.0.1", port);
  // A1 and A2 collapse into house A, so the expected output has one frame for each house: A and B.
  SendDatagram(XapText("class=xAP-X10.request\n", "xAP-X10.request",
                       "device=A1,A2,B\ncommand=all_lights_on\n"),
               "127.0.0.1", port);
  // Waits for the last frame before comparing the whole output.
  ASSERT_TRUE(WaitForOutput("(B all lights on)\n"));
  EXPECT_EQ(output,
            "CM17A frame: D5 AA 70 08 AD (B3 on)\n"
            "CM17A frame: D5 AA 70 98 AD (B dim)\n"
            "CM17A frame: D5 AA 70 98 AD (B dim)\n"
            "CM17A frame: D5 AA 60 94 AD (A all lights on)\n"
            "CM17A frame: D5 AA 70 94 AD (B all lights on)\n");
  ASSERT_TRUE(WaitForDatagram("Event=all_lights_on\nDevice=B\n"));
  EXPECT_EQ(Count("Event=dim\nDevice=B3\nBrightness=1\n"), 2u);
  EXPECT_EQ(Count("Event=all_lights_on\nDevice=A1\n"), 1u);
  StopCleanly();
  // Standard error is read only after the stop, once the program has written everything.
  EXPECT_NE(program.readAllStandardError().toStdString().find(
                "xapvokCM17A: ComPort COM1 is /dev/ttyS0\n"),
            std::string::npos);
}

TEST_F(Program, AnswersTheNetworkAndDrivesTheTransmitter) {
  Start();
  ASSERT_TRUE(hub.WaitFor(4, 10s));
  EXPECT_EQ(Class(0), "xap-hbeat.alive") << "the first heartbeat comes before everything else";
  EXPECT_EQ(Class(1), "Homeseer.Event");
  EXPECT_NE(hub.Received()[1].find("Data=Using xAP port " + std::to_string(NodePort())),
            std::string::npos);
  EXPECT_EQ(Class(2), "Homeseer.Config");
  EXPECT_NE(hub.Received()[2].find("Key=ComPort"), std::string::npos);
  EXPECT_NE(hub.Received()[3].find("Data=Port 1 opened for RF"), std::string::npos);

  int port = NodePort();
  // The target matches the program's own address, so the request is carried out.
  SendDatagram(XapText("class=xAP-X10.request\ntarget=vok.CM17A.*\n", "xAP-X10.request",
                       "device=A1,A2\ncommand=on\n"),
               "127.0.0.1", port);
  // Four start datagrams plus one event for each of the two devices.
  ASSERT_TRUE(hub.WaitFor(6, 10s));
  EXPECT_EQ(Class(4), "xAP-x10.Event");
  EXPECT_NE(hub.Received()[4].find("Event=on\nDevice=A1\n"), std::string::npos);
  EXPECT_NE(hub.Received()[5].find("Event=on\nDevice=A2\n"), std::string::npos);
  ASSERT_TRUE(WaitForOutput("(A2 on)\n"));
  EXPECT_EQ(output, "CM17A frame: D5 AA 60 00 AD (A1 on)\nCM17A frame: D5 AA 60 10 AD (A2 on)\n");

  SendDatagram(XapText("class=RID.Echo\n", "Echo.Query", "Query=Hello\n"), "127.0.0.1", port);
  SendDatagram(XapText("class=Homeseer.Role\n", "Role.Query", "Role=any\n"), "127.0.0.1", port);
  ASSERT_TRUE(hub.WaitFor(8, 10s));
  // The reply is addressed to the sender and carries the query in lower case.
  EXPECT_NE(hub.Received()[6].find("target=acme.tool.node\n}\nEcho.Response\n{\nResponse=hello\n"),
            std::string::npos);
  EXPECT_EQ(Class(7), "Homeseer.Role");

  // Ending with status 0 and a normal exit shows SIGTERM is handled, not fatal.
  process.terminate();  // SIGTERM
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

TEST(ProgramCommandLine, HelpVersionAndRefusals) {
  ProgramRun help = RunProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--frame-wait MS"), std::string::npos);
  ProgramRun version = RunProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("xapvokCM17A ", 0), 0u);
  // 20000 lies outside 0 to 10000, so the program refuses it with status 2.
  ProgramRun refused = RunProgram({"--frame-wait", "20000"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("--frame-wait takes a number of milliseconds from 0 to 10000"),
            std::string::npos);
}

TEST_F(Program, FallsBackToHeadlessWithoutADisplay) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  // Started directly, without --headless, so the program must notice the missing display itself.
  process.setProcessEnvironment(environment);
  process.start(XAPVOK_PROGRAM, {"--simulate", "--base", QString::fromStdString(folder.String())});
  ASSERT_TRUE(process.waitForStarted(10000));
  // One datagram is enough to show the program came up.
  ASSERT_TRUE(hub.WaitFor(1, 10s));
  process.terminate();
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_NE(process.readAllStandardError().toStdString().find("no display; running headless"),
            std::string::npos);
}

}  // namespace
}  // namespace vok
