#include "shell/ruvAD17IForm.h"

#include <algorithm>
#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cm17a/FrameTap.h"
#include "cm17a/SimulatedCM17A.h"
#include "support/TextCase.h"
#include "xap/XapGlobal.h"

namespace vok {

std::string SimulatedFrameLine(const X10Frame& frame) {
  char bytes[32];
  std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X %02X", frame.bytes[0], frame.bytes[1],
                frame.bytes[2], frame.bytes[3], frame.bytes[4]);
  std::string target(1, frame.house);
  if (frame.unit > 0) target += std::to_string(frame.unit);
  std::string meaning = frame.valid ? target + " " + ToLowerAscii(frame.command) : "malformed";
  return "CM17A frame: " + std::string(bytes) + " (" + meaning + ")";
}

ruvAD17IForm::ruvAD17IForm(XapGlobal& global, ProgramSettings settings)
    : global_(global), settings_(std::move(settings)) {
  if (settings_.Simulate) {
    auto simulator = std::make_unique<SimulatedCM17A>();
    simulator_ = simulator.get();
    simulator_->KeepHistory(false);
    simulator_->Decoder().OnFrame = [this](const X10Frame& frame) {
      if (OnSimulatedFrame) OnSimulatedFrame(SimulatedFrameLine(frame));
    };
    MSComm1_ = std::move(simulator);
  } else if (settings_.Verbose) {
    MSComm1_ = std::make_unique<FrameTap>(MakeQtSerialLines(), [this](const X10Frame& frame) {
      if (OnSimulatedFrame) OnSimulatedFrame(SimulatedFrameLine(frame));
    });
  } else {
    MSComm1_ = MakeQtSerialLines();
  }
  connector_ = std::make_unique<Connector>(global_, *MSComm1_, *this);
  connector_->SetFramePacing(settings_.FrameWaitMilliseconds, settings_.FrameGapMilliseconds,
                             settings_.FrameWaitPassTime, settings_.StopRequested);

  resumeTimer_.setSingleShot(true);
  resumeTimer_.setInterval(0);
  QObject::connect(&resumeTimer_, &QTimer::timeout, [this] { onMessage(); });
  logSummaryTimer_.setSingleShot(true);
  QObject::connect(&logSummaryTimer_, &QTimer::timeout, [this] { global_.FlushLogSummaries(); });
  global_.ScheduleLogSummary = [this](std::chrono::steady_clock::time_point due) {
    auto wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(due - global_.SteadyClock()),
                         std::chrono::milliseconds(0));
    if (logSummaryTimer_.isActive() && logSummaryTimer_.remainingTimeAsDuration() <= wait) return;
    logSummaryTimer_.start(wait);
  };
}

ruvAD17IForm::~ruvAD17IForm() {
  // The orderly shutdown (Exit, a signal) has run by now, or start-up ended
  // early with nothing to store; the presence may already be gone.
  presence_ = nullptr;
  Form_unload();
  global_.ScheduleLogSummary = nullptr;
}

int32_t ruvAD17IForm::form_load() {
  int32_t port = 0;
  int label = 10;
  try {
    label = 20;
    global_.XapReady = false;
    label = 30;
    InOnMessage = false;
    label = 40;
    global_.RenewFacade();
    label = 50;
    InitXap(global_, settings_.Location);
    label = 60;
    transport_ = std::make_unique<xap>(global_, settings_.Transport);
    global_.AttachSender(transport_.get());
    label = 70;
    transport_->RegisterNewMessageCallback(this);
    label = 90;
    transport_->setXapSource(std::string(kSourcePrefix) + "." + global_.ComputerName());
    label = 100;
    transport_->setXapUID(kNodeUID);
    label = 110;
    transport_->setBroadcastAddress(global_.BroadcastAddress);
    label = 120;
    transport_->setInterfaceAddress(global_.InterfaceAddress);
    label = 130;
    port = transport_->Init();
    label = 150;
    if (port <= 0) {
      label = 160;
      global_.LogError(kProgramTag, "xAP Init Error " + std::to_string(port) + " occurred");
      return port;
    }
    label = 190;
    try {
      transport_->SendHeartbeat(60);
    } catch (...) {
      // A machine that boots before its network is up: the heartbeat timer
      // runs on, and everything else still starts.
      global_.Errors.CatchCurrent(label);
      global_.LogError(kProgramTag, "SendHeartbeat");
    }
    transport_->StartPresence();
    label = 200;
    global_.XapReady = true;
    label = 210;
    global_.SendEventLog(kProgramTag, "Using xAP port " + std::to_string(port));
    label = 230;
    connector_->InitHW(0);
    label = 300;
    if (presence_ != nullptr) presence_->Timer1_timer();
  } catch (...) {
    global_.Errors.CatchCurrent(label);
    global_.LogError(kProgramTag, "Main Load");
  }
  return port;
}

void ruvAD17IForm::onMessage() {
  if (InOnMessage) return;                // the pass under way takes the new messages too
  if (!transport_ || Stopping()) return;  // a shutdown leaves the queue unhandled
  InOnMessage = true;
  size_t drained = 0;
  std::chrono::steady_clock::time_point start = global_.SteadyClock();
  try {
    while (!Stopping()) {
      std::string text = transport_->GetMessage();
      if (text.empty()) break;
      {
        NetworkInputScope scope(global_);
        connector_->Readmessage(std::move(text));
      }
      ++drained;
      if (!transport_) break;
      // A long queue must not keep the event loop, and with it a shutdown
      // signal, waiting: the rest is taken up in a pass of its own.
      if (transport_->QueuedMessageCount() > 0 &&
          global_.SteadyClock() - start >= settings_.MessagePassBudget) {
        resumeTimer_.start();
        break;
      }
    }
  } catch (...) {
    global_.Errors.CatchCurrent(60);
    global_.LogError(kProgramTag, "Main OnMessage");
  }
  InOnMessage = false;
#ifdef __GLIBC__
  // After a flood the queue's memory is free but still held by the heap; a
  // program that runs for months gives it back.
  drainedSinceTrim_ += drained;
  if (drainedSinceTrim_ >= 1000 && transport_ && transport_->QueuedMessageCount() == 0) {
    drainedSinceTrim_ = 0;
    malloc_trim(0);
  }
#endif
}

bool ruvAD17IForm::Stopping() const {
  return settings_.StopRequested && settings_.StopRequested();
}

void ruvAD17IForm::Form_unload() {
  if (unloaded_) return;
  unloaded_ = true;
  if (presence_ != nullptr) {
    presence_->RemoveIcon();
    // Stores its port text, and announces it, while the transport is there.
    presence_->UnloadSetupForm();
  }
  resumeTimer_.stop();
  if (transport_) {
    transport_->Form_Unload();
    transport_.reset();
  }
  global_.DropFacade();
  logSummaryTimer_.stop();
  global_.FlushLogSummaries(true);
}

void ruvAD17IForm::Form_unloadWithoutDisplay() {
  if (unloaded_) return;
  if (presence_ != nullptr) presence_->StoreSetupFormWithoutDisplay();
  presence_ = nullptr;  // its icon and windows are gone with the display
  Form_unload();
}

void ruvAD17IForm::SwapIcons() {
  if (presence_ != nullptr) presence_->SwapIcons();
}

void ruvAD17IForm::ShowSetupForm() {
  if (presence_ != nullptr) presence_->ShowSetupForm();
}

}  // namespace vok
