#pragma once

// Around the real hub: processes the test starts, and a node of the test's
// own registered with the hub.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/TempFolder.h"
#include "tests/xap/TransportRig.h"

namespace vok::testing {

using namespace std::chrono_literals;

// A process the test started, with what it wrote on standard error.
class Started {
 public:
  void Start(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment) {
    error.clear();
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted(10000)) << program.toStdString();
  }
  // Waits until standard error (Says) or standard output (Prints) holds
  // the text.
  bool Says(const std::string& text, std::chrono::milliseconds within = 10s) {
    return Await(QProcess::StandardError, error, text, within);
  }
  bool Prints(const std::string& text, std::chrono::milliseconds within = 10s) {
    return Await(QProcess::StandardOutput, output, text, within);
  }
  void Stop() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
    error += process.readAllStandardError().toStdString();
  }
  ~Started() { Stop(); }
  std::string error;
  std::string output;
  QProcess process;

 private:
  bool Await(QProcess::ProcessChannel channel, std::string& seen, const std::string& text,
             std::chrono::milliseconds within) {
    return PumpUntil(
        [&] {
          process.setReadChannel(channel);
          seen += process.readAll().toStdString();
          return seen.find(text) != std::string::npos;
        },
        within);
  }
};

// A node of the test's own: registered with the hub by heartbeat, it keeps
// what the hub relays to it.
class TestNode {
 public:
  TestNode() {
    EXPECT_TRUE(socket_.bind(QHostAddress::LocalHost, 0));
    QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] {
      while (socket_.hasPendingDatagrams()) {
        QByteArray data = socket_.receiveDatagram().data();
        received.emplace_back(data.constData(), size_t(data.size()));
      }
    });
  }
  int Port() const { return socket_.localPort(); }
  void Register() {
    Send(
        "xap-hbeat\n{\nv=12\nhop=1\nuid=FF00\nclass=xap-hbeat.alive\nsource=acme.test.node\n"
        "interval=60\nport=" +
        std::to_string(Port()) + "\n}\n");
  }
  void Send(const std::string& text, const char* host = "127.0.0.1") {
    socket_.writeDatagram(text.data(), qint64(text.size()), QHostAddress(host), 3639);
  }
  size_t Count(const std::string& part) const {
    size_t count = 0;
    for (const std::string& text : received) count += text.find(part) != std::string::npos;
    return count;
  }
  bool WaitFor(const std::string& part, size_t count = 1, std::chrono::milliseconds within = 10s) {
    return PumpUntil([&] { return Count(part) >= count; }, within);
  }
  std::vector<std::string> received;

 private:
  QUdpSocket socket_;
};

// A base folder whose settings keep the connector on loopback, a runtime
// folder for the hub's state, and the hub and the connector as processes.
class HubNetwork : public ::testing::Test {
 protected:
  HubNetwork() {
    std::filesystem::create_directories(folder.Path() / "Config");
    std::ofstream(folder.Path() / "Config" / "vokXap.ini")
        << "[Interface]\nInterfaceAddress=127.0.0.1\nBroadcastAddress=127.0.0.1\n";
    std::filesystem::create_directories(folder.Path() / "run");
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((folder.Path() / "run").string()));
    environment.remove("RUNTIME_DIRECTORY");
  }
  void StartHub(QStringList arguments = {"--listen", "127.0.0.1"}) {
    hub.Start(XAP_TOOL, QStringList{"hub"} + arguments, environment);
    ASSERT_TRUE(hub.Says("relaying")) << hub.error;
  }
  void StartConnector() {
    connector.Start(XAPVOK_PROGRAM,
                    {"--headless", "--simulate", "--frame-wait", "0", "--base",
                     QString::fromStdString(folder.String())},
                    environment);
  }

  TempFolder folder;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  Started hub;
  Started connector;
};

}  // namespace vok::testing
