#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cm17a/SerialLines.h"
#include "connector/Connector.h"
#include "shell/Presence.h"
#include "xap/Environment.h"
#include "xap/xap.h"

namespace vok {

class SimulatedCM17A;

// How the program is put together for one run.
struct ProgramSettings {
  ProgramLocation Location;
  bool Simulate = false;  // a simulated CM17A instead of a serial port
  bool Verbose = false;   // every frame sent goes to OnSimulatedFrame too
  int32_t FrameWaitMilliseconds = 2000;
  std::optional<int32_t> FrameGapMilliseconds;  // instead of the pause, when given
  TransportSettings Transport;
  CWaitNDispatch::PassTime FrameWaitPassTime;  // tests pass the frame pause at once
  // True once a shutdown was asked for (a signal): the message pass and a
  // transmission stop at the next message or frame.
  std::function<bool()> StopRequested;
  // How long one message pass may run before it lets the event loop in.
  std::chrono::milliseconds MessagePassBudget{100};
};

// The main window, under its historical class name (its caption, and the
// name other tools of the family look for, is "ruvAD17I"): brings the system up in its fixed order,
// hands received messages to the connector, and takes the system down in order. It has no visible
// surface; the presence (tray or none) is what the user sees.
class ruvAD17IForm final : public MessageReceiver, public ConnectorShell {
 public:
  ruvAD17IForm(XapGlobal& global, ProgramSettings settings);
  ~ruvAD17IForm() override;

  void SetPresence(Presence* presence) { presence_ = presence; }

  // Start-up. The result is the xAP port; 0 or below means the port search
  // failed and the program must end at once.
  int32_t form_load();
  // Hands the transport's queued messages to the connector, one by one,
  // until the queue is empty, a shutdown was asked for, or the pass has
  // taken its budget of time (then it resumes once the event loop has run).
  void onMessage() override;
  // Shutdown: icon, setup window, transport, host facade, in that order.
  // Runs once; later calls do nothing.
  void Form_unload();
  // The shutdown's steps that need no display (store the setup window's
  // text, announce it, unload the transport), for when the display went
  // away under the program. Runs only if the shutdown has not.
  void Form_unloadWithoutDisplay();

  void SwapIcons() override;
  void ShowSetupForm() override;

  Connector& connector() { return *connector_; }
  xap* transport() { return transport_.get(); }
  // The serial port the CM17A driver drives, under the name settings and
  // callers know it by (MSComm1, the main window's port object).
  SerialLines& MSComm1() { return *MSComm1_; }
  // The simulated CM17A, with --simulate.
  SimulatedCM17A* Simulator() const { return simulator_; }

  // Receives one line per frame the simulated CM17A decodes.
  std::function<void(const std::string&)> OnSimulatedFrame;

 private:
  bool Stopping() const;

  XapGlobal& global_;
  ProgramSettings settings_;
  Presence* presence_ = nullptr;
  std::unique_ptr<SerialLines> MSComm1_;
  SimulatedCM17A* simulator_ = nullptr;
  std::unique_ptr<xap> transport_;
  std::unique_ptr<Connector> connector_;
  bool InOnMessage = false;
  bool unloaded_ = false;
  size_t drainedSinceTrim_ = 0;
  QTimer resumeTimer_;      // resumes a message pass cut short by its budget
  QTimer logSummaryTimer_;  // writes the error log's counts of lines left out
};

// The node's xAP identity.
inline constexpr std::string_view kSourcePrefix = "vok.CM17A";
inline constexpr std::string_view kNodeUID = "FF004700";

// The line printed for a frame of the simulated CM17A:
// "CM17A frame: D5 AA 60 00 AD (A1 on)".
std::string SimulatedFrameLine(const struct X10Frame& frame);

}  // namespace vok
