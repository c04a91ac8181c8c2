/*
 * Builds the --help text and turns the argument list into ProgramOptions. Parsing stops at the
 * first bad argument and returns the options gathered so far with error set, so callers check
 * error before using any other field. Flags may repeat, and a later --base or repeated
 * --frame-wait replaces an earlier value.
 */
#include "shell/ProgramOptions.h"

#include <charconv>

namespace vok {

std::string ProgramUsage() {
  return "usage: xapvokCM17A [OPTIONS]\n"
         "\n"
         "Connects an xAP home-automation network to an X10 CM17A \"Firecracker\"\n"
         "transmitter on a serial port. It joins the network as vok.CM17A.<computer>,\n"
         "turns each xAP-X10.request addressed to it into X10 radio frames, and\n"
         "reports each frame with an xAP-x10.Event.\n"
         "\n"
         "options:\n"
         "  --base DIR         keep settings (Config/) and the log (Data/) under DIR;\n"
         "                     without it, a program installed under /usr or /opt\n"
         "                     uses $XDG_DATA_HOME/xapvokCM17A (~/.local/share/\n"
         "                     xapvokCM17A), and a copy anywhere else its own folder\n"
         "  --headless         no tray icon and no windows, for a service; SIGINT and\n"
         "                     SIGTERM shut it down (also chosen when there is no display)\n"
         "  --simulate         open no serial port: a simulated CM17A takes the frames\n"
         "                     and each is printed on standard output\n"
         "  --frame-wait MS    pause before each frame, 0 to 10000 ms (default 2000)\n"
         "  --frame-gap MS     instead of that pause, the least time between the end of\n"
         "                     one frame and the start of the next (and after opening\n"
         "                     the port), 0 to 10000 ms: a request after a quiet spell\n"
         "                     goes out at once; about 1000 suits a CM17A\n"
         "  --verbose          print each frame sent, as --simulate does\n"
         "  --require-port     end with status 78 when no serial port is configured\n"
         "                     ([General] ComPort), instead of using port 1\n"
         "  --help             show this text\n"
         "  --version          show the version\n"
         "\n"
         "Settings: Config/vokXap.ini ([Interface] InterfaceAddress, BroadcastAddress)\n"
         "and Config/vokRuvAD17I.ini ([General] ComPort: a port number, 1 for the first\n"
         "serial port, or a device path such as /dev/ttyUSB0). Errors are logged in\n"
         "Data/xapvokCM17A.txt.\n";
}

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments) {
  ProgramOptions options;
  // Tracked apart because frameWaitMilliseconds always holds a value, its default 2000, so it
  // cannot tell whether --frame-wait was given.
  bool frameWaitGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Takes the next argument as this option's value and moves i past it, so the loop never reads
    // it as an option; at the end of the list it sets error and returns null.
    auto value = [&](const char* name) -> const std::string* {
      if (i + 1 >= arguments.size()) {
        options.error = std::string(name) + " needs a value";
        return nullptr;
      }
      return &arguments[++i];
    };
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--headless") {
      options.headless = true;
    } else if (argument == "--simulate") {
      options.simulate = true;
    } else if (argument == "--verbose") {
      options.verbose = true;
    } else if (argument == "--require-port") {
      options.requirePort = true;
    } else if (argument == "--base") {
      const std::string* folder = value("--base");
      if (folder == nullptr) return options;
      // An empty value is refused, since an empty baseFolder is what leaving out --base gives.
      if (folder->empty()) {
        options.error = "--base needs a folder";
        return options;
      }
      options.baseFolder = *folder;
    } else if (argument == "--frame-wait" || argument == "--frame-gap") {
      const std::string* text = value(argument.c_str());
      if (text == nullptr) return options;
      // from_chars must use the whole text: "20ms", "+5", "" and numbers beyond int32_t fail, and
      // then only 0 to 10000 passes, so "2000" gives 2000 while "-1" or "10001" set error.
      int32_t milliseconds = -1;
      auto [end, failure] =
          std::from_chars(text->data(), text->data() + text->size(), milliseconds);
      if (failure != std::errc() || end != text->data() + text->size() || milliseconds < 0 ||
          milliseconds > 10000) {
        options.error =
            argument + " takes a number of milliseconds from 0 to 10000, not '" + *text + "'";
        return options;
      }
      if (argument == "--frame-wait") {
        options.frameWaitMilliseconds = milliseconds;
        frameWaitGiven = true;
      } else {
        options.frameGapMilliseconds = milliseconds;
      }
      // One pacing or the other: a pause before every frame, or a gap.
      if (frameWaitGiven && options.frameGapMilliseconds) {
        // The check runs after each pacing option, so either order is caught when the second one
        // arrives, and --frame-gap 0 still counts as given.
        options.error = "--frame-wait and --frame-gap cannot be used together";
        return options;
      }
    } else {
      // Anything else, such as a bare value or any single-dash form but -h, stops parsing here.
      options.error = "unknown option '" + argument + "'";
      return options;
    }
  }
  // Reaching here means every argument was read and error is still empty.
  return options;
}

}  // namespace vok
