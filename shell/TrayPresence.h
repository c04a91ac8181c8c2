#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

#include "shell/Presence.h"
#include "shell/SetupForm.h"

namespace vok {

class XapGlobal;

// The icon in the notification area with its menu, the activity blink and
// the setup window (one at most).
class TrayPresence final : public Presence {
 public:
  TrayPresence(XapGlobal& global, Connector& connector, std::function<void()> exit);
  ~TrayPresence() override;

  void SwapIcons() override;
  // Asked for over the network: the window is shown and raised, never
  // given the focus (the user may be typing elsewhere); one already open
  // is left as it is.
  void ShowSetupForm() override;
  void Timer1_timer() override;
  void RemoveIcon() override;
  void UnloadSetupForm() override;
  void StoreSetupFormWithoutDisplay() override;

  // The menu's items by index: 0 Setup, 1 System Config, 2 System Status,
  // 3 Help, 4 the separator, 5 Exit.
  void MenuArray_Click(int index);
  SetupForm* OpenSetupForm() const { return setup_.data(); }

  // The read-only status lines of the setup window, read when it opens.
  std::function<std::vector<std::string>()> StatusLines;

 private:
  void ShowMenu();
  void PaintIconNow();

  // Watches the mouse on the icon's XEmbed window: Qt opens a menu on the
  // press, the program's menu opens on the release.
  class ClickFilter : public QObject {
   public:
    explicit ClickFilter(TrayPresence& tray) : tray_(tray) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    TrayPresence& tray_;
  };
  SetupForm& CreateSetupForm();

  XapGlobal& global_;
  Connector& connector_;
  std::function<void()> exit_;
  QIcon image1_;  // idle
  QIcon image2_;  // activity
  QSystemTrayIcon tray_;
  QMenu menu_;
  QTimer timer1_;
  QPointer<SetupForm> setup_;
  ClickFilter clickFilter_{*this};
};

}  // namespace vok
