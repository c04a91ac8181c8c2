#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cm17a/CM17A.h"
#include "cm17a/RFReports.h"

namespace vok {

// The RF side of the connector: opens the CM17A on the configured port at
// start-up, turns each device of an X10 request into one frame, and tells
// its reports of every frame sent and every refusal.
class CM17AModule {
 public:
  // The port is the program's serial port object.
  CM17AModule(RFReports& reports, SerialLines& port);

  // Creates the driver on the port setting and opens it; once only.
  void InitRF(std::string_view comPortSetting);
  // Opens and powers the CM17A: true when it is ready.
  bool OpenRFPort();
  // Before a frame: a port closed after a line failure, or that could not
  // be opened at start-up, is opened and powered again, at most once every
  // kReopenInterval. True when the port is open.
  bool EnsureOpen();
  static constexpr std::chrono::seconds kReopenInterval{5};
  // One frame for a device such as "A1" or "p16": kX10On or kX10Off, or a
  // command to the device's whole house (kX10AllUnitsOff, kX10AllLightsOn,
  // kX10AllLightsOff). True when the frame went out; a refusal is reported
  // (within the budget below).
  bool RFSendOnOff(std::string_view device, int16_t code);
  // One frame: kX10Dim or kX10Bright; the count is reported, not sent.
  bool RFSendDimBright(std::string_view device, int16_t code, int16_t count);

  // Reports a request refused (within the budget below).
  void ReportRefusal(std::string_view text, std::string_view readable = {});
  // How many more refusals are reported as event-log messages (-1: all);
  // the ones past it are only counted. One request of many bad devices
  // must not become a flood of reports.
  int RefusalReportsLeft = -1;
  long RefusalsUnreported = 0;
  // Frames sent since start, for the setup window's status.
  long FramesSent = 0;

  std::string RFPort;
  bool RFReady = false;
  std::unique_ptr<CM17A> RFDevice;

  // Applied to the driver when it is created.
  int32_t FrameWaitMilliseconds = 2000;
  std::optional<int32_t> FrameGapMilliseconds;
  CWaitNDispatch::PassTime WaitPassTime;
  CM17A::TickCounter Ticks = MicrosecondTicks;
  // True once the program is asked to shut down: the frame pause ends, and
  // a frame that has not started is neither sent nor reported.
  std::function<bool()> StopRequested;

 private:
  // Sends the frame; false (and reported) when the driver failed.
  bool SendFrame(std::string_view operation, std::string_view device, int16_t code);
  // The device the port setting names, for people ("" when none).
  std::string PortDevice() const;
  void LosePort(const std::string& error);
  bool Stopping() const { return StopRequested && StopRequested(); }

  RFReports& reports_;
  SerialLines& port_;
  std::optional<std::chrono::steady_clock::time_point> lastOpenAttempt_;
  bool portLost_ = false;
};

// The driver's command code for an X10 function code (kX10On, kX10Off,
// kX10Dim, kX10Bright). Throws XapError for any other code.
int16_t DriverCommandFor(int16_t x10Code);

}  // namespace vok
