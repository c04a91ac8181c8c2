#pragma once

#include <string>
#include <vector>

namespace vok {

// A serial port as the setup window lists it: the path to put in the box (a
// stable /dev/serial/by-id name where there is one) and the device it names.
struct ListedPort {
  std::string path;
  std::string device;
};

// The serial ports that exist, as the serial port library lists them, by
// their /dev/serial/by-id names where they have one. Listing opens no
// device: opening one moves DTR and RTS, which powers a CM17A.
std::vector<ListedPort> ListPortsForSetup(const std::string& byIdFolder = "/dev/serial/by-id");

}  // namespace vok
