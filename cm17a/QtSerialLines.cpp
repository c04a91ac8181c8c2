#include <QFileInfo>
#include <QLockFile>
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
    if (!port_.open(QIODevice::ReadWrite)) {
      // Qt says only "Permission error while locking the device" when
      // another program holds the port's lock file: name the holder.
      if (port_.error() == QSerialPort::PermissionError &&
          port_.errorString().contains("locking")) {
        port_.clearError();
        throw XapError(kErrorPortInUse, *device + ": in use by another program" + LockHolder());
      }
      Fail(*device + ": ");
    }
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
  // " (PID n)" from the port's lock file, in the folders Qt looks in for
  // it; empty when it cannot be read.
  std::string LockHolder() const {
    QString name = "LCK.." + QString(port_.portName()).replace('/', '_');
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                               "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
      QString path = QString(folder) + "/" + name;
      if (!QFileInfo::exists(path)) continue;
      QLockFile lock(path);
      qint64 pid = 0;
      QString host, application;
      if (lock.getLockInfo(&pid, &host, &application) && pid > 0) {
        return " (PID " + std::to_string(pid) + ")";
      }
    }
    return {};
  }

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
