// The connector's settings, their announcement and the hardware start.
#include "tests/connector/ConnectorFixture.h"

namespace vok {
namespace {

using namespace std::string_literals;
using testing::SentMessage;

// With no SetUp, each test chooses when, or whether, InitHW runs, and with which settings file.
class Start : public testing::ConnectorFixture {};

// Items in the data are split by \0, and key from value by \1; the s suffix makes a std::string
// that keeps the embedded \0 bytes, where a plain literal would end at the first one.
const SentMessage kAnnouncement{"", "Homeseer.Config", "Config.Query",
                                "File\1vokRuvAD17I.ini\0Section\1General\0Key\1ComPort"s};

TEST_F(Start, FillsTheVocabularyLoadsAnnouncesAndOpens) {
  // An empty string from InitHW means the start succeeded.
  EXPECT_EQ(connector.InitHW(0), "");
  ASSERT_EQ(connector.X10Commands.size(), 16u);
  EXPECT_EQ(connector.X10Commands[2], "on");
  EXPECT_EQ(connector.X10Commands[5], "bright");
  EXPECT_EQ(connector.X10Commands[15], "status_request");
  EXPECT_EQ(connector.SettingKeys, std::vector<std::string>{"ComPort"});
  EXPECT_EQ(connector.ComPortSetting, "1") << "no settings file: the default";
  // Without a settings file ComPort falls back to "1", and the file is written in Config.
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "Config" / "vokRuvAD17I.ini"));
  EXPECT_EQ(sender.OfClass("Homeseer.Config"), std::vector<SentMessage>{kAnnouncement});
  EXPECT_TRUE(connector.RF.RFReady);
  EXPECT_EQ(device.OpenedPort(), "1");
  EXPECT_EQ(EventLog(), std::vector<std::string>{"Port 1 opened for RF"});
  EXPECT_EQ(device.Decoder().Resets(), 1) << "powered up";
}

TEST_F(Start, ReadsThePortSetting) {
  const std::pair<const char*, const char*> cases[] = {
      {"[General]\nComPort=\n", "1"},
      {"[general]\ncomport=3\n", "3"},
      {"[General]\nComPort=/dev/serial/by-id/usb-X10\n", "/dev/serial/by-id/usb-X10"},
      {"[Other]\nComPort=4\n", "1"},
  };
  // Section and key names match in any case; rows with an empty value or with the key in another
  // section end at "1", and a device path is taken whole.
  for (auto [content, port] : cases) {
    SCOPED_TRACE(content);
    WriteSettings(content);
    connector.SetIniValue("COMPORT", "1");
    EXPECT_EQ(connector.ComPortSetting, port);
  }
  connector.ComPortSetting = "7";
  // Only ComPort is read, so an unknown key leaves an earlier value untouched.
  connector.SetIniValue("Other", "1");
  EXPECT_EQ(connector.ComPortSetting, "7") << "only ComPort is known";
}

TEST_F(Start, EachSettingsLoadAnnouncesOnce) {
  connector.InitHW(0);
  WriteSettings("[General]\nComPort=2\n");
  // Loading again reads ComPort=2 and sends a second announcement, but port "1", opened at start,
  // stays open.
  connector.InitIniKeys();
  EXPECT_EQ(connector.ComPortSetting, "2");
  EXPECT_EQ(sender.OfClass("Homeseer.Config").size(), 2u);
  EXPECT_EQ(device.OpenedPort(), "1") << "the open port stays until the next start";
}

TEST_F(Start, InitRFRunsOnceAndNeedsAPort) {
  connector.InitHW(0);
  // A second InitApplication opens and resets nothing more.
  connector.InitApplication();
  EXPECT_EQ(device.Opens(), 1);
  EXPECT_EQ(device.Decoder().Resets(), 1);

  testing::RecordingShell otherShell;
  SimulatedCM17A otherDevice;
  Connector unset(global, otherDevice, otherShell);
  sender.sent.clear();
  // A connector without a port setting gets no device from InitRF(""), stays not ready and sends
  // nothing.
  unset.RF.InitRF("");
  EXPECT_FALSE(unset.RF.RFReady);
  EXPECT_EQ(unset.RF.RFDevice, nullptr);
  EXPECT_TRUE(sender.sent.empty()) << "nothing logged";
}

