#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vok {

class XapGlobal;

// The data text handed to SendXap: entries separated by NUL (code 0), each a
// name and a value separated by the first SOH (code 1).
inline constexpr char kEntrySeparator = '\0';
inline constexpr char kNameSeparator = '\1';

using SendItem = std::pair<std::string_view, std::string_view>;

// Builds a data text from name and value pairs; control characters (NUL,
// SOH, CR, LF and the rest, and DEL) inside a name or value are dropped, so
// that no value can add entries or lines or reach a terminal; a tab becomes
// a space.
std::string JoinSendData(std::initializer_list<SendItem> items);

// The items of a data text in order. An entry without SOH is skipped (so is
// the empty entry after a trailing NUL); a value keeps any later SOH.
std::vector<SendItem> SplitSendData(std::string_view data);

// The first of the named texts that holds CR, LF or NUL (which would end a
// line of the message, or the text, early), as "<name> holds a line break
// or NUL"; empty when none does. Every sender of composed messages checks
// what it was given with this before composing.
std::string FindBrokenLine(
    std::initializer_list<std::pair<std::string_view, std::string_view>> named);

// The xAP text of one message sent with this node's identity: the source is
// XapSource (with ":" and the subaddress when one is given), the uid is
// XapUID unless one is given, and an empty target leaves the line out.
std::string ComposeSendMessage(XapGlobal& global, std::string_view target,
                               std::string_view xapClass, std::string_view section,
                               std::string_view data, std::string_view subaddress,
                               std::string_view uid);

}  // namespace vok
