#pragma once

#include <string>

namespace vok {

// The user the program runs as, by number (the effective user).
unsigned CurrentUserId();
// The user's login name, or the number when it has none.
std::string UserName(unsigned userId);

// Whether the program may use a file and the folder it lies in, as a user
// that may be root: a symbolic link in either place is followed only when
// the link and what it leads to are both owned by that user. A link that
// someone else planted in a folder they can write would otherwise have a
// root program overwrite, or create, a file of the planter's choosing.
// Empty when the path may be used, else "link not owned by <user>".
std::string CheckLinks(const std::string& path, unsigned userId);

// Opens a file for appending under the same rule (a file that is no link is
// opened without following one). -1 with errno set when it may not or
// cannot be opened.
int OpenForAppend(const std::string& path, unsigned userId);

}  // namespace vok
