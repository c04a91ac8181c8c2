#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cm17a/SimulatedCM17A.h"
#include "connector/Connector.h"
#include "tests/TempFolder.h"
#include "tests/connector/X10Requests.h"
#include "tests/xap/RecordingSender.h"
#include "xap/XapGlobal.h"

namespace vok::testing {

// Counts what the connector asks of the window side.
struct RecordingShell : ConnectorShell {
  void SwapIcons() override { ++swaps; }
  void ShowSetupForm() override { ++setupShown; }
  int swaps = 0;
  int setupShown = 0;
};

// A connector on the simulated CM17A with a fake clock, sending into a
// recorder, with its settings in a temporary base folder.
class ConnectorFixture : public ::testing::Test {
 protected:
  ConnectorFixture() : device([this] { return ticks; }), connector(global, device, shell) {
    global.BasePath = folder.String();
    std::filesystem::create_directories(folder.Path() / "Data");
    global.ExePath = "/opt/vok/xapvokCM17A";
    global.XapSource = "vok.CM17A.PC1";
    global.XapReady = true;
    global.Sender = &sender;
    connector.RF.WaitPassTime = [](std::chrono::milliseconds) {};
    connector.RF.Ticks = [this] { return ticks += 100; };
  }

  void WriteSettings(const std::string& content) {
    std::filesystem::create_directories(folder.Path() / "Config");
    std::ofstream(folder.Path() / "Config" / "vokRuvAD17I.ini") << content;
  }

  // The frames the simulated CM17A decoded, as "D5 AA 60 00 AD  A1 On".
  std::vector<std::string> Frames() const {
    std::vector<std::string> frames;
    for (const X10Frame& frame : device.Decoder().Frames()) frames.push_back(DescribeFrame(frame));
    return frames;
  }

  // The Data item of each event-log message sent.
  std::vector<std::string> EventLog() const {
    std::vector<std::string> events;
    for (const SentMessage& message : sender.OfClass("Homeseer.Event")) {
      events.push_back(std::string(SplitSendData(message.data).at(2).second));
    }
    return events;
  }

  std::string ErrorLog() const { return ReadFile(global.ErrorLogPath()); }

  TempFolder folder;
  XapGlobal global;
  RecordingSender sender;
  RecordingShell shell;
  int64_t ticks = 0;  // microseconds, 100 more at every reading
  SimulatedCM17A device;
  Connector connector;
};

}  // namespace vok::testing
