// Datagrams captured from other xAP implementations (a Node.js framework and
// its hub, a C library and its hub), byte for byte: the connector carries out
// their requests, the hub registers their clients and not their hubs, and
// xap listen shows them.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <map>

#include "tests/TempFolder.h"
#include "tests/connector/ConnectorFixture.h"
#include "tests/tools/FreshListener.h"
#include "tests/xap/TransportRig.h"
#include "tools/xap/HubRegistry.h"
#include "xap/HeartbeatInfo.h"
#include "xap/XapMessage.h"

namespace vok {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every captured datagram by file name, from the project's own data folder
// (see its README for where they came from).
std::map<std::string, std::string> Captured() {
  // Collects every file with the .xap extension. The error_code overload of directory_iterator
  // does not throw, so a missing folder gives an empty map, and each test then stops on its
  // empty-map assertion with kNoCaptures.
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(INTEROP_FOLDER, error)) {
    if (entry.path().extension() == ".xap") {
      // The map is keyed by file name, so every loop below visits the captures in sorted name
      // order.
      files[entry.path().filename().string()] = testing::ReadFile(entry.path());
    }
  }
  return files;
}

// The string literal after the INTEROP_FOLDER macro joins onto it at compile time, so the message
// names the folder that was searched.
constexpr const char* kNoCaptures = "no captured datagrams in " INTEROP_FOLDER;

class Interop : public testing::ConnectorFixture {
 protected:
  // Each test starts from connector.InitHW(0) and an empty record of sent messages, so counts of
  // sent messages cover only that test.
  void SetUp() override {
    connector.InitHW(0);
    sender.sent.clear();
  }
};

TEST_F(Interop, RequestsFromOtherImplementationsAreCarriedOut) {
  std::map<std::string, std::string> files = Captured();
  ASSERT_FALSE(files.empty()) << kNoCaptures;
  size_t requests = 0;
  for (const auto& [name, datagram] : files) {
    // Only the captures whose name holds "-x10-request" are treated as requests.
    if (name.find("-x10-request") == std::string::npos) continue;
    SCOPED_TRACE(name);
    ++requests;
    XapMessage request;
    request.FromXap(datagram);
    std::string devices = request.GetItem("xAP-X10.request", "device");
    // One frame and one event are expected per device in the comma-separated list. For example,
    // "A1,A3" has one comma, which gives 2. A single device with no comma gives 1.
    size_t expected = size_t(std::count(devices.begin(), devices.end(), ',')) + 1;
    // Frames() keeps earlier frames, so only the difference is compared. sender.sent is cleared so
    // that OfClass counts only this datagram's events.
    size_t framesBefore = Frames().size();
    sender.sent.clear();
    connector.Readmessage(datagram);
    EXPECT_EQ(Frames().size() - framesBefore, expected);
    EXPECT_EQ(sender.OfClass("xAP-x10.Event").size(), expected);
    EXPECT_EQ(EventLog(), std::vector<std::string>{}) << "nothing refused";
  }
  // Exactly four request captures must be found, so adding or renaming such a file changes this
  // count.
  EXPECT_EQ(requests, 4u);
}

TEST(InteropHeartbeats, ClientsRegisterAndLeaveHubsDoNot) {
  HubRegistry hub(3639);
  // One fixed time point, one hour after the clock's epoch, is used for every Take, so no interval
  // can run out between the two passes.
  auto now = HubRegistry::Clock::time_point{} + 1h;
  std::map<std::string, std::string> files = Captured();
  ASSERT_FALSE(files.empty()) << kNoCaptures;
  size_t clients = 0;
  for (const auto& [name, datagram] : files) {
    if (name.find("heartbeat") == std::string::npos) continue;
    SCOPED_TRACE(name);
    std::optional<HeartbeatInfo> heartbeat = ParseHeartbeat(datagram);
    // Every capture with "heartbeat" in its name must parse and be an alive heartbeat.
    ASSERT_TRUE(heartbeat);
    EXPECT_EQ(heartbeat->xapClass, "xap-hbeat.alive");
    // Captures from hubs are recognised only by "-hub-" in the file name.
    bool isHub = name.find("-hub-") != std::string::npos;
    // A client's heartbeat must yield exactly one change, and a hub's must yield none.
    std::vector<HubRegistry::Change> changes = hub.Take(datagram, true, "127.0.0.1:9", now);
    EXPECT_EQ(changes.size(), isHub ? 0u : 1u) << "a hub's heartbeat registers nothing";
    clients += isHub ? 0 : 1;
  }
  // The registry must hold as many clients as there were client heartbeat captures.
  EXPECT_EQ(hub.Clients().size(), clients);
  // Second pass: each client capture named "stopped" must remove its client with exactly one Left
  // change.
  for (const auto& [name, datagram] : files) {
    if (name.find("stopped") == std::string::npos || name.find("-hub-") != std::string::npos)
      continue;
    SCOPED_TRACE(name);
    std::vector<HubRegistry::Change> left = hub.Take(datagram, true, "127.0.0.1:9", now);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].kind, HubRegistry::ChangeKind::Left);
  }
  EXPECT_EQ(hub.Clients().size(), 1u) << "only the C client, which never says it stopped";
}

TEST(InteropListen, ShowsEveryCapturedDatagram) {
  std::map<std::string, std::string> files = Captured();
  // A count of 0 would make the listener wait for ever.
  ASSERT_FALSE(files.empty()) << kNoCaptures;
  // The same captures are sent twice, once for the full output format and once for the brief one.
  for (bool brief : {false, true}) {
    SCOPED_TRACE(brief ? "brief" : "full");
    QProcess listener;
    // With --count set to the number of files, the listener exits after that many datagrams, and
    // waitForFinished bounds the wait to 10 s.
    int port = testing::StartListenerOnFreshPort(
        listener, QStringList{"--count", QString::number(files.size())} +
                      (brief ? QStringList{"--brief"} : QStringList{}));
    for (const auto& [name, datagram] : files) testing::SendDatagram(datagram, "127.0.0.1", port);
    ASSERT_TRUE(listener.waitForFinished(10000));
    std::string output = listener.readAllStandardOutput().toStdString();
    for (const auto& [name, datagram] : files) {
      std::optional<HeartbeatInfo> heartbeat = ParseHeartbeat(datagram);
      XapMessage message;
      message.FromXap(datagram);
      // A heartbeat's source is taken from ParseHeartbeat. Any other message uses its header
      // source.
      std::string source = heartbeat ? heartbeat->source : std::string(message.msgSource());
      // For source acme.node.x, the brief format must show " from acme.node.x:" and the full
      // format must show " from acme.node.x (via ".
      EXPECT_NE(output.find(brief ? " from " + source + ":" : " from " + source + " (via "),
                std::string::npos)
          << name << "\n"
          << output;
    }
  }
}

}  // namespace
}  // namespace vok
