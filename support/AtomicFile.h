#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vok {

// How a file is replaced; the fault is for tests that must see a write fail
// part-way.
struct ReplaceOptions {
  std::optional<size_t> failAfterBytes;  // the write stops with an error after this many bytes
  bool failTemporaryFile = false;        // as in a folder where no file can be created
  // A symbolic link is followed to its file; without, the link itself is
  // replaced by a file.
  bool followLink = true;
  // The new file's permission bits; by default the old file's, or what a
  // new file would get.
  std::optional<unsigned> mode;
};

// The start of the failure text when no temporary file could be created
// beside the file (a folder the program may not write in).
inline constexpr std::string_view kNoTemporaryFile = "create temporary file";

// Replaces a file's whole content so that the file always holds either the
// old or the new content, whatever happens during the write: the content
// goes to a temporary file in the same folder, reaches the disk, and is then
// renamed over the file. An existing file keeps its permissions (and, where
// allowed, its owner); a symbolic link keeps pointing at the file, whose
// content is replaced. Gives an empty text on success, else what failed.
std::string ReplaceFileContent(const std::string& path, std::string_view content,
                               const ReplaceOptions& options = {});

// Rewrites an existing file in place, never following a symbolic link at
// the path itself (the caller resolves a trusted link first), and never
// creating it: for a file whose folder takes no temporary file. Not
// atomic: a caller keeps a copy to restore. Empty text on success.
std::string RewriteFileInPlace(const std::string& path, std::string_view content,
                               const ReplaceOptions& options = {});

// The file a path names: a symbolic link is followed to its target.
std::string ResolveLinkTarget(const std::string& path);

}  // namespace vok
