#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vok {

// What the command line asks for.
struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool headless = false;
  bool simulate = false;
  bool verbose = false;      // show every frame sent
  bool requirePort = false;  // refuse to start without a port setting
  std::string baseFolder;    // empty: the folder holding the program
  int32_t frameWaitMilliseconds = 2000;
  std::optional<int32_t> frameGapMilliseconds;  // replaces the pause when given
  std::string error;                            // not empty: the command line is wrong
};

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);

// The --help text.
std::string ProgramUsage();

}  // namespace vok
