#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cm17a/SerialLines.h"
#include "cm17a/X10Codes.h"
#include "support/CWaitNDispatch.h"

namespace vok {

// The system's tick counter for the driver's waits: a monotonic clock in
// microseconds, so that a wait of n milliseconds ends within a microsecond
// of n (a millisecond counter would make it last up to n + 1).
int64_t MicrosecondTicks();

// Drives an X10 CM17A "Firecracker" on a serial port's control lines. Both
// lines up hold it in standby, both down reset it, and it reads a short drop
// of DTR as a 1 and of RTS as a 0. One Exec clocks out one five-byte frame:
// D5 AA, house byte, command byte, AD.
class CM17A {
 public:
  using TickCounter = std::function<int64_t()>;  // microseconds

  explicit CM17A(SerialLines& port, TickCounter ticks = MicrosecondTicks);
  ~CM17A();
  CM17A(const CM17A&) = delete;
  CM17A& operator=(const CM17A&) = delete;

  // The port: a number (1 is the first port) or a device path.
  const std::string& ComPort() const { return comPort_; }
  void setComPort(std::string_view port) { comPort_ = port; }
  // After a failure the error's description followed by the failing
  // operation ("OpenPort ", "ResetCom ", "Exec "); empty after a success.
  const std::string& Status() const { return status_; }
  int32_t ErrorNumber() const { return errorNumber_; }
  // True when the last Exec failed on the lines mid-frame (an adapter
  // pulled out), not on its input.
  bool LineFailed() const { return lineFailed_; }

  // Opens the port and powers the device up: 0, or the error number of the
  // failed opening. A failure of the power-up itself throws XapError.
  int32_t Init();
  void ResetCom();
  // Sends one frame after the pause before it. sHouse starts with the house
  // letter A..P in either case; sUnit holds the unit 1..16; iCommand is
  // 0 Off, 1 On, 2 Dim, 3 Bright, 4 All units off, 5 All lights on, 6 All
  // lights off (others are Off). The last three name the house alone, and
  // sUnit is not read. Invalid input sends nothing. The outcome is left in
  // Status and ErrorNumber.
  void Exec(std::string_view sHouse, std::string_view sUnit, int16_t iCommand);

  static constexpr const std::array<uint8_t, 16>& HouseCodes = kHouseCodes;
  static constexpr const std::array<uint8_t, 8>& UnitCodes = kUnitCodes;
  static constexpr const std::array<uint8_t, 8>& BitMasks = kBitMasks;

  // The pause before every frame, and how it passes time (tests and
  // benchmarks shorten it).
  int32_t FrameWaitMilliseconds = 2000;
  // When set, replaces that pause: the least time between the end of one
  // frame and the start of the next, and between the power-up and the first
  // frame. A frame whose gap has already passed goes out at once.
  std::optional<int32_t> FrameGapMilliseconds;
  CWaitNDispatch::PassTime WaitPassTime;
  // Asked after the pause: when true, the frame is not started and Exec
  // fails with "Stopped for shutdown".
  std::function<bool()> StopRequested;

 private:
  void OpenPort(const std::string& port);
  void Delay(int32_t milliseconds);
  void SendByte(uint8_t value);
  void SendZeroBit();
  void SendOneBit();
  void RecordFailure(std::string_view operation);
  // The pause this frame still needs, in milliseconds.
  int32_t PauseBeforeFrame() const;

  SerialLines& port_;
  TickCounter ticks_;
  std::string comPort_ = "0";
  std::string status_;
  int32_t errorNumber_ = 0;
  bool lineFailed_ = false;
  // When the lines last did something: the power-up or a frame's end.
  std::optional<int64_t> lastActivity_;
};

}  // namespace vok
