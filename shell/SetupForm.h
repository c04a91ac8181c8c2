#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <string>

namespace vok {

// The setup window: one box with the serial port. It has no buttons;
// whatever the box holds when the window closes is stored.
class SetupForm : public QWidget {
 public:
  // currentPort gives the port setting held in memory; store keeps the
  // box's text when the window closes.
  SetupForm(std::function<std::string()> currentPort,
            std::function<void(const std::string&)> store);

  QLineEdit* aComPort() { return &comPort_; }
  // Stores the box's text now, as closing would, and not again on close:
  // for a shutdown that can no longer close windows (the display is gone).
  void StoreNow();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void form_load();
  void Form_unload();

  std::function<std::string()> currentPort_;
  std::function<void(const std::string&)> store_;
  QLabel label1_;
  QLineEdit comPort_;
  bool stored_ = false;
};

}  // namespace vok
