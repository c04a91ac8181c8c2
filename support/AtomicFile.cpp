/*
 * Replaces or rewrites a file's content, on POSIX through mkstemp, fchmod, fsync and rename, and
 * on Windows through streams and std::filesystem. ReplaceFileContent writes a temporary file
 * beside the target and renames it over the target. RewriteFileInPlace writes into the existing
 * file itself. Both report failure as a text naming the step and the error, and an empty text on
 * success. A symbolic link is followed through ResolveTarget unless the options say otherwise.
 */
#include "support/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <fstream>
#endif

namespace vok {

namespace fs = std::filesystem;

namespace {

// The file the content belongs to: a symbolic link is followed to its
// target, so the link itself stays in place.
fs::path ResolveTarget(const fs::path& path) {
  std::error_code error;
  // weakly_canonical resolves the whole chain of links; if it fails, the path itself is used.
  if (fs::is_symlink(fs::symlink_status(path, error))) {
    fs::path target = fs::weakly_canonical(path, error);
    if (!error) return target;
  }
  return path;
}

std::string Describe(const char* step, int error) {
  return std::string(step) + ": " + std::strerror(error);
}

#ifndef _WIN32
// Writes the whole content; 0, or the error number.
int WriteAll(int fd, std::string_view content, const ReplaceOptions& options) {
  // Only tests set failAfterBytes. With 10 bytes and a limit of 4, the first chunk is 4 bytes, and
  // the next pass returns EIO.
  size_t limit = options.failAfterBytes.value_or(content.size());
  size_t written = 0;
  while (written < content.size()) {
    if (written >= limit) return EIO;
    size_t chunk = std::min(content.size(), limit) - written;
    // write may accept fewer bytes than asked, so the loop goes on from the count actually
    // written.
    ssize_t result = write(fd, content.data() + written, chunk);
    if (result < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += size_t(result);
  }
  return 0;
}
#endif

}  // namespace

std::string ResolveLinkTarget(const std::string& path) {
  return ResolveTarget(path).string();
}

#ifndef _WIN32

std::string ReplaceFileContent(const std::string& path, std::string_view content,
                               const ReplaceOptions& options) {
  if (path.empty()) return "no file name";
  fs::path target = options.followLink ? ResolveTarget(path) : fs::path(path);
  // A bare name such as "settings.ini" gets the temporary "./.settings.ini.XXXXXX".
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();

  // mkstemp creates with O_EXCL: a name someone placed there is never
  // opened, link or not.
  int fd = options.failTemporaryFile ? (errno = EACCES, -1) : mkstemp(temporary.data());
  // The text starts with kNoTemporaryFile so that callers can recognise a folder that takes no
  // file.
  if (fd < 0) return Describe(kNoTemporaryFile.data(), errno);
  // Every failure after mkstemp closes the descriptor and deletes the temporary, so no stray file
  // stays behind.
  auto fail = [&](const char* step, int error) {
    close(fd);
    unlink(temporary.c_str());
    return Describe(step, error);
  };

  // mkstemp makes the file readable by its owner only: give it the old
  // file's mode and owner, or what a newly created file would get.
  struct stat old {};
  if (options.mode) {
    if (fchmod(fd, mode_t(*options.mode)) != 0) return fail("set permissions", errno);
  } else if ((options.followLink ? stat(target.c_str(), &old) : lstat(target.c_str(), &old)) == 0 &&
             !S_ISLNK(old.st_mode)) {
    // The mask 07777 keeps the permission, setuid and sticky bits and drops the file-type bits.
    if (fchmod(fd, old.st_mode & 07777) != 0) return fail("set permissions", errno);
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only root may give a file away; an ordinary user keeps the file as its own.
    }
  } else {
    // umask can only be read by setting it, so it is put back at once; a mask of 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return fail("set permissions", errno);
  }

  if (int error = WriteAll(fd, content, options)) return fail("write", error);
  // The content must reach the disk before the rename, so that the name never points at a file
  // whose data is lost in a crash.
  if (fsync(fd) != 0) return fail("flush to disk", errno);
  // The descriptor is closed even when close fails, so the fail lambda, which closes it again, is
  // not used here.
  if (close(fd) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    return Describe("close", error);
  }
  // On one filesystem, rename swaps the name over to the new file in a single step; readers see
  // either the old or the new file.
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    return Describe("rename", error);
  }
  // Make the rename itself durable.
  int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // A folder that cannot be opened or synced is left as it is; the content is already in place.
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  return {};
}

std::string RewriteFileInPlace(const std::string& path, std::string_view content,
                               const ReplaceOptions& options) {
  // Without O_CREAT a missing file fails here; with O_NOFOLLOW a link at the path fails too.
  int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Describe("open", errno);
  auto fail = [&](const char* step, int error) {
    close(fd);
    return Describe(step, error);
  };
  if (int error = WriteAll(fd, content, options)) return fail("write", error);
  // Truncating after the write cuts off the old tail when the new content is shorter.
  if (ftruncate(fd, off_t(content.size())) != 0) return fail("truncate", errno);
  if (fsync(fd) != 0) return fail("flush to disk", errno);
  if (close(fd) != 0) return Describe("close", errno);
  return {};
}

#else

std::string RewriteFileInPlace(const std::string& path, std::string_view content,
                               const ReplaceOptions& options) {
  std::ofstream file(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  size_t limit = std::min(options.failAfterBytes.value_or(content.size()), content.size());
  file.write(content.data(), std::streamsize(limit));
  file.flush();
  return file && limit == content.size() ? std::string() : "write failed";
}

std::string ReplaceFileContent(const std::string& path, std::string_view content,
                               const ReplaceOptions& options) {
  if (path.empty()) return "no file name";
  fs::path target = ResolveTarget(path);
  // The temporary has a fixed name beside the target, "name.tmp".
  fs::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    size_t limit = std::min(options.failAfterBytes.value_or(content.size()), content.size());
    file.write(content.data(), std::streamsize(limit));
    file.flush();
    if (!file || limit < content.size()) {
      file.close();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return "write failed";
    }
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) {
    fs::remove(temporary, error);
    return "rename failed";
  }
  return {};
}

#endif

}  // namespace vok
