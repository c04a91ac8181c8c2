#include "support/FastString.h"

namespace vok {

void FastString::Reset() {
  // Keep the buffer's capacity: a builder is typically reused for a message
  // of the same size.
  text_.clear();
}

}  // namespace vok
