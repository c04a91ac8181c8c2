#pragma once

#include <string>
#include <vector>

namespace vok {

int RunHub(const std::vector<std::string>& arguments);
int RunListen(const std::vector<std::string>& arguments);
int RunX10(const std::vector<std::string>& arguments);
int RunMqtt(const std::vector<std::string>& arguments);
extern const char kHubUsage[];
extern const char kListenUsage[];
extern const char kX10Usage[];
extern const char kMqttUsage[];

// SIGINT and SIGTERM end the event loop, so that a tool can say goodbye.
void StopOnSignals();

}  // namespace vok
