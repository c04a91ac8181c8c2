// The X10 vocabulary and the hardware start.
#include "cm17a/SerialLines.h"
#include "connector/Connector.h"
#include "support/TextSplit.h"
#include "xap/XapGlobal.h"

namespace vok {

namespace {

// The command words by X10 function code.
const char* const kX10Words[16] = {
    "all_units_off", "all_lights_on",  "on",        "off",          "dim",
    "bright",        "all_lights_off", "extended",  "hail_request", "hail_ack",
    "preset_dim_1",  "preset_dim_2",   "data_xfer", "status_on",    "status_off",
    "status_request"};

}  // namespace

// The connector hands itself to the transmitter as its RFReports, so every frame, notice, refusal
// and failure the transmitter reports comes back through the overrides in this class.
Connector::Connector(XapGlobal& global, SerialLines& port, ConnectorShell& shell)
    : RF(*this, port), global_(global), shell_(shell) {}

void Connector::SetFramePacing(int32_t frameWaitMilliseconds,
                               std::optional<int32_t> frameGapMilliseconds,
                               CWaitNDispatch::PassTime passTime,
                               std::function<bool()> stopRequested) {
  // These fields take effect when InitRF creates the transmitter, so pacing must be set before
  // InitHW runs.
  RF.FrameWaitMilliseconds = frameWaitMilliseconds;
  RF.FrameGapMilliseconds = frameGapMilliseconds;
  RF.WaitPassTime = std::move(passTime);
  RF.StopRequested = std::move(stopRequested);
}

std::string Connector::InitHW(int32_t) {
  // The label marks the last step reached; a throw in InitIniKeys or LoadX10Settings is reported
  // as 40.
  int label = 10;
  try {
    // The words are indexed by X10 function code, and FrameSent looks each event word up with
    // at(code).
    X10Commands.assign(std::begin(kX10Words), std::end(kX10Words));
    label = 20;
    // Defaults pair with SettingKeys by position, so the single key "ComPort" defaults to "1".
    SettingDefaults = {"1"};
    label = 30;
    SettingKeys = SplitText("ComPort", ",");
    label = 40;
    InitIniKeys();
    LoadX10Settings();
    label = 50;
    // This runs after InitIniKeys because it opens the port named by the setting loaded there.
    InitApplication();
  } catch (...) {
    global_.Errors.CatchCurrent(label);
    global_.SendEventLog(kProgramTag, " InitHW: ");
  }
  // The result stays empty even after a failure, which is told only through the event log.
  return {};
}

void Connector::InitApplication() {
  try {
    if (!ComPortSetting.empty() && global_.EchoEventLog) {
      global_.SayLine(std::string(kProgramTag) + ": ComPort " + ComPortSetting + " is " +
                          DescribePortSetting(ComPortSetting),
                      LinePriority::Notice);
    }
    // InitRF is called even when no port is set.
    RF.InitRF(ComPortSetting);
  } catch (...) {
    global_.Errors.CatchCurrent(10);
    global_.SendEventLog(kProgramTag, "InitApplication");
  }
}

}  // namespace vok
