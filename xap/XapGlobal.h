#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/Homeseer.h"
#include "support/JournalLine.h"
#include "support/Reports.h"
#include "xap/LogLimiter.h"

namespace vok {

// The tag written with the program's own log entries and event-log messages.
inline constexpr std::string_view kProgramTag = "xapvokCM17A";

// A message handed in before the transport was ready, waiting to be sent.
struct xapQueuedMessage {
  std::string msgTarget;
  std::string msgClass;
  std::string msgSection;
  std::string MsgData;
  std::string MsgSubAddress;  // carried, never set
};

// What the program's send entry needs from the transport: compose one message
// from a data text and send it. The result is empty after a completed send,
// otherwise the failing step's label and the error description.
class XapSender {
 public:
  virtual ~XapSender() = default;
  virtual std::string SendXap(std::string_view target, std::string_view xapClass,
                              std::string_view section, std::string_view data,
                              std::string_view subaddress, std::string_view uid) = 0;
};

// The program's process-wide values and the reports every subsystem uses.
// One instance lives for the whole run; a test builds a fresh one. Its
// members come in five concerns; the methods of each live in the file named
// in its heading. It keeps its historical name: every subsystem of the
// program reaches its shared values under it.
class XapGlobal : public Reports {
 public:
  // --- Identity and place (XapGlobal.cpp, Environment.cpp) ---------------
  // The base folder holds Config and Data.
  std::string BasePath;
  std::string ExePath;
  // The computer name, read once from the operating system on first use.
  std::function<std::string()> ReadComputerName;
  const std::string& ComputerName();
  // This node's identity, shared by every transport.
  std::string XapSource;
  std::string XapTarget;
  std::string XapUID;
  std::string XapClass;
  std::string HeaderPrefix;  // start of every composed header, up to "uid="
  // The network settings from vokXap.ini, read at start-up.
  std::string InterfaceAddress = "Default";
  std::string BroadcastAddress = "Default";

  // --- Host facade (XapGlobal.cpp) ---------------------------------------
  // The shared host facade on the base folder; created on first use.
  Homeseer& Facade();
  // A new facade on the current base folder (after it changed), or none
  // (at shutdown, so that nothing writes through it any more).
  void RenewFacade();
  void DropFacade() { host_.reset(); }
  bool HasFacade() const { return host_ != nullptr; }

  // --- Sending (Sending.cpp) ---------------------------------------------
  // The single send entry of the program: holds messages back until
  // XapReady, in PendingMessages.
  void SendXap(std::string_view target, std::string_view xapClass, std::string_view section,
               std::string_view data);
  bool XapReady = false;
  std::vector<xapQueuedMessage> PendingMessages;
  // The transport that sends; a transport detaches itself when it goes
  // (only if it is still the one attached).
  void AttachSender(XapSender* sender) { Sender = sender; }
  void DetachSender(const XapSender* sender) {
    if (Sender == sender) Sender = nullptr;
  }
  XapSender* Sender = nullptr;

  // --- Error log (ErrorLog.cpp) ------------------------------------------
  // Appends one line to the error log: first, text, then the pending
  // error's label and description, which it clears. Never fails.
  void LogError(std::string_view first, std::string_view text) override;
  // The same for a line that warns rather than reports a failure (input the
  // program could not take, such as datagrams dropped from a full queue).
  void LogWarning(std::string_view first, std::string_view text);
  std::string ErrorLogPath() const;
  // Also write each error-log line to standard error (for a service whose
  // output goes to the system journal).
  bool EchoErrorLog = false;
  // Where standard-error lines go (a line without its line end); tests
  // catch them here.
  std::function<void(const std::string&)> WriteStandardError;
  // Writes one line to standard error, under systemd (JournalPriorities)
  // with the journal's priority prefix.
  void SayLine(const std::string& line, LinePriority priority);
  // The limit on repeated lines and its clock. Above zero while a received
  // message is handled: the lines logged then were caused by network input
  // (see NetworkInputScope).
  LogLimiter LogLimit;
  std::function<std::chrono::steady_clock::time_point()> SteadyClock =
      std::chrono::steady_clock::now;
  int NetworkInput = 0;
  // Told when lines were left out, with the time their count falls due; the
  // event loop then calls FlushLogSummaries.
  std::function<void(std::chrono::steady_clock::time_point)> ScheduleLogSummary;
  // Writes the counts of lines left out whose minute has ended, or all of
  // them at shutdown; then asks for the next one that falls due.
  void FlushLogSummaries(bool all = false);

  // --- Event log and failures (EventLog.cpp, Folders.cpp) ----------------
  // Sends one "Homeseer.Event" message; a pending error is appended to the
  // data and cleared. A message with a pending error is a failure.
  void SendEventLog(std::string_view type, std::string_view data) override;
  // The same, saying whether it reports a failure (a refused request), and
  // with the text a person is shown on standard error and in the setup
  // window when it differs from the data (a readable reason, see
  // ReadableStatus); empty for the data itself.
  void SendEventLog(std::string_view type, std::string_view data, bool failure,
                    std::string_view shown = {});
  // Writes one report to the error log and sends it as an event-log
  // message, each with the pending error, which is then cleared.
  void ReportFailure(std::string_view text) override;
  void ReportFailure(std::string_view text, std::string_view shown);
  // Creates the missing folders of a path, all but its last component.
  void CreateFolders(std::string_view path) override;
  // The local time stamped on event-log messages.
  std::function<std::chrono::system_clock::time_point()> Clock = std::chrono::system_clock::now;
  // Also write each event-log message as one line on standard error,
  // "xapvokCM17A: <data>", with a hint for the failures a user can mend.
  bool EchoEventLog = false;
  // Every standard-error line carries the journal's priority prefix (under
  // systemd: JOURNAL_STREAM set).
  bool JournalPriorities = false;
  std::function<std::string(std::string_view data)> HintFor;
  // The last failure reported and when, for the setup window's status.
  std::string LastFailure;
  std::chrono::system_clock::time_point LastFailureTime;

 private:
  void LogLine(std::string_view first, std::string_view text, LinePriority priority);
  void WriteLogLine(const std::string& line, LinePriority priority);
  // Whether the limit on repeats lets the line out now; a line left out
  // makes sure its count is written when its minute ends.
  bool AdmitLogLine(std::string_view line);
  bool echoLogLines_ = true;  // off while a report writes both log and event

  std::string computerName_;
  std::unique_ptr<Homeseer> host_;
};

// Marks the handling of one received message, so that what it logs counts
// as caused by the network.
class NetworkInputScope {
 public:
  explicit NetworkInputScope(XapGlobal& global) : global_(global) { ++global_.NetworkInput; }
  ~NetworkInputScope() { --global_.NetworkInput; }
  NetworkInputScope(const NetworkInputScope&) = delete;
  NetworkInputScope& operator=(const NetworkInputScope&) = delete;

 private:
  XapGlobal& global_;
};

// Marks a report about the program's own state (its serial port) made while
// a received message is handled: it is not held to the network's limit, so
// a flood of bad requests cannot hide a real port failure.
class OwnCauseScope {
 public:
  explicit OwnCauseScope(XapGlobal& global) : global_(global), saved_(global.NetworkInput) {
    global_.NetworkInput = 0;
  }
  ~OwnCauseScope() { global_.NetworkInput = saved_; }
  OwnCauseScope(const OwnCauseScope&) = delete;
  OwnCauseScope& operator=(const OwnCauseScope&) = delete;

 private:
  XapGlobal& global_;
  int saved_;
};

}  // namespace vok
