/*
 * Tests ParseProgramOptions, which turns a list of arguments into an options value whose error
 * text is empty on success. The tests also check FailureHint, which maps a failure report to
 * advice for the user, given a function that lists the serial ports. The cases cover defaults,
 * accepted values, each refusal by its exact message, and reports that have no advice.
 */
#include "shell/FailureHint.h"
#include "shell/ProgramOptions.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(ProgramOptions, ReadsTheCommandLine) {
  ProgramOptions options = ParseProgramOptions(
      {"--headless", "--simulate", "--base", "/var/lib/xapvokCM17A", "--frame-wait", "0"});
  EXPECT_TRUE(options.error.empty()) << options.error;
  EXPECT_TRUE(options.headless && options.simulate);
  EXPECT_EQ(options.baseFolder, "/var/lib/xapvokCM17A");
  EXPECT_EQ(options.frameWaitMilliseconds, 0);
  // With no arguments the frame wait is 2000 ms and no frame gap is set.
  EXPECT_EQ(ParseProgramOptions({}).frameWaitMilliseconds, 2000);
  EXPECT_TRUE(ParseProgramOptions({"--help"}).help);
  EXPECT_TRUE(ParseProgramOptions({"--version"}).version);
  // 10000 is the highest frame wait accepted, and 10001 is refused below.
  EXPECT_EQ(ParseProgramOptions({"--frame-wait", "10000"}).frameWaitMilliseconds, 10000);
  EXPECT_EQ(ParseProgramOptions({}).frameGapMilliseconds, std::nullopt) << "the pause by default";
  EXPECT_EQ(ParseProgramOptions({"--frame-gap", "1000"}).frameGapMilliseconds, 1000);
}

TEST(ProgramOptions, RefusesWhatItCannotUse) {
  // Each error text must match exactly. Numbers outside 0 to 10000, units such as "2s", a missing
  // value, an empty --base, an unknown option, and both frame options together in either order are
  // all refused.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--frame-wait", "10001"},
       "--frame-wait takes a number of milliseconds from 0 to 10000, not '10001'"},
      {{"--frame-wait", "-1"},
       "--frame-wait takes a number of milliseconds from 0 to 10000, not '-1'"},
      {{"--frame-wait", "2s"},
       "--frame-wait takes a number of milliseconds from 0 to 10000, not '2s'"},
      {{"--frame-wait"}, "--frame-wait needs a value"},
      {{"--frame-gap", "10001"},
       "--frame-gap takes a number of milliseconds from 0 to 10000, not '10001'"},
      {{"--frame-gap"}, "--frame-gap needs a value"},
      {{"--frame-wait", "0", "--frame-gap", "1000"},
       "--frame-wait and --frame-gap cannot be used together"},
      {{"--frame-gap", "1000", "--frame-wait", "2000"},
       "--frame-wait and --frame-gap cannot be used together"},
      {{"--base"}, "--base needs a value"},
      {{"--base", ""}, "--base needs a folder"},
      {{"--port", "3"}, "unknown option '--port'"},
  };
  for (const auto& [arguments, error] : cases)
    EXPECT_EQ(ParseProgramOptions(arguments).error, error);
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

TEST(FailureHint, SaysWhatTheUserCanDo) {
  // The two port listers: one with two ports, one empty, for the cases that name this computer's
  // ports.
  auto ports = [] { return std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1"}; };
  auto none = [] { return std::vector<std::string>{}; };
  struct HintCase {
    const char* report;
    bool withPorts;
    const char* hint;
  };
  const HintCase cases[] = {
      {"OpenRFPort /dev/ttyACM5: Permission deniedOpenPort ", true,
       "the user needs the serial group: sudo adduser $USER dialout, then log in again"},
      {"OpenRFPort /dev/ttyACM5: No such file or directoryOpenPort ", true,
       "serial ports here: /dev/ttyACM0 /dev/ttyACM1"},
      {"OpenRFPort No such serial port: 0OpenPort (ComPort setting COM2)", false,
       "this computer has no serial ports"},
      {"OpenRFPort /dev/ttyACM5: in use by another program (PID 4711)OpenPort ", true,
       "the program with PID 4711 holds the port; stop it or choose another port"},
      {"Port /dev/ttyACM5 lost for RF: Input/output errorExec ", true, ""},
      {"RFSendOnOff Q1 House letter must be A to PExec ", true, ""},
      {"Using xAP port 32768", true, ""},
  };
  for (const HintCase& test : cases) {
    // The two lambdas have different types, so each is wrapped in std::function to give the
    // conditional one type.
    EXPECT_EQ(FailureHint(test.report, test.withPorts ? std::function(ports) : std::function(none)),
              test.hint)
        << test.report;
  }
}

}  // namespace
}  // namespace vok
