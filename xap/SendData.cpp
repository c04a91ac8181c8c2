#include "xap/SendData.h"

#include "xap/XapGlobal.h"
#include "xap/XapMessage.h"

namespace vok {

namespace {

// NUL and SOH separate entries and names: a value that carried them (an
// echo query or a device text from the network) could add entries of its
// own. CR and LF would end the item's line in the message, and a receiver
// that takes CR as a line end would read a forged item. The other control
// characters (escape, backspace, DEL, ...) have no place in an xAP value
// and would reach the terminals of the programs that show it. All are left
// out, but a tab, which is only spacing, becomes a space.
void AppendClean(std::string& data, std::string_view text) {
  for (char c : text) {
    if (c == '\t') {
      data.push_back(' ');
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
      data.push_back(c);
    }
  }
}

}  // namespace

std::string JoinSendData(std::initializer_list<SendItem> items) {
  std::string data;
  for (const SendItem& item : items) {
    if (!data.empty()) data.push_back(kEntrySeparator);
    AppendClean(data, item.first);
    data.push_back(kNameSeparator);
    AppendClean(data, item.second);
  }
  return data;
}

std::vector<SendItem> SplitSendData(std::string_view data) {
  std::vector<SendItem> items;
  while (!data.empty()) {
    size_t end = data.find(kEntrySeparator);
    std::string_view entry = data.substr(0, end);
    if (size_t split = entry.find(kNameSeparator); split != std::string_view::npos) {
      items.emplace_back(entry.substr(0, split), entry.substr(split + 1));
    }
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  return items;
}

std::string FindBrokenLine(
    std::initializer_list<std::pair<std::string_view, std::string_view>> named) {
  for (const auto& [name, text] : named) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      return std::string(name) + " holds a line break or NUL";
    }
  }
  return {};
}

std::string ComposeSendMessage(XapGlobal& global, std::string_view target,
                               std::string_view xapClass, std::string_view section,
                               std::string_view data, std::string_view subaddress,
                               std::string_view uid) {
  XapMessage message(&global);
  message.setMsgClass(xapClass);
  if (subaddress.empty()) {
    message.setMsgSource(global.XapSource);
  } else {
    message.setMsgSource(global.XapSource + ":" + std::string(subaddress));
  }
  message.setMsgTarget(target);
  message.setMsgUID(uid.empty() ? std::string_view(global.XapUID) : uid);
  message.AddHeader();
  message.AddSection(section);
  for (const SendItem& item : SplitSendData(data)) {
    message.AddItem(section, item.first, item.second);
  }
  return message.ToXap();
}

}  // namespace vok
