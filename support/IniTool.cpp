#include "support/IniTool.h"

#include "support/FileSafety.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace vok {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxSectionLength = 100;
constexpr size_t kMaxKeyLength = 65;

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return upper;
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsSpacesOnly(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// Section entries are the ones without "~" in their table key; telling them
// apart by their value would lose a value that happens to equal its key.
bool IsValueEntry(std::string_view key) {
  return key.find('~') != std::string_view::npos;
}

}  // namespace

std::string ValueKey(std::string_view section, std::string_view key) {
  return Upper(section) + "~" + Upper(key);
}

IniTool::IniTool(Reports& reports) : reports_(reports) {}

const IniTool::Entry* IniTool::Find(const std::string& key) const {
  auto found = index_.find(key);
  return found == index_.end() ? nullptr : &entries_[found->second];
}

void IniTool::Add(std::string key, std::string value) {
  index_.emplace(key, entries_.size());
  entries_.push_back({std::move(key), std::move(value)});
}

void IniTool::Load(const std::string& path) {
  Clear();
  path_ = path;
  if (std::string refused = CheckLinks(path, reports_.RunningUser); !refused.empty()) {
    // Nothing is read or created through the link; the defaults apply.
    reports_.ReportFailure("IniTool Load " + path + ": " + refused);
    return;
  }
  std::error_code error;
  if (!fs::exists(path, error)) {
    reports_.CreateFolders(path);
    std::ofstream created(path, std::ios::binary);
    if (!created) throw XapError(kErrorFileAccess, "Cannot create settings file " + path);
    return;
  }
  if (fs::is_directory(path, error)) {
    throw XapError(kErrorFileAccess, "Cannot read settings file " + path + ": it is a folder");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) throw XapError(kErrorFileAccess, "Cannot read settings file " + path);
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) throw XapError(kErrorFileAccess, "Cannot read settings file " + path);

  LoadText(content.str());
}

void IniTool::LoadText(std::string_view rest) {
  std::string section;
  bool skipping = false;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Lines end with CR LF as Save writes them, or with LF alone in a file
    // edited on Linux: both read the same.
    if (line.ends_with('\r')) line.remove_suffix(1);
    ParseLine(TrimSpaces(line), section, skipping);
  }
}

void IniTool::ParseLine(std::string_view line, std::string& section, bool& skipping) {
  if (line.empty() || line.front() == ';') return;
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    section = line.substr(1, line.size() - 2);
    // "~" separates section and key in the table: a section whose name
    // holds one could not be told apart from its keys, nor saved as it
    // was. It is reported, and its keys are left out.
    skipping = section.find('~') != std::string::npos;
    if (skipping) {
      reports_.SendEventLog("IniTool", " Section name holds ~ on line " + std::string(line));
    } else {
      AddSectionEntry(section);
    }
    return;
  }
  if (skipping) return;
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    reports_.SendEventLog("IniTool", " Equal sign not found on line " + std::string(line));
    return;
  }
  std::string key = ValueKey(section, line.substr(0, equals));
  // The first occurrence of a key in a section wins.
  if (!Find(key)) Add(std::move(key), std::string(line.substr(equals + 1)));
}

