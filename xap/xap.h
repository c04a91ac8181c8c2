#pragma once

#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "xap/DatagramSocket.h"
#include "xap/HostAddresses.h"
#include "xap/XapGlobal.h"

namespace vok {

// The object the transport tells that received messages are waiting.
class MessageReceiver {
 public:
  virtual ~MessageReceiver() = default;
  virtual void onMessage() = 0;
};

// What the transport is built from. The defaults are the system's; tests give
// other ports so that runs never collide and never need the xAP port.
struct TransportSettings {
  std::string ReceiveAddress = "127.0.0.1";  // where the hub relays to
  int FirstReceivePort = 32768;
  int PortAttempts = 200;
  int XapPort = 3639;  // destination port of every datagram
  SocketFactory Sockets = MakeQtDatagramSocket;
  std::function<std::optional<std::vector<std::string>>()> HostAddresses = ReadHostAddresses;
  // Where the node's presence notes go ("hub answered on ..."): standard
  // error by default.
  std::function<void(const std::string&)> Notice;
};

// The xAP transport: a client of the xAP hub on this computer. It receives on
// the loopback address at the first free port from 32768, announces that
// port in its heartbeats, and sends every datagram to the broadcast host on
// the xAP port.
class xap final : public XapSender {
 public:
  // Loads the transport (Form_Load).
  explicit xap(XapGlobal& global, TransportSettings settings = {});
  ~xap() override;
  xap(const xap&) = delete;
  xap& operator=(const xap&) = delete;

  void Form_Load();
  void Form_Unload();
  // Where a platform's socket library is started and released; nothing on
  // Linux.
  void SocketsInitialize();
  void SocketsCleanup();

  // The local IPv4 address to use, chosen by InterfaceAddress, or empty.
  std::string GetIP();
  // The port search and binding: the port found, or a result of 0 or below.
  int Init();

  // Settings handed in by the caller; they take effect at the next Init.
  const std::string& BroadcastAddress() const { return broadcastAddress_; }
  const std::string& InterfaceAddress() const { return interfaceAddress_; }
  void setBroadcastAddress(std::string_view value) { broadcastAddress_ = value; }
  void setInterfaceAddress(std::string_view value) { interfaceAddress_ = value; }

  // This node's identity, shared by every transport. The setters rebuild the
  // heartbeat head; the uid setter also rebuilds the header prefix.
  const std::string& XapSource() const { return global_.XapSource; }
  const std::string& XapTarget() const { return global_.XapTarget; }
  const std::string& XapUID() const { return global_.XapUID; }
  const std::string& XapClass() const { return global_.XapClass; }
  void setXapSource(std::string_view value);
  void setXapTarget(std::string_view value);
  void setXapUID(std::string_view value);
  void setXapClass(std::string_view value) { global_.XapClass = value; }

  // Receiving.
  void RegisterNewMessageCallback(MessageReceiver* receiver) { messageCallback_ = receiver; }
  // The oldest queued message, removed from the queue; empty when none waits.
  std::string GetMessage();
  bool FilterHeartbeats() const { return filterHeartbeats_; }
  void setFilterHeartbeats(bool value) { filterHeartbeats_ = value; }
  // One datagram arrived on the receive socket (1) or the hub's loopback
  // socket (2); the names are the socket handlers' historical ones.
  void Winsock1_DataArrival(std::string datagram, std::string sender = {});
  void Winsock2_DataArrival(std::string datagram, std::string sender = {});
  void ReceiveTimer_Timer();

  // Sending.
  void SendHeartbeat(int seconds);  // throws XapError when the datagram cannot be sent
  void HBeatTimer_Timer();

