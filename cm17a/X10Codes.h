#pragma once

#include <array>
#include <cstdint>

namespace vok {

// House letter A..P to the high nibble of the frame's house byte.
inline constexpr std::array<uint8_t, 16> kHouseCodes = {
    0x60, 0x70, 0x40, 0x50, 0x80, 0x90, 0xA0, 0xB0, 0xE0, 0xF0, 0xC0, 0xD0, 0x00, 0x10, 0x20, 0x30};
// Unit 1..8 (and 9..16, which add 0x04 to the house byte) to the unit bits
// of the command byte.
inline constexpr std::array<uint8_t, 8> kUnitCodes = {0x00, 0x10, 0x08, 0x18,
                                                      0x40, 0x50, 0x48, 0x58};
// Bits go out most significant first.
inline constexpr std::array<uint8_t, 8> kBitMasks = {0x80, 0x40, 0x20, 0x10,
                                                     0x08, 0x04, 0x02, 0x01};

inline constexpr uint8_t kFrameHeader1 = 0xD5;
inline constexpr uint8_t kFrameHeader2 = 0xAA;
inline constexpr uint8_t kFrameFooter = 0xAD;
inline constexpr uint8_t kUnitAbove8 = 0x04;  // in the house byte
inline constexpr uint8_t kOffBit = 0x20;
inline constexpr uint8_t kDimByte = 0x98;
inline constexpr uint8_t kBrightByte = 0x88;
// The commands to a whole house, sent with the house byte of units 1 to 8.
inline constexpr uint8_t kAllUnitsOffByte = 0x80;
inline constexpr uint8_t kAllLightsOnByte = 0x94;
inline constexpr uint8_t kAllLightsOffByte = 0x84;

// The X10 function codes the xAP side speaks in (the index of each command
// word in the connector's vocabulary); the transmitter sends these four.
enum X10Function : int16_t {
  kX10AllUnitsOff = 0,
  kX10AllLightsOn = 1,
  kX10AllLightsOff = 6,
  kX10On = 2,
  kX10Off = 3,
  kX10Dim = 4,
  kX10Bright = 5,
};

// The driver's command codes.
enum CM17ACommand : int16_t {
  kCommandOff = 0,
  kCommandOn = 1,
  kCommandDim = 2,
  kCommandBright = 3,
  kCommandAllUnitsOff = 4,
  kCommandAllLightsOn = 5,
  kCommandAllLightsOff = 6
};

// The commands that name a whole house rather than a unit.
constexpr bool IsHouseFunction(int16_t x10Code) {
  return x10Code == kX10AllUnitsOff || x10Code == kX10AllLightsOn || x10Code == kX10AllLightsOff;
}

}  // namespace vok
