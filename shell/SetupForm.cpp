#include "shell/SetupForm.h"

#include <QCloseEvent>
#include <QHBoxLayout>

namespace vok {

SetupForm::SetupForm(std::function<std::string()> currentPort,
                     std::function<void(const std::string&)> store)
    : currentPort_(std::move(currentPort)), store_(std::move(store)) {
  setWindowTitle("CM17A Setup");
  setObjectName("SetupForm");
  label1_.setText("Serial Port Number");
  label1_.setObjectName("Label1");
  comPort_.setObjectName("aComPort");
  // Room for a device path as well as a port number.
  comPort_.setMinimumWidth(120);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(&label1_);
  layout->addWidget(&comPort_);
  form_load();
}

void SetupForm::form_load() {
  comPort_.setText(QString::fromStdString(currentPort_()));
}

void SetupForm::Form_unload() {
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
