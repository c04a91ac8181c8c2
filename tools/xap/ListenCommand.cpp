// xap listen: prints the xAP messages it receives.
#include <unistd.h>
#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

#include "support/LocalTime.h"
#include "support/TextEscape.h"
#include "tools/xap/HubClient.h"
#include "tools/xap/NodeIdentity.h"
#include "tools/xap/ToolArguments.h"
#include "tools/xap/ToolCommands.h"
#include "xap/ComputerName.h"
#include "xap/Heartbeat.h"
#include "xap/HeartbeatInfo.h"
#include "xap/XapMessage.h"

namespace vok {

const char kListenUsage[] =
    "usage: xap listen [--port PORT | --hub HOST:PORT] [--class PATTERN]\n"
    "                  [--source PATTERN] [--brief] [--count N] [--timeout SECONDS]\n"
    "\n"
    "Prints every xAP message it receives with its time and sender. By default\n"
    "it registers with the hub on this computer (127.0.0.1:3639) by heartbeat,\n"
    "as a node does; with --port it receives on 127.0.0.1:PORT instead.\n"
    "Patterns follow xAP address matching: '*' is one part, '>' the rest,\n"
    "letter case is ignored (for example --class 'xAP-x10.*').\n"
    "\n"
    "  --port PORT          receive on this port of 127.0.0.1\n"
    "  --hub HOST:PORT      the hub to register with (default 127.0.0.1:3639)\n"
    "  --class PATTERN      print only messages whose class matches\n"
    "  --source PATTERN     print only messages whose source matches\n"
    "  --brief              one line per message: class, source and the items of\n"
    "                       every block\n"
    "  --count N            end after printing N messages (1 to 1000000)\n"
    "  --timeout SECONDS    end after this long, 1 to 86400 (status 1 if --count\n"
    "                       was not reached)\n"
    "\n"
    "Network text is printed with control characters, invalid UTF-8 and the\n"
    "backslash escaped (\\r, \\n, \\t, \\\\, \\xNN).\n";

int RunListen(const std::vector<std::string>& arguments) {
  // Options not in either list, or missing a value, come back as parsed.error; each later check
  // runs only while no error is set, so only the first problem is reported.
  ToolArguments parsed = ParseToolArguments(
      arguments, {"--port", "--hub", "--class", "--source", "--count", "--timeout"}, {"--brief"});
  if (parsed.error.empty() && !parsed.positional.empty()) {
    parsed.error = "unexpected '" + parsed.positional[0] + "'";
  }
  // Defaults for when --hub is absent; SplitHostPort writes its parts into these.
  std::string hubHost = "127.0.0.1";
  int hubPort = 3639;
  int port = 0;
  if (parsed.error.empty() && parsed.Has("--hub") &&
      !SplitHostPort(parsed.Get("--hub"), hubHost, hubPort)) {
    parsed.error = "--hub takes HOST:PORT, not '" + parsed.Get("--hub") + "'";
  }
  if (parsed.error.empty() && parsed.Has("--port") && !ParsePort(parsed.Get("--port"), port)) {
    parsed.error = "--port takes a port number, not '" + parsed.Get("--port") + "'";
  }
  // Zero means no limit: the accepted ranges start at 1, so zero can only mean the option was not
  // given.
  long long count = 0;
  long long timeout = 0;
  if (parsed.error.empty() && parsed.Has("--count") &&
      !ParseWholeNumber(parsed.Get("--count"), 1, 1000000, count)) {
    parsed.error = "--count takes a whole number from 1 to 1000000, not '" +
                   EscapeForTerminal(parsed.Get("--count")) + "'";
  }
  if (parsed.error.empty() && parsed.Has("--timeout") &&
      !ParseWholeNumber(parsed.Get("--timeout"), 1, 86400, timeout)) {
    parsed.error = "--timeout takes whole seconds from 1 to 86400, not '" +
                   EscapeForTerminal(parsed.Get("--timeout")) + "'";
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "xap listen: %s (see xap listen --help)\n", parsed.error.c_str());
    // Status 2 is bad usage; failing to start gives 1 below.
    return 2;
  }
  std::string classPattern = parsed.Get("--class");
  std::string sourcePattern = parsed.Get("--source");
  bool viaHub = !parsed.Has("--port");
  bool brief = parsed.Has("--brief");

