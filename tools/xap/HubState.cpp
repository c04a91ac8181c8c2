#include "tools/xap/HubState.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/AtomicFile.h"
#include "support/FileSafety.h"

namespace vok {

namespace fs = std::filesystem;

std::optional<std::string> HubStatePath() {
  if (const char* runtime = std::getenv("RUNTIME_DIRECTORY"); runtime != nullptr && *runtime) {
    // systemd lists several folders separated by ':' when a unit has more.
    std::string first(runtime);
    first = first.substr(0, first.find(':'));
    return (fs::path(first) / "clients").string();
  }
  if (const char* user = std::getenv("XDG_RUNTIME_DIR"); user != nullptr && *user) {
    return (fs::path(user) / "xap-hub" / "clients").string();
  }
  return std::nullopt;
}

std::string ReadHubState(const std::string& path) {
  std::error_code error;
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
