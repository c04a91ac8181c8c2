#pragma once

#include <QProcess>
#include <QStringList>
#include <chrono>

#include "tests/xap/TransportRig.h"

namespace vok::testing {

// Starts `xap listen --port P` with the further arguments on a port it takes
// itself; when another test holds the port, on another. Gives the port.
inline int StartListenerOnFreshPort(QProcess& listener, const QStringList& arguments) {
  int port = 0;
  OnFreshPortRange(1, [&](int first) {
    port = first;
    listener.start(XAP_TOOL, QStringList{"listen", "--port", QString::number(first)} + arguments);
    bool ready = PumpUntil([&] { return listener.readAllStandardError().contains("receiving on"); },
                           std::chrono::seconds(10));
    if (!ready) {
      listener.kill();
      listener.waitForFinished(5000);
    }
    return ready;
  });
  return port;
}

}  // namespace vok::testing
