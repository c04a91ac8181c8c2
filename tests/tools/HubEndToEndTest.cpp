// The connector behind the hub: a request sent with `xap send` reaches the
// connector through the hub, and its events reach an `xap listen`.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>

#include "tests/TempFolder.h"
#include "tests/xap/TransportRig.h"

namespace vok {
namespace {

using namespace std::chrono_literals;

// Starts a process and checks that it began within 10 s. On destruction, a process still running
// is asked to stop and is killed if it has not ended within 5 s.
class Started {
 public:
  explicit Started(const QString& program, const QStringList& arguments) {
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
  }
  ~Started() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(5000)) process.kill();
      process.waitForFinished(5000);
    }
  }
  // Standard error gathered so far. Each read returns only new output, so keeping it all means a
  // text split across reads is still found.
  std::string error;
  QProcess process;
};

TEST(HubEndToEnd, RequestThroughTheHubAndEventsBack) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.Path() / "Config");
  // Both addresses are the loopback, so the connector's traffic stays on this host.
  std::ofstream(folder.Path() / "Config" / "vokXap.ini")
      << "[Interface]\nInterfaceAddress=127.0.0.1\nBroadcastAddress=127.0.0.1\n";

  Started hub(XAP_TOOL, {"hub", "--listen", "127.0.0.1"});
  auto hubSays = [&](const std::string& text) {
    return testing::PumpUntil(
        [&] {
          hub.error += hub.process.readAllStandardError().toStdString();
          return hub.error.find(text) != std::string::npos;
        },
        10s);
  };
  ASSERT_TRUE(hubSays("relaying")) << hub.error;
  Started connector(XAPVOK_PROGRAM, {"--headless", "--simulate", "--frame-wait", "0", "--base",
                                     QString::fromStdString(folder.String())});
  // Each program is started only once the hub names the previous one as a client, so the listener
  // is registered before the request goes out.
  ASSERT_TRUE(hubSays("client vok.CM17A.")) << hub.error;
  // Two events are expected, one for each device in the request.
  Started listener(XAP_TOOL, {"listen", "--class", "xAP-x10.Event", "--count", "2", "--timeout",
                              "20", "--brief"});
  ASSERT_TRUE(hubSays("client vok.xap-listen.")) << hub.error;

  QProcess send;
  send.start(XAP_TOOL, {"send", "--class", "xAP-X10.request", "--target", "vok.CM17A.*",
                        "xAP-X10.request", "device=A1,B2", "command=off"});
  ASSERT_TRUE(send.waitForFinished(10000));
  ASSERT_EQ(send.exitCode(), 0);

  ASSERT_TRUE(listener.process.waitForFinished(20000));
  EXPECT_EQ(listener.process.exitCode(), 0);
  std::string events = listener.process.readAllStandardOutput().toStdString();
  // Each device gets its own event, with the command as its Event value.
  EXPECT_NE(events.find(": Event=off Device=A1\n"), std::string::npos) << events;
  EXPECT_NE(events.find(": Event=off Device=B2\n"), std::string::npos) << events;
}

}  // namespace
}  // namespace vok
