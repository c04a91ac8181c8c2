#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vok {

// One message as `xap send` is asked to compose it.
struct SendRequest {
  std::string host = "127.0.0.1";
  int port = 3639;
  std::string xapClass;
  std::string source;
  std::string target;
  std::string uid = "FF00DE00";  // the sending node's
  std::string block;
  std::vector<std::pair<std::string, std::string>> items;
  std::string error;  // not empty: the command line is wrong
};

SendRequest ParseSendRequest(const std::vector<std::string>& arguments,
                             const std::string& defaultSource);
// The xAP text of the request.
std::string ComposeSendRequest(const SendRequest& request);

int RunSend(const std::vector<std::string>& arguments);
extern const char kSendUsage[];

}  // namespace vok
