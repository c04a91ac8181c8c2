#pragma once

// X10 requests and what the connector must do with each: the dispatch test
// runs every row, and the dispatcher's fuzz target takes every request as a
// seed, so tests and seeds share one source.
#include <ostream>
#include <string>
#include <vector>

namespace vok::testing {

using namespace std::string_literals;

// An xAP message text with the given header lines and one body block.
inline std::string XapText(const std::string& headerLines, const std::string& block,
                           const std::string& items) {
  return "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nsource=acme.tool.node\n" + headerLines + "}\n" +
         block + "\n{\n" + items + "}\n";
}

// The node the requests are sent to.
inline constexpr const char* kRequestNode = "vok.CM17A.PC1";

struct RequestCase {
  const char* name;    // the test's name
  const char* legend;  // what the row shows
  std::string target;  // a header line, or empty
  std::string items;
  int swaps;
  std::vector<std::string> frames;  // as the simulated CM17A describes them
  std::vector<std::string> events;  // items of each "xAP-x10.Event"
  std::vector<std::string> eventLog;

  std::string Text() const {
    return XapText("class=xAP-X10.request\n" + target, "xAP-X10.request", items);
  }
};

// A failing row is named, not dumped as bytes.
inline void PrintTo(const RequestCase& row, std::ostream* out) {
  *out << row.legend;
}

inline const std::vector<RequestCase>& X10RequestCases() {
  // clang-format off
  static const std::vector<RequestCase> cases = {
      {"TwoDevicesInOrder", "two devices in order", "", "device=A1,B2\ncommand=ON\n", 1,
       {"D5 AA 60 00 AD  A1 On", "D5 AA 70 10 AD  B2 On"},
       {"Event=on Device=A1", "Event=on Device=B2"}, {}},
      {"OffTextAsReceived", "off, text as received", "", "device=a3\ncommand=off\n", 1,
       {"D5 AA 60 28 AD  A3 Off"}, {"Event=off Device=a3"}, {}},
      {"SpaceAfterCommaIsPartOfTheDevice", "a space after the comma is part of the device", "", "device=A1, B2\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"},
       {"RFSendOnOff  B2 House letter must be A to PExec "}},
      {"DimRoundsHalvesToEven", "dim rounds halves to even", "", "device=C10\ncommand=Dim\ncount=4.5\n", 1,
       {"D5 AA 44 98 AD  C Dim"}, {"Event=dim Device=C10 Brightness=4"}, {}},
      {"UnitWithDecimalPointReadsRounded", "a unit with a decimal point reads as its rounded number", "", "device=A1.6\ncommand=on\n", 1,
       {"D5 AA 60 10 AD  A2 On"}, {"Event=on Device=A1.6"}, {}},
      {"Bright5Point5", "bright 5.5", "", "device=C10\ncommand=bright\ncount= 5.5\n", 1,
       {"D5 AA 44 88 AD  C Bright"}, {"Event=bright Device=C10 Brightness=6"}, {}},
      {"MissingCountReadsZero", "missing count reads 0", "", "device=C2\ncommand=dim\n", 1,
       {"D5 AA 40 98 AD  C Dim"}, {"Event=dim Device=C2 Brightness=0"}, {}},
      {"CountAbcReadsZeroNegativeKept", "count abc reads 0, negative kept", "", "device=C2,C3\ncommand=dim\ncount=-&H10\n", 1,
       {"D5 AA 40 98 AD  C Dim", "D5 AA 40 98 AD  C Dim"},
       {"Event=dim Device=C2 Brightness=0", "Event=dim Device=C3 Brightness=0"}, {}},
      {"CountBeyond16Bits", "count beyond 16 bits", "", "device=C2\ncommand=bright\ncount=70000\n", 1, {}, {},
       {"Readmessage Line 10 Overflow"}},
      {"OtherCommandWordsIgnored", "other command words are ignored", "", "device=A1\ncommand=all_lights_on\n", 0, {}, {}, {}},
      {"NoDeviceItem", "no device item", "", "command=on\n", 1, {},
       {}, {"RFSendOnOff Unknown House letter must be A to PExec "}},
      {"EmptyDeviceList", "empty device list", "", "device=\ncommand=on\n", 1, {}, {}, {}},
      {"SeparatorsCannotAddEntries", "separators cannot add entries", "", "device=A1\0Event\1off\ncommand=on\n"s, 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1Eventoff"}, {}},
      {"ControlCharactersNeverLeave", "control characters are dropped from the event", "",
       "device=A1\x1b[2J\x7f\b\tx\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1[2J x"}, {}},
      {"AnotherNode", "another node", "target=vok.CM17A.OTHERPC\n", "device=A1\ncommand=on\n", 0, {}, {}, {}},
      {"AnyCM17A", "any CM17A", "target=vok.CM17A.*\n", "device=A1\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"}, {}},
      {"VokSubtree", "vok.>", "target=vok.>\n", "device=A1\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"}, {}},
      {"AnyoneAtAll", ">", "target=>\n", "device=A1\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"}, {}},
      {"Star", "*", "target=*\n", "device=A1\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"}, {}},
      {"ThisNodeByName", "this node by name", "target=vok.cm17a.pc1:Hall\n", "device=A1\ncommand=on\n", 1,
       {"D5 AA 60 00 AD  A1 On"}, {"Event=on Device=A1"}, {}},

  };
  // clang-format on
  return cases;
}

}  // namespace vok::testing
