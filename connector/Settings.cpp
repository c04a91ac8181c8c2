// The connector's settings and the "Config.Query" announcement.
#include "connector/Connector.h"
#include "support/TextCase.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"

namespace vok {

void Connector::SetIniValue(std::string_view key, std::string_view defaultValue) {
  try {
    // Only "ComPort", in any case, is loaded; any other key is skipped here but still announced by
    // InitIniKeys.
    if (ToLowerAscii(key) == "comport") {
      ComPortSetting =
          global_.Facade().GetIniSetting("General", "ComPort", defaultValue, kSettingsFile);
    }
  } catch (...) {
    global_.Errors.CatchCurrent(10);
    global_.SendEventLog(kProgramTag, "SetIniValue");
  }
}

void Connector::LoadX10Settings() {
  try {
    auto enabled = [this](std::string_view key) {
      // A setting is on only when its value is exactly "1" after trimming spaces; a missing key
      // reads as "" and is off.
      return TrimSpaces(global_.Facade().GetIniSetting("X10", key, "", kSettingsFile)) == "1";
    };
    DimSteps = enabled("DimSteps");
    HouseCommands = enabled("HouseCommands");
  } catch (...) {
    // A throw leaves each flag that was not yet assigned at its earlier value.
    global_.Errors.CatchCurrent(10);
    global_.SendEventLog(kProgramTag, "LoadX10Settings");
  }
}

void Connector::InitIniKeys() {
  int label = 10;
  try {
    for (size_t i = 0; i < SettingKeys.size(); ++i) {
      label = 20;
      // SetIniValue catches its own errors, so the announcement still goes out, but at(i) throws
      // if a key has no default.
      SetIniValue(SettingKeys[i], SettingDefaults.at(i));
      label = 30;
      // Where the setting lives; its value never travels.
      global_.SendXap(
          "", "Homeseer.Config", "Config.Query",
          JoinSendData({{"File", kSettingsFile}, {"Section", "General"}, {"Key", SettingKeys[i]}}));
    }
  } catch (...) {
    global_.Errors.CatchCurrent(label);
    global_.SendEventLog(kProgramTag, "InitIniKeys");
  }
}

}  // namespace vok
