#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/ErrorState.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"

namespace vok::testing {

struct SentMessage {
  std::string target, xapClass, section, data;
  bool operator==(const SentMessage&) const = default;
  // The data text's items as name=value texts, in order.
  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    for (const SendItem& item : SplitSendData(data)) {
      items.push_back(std::string(item.first) + "=" + std::string(item.second));
    }
    return items;
  }
};

// Stands in for the transport: records what the program sends.
class RecordingSender : public XapSender {
 public:
  std::string SendXap(std::string_view target, std::string_view xapClass, std::string_view section,
                      std::string_view data, std::string_view, std::string_view) override {
    if (failAfter == 0) throw XapError(kErrorOutOfMemory, "Out of memory");
    if (failAfter > 0) --failAfter;
    sent.push_back(
        {std::string(target), std::string(xapClass), std::string(section), std::string(data)});
    return {};
  }

  // The messages of one class, in order.
  std::vector<SentMessage> OfClass(std::string_view xapClass) const {
    std::vector<SentMessage> found;
    for (const SentMessage& message : sent) {
      if (message.xapClass == xapClass) found.push_back(message);
    }
    return found;
  }

  std::vector<SentMessage> sent;
  int failAfter = -1;  // sends that succeed before one throws; -1: never
};

}  // namespace vok::testing
