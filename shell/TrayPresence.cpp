#include "shell/TrayPresence.h"

#include <QCursor>
#include <cstdio>

#include "shell/SetupStore.h"
#include "xap/XapGlobal.h"

// The icons live in a static library, whose resource registration the
// linker would drop unless something refers to it.
static void LoadIconResources() {
  Q_INIT_RESOURCE(icons);
}

namespace vok {

namespace {

QIcon LoadIcon(const char* path) {
  LoadIconResources();
  QIcon icon(path);
  if (icon.availableSizes().isEmpty())
    std::fprintf(stderr, "xapvokCM17A: icon %s is missing\n", path);
  return icon;
}

}  // namespace

TrayPresence::TrayPresence(XapGlobal& global, Connector& connector, std::function<void()> exit)
    : global_(global),
      connector_(connector),
      exit_(std::move(exit)),
      image1_(LoadIcon(":/icons/cm17a-idle.png")),
      image2_(LoadIcon(":/icons/cm17a-active.png")),
      menu_("CM17A") {
  const char* captions[] = {"Setup", "System Config", "System Status", "Help"};
  for (int index = 0; index < 4; ++index) {
    QAction* item = menu_.addAction(captions[index]);
    QObject::connect(item, &QAction::triggered, [this, index] { MenuArray_Click(index); });
  }
  menu_.addSeparator();
  QAction* exitItem = menu_.addAction("Exit");
  QObject::connect(exitItem, &QAction::triggered, [this] { MenuArray_Click(5); });

  tray_.setToolTip("CM17A");
  tray_.setIcon(image1_);
  // A press or release of the left button (Qt reports the left click on
  // press on X11) and the right button both open the menu.
  QObject::connect(&tray_, &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) {
                       ShowMenu();
                     }
                   });

  timer1_.setSingleShot(true);
  QObject::connect(&timer1_, &QTimer::timeout, [this] { Timer1_timer(); });

  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    std::fprintf(stderr,
                 "xapvokCM17A: no notification area yet; the icon appears when one starts\n");
  }
}

TrayPresence::~TrayPresence() {
  delete setup_.data();
}

void TrayPresence::ShowMenu() {
  // The menu's right edge at the cursor.
  QPoint at = QCursor::pos();
  menu_.popup(QPoint(at.x() - menu_.sizeHint().width(), at.y()));
}

void TrayPresence::MenuArray_Click(int index) {
  if (index == 0) {
    // Chosen by the user: the window comes forward with the focus.
    SetupForm& form = CreateSetupForm();
    form.setAttribute(Qt::WA_ShowWithoutActivating, false);
    form.show();
    form.raise();
    form.activateWindow();
  } else if (index == 5) {
    exit_();
  }
}

SetupForm& TrayPresence::CreateSetupForm() {
  if (setup_.isNull()) {
    setup_ = new SetupForm(
        [this] { return connector_.ComPortSetting; },
        [this](const std::string& text) { StoreSetupPort(global_, connector_, text); });
    setup_->setAttribute(Qt::WA_DeleteOnClose);
  }
  return *setup_;
}

void TrayPresence::ShowSetupForm() {
  if (!setup_.isNull()) return;
  SetupForm& form = CreateSetupForm();
  // Shown without activation; a window manager may still refuse the raise.
  form.setAttribute(Qt::WA_ShowWithoutActivating);
  form.show();
  form.raise();
}

void TrayPresence::SwapIcons() {
  timer1_.start(200);
  tray_.setIcon(image2_);
}

void TrayPresence::Timer1_timer() {
  tray_.setIcon(image1_);
  tray_.show();
  timer1_.stop();
}

void TrayPresence::RemoveIcon() {
  tray_.hide();
}

void TrayPresence::UnloadSetupForm() {
  if (!setup_.isNull()) setup_->close();
}

}  // namespace vok
