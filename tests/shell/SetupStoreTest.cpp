/*
 * Tests StoreSetupPort, which writes the typed port text into vokRuvAD17I.ini, sets
 * connector.ComPortSetting from what it reads back, and announces Homeseer.Config once. The
 * fixture's setup opens the transmitter first and then clears the sent list, so each check counts
 * only the datagrams the store itself sent. A store that cannot write the file leaves the setting
 * alone, sends no announcement, and writes to both the error log and the event log.
 */
#include "shell/SetupStore.h"

#include <gtest/gtest.h>

#include "tests/connector/ConnectorFixture.h"

namespace vok {
namespace {

using testing::ReadFile;

class SetupStore : public testing::ConnectorFixture {
 protected:
  void SetUp() override {
    // InitHW opens the simulated device on the default port "1", which the last check in the first
    // test expects to survive every store.
    connector.InitHW(0);
    sender.sent.clear();
  }
  std::string SettingsText() const {
    return ReadFile(folder.Path() / "Config" / "vokRuvAD17I.ini");
  }
};

TEST_F(SetupStore, StoresTheTextAsTypedAndAnnouncesAgain) {
  // Each case gives the typed text, the exact file bytes, and the setting read back. An empty
  // entry reads back as the default "1", even though an empty value is written.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"3", "[GENERAL]\r\nCOMPORT=3\r\n", "3"},
      {"COM2", "[GENERAL]\r\nCOMPORT=COM2\r\n", "COM2"},
      {"", "[GENERAL]\r\nCOMPORT=\r\n", "1"},
      {" 2 ", "[GENERAL]\r\nCOMPORT= 2 \r\n", " 2"},  // lines are read trimmed
  };
  for (auto [typed, file, setting] : cases) {
    SCOPED_TRACE(typed);
    sender.sent.clear();
    // Clearing sent before each store lets the announcement count check exactly one per call.
    StoreSetupPort(global, connector, typed);
    EXPECT_EQ(SettingsText(), file);
    EXPECT_EQ(connector.ComPortSetting, setting);
    EXPECT_EQ(sender.OfClass("Homeseer.Config").size(), 1u);
  }
  EXPECT_EQ(device.OpenedPort(), "1") << "the transmitter keeps its port until the next start";
}

TEST_F(SetupStore, AFailureToStoreIsReportedAndGoesNoFurther) {
  std::filesystem::remove_all(folder.Path() / "Config");
  // A plain file named Config makes the settings file impossible to create, which is how the
  // failure path is reached.
  std::ofstream(folder.Path() / "Config") << "a plain file where the folder should be";
  StoreSetupPort(global, connector, "3");
  EXPECT_EQ(connector.ComPortSetting, "1");
  EXPECT_TRUE(sender.OfClass("Homeseer.Config").empty());
  std::string log = ErrorLog();
  EXPECT_EQ(log.rfind("xapvokCM17A SetupForm Form_unload 20 Cannot create settings file", 0), 0u)
      << log;
  std::vector<std::string> events = EventLog();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().rfind("SetupForm Form_unload Line 20 Cannot create settings file", 0), 0u)
      << events.back();
}

}  // namespace
}  // namespace vok