TEST_F(Start, PortThatCannotBeOpenedIsReportedOnce) {
  // "x!2" names no serial port, so the start leaves RF not ready while RFPort keeps the setting.
  WriteSettings("[General]\nComPort=x!2\n");
  std::vector<std::string> lines;
  global.EchoEventLog = true;
  // EchoEventLog copies each report to standard error as well, captured here in lines.
  global.WriteStandardError = [&](const std::string& line) { lines.push_back(line); };
  connector.InitHW(0);
  EXPECT_FALSE(connector.RF.RFReady);
  EXPECT_EQ(connector.RF.RFPort, "x!2");
  EXPECT_EQ(EventLog(), std::vector<std::string>{
                            "OpenRFPort No such serial port: 0OpenPort (ComPort setting x!2)"});
  EXPECT_EQ(ErrorLog(),
            "xapvokCM17A OpenRFPort No such serial port: 0OpenPort (ComPort setting x!2) 0 \r\n");
  // A person reads the reason as a sentence; the network and the log keep
  // the text itself.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "xapvokCM17A: ComPort x!2 is no serial port",
                       "xapvokCM17A: OpenRFPort no such serial port: 0 (opening the port) "
                       "(ComPort setting x!2)"}));
  // LastFailure holds the same sentence as standard error, without the program prefix.
  EXPECT_EQ(global.LastFailure,
            "OpenRFPort no such serial port: 0 (opening the port) (ComPort setting x!2)");
}

// The [X10] settings: "1" turns each on, anything else leaves it off.
TEST_F(Start, X10SettingsAreReadAtStartUp) {
  struct X10SettingsCase {
    const char* section;
    bool dimSteps;
    bool houseCommands;
  };
  // No [X10] section leaves both off; names match in any case and spaces around 1 are ignored,
  // while "yes", "true" and "0" leave a switch off.
  const X10SettingsCase cases[] = {
      {"", false, false},
      {"[X10]\nDimSteps=1\nHouseCommands=1\n", true, true},
      {"[x10]\ndimsteps= 1 \nHouseCommands=yes\n", true, false},
      {"[X10]\nDimSteps=0\nHouseCommands=true\n", false, false},
  };
  for (const X10SettingsCase& test : cases) {
    SCOPED_TRACE(test.section);
    WriteSettings("[General]\nComPort=1\n" + std::string(test.section));
    testing::RecordingShell otherShell;
    SimulatedCM17A otherDevice;
    // A new Connector per row, so the switches come only from that row's file.
    Connector fresh(global, otherDevice, otherShell);
    fresh.InitHW(0);
    EXPECT_EQ(fresh.DimSteps, test.dimSteps);
    EXPECT_EQ(fresh.HouseCommands, test.houseCommands);
  }
  sender.sent.clear();
  // The announcement from this start never names the X10 settings.
  connector.InitHW(0);
  for (const testing::SentMessage& sent : sender.OfClass("Homeseer.Config")) {
    EXPECT_EQ(sent.data.find("X10"), std::string::npos) << "not announced";
  }
}

TEST_F(Start, SpacesAroundADevicePathAreNotPartOfIt) {
  WriteSettings("[General]\nComPort= /dev/serial/by-id/usb-X10 \n");
  connector.InitHW(0);
  // The spaces around the path are trimmed before the port is opened.
  EXPECT_EQ(device.OpenedPort(), "/dev/serial/by-id/usb-X10") << "not read as port 0";
}

TEST_F(Start, FailedPowerUpIsReported) {
  // The line fault fires during power-up, so the start fails with one event-log line and one
  // error-log line.
  device.LineFault = XapError(5, "Input/output error");
  connector.InitHW(0);
  EXPECT_FALSE(connector.RF.RFReady);
  EXPECT_EQ(EventLog(), std::vector<std::string>{"OpenRFPort  Line 40 Input/output error"});
  EXPECT_EQ(ErrorLog(), "xapvokCM17A OpenRFPort  40 Input/output error\r\n");
}

}  // namespace
}  // namespace vok
