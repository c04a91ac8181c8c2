#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/AtomicFile.h"
#include "support/Reports.h"

namespace vok {

// One settings file of the INI kind held in memory. Lookups ignore letter
// case; values keep theirs. Save rewrites the file in a canonical form:
// sections and keys sorted and upper-cased, comments and blank lines gone,
// the previous file kept beside it with "_bck" appended.
//
// The table holds two kinds of entries under upper-cased keys:
//   section entry  SECTION       -> the section name as first spelled
//   value entry    SECTION~KEY   -> the value, exactly as read or written
// A key line before any header belongs to the section with the empty name.
class IniTool {
 public:
  explicit IniTool(Reports& reports);

  // Empties the table and reads the file; a missing file is created empty,
  // with its folders. Throws XapError when the file cannot be read or made.
  void Load(const std::string& path);
  // The text side of Load and Save, without a file: reads a settings text
  // into the table (after what is there), and gives the text Save writes.
  void LoadText(std::string_view text);
  std::string CanonicalText() const;
  // The value, or the default when the key is missing or its value empty.
  std::string Read(std::string_view section, std::string_view key,
                   std::string_view defaultValue) const;
  void WriteKey(std::string_view section, std::string_view key, std::string_view value);
  void Remove(std::string_view section, std::string_view key);
  // Section names as first spelled, in the table's order.
  std::vector<std::string> Headers() const;
  // Key names of one section, upper-cased, in the table's order; a section
  // without keys gives one empty name.
  std::vector<std::string> Keys(std::string_view section) const;
  void Clear();
  // Writes the file in canonical form after backing it up. Never throws: a
  // failure is reported as an event-log message and the file keeps its old
  // content.
  void Save();
  void DumpHashTable() {}

  // The settings file to source file installer (see IniInstaller.cpp).
  void InstallKeys(const std::string& sourceFile, std::string_view section);
  void InstallConstant(const std::string& sourceFile, std::string_view name,
                       std::string_view value);
  void InstallStrings(const std::string& sourceFile, std::string_view section);
  void InstallArray(const std::string& sourceFile, std::string_view section,
                    std::string_view namesArray, std::string_view valuesArray);

  const std::string& Path() const { return path_; }
  // How Save replaces the file; tests make it fail part-way.
  ReplaceOptions SaveOptions;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };

  const Entry* Find(const std::string& key) const;
  void Add(std::string key, std::string value);
  void ParseLine(std::string_view line, std::string& section, bool& skipping);
  void AddSectionEntry(std::string_view section);
  void WriteBackup(const std::string& content);
  std::string WriteInstallLog(const std::string& sourceFile, std::string_view label);

  Reports& reports_;
  std::string path_;
  std::vector<Entry> entries_;  // in the order keys were first added
  std::unordered_map<std::string, size_t> index_;
};

// The table key of a value entry: SECTION~KEY, upper-cased.
std::string ValueKey(std::string_view section, std::string_view key);

}  // namespace vok
