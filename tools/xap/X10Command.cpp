// xap x10: switches X10 devices through the connector and says what became
// of each, as a one-shot CM17A command line does.
#include <unistd.h>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "support/TextCase.h"
#include "support/TextEscape.h"
#include "tools/xap/DeviceList.h"
#include "tools/xap/HubClient.h"
#include "tools/xap/NodeIdentity.h"
#include "tools/xap/SendCommand.h"
#include "tools/xap/ToolArguments.h"
#include "tools/xap/ToolCommands.h"
#include "tools/xap/X10Tracker.h"
#include "xap/ComputerName.h"
#include "xap/XapMessage.h"

namespace vok {

const char kX10Usage[] =
    "usage: xap x10 [--timeout S] [--target PATTERN] DEVICES COMMAND [COUNT]\n"
    "\n"
    "Sends one xAP-X10.request through the hub on this computer and waits for\n"
    "news of each device: the connector's xAP-x10.Event confirms it, its report\n"
    "of a refusal refuses it. Examples:\n"
    "  xap x10 A1,A2 on\n"
    "  xap x10 A1-A4,B7 off\n"
    "  xap x10 C3 dim 4\n"
    "  xap x10 A,B all_lights_off\n"
    "\n"
    "  DEVICES            a comma-separated list of units A1 to P16, or ranges\n"
    "                     within one house such as A1-A4 (256 at most); with a\n"
    "                     house command, also a house letter alone\n"
    "  COMMAND            on, off, dim, bright, all_units_off, all_lights_on or\n"
    "                     all_lights_off (to each house the devices name)\n"
    "  COUNT              steps for dim and bright (default 1)\n"
    "  --timeout S        the longest silence of the connector, 1 to 3600\n"
    "                     seconds (default 5): any news from it (an event or a\n"
    "                     refusal, for any device) starts the wait again, so a\n"
    "                     request queued behind others is not given up\n"
    "  --target PATTERN   the connectors to ask (default vok.CM17A.*)\n"
    "\n"
    "It prints one line per device, or per house for a house command ('A1 on:\n"
    "sent', ': refused: <reason>' or ': no answer'). Exit status: 0 all sent,\n"
    "1 any refused, 2 bad usage, 3 any without an answer.\n";

namespace {

// The parsed x10 command line. count stays as text so that it is sent as given; an empty error
// means the request can go.
struct X10Request {
  std::vector<std::string> devices;
  std::string command;
  std::string count;
  std::string target = "vok.CM17A.*";
  long long timeoutSeconds = 5;
  std::string error;
};

X10Request ParseX10Request(const std::vector<std::string>& arguments) {
  X10Request request;
  ToolArguments parsed = ParseToolArguments(arguments, {"--timeout", "--target"}, {});
  request.error = parsed.error;
  // Every argument is checked, option values included, because they end up in lines of the xAP
  // text. Only the first problem is kept, and a parse error comes first.
  for (const std::string& argument : arguments) {
    if (request.error.empty() &&
        argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      request.error = "no argument may hold a line break or NUL";
    }
  }
  if (!request.error.empty()) return request;
  // ParseWholeNumber writes the timeout in place, so on success it replaces the default of 5.
  if (parsed.Has("--timeout") &&
      !ParseWholeNumber(parsed.Get("--timeout"), 1, 3600, request.timeoutSeconds)) {
    request.error = "--timeout takes whole seconds from 1 to 3600, not '" +
                    EscapeForTerminal(parsed.Get("--timeout")) + "'";
    return request;
  }
  request.target = parsed.Get("--target", request.target);
  const std::vector<std::string>& words = parsed.positional;
  if (words.size() < 2 || words.size() > 3) {
    request.error = "give DEVICES COMMAND [COUNT]";
    return request;
  }
  // The command is lowered, so 'ON' and 'on' are one; the lowered word is the one sent and shown.
  request.command = ToLowerAscii(words[1]);
  bool dimming = request.command == "dim" || request.command == "bright";
  bool houses = request.command == "all_units_off" || request.command == "all_lights_on" ||
                request.command == "all_lights_off";
  if (!dimming && !houses && request.command != "on" && request.command != "off") {
    request.error =
        "COMMAND is on, off, dim, bright, all_units_off, all_lights_on or all_lights_off, not '" +
        EscapeForTerminal(words[1]) + "'";
    return request;
  }
  // With a house command, ParseDeviceList also accepts a house letter alone.
  DeviceList devices = ParseDeviceList(words[0], houses);
  if (!devices.error.empty()) {
    request.error = EscapeForTerminal(devices.error);
    return request;
  }
  request.devices = std::move(devices.devices);
  // The 256 limit sets the error, and the COUNT checks below then run only if no error is set.
  if (request.devices.size() > 256) request.error = "at most 256 devices in one request";
  if (request.error.empty() && words.size() == 3) {
    long long count = 0;
    // count is recorded even when an error was just set; the caller stops at any error.
    if (!dimming) {
      request.error = "a COUNT goes with dim and bright only";
    } else if (!ParseWholeNumber(words[2], 0, 32767, count)) {
      request.error =
          "COUNT takes a whole number from 0 to 32767, not '" + EscapeForTerminal(words[2]) + "'";
    }
    request.count = words[2];
  }
  // A dim or bright without COUNT sends and tracks one step.
  if (dimming && request.count.empty()) request.count = "1";
  return request;
}

}  // namespace

// Parses the command line, then sends through the local hub and waits on the Qt event loop until
// every device is settled or the connector stays silent for the timeout. The exit status comes
// from the tracker.
int RunX10(const std::vector<std::string>& arguments) {
  X10Request request = ParseX10Request(arguments);
  if (!request.error.empty()) {
    // A device-list error already names the bad text, so it is printed without the pointer to
    // --help.
    if (request.error.starts_with("not a device: ")) {
      std::fprintf(stderr, "xap x10: %s\n", request.error.c_str());
    } else {
      std::fprintf(stderr, "xap x10: %s (see xap x10 --help)\n", request.error.c_str());
    }
    return 2;
  }
  NodeIdentity node = ProcessNodeIdentity("x10", ReadComputerName(), long(getpid()));
  SendRequest message;
  message.xapClass = "xAP-X10.request";
  message.source = node.source;
  message.uid = node.uid;
  message.target = request.target;
  message.block = "xAP-X10.request";
  std::string devices;
  // The device item lists the parsed devices joined by commas, in the order ParseDeviceList gives
  // them.
  for (const std::string& device : request.devices)
    devices += (devices.empty() ? "" : ",") + device;
  message.items = {{"device", devices}, {"command", request.command}};
  // words is only the readable form of the request, used in the not-sent message.
  std::string words = devices + " " + request.command;
  if (!request.count.empty()) words += " " + request.count;
  if (!request.count.empty()) message.items.emplace_back("count", request.count);

  // An empty count means no dimming and gives 0 steps. std::stoi cannot fail here, because any
  // count present is either the default "1" or passed ParseWholeNumber.
  X10Tracker tracker(request.devices, request.command, request.target,
                     request.count.empty() ? 0 : std::stoi(request.count));
  HubClient client("x10", node.source, node.uid, "127.0.0.1", 3639);
  QTimer wait;
  wait.setSingleShot(true);
  // Either way the timeout ends the loop with 0; afterwards, sent and the tracker decide what is
  // printed and returned.
  QObject::connect(&wait, &QTimer::timeout, [] { QCoreApplication::exit(0); });
  // The request goes out once the hub relays to this node, so that no news
  // of it can be missed; the wait for news restarts with each device's.
  bool sent = false;
  // Sending only after registration means the hub already relays to this node by the time the
  // connector answers.
  client.OnRegistered = [&] {
    if (sent) return;  // registered again after the hub came back
    sent = true;
    client.Send(ComposeSendRequest(message));
    wait.start(std::chrono::seconds(request.timeoutSeconds));
  };
  client.OnDatagram = [&](const QNetworkDatagram& datagram) {
    XapMessage heard;
    heard.FromXap(datagram.data().toStdString());
    // Any news from the connector shows it at work, perhaps on requests
    // queued before this one: the wait is for its silence.
    if (!tracker.IsNews(heard)) return;
    // Only news reaches Hear; news that settles nothing still restarts the wait below.
    tracker.Hear(heard);
    // When nothing is left open, the loop ends at once instead of waiting out the timer.
    if (tracker.AllSettled()) {
      QCoreApplication::exit(0);
    } else {
      wait.start(std::chrono::seconds(request.timeoutSeconds));
    }
  };
  // If the client cannot start, the command returns 1 before any event loop runs.
  if (!client.Start()) return 1;
  // This first wait covers registration: if the hub never answers, the timer ends the loop with
  // sent still false.
  wait.start(std::chrono::seconds(request.timeoutSeconds));  // for the hub to answer
  StopOnSignals();
  QCoreApplication::exec();
  // Every device still open becomes refused, so the exit status is 1 rather than 3.
  if (!sent) {
    // Never dropped without a word: nothing went out.
    std::string what = words + " not sent";
    std::fprintf(stderr, "xap x10: no hub answers on 127.0.0.1:3639: %s\n",
                 EscapeForTerminal(what).c_str());
    tracker.RefuseOpen("no hub answers on 127.0.0.1:3639");
  }
  // Each line is escaped because refusal reasons come from the connector's messages.
  for (const std::string& line : tracker.Lines()) {
    std::printf("%s\n", EscapeForTerminal(line).c_str());
  }
  return tracker.Status();
}

}  // namespace vok
