#pragma once

#include <optional>
#include <string>

namespace vok {

// Where the hub keeps its clients across restarts: $RUNTIME_DIRECTORY/clients
// (systemd's runtime folder of the unit, kept over a restart), else
// $XDG_RUNTIME_DIR/xap-hub/clients; nothing when neither is set.
std::optional<std::string> HubStatePath();

// Reads the state file; empty when there is none or it may not be used
// (a link, or not the running user's).
std::string ReadHubState(const std::string& path);
// Writes it atomically, mode 0600, never through a link; the failure text,
// or empty.
std::string WriteHubState(const std::string& path, const std::string& content);

}  // namespace vok
