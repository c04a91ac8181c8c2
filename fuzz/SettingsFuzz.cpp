// The settings file: load arbitrary bytes, read everything, save, load
// again. Every value read before must read the same after, and a second
// save must write exactly what the first wrote.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/IniTool.h"
#include "xap/XapGlobal.h"

namespace {

std::string Folder() {
  static std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vok-fuzz-XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  return folder;
}

std::map<std::pair<std::string, std::string>, std::string> Values(const vok::IniTool& ini) {
  std::map<std::pair<std::string, std::string>, std::string> values;
  std::vector<std::string> sections = ini.Headers();
  sections.push_back("");
  for (const std::string& section : sections) {
    for (const std::string& key : ini.Keys(section)) {
      if (key.empty()) continue;  // the one empty name of a section without keys
      // Saving upper-cases the names; lookups ignore their case.
      values[{vok::ValueKey(section, key), ""}] = ini.Read(section, key, "\x01(default)");
    }
  }
  return values;
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = Folder() + "/settings.ini";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  vok::XapGlobal global;  // no base folder: nothing is logged to a file
  vok::IniTool first(global);
  first.Load(path);
  auto before = Values(first);
  first.Save();
  std::string saved = ReadAll(path);

  vok::IniTool second(global);
  second.Load(path);
  auto after = Values(second);
  for (const auto& [name, value] : before) {
    auto found = after.find(name);
    if (found == after.end() || found->second != value) __builtin_trap();
  }
  second.Save();
  if (ReadAll(path) != saved) __builtin_trap();  // the canonical form is stable
  return 0;
}
