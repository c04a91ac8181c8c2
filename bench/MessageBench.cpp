// The message model on its hot path: a node on a busy network parses every
// datagram, looks up its items and matches its target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/xap/CraftedNames.h"
#include "xap/Heartbeat.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"
#include "xap/XapMessage.h"

namespace {

// A typical request, about 300 bytes.
const std::string kRequest =
    "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=xAP-X10.request\n"
    "source=acme.homecontrol.livingroom-pc:Scenes.Evening\ntarget=vok.CM17A.*\n}\n"
    "xAP-X10.request\n{\ndevice=A1,A2,A3,B4,B5,C10,C11,P16\ncommand=dim\ncount=5\n"
    "comment=evening scene, living room and hall lamps\n}\n"
    "Scene.Info\n{\nname=Evening\nstep=3\nof=7\n}\n";

// The typical request of the figures: 156 bytes, one block of two items.
const std::string kTypical =
    "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=xAP-X10.request\n"
    "source=acme.homecontrol.hall-pc\ntarget=vok.CM17A.*\n}\n"
    "xAP-X10.request\n{\ndevice=A1,A2\ncommand=on\n}\n";

// As the connector does it: the received text is handed over, the class and
// target are matched and one item is read. The copy of the text stands for
// the datagram the socket fills.
void ParseTypicalRequest(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = kTypical;
    vok::XapMessage message;
    message.FromXap(std::move(text));
    bool mine = message.CompareClass("xAP-X10.request") &&
                (message.CompareTarget("vok.CM17A.PC1") || message.CompareTarget("Unknown"));
    std::string_view device = message.ItemView("xAP-X10.request", "device");
    benchmark::DoNotOptimize(mine);
    benchmark::DoNotOptimize(device.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(kTypical.size()));
}
BENCHMARK(ParseTypicalRequest);

// Parses one large datagram over and over.
void ParseRepeatedly(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    vok::XapMessage message;
    message.FromXap(std::string_view(text));
    benchmark::DoNotOptimize(message.msgCollection(0));
  }
  state.counters["bytes"] = double(text.size());
  state.counters["items"] = double(std::count(text.begin(), text.end(), '\n') - 7);
}

// The worst a datagram can hold: 65,000 bytes of 9,000 items in one block.
void ParseLargestDatagram(benchmark::State& state) {
  std::string text = "xap-header\n{\nv=12\nhop=1\nclass=x.y\n}\nb\n{\n";
  for (int i = 0; text.size() < 64'990 - 12; ++i) text += std::to_string(i) + "=v\n";
  text += "}\n";
  ParseRepeatedly(state, text);
}
BENCHMARK(ParseLargestDatagram)->Unit(benchmark::kMicrosecond);

// The same size of names a peer chose to share one slot of an unkeyed hash
// table (the parser's old worst case, about 100 times the time of the one
// above): with the keyed hash they cost what any names cost.
void ParseCraftedDatagram(benchmark::State& state) {
  std::string text = "xap-header\n{\nv=12\nhop=1\nclass=x.y\n}\nb\n{\n";
  // About 7,000 names: an unkeyed table of 16,384 slots would hold them.
  for (const std::string& name : vok::testing::NamesSharingUnkeyedSlots(7'500, 16'383)) {
    if (text.size() + name.size() + 3 > 64'990 - 2) break;
    text += name + "=v\n";
  }
  text += "}\n";
  ParseRepeatedly(state, text);
}
BENCHMARK(ParseCraftedDatagram)->Unit(benchmark::kMicrosecond);

void ParseLookupMatch(benchmark::State& state) {
  for (auto _ : state) {
    vok::XapMessage message;
    message.FromXap(kRequest);
    bool mine = message.CompareClass("xAP-X10.request") &&
                (message.CompareTarget("vok.CM17A.PC1") || message.CompareTarget("Unknown"));
    std::string device = message.GetItem("xAP-X10.request", "device");
    std::string command = message.GetItem("xAP-X10.request", "command");
    std::string count = message.GetItem("xAP-X10.request", "count");
    benchmark::DoNotOptimize(mine);
    benchmark::DoNotOptimize(device.data());
    benchmark::DoNotOptimize(command.data());
    benchmark::DoNotOptimize(count.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(kRequest.size()));
}
BENCHMARK(ParseLookupMatch);

void ComposeEvent(benchmark::State& state) {
  vok::XapGlobal global;
  global.XapSource = "vok.CM17A.PC1";
  global.XapUID = "FF004700";
  global.HeaderPrefix = vok::BuildHeaderPrefix();
  for (auto _ : state) {
    std::string data =
        vok::JoinSendData({{"Event", "dim"}, {"Device", "C10"}, {"Brightness", "5"}});
    std::string text =
        vok::ComposeSendMessage(global, "", "xAP-x10.Event", "xAP-x10.Event", data, "", "");
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ComposeEvent);

// Keeps each benchmark's time per item beside the console's table.
class Summary : public benchmark::ConsoleReporter {
 public:
  Summary() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions, the median stands for the benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      nanoseconds[run.run_name.function_name] = run.GetAdjustedRealTime() * Scale(run.time_unit);
    }
  }
  std::map<std::string, double> nanoseconds;

 private:
  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kSecond:
        return 1e9;
      default:
        return 1;
    }
  }
};

void PrintFigure(const Summary& summary, const char* name, const char* what, const char* target,
                 const char* replaced, bool rate) {
  auto found = summary.nanoseconds.find(name);
  if (found == summary.nanoseconds.end()) return;
  if (rate) {
    std::printf("%-46s %5.2f M/s   (target: %s; replaced: %s)\n", what, 1e3 / found->second, target,
                replaced);
  } else {
    std::printf("%-46s %7.3f ms   (target: %s; replaced: %s)\n", what, found->second / 1e6, target,
                replaced);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  std::printf("\n");
  PrintFigure(summary, "ParseTypicalRequest", "parse + class + target + item, 156 bytes",
              ">= 5 M/s", "3.7 M/s", true);
  PrintFigure(summary, "ParseLookupMatch", "parse + match + three items, 300 bytes", ">= 1 M/s",
              "2.1 to 2.3 M/s", true);
  PrintFigure(summary, "ParseLargestDatagram", "parse 65,000 bytes of 9,000 items", "< 1 ms",
              "none measured", false);
  PrintFigure(summary, "ParseCraftedDatagram", "parse 65,000 bytes of crafted names",
              "< 4 x the line above", "98 to 187 ms", false);
  PrintFigure(summary, "ComposeEvent", "compose an event", ">= 1 M/s", "2.9 to 3.4 M/s", true);
  benchmark::Shutdown();
  return 0;
}
