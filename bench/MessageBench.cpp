// The message model on its hot path: a node on a busy network parses every
// datagram, looks up its items and matches its target.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
