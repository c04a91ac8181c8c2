/*
 * Builds xAP request texts and pairs each X10 request with the outcome it must have. XapText wraps
 * header lines, a block name and items in a full xAP message. RequestCase holds one row: its
 * request, its [X10] switches, and the swaps, frames, events and event-log lines expected from it.
 * It builds its own message text through XapText. X10RequestCases builds the table once and hands
 * out the same vector on every call. A row is added by appending one aggregate, with a unique
 * name, to that table.
 */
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
  // The header is fixed, with source acme.tool.node; each header line and each item must end in a
  // newline, since the closing brace follows directly, while the block name takes none.
  return "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nsource=acme.tool.node\n" + headerLines + "}\n" +
         block + "\n{\n" + items + "}\n";
}

// The node the requests are sent to.
inline constexpr const char* kRequestNode = "vok.CM17A.PC1";

// Rows are written as aggregates in field order, so a row may stop at eventLog and leave both
// switches off.
struct RequestCase {
  // It becomes the gtest test name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;    // the test's name
  const char* legend;  // what the row shows
  // When given, it ends in its own newline, as in "target=vok.CM17A.*\n".
  std::string target;  // a header line, or empty
  // Newline-ended key=value lines; a row written with the s suffix may hold \0 and \1 bytes.
  std::string items;
  int swaps;
  std::vector<std::string> frames;  // as the simulated CM17A describes them
  // Each entry is one event's items joined by single spaces.
  std::vector<std::string> events;  // items of each "xAP-x10.Event"
  // The event-log lines the request must add, in order; empty means none.
  std::vector<std::string> eventLog;
  // The connector's [X10] settings for the row.
  bool dimSteps = false;
  bool houseCommands = false;

  // The class line comes first, then the target line if there is one, so rows differ only in
  // target and items.
  std::string Text() const {
    return XapText("class=xAP-X10.request\n" + target, "xAP-X10.request", items);
  }
};

// A failing row is named, not dumped as bytes.
inline void PrintTo(const RequestCase& row, std::ostream* out) {
  *out << row.legend;
}

// The static table is built once, on the first call, and its reference lasts for the whole
// program. Some rows worked through: count 4.5 gives brightness 4 and 5.5 gives 6, halves going to
// the even number. A count of 70000 passes 16 bits and gives an Overflow line with no frame. With
// house commands off, A1, A2 and b3 give two refusals, one per house. Finally, all_lights_on for
// A1, a2, B, C9 and b3 sends three frames, one per house, each reported under that house's first
// device.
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
      {"OtherCommandWordsIgnored", "other command words are ignored", "", "device=A1\ncommand=extended\n", 0, {}, {}, {}},
      {"HouseCommandsOffAreRefused", "a house command is refused while house commands are off", "",
       "device=A1,A2,b3\ncommand=all_lights_on\n", 1, {}, {},
       {"RFSendOnOff A1 house commands are off (set [X10] HouseCommands=1)",
        "RFSendOnOff b3 house commands are off (set [X10] HouseCommands=1)"}},
      {"AllLightsOnOncePerHouse", "all lights on: one frame a house, in the order the houses come", "",
       "device=A1,a2,B,C9,b3\ncommand=all_lights_on\n", 1,
       {"D5 AA 60 94 AD  A All lights on", "D5 AA 70 94 AD  B All lights on", "D5 AA 40 94 AD  C All lights on"},
       {"Event=all_lights_on Device=A1", "Event=all_lights_on Device=B", "Event=all_lights_on Device=C9"}, {},
       false, true},
      {"AllUnitsOffByTheHouseAlone", "all units off for a house letter alone", "", "device=A\ncommand=ALL_UNITS_OFF\n", 1,
       {"D5 AA 60 80 AD  A All units off"}, {"Event=all_units_off Device=A"}, {}, false, true},
      {"AllLightsOffForAUnitAbove8", "all lights off names the house of a unit above 8", "", "device=P9\ncommand=all_lights_off\n", 1,
       {"D5 AA 30 84 AD  P All lights off"}, {"Event=all_lights_off Device=P9"}, {}, false, true},
      {"AHouseCommandToHouseQ", "a house command to house Q is refused", "", "device=Q\ncommand=all_lights_on\n", 1,
       {}, {}, {"RFSendOnOff Q House letter must be A to PExec "}, false, true},
      {"DimBySteps", "dim by steps: the on frame, then a frame a step", "", "device=B3\ncommand=dim\ncount=3\n", 1,
       {"D5 AA 70 08 AD  B3 On", "D5 AA 70 98 AD  B Dim", "D5 AA 70 98 AD  B Dim", "D5 AA 70 98 AD  B Dim"},
       {"Event=on Device=B3", "Event=dim Device=B3 Brightness=1", "Event=dim Device=B3 Brightness=1",
        "Event=dim Device=B3 Brightness=1"}, {}, true},
      {"BrightByStepsOfZero", "bright by steps of 0 or less: the on frame alone", "", "device=A12,C1\ncommand=bright\ncount=-2\n", 1,
       {"D5 AA 64 18 AD  A12 On", "D5 AA 40 00 AD  C1 On"}, {"Event=on Device=A12", "Event=on Device=C1"}, {}, true},
      {"StepsWithAHouseRefused", "by steps, a refused unit gets no steps", "", "device=Q1,A1\ncommand=bright\ncount=1\n", 1,
       {"D5 AA 60 00 AD  A1 On", "D5 AA 60 88 AD  A Bright"}, {"Event=on Device=A1", "Event=bright Device=A1 Brightness=1"},
       {"RFSendOnOff Q1 House letter must be A to PExec "}, true},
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
