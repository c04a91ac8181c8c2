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
  EXPECT_EQ(ParseProgramOptions({}).frameWaitMilliseconds, 2000);
  EXPECT_TRUE(ParseProgramOptions({"--help"}).help);
  EXPECT_TRUE(ParseProgramOptions({"--version"}).version);
  EXPECT_EQ(ParseProgramOptions({"--frame-wait", "10000"}).frameWaitMilliseconds, 10000);
}

TEST(ProgramOptions, RefusesWhatItCannotUse) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--frame-wait", "10001"},
       "--frame-wait takes a number of milliseconds from 0 to 10000, not '10001'"},
      {{"--frame-wait", "-1"},
       "--frame-wait takes a number of milliseconds from 0 to 10000, not '-1'"},
      {{"--frame-wait", "2s"},
       "--frame-wait takes a number of milliseconds from 0 to 10000, not '2s'"},
      {{"--frame-wait"}, "--frame-wait needs a value"},
      {{"--base"}, "--base needs a value"},
      {{"--base", ""}, "--base needs a folder"},
      {{"--port", "3"}, "unknown option '--port'"},
  };
  for (const auto& [arguments, error] : cases)
    EXPECT_EQ(ParseProgramOptions(arguments).error, error);
}

}  // namespace
}  // namespace vok
