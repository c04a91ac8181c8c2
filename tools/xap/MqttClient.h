#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

struct mosquitto;
struct mosquitto_message;

namespace vok {

// What the bridge needs of a broker.
struct MqttConnection {
  std::string host = "localhost";
  int port = 1883;
  std::string username;
  std::string password;
  std::string caFile;  // TLS on when given
  std::string clientId;
  // The last will: published by the broker when the client is gone.
  std::string willTopic;
  std::string willPayload;
};

// A client of an MQTT broker on libmosquitto. Its network runs on a thread
// of the library's own, which reconnects with a growing delay (1 s up to
// 30 s) whenever the broker goes away; every callback is brought over to
// the Qt event loop, so the bridge runs on one thread as the rest does.
class MqttClient : public QObject {
 public:
  explicit MqttClient(MqttConnection connection);
  ~MqttClient() override;
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Starts connecting; false (with the reason) when the library refuses the
  // settings. The connection itself may come later.
  bool Start(std::string& error);
  bool Connected() const { return connected_; }
  // False when the message could not be handed to the library (the broker
  // is away); retained messages stay with the broker.
  bool Publish(const std::string& topic, const std::string& payload, bool retain);
  // The same, waiting (up to the time) until the broker has it: for the
  // last word before the client goes.
  bool PublishAndWait(const std::string& topic, const std::string& payload, bool retain,
                      std::chrono::milliseconds within);
  void Subscribe(const std::string& pattern);

  std::function<void()> OnConnected;
  std::function<void(const std::string& reason)> OnDisconnected;
  std::function<void(const std::string& topic, const std::string& payload, bool retained)>
      OnMessage;

 private:
  static void Connected(mosquitto*, void* self, int result);
  static void Disconnected(mosquitto*, void* self, int result);
  static void Message(mosquitto*, void* self, const mosquitto_message* message);
  static void Published(mosquitto*, void* self, int messageId);

  MqttConnection connection_;
  mosquitto* client_ = nullptr;
  bool connected_ = false;
  bool looping_ = false;
  std::atomic<int> lastPublished_{-1};  // written by the network thread
};

}  // namespace vok
