#pragma once

#include "connector/Connector.h"

namespace vok {

// The program's visible side: the notification-area icon and its menu, and
// the setup window; nothing at all in headless mode.
class Presence : public ConnectorShell {
 public:
  // The icon's blink timer (Timer1, the main window's timer, keeps its
  // name): shows the idle picture and stops the blink; the first call adds
  // the icon.
  virtual void Timer1_timer() = 0;
  // Takes the icon away at shutdown.
  virtual void RemoveIcon() = 0;
  // Closes the setup window if it is open; it stores its text as it closes.
  virtual void UnloadSetupForm() = 0;
  // Stores the open setup window's text without touching the display, for
  // a shutdown after the display went away.
  virtual void StoreSetupFormWithoutDisplay() {}
};

}  // namespace vok
