/*
 * Reads the transmitter, the global failure record and the xAP transport at the moment of the
 * call, so the lines are a snapshot that does not change afterwards.
 */
#include "shell/SetupStatus.h"

#include "shell/ruvAD17IForm.h"
#include "support/LocalTime.h"
#include "xap/XapGlobal.h"

namespace vok {

std::vector<std::string> SetupStatusLines(XapGlobal& global, ruvAD17IForm& form, bool simulated,
                                          const std::string& version, const std::string& readme) {
  const CM17AModule& rf = form.connector().Transmitter();
  // An empty RFPort reads as (none), giving for example "Port (none): not open".
  std::string port = rf.RFPort.empty() ? "(none)" : rf.RFPort;
  std::vector<std::string> lines;
  lines.push_back("Port " + port + ": " + (rf.RFReady ? "open" : "not open") +
                  (simulated ? " (simulated CM17A)" : ""));
  lines.push_back("Frames sent since start: " + std::to_string(rf.FramesSent));
  // An empty LastFailure reads "none"; otherwise its local time comes before its text.
  lines.push_back("Last failure: " +
                  (global.LastFailure.empty()
                       ? std::string("none")
                       : FormatLocalTime(global.LastFailureTime) + " " + global.LastFailure));
  // Without a transport the xAP line is left out, so the list has one line fewer.
  if (const xap* transport = form.transport()) {
    lines.push_back("xAP port: " + std::to_string(transport->Port()) + ", hub " +
                    (transport->HubAnswered() ? "answered" : "has not answered"));
  }
  lines.push_back("Base folder: " + global.BasePath);
  lines.push_back("Version: " + version);
  lines.push_back("README: " + readme);
  lines.push_back("Log: " + global.ErrorLogPath());
  return lines;
}

}  // namespace vok
