#pragma once

#include "shell/Presence.h"

namespace vok {

class XapGlobal;

// No icon and no windows: a service. A request for the setup window is
// answered with an event-log message.
class HeadlessPresence final : public Presence {
 public:
  explicit HeadlessPresence(XapGlobal& global) : global_(global) {}
  void SwapIcons() override {}
  void ShowSetupForm() override;
  void Timer1_timer() override {}
  void RemoveIcon() override {}
  void UnloadSetupForm() override {}

 private:
  XapGlobal& global_;
};

}  // namespace vok
