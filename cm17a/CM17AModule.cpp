/*
 * Turns X10 requests into CM17A frames and keeps the port usable across failures. InitRF builds
 * the driver once, and OpenRFPort converts the port setting, powers the device and reports the
 * outcome. Each RFSend call goes through SendFrame. SendFrame first lets EnsureOpen reopen a
 * closed port, at most once per kReopenInterval, then splits the device into house and unit. A
 * line failure mid-frame closes the port through LosePort, and every refusal passes through
 * ReportRefusal's budget. The label integers record the last step reached, so a caught exception
 * is filed against that step.
 */
#include "cm17a/CM17AModule.h"

#include "support/NumberText.h"
#include "support/ReadableStatus.h"
#include "support/TextCase.h"

namespace vok {

CM17AModule::CM17AModule(RFReports& reports, SerialLines& port) : reports_(reports), port_(port) {}

// Maps the connector's function codes to the driver's command numbers, which differ: kX10On 2
// becomes kCommandOn 1. SendFrame calls it before the driver is used, so an unknown code throws
// without sending anything.
int16_t DriverCommandFor(int16_t x10Code) {
  switch (x10Code) {
    case kX10On:
      return kCommandOn;
    case kX10Off:
      return kCommandOff;
    case kX10Dim:
      return kCommandDim;
    case kX10Bright:
      return kCommandBright;
    case kX10AllUnitsOff:
      return kCommandAllUnitsOff;
    case kX10AllLightsOn:
      return kCommandAllLightsOn;
    case kX10AllLightsOff:
      return kCommandAllLightsOff;
    default:
      throw XapError(kErrorGeneral, "Not an RF command code: " + std::to_string(x10Code));
  }
}

void CM17AModule::InitRF(std::string_view comPortSetting) {
  // label names the step reached; CatchCurrent files a caught error under it.
  int label = 20;
  try {
    RFPort = comPortSetting;
    label = 30;
    if (RFPort.empty()) return;
    label = 40;
    // A driver that is already ready is kept, so repeated calls neither rebuild nor reopen it.
    if (RFReady) return;
    label = 50;
    RFDevice = std::make_unique<CM17A>(port_, Ticks);
    RFDevice->FrameWaitMilliseconds = FrameWaitMilliseconds;
    RFDevice->FrameGapMilliseconds = FrameGapMilliseconds;
    RFDevice->WaitPassTime = WaitPassTime;
    RFDevice->StopRequested = StopRequested;
    label = 60;
    RFReady = OpenRFPort();
  } catch (...) {
    reports_.PendingError().CatchCurrent(label);
    reports_.RFNotice("InitRF ");
    RFReady = false;
  }
}

bool CM17AModule::OpenRFPort() {
  bool ok = false;
  int label = 30;
  // Stamped before trying, so EnsureOpen counts its kReopenInterval from this attempt whether it
  // succeeds or fails.
  lastOpenAttempt_ = reports_.RFNow();
  try {
    std::optional<std::string> port = PortForDriver(RFPort);
    // PortForDriver gives nothing only when the leading number overflows int16; the throw lands in
    // the catch below with label 30.
    if (!port) throw XapError(kErrorOverflow, "Overflow");
    RFDevice->setComPort(*port);
    label = 40;
    ok = RFDevice->Init() == 0;
    label = 50;
    if (ok) {
      reports_.RFNotice("Port " + RFPort + " opened for RF");
    } else {
      // Said once, where the user looks: otherwise every X10 request would
      // be dropped without a word.
      std::string report = "OpenRFPort " + RFDevice->Status();
      std::string readable = "OpenRFPort " + ReadableStatus(RFDevice->Status(), PortDevice());
      // A setting read another way (ttyUSB0 is /dev/ttyUSB0) is named as typed.
      if (RFDevice->ComPort() != RFPort) {
        report += "(ComPort setting " + RFPort + ")";
        readable += " (ComPort setting " + RFPort + ")";
      }
      reports_.RFFailure(report, readable);
    }
  } catch (...) {
    reports_.PendingError().CatchCurrent(label);
    reports_.RFFailure("OpenRFPort ");
    return false;
  }
  return ok;
}

bool CM17AModule::EnsureOpen() {
  if (RFReady) return true;
  if (!RFDevice) return false;
  std::chrono::steady_clock::time_point now = reports_.RFNow();
  // Example: after a failed attempt at 0 s, a request at 3 s is refused without trying, and a
  // request at 6 s tries again.
  if (lastOpenAttempt_ && now - *lastOpenAttempt_ < kReopenInterval) return false;
  lastOpenAttempt_ = now;
  try {
    if (RFDevice->Init() != 0) return false;
  } catch (...) {
    RFDevice->ResetCom();  // the power-up failed: closed again for the next try
    return false;
  }
  RFReady = true;
  // Only a reopen after LosePort is announced; a port that never opened at start-up becomes ready
  // without a notice.
  if (portLost_) {
    portLost_ = false;
    reports_.RFNotice("Port " + RFPort + " reopened for RF");
  }
  return true;
}

void CM17AModule::LosePort(const std::string& error) {
  // An adapter pulled out fails every later frame until it is opened again:
  // the port is closed now and reopened at a later request.
  RFDevice->ResetCom();
  RFReady = false;
  portLost_ = true;
  lastOpenAttempt_ = reports_.RFNow();  // the next try comes 5 s on
  reports_.RFFailure("Port " + RFPort + " lost for RF: " + error,
                     "Port " + RFPort + " lost for RF: " + ReadableStatus(error, PortDevice()));
}

std::string CM17AModule::PortDevice() const {
  std::optional<std::string> port = PortForDriver(RFPort);
  std::optional<std::string> device = port ? SerialDeviceFor(*port) : std::nullopt;
  return device.value_or("");
}

bool CM17AModule::SendFrame(std::string_view operation, std::string_view device, int16_t code) {
  // Thrown when InitRF never created the driver, as with an empty port setting; the RFSend trap
  // turns it into a refusal.
  if (!RFDevice) throw XapError(kErrorNoObject, "The CM17A is not open");
  if (!EnsureOpen()) {
    std::string status = RFDevice->Status();
    std::string text =
        std::string(operation) + std::string(device) + " Port " + RFPort + " is not open";
    ReportRefusal(status.empty() ? text : text + ": " + status,
                  status.empty() ? text : text + ": " + ReadableStatus(status, PortDevice()));
    return false;
  }
  // For "A12" the house is "A" and the unit is "12"; an empty device gives two empty parts.
  std::string_view unit = device.substr(device.empty() ? 0 : 1);
  RFDevice->Exec(device.substr(0, 1), IsHouseFunction(code) ? "" : unit, DriverCommandFor(code));
  if (RFDevice->Status().empty()) {
    ++FramesSent;
    return true;
  }
  // A frame given up for a shutdown was never started: nothing to report.
  if (Stopping()) return false;
  std::string status = RFDevice->Status();
  // Checking portLost_ keeps a port that is already marked lost from being closed and reported a
  // second time.
  if (RFDevice->LineFailed() && !portLost_) LosePort(status);
  // No event claims a frame that did not go out.
  std::string about = std::string(operation) + std::string(device) + " ";
  ReportRefusal(about + status, about + ReadableStatus(status, PortDevice()));
  return false;
}

void CM17AModule::ReportRefusal(std::string_view text, std::string_view readable) {
  // With a budget of 2, the first two refusals are reported and later ones are only counted; -1
  // never reaches 0, so every refusal is reported. A counted refusal also clears the pending error
  // a trap may have left.
  if (RefusalReportsLeft == 0) {
    ++RefusalsUnreported;
    reports_.PendingError().Clear();
    return;
  }
  if (RefusalReportsLeft > 0) --RefusalReportsLeft;
  reports_.RFRefusal(text, readable);
}

bool CM17AModule::RFSendOnOff(std::string_view device, int16_t code) {
  int label = 20;
  try {
    if (!SendFrame("RFSendOnOff ", device, code)) return false;
    label = 30;
    reports_.FrameSent(device, code, nullptr);
    return true;
  } catch (...) {
    reports_.PendingError().CatchCurrent(label);
    if (label == 30) {
      // The frame went out; only its event failed.
      reports_.RFNotice("RFSendOnOff ");
      return true;
    }
    // A throw at label 20 comes from SendFrame itself, such as a missing driver or an unknown
    // code, and is counted against the refusal budget.
    ReportRefusal("RFSendOnOff ");
    return false;
  }
}

bool CM17AModule::RFSendDimBright(std::string_view device, int16_t code, int16_t count) {
  int label = 20;
  try {
    if (!SendFrame("RFSendDimBright ", device, code)) return false;
    label = 30;
    // The count travels only in the report; the driver sends a single Dim or Bright frame whatever
    // its value.
    std::string brightness = std::to_string(count);
    reports_.FrameSent(device, code, &brightness);
    return true;
  } catch (...) {
    reports_.PendingError().CatchCurrent(label);
    if (label == 30) {
      reports_.RFNotice("RFSendDimBright ");
      return true;
    }
    ReportRefusal("RFSendDimBright ");
    return false;
  }
}

}  // namespace vok