std::string IniTool::Read(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const {
  const Entry* entry = Find(ValueKey(section, key));
  if (entry == nullptr || entry->value.empty()) return std::string(defaultValue);
  return entry->value;
}

void IniTool::AddSectionEntry(std::string_view section) {
  std::string key = Upper(section);
  // A header seen again, in any letter case, joins the same section.
  if (!Find(key)) Add(std::move(key), std::string(section));
}

void IniTool::WriteKey(std::string_view section, std::string_view key, std::string_view value) {
  if (section.find('~') != std::string_view::npos) {
    throw XapError(kErrorGeneral, "A section name cannot hold '~': " + std::string(section));
  }
  AddSectionEntry(section);
  std::string valueKey = ValueKey(section, key);
  auto found = index_.find(valueKey);
  if (found != index_.end()) {
    entries_[found->second].value = value;
  } else {
    Add(std::move(valueKey), std::string(value));
  }
}

void IniTool::Remove(std::string_view section, std::string_view key) {
  auto found = index_.find(ValueKey(section, key));
  if (found == index_.end()) return;
  entries_.erase(entries_.begin() + std::ptrdiff_t(found->second));
  index_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
}

std::vector<std::string> IniTool::Headers() const {
  std::vector<std::string> headers;
  for (const Entry& entry : entries_) {
    if (!IsValueEntry(entry.key)) headers.push_back(entry.value);
  }
  return headers;
}

std::vector<std::string> IniTool::Keys(std::string_view section) const {
  // The section name is matched as it stands: "Lights (main)" or "C++" are
  // names, not patterns.
  std::string prefix = Upper(section) + "~";
  std::vector<std::string> keys;
  for (const Entry& entry : entries_) {
    if (!entry.key.starts_with(prefix)) continue;
    std::string_view key = std::string_view(entry.key).substr(prefix.size());
    if (!IsSpacesOnly(key)) keys.emplace_back(key);
  }
  if (keys.empty()) keys.emplace_back();
  return keys;
}

void IniTool::Clear() {
  entries_.clear();
  index_.clear();
}

std::string IniTool::CanonicalText() const {
  struct Record {
    std::string_view header;
    std::string_view key;
    const std::string* value;
  };
  std::vector<Record> records;
  for (const Entry& entry : entries_) {
    if (!IsValueEntry(entry.key)) continue;
    std::string_view key = entry.key;
    size_t tilde = key.find('~');
    Record record{key.substr(0, tilde), key.substr(tilde + 1), &entry.value};
    if (record.header.size() > kMaxSectionLength) {
      throw XapError(kErrorOverflow, "Section name longer than 100 characters");
    }
    if (record.key.size() > kMaxKeyLength) {
      throw XapError(kErrorOverflow, "Key name longer than 65 characters");
    }
    records.push_back(record);
  }
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return std::tie(a.header, a.key) < std::tie(b.header, b.key);
  });

  std::string text;
  std::string_view written;  // keys of the empty section go first, without a header
  for (const Record& record : records) {
    if (record.header != written) {
      text.append("[").append(record.header).append("]\r\n");
      written = record.header;
    }
    text.append(record.key).append("=").append(*record.value).append("\r\n");
  }
  return text;
}

namespace {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::error_code error;
  if (path.empty() || !fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  if (!file || file.bad()) throw XapError(kErrorFileAccess, "Cannot read " + path);
  return content.str();
}

}  // namespace

void IniTool::Save() {
  int label = 20;
  try {
    label = 100;
    std::string text = CanonicalText();
    label = 150;
    if (std::string refused = CheckLinks(path_, reports_.RunningUser); !refused.empty()) {
      reports_.ReportFailure("IniTool Save " + path_ + ": " + refused);
      return;
    }
    label = 180;
    std::optional<std::string> old = ReadWholeFile(path_);
    if (old) WriteBackup(*old);
    label = 210;
    std::string failure = ReplaceFileContent(path_, text, SaveOptions);
    if (old && failure.starts_with(kNoTemporaryFile)) {
      // A folder that takes no new file, with a file that may be written:
      // the file is rewritten where it is, and put back as it was (the
      // content of _bck) when that fails part-way.
      std::string target = ResolveLinkTarget(path_);
      failure = RewriteFileInPlace(target, text, SaveOptions);
      if (failure.empty()) {
        // Saved all the same: a notice, not a failure.
        reports_.SendEventLog("xapvokCM17A", "IniTool Save " + path_ + ": written in place");
        return;
      }
      std::string restored = RewriteFileInPlace(target, *old);
      reports_.Errors.Raise(label, kErrorFileAccess, failure);
      reports_.ReportFailure("IniTool Save " + path_ +
                             (restored.empty() ? ": restored from _bck" : ": not restored"));
      return;
    }
    if (!failure.empty()) throw XapError(kErrorFileAccess, failure);
  } catch (...) {
    reports_.Errors.CatchCurrent(label);
    reports_.SendEventLog("xapvokCM17A", "IniTool Save " + path_);
  }
}

void IniTool::WriteBackup(const std::string& content) {
  // The backup replaces whatever stands at its name, a link included,
  // through a new file created without following links; a folder that
  // takes no new file gets the existing backup rewritten in place. Either
  // way it is complete before the file itself is touched.
  std::string backup = path_ + "_bck";
  ReplaceOptions options;
  options.followLink = false;
  options.failTemporaryFile = SaveOptions.failTemporaryFile;
  std::string failure = ReplaceFileContent(backup, content, options);
  if (failure.starts_with(kNoTemporaryFile)) failure = RewriteFileInPlace(backup, content);
  if (!failure.empty()) throw XapError(kErrorFileAccess, "Cannot back up: " + failure);
}

}  // namespace vok
