/*
 * Parses comma-separated X10 device lists into upper-case unit names. ParseDeviceList cuts the
 * text at each comma, trims the piece and reads it in one of three ways: a lone house letter when
 * housesAllowed, a single unit, or a dash range. ReadUnit checks each unit and uses HouseOf to
 * turn a lowercase house letter into upper case. At the first piece it cannot read, it drops the
 * devices collected so far and returns only the error.
 */
#include "tools/xap/DeviceList.h"

#include "support/TextCase.h"

namespace vok {

namespace {

// Upper-cases an ASCII letter and accepts only A to P; for example 'q' becomes 'Q' and is refused
// with '\0'.
char HouseOf(char letter) {
  char house = char(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
  return house >= 'A' && house <= 'P' ? house : '\0';
}

// A unit such as A1 or p16: a house letter and 1 to 16 without a leading
// zero (A01 is no unit: another tool would read it differently).
bool ReadUnit(std::string_view text, char& house, int& unit) {
  // Two or three characters, from "A1" to "P16"; "A" alone or "A100" is refused here.
  if (text.size() < 2 || text.size() > 3) return false;
  house = HouseOf(text[0]);
  if (house == '\0' || text[1] == '0') return false;
  unit = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
    unit = unit * 10 + (c - '0');
  }
  // The unit is read digit by digit, so "A17" reads 17 and fails this range check.
  return unit >= 1 && unit <= 16;
}

}  // namespace

DeviceList ParseDeviceList(std::string_view text, bool housesAllowed) {
  DeviceList list;
  for (size_t start = 0;;) {
    size_t comma = text.find(',', start);
    // With no comma left, comma - start is huge and substr takes the rest of the text.
    std::string_view piece = TrimSpaces(text.substr(start, comma - start));
    char house = '\0';
    char lastHouse = '\0';
    int first = 0;
    int last = 0;
    size_t dash = piece.find('-');
    // Without housesAllowed, a lone "A" goes to ReadUnit and fails its length check.
    if (housesAllowed && piece.size() == 1 && HouseOf(piece[0]) != '\0') {
      list.devices.emplace_back(1, HouseOf(piece[0]));
    } else if (dash == std::string_view::npos
                   ? ReadUnit(piece, house, first)
                   : ReadUnit(piece.substr(0, dash), house, first) &&
                         ReadUnit(piece.substr(dash + 1), lastHouse, last) && lastHouse == house &&
                         last >= first) {
      if (dash == std::string_view::npos) last = first;
      for (int unit = first; unit <= last; ++unit) {
        list.devices.push_back(std::string(1, house) + std::to_string(unit));
      }
    } else {
      list.devices.clear();
      list.error = "not a device: '" + std::string(piece) +
                   "' (a house letter A to P and a unit 1 to 16, like A1, or a range like A1-A4)";
      return list;
    }
    // A trailing comma leaves an empty piece for the next round, and that piece is refused.
    if (comma == std::string_view::npos) return list;
    start = comma + 1;
  }
}

}  // namespace vok
