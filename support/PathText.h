#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// The separator of the platform the program runs on.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// base + separator + each part, in the platform's form.
std::string JoinPath(std::string_view base, std::initializer_list<std::string_view> parts);

// The folders on a path that must exist for its last component to be
// created, from the root down. Windows paths have a drive root ("c:") or a
// share root ("\\server\share") and use "\"; an absolute POSIX path has the
// root "/" and uses "/". A path with no root gives no folders.
std::vector<std::string> FoldersOnPath(std::string_view path);

}  // namespace vok
