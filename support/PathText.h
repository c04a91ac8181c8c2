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

// The development redirect: a program run from a folder whose path holds
// "\VB\" (any case) is a development build, and uses the installed base
// folder instead: d:\Program Files\xapvokCM17A on the development computer,
// c:\Program Files\xapvokCM17A elsewhere. POSIX paths never match.
inline constexpr std::string_view kDevelopmentComputer = "VOKDEV";
std::string DevelopmentRedirect(std::string_view basePath, std::string_view computerName);

// A program path on a network share is given as the share's drive on the
// server: \\server\c\tools\x.exe becomes c:\tools\x.exe. Other paths stay.
std::string RewriteSharePath(std::string_view path);

// The folder holding a file: the path up to its last separator ("/" or "\").
std::string ParentFolder(std::string_view path);

}  // namespace vok
