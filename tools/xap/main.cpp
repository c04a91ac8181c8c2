// xap: the companion tools of the connector: an xAP hub for this computer,
// a sender, a listener, an X10 switch and an MQTT bridge.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "platform/SignalWatcher.h"
#include "tools/xap/SendCommand.h"
#include "tools/xap/ToolCommands.h"

namespace vok {

namespace {
// Main resets this before the application object is destroyed; StopOnSignals replaces any watcher
// held before.
std::unique_ptr<SignalWatcher> watcher;
}

void StopOnSignals() {
  // The handler ends the event loop with status 0 whatever the signal number, so the tool's own
  // code after its loop still runs.
  watcher = std::make_unique<SignalWatcher>([](int) { QCoreApplication::exit(0); });
}

}  // namespace vok

namespace {

const char kUsage[] =
    "usage: xap COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  hub      relay xAP messages to the nodes on this computer\n"
    "  send     compose and send one xAP message\n"
    "  listen   print the xAP messages received\n"
    "  x10      switch X10 devices through the connector and report each\n"
    "  mqtt     bridge the xAP network and an MQTT broker (Home Assistant)\n"
    "\n"
    "'xap COMMAND --help' explains each.\n";

}  // namespace

// Dispatches on the first argument and passes the rest to that tool. With no arguments the usage
// goes to standard error with status 2; a leading --help or -h prints it to standard output with
// status 0.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
    std::fputs(kUsage, arguments.empty() ? stderr : stdout);
    return arguments.empty() ? 2 : 0;
  }
  std::string command = arguments[0];
  arguments.erase(arguments.begin());
  bool help = false;
  // A --help or -h anywhere after the command shows that command's usage instead of running it, so
  // "xap send --help" prints kSendUsage and returns 0.
  for (const std::string& argument : arguments)
    help = help || argument == "--help" || argument == "-h";
  // An unknown command keeps this 2.
  int status = 2;
  if (command == "hub") {
    status = help ? (std::fputs(vok::kHubUsage, stdout), 0) : vok::RunHub(arguments);
  } else if (command == "send") {
    status = help ? (std::fputs(vok::kSendUsage, stdout), 0) : vok::RunSend(arguments);
  } else if (command == "listen") {
    status = help ? (std::fputs(vok::kListenUsage, stdout), 0) : vok::RunListen(arguments);
  } else if (command == "x10") {
    status = help ? (std::fputs(vok::kX10Usage, stdout), 0) : vok::RunX10(arguments);
  } else if (command == "mqtt") {
    status = help ? (std::fputs(vok::kMqttUsage, stdout), 0) : vok::RunMqtt(arguments);
  } else {
    std::fprintf(stderr, "xap: unknown command '%s' (see xap --help)\n", command.c_str());
  }
  // Destroys the watcher while the application object still exists; when no tool installed one,
  // reset does nothing.
  vok::watcher.reset();
  return status;
}
