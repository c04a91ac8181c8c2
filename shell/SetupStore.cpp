/*
 * Saves the port text, then re-reads the settings through InitIniKeys; a failed save is caught,
 * reported and skips the re-read.
 */
#include "shell/SetupStore.h"

#include "connector/Connector.h"
#include "xap/XapGlobal.h"

namespace vok {

void StoreSetupPort(XapGlobal& global, Connector& connector, std::string_view portText) {
  try {
    global.Facade().SaveIniSetting("General", "ComPort", portText, kSettingsFile);
  } catch (...) {
    global.Errors.CatchCurrent(20);
    global.ReportFailure("SetupForm Form_unload");
    return;
  }
  connector.InitIniKeys();
}

}  // namespace vok
