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
};

// Replaces a file's whole content so that the file always holds either the
// old or the new content, whatever happens during the write: the content
// goes to a temporary file in the same folder, reaches the disk, and is then
// renamed over the file. An existing file keeps its permissions (and, where
// allowed, its owner); a symbolic link keeps pointing at the file, whose
// content is replaced. Gives an empty text on success, else what failed.
std::string ReplaceFileContent(const std::string& path, std::string_view content,
                               const ReplaceOptions& options = {});

}  // namespace vok
