/*
 * Works out where the program keeps its files and fills the global environment at start-up.
 * ChooseBaseFolder takes the --base folder, else a user data folder for a program under /usr or
 * /opt, else the program's own folder. InitXap then builds the program path from that folder,
 * creates the Config and Data folders, renews the host facade and reads two interface settings. A
 * thrown failure stops InitXap and is logged with the step it came from.
 */
#include "xap/Environment.h"

#include <filesystem>

#include "support/PathText.h"
#include "xap/XapGlobal.h"

namespace vok {

namespace fs = std::filesystem;

namespace {

// The program file's name as ExePath carries it: on Windows without its
// extension plus ".exe", elsewhere as it stands.
std::string ProgramFileName(const std::string& programFile) {
  fs::path file(programFile);
#ifdef _WIN32
  return file.stem().string() + ".exe";
#else
  return file.filename().string();
#endif
}

}  // namespace

std::string RunningProgramFile() {
  std::error_code error;
#ifdef _WIN32
  return {};
#else
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.string();
#endif
}

std::string ChooseBaseFolder(const ProgramLocation& location) {
  if (!location.BaseFolder.empty()) {
    std::string base = fs::absolute(location.BaseFolder).lexically_normal().string();
    while (base.size() > 1 && base.back() == kPathSeparator) base.pop_back();
    return base;
  }
  std::string program = fs::path(location.ProgramFile).lexically_normal().string();
  // The test runs on the normalised text, so "/usr/../home/u/xap" becomes "/home/u/xap" and is not
  // counted as installed.
  bool installed = program.starts_with("/usr/") || program.starts_with("/opt/");
  if (installed) {
    // XDG asks for an absolute path; a relative one counts as unset.
    if (location.DataHome.starts_with('/')) {
      return (fs::path(location.DataHome) / "xapvokCM17A").lexically_normal().string();
    }
    if (!location.Home.empty()) {
      return (fs::path(location.Home) / ".local" / "share" / "xapvokCM17A")
          .lexically_normal()
          .string();
    }
  }
  // An installed program with neither usable folder set also falls back to its own folder.
  return ParentFolder(location.ProgramFile);
}

void InitXap(XapGlobal& global, const ProgramLocation& location) {
  // Holds the last step reached, so an exception is reported with it: 60 when the folders cannot
  // be created, 80 when the interface address cannot be read.
  int label = 10;
  try {
    global.ComputerName();
    label = 20;
    global.BasePath = ChooseBaseFolder(location);
    label = 30;
    global.BasePath = DevelopmentRedirect(global.BasePath, global.ComputerName());
    label = 40;
    global.ExePath =
        RewriteSharePath(JoinPath(global.BasePath, {ProgramFileName(location.ProgramFile)}));
    label = 60;
    global.CreateFolders(JoinPath(global.BasePath, {"Config", "x"}));
    global.CreateFolders(JoinPath(global.BasePath, {"Data", "x"}));
    label = 70;
    global.RenewFacade();
    label = 80;
    global.InterfaceAddress =
        global.Facade().GetIniSetting("Interface", "InterfaceAddress", "Default", "vokXap.ini");
    label = 90;
    global.BroadcastAddress =
        global.Facade().GetIniSetting("Interface", "BroadcastAddress", "Default", "vokXap.ini");
  } catch (...) {
    global.Errors.CatchCurrent(label);
    global.LogError(kProgramTag, "InitXap");
  }
}

}  // namespace vok
