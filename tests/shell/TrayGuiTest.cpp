// The tray program for real: under Xvfb with the tray host trayer and the
// window manager openbox, driven with xdotool as a user would. It never
// skips: without an X server it fails and says why.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/TempFolder.h"
#include "tests/xap/TransportRig.h"

namespace vok {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TrayGui : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder.Path() / "Config");
    std::ofstream(folder.Path() / "Config" / "vokXap.ini")
        << "[Interface]\nInterfaceAddress=127.0.0.1\nBroadcastAddress=127.0.0.1\n";
    fs::create_directories(folder.Path() / "runtime");
    fs::permissions(folder.Path() / "runtime", fs::perms::owner_all);

    for (int number = 90; number < 190 && display.isEmpty(); ++number) {
      if (!DisplayInUse(number)) display = ":" + QString::number(number);
    }
    ASSERT_FALSE(display.isEmpty()) << "no free X display number";
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("XDG_RUNTIME_DIR",
                       QString::fromStdString((folder.Path() / "runtime").string()));
    // The X and font libraries keep caches for the whole run.
    environment.insert("LSAN_OPTIONS", "suppressions=" VOK_LSAN_SUPPRESSIONS);

    Launch(xvfb, "Xvfb", {display, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    std::string socket = "/tmp/.X11-unix/X" + display.mid(1).toStdString();
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(socket); }, 10s))
        << "Xvfb did not start: the tray test needs an X server (package xvfb)";
    Launch(windowManager, "openbox", {});
    Launch(trayHost, "trayer",
           {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
            "--SetDockType", "true"});
    ASSERT_TRUE(PumpUntil(
        [&] {
          return Tool("xwininfo", {"-root", "-tree"}).find("\"panel\"") != std::string::npos;
        },
        10s))
        << "trayer did not start";
  }

  void TearDown() override {
    for (QProcess* started : {&program, &trayHost, &windowManager, &xvfb}) {
      if (started->state() != QProcess::NotRunning) {
        // Asked to end, the X server removes its lock file and socket; a
        // killed one would leave them, and every run would use up a display.
        started->terminate();
        if (!started->waitForFinished(5000)) {
          started->kill();
          started->waitForFinished(5000);
        }
      }
    }
  }

  // A display number is in use while its lock file names a live process; an
  // X server taking a number whose lock file is stale removes it.
  static bool DisplayInUse(int number) {
    std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
    if (!lock) return false;
    long pid = 0;
    lock >> pid;
    return pid <= 0 || fs::exists("/proc/" + std::to_string(pid));
  }

  void Launch(QProcess& process, const QString& command, const QStringList& arguments) {
    process.setProcessEnvironment(environment);
    process.start(command, arguments);
    ASSERT_TRUE(process.waitForStarted(10000)) << command.toStdString() << " would not start";
  }

  // Runs an X tool to its end and gives its standard output.
  std::string Tool(const QString& command, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(command, arguments);
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput().toStdString();
  }

  // The window of the program's icon, embedded in the tray's panel.
  std::string IconWindow() {
    std::smatch match;
    std::string tree = Tool("xwininfo", {"-root", "-tree"});
    if (!std::regex_search(tree, match,
                           std::regex(R"((0x[0-9a-f]+) "xapvokCM17A": \("xapvokCM17A")")))
      return {};
    return match[1];
  }

  struct Geometry {
    int x, y, width, height;
    bool operator==(const Geometry&) const = default;
  };
  std::optional<Geometry> WindowGeometry(const std::string& window) {
    std::string shell =
        Tool("xdotool", {"getwindowgeometry", "--shell", QString::fromStdString(window)});
    std::smatch match;
    if (!std::regex_search(shell, match,
                           std::regex(R"(X=(-?\d+)\nY=(-?\d+)\nWIDTH=(\d+)\nHEIGHT=(\d+))")))
      return std::nullopt;
    return Geometry{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]),
                    std::stoi(match[4])};
  }

  // The icon's window once the tray has embedded it, with iconX and iconY
  // at its middle; empty when none settles. The window appears before it is
  // embedded and is moved and resized while it is: its place counts once
  // two readings 100 ms apart agree on a window of some size.
  std::string SettledIcon() {
    std::string icon;
    std::optional<Geometry> previous;
    std::optional<Geometry> settled;
    bool found = PumpUntil(
        [&] {
          icon = IconWindow();
          std::optional<Geometry> now = icon.empty() ? std::nullopt : WindowGeometry(icon);
          if (now && previous && *now == *previous && now->width >= 8 && now->height >= 8) {
            settled = now;
            return true;
          }
          previous = now;
          std::this_thread::sleep_for(100ms);
          return false;
        },
        15s);
    if (!found) return {};
    iconX = settled->x + settled->width / 2;
    iconY = settled->y + settled->height / 2;
    return icon;
  }

  // The program's receive port, from its heartbeat.
  int NodePort() {
    int port = 0;
    PumpUntil(
        [&] {
          std::smatch match;
          for (const std::string& text : hub.Received()) {
            if (std::regex_search(text, match, std::regex("port=(\\d+)\n"))) {
              port = std::stoi(match[1]);
              return true;
            }
          }
          return false;
        },
        10s);
    return port;
  }

  // The visible windows whose name matches; with an empty name, the
  // program's menus (its visible windows other than the icon's).
  std::vector<std::string> Windows(const QString& name) {
    std::vector<std::string> found;
    std::istringstream lines(
        name.isEmpty() ? Tool("xdotool", {"search", "--onlyvisible", "--class", "xapvokCM17A"})
                       : Tool("xdotool", {"search", "--onlyvisible", "--name", name}));
    for (std::string line; std::getline(lines, line);) {
      if (name.isEmpty() && line == std::to_string(std::stoul(IconWindow(), nullptr, 16))) continue;
      found.push_back(line);
    }
    return found;
  }

  // Opens the icon's menu with a mouse button and, once it shows, picks an
  // item by keys.
  void ChooseFromMenu(const QString& button, const QStringList& keys) {
    size_t before = Windows("").size();
    Tool("xdotool", {"mousemove", QString::number(iconX), QString::number(iconY), "click", button});
    EXPECT_TRUE(PumpUntil([&] { return Windows("").size() > before; }, 5s)) << "no menu";
    Tool("xdotool", QStringList{"key"} + keys);
  }

  size_t Announcements() const {
    size_t count = 0;
    for (const std::string& text : hub.Received()) {
      if (text.find("class=Homeseer.Config\n") != std::string::npos) ++count;
    }
    return count;
  }

  TempFolder folder;
  UdpListener hub{3639};
  QString display;
  QProcessEnvironment environment;
  QProcess xvfb, windowManager, trayHost, program;
  int iconX = 0, iconY = 0;
};

