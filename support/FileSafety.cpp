#include "support/FileSafety.h"

#include <cerrno>
#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vok {

#ifndef _WIN32

unsigned CurrentUserId() {
  return unsigned(geteuid());
}

std::string UserName(unsigned userId) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid_t(userId), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(userId);
}

namespace {

// True when the path is no link, or a link that the user owns leading to a
// file or folder the user owns; a link of the user's own that leads
// nowhere yet may be created through.
bool LinkIsTrusted(const std::string& path, unsigned userId) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
  if (link.st_uid != userId) return false;
  struct stat target {};
  if (stat(path.c_str(), &target) != 0) return errno == ENOENT;
  return target.st_uid == userId;
}

}  // namespace

std::string CheckLinks(const std::string& path, unsigned userId) {
  std::filesystem::path file(path);
  std::string folder = file.parent_path().string();
  if (!LinkIsTrusted(path, userId) || (!folder.empty() && !LinkIsTrusted(folder, userId))) {
    return "link not owned by " + UserName(userId);
  }
  return {};
}

int OpenForAppend(const std::string& path, unsigned userId) {
  if (!CheckLinks(path, userId).empty()) {
    errno = EPERM;
    return -1;
  }
  struct stat link {};
  bool isLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (isLink ? 0 : O_NOFOLLOW);
  return open(path.c_str(), flags, 0666);
}

#else

unsigned CurrentUserId() {
  return 0;
}

std::string UserName(unsigned userId) {
  return std::to_string(userId);
}

std::string CheckLinks(const std::string&, unsigned) {
  return {};
}

#endif

}  // namespace vok
