/*
 * Finds where the hub's client table is kept across restarts, checks that a folder the hub picked
 * for itself is private, and reads and writes the file. FindHubState tries the environment in a
 * fixed order, and its flag marks the last three choices as picked by the hub, so that a caller
 * checks them with RefuseStateFolder. Reading and writing both pass the path through CheckLinks
 * for the running user. Writing creates a missing folder for the owner alone and replaces the file
 * atomically with mode 0600.
 */
#include "tools/xap/HubState.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/AtomicFile.h"
#include "support/FileSafety.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vok {

namespace fs = std::filesystem;

std::optional<HubStateLocation> FindHubState() {
  if (const char* runtime = std::getenv("RUNTIME_DIRECTORY"); runtime != nullptr && *runtime) {
    // systemd lists several folders separated by ':' when a unit has more.
    std::string first(runtime);
    // With no ':' find gives npos and the whole value is kept; "/run/a:/run/b" gives "/run/a".
    first = first.substr(0, first.find(':'));
    return HubStateLocation{(fs::path(first) / "clients").string(), false};
  }
  if (const char* user = std::getenv("XDG_RUNTIME_DIR"); user != nullptr && *user) {
    return HubStateLocation{(fs::path(user) / "xap-hub" / "clients").string(), false};
  }
#ifndef _WIN32
  if (geteuid() == 0) return HubStateLocation{"/run/xap-hub/clients", true};
#endif
  // Only absolute values count here and for HOME: a relative one falls through, and with neither
  // the result is nullopt.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return HubStateLocation{(fs::path(state) / "xap-hub" / "clients").string(), true};
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return HubStateLocation{(fs::path(home) / ".local" / "state" / "xap-hub" / "clients").string(),
                            true};
  }
  return std::nullopt;
}

std::string RefuseStateFolder(const std::string& statePath) {
#ifndef _WIN32
  std::string folder = fs::path(statePath).parent_path().string();
  struct stat info {};
  // lstat does not follow a link, so a link standing for the folder fails the folder test below.
  if (lstat(folder.c_str(), &info) != 0) return {};  // made when first written, mode 0700
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  if (info.st_uid != geteuid()) {
    return folder + " belongs to user " + std::to_string(info.st_uid) + ", not to this one";
  }
  // All permission bits must equal 0700: 0750 and 0500 are both refused.
  if ((info.st_mode & 0777) != 0700) return folder + " is open to other users (not mode 0700)";
#endif
  return {};
}

std::string ReadHubState(const std::string& path) {
  std::error_code error;
  // A refused, linked, missing or unreadable path all give empty text, the same as no state.
  if (!CheckLinks(path, CurrentUserId()).empty() || fs::is_symlink(path, error) ||
      !fs::is_regular_file(path, error)) {
    return {};
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string WriteHubState(const std::string& path, const std::string& content) {
  fs::path folder = fs::path(path).parent_path();
  std::error_code error;
  if (!fs::exists(folder, error)) {
    // Only a folder made here is set to owner-only; an existing one keeps its mode.
    fs::create_directories(folder, error);
    if (error) return "cannot create " + folder.string() + ": " + error.message();
    fs::permissions(folder, fs::perms::owner_all, error);
  }
  if (std::string refused = CheckLinks(path, CurrentUserId()); !refused.empty()) return refused;
  ReplaceOptions options;
  options.followLink = false;
  options.mode = 0600;
  return ReplaceFileContent(path, content, options);
}

}  // namespace vok