  // Through the hub as a node, or on a port of its own.
  std::unique_ptr<HubClient> client;
  // Declared outside the branch because the readyRead handler below holds it by reference for the
  // whole run.
  QUdpSocket socket;
  if (viaHub) {
    NodeIdentity node = ProcessNodeIdentity("listen", ReadComputerName(), long(getpid()));
    client = std::make_unique<HubClient>("listen", node.source, node.uid, hubHost, hubPort);
    if (!client->Start()) return 1;
  } else {
    // DontShareAddress makes the bind fail when another socket already holds the port, rather than
    // splitting datagrams with it.
    if (!socket.bind(QHostAddress::LocalHost, quint16(port), QAbstractSocket::DontShareAddress)) {
      std::fprintf(stderr, "xap listen: cannot receive on 127.0.0.1:%d: %s\n", port,
                   socket.errorString().toStdString().c_str());
      return 1;
    }
    std::fprintf(stderr, "xap listen: receiving on 127.0.0.1:%d\n", port);
  }

  int printed = 0;
  int status = 0;
  // One handler serves both ways of receiving; it reads and updates printed, count and the
  // patterns by reference.
  auto show = [&](const QNetworkDatagram& datagram) {
    std::string text = datagram.data().toStdString();
    XapMessage message;
    message.FromXap(text);
    if (std::optional<HeartbeatInfo> heartbeat = ParseHeartbeat(text)) {
      // Heartbeats are not header messages: their class and source come
      // from their own block.
      message.setMsgClass(heartbeat->xapClass);
      message.setMsgSource(heartbeat->source);
    }
    // An empty pattern does not filter; with both given, a message must match both.
    if (!classPattern.empty() && !XapMessage::CompareAddress(classPattern, message.msgClass()))
      return;
    if (!sourcePattern.empty() && !XapMessage::CompareAddress(sourcePattern, message.msgSource()))
      return;
    // The local wall-clock time of printing, not of sending.
    std::string time = FormatLocalTime(std::chrono::system_clock::now());
    // The datagram comes through the hub: the hub's address is only the way
    // it came, the source is who sent it.
    std::string via =
        QHostAddress(datagram.senderAddress().toIPv4Address()).toString().toStdString() + ":" +
        std::to_string(datagram.senderPort());
    // Everything from the network is escaped: a datagram must not be able
    // to drive the terminal.
    if (brief) {
      std::string items;
      // The loop ends at the first block number for which msgCollection gives null; with two
      // blocks, numbers 0 and 1 are read.
      for (int number = 0; const ItemCollection* block = message.msgCollection(number); ++number) {
        // Raw item lines are joined with a leading space and escaped once as a whole, so the
        // output reads "class from source: item item".
        for (const ItemCollection::Entry& entry : block->Entries())
          items += " " + std::string(entry.line);
      }
      std::printf("%s %s from %s:%s\n", time.c_str(), EscapeForTerminal(message.msgClass()).c_str(),
                  EscapeForTerminal(message.msgSource()).c_str(), EscapeForTerminal(items).c_str());
    } else {
      std::printf("%s from %s (via %s)\n%s\n", time.c_str(),
                  EscapeForTerminal(message.msgSource()).c_str(), via.c_str(),
                  EscapeForTerminal(text, true).c_str());
    }
    // Flushed per message so a pipe or file sees each line as it comes.
    std::fflush(stdout);
    // printed only advances when --count was given; with --count 3 the third printed message ends
    // the event loop with status 0.
    if (count > 0 && ++printed >= count) QCoreApplication::exit(0);
  };
  if (client) {
    client->OnDatagram = show;
  } else {
    // Each readyRead hands the waiting datagrams to show through ReadDatagramBatch.
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] { ReadDatagramBatch(socket, show); });
  }
  QTimer deadline;
  if (timeout > 0) {
    QObject::connect(&deadline, &QTimer::timeout, [&] {
      // Reaching the deadline with --count set means the count was not reached (otherwise the loop
      // had ended), so the status becomes 1; without --count a timeout ends with 0.
      if (count > 0) {
        std::fprintf(stderr, "xap listen: %d of %lld messages before the timeout\n", printed,
                     count);
        status = 1;
      }
      QCoreApplication::exit(status);
    });
    // At most 86400 s, that is 86,400,000 ms, within a QTimer's range.
    deadline.start(std::chrono::seconds(timeout));
  }
  StopOnSignals();
  int result = QCoreApplication::exec();
  // A nonzero exit code from the loop wins; otherwise the status set by the deadline.
  return result != 0 ? result : status;
}

}  // namespace vok
