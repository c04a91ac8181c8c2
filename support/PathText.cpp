#include "support/PathText.h"

#include "support/TextCase.h"

namespace vok {

std::string JoinPath(std::string_view base, std::initializer_list<std::string_view> parts) {
  std::string path(base);
  for (std::string_view part : parts) {
    path.push_back(kPathSeparator);
    path.append(part);
  }
  return path;
}

namespace {

struct RootedPath {
  std::string_view root;
  std::string_view rest;  // starts with the separator after the root
  char separator;
};

bool FindRoot(std::string_view path, RootedPath& rooted) {
  // POSIX first: a POSIX path may hold ":" in a folder name.
  if (path.starts_with('/')) {
    rooted = {path.substr(0, 0), path, '/'};
    return true;
  }
  if (size_t colon = path.find(':'); colon != std::string_view::npos) {
    rooted = {path.substr(0, colon + 1), path.substr(colon + 1), '\\'};
    return true;
  }
  size_t share = path.find("\\\\");
  if (share == std::string_view::npos) return false;
  size_t serverEnd = path.find('\\', share + 2);
  if (serverEnd == std::string_view::npos) return false;
  size_t shareEnd = path.find('\\', serverEnd + 1);
  if (shareEnd == std::string_view::npos) return false;
  rooted = {path.substr(0, shareEnd), path.substr(shareEnd), '\\'};
  return true;
}

}  // namespace

std::vector<std::string> FoldersOnPath(std::string_view path) {
  RootedPath rooted;
  if (!FindRoot(path, rooted)) return {};
  // Split the rest at the separator; part 0 is what stands before the first
  // separator (empty for a path from the root) and the last part is the file
  // name, which is not a folder.
  std::vector<std::string_view> parts;
  std::string_view rest = rooted.rest;
  while (true) {
    size_t separator = rest.find(rooted.separator);
    parts.push_back(rest.substr(0, separator));
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
  std::vector<std::string> folders;
  std::string folder(rooted.root);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i == 0) {
      // A drive-relative path (c:tools\x) starts with a folder of its own;
      // leaving it out would name a folder that is not on the path.
      if (parts[0].empty()) continue;
    } else {
      folder.push_back(rooted.separator);
    }
    folder.append(parts[i]);
    folders.push_back(folder);
  }
  return folders;
}

std::string DevelopmentRedirect(std::string_view basePath, std::string_view computerName) {
  if (!ContainsIgnoringCase(basePath, "\\VB\\")) return std::string(basePath);
  bool developmentComputer = EqualsIgnoringCase(computerName, kDevelopmentComputer);
  return std::string(developmentComputer ? "d:" : "c:") + "\\Program Files\\xapvokCM17A";
}

std::string RewriteSharePath(std::string_view path) {
  size_t share = path.find("\\\\");
  if (share == std::string_view::npos) return std::string(path);
  size_t serverEnd = path.find('\\', share + 2);
  if (serverEnd == std::string_view::npos) return std::string(path);
  size_t shareEnd = path.find('\\', serverEnd + 1);
  if (shareEnd == std::string_view::npos) return std::string(path);
  return std::string(path.substr(serverEnd + 1, shareEnd - serverEnd - 1)) + ":" +
         std::string(path.substr(shareEnd));
}

std::string ParentFolder(std::string_view path) {
  size_t separator = path.find_last_of(kPathSeparator == '/' ? "/" : "/\\");
  if (separator == std::string_view::npos) return {};
  // The root keeps its separator: the folder of /program is /.
  if (separator == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, separator));
}

}  // namespace vok
