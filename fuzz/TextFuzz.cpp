// The count reader and the path algorithms.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/NumberText.h"
#include "support/PathText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  double number = vok::ReadLeadingNumber(text);
  std::optional<int16_t> rounded = vok::RoundToInt16(number);
  if (rounded && std::fabs(double(*rounded) - number) > 0.5) __builtin_trap();

  // Every folder to create is a leading part of the path, each longer than
  // the one before.
  size_t previous = 0;
  for (const std::string& folder : vok::FoldersOnPath(text)) {
    if (text.compare(0, folder.size(), folder) != 0 || folder.size() <= previous) __builtin_trap();
    previous = folder.size();
  }
  std::string rewritten = vok::RewriteSharePath(text);
  if (rewritten.size() > text.size()) __builtin_trap();
  (void)vok::DevelopmentRedirect(text, text);
  std::string parent = vok::ParentFolder(text);
  if (parent.size() > text.size()) __builtin_trap();
  return 0;
}
