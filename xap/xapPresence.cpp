// The transport's presence on the xAP network: getting a hub to relay to
// this node soon after either of them starts, and saying goodbye.
#include <cmath>
#include <cstdio>

#include "support/TextCase.h"
#include "xap/HeartbeatInfo.h"
#include "xap/xap.h"

namespace vok {

namespace {

// When the heartbeat is repeated after start until a hub answers: after 5,
// 10, 20 and 40 s.
constexpr std::chrono::milliseconds kPresenceRetries[] = {
    std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(10),
    std::chrono::seconds(20)};
// A heartbeat brought on by another's is sent at most this often, so that
// forged heartbeats cannot make the node a megaphone.
constexpr std::chrono::seconds kPromptHeartbeatSpacing{1};
constexpr std::chrono::minutes kHubSilence{3};

}  // namespace

void xap::Notify(const std::string& text, LinePriority priority) {
  if (settings_.Notice) {
    settings_.Notice(text);
  } else {
    global_.SayLine(text, priority);
  }
}

void xap::StartPresence() {
  hubAnswered_ = false;
  silenceReported_ = false;
  presenceRetries_ = 0;
  presenceStart_ = global_.SteadyClock();
  presenceStarted_ = true;
  presenceTimer_.start(kPresenceRetries[0]);
  loopbackTimer_.start(kLoopbackHeartbeat);
}

void xap::LoopbackTimer_Timer() {
  if (heartbeatTail_.empty() || !sendSocket_) return;
  // Straight to the hub of this computer: a hub that listens on loopback
  // hears it even when the broadcast does not reach it. Failing, it changes
  // nothing: the broadcast heartbeat is the one that counts.
  int seconds = int(std::lround(hbeatTimer_.interval() / 1000.0));
  sendSocket_->Send(heartbeatHead_ + std::to_string(seconds) + heartbeatTail_, "127.0.0.1",
                    settings_.XapPort);
}

void xap::PresenceTimer_Timer() {
  presenceTimer_.stop();
  if (hubAnswered_) return;
  SendPresenceHeartbeat("PresenceTimer_Timer");
  if (++presenceRetries_ < int(std::size(kPresenceRetries))) {
    presenceTimer_.start(kPresenceRetries[presenceRetries_]);
  }
}

void xap::SendPresenceHeartbeat(std::string_view where) {
  if (heartbeatTail_.empty()) return;  // no port yet
  try {
    int seconds = int(std::lround(hbeatTimer_.interval() / 1000.0));
    announced_ = true;
    Transmit(heartbeatHead_ + std::to_string(seconds) + heartbeatTail_);
  } catch (...) {
    global_.Errors.CatchCurrent(20);
    global_.LogError(kProgramTag, where);
  }
}

void xap::HearHeartbeat(const std::string& sender) {
  std::optional<HeartbeatInfo> heartbeat = ParseHeartbeat(receiveBuffer_);
  if (!heartbeat || port_ <= 0) return;
  if (heartbeat->xapClass == "xap-hbeat.alive" &&
      EqualsIgnoringCase(heartbeat->source, global_.XapSource) && heartbeat->port != port_ &&
      heartbeat->port != 0) {
    // A second copy under this node's name (the tray copy beside the
    // service): said once per port, since both carry out every request.
    if (otherCopies_.size() < kOtherCopiesReported && otherCopies_.insert(heartbeat->port).second) {
      global_.SendEventLog(kProgramTag,
                           "another node named " + heartbeat->source + " is on the network (port " +
                               std::to_string(heartbeat->port) +
                               "); both will act on every request",
                           true);
    }
    return;
  }
  if (heartbeat->xapClass == "xap-hbeat.alive" &&
      EqualsIgnoringCase(heartbeat->source, global_.XapSource) && heartbeat->port == port_) {
    // Our own heartbeat, relayed back: a hub serves this node.
    if (!hubAnswered_) {
      Notify(std::string(kProgramTag) + ": hub answered on " + sender, LinePriority::Notice);
    }
    hubAnswered_ = true;
    silenceReported_ = false;
    lastAnswer_ = global_.SteadyClock();
    presenceTimer_.stop();
    return;
  }
  // A hub that went away: the next one must hear this node soon.
  HeartbeatMeaning meaning = MeaningOf(*heartbeat, port_, settings_.XapPort);
  if (!meaning.prompt) return;
  std::chrono::steady_clock::time_point now = global_.SteadyClock();
  if (lastPromptHeartbeat_ && now - *lastPromptHeartbeat_ < kPromptHeartbeatSpacing) return;
  lastPromptHeartbeat_ = now;
  SendPresenceHeartbeat("HearHeartbeat");
  if (meaning.hubWent) StartPresence();
}

void xap::CheckHubSilence() {
  if (!presenceStarted_ || silenceReported_) return;
  std::chrono::steady_clock::time_point since = hubAnswered_ ? lastAnswer_ : presenceStart_;
  if (global_.SteadyClock() - since < kHubSilence) return;
  Notify(std::string(kProgramTag) + ": no hub has answered for 3 minutes", LinePriority::Warning);
  silenceReported_ = true;
  hubAnswered_ = false;
}

void xap::SendStoppedHeartbeat() {
  // Only a node that announced itself says goodbye.
  if (!announced_ || heartbeatTail_.empty() || !loaded_) return;
  std::string text = heartbeatHead_;
  if (size_t at = text.find("class=xap-hbeat.alive"); at != std::string::npos) {
    text.replace(at, 21, "class=xap-hbeat.stopped");
  }
  int seconds = int(std::lround(hbeatTimer_.interval() / 1000.0));
  try {
    Transmit(text + std::to_string(seconds) + heartbeatTail_);
  } catch (...) {
    global_.Errors.CatchCurrent(30);
    global_.LogError(kProgramTag, "Form_Unload");
  }
}

}  // namespace vok
