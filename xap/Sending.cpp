#include <algorithm>

#include "xap/XapGlobal.h"

namespace vok {

void XapGlobal::SendXap(std::string_view target, std::string_view xapClass,
                        std::string_view section, std::string_view data) {
  int label = 10;
  size_t sent = 0;
  try {
    if (!XapReady) {
      label = 60;
      PendingMessages.push_back({std::string(target),
                                 std::string(xapClass),
                                 std::string(section),
                                 std::string(data),
                                 {}});
      return;
    }
    label = 20;
    if (Sender == nullptr) throw XapError(kErrorNoObject, "The xAP transport is not loaded");
    label = 30;
    for (const xapQueuedMessage& message : PendingMessages) {
      Sender->SendXap(message.msgTarget, message.msgClass, message.msgSection, message.MsgData, {},
                      {});
      ++sent;
    }
    label = 40;
    PendingMessages.clear();
    sent = 0;  // nothing held back is left to remove below
    label = 50;
    Sender->SendXap(target, xapClass, section, data, {}, {});
  } catch (...) {
    // Held-back messages that already went out leave the list, so a later
    // send does not repeat them; the rest wait for it.
    PendingMessages.erase(PendingMessages.begin(), PendingMessages.begin() + std::ptrdiff_t(sent));
    Errors.CatchCurrent(label);
    LogError(kProgramTag, "SendXap  " + std::string(data));
  }
}

}  // namespace vok
