#pragma once

#include <string>
#include <vector>

namespace vok {

int RunHub(const std::vector<std::string>& arguments);
int RunListen(const std::vector<std::string>& arguments);
extern const char kHubUsage[];
extern const char kListenUsage[];

// SIGINT and SIGTERM end the event loop, so that a tool can say goodbye.
void StopOnSignals();

}  // namespace vok
