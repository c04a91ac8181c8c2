#pragma once

#include <optional>
#include <string>

namespace vok {

// Where the hub keeps its clients across restarts: $RUNTIME_DIRECTORY/clients
// (systemd's runtime folder of the unit, kept over a restart), else
// $XDG_RUNTIME_DIR/xap-hub/clients; with neither (a sudo, a shell without a
// session) /run/xap-hub/clients for root and $XDG_STATE_HOME/xap-hub/clients
// (~/.local/state/xap-hub/clients) for anyone else: folders the hub picks
// itself, which must be private (see RefuseStateFolder). Nothing when none
// applies.
struct HubStateLocation {
  std::string path;
  bool chosen = false;  // picked by the hub, not given by the environment
};
std::optional<HubStateLocation> FindHubState();
// For a folder the hub picks itself: empty when it may keep its state there
// (missing, or mode 0700 and the running user's), else why not.
std::string RefuseStateFolder(const std::string& statePath);

// Reads the state file; empty when there is none or it may not be used
// (a link, or not the running user's).
std::string ReadHubState(const std::string& path);
// Writes it atomically, mode 0600, never through a link; the failure text,
// or empty.
std::string WriteHubState(const std::string& path, const std::string& content);

}  // namespace vok