TEST_F(TrayGui, IconMenuSetupWindowAndExit) {
  Launch(program, XAPVOK_PROGRAM,
         {"--simulate", "--frame-wait", "0", "--base", QString::fromStdString(folder.String())});
  ASSERT_TRUE(hub.WaitFor(4, 20s)) << "the program did not start";

  std::string icon = SettledIcon();
  ASSERT_FALSE(icon.empty()) << "no icon settled in the notification area";
  // The icon is painted: its window shows more than a flat background.
  std::string colours =
      Tool("convert", {"x:" + QString::fromStdString(icon), "-format", "%k", "info:"});
  EXPECT_GT(std::atoi(colours.c_str()), 3) << "the icon window is blank";

  // The menu opens when the button is released, not when it is pressed.
  for (const char* button : {"1", "3"}) {
    SCOPED_TRACE(button);
    Tool("xdotool",
         {"mousemove", QString::number(iconX), QString::number(iconY), "mousedown", button});
    PumpFor(400ms);
    EXPECT_EQ(Windows("").size(), 0u) << "a menu opened on the press";
    Tool("xdotool", {"mouseup", button});
    EXPECT_TRUE(PumpUntil([&] { return Windows("").size() == 1; }, 5s)) << "no menu on the release";
    Tool("xdotool", {"key", "Escape"});
    EXPECT_TRUE(PumpUntil([&] { return Windows("").empty(); }, 5s));
  }

  ChooseFromMenu("1", {"Down", "Return"});  // left click, Setup
  std::vector<std::string> setup;
  ASSERT_TRUE(PumpUntil([&] { return !(setup = Windows("CM17A Setup")).empty(); }, 10s))
      << "Setup did not open the setup window";
  ChooseFromMenu("1", {"Down", "Return"});
  // The item's action runs as the menu closes, in the same pass.
  EXPECT_TRUE(PumpUntil([&] { return Windows("").size() == 1; }, 5s)) << "the menu stays";
  EXPECT_EQ(Windows("CM17A Setup").size(), 1u) << "one setup window at most";

  fs::create_directories(ARTEFACT_FOLDER);
  Tool("import", {"-window", "root", ARTEFACT_FOLDER "/setup-window.png"});
  EXPECT_TRUE(fs::exists(ARTEFACT_FOLDER "/setup-window.png"));

  size_t before = Announcements();
  Tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(setup[0]), "key", "ctrl+a",
                   "type", "3"});
  Tool("xdotool", {"key", "alt+F4"});  // closed as a user closes it
  ASSERT_TRUE(PumpUntil([&] { return Windows("CM17A Setup").empty(); }, 10s));
  EXPECT_EQ(ReadFile(folder.Path() / "Config" / "vokRuvAD17I.ini"), "[GENERAL]\r\nCOMPORT=3\r\n");
  ASSERT_TRUE(PumpUntil([&] { return Announcements() == before + 1; }, 10s))
      << "closing the window announces the settings again";

  ChooseFromMenu("3", {"Up", "Return"});  // right click, Exit
  ASSERT_TRUE(program.waitForFinished(15000)) << "Exit did not end the program";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// While frames are sent the icon shows its activity picture (the colours of
