// The program as a process under whatever locale the run gives it (CI runs
// it under de_DE.UTF-8 as well): numbers in requests read the same.
#include <gtest/gtest.h>

#include "tests/shell/RunningProgram.h"

namespace vok {
namespace {

using namespace testing;
using DecimalComma = RunningProgram;

TEST_F(DecimalComma, UnitsAndCountsReadTheSameUnderAnyLocale) {
  Start({"--simulate"});
  int port = NodePort();
  ASSERT_GT(port, 0);
  SendDatagram(XapText("class=xAP-X10.request\n", "xAP-X10.request", "device=A1.6\ncommand=on\n"),
               "127.0.0.1", port);
  SendDatagram(
      XapText("class=xAP-X10.request\n", "xAP-X10.request", "device=C2\ncommand=dim\ncount=5.5\n"),
      "127.0.0.1", port);
  ASSERT_TRUE(WaitForDatagram("Brightness=6\n")) << "5.5 counts 6";
  StopCleanly();
  std::string frames = program.readAllStandardOutput().toStdString();
  EXPECT_NE(frames.find("CM17A frame: D5 AA 60 10 AD (A2 on)"), std::string::npos) << frames;
}

}  // namespace
}  // namespace vok
