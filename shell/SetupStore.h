#pragma once

#include <string_view>

namespace vok {

class Connector;
class XapGlobal;

// What closing the setup window does: stores the port text as it stands in
// vokRuvAD17I.ini, then reads the settings back and announces them. A
// failure to store is reported (error log and event log) and goes no
// further: it never escapes the window's close handler.
void StoreSetupPort(XapGlobal& global, Connector& connector, std::string_view portText);

}  // namespace vok
