// The settings text: read arbitrary bytes, read every value, write the
// canonical text, read that again. Every value read before must read the
// same after, and writing again must give exactly the same text. All in
// memory: the file side (links, backups, atomic replacement) has its own
// tests.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "support/ErrorState.h"
#include "support/IniTool.h"
#include "xap/XapGlobal.h"

namespace {

std::map<std::string, std::string> Values(const vok::IniTool& ini) {
  std::map<std::string, std::string> values;
  std::vector<std::string> sections = ini.Headers();
  sections.push_back("");
  for (const std::string& section : sections) {
    for (const std::string& key : ini.Keys(section)) {
      if (key.empty()) continue;  // the one empty name of a section without keys
      // Saving upper-cases the names; lookups ignore their case.
      values[vok::ValueKey(section, key)] = ini.Read(section, key, "\x01(default)");
    }
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vok::XapGlobal global;  // no base folder: nothing is logged to a file
  vok::IniTool first(global);
  first.LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
  auto before = Values(first);
  std::string saved;
  try {
    saved = first.CanonicalText();
  } catch (const vok::XapError&) {
    return 0;  // names too long to save: Save refuses and keeps the file
  }

  vok::IniTool second(global);
  second.LoadText(saved);
  auto after = Values(second);
  for (const auto& [name, value] : before) {
    auto found = after.find(name);
    if (found == after.end() || found->second != value) __builtin_trap();
  }
  if (second.CanonicalText() != saved) __builtin_trap();  // the canonical form is stable
  return 0;
}