  // Presence: a hub relays to this node only after it has heard its
  // heartbeat, so until this node hears its own heartbeat come back the
  // heartbeat is repeated after 5, 10, 20 and 40 s; after that it goes out
  // on every tick of the heartbeat timer. Every 10 s it also goes straight
  // to the hub of this computer (127.0.0.1 on the xAP port), so a hub that
  // starts or restarts at any moment hears it within 10 s. A hub's
  // heartbeat, or a stopped heartbeat naming this node's port (a hub that
  // restarted, a forgery), brings one at once; a hub's stopped heartbeat
  // (no port, the xAP port, or a source vok.xap-hub.*) means the hub went
  // away: one at once, and the rule for no hub again. Call after the first
  // heartbeat.
  void StartPresence();
  void PresenceTimer_Timer();
  void LoopbackTimer_Timer();
  static constexpr std::chrono::seconds kLoopbackHeartbeat{10};
  const QTimer& LoopbackTimer() const { return loopbackTimer_; }
  bool HubAnswered() const { return hubAnswered_; }
  const QTimer& PresenceTimer() const { return presenceTimer_; }
  std::string SendXap(std::string_view target, std::string_view xapClass, std::string_view section,
                      std::string_view data, std::string_view subaddress,
                      std::string_view uid) override;

  // State, read by the program and its tests.
  const std::string& SendHost() const { return sendHost_; }
  const std::string& LocalIP() const { return localIP_; }
  int Port() const { return port_; }
  const std::string& HeartbeatHead() const { return heartbeatHead_; }
  const std::string& HeartbeatTail() const { return heartbeatTail_; }
  int HeartbeatTicks() const { return heartbeatTicks_; }
  const QTimer& HBeatTimer() const { return hbeatTimer_; }
  const QTimer& ReceiveTimer() const { return receiveTimer_; }
  size_t QueuedMessageCount() const { return receivedMessages_.size(); }
  size_t QueuedBytes() const { return queuedBytes_; }
  // Datagrams dropped because the queue was full, not yet written to the log.
  long DroppedDatagrams() const { return droppedDatagrams_; }

  // The queue's bounds: what a flood can make the program hold.
  static constexpr size_t kQueueBytes = 4 * 1024 * 1024;
  static constexpr size_t kQueuedRequests = 64;
  // True when the receive socket also sends (see Init).
  bool SharesOneSocket() const { return sendSocket_ == winsock1_.get(); }

 private:
  void ProcessReceivedMessage(const std::string& sender);
  void HearHeartbeat(const std::string& sender);
  // Sends the heartbeat without touching its timer; a failure is logged.
  void SendPresenceHeartbeat(std::string_view where);
  void SendStoppedHeartbeat();
  void CheckHubSilence();
  void Notify(const std::string& text, LinePriority priority);
  bool IsRequestForThisNode(std::string_view datagram) const;
  void CountDrop();
  void ReportDrops();
  void BuildHeartbeatHead();
  void Transmit(std::string_view datagram);

  XapGlobal& global_;
  TransportSettings settings_;
  bool loaded_ = false;

  std::unique_ptr<DatagramSocket> winsock1_;  // receives what the hub relays
  std::unique_ptr<DatagramSocket> winsock2_;  // sends everything
  DatagramSocket* sendSocket_ = nullptr;
  QTimer hbeatTimer_;
  QTimer receiveTimer_;

  std::string broadcastAddress_;
  std::string interfaceAddress_;
  std::string sendHost_;
  std::string localIP_;
  int port_ = 0;
  std::string heartbeatHead_;
  std::string heartbeatTail_;
  int heartbeatTicks_ = 0;

  QTimer presenceTimer_;
  QTimer loopbackTimer_;
  // The ports of other nodes heard under this node's source, each reported
  // once (a bounded few: forged heartbeats must not grow the set).
  std::set<int> otherCopies_;
  static constexpr size_t kOtherCopiesReported = 16;
  bool announced_ = false;  // a heartbeat went out (or was tried)
  bool presenceStarted_ = false;
  int presenceRetries_ = 0;
  bool hubAnswered_ = false;
  bool silenceReported_ = false;
  std::chrono::steady_clock::time_point lastAnswer_;
  std::chrono::steady_clock::time_point presenceStart_;
  std::optional<std::chrono::steady_clock::time_point> lastPromptHeartbeat_;

  struct QueuedDatagram {
    std::string text;
    bool request;  // an X10 request addressed to this node
  };

  std::string receiveBuffer_;
  std::deque<QueuedDatagram> receivedMessages_;
  size_t queuedBytes_ = 0;
  size_t queuedRequests_ = 0;
  long droppedDatagrams_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastDropReport_;
  QTimer dropReportTimer_;
  MessageReceiver* messageCallback_ = nullptr;
  bool filterHeartbeats_ = true;
};

}  // namespace vok
