#include <QSerialPort>

#include "cm17a/SerialLines.h"
#include "support/ErrorState.h"

namespace vok {

namespace {

class QtSerialLines final : public SerialLines {
 public:
  void Open(const std::string& portSetting) override {
    std::optional<std::string> device = SerialDeviceFor(portSetting);
    if (!device) throw XapError(kErrorNoSuchPort, "No such serial port: " + portSetting);
    port_.setPortName(QString::fromStdString(*device));
    port_.setBaudRate(4800);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Qt also takes the port's lock file, which keeps a second program off
    // the transmitter.
    if (!port_.open(QIODevice::ReadWrite)) Fail(*device + ": ");
  }

  bool IsOpen() const override { return port_.isOpen(); }

  void SetDtr(bool up) override {
    if (!port_.setDataTerminalReady(up)) Fail("DTR: ");
  }

  void SetRts(bool up) override {
    if (!port_.setRequestToSend(up)) Fail("RTS: ");
  }

  void Close() override { port_.close(); }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    std::string description = what + port_.errorString().toStdString();
    int number = int(port_.error());
    port_.clearError();
    throw XapError(number, description);
  }

  QSerialPort port_;
};

}  // namespace

std::unique_ptr<SerialLines> MakeQtSerialLines() {
  return std::make_unique<QtSerialLines>();
}

}  // namespace vok
