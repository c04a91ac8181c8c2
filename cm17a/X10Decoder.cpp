/*
 * Rebuilds X10 frames from DTR and RTS changes the way the CM17A reads them. Feed tracks both
 * lines, counts resets and times each drop of a single line. CompleteBit collects the bits and, at
 * 40, hands them to BuildFrame, which packs five bytes and names the house, unit and command.
 * DescribeFrame turns a frame into one line of text.
 */
#include "cm17a/X10Decoder.h"

#include <algorithm>
#include <cstdio>

#include "cm17a/X10Codes.h"

namespace vok {

namespace {

X10Frame BuildFrame(std::vector<DecodedBit> bits) {
  X10Frame frame;
  for (size_t i = 0; i < bits.size(); ++i) {
    // Bits fill bytes most significant first, with bit i landing in byte i / 8.
    frame.bytes[i / 8] = uint8_t((frame.bytes[i / 8] << 1) | bits[i].value);
  }
  frame.bits = std::move(bits);
  const auto& b = frame.bytes;
  auto house = std::find(kHouseCodes.begin(), kHouseCodes.end(), uint8_t(b[2] & 0xF0));
  bool framed = b[0] == kFrameHeader1 && b[1] == kFrameHeader2 && b[4] == kFrameFooter;
  // Only the 0x04 unit flag may be set in the low nibble of the house byte.
  bool houseKnown = house != kHouseCodes.end() && (b[2] & 0x0B) == 0;
  if (houseKnown) frame.house = char('A' + (house - kHouseCodes.begin()));

  bool unitKnown = true;
  if (b[3] == kDimByte || b[3] == kBrightByte) {
    frame.command = b[3] == kDimByte ? "Dim" : "Bright";
  } else if (b[3] == kAllUnitsOffByte || b[3] == kAllLightsOnByte || b[3] == kAllLightsOffByte) {
    frame.command = b[3] == kAllUnitsOffByte   ? "All units off"
                    : b[3] == kAllLightsOnByte ? "All lights on"
                                               : "All lights off";
    unitKnown = (b[2] & kUnitAbove8) == 0;  // a house command has no unit
  } else {
    frame.command = (b[3] & kOffBit) ? "Off" : "On";
    auto unit = std::find(kUnitCodes.begin(), kUnitCodes.end(), uint8_t(b[3] & ~kOffBit));
    unitKnown = unit != kUnitCodes.end();
    if (unitKnown) {
      // Example: house byte 0x64 and command 0x10 give house A and unit index 1, plus 8, so the
      // frame reads A10 On.
      frame.unit = int(unit - kUnitCodes.begin()) + 1 + ((b[2] & kUnitAbove8) ? 8 : 0);
    }
  }
  frame.valid = framed && houseKnown && unitKnown;
  return frame;
}

}  // namespace

std::string DescribeFrame(const X10Frame& frame) {
  char text[96];
  const auto& b = frame.bytes;
  // A frame without a positive unit shows only its house letter, as in "D5 AA 60 80 AD  A All
  // units off".
  std::string target = frame.unit > 0 ? std::string(1, frame.house) + std::to_string(frame.unit)
                                      : std::string(1, frame.house);
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X  %s %s%s", b[0], b[1], b[2], b[3],
                b[4], target.c_str(), frame.command.c_str(), frame.valid ? "" : " (malformed)");
  return text;
}

void X10Decoder::CompleteBit(int value, int64_t up) {
  bits_.push_back({value, downSince_, up});
  if (bits_.size() < 40) return;
  X10Frame frame = BuildFrame(std::move(bits_));
  // bits_ was moved from, so clear puts it in a known empty state for the next frame.
  bits_.clear();
  if (OnFrame) OnFrame(frame);
  if (KeepFrames) frames_.push_back(std::move(frame));
}

void X10Decoder::Feed(const LineChange& change) {
  bool wasDtr = dtr_;
  bool wasRts = rts_;
  dtr_ = change.dtr;
  rts_ = change.rts;
  if (dtr_ == wasDtr && rts_ == wasRts) return;

  if (!dtr_ && !rts_) {
    // Both down: a reset; whatever was under way is gone.
    if (!inReset_) ++resets_;
    inReset_ = true;
    bits_.clear();
    return;
  }
  if (inReset_) {
    if (dtr_ && rts_) inReset_ = false;  // standby again, still no bit
    return;
  }
  if (wasDtr && wasRts) {
    downSince_ = change.micros;  // one line went down: a bit begins
    return;
  }
  if (dtr_ && rts_) {
    // If DTR was still up, RTS was the line that dropped, which the device reads as 0; a DTR drop
    // reads as 1.
    CompleteBit(wasDtr ? 0 : 1, change.micros);  // the line that was down is up
    return;
  }
  // One line up and the other down at once: no bit the device would read.
  downSince_ = change.micros;
}

}  // namespace vok
