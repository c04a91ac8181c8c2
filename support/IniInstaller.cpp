// The installer: copies values from the loaded settings file into the
// constant declarations, assignments, lines and array assignments of a
// source text file, stamps each rewritten line, and logs the run.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "support/IniTool.h"
#include "support/LocalTime.h"
#include "support/TextCase.h"

namespace vok {

namespace fs = std::filesystem;

namespace {

const char kLogHeader[] =
    "Run Date   /   Ini File   /   Date of Ini File    /   File Modified    /  Header Modified";

// The lines the installer rewrites are found by a plain scan, linear in the
// text: a pattern engine that recurses per character overflows the stack on
// a long run of blank lines. Names are matched literally, ignoring ASCII
// letter case; "white space" is space, tab, CR, LF, VT and FF.

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsSpace(char c) {
  return c == ' ';
}

bool LiteralAt(std::string_view text, size_t position, std::string_view literal) {
  return position <= text.size() && text.size() - position >= literal.size() &&
         EqualsIgnoringCase(text.substr(position, literal.size()), literal);
}

size_t SkipWhile(std::string_view text, size_t position, bool (*inClass)(char)) {
  while (position < text.size() && inClass(text[position])) ++position;
  return position;
}

// Where a name ends when it follows a run of class characters that starts
// at runStart: the run is taken whole, less the name's own leading class
// characters, so the name stands where the run ends (as a greedy pattern
// would find it). npos when it does not stand there.
size_t NameAfterRun(std::string_view text, size_t runStart, std::string_view name,
                    bool (*inClass)(char)) {
  size_t runEnd = SkipWhile(text, runStart, inClass);
  size_t leading = 0;
  while (leading < name.size() && inClass(name[leading])) ++leading;
  if (runEnd - runStart < leading) return std::string_view::npos;
  size_t at = runEnd - leading;
  return LiteralAt(text, at, name) ? at + name.size() : std::string_view::npos;
}

// One match: where it starts, and where it ends (the rewritten tail starts
// there).
struct Match {
  size_t start;
  size_t end;
};
using Finder = std::function<std::optional<Match>(std::string_view text, size_t from)>;

// "Const", spaces, the name, spaces, "=".
Finder ConstantFinder(std::string name) {
  return [name = std::move(name)](std::string_view text, size_t from) -> std::optional<Match> {
    for (size_t at = from; at + 5 <= text.size(); ++at) {
      if (!LiteralAt(text, at, "const")) continue;
      size_t end = NameAfterRun(text, at + 5, name, IsSpace);
      if (end == std::string_view::npos) continue;
      end = SkipWhile(text, end, IsSpace);
      if (end < text.size() && text[end] == '=') return Match{at, end + 1};
    }
    return std::nullopt;
  };
}

// A line feed, white space, the name; with `assignment`, then spaces and "=".
Finder LineStartFinder(std::string name, bool assignment) {
  return [name = std::move(name), assignment](std::string_view text,
                                              size_t from) -> std::optional<Match> {
    for (size_t at = text.find('\n', from); at != std::string_view::npos;) {
      size_t end = NameAfterRun(text, at + 1, name, IsWhiteSpace);
      if (end != std::string_view::npos && assignment) {
        end = SkipWhile(text, end, IsSpace);
        end = end < text.size() && text[end] == '=' ? end + 1 : std::string_view::npos;
      }
      if (end != std::string_view::npos) return Match{at, end};
      // Every later line feed of the same white space run ends the run at
      // the same place, where the name did not stand: go past it.
      at = text.find('\n', std::max(SkipWhile(text, at + 1, IsWhiteSpace), at + 1));
    }
    return std::nullopt;
  };
}

// The name, spaces, "=", spaces, "Array".
Finder ArrayFinder(std::string name) {
  return [name = std::move(name)](std::string_view text, size_t from) -> std::optional<Match> {
    for (size_t at = from; at < text.size(); ++at) {
      if (!LiteralAt(text, at, name)) continue;
      size_t end = SkipWhile(text, at + name.size(), IsSpace);
      if (end >= text.size() || text[end] != '=') continue;
      end = SkipWhile(text, end + 1, IsSpace);
      if (LiteralAt(text, end, "array")) return Match{at, end + 5};
    }
    return std::nullopt;
  };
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

// Rewrites the tail after every match, matches taken left to right
// without overlapping.
void RewriteAfterMatches(std::string& text, const Finder& find, const std::string& tail) {
  std::vector<TailRewrite> rewrites;
  for (size_t from = 0; std::optional<Match> match = find(text, from);) {
    rewrites.push_back({match->end, tail});
    from = std::max(match->end, match->start + 1);
  }
  ApplyRewrites(text, std::move(rewrites));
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
    RewriteAfterMatches(text, ConstantFinder(name), tail);
    RewriteAfterMatches(text, LineStartFinder(name, true), tail);
  }
  WriteWholeFile(sourceFile, text);
}

void IniTool::InstallConstant(const std::string& sourceFile, std::string_view name,
                              std::string_view value) {
  std::string text = ReadWholeFile(sourceFile);
  std::string stamp = WriteInstallLog(sourceFile, name);
  if (!name.empty()) {
    std::string tail = " " + std::string(value) + stamp;
    RewriteAfterMatches(text, ConstantFinder(std::string(name)), tail);
    RewriteAfterMatches(text, LineStartFinder(std::string(name), true), tail);
  }
  WriteWholeFile(sourceFile, text);
}

void IniTool::InstallStrings(const std::string& sourceFile, std::string_view section) {
  std::string text = ReadWholeFile(sourceFile);
  std::vector<std::string> names = Keys(section);
  WriteInstallLog(sourceFile, section);
  for (const std::string& name : names) {
    if (name.empty()) continue;
    // The tail starts right after the name.
    RewriteAfterMatches(text, LineStartFinder(name, false), Read(section, name, ""));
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
    std::string value(TrimSpaces(Read(section, name, "")));
    if (size_t quote = value.find('\''); quote != std::string::npos) {
      value = TrimSpaces(std::string_view(value).substr(0, quote));
    }
    valuesList.append(value);
  }
  std::string stamp = WriteInstallLog(sourceFile, section);
  RewriteAfterMatches(text, ArrayFinder(std::string(namesArray)), "(" + namesList + ")" + stamp);
  RewriteAfterMatches(text, ArrayFinder(std::string(valuesArray)), "(" + valuesList + ")" + stamp);
  WriteWholeFile(sourceFile, text);
}

}  // namespace vok
