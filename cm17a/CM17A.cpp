#include "cm17a/CM17A.h"

#include <chrono>

#include "support/ErrorState.h"
#include "support/NumberText.h"
#include "support/SendLock.h"

namespace vok {

int64_t MicrosecondTicks() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

CM17A::CM17A(SerialLines& port, TickCounter ticks) : port_(port), ticks_(std::move(ticks)) {
  LockInitialize();
}

CM17A::~CM17A() {
  LockDelete();
}

void CM17A::RecordFailure(std::string_view operation) {
  try {
    throw;
  } catch (const XapError& error) {
    errorNumber_ = error.Number();
    status_ = std::string(error.what()) + std::string(operation);
  } catch (const std::exception& error) {
    errorNumber_ = kErrorGeneral;
    status_ = std::string(error.what()) + std::string(operation);
  }
}

void CM17A::OpenPort(const std::string& port) {
  try {
    // An open port is kept as it is, even when another is asked for.
    if (!port_.IsOpen()) {
      port_.Open(port);
      comPort_ = port;
    }
    status_.clear();
    errorNumber_ = 0;
  } catch (...) {
    RecordFailure("OpenPort ");
  }
}

int32_t CM17A::Init() {
  OpenPort(comPort_);
  if (status_.empty()) {
    // Reset and power-up: both lines down for 50 ms, then standby.
    SendLockGuard lock;
    port_.SetDtr(false);
    port_.SetRts(false);
    Delay(50);
    port_.SetDtr(true);
    port_.SetRts(true);
    lastActivity_ = ticks_();
  }
  return errorNumber_;
}

void CM17A::ResetCom() {
  try {
    port_.Close();
    status_.clear();
    errorNumber_ = 0;
  } catch (...) {
    RecordFailure("ResetCom ");
  }
}

void CM17A::Delay(int32_t milliseconds) {
  // A busy wait: nothing else may run between the edges of a pulse. It ends
  // at the first step of the counter past start + n. The difference is
  // taken on unsigned values so that a counter that wraps does not end the
  // wait early or make it endless.
  int64_t start = ticks_();
  int64_t length = int64_t(milliseconds) * 1000;
  while (int64_t(uint64_t(ticks_()) - uint64_t(start)) <= length) {
  }
}

int32_t CM17A::PauseBeforeFrame() const {
  if (!FrameGapMilliseconds) return FrameWaitMilliseconds;
  if (!lastActivity_) return 0;
  int64_t left = int64_t(*FrameGapMilliseconds) * 1000 - (ticks_() - *lastActivity_);
  return left > 0 ? int32_t((left + 999) / 1000) : 0;
}

void CM17A::SendZeroBit() {
  port_.SetRts(false);
  Delay(1);
  port_.SetRts(true);
  // The device needs the standby between two bits to last too.
  Delay(1);
}

void CM17A::SendOneBit() {
  port_.SetDtr(false);
  Delay(1);
  port_.SetDtr(true);
  Delay(1);
}

void CM17A::SendByte(uint8_t value) {
  SendLockGuard lock;
  for (uint8_t mask : BitMasks) {
    if ((value & mask) == 0) {
      SendZeroBit();
    } else {
      SendOneBit();
    }
  }
}

void CM17A::Exec(std::string_view sHouse, std::string_view sUnit, int16_t iCommand) {
  bool sending = false;
  lineFailed_ = false;
  try {
    // Everything is checked before the lines move: a frame cut short would
    // leave the device mid-frame, and the next frame's bits would land
    // misaligned on it.
    char letter = sHouse.empty() ? '\0' : sHouse.front();
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'P') {
      throw XapError(kErrorSubscript, "House letter must be A to P");
    }
    bool wholeHouse = iCommand == kCommandAllUnitsOff || iCommand == kCommandAllLightsOn ||
                      iCommand == kCommandAllLightsOff;
    std::optional<int16_t> unit =
        wholeHouse ? int16_t(0) : RoundToInt16(ReadLeadingNumber(sUnit) - 1);
    if (!unit) throw XapError(kErrorOverflow, "Overflow");
    bool namesUnit = !wholeHouse && iCommand != kCommandDim && iCommand != kCommandBright;
    if (namesUnit && (*unit < 0 || *unit > 15)) {
      throw XapError(kErrorSubscript, "Unit must be 1 to 16");
    }

    // The pause before every frame, or what is left of the gap since the
    // lines last moved (none after a quiet spell).
    if (int32_t pause = PauseBeforeFrame(); pause > 0 || !FrameGapMilliseconds) {
      CWaitNDispatch wait(WaitPassTime);
      wait.wait(pause);
    }
    // A shutdown cuts the pause short; the frame is then not begun, so the
    // device is never left mid-frame.
    if (StopRequested && StopRequested()) throw XapError(kErrorGeneral, "Stopped for shutdown");

    uint8_t house = HouseCodes[size_t(letter - 'A')];
    uint8_t command;
    switch (iCommand) {
      case kCommandOn:
        command = 0x00;
        break;
      case kCommandDim:
        command = kDimByte;
        break;
      case kCommandBright:
        command = kBrightByte;
        break;
      case kCommandAllUnitsOff:
        command = kAllUnitsOffByte;
        break;
      case kCommandAllLightsOn:
        command = kAllLightsOnByte;
        break;
      case kCommandAllLightsOff:
        command = kAllLightsOffByte;
        break;
      default:
        command = kOffBit;
    }
    if (namesUnit) command = uint8_t(UnitCodes[size_t(*unit % 8)] + command);

    sending = true;
    SendByte(kFrameHeader1);
    SendByte(kFrameHeader2);
    SendByte(*unit >= 8 ? uint8_t(house + kUnitAbove8) : house);
    SendByte(command);
    SendByte(kFrameFooter);
    lastActivity_ = ticks_();
    status_.clear();
    errorNumber_ = 0;
  } catch (...) {
    if (sending) lastActivity_ = ticks_();
    lineFailed_ = sending;
    RecordFailure("Exec ");
  }
}

}  // namespace vok
