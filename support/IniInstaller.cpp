// The installer: copies values from the loaded settings file into the
// constant declarations, assignments, lines and array assignments of a
// source text file, stamps each rewritten line, and logs the run.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/IniTool.h"
#include "support/LocalTime.h"

namespace vok {

namespace fs = std::filesystem;

namespace {

const char kLogHeader[] =
    "Run Date   /   Ini File   /   Date of Ini File    /   File Modified    /  Header Modified";

// Names are matched literally: pattern characters in a name stand for
// themselves.
std::string EscapeForPattern(std::string_view name) {
  static const std::string_view special = R"(\^$.|?*+()[]{}/-)";
  std::string escaped;
  for (char c : name) {
    if (special.find(c) != std::string_view::npos) escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw XapError(kErrorFileAccess, "Cannot read " + path);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteWholeFile(const std::string& path, std::string_view content) {
  std::string failure = ReplaceFileContent(path, content);
  if (!failure.empty()) throw XapError(kErrorFileAccess, "Cannot write " + path + ": " + failure);
}

// Where the tail of a matched line ends: before its CR LF, before a lone LF,
// or at the end of a text whose last line has no line end.
size_t LineTailEnd(const std::string& text, size_t from) {
  size_t lineFeed = text.find('\n', from);
  if (lineFeed == std::string::npos) return text.size();
  return (lineFeed > from && text[lineFeed - 1] == '\r') ? lineFeed - 1 : lineFeed;
}

// One rewrite: the text from `start` to the line end becomes `tail`.
struct TailRewrite {
  size_t start;
  std::string tail;
};

// Rewrites every tail, last first, so that each lands on its own line.
void ApplyRewrites(std::string& text, std::vector<TailRewrite> rewrites) {
  std::sort(rewrites.begin(), rewrites.end(),
            [](const TailRewrite& a, const TailRewrite& b) { return a.start > b.start; });
  for (const TailRewrite& rewrite : rewrites) {
    size_t end = LineTailEnd(text, rewrite.start);
    text.replace(rewrite.start, end - rewrite.start, rewrite.tail);
  }
}

// Rewrites the tail after every match of the pattern.
void RewriteAfterMatches(std::string& text, const std::string& pattern, const std::string& tail) {
  std::regex expression(pattern, std::regex::ECMAScript | std::regex::icase);
  std::vector<TailRewrite> rewrites;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), expression);
       match != std::sregex_iterator(); ++match) {
    rewrites.push_back({size_t(match->position() + match->length()), tail});
  }
  ApplyRewrites(text, std::move(rewrites));
}

std::string TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string FileTime(const std::string& path) {
  auto written = fs::last_write_time(path);
  auto system = std::chrono::file_clock::to_sys(written);
  return FormatLocalTime(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
}

// The install log lies beside the settings file, named after it up to the
// first dot of its file name: vokRuvAD17I.ini logs to vokRuvAD17I_IniLog.txt.
std::optional<fs::path> InstallLogPath(const fs::path& settingsFile) {
  std::string name = settingsFile.filename().string();
  size_t dot = name.find('.');
  if (dot == std::string::npos) return std::nullopt;
  return settingsFile.parent_path() / (name.substr(0, dot) + "_IniLog.txt");
}

}  // namespace

std::string IniTool::WriteInstallLog(const std::string& sourceFile, std::string_view label) {
  if (path_.empty()) throw XapError(kErrorFileAccess, "No settings file loaded");
  fs::path settings = fs::absolute(path_);
  std::string settingsTime = FileTime(path_);
  std::string stamp = "\t'Installed From .ini dated " + settingsTime;

  if (std::optional<fs::path> log = InstallLogPath(settings)) {
    std::string content;
    if (fs::exists(*log)) {
      content = ReadWholeFile(log->string());
      if (!content.empty() && !content.ends_with('\n')) content.append("\r\n");
    } else {
      content = std::string(kLogHeader) + "\r\n";
    }
    content.append(FormatLocalTime(std::chrono::system_clock::now()))
        .append("\t")
        .append(path_)
        .append("\t")
        .append(settingsTime)
        .append("\t")
        .append(sourceFile)
        .append("\t")
        .append(label)
        .append("\r\n");
    WriteWholeFile(log->string(), content);
  }
  return stamp;
}

void IniTool::InstallKeys(const std::string& sourceFile, std::string_view section) {
  std::string text = ReadWholeFile(sourceFile);
  std::vector<std::string> names = Keys(section);
  std::string stamp = WriteInstallLog(sourceFile, section);
  for (const std::string& name : names) {
    if (name.empty()) continue;
    std::string tail = " " + Read(section, name, "") + stamp;
    std::string escaped = EscapeForPattern(name);
    RewriteAfterMatches(text, "(Const) *(" + escaped + ") *(=)", tail);
    RewriteAfterMatches(text, "\\n\\s*(" + escaped + ") *(=)", tail);
  }
  WriteWholeFile(sourceFile, text);
}

void IniTool::InstallConstant(const std::string& sourceFile, std::string_view name,
                              std::string_view value) {
  std::string text = ReadWholeFile(sourceFile);
  std::string stamp = WriteInstallLog(sourceFile, name);
  if (!name.empty()) {
    std::string tail = " " + std::string(value) + stamp;
    std::string escaped = EscapeForPattern(name);
    RewriteAfterMatches(text, "(Const) *(" + escaped + ") *(=)", tail);
    RewriteAfterMatches(text, "\\n\\s*(" + escaped + ") *(=)", tail);
  }
  WriteWholeFile(sourceFile, text);
}

void IniTool::InstallStrings(const std::string& sourceFile, std::string_view section) {
  std::string text = ReadWholeFile(sourceFile);
  std::vector<std::string> names = Keys(section);
  WriteInstallLog(sourceFile, section);
  for (const std::string& name : names) {
    if (name.empty()) continue;
    std::string value = Read(section, name, "");
    std::regex expression("\\n\\s*(" + EscapeForPattern(name) + ")",
                          std::regex::ECMAScript | std::regex::icase);
    std::vector<TailRewrite> rewrites;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), expression);
         match != std::sregex_iterator(); ++match) {
      // The tail starts right after the name.
      size_t nameStart = size_t(match->position(1));
      rewrites.push_back({nameStart + name.size(), value});
    }
    ApplyRewrites(text, std::move(rewrites));
  }
  WriteWholeFile(sourceFile, text);
}

void IniTool::InstallArray(const std::string& sourceFile, std::string_view section,
                           std::string_view namesArray, std::string_view valuesArray) {
  std::string text = ReadWholeFile(sourceFile);
  std::string namesList;
  std::string valuesList;
  for (const std::string& name : Keys(section)) {
    if (!namesList.empty()) {
      namesList.append(",");
      valuesList.append(",");
    }
    namesList.append("\"").append(name).append("\"");
    // A value's comment, after "'", is not part of the value.
    std::string value = TrimSpaces(Read(section, name, ""));
    if (size_t quote = value.find('\''); quote != std::string::npos) {
      value = TrimSpaces(std::string_view(value).substr(0, quote));
    }
    valuesList.append(value);
  }
  std::string stamp = WriteInstallLog(sourceFile, section);
  RewriteAfterMatches(text, "(" + EscapeForPattern(namesArray) + ") *(=) *(Array)",
                      "(" + namesList + ")" + stamp);
  RewriteAfterMatches(text, "(" + EscapeForPattern(valuesArray) + ") *= *Array",
                      "(" + valuesList + ")" + stamp);
  WriteWholeFile(sourceFile, text);
}

}  // namespace vok
