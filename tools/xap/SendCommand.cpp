/*
 * Turns the `xap send` command line into a SendRequest, composes its xAP text and delivers it as
 * one UDP datagram. ParseSendRequest checks the options, the block name and the NAME=VALUE items
 * in order and stops at the first error, which RunSend prints with exit status 2. RunSend fills in
 * this process's source and UID and resolves the host to an IPv4 address. It then sends over a
 * connected socket and, for a loopback destination, waits briefly to learn whether the port was
 * refused. Exit status 1 covers an unknown host, a failed send or no hub.
 */
#include "tools/xap/SendCommand.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/TextEscape.h"
#include "tools/xap/NodeIdentity.h"
#include "tools/xap/ToolArguments.h"
#include "xap/ComputerName.h"
#include "xap/Heartbeat.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"

namespace vok {

const char kSendUsage[] =
    "usage: xap send --class CLASS [--source ADDRESS] [--target ADDRESS]\n"
    "                [--to HOST:PORT] BLOCK [NAME=VALUE...]\n"
    "\n"
    "Composes one xAP message and sends it as one UDP datagram, by default to\n"
    "the hub on this computer (127.0.0.1:3639). Example:\n"
    "  xap send --class xAP-X10.request --target 'vok.CM17A.*' \\\n"
    "      xAP-X10.request device=A1,A2 command=on\n"
    "\n"
    "  --class CLASS       the message class (required)\n"
    "  --source ADDRESS    the sender's address (default vok.xap-send.<computer>)\n"
    "  --target ADDRESS    the target; no target line when left out\n"
    "  --to HOST:PORT      where to send (default 127.0.0.1:3639)\n";

// The checks run in a fixed order and the first failure wins: an unknown or valueless option, a
// bad --to, no class, no block, a malformed item, then whatever FindBrokenLine reports for the
// fields and the items.
SendRequest ParseSendRequest(const std::vector<std::string>& arguments,
                             const std::string& defaultSource) {
  SendRequest request;
  ToolArguments parsed =
      ParseToolArguments(arguments, {"--class", "--source", "--target", "--to"}, {});
  if (!parsed.error.empty()) {
    request.error = parsed.error;
    return request;
  }
  request.xapClass = parsed.Get("--class");
  request.source = parsed.Get("--source", defaultSource);
  request.target = parsed.Get("--target");
  if (parsed.Has("--to") && !SplitHostPort(parsed.Get("--to"), request.host, request.port)) {
    request.error =
        "--to takes HOST:PORT, such as 127.0.0.1:3639, not '" + parsed.Get("--to") + "'";
    return request;
  }
  if (request.xapClass.empty()) {
    request.error = "--class is required";
    return request;
  }
  if (parsed.positional.empty()) {
    request.error = "the block name is missing (for example xAP-X10.request)";
    return request;
  }
  request.block = parsed.positional[0];
  for (size_t i = 1; i < parsed.positional.size(); ++i) {
    const std::string& item = parsed.positional[i];
    size_t equals = item.find('=');
    // Only the first '=' splits, so 'a=b=c' gives name a and value b=c; the value may be empty
    // ('count=') but the name may not ('=on' is refused).
    if (equals == std::string::npos || equals == 0) {
      request.error = "item '" + item + "' must be NAME=VALUE";
      return request;
    }
    request.items.emplace_back(item.substr(0, equals), item.substr(equals + 1));
  }
  request.error = FindBrokenLine({{"the class", request.xapClass},
                                  {"the source", request.source},
                                  {"the target", request.target},
                                  {"the block name", request.block}});
  for (const auto& [name, value] : request.items) {
    // Items are checked only while no error is known, so the first broken field is the one
    // reported.
    if (!request.error.empty()) break;
    request.error = FindBrokenLine(
        {{"item name '" + name + "'", name}, {"the value of item '" + name + "'", value}});
  }
  // The message can quote the user's text, so it is escaped once here, before RunSend prints it.
  if (!request.error.empty()) request.error = EscapeForTerminal(request.error);
  return request;
}

// Each item is joined on its own and the entries are separated by kEntrySeparator, so the items
// keep the command line's order.
std::string ComposeSendRequest(const SendRequest& request) {
  XapGlobal global;
  global.XapSource = request.source;
  global.XapUID = request.uid;
  global.HeaderPrefix = BuildHeaderPrefix();
  std::string data;
  for (const auto& [name, value] : request.items) {
    if (!data.empty()) data.push_back(kEntrySeparator);
    data += JoinSendData({{name, value}});
  }
  return ComposeSendMessage(global, request.target, request.xapClass, request.block, data, "", "");
}

int RunSend(const std::vector<std::string>& arguments) {
  // The UID is set after parsing because ParseSendRequest takes only the default source; an error
  // still leaves the UID set.
  NodeIdentity node = ProcessNodeIdentity("send", ReadComputerName(), long(getpid()));
  SendRequest request = ParseSendRequest(arguments, node.source);
  request.uid = node.uid;
  if (!request.error.empty()) {
    std::fprintf(stderr, "xap send: %s (see xap send --help)\n", request.error.c_str());
    return 2;
  }
  // A literal address is used as it is. Otherwise the name is looked up and the first IPv4 result
  // is taken, since the socket below is AF_INET only.
  QHostAddress destination(QString::fromStdString(request.host));
  if (destination.isNull()) {
    for (const QHostAddress& found :
         QHostInfo::fromName(QString::fromStdString(request.host)).addresses()) {
      if (found.protocol() == QAbstractSocket::IPv4Protocol) {
        destination = found;
        break;
      }
    }
  }
  if (destination.isNull()) {
    std::fprintf(stderr, "xap send: unknown host '%s'\n", request.host.c_str());
    return 1;
  }
  std::string text = ComposeSendRequest(request);
  std::string where = request.host + ":" + std::to_string(request.port);
  // A connected socket hears the "port unreachable" with which a local
  // destination without a hub answers.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(request.port));
  to.sin_addr.s_addr = htonl(destination.toIPv4Address());
  int broadcast = 1;
  // Broadcast is allowed so that --to can name a broadcast address.
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast);
  // A failed socket, a failed connect, or a send that does not write every byte all end here with
  // errno's text.
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
      send(fd, text.data(), text.size(), 0) != ssize_t(text.size())) {
    std::fprintf(stderr, "xap send: cannot send to %s: %s\n", where.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    return 1;
  }
  // Only a local destination gets this check. The 100 ms poll lets an ICMP port-unreachable
  // arrive, which a connected UDP socket reports as ECONNREFUSED on the next recv. Any other
  // outcome, a timeout included, counts as sent.
  if (destination.isLoopback()) {
    pollfd answer{fd, POLLIN, 0};
    poll(&answer, 1, 100);
    char byte = 0;
    if (recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == ECONNREFUSED) {
      std::fprintf(stderr, "xap send: no hub on %s\n", where.c_str());
      close(fd);
      return 1;
    }
  }
  close(fd);
  // The success note goes to stderr, so stdout stays empty.
  std::fprintf(stderr, "xap send: sent to %s\n", where.c_str());
  return 0;
}

}  // namespace vok
