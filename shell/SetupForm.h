#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/PortList.h"

namespace vok {

// The setup window: one box with the serial port. It has no buttons;
// whatever the box holds when the window closes is stored. Below the box: the
// serial ports that exist (choosing one puts its path in the box), what a
// number means, and read-only status lines.
class SetupForm : public QWidget {
 public:
  // currentPort gives the port setting held in memory; store keeps the
  // box's text when the window closes.
  SetupForm(std::function<std::string()> currentPort, std::function<void(const std::string&)> store,
            std::vector<ListedPort> ports = {}, std::vector<std::string> status = {});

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
  QComboBox ports_;
  QLabel numbers_;
  QLabel status_;
  bool stored_ = false;
};

}  // namespace vok
