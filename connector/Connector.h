#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cm17a/CM17AModule.h"

namespace vok {

class XapGlobal;

// What the connector asks of the program's visible side.
class ConnectorShell {
 public:
  virtual ~ConnectorShell() = default;
  // Shows the activity picture while a request is transmitted.
  virtual void SwapIcons() = 0;
  // Opens the setup window (a configuration tool asked for it).
  virtual void ShowSetupForm() = 0;
};

// The connector logic: its settings and their announcement, the X10
// vocabulary, the hardware start and the reaction to received messages. It
// also tells the network what the transmitter did.
class Connector : private RFReports {
 public:
  Connector(XapGlobal& global, SerialLines& port, ConnectorShell& shell);

  // Start-up (named InitHW, "initialise the hardware", as every connector of
  // this family names it): fills the vocabulary and the setting lists, loads and
  // announces the settings, opens the CM17A. The argument is not used; the
  // result is always empty.
  std::string InitHW(int32_t unused = 0);
  void InitApplication();

  // Loads one setting into memory ("ComPort" only).
  void SetIniValue(std::string_view key, std::string_view defaultValue);
  // Loads every setting and announces where it lives ("Config.Query").
  void InitIniKeys();

  // How frames are paced (a pause before each, or a least gap between
  // them when one is given) and cut short; applied when the transmitter is
  // created at start-up.
  void SetFramePacing(int32_t frameWaitMilliseconds, std::optional<int32_t> frameGapMilliseconds,
                      CWaitNDispatch::PassTime passTime, std::function<bool()> stopRequested);
  // The transmitter's state, for the setup window's status.
  const CM17AModule& Transmitter() const { return RF; }

  // Reacts to one received message text (taken over, not copied).
  void Readmessage(std::string text);

  // The bounds of one X10 request: devices handled, refusals reported one
  // by one (the rest are counted in one report).
  static constexpr size_t kMaxDevicesPerRequest = 256;
  static constexpr size_t kMaxFramesPerRequest = 256;
  static constexpr int kRefusalReports = 5;
  // The most dim or bright steps one device of a request is sent.
  static constexpr int16_t kMaxDimSteps = 32;

  // Settings of the [X10] section, read at start-up ("1" turns each on):
  // dim and bright by steps (the unit's on frame, then one frame a step),
  // and the commands to a whole house (all_units_off, all_lights_on,
  // all_lights_off). Off, a dim or bright is one frame and a house command
  // is refused.
  bool DimSteps = false;
  bool HouseCommands = false;
  void LoadX10Settings();

  std::vector<std::string> X10Commands;
  std::vector<std::string> SettingKeys;
  std::vector<std::string> SettingDefaults;
  std::string ComPortSetting;
  CM17AModule RF;

 private:
  // What the transmitter reports, as events and event-log messages.
  void FrameSent(std::string_view device, int16_t code, const std::string* count) override;
  void RFNotice(std::string_view text) override;
  void RFRefusal(std::string_view text, std::string_view readable) override;
  void RFFailure(std::string_view text, std::string_view readable) override;
  ErrorState& PendingError() override;
  std::chrono::steady_clock::time_point RFNow() override;

  bool TargetAccepted(const class XapMessage& message) const;
  void HandleX10Request(const XapMessage& message);
  // Send a request's frames; each gives the count of pieces refused for
  // the request's bounds.
  long SendToUnits(std::string_view devices, X10Function code, int16_t count);
  long SendToHouses(std::string_view devices, X10Function code);
  bool Stopping() const;
  void HandleEcho(const XapMessage& message);
  void HandleRole(const XapMessage& message);
  void HandleConfig(const XapMessage& message);

  XapGlobal& global_;
  ConnectorShell& shell_;
};

// The connector's settings file and its one key.
inline constexpr std::string_view kSettingsFile = "vokRuvAD17I.ini";

}  // namespace vok
