#include "support/Homeseer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/SettingsFixture.h"

namespace vok {

// Reaches the facade's private device table loader.
class HomeseerTestAccess {
 public:
  // Declared outside the unnamed namespace so that its name is vok::HomeseerTestAccess; a class
  // inside that namespace would be a different type from the one the facade grants access to.
  static void LoadDeviceTable(Homeseer& host) { host.LoadDeviceTable(); }
};

namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

class Facade : public testing::SettingsFixture {
 protected:
  // The fixture base is built first, so folder and global exist when host takes them.
  Facade() : host(global, folder.String()) {}
  Homeseer host;
};

TEST_F(Facade, MissingSettingsFileGivesTheDefaultAndIsCreated) {
  // A read of a missing file both returns the caller's default and leaves an empty file behind.
  EXPECT_EQ(host.GetIniSetting("General", "ComPort", "1", "vokRuvAD17I.ini"), "1");
  EXPECT_TRUE(fs::is_regular_file(folder.Path() / "Config" / "vokRuvAD17I.ini"));
}

TEST_F(Facade, SavedSettingReadsBackAndKeepsTheOldFile) {
  Write("Config/vokRuvAD17I.ini", "[General]\r\nComPort=1\r\n");
  host.SaveIniSetting("General", "ComPort", "3", "vokRuvAD17I.ini");
  // Lower-case section and key still find the value, because lookups ignore case.
  EXPECT_EQ(host.GetIniSetting("general", "comport", "1", "vokRuvAD17I.ini"), "3");
  EXPECT_EQ(ReadFile(folder.Path() / "Config" / "vokRuvAD17I.ini"), "[GENERAL]\r\nCOMPORT=3\r\n");
  EXPECT_EQ(ReadFile(folder.Path() / "Config" / "vokRuvAD17I.ini_bck"),
            "[General]\r\nComPort=1\r\n");
}

TEST_F(Facade, SectionListingJoinsPairsWithNul) {
  Write("Config/x.ini", "[S]\r\nA=1\r\nb=2\r\n[Empty]\r\n");
  // The section name matches without regard to case and keys come back upper-cased ("b" becomes
  // "B"). The pairs are joined by a NUL, 7 bytes in all, and an empty or absent section gives "=".
  EXPECT_EQ(host.GetINISection("s", "x.ini"), std::string("A=1\0B=2", 7));
  EXPECT_EQ(host.GetINISection("Empty", "x.ini"), "=");
  EXPECT_EQ(host.GetINISection("Missing", "x.ini"), "=");
}

TEST_F(Facade, PathsAreTheBaseFolder) {
  EXPECT_EQ(host.GetAppPath(), folder.String());
  EXPECT_EQ(host.GetHSPath(), folder.String());
  EXPECT_EQ(host.GetDBPath(), folder.String());
  EXPECT_EQ(host.LogFilePath(), global.ErrorLogPath());
  EXPECT_EQ(host.SettingsFile("vokXap.ini"), (folder.Path() / "Config" / "vokXap.ini").string());
}

TEST_F(Facade, WritelogAppendsToTheExistingErrorLogOnly) {
  // Writelog only appends: with no error log yet it throws, and once LogError has created the log
  // under Data it adds to it.
  EXPECT_THROW(host.Writelog("first", "second"), XapError);
  fs::create_directories(folder.Path() / "Data");
  global.LogError("xapvokCM17A", "Main Load");
  host.Writelog("first", "second");
  std::string log = ReadFile(global.ErrorLogPath());
  const std::string head = "xapvokCM17A Main Load 0 \r\n";
  // After the head come 19 characters the test leaves unchecked, then 15 for "\tfirst\tsecond\r\n"
  // (1+5+1+6+2).
  ASSERT_EQ(log.size(), head.size() + 19 + 15);
  EXPECT_EQ(log.substr(0, head.size()), head);
  EXPECT_EQ(log.substr(head.size() + 19), "\tfirst\tsecond\r\n");
}

TEST_F(Facade, DevicesByExactName) {
  // DeviceExists gives -1 for absent and 1 for present, NewDevice gives 0, and names match
  // exactly, so "LAMP" is absent and a second "Lamp" throws.
  EXPECT_EQ(host.DeviceExists("Lamp"), -1);
  EXPECT_EQ(host.NewDevice("Lamp"), 0);
  EXPECT_EQ(host.DeviceExists("Lamp"), 1);
  EXPECT_EQ(host.DeviceExists("LAMP"), -1);
  EXPECT_THROW(host.NewDevice("Lamp"), XapError);

  host.SetDeviceValue("Lamp", 42);
  host.SetDeviceString("Lamp", "Hall");
  // Status 2 reads as on and 3 as off, per isOn and isOff.
  host.SetDeviceStatus("Lamp", 2);
  auto when = std::chrono::system_clock::time_point(std::chrono::hours(1000));
  host.SetDeviceLastChange("Lamp", when);
  EXPECT_EQ(host.DeviceValue("Lamp"), 42);
  EXPECT_EQ(host.DeviceString("Lamp"), "Hall");
  EXPECT_TRUE(host.isOn("Lamp"));
  EXPECT_FALSE(host.isOff("Lamp"));
  host.SetDeviceStatus("Lamp", 3);
  EXPECT_TRUE(host.isOff("Lamp"));
  EXPECT_EQ(host.DeviceLastChange("Lamp"), when);
}

TEST_F(Facade, UnknownDevicesReadEmptyAndTakeNothing) {
  // The setters on an unknown name create nothing: every read gives zero or empty and the count
  // stays 0.
  host.SetDeviceValue("ghost", 5);
  host.SetDeviceString("ghost", "x");
  host.SetDeviceStatus("ghost", 2);
  host.SetDeviceLastChange("ghost", std::chrono::system_clock::now());
  EXPECT_EQ(host.DeviceValue("ghost"), 0);
  EXPECT_EQ(host.DeviceString("ghost"), "");
  EXPECT_EQ(host.DeviceStatus("ghost"), 0);
  EXPECT_FALSE(host.isOn("ghost") || host.isOff("ghost"));
  EXPECT_EQ(host.DeviceLastChange("ghost"), std::chrono::system_clock::time_point{});
  EXPECT_EQ(host.DeviceCount(), 0u);
}

TEST_F(Facade, DeviceTableLoadsTheDatabaseSection) {
  // Only [Database] is loaded, and names are upper-cased. The leading "/" is not part of the
  // stored name, since "[ATTIC]" matches exactly.
  Write("Config/vokTemperature.ini", "[Database]\r\n/[Attic]=1\r\nkitchen=2\r\n[Other]\r\nx=1\r\n");
  HomeseerTestAccess::LoadDeviceTable(host);
  EXPECT_EQ(host.DeviceCount(), 2u);
  EXPECT_EQ(host.DeviceExists("[ATTIC]"), 1);
  EXPECT_EQ(host.DeviceExists("KITCHEN"), 1);
}

TEST(StringItem, PicksAPieceCountedFromOne) {
  struct Case {
    const char* text;
    int position;
    const char* delimiter;
    const char* piece;
  };
  // A position past the last piece, or an empty text, gives "". Adjacent delimiters give an empty
  // piece, a delimiter may span several characters, and an empty delimiter returns the whole text.
  const Case cases[] = {{"a,b,c", 2, ",", "b"}, {"a,b,c", 1, ",", "a"}, {"a,b,c", 4, ",", ""},
                        {"", 1, ",", ""},       {"a::b", 2, "::", "b"}, {"a,,c", 2, ",", ""},
                        {"abc", 1, "", "abc"}};
  for (const Case& test : cases) {
    EXPECT_EQ(Homeseer::StringItem(test.text, test.position, test.delimiter), test.piece)
        << test.text << " @" << test.position;
  }
  // Counting starts at one, so position 0 throws.
  EXPECT_THROW(Homeseer::StringItem("a,b", 0, ","), XapError);
}

TEST(Records, StartEmptyAndKeepWhatTheyAreGiven) {
  Device device;
  EXPECT_EQ(device.ref(), 0);
  EXPECT_EQ(device.DeviceLastChange, std::chrono::system_clock::time_point{});
  device.index = 7;
  // ref() reports whatever index holds.
  EXPECT_EQ(device.ref(), 7);
  device.setDeviceCode(std::string("ignored"));

  Sensor sensor;
  EXPECT_FALSE(sensor.ReversePolarity);
  EXPECT_EQ(sensor.Calibration, 0.0f);
  sensor.Calibration = 0.5f;
  EXPECT_EQ(sensor.Calibration, 0.5f);
}

}  // namespace
}  // namespace vok
