// xapvokCM17A: the xAP to X10 CM17A connector.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/SignalWatcher.h"
#include "shell/FailureHint.h"
#include "shell/HeadlessPresence.h"
#include "shell/ProgramOptions.h"
#include "shell/RequirePort.h"
#include "shell/SetupStatus.h"
#include "shell/TrayPresence.h"
#include "shell/ruvAD17IForm.h"
#include "xap/XapGlobal.h"

#ifndef VOK_VERSION
#define VOK_VERSION "0"
#endif
#ifndef VOK_SOURCE_README
#define VOK_SOURCE_README "README.md"
#endif

namespace {

// Under systemd (JOURNAL_STREAM set) every line on standard error carries the
// journal's priority; the lines before the program's shared values exist
// are written here.
bool UnderJournal() {
  const char* journal = std::getenv("JOURNAL_STREAM");
  return journal != nullptr && *journal != '\0';
}

void SayEarly(vok::LinePriority priority, const std::string& line) {
  std::string prefix = UnderJournal() ? vok::JournalPrefix(priority) : std::string();
  std::fprintf(stderr, "%s%s\n", prefix.c_str(), line.c_str());
}

// The running program's main window while the event loop runs, for the exit
// handler below.
vok::ruvAD17IForm* runningForm = nullptr;

// Qt's X11 layer ends the process with exit(1) when the display goes away
// (a logout, a crashed desktop). An unload by the system is an orderly end:
// the shutdown steps that need no display run here, and the status is 0.
void ShutDownWithoutDisplay() {
  if (runningForm == nullptr) return;
  vok::ruvAD17IForm* form = runningForm;
  runningForm = nullptr;
  SayEarly(vok::LinePriority::Warning, "xapvokCM17A: the display went away; shutting down");
  form->Form_unloadWithoutDisplay();
  std::fflush(nullptr);
  std::_Exit(0);
}

// The status of a start refused for want of a port setting: systemd's
// "not configured" (EX_CONFIG), which the service does not restart on.
constexpr int kExitNoPortConfigured = 78;

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return std::string(value != nullptr ? value : "");
}

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int main(int argc, char** argv) {
  vok::ProgramOptions options =
      vok::ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.error.empty()) {
    SayEarly(vok::LinePriority::Failure, "xapvokCM17A: " + options.error + " (see --help)");
    return 2;
  }
  if (options.help) {
    std::fputs(vok::ProgramUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("xapvokCM17A %s\n", VOK_VERSION);
    return 0;
  }

  if (options.requirePort) {
    // A service must not open a port nobody chose (port 1 is whatever is on
    // the first built-in port): checked before any port or socket is opened.
    vok::ProgramLocation location{vok::RunningProgramFile(), options.baseFolder,
                                  EnvironmentText("XDG_DATA_HOME"), EnvironmentText("HOME")};
    if (location.ProgramFile.empty()) location.ProgramFile = argv[0];
    std::string file = vok::ConnectorSettingsFile(vok::ChooseBaseFolder(location));
    if (!vok::HasPortSetting(file)) {
      SayEarly(vok::LinePriority::Failure,
               "xapvokCM17A: no serial port configured; set [General] "
               "ComPort in " +
                   file + ", then restart");
      return kExitNoPortConfigured;
    }
  }

  bool headless = options.headless;
  if (!headless && !HasDisplay()) {
    SayEarly(vok::LinePriority::Notice, "xapvokCM17A: no display; running headless");
    headless = true;
  }
  std::unique_ptr<QCoreApplication> application;
  if (headless) {
    application = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    auto gui = std::make_unique<QApplication>(argc, argv);
    // Closing the setup window must not end the program.
    gui->setQuitOnLastWindowClosed(false);
    application = std::move(gui);
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);

  // In place before start-up, so that a signal during it is not lost: it is
  // handled as soon as the event loop runs. Until then, and during a
  // transmission, the work under way asks it whether to stop.
  std::function<void()> onSignal;
  vok::SignalWatcher signalWatcher([&](int) {
    if (onSignal) onSignal();
  });

  vok::XapGlobal global;
  global.EchoErrorLog = headless;  // a service's standard error goes to its journal
  global.EchoEventLog = true;
  global.JournalPriorities = UnderJournal();
  global.HintFor = [](std::string_view report) {
    return vok::FailureHint(report, vok::ListSerialPorts);
  };

  vok::ProgramSettings settings;
  settings.Location = {vok::RunningProgramFile(), options.baseFolder,
                       EnvironmentText("XDG_DATA_HOME"), EnvironmentText("HOME")};
  if (settings.Location.ProgramFile.empty()) settings.Location.ProgramFile = argv[0];
  settings.Simulate = options.simulate;
  settings.Verbose = options.verbose;
  settings.FrameWaitMilliseconds = options.frameWaitMilliseconds;
  settings.FrameGapMilliseconds = options.frameGapMilliseconds;
  settings.StopRequested = [&signalWatcher] { return signalWatcher.Pending(); };
  settings.FrameWaitPassTime = [&signalWatcher](std::chrono::milliseconds time) {
    signalWatcher.WaitUnlessSignalled(time);
  };

  vok::ruvAD17IForm form(global, settings);
  form.OnSimulatedFrame = [](const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  };

  auto exitProgram = [&] {
    form.Form_unload();
    QCoreApplication::exit(0);
  };
  std::unique_ptr<vok::Presence> presence;
  if (headless) {
    presence = std::make_unique<vok::HeadlessPresence>(global);
  } else {
    auto tray = std::make_unique<vok::TrayPresence>(global, form.connector(), exitProgram);
    // The README of an installed program lies under its prefix; a build
    // names the one in its source tree.
    std::filesystem::path installed =
        std::filesystem::path(settings.Location.ProgramFile).parent_path().parent_path() /
        "share/doc/xapvokcm17a/README.md";
    std::error_code ignored;
    std::string readme =
        std::filesystem::exists(installed, ignored) ? installed.string() : VOK_SOURCE_README;
    tray->StatusLines = [&global, &form, &settings, readme] {
      return vok::SetupStatusLines(global, form, settings.Simulate, VOK_VERSION, readme);
    };
    presence = std::move(tray);
  }
  form.SetPresence(presence.get());

  onSignal = exitProgram;
  int32_t port = form.form_load();
  global.SayLine("xapvokCM17A: base folder " + global.BasePath, vok::LinePriority::Notice);
  if (port <= 0) {
    // The program ends at once: nothing else was started. A service's log
    // lines are on standard error already.
    if (!global.EchoErrorLog) {
      global.SayLine("xapvokCM17A: xAP Init Error " + std::to_string(port) + " occurred",
                     vok::LinePriority::Failure);
    }
    return 1;
  }

  // The end of the desktop session quits the application: shut down first.
  QObject::connect(application.get(), &QCoreApplication::aboutToQuit, [&] { form.Form_unload(); });
  if (!headless) {
    runningForm = &form;
    std::atexit(ShutDownWithoutDisplay);
  }
  int status = application->exec();
  runningForm = nullptr;
  form.Form_unload();
  return status;
}
