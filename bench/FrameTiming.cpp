// Sends frames through the real serial code on a pseudo-terminal whose modem
// lines the preloaded emulator provides, and reports how long the frames,
// pulses and standbys last on the line. Run it with scripts/bench.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cm17a/CM17A.h"
#include "tests/cm17a/PtyRig.h"

namespace {

// Takes percentiles on a sorted copy by nearest rank rounded half up. With 100 values, p99 is
// 98.01 + 0.5, which gives index 98. The vector must not be empty, since front() is read.
void Report(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[size_t(q * double(values.size() - 1) + 0.5)]; };
  std::printf("%-16s n=%-5zu min %7.3f  median %7.3f  p99 %7.3f  max %7.3f ms\n", what,
              values.size(), values.front(), at(0.5), at(0.99), values.back());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  int frames = argc > 1 ? std::atoi(argv[1]) : 100;
  // A rig is found only when the emulator library is preloaded into this process.
  std::optional<vok::testing::LineRig> rig = vok::testing::LineRig::Find();
  if (!rig) {
    std::fprintf(stderr, "frame_timing: run with LD_PRELOAD=libvok_ptyrig.so (scripts/bench)\n");
    return 1;
  }
  vok::testing::Pty pty;
  rig->Watch(pty);
  std::unique_ptr<vok::SerialLines> port = vok::MakeQtSerialLines();
  vok::CM17A driver(*port);
  // With no pause before each frame, the frames follow one another directly.
  driver.FrameWaitMilliseconds = 0;
  driver.setComPort(pty.SlavePath());
  if (driver.Init() != 0) {
    std::fprintf(stderr, "frame_timing: %s\n", driver.Status().c_str());
    return 1;
  }
  // Sends to house A with units 1 to 16 in turn, and the command alternates between 0 and 1.
  for (int i = 0; i < frames; ++i) driver.Exec("A", std::to_string(i % 16 + 1), int16_t(i % 2));

  vok::X10Decoder decoder;
  // The recorded line changes are decoded only after all frames have been sent.
  for (const vok::LineChange& change : rig->Changes()) decoder.Feed(change);
  std::vector<double> frameTimes, pulses, standbys;
  int malformed = 0;
  for (const vok::X10Frame& frame : decoder.Frames()) {
    if (!frame.valid) ++malformed;
    // Measured from the first bit's down to the last bit's up; the timestamps are divided by 1000
    // to give ms.
    frameTimes.push_back(double(frame.bits.back().up - frame.bits.front().down) / 1000.0);
    for (size_t i = 0; i < frame.bits.size(); ++i) {
      pulses.push_back(double(frame.bits[i].up - frame.bits[i].down) / 1000.0);
      if (i > 0) standbys.push_back(double(frame.bits[i].down - frame.bits[i - 1].up) / 1000.0);
    }
  }
  std::printf("frames sent %d, decoded %zu, malformed %d, resets %d\n", frames,
              decoder.Frames().size(), malformed, decoder.Resets());
  // Returns before Report, which needs at least one value.
  if (decoder.Frames().empty()) return 1;
  Report("frame line time", frameTimes);
  Report("pulse", pulses);
  Report("standby", standbys);
  // Sorted again because Report sorted only a copy. size/2 takes the upper middle when the count
  // is even.
  std::sort(frameTimes.begin(), frameTimes.end());
  std::printf(
      "median frame on the line: %.1f ms   (target: <= 100 ms; replaced: 158 ms with a\n"
      "  millisecond tick counter)\n",
      frameTimes[frameTimes.size() / 2]);
  // Succeeds only if every frame sent was decoded and none was malformed.
  return decoder.Frames().size() == size_t(frames) && malformed == 0 ? 0 : 1;
}
