#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vok {

// One change of the control lines, with its time in microseconds.
struct LineChange {
  int64_t micros = 0;
  bool dtr = true;
  bool rts = true;
};

// One bit as the CM17A reads it: one line down and up again while the other
// stays up (DTR is a 1, RTS a 0).
struct DecodedBit {
  int value = 0;
  int64_t down = 0;  // when the line went down
  int64_t up = 0;    // when it came back up
};

// A complete 40-bit frame and what it means.
struct X10Frame {
  std::array<uint8_t, 5> bytes{};
  std::vector<DecodedBit> bits;
  bool valid = false;  // header D5 AA and footer AD in place, house and unit known
  char house = '?';
  int unit = 0;         // 1..16; 0 for the commands that name no unit
  std::string command;  // "On", "Off", "Dim", "Bright", "All units off", "All lights on"
                        // or "All lights off"
};

// The frame in one line: its bytes, then house, unit and command.
std::string DescribeFrame(const X10Frame& frame);

// Reads line changes as the CM17A does. Standby is both lines up; both lines
// down is a reset, which drops any partial frame, and the way out of a reset
// is never a bit. Every 40 bits make a frame.
class X10Decoder {
 public:
  void Feed(const LineChange& change);

  int Resets() const { return resets_; }
  const std::vector<X10Frame>& Frames() const { return frames_; }
  // Bits of a frame not yet complete.
  const std::vector<DecodedBit>& PartialBits() const { return bits_; }

  std::function<void(const X10Frame&)> OnFrame;
  // Whether Frames() keeps every frame (tests read them back); a program
  // that runs for months only passes each one to OnFrame.
  bool KeepFrames = true;
  void ForgetFrames() { frames_.clear(); }

 private:
  void CompleteBit(int value, int64_t up);

  bool dtr_ = true;
  bool rts_ = true;
  bool inReset_ = false;
  int64_t downSince_ = 0;
  int resets_ = 0;
  std::vector<DecodedBit> bits_;
  std::vector<X10Frame> frames_;
};

}  // namespace vok
