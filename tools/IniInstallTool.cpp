// xapvok-ini: copies values from a settings file into a source text file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/IniTool.h"

namespace {

// Printed to standard output for --help or -h and to standard error when no arguments are given;
// the command names and argument counts it lists match kCommands.
const char kUsage[] =
    "usage: xapvok-ini COMMAND SETTINGS_FILE SOURCE_FILE ARGUMENTS...\n"
    "\n"
    "Copies values from a settings (INI) file into a source text file, stamps\n"
    "each rewritten line with the settings file's date, and logs the run in\n"
    "NAME_IniLog.txt beside the settings file. The source file is replaced\n"
    "whole, never left half-written.\n"
    "\n"
    "commands:\n"
    "  keys     SETTINGS SOURCE SECTION\n"
    "           set each 'Const NAME = ...' and 'NAME = ...' line to the value of\n"
    "           key NAME of SECTION\n"
    "  constant SETTINGS SOURCE NAME VALUE\n"
    "           the same for one name and a value given here\n"
    "  strings  SETTINGS SOURCE SECTION\n"
    "           replace the rest of each line that begins with a key's name by\n"
    "           its value (no stamp)\n"
    "  array    SETTINGS SOURCE SECTION NAMES_ARRAY VALUES_ARRAY\n"
    "           set 'NAMES_ARRAY = Array(...)' to the section's key names and\n"
    "           'VALUES_ARRAY = Array(...)' to their values\n"
    "\n"
    "'xapvok-ini COMMAND --help' shows this text.\n";

struct Command {
  const char* name;
  // Counts only what follows COMMAND SETTINGS_FILE SOURCE_FILE, so main expects 3 + arguments
  // words in all.
  size_t arguments;  // after the two files
};

// Each count decides which args indices main reads; "array" takes 3, so its command line has 6
// words: array, the two files, SECTION, NAMES_ARRAY and VALUES_ARRAY.
const Command kCommands[] = {{"keys", 1}, {"constant", 2}, {"strings", 1}, {"array", 3}};

// The tool's reports go to standard error.
class ConsoleReports : public vok::Reports {
 public:
  // Any error still pending is added to the line and cleared, so its description is printed with
  // one report only.
  void LogError(std::string_view first, std::string_view text) override {
    std::fprintf(stderr, "xapvok-ini: %.*s %.*s%s\n", int(first.size()), first.data(),
                 int(text.size()), text.data(), PendingText().c_str());
  }
  void SendEventLog(std::string_view type, std::string_view data) override {
    std::fprintf(stderr, "xapvok-ini: %.*s:%.*s%s\n", int(type.size()), type.data(),
                 int(data.size()), data.data(), PendingText().c_str());
  }
  // Creates only the parent folders of path, not path itself; a failure lands in the error_code
  // and is dropped, so no exception escapes.
  void CreateFolders(std::string_view path) override {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  }
  void ReportFailure(std::string_view text) override { LogError("xapvokCM17A", text); }

 private:
  // Returns " (description)" when Errors has a pending error and clears it; with nothing pending,
  // returns an empty string and nothing is added to the line.
  std::string PendingText() {
    if (!Errors.IsPending()) return {};
    std::string text = " (" + Errors.Error().description + ")";
    Errors.Clear();
    return text;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // --help anywhere wins before any check, so "keys --help" prints the usage and exits 0.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // Usage mistakes exit 2; missing files and failures while installing exit 1.
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const Command* command = nullptr;
  for (const Command& candidate : kCommands) {
    // The names are distinct, so at most one candidate matches and no break is needed.
    if (args[0] == candidate.name) command = &candidate;
  }
  if (command == nullptr) {
    std::fprintf(stderr, "xapvok-ini: unknown command '%s' (see --help)\n", args[0].c_str());
    return 2;
  }
  // For example, "constant" takes 2, so args must hold exactly 5 words: constant, SETTINGS,
  // SOURCE, NAME and VALUE.
  if (args.size() != 3 + command->arguments) {
    std::fprintf(stderr, "xapvok-ini: '%s' takes %zu arguments after the two files (see --help)\n",
                 command->name, command->arguments);
    return 2;
  }
  const std::string& settingsFile = args[1];
  const std::string& sourceFile = args[2];
  // Both files must already exist as regular files, so a missing source file is refused before the
  // settings are loaded.
  for (const std::string* file : {&settingsFile, &sourceFile}) {
    if (!std::filesystem::is_regular_file(*file)) {
      std::fprintf(stderr, "xapvok-ini: no such file: %s\n", file->c_str());
      return 1;
    }
  }

  ConsoleReports reports;
  vok::IniTool settings(reports);
  // Any exception from Load or an Install call ends with exit 1, and the success line below is
  // then not printed.
  try {
    settings.Load(settingsFile);
    std::string what = args[0];
    if (what == "keys") {
      settings.InstallKeys(sourceFile, args[3]);
    } else if (what == "constant") {
      settings.InstallConstant(sourceFile, args[3], args[4]);
    } else if (what == "strings") {
      settings.InstallStrings(sourceFile, args[3]);
    } else {
      settings.InstallArray(sourceFile, args[3], args[4], args[5]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "xapvok-ini: %s\n", error.what());
    return 1;
  }
  std::printf("xapvok-ini: installed into %s from %s\n", sourceFile.c_str(), settingsFile.c_str());
  return 0;
}
