// The connector's dispatch of whole datagrams, on the simulated CM17A with
// no frame pause. Every input must keep these properties:
// - no frame unless the input is an X10 request addressed to this node;
// - the receive queue's look at the header reads the class, source and
//   target the parse reads, so it counts exactly the requests carried out;
// - at most 256 frames, for the first 256 devices of the list;
// - the frames follow the device list: each is for the house of a later
//   device than the one before, with the requested function (by steps, a
//   unit's on frame and then its steps; a house command once a house),
//   with the [X10] settings on or off;
// - every message sent composes into a text that parses back into exactly
//   the items given, and holds no control character but its line ends.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "cm17a/SimulatedCM17A.h"
#include "connector/Connector.h"
#include "support/TextCase.h"
#include "tests/xap/RecordingSender.h"
#include "xap/Heartbeat.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"
#include "xap/XapMessage.h"

namespace {

constexpr const char* kNode = "vok.CM17A.PC1";

struct NoShell : vok::ConnectorShell {
  void SwapIcons() override {}
  void ShowSetupForm() override {}
};

// One connector for the whole run, in a folder removed at exit.
struct Rig {
  Rig() : device([this] { return ticks; }), connector(global, device, shell) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vok-fuzz-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    global.BasePath = folder;
    std::filesystem::create_directories(folder + "/Data");
    global.XapSource = kNode;
    global.XapUID = "FF004700";
    global.HeaderPrefix = vok::BuildHeaderPrefix();
    global.XapReady = true;
    global.Sender = &sender;
    connector.SetFramePacing(
        0, std::nullopt, [](std::chrono::milliseconds) {}, nullptr);
    connector.RF.Ticks = [this] { return ticks += 100; };
    connector.InitHW(0);
  }
  ~Rig() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string folder;
  vok::XapGlobal global;
  vok::testing::RecordingSender sender;
  NoShell shell;
  int64_t ticks = 0;
  vok::SimulatedCM17A device;
  vok::Connector connector;
};

// A broken property names its line before the fuzzer stops.
[[noreturn]] void Broken(int line) {
  std::fprintf(stderr, "DispatchFuzz: the property at line %d does not hold\n", line);
  __builtin_trap();
}
#define Check(property) ((property) ? void() : Broken(__LINE__))

const char* FunctionOf(const std::string& command) {
  if (command == "on") return "On";
  if (command == "off") return "Off";
  if (command == "dim") return "Dim";
  if (command == "bright") return "Bright";
  if (command == "all_units_off") return "All units off";
  if (command == "all_lights_on") return "All lights on";
  if (command == "all_lights_off") return "All lights off";
  return nullptr;
}

// The frames against the request they came from and the connector's
// settings (by steps, a unit's on frame and then its steps; house commands
// one frame a house).
void CheckFrames(const vok::XapMessage& request, const std::vector<vok::X10Frame>& frames,
                 bool steps, bool houses) {
  if (frames.empty()) return;
  Check(frames.size() <= vok::Connector::kMaxFramesPerRequest);
  Check(vok::IsX10RequestFor(request.msgClass(), request.msgTarget(), kNode));
  std::string command = vok::ToLowerAscii(request.GetItem("xAP-X10.request", "command"));
  const char* function = FunctionOf(command);
  Check(function != nullptr);
  bool house = command.starts_with("all_");
  Check(!house || houses);
  bool stepping = steps && (command == "dim" || command == "bright");
  std::string devices = request.GetItem("xAP-X10.request", "device");
  std::vector<char> pieces;  // the house of each of the first 256 devices, in order
  for (size_t start = 0; pieces.size() < vok::Connector::kMaxDevicesPerRequest;) {
    size_t comma = devices.find(',', start);
    pieces.push_back(start < devices.size() && devices[start] != ','
                         ? char(std::toupper(static_cast<unsigned char>(devices[start])))
                         : '\0');
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  size_t next = 0;
  char addressed = '\0';  // by steps: the house of the unit the last on frame addressed
  std::vector<char> housesSent;
  for (const vok::X10Frame& frame : frames) {
    Check(frame.valid);
    if (stepping && frame.command != "On") {
      Check(frame.command == function && frame.house == addressed);
      continue;
    }
    Check(frame.command == (stepping ? "On" : function));
    if (house) {
      // A house not sent before, whose first device comes after the last.
      Check(std::find(housesSent.begin(), housesSent.end(), frame.house) == housesSent.end());
      housesSent.push_back(frame.house);
    }
    while (next < pieces.size() && pieces[next] != frame.house) ++next;
    Check(next < pieces.size());
    ++next;
    addressed = frame.house;
  }
}

// One message sent, composed as the transport composes it.
void CheckSent(vok::XapGlobal& global, const vok::testing::SentMessage& sent) {
  std::string text =
      vok::ComposeSendMessage(global, sent.target, sent.xapClass, sent.section, sent.data, {}, {});
  for (unsigned char c : text) Check(c == '\n' || (c >= 0x20 && c != 0x7f));
  vok::XapMessage parsed;
  parsed.FromXap(text);
  Check(parsed.msgClass() == sent.xapClass);
  const vok::ItemCollection* body = parsed.msgCollection(0);  // the body block
  Check(body != nullptr);
  std::vector<vok::SendItem> given = vok::SplitSendData(sent.data);
  const auto& entries = body->Entries();
  Check(entries.size() == given.size());
  for (size_t i = 0; i < given.size(); ++i) {
    Check(vok::ToLowerAscii(entries[i].key) == vok::ToLowerAscii(given[i].first));
    Check(parsed.GetItem(sent.section, given[i].first) == given[i].second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  std::string text(reinterpret_cast<const char*>(data), size);
  vok::XapMessage request;
  request.FromXap(text);
  vok::HeaderFields header = vok::ScanHeader(text);
  Check(header.xapClass == request.msgClass());
  Check(header.source == request.msgSource());
  Check(header.target == request.msgTarget());
  Check(vok::IsX10RequestFor(header.xapClass, header.target, kNode) ==
        vok::IsX10RequestFor(request.msgClass(), request.msgTarget(), kNode));

  // Each input runs with the [X10] settings on or off, by its own hash.
  bool settings = (std::hash<std::string>{}(text)&1) != 0;
  rig.connector.DimSteps = settings;
  rig.connector.HouseCommands = settings;
  rig.device.ForgetHistory();
  rig.sender.sent.clear();
  rig.connector.Readmessage(text);
  CheckFrames(request, rig.device.Decoder().Frames(), settings, settings);
  for (const vok::testing::SentMessage& sent : rig.sender.sent) CheckSent(rig.global, sent);
  return 0;
}
