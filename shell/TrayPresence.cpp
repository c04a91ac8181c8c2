#include "shell/TrayPresence.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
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

QIcon LoadIcon(XapGlobal& global, const char* path) {
  LoadIconResources();
  QIcon icon(path);
  if (icon.availableSizes().isEmpty()) {
    global.SayLine("xapvokCM17A: icon " + std::string(path) + " is missing", LinePriority::Warning);
  }
  return icon;
}

}  // namespace

TrayPresence::TrayPresence(XapGlobal& global, Connector& connector, std::function<void()> exit)
    : global_(global),
      connector_(connector),
      exit_(std::move(exit)),
      image1_(LoadIcon(global, ":/icons/cm17a-idle.png")),
      image2_(LoadIcon(global, ":/icons/cm17a-active.png")),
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
  // The menu opens when the left or right button is released on the icon.
  // On an XEmbed tray the icon's window is the program's own and its mouse
  // events are taken before Qt sees them (Qt would act on the press); a
  // StatusNotifier host sends one activation per click instead.
  QApplication::instance()->installEventFilter(&clickFilter_);
  QObject::connect(&tray_, &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) {
                       ShowMenu();
                     }
                   });

  timer1_.setSingleShot(true);
  QObject::connect(&timer1_, &QTimer::timeout, [this] { Timer1_timer(); });

  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    global_.SayLine("xapvokCM17A: no notification area yet; the icon appears when one starts",
                    LinePriority::Notice);
  }
}

TrayPresence::~TrayPresence() {
  QApplication::instance()->removeEventFilter(&clickFilter_);
  delete setup_.data();
}

bool TrayPresence::ClickFilter::eventFilter(QObject* watched, QEvent* event) {
  QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick) {
    return false;
  }
  if (!watched->inherits("QSystemTrayIconSys")) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  bool menuButton = mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton;
  if (type == QEvent::MouseButtonRelease && menuButton) tray_.ShowMenu();
  return true;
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
        [this](const std::string& text) { StoreSetupPort(global_, connector_, text); },
        ListPortsForSetup(), StatusLines ? StatusLines() : std::vector<std::string>{});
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
  PaintIconNow();
}

void TrayPresence::PaintIconNow() {
  // On an XEmbed tray the program paints the icon's window itself, on the
  // event loop; a transmission holds the thread in its pauses and pulses,
  // so the activity picture would never be painted. The window is painted
  // here at once and the X connection flushed, without running the event
  // loop (which would let the program's own timers and sockets in). A
  // StatusNotifier host draws the icon itself from what setIcon sent.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QSystemTrayIconSys") && widget->isVisible()) widget->repaint();
  }
  QGuiApplication::sync();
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

void TrayPresence::StoreSetupFormWithoutDisplay() {
  if (!setup_.isNull()) setup_->StoreNow();
}

}  // namespace vok
