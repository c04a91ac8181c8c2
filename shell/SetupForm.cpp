/*
 * Builds the setup window from the two callbacks, the port list and the status lines, fills the
 * box from currentPort_ at the end of construction, and stores the box's text through store_ once,
 * on close or on StoreNow, whichever comes first.
 */
#include "shell/SetupForm.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vok {

SetupForm::SetupForm(std::function<std::string()> currentPort,
                     std::function<void(const std::string&)> store, std::vector<ListedPort> ports,
                     std::vector<std::string> status)
    : currentPort_(std::move(currentPort)), store_(std::move(store)) {
  setWindowTitle("CM17A Setup");
  setObjectName("SetupForm");
  label1_.setText("Serial Port Number");
  label1_.setObjectName("Label1");
  comPort_.setObjectName("aComPort");
  // Room for a /dev/serial/by-id path as well as a port number.
  comPort_.setMinimumWidth(comPort_.fontMetrics().horizontalAdvance(
      "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0"));

  ports_.setObjectName("Ports");
  // Row 0 is a heading with no item data, so choosing it leaves the box as it is.
  ports_.addItem(ports.empty() ? "(no serial ports found)" : "Serial ports here:");
  for (const ListedPort& port : ports) {
    // A port with a by-id link shows its device too, as "path  (device)"; one without shows its
    // device once.
    std::string label =
        port.path == port.device ? port.path : port.path + "  (" + port.device + ")";
    ports_.addItem(QString::fromStdString(label), QString::fromStdString(port.path));
  }
  QObject::connect(&ports_, &QComboBox::activated, [this](int index) {
    QString path = ports_.itemData(index).toString();
    if (!path.isEmpty()) comPort_.setText(path);
  });
  numbers_.setText("A number n means /dev/ttyS(n-1); a change takes effect at the next start.");
  status_.setObjectName("Status");
  QString lines;
  for (const std::string& line : status) lines += QString::fromStdString(line) + "\n";
  // Trimming drops the newline after the last line.
  status_.setText(lines.trimmed());
  status_.setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* row = new QHBoxLayout;
  row->addWidget(&label1_);
  row->addWidget(&comPort_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(&ports_);
  layout->addWidget(&numbers_);
  layout->addWidget(&status_);
  form_load();
}

void SetupForm::form_load() {
  comPort_.setText(QString::fromStdString(currentPort_()));
}

void SetupForm::Form_unload() {
  // The flag keeps a StoreNow followed by a later close from storing twice.
  if (stored_) return;
  stored_ = true;
  store_(comPort_.text().toStdString());
}

void SetupForm::StoreNow() {
  Form_unload();
}

void SetupForm::closeEvent(QCloseEvent* event) {
  Form_unload();
  event->accept();
}

}  // namespace vok
