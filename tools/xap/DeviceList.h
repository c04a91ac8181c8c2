#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vok {

// X10 devices as `xap x10` and the bridge's unit lists take them: a
// comma-separated list (spaces around the commas do not count) of units A1
// to P16 in either case, or ranges within one house (A1-A4), expanded in
// order; with housesAllowed a house letter alone (A) too. Each device comes
// out upper-cased (a5, A5); repeats stay. Anything else (A01, A1x, A17,
// Q1, an empty piece) is refused with the reason.
struct DeviceList {
  std::vector<std::string> devices;
  std::string error;
};
DeviceList ParseDeviceList(std::string_view text, bool housesAllowed);

}  // namespace vok
