/*
 * Wraps a libmosquitto client for the Qt event loop. Start creates the handle with this object as
 * user data, sets the four static callbacks, credentials, TLS and the last will, then connects
 * asynchronously and starts the library's network thread. Connected, Disconnected and Message run
 * on that thread and queue their work to the object's thread, so connected_ and the On handlers
 * are only touched there; Published instead writes the atomic lastPublished_ directly, which
 * PublishAndWait polls. A count of live clients initialises the library at the first and cleans it
 * up after the last.
 */
#include "tools/xap/MqttClient.h"

#include <mosquitto.h>

#include <QMetaObject>
#include <thread>

namespace vok {

namespace {

// The library is set up once per process, for as long as a client lives.
int clients = 0;

}  // namespace

MqttClient::MqttClient(MqttConnection connection) : connection_(std::move(connection)) {
  // Only the step from zero initialises: with two clients, init runs once and cleanup at the
  // second destruction.
  if (clients++ == 0) mosquitto_lib_init();
}

MqttClient::~MqttClient() {
  // Null when Start was never called or mosquitto_new failed; the live count still drops.
  if (client_ != nullptr) {
    mosquitto_disconnect(client_);
    // The disconnect must come first: without force, loop_stop waits for the network thread, which
    // ends only after a disconnect.
    if (looping_) mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }
  if (--clients == 0) mosquitto_lib_cleanup();
}

bool MqttClient::Start(std::string& error) {
  // Clean session on; this is the user data each callback receives as self.
  client_ = mosquitto_new(connection_.clientId.c_str(), true, this);
  if (client_ == nullptr) {
    error = "cannot create an MQTT client";
    return false;
  }
  mosquitto_connect_callback_set(client_, &MqttClient::Connected);
  mosquitto_disconnect_callback_set(client_, &MqttClient::Disconnected);
  mosquitto_message_callback_set(client_, &MqttClient::Message);
  mosquitto_publish_callback_set(client_, &MqttClient::Published);
  // Reconnect delays grow exponentially from 1 s up to 30 s.
  mosquitto_reconnect_delay_set(client_, 1, 30, true);
  int result = MOSQ_ERR_SUCCESS;
  // A password is only sent with a user name; an empty one is passed as null.
  if (!connection_.username.empty()) {
    result = mosquitto_username_pw_set(
        client_, connection_.username.c_str(),
        connection_.password.empty() ? nullptr : connection_.password.c_str());
  }
  if (result == MOSQ_ERR_SUCCESS && !connection_.caFile.empty()) {
    result =
        mosquitto_tls_set(client_, connection_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  if (result == MOSQ_ERR_SUCCESS && !connection_.willTopic.empty()) {
    result = mosquitto_will_set(client_, connection_.willTopic.c_str(),
                                int(connection_.willPayload.size()), connection_.willPayload.data(),
                                1, true);
  }
  // The first failing setting stops Start; later ones are not applied.
  if (result != MOSQ_ERR_SUCCESS) {
    error = mosquitto_strerror(result);
    return false;
  }
  // A broker that is not there yet is tried again by the network thread.
  mosquitto_connect_async(client_, connection_.host.c_str(), connection_.port, 30);
  // If the thread does not start, looping_ stays false and the destructor skips loop_stop.
  result = mosquitto_loop_start(client_);
  if (result != MOSQ_ERR_SUCCESS) {
    error = mosquitto_strerror(result);
    return false;
  }
  looping_ = true;
  return true;
}

bool MqttClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
  // False until OnConnected's queued work has set connected_; messages go at QoS 1.
  if (client_ == nullptr || !connected_) return false;
  return mosquitto_publish(client_, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1,
                           retain) == MOSQ_ERR_SUCCESS;
}

bool MqttClient::PublishAndWait(const std::string& topic, const std::string& payload, bool retain,
                                std::chrono::milliseconds within) {
  if (client_ == nullptr || !connected_) return false;
  int id = 0;
  if (mosquitto_publish(client_, &id, topic.c_str(), int(payload.size()), payload.data(), 1,
                        retain) != MOSQ_ERR_SUCCESS) {
    return false;
  }
  auto until = std::chrono::steady_clock::now() + within;
  // Polls every 5 ms; lastPublished_ changes when the broker acknowledges a QoS 1 message, so a 2
  // s wait gives up after about 400 rounds.
  while (lastPublished_ != id && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return lastPublished_ == id;
}

void MqttClient::Published(mosquitto*, void* self, int messageId) {
  // Written on the network thread, not queued: the thread waiting in PublishAndWait is not running
  // the event loop.
  static_cast<MqttClient*>(self)->lastPublished_ = messageId;
}

void MqttClient::Subscribe(const std::string& pattern) {
  if (client_ != nullptr) mosquitto_subscribe(client_, nullptr, pattern.c_str(), 1);
}

void MqttClient::Connected(mosquitto*, void* self, int result) {
  auto* client = static_cast<MqttClient*>(self);
  QMetaObject::invokeMethod(
      client,
      [client, result] {
        // A nonzero result is the broker refusing the connection: reported as a disconnection with
        // the reason text, and connected_ stays false.
        if (result != 0) {
          if (client->OnDisconnected) client->OnDisconnected(mosquitto_connack_string(result));
          return;
        }
        client->connected_ = true;
        if (client->OnConnected) client->OnConnected();
      },
      Qt::QueuedConnection);
}

void MqttClient::Disconnected(mosquitto*, void* self, int result) {
  auto* client = static_cast<MqttClient*>(self);
  QMetaObject::invokeMethod(
      client,
      [client, result] {
        client->connected_ = false;
        if (client->OnDisconnected) {
          // A result of zero means this client asked to disconnect.
          client->OnDisconnected(result == 0 ? "disconnected" : mosquitto_strerror(result));
        }
      },
      Qt::QueuedConnection);
}

void MqttClient::Message(mosquitto*, void* self, const mosquitto_message* message) {
  auto* client = static_cast<MqttClient*>(self);
  // Topic and payload are copied here, because the library's message lives only during this
  // callback; an empty payload becomes an empty string.
  std::string topic = message->topic;
  std::string payload =
      message->payloadlen > 0
          ? std::string(static_cast<const char*>(message->payload), size_t(message->payloadlen))
          : std::string();
  bool retained = message->retain;
  QMetaObject::invokeMethod(
      client,
      [client, topic, payload, retained] {
        if (client->OnMessage) client->OnMessage(topic, payload, retained);
      },
      Qt::QueuedConnection);
}

}  // namespace vok