// the idle picture inverted: more red than blue), although the program's
// thread is held in the frame pauses and pulses all the while.
TEST_F(TrayGui, TheIconShowsActivityWhileFramesAreSent) {
  Launch(program, XAPVOK_PROGRAM,
         {"--simulate", "--frame-wait", "1500", "--base", QString::fromStdString(folder.String())});
  int port = NodePort();
  ASSERT_GT(port, 0) << "the program did not start";
  std::string icon = SettledIcon();
  ASSERT_FALSE(icon.empty());
  auto active = [&] {
    std::string means = Tool("convert", {"x:" + QString::fromStdString(icon), "-format",
                                         "%[fx:mean.r] %[fx:mean.b]", "info:"});
    double red = 0, blue = 0;
    std::istringstream(means) >> red >> blue;
    return red > blue;
  };
  ASSERT_FALSE(active()) << "idle before the request";

  std::string request =
      "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=xAP-X10.request\nsource=acme.tool.x\n"
      "}\nxAP-X10.request\n{\ndevice=A1,A2\ncommand=on\n}\n";
  auto events = [&] {
    size_t count = 0;
    for (const std::string& text : hub.Received())
      count += text.find("class=xAP-x10.Event") != std::string::npos;
    return count;
  };
  SendDatagram(request, "127.0.0.1", port);
  PumpFor(300ms);  // the request is being carried out: the first frame's pause
  int grabs = 0;
  int idle = 0;
  fs::create_directories(ARTEFACT_FOLDER);
  Tool("import", {"-window", "root", ARTEFACT_FOLDER "/activity.png"});
  while (events() < 2 && grabs < 200) {
    bool shown = active();
    PumpFor(10ms);
    // A grab after which the last event turns up may have been taken after
    // it was sent, when the icon may rightly be idle again: not counted.
    if (events() >= 2) break;
    ++grabs;
    if (!shown) ++idle;
  }
  EXPECT_EQ(events(), 2u);
  EXPECT_GT(grabs, 5);
  EXPECT_EQ(idle, 0) << idle << " of " << grabs << " grabs showed the idle picture";
  ASSERT_TRUE(PumpUntil([&] { return !active(); }, 5s)) << "idle again after the request";
}

