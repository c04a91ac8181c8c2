#pragma once

// The real program as a process, headless, in a base folder of the test's
// own, with the test playing the hub on the xAP port (inside the tests'
// private network namespace) and every datagram on loopback.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "tests/TempFolder.h"
#include "tests/connector/ConnectorFixture.h"
#include "tests/xap/TransportRig.h"

namespace vok::testing {

using namespace std::chrono_literals;

class RunningProgram : public ::testing::Test {
 protected:
  RunningProgram() : hub(3639) {
    std::filesystem::create_directories(folder.Path() / "Config");
    std::ofstream(folder.Path() / "Config" / "vokXap.ini")
        << "[Interface]\nInterfaceAddress=127.0.0.1\nBroadcastAddress=127.0.0.1\n";
  }
  ~RunningProgram() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(5000);
    }
  }

  void SetPort(const std::string& port) {
    std::ofstream(folder.Path() / "Config" / "vokRuvAD17I.ini")
        << "[General]\nComPort=" << port << "\n";
  }

  // Starts the program headless in the test's base folder, with no frame
  // pause unless one is given.
  void Start(QStringList arguments,
             QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
             int frameWait = 0) {
    arguments << "--headless"
              << "--frame-wait" << QString::number(frameWait) << "--base"
              << QString::fromStdString(folder.String());
    program.setProcessEnvironment(environment);
    program.start(XAPVOK_PROGRAM, arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
  }

  // Waits for a datagram holding the text; gives its index.
  std::optional<size_t> WaitForDatagram(const std::string& text,
                                        std::chrono::milliseconds timeout = 10s) {
    std::optional<size_t> found;
    PumpUntil(
        [&] {
          for (size_t i = 0; i < hub.Received().size(); ++i) {
            if (hub.Received()[i].find(text) != std::string::npos) {
              found = i;
              return true;
            }
          }
          return false;
        },
        timeout);
    return found;
  }

  int NodePort() {
    std::optional<size_t> heartbeat = WaitForDatagram("class=xap-hbeat.alive");
    if (!heartbeat) return 0;
    std::smatch match;
    std::regex_search(hub.Received()[*heartbeat], match, std::regex("port=(\\d+)"));
    return std::stoi(match[1]);
  }

  size_t Count(const std::string& text) const {
    size_t count = 0;
    for (const std::string& datagram : hub.Received())
      count += datagram.find(text) != std::string::npos;
    return count;
  }

  void Request(int port, const std::string& devices) {
    SendDatagram(XapText("class=xAP-X10.request\n", "xAP-X10.request",
                         "device=" + devices + "\ncommand=on\n"),
                 "127.0.0.1", port);
  }

  bool Echoed(int port, const std::string& word, std::chrono::milliseconds within) {
    SendDatagram(XapText("class=RID.Echo\n", "Echo.Query", "Query=" + word + "\n"), "127.0.0.1",
                 port);
    return WaitForDatagram("Response=" + word + "\n", within).has_value();
  }

  void StopCleanly() {
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  }

  TempFolder folder;
  UdpListener hub;
  QProcess program;
};

}  // namespace vok::testing
