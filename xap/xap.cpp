// The transport's life, its sockets and the port search.
#include "xap/xap.h"

#include "support/TextCase.h"
#include "xap/Heartbeat.h"
#include "xap/LocalAddress.h"

namespace vok {

xap::xap(XapGlobal& global, TransportSettings settings)
    : global_(global), settings_(std::move(settings)) {
  winsock1_ = settings_.Sockets();
  winsock2_ = settings_.Sockets();
  sendSocket_ = winsock2_.get();
  winsock1_->OnDatagram = [this](std::string datagram, std::string sender) {
    Winsock1_DataArrival(std::move(datagram), std::move(sender));
  };
  winsock2_->OnDatagram = [this](std::string datagram, std::string sender) {
    Winsock2_DataArrival(std::move(datagram), std::move(sender));
  };

  receiveTimer_.setSingleShot(true);
  receiveTimer_.setInterval(50);
  QObject::connect(&receiveTimer_, &QTimer::timeout, [this] { ReceiveTimer_Timer(); });
  QObject::connect(&hbeatTimer_, &QTimer::timeout, [this] { HBeatTimer_Timer(); });
  presenceTimer_.setSingleShot(true);
  QObject::connect(&presenceTimer_, &QTimer::timeout, [this] { PresenceTimer_Timer(); });
  QObject::connect(&loopbackTimer_, &QTimer::timeout, [this] { LoopbackTimer_Timer(); });
  dropReportTimer_.setSingleShot(true);
  QObject::connect(&dropReportTimer_, &QTimer::timeout, [this] { ReportDrops(); });
  Form_Load();
}

xap::~xap() {
  if (loaded_) Form_Unload();
  global_.DetachSender(this);
}

void xap::Form_Load() {
  broadcastAddress_ = "Default";
  interfaceAddress_ = "Default";
  SocketsInitialize();
  messageCallback_ = nullptr;
  filterHeartbeats_ = true;
  hbeatTimer_.start(20000);
  loaded_ = true;
}

void xap::Form_Unload() {
  // Every step runs whatever happened to the one before. The hub hears
  // that this node stopped while the sockets are still open; drops not yet
  // written are written now; queued messages not yet handled are dropped.
  SendStoppedHeartbeat();
  presenceTimer_.stop();
  loopbackTimer_.stop();
  ReportDrops();
  receivedMessages_.clear();
  queuedBytes_ = 0;
  queuedRequests_ = 0;
  SocketsCleanup();
  winsock1_->Close();
  winsock2_->Close();
  receiveTimer_.stop();
  hbeatTimer_.stop();
  global_.Errors.Clear();
  loaded_ = false;
}

void xap::SocketsInitialize() {
  // Windows would start its socket library (version 1.1) here and log a
  // library that is too old; other platforms have nothing to start.
}

void xap::SocketsCleanup() {
  // Windows would release its socket library here.
  global_.Errors.Clear();
}

std::string xap::GetIP() {
  std::string result;
  int label = 10;
  try {
    label = 20;
    std::optional<std::vector<std::string>> addresses = settings_.HostAddresses();
    if (!addresses) return result;
    label = 40;
    result = ChooseLocalAddress(interfaceAddress_, *addresses);
  } catch (...) {
    global_.Errors.CatchCurrent(label);
    global_.LogError(kProgramTag, "GetIP");
  }
  return result;
}

int xap::Init() {
  localIP_ = GetIP();
  sendHost_ =
      EqualsIgnoringCase(broadcastAddress_, "default") ? "255.255.255.255" : broadcastAddress_;

  std::string lastBindError;
  bool found = false;
  port_ = settings_.FirstReceivePort;
  for (int attempt = 0; attempt < settings_.PortAttempts; ++attempt) {
    if (winsock1_->Bind(settings_.ReceiveAddress, port_)) {
      found = true;
      break;
    }
    ++port_;
    SocketFailure failure = winsock1_->LastError();
    lastBindError = "State=" + std::to_string(failure.state) +
                    ", Error=" + std::to_string(failure.number) + ":" + failure.description;
  }

  if (!found) {
    global_.Errors.Clear();
    global_.LogError(kProgramTag, "xAP.Init port search for host " + sendHost_ +
                                      " failed with Error " + lastBindError);
    heartbeatTail_ = BuildHeartbeatTail(port_);
    return -1;
  }

  // When the chosen local address is the receive address itself (a machine
  // or network namespace with loopback only), a second socket cannot bind
  // the same address and port; the receive socket then does the sending.
  // The same holds for no local address at all: binding any address would
  // take the port on loopback too.
  if (localIP_.empty() || localIP_ == settings_.ReceiveAddress) {
    sendSocket_ = winsock1_.get();
  } else if (!winsock2_->Bind(localIP_, port_)) {
    SocketFailure failure = winsock2_->LastError();
    // Left pending, so the start-up report names the cause.
    global_.Errors.Raise(60, failure.number, failure.description);
    return failure.number > 0 ? -failure.number : failure.number;
  }
  heartbeatTail_ = BuildHeartbeatTail(port_);
  return port_;
}

void xap::setXapSource(std::string_view value) {
  global_.XapSource = value;
  BuildHeartbeatHead();
}

void xap::setXapTarget(std::string_view value) {
  global_.XapTarget = value;
  BuildHeartbeatHead();
}

void xap::setXapUID(std::string_view value) {
  global_.XapUID = value;
  BuildHeartbeatHead();
  global_.HeaderPrefix = BuildHeaderPrefix();
}

void xap::BuildHeartbeatHead() {
  heartbeatHead_ = vok::BuildHeartbeatHead(global_.XapUID, global_.XapSource);
}

}  // namespace vok
