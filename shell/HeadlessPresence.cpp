/*
 * Only the setup-window request does anything here: it becomes an event-log message.
 */
#include "shell/HeadlessPresence.h"

#include "xap/XapGlobal.h"

namespace vok {

void HeadlessPresence::ShowSetupForm() {
  global_.SendEventLog(kProgramTag,
                       "Config.Form: the setup window is not available in headless mode");
}

}  // namespace vok