// The X server goes away under the program (a logout, a crashed desktop):
// the shutdown still stores the setup window's text, announces it and says
// goodbye, and the program ends with status 0.
TEST_F(TrayGui, LosingTheDisplayStillShutsDownInOrder) {
  Launch(program, XAPVOK_PROGRAM,
         {"--simulate", "--frame-wait", "0", "--base", QString::fromStdString(folder.String())});
  ASSERT_GT(NodePort(), 0) << "the program did not start";
  ASSERT_FALSE(SettledIcon().empty());
  ChooseFromMenu("1", {"Down", "Return"});
  std::vector<std::string> setup;
  ASSERT_TRUE(PumpUntil([&] { return !(setup = Windows("CM17A Setup")).empty(); }, 10s));
  Tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(setup[0]), "key", "ctrl+a",
                   "type", "5"});
  PumpFor(300ms);
  size_t before = Announcements();

  xvfb.terminate();  // the X server this test started goes away
  xvfb.waitForFinished(5000);
  ASSERT_TRUE(program.waitForFinished(10000)) << "the program did not end";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_EQ(ReadFile(folder.Path() / "Config" / "vokRuvAD17I.ini"), "[GENERAL]\r\nCOMPORT=5\r\n");
  ASSERT_TRUE(PumpUntil([&] { return Announcements() == before + 1; }, 5s));
  bool goodbye = false;
  for (const std::string& text : hub.Received()) {
    goodbye = goodbye || text.find("class=xap-hbeat.stopped") != std::string::npos;
  }
  EXPECT_TRUE(goodbye);
}

// A configuration tool on the network asks for the setup window while the
// user types in another window: the window opens, the focus stays.
TEST_F(TrayGui, ANetworkRequestOpensTheSetupWindowWithoutTakingTheFocus) {
  Launch(program, XAPVOK_PROGRAM,
         {"--simulate", "--frame-wait", "0", "--base", QString::fromStdString(folder.String())});
  int port = NodePort();
  ASSERT_GT(port, 0) << "the program did not start";
  ASSERT_FALSE(SettledIcon().empty());

  QProcess holder;
  Launch(holder, "xmessage", {"-name", "focusholder", "typing here"});
  std::vector<std::string> typing;
  ASSERT_TRUE(PumpUntil([&] { return !(typing = Windows("focusholder")).empty(); }, 10s));
  Tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(typing[0])});
  std::string focused = Tool("xdotool", {"getactivewindow"});
  ASSERT_FALSE(focused.empty());

  std::string request =
      "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=Homeseer.Config\nsource=acme.tool.x\n"
      "target=vok.CM17A.*\n}\nConfig.Form\n{\nForm=SetupForm\nPath=" +
      (folder.Path() / "xapvokCM17A").string() + "\n}\n";
  SendDatagram(request, "127.0.0.1", port);
  std::vector<std::string> setup;
  ASSERT_TRUE(PumpUntil([&] { return !(setup = Windows("CM17A Setup")).empty(); }, 10s))
      << "the request did not open the setup window";
  PumpFor(500ms);
  EXPECT_EQ(Tool("xdotool", {"getactivewindow"}), focused) << "the setup window took the focus";
  SendDatagram(request, "127.0.0.1", port);
  PumpFor(500ms);
  EXPECT_EQ(Windows("CM17A Setup").size(), 1u);
  EXPECT_EQ(Tool("xdotool", {"getactivewindow"}), focused) << "a second request took the focus";
  fs::create_directories(ARTEFACT_FOLDER);
  Tool("import", {"-window", "root", ARTEFACT_FOLDER "/setup-from-network.png"});
  holder.kill();
  holder.waitForFinished(5000);
}

}  // namespace
}  // namespace vok
