#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vok {

// One entry of the host facade's device table. A plain record: it stores
// and returns what it is given, and converts nothing.
struct Device {
  int32_t index = 0;
  int32_t ref() const { return index; }
  // Accepted for compatibility with hosts that hand a device code over; the
  // record keeps none of it.
  template <typename Any>
  void setDeviceCode(const Any&) {}

  int32_t DeviceValue = 0;
  std::string DeviceString;
  int16_t DeviceStatus = 0;  // the facade reads 2 as on and 3 as off
  std::chrono::system_clock::time_point DeviceLastChange{};
  std::string Location;
  std::string Dev_type_string;
  std::string HC;
  std::string DC;
  std::string Interface;
  int32_t Misc = 0;
  int16_t IoType = 0;
  std::string Name;
};

// One sensor's description. Nothing in the connector creates one.
struct Sensor {
  std::string SerialNumber;
  int16_t FunctionType = 0;
  float Calibration = 0;
  int16_t DisplayIndex = 0;
  int16_t SensorIndex = 0;
  std::string port;
  float History = 0;
  bool ReversePolarity = false;
};

}  // namespace vok
