// The connector's dispatch of whole datagrams, on the simulated CM17A with
// no frame pause. Every input must keep these properties:
// - no frame unless the input is an X10 request addressed to this node;
// - the receive queue's look at the header reads the class, source and
//   target the parse reads, so it counts exactly the requests carried out;
// - no more frames than the first 256 devices of the list;
// - the frames follow the device list: each is for the house of a later
//   device than the one before, with the requested function;
// - every message sent composes into a text that parses back into exactly
//   the items given, and holds no control character but its line ends.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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
  return nullptr;
}

// The frames against the request they came from.
void CheckFrames(const vok::XapMessage& request, const std::vector<vok::X10Frame>& frames) {
  if (frames.empty()) return;
  Check(vok::IsX10RequestFor(request.msgClass(), request.msgTarget(), kNode));
  const char* function =
      FunctionOf(vok::ToLowerAscii(request.GetItem("xAP-X10.request", "command")));
  Check(function != nullptr);
  std::string devices = request.GetItem("xAP-X10.request", "device");
  std::vector<char> houses;  // of the first 256 devices, in order
  for (size_t start = 0; houses.size() < vok::Connector::kMaxDevicesPerRequest;) {
    size_t comma = devices.find(',', start);
    houses.push_back(start < devices.size() && devices[start] != ','
                         ? char(std::toupper(static_cast<unsigned char>(devices[start])))
                         : '\0');
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  Check(frames.size() <= houses.size());
  size_t next = 0;
  for (const vok::X10Frame& frame : frames) {
    Check(frame.valid && frame.command == function);
    while (next < houses.size() && houses[next] != frame.house) ++next;
    Check(next < houses.size());
    ++next;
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

  rig.device.ForgetHistory();
  rig.sender.sent.clear();
  rig.connector.Readmessage(text);
  CheckFrames(request, rig.device.Decoder().Frames());
  for (const vok::testing::SentMessage& sent : rig.sender.sent) CheckSent(rig.global, sent);
  return 0;
}
