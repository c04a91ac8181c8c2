#pragma once

#include <string>

namespace vok {

class XapGlobal;

// Where the program runs from, as start-up finds it.
struct ProgramLocation {
  std::string ProgramFile;  // full path of the running program
  std::string BaseFolder;   // --base DIR; empty: see ChooseBaseFolder
  // The user's data folders, for an installed program: $XDG_DATA_HOME and
  // $HOME (empty when unset).
  std::string DataHome;
  std::string Home;
};

// The base folder: --base DIR when given; for a program installed under
// /usr or /opt, where a user can write nothing (and root should not),
// $XDG_DATA_HOME/xapvokCM17A or ~/.local/share/xapvokCM17A; otherwise the
// folder holding the program, so that a copy anywhere else keeps its
// settings beside it.
std::string ChooseBaseFolder(const ProgramLocation& location);

// The full path of the running program, from the operating system.
std::string RunningProgramFile();

// Builds the environment at start-up: the computer name, the base folder and
// the program path, the Config and Data folders, a fresh host facade and the
// two network settings of vokXap.ini. A failure is logged as "InitXap" and
// ends it; what was set so far stays.
void InitXap(XapGlobal& global, const ProgramLocation& location);

}  // namespace vok
