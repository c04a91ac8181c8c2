#pragma once

#include <string>

namespace vok {

class XapGlobal;

// Where the program runs from, as start-up finds it.
struct ProgramLocation {
  std::string ProgramFile;  // full path of the running program
  std::string BaseFolder;   // --base DIR; empty: the folder holding the program
};

// The full path of the running program, from the operating system.
std::string RunningProgramFile();

// Builds the environment at start-up: the computer name, the base folder and
// the program path, the Config and Data folders, a fresh host facade and the
// two network settings of vokXap.ini. A failure is logged as "InitXap" and
// ends it; what was set so far stays.
void InitXap(XapGlobal& global, const ProgramLocation& location);

}  // namespace vok
