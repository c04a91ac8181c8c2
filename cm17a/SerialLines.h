#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vok {

// A serial port as the CM17A uses it: only its DTR and RTS lines; no data is
// ever written or read. Failures throw XapError with a number and the
// platform's description.
class SerialLines {
 public:
  virtual ~SerialLines() = default;

  // Opens the port a setting names (see SerialDeviceFor) at 4800 baud, no
  // parity, 8 data bits, 1 stop bit, without handshaking.
  virtual void Open(const std::string& portSetting) = 0;
  virtual bool IsOpen() const = 0;
  virtual void SetDtr(bool up) = 0;
  virtual void SetRts(bool up) = 0;
  virtual void Close() = 0;
};

// The device a port setting names: port n is /dev/ttyS(n-1) on Linux and
// COMn on Windows; a setting that starts with "/" is a device path, resolved
// through links so that every program locks the same name. Nothing for a
// port number below 1 or a setting that is neither ("COM2" reads as 0).
std::optional<std::string> SerialDeviceFor(std::string_view portSetting);

// A ComPort setting as people type it, in the form the driver takes (a port
// number or a device path): spaces around it do not count; digits are a
// port number, and so is COM<n> in any case; a text starting with "/" is a
// path; a name such as ttyUSB0 is /dev/<name>. Anything else is read as
// its leading number, as it always was (nothing when that overflows).
std::optional<std::string> PortForDriver(std::string_view setting);

// What a ComPort setting names, for people: the device, or "no serial port".
std::string DescribePortSetting(std::string_view setting);

// The error numbers of a port that does not exist, and of one another
// program holds (Qt's "permission error" number, which a lock held by
// another program gives).
inline constexpr int kErrorNoSuchPort = 1;
inline constexpr int kErrorPortInUse = 2;

// The platform's serial port.
std::unique_ptr<SerialLines> MakeQtSerialLines();

}  // namespace vok
