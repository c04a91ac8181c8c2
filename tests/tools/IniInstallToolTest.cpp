/*
 * Runs the xapvok-ini executable through a shell and checks its exit statuses and messages: help
 * exits 0, a usage mistake 2, and a missing settings file 1. The keys command rewrites a matching
 * Const line of a source file with the value from the named settings section, and leaves a log
 * file beside the settings.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/TempFolder.h"

namespace vok {
namespace {

using testing::ReadFile;

struct ToolRun {
  int status;
  std::string output;
};

// Runs the tool with the arguments (shell-quoted by the caller) and collects
// standard output and standard error.
ToolRun RunTool(const std::string& arguments) {
  // Appending 2>&1 merges standard error into the pipe, so messages from either stream land in
  // output.
  std::string command = std::string(XAPVOK_INI_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, {}};
  if (pipe == nullptr) return run;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = pclose(pipe);
  // A tool ended by a signal, like a failed popen, reports -1 rather than an exit code.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(IniInstallTool, HelpAndUsageErrors) {
  ToolRun help = RunTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: xapvok-ini COMMAND"), std::string::npos);
  EXPECT_EQ(RunTool("keys --help").status, 0);
  EXPECT_EQ(RunTool("").status, 2);
  ToolRun unknown = RunTool("frobnicate a b c");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.output.find("unknown command 'frobnicate'"), std::string::npos);
  EXPECT_EQ(RunTool("keys a b").status, 2);
  ToolRun missing = RunTool("keys /nonexistent/settings.ini /nonexistent/source.bas General");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("no such file: /nonexistent/settings.ini"), std::string::npos);
}

TEST(IniInstallTool, InstallsKeysIntoASourceFile) {
  testing::TempFolder folder;
  std::string settings = (folder.Path() / "vokRuvAD17I.ini").string();
  std::string source = (folder.Path() / "Module.bas").string();
  std::ofstream(settings) << "[General]\nComPort=3\n";
  std::ofstream(source) << "Const ComPort = 1\r\n";
  ToolRun run = RunTool("keys '" + settings + "' '" + source + "' General");
  EXPECT_EQ(run.status, 0) << run.output;
  std::string text = ReadFile(source);
  // The first 28 characters hold the rewritten constant, a tab and the start of the marker:
  // ComPort=3 in the settings turns value 1 into 3.
  EXPECT_EQ(text.substr(0, 28), "Const ComPort = 3\t'Installed") << text;
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "vokRuvAD17I_IniLog.txt"));
}

}  // namespace
}  // namespace vok
