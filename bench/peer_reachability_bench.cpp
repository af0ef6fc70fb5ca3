// The reachability test every request to a linked peer asks first, beside the request it guards:
//  - BM_CanUseLanPeer: `canUsePeer` for a pinned peer at 192.168.1.20, over the platform's own
//    interfaces (the device's real ones) and with the peer's prefix remembered, so every call
//    reads the current prefixes and compares them.
//  - BM_PhysicalLanPrefixes: the current prefixes alone, as every call reads them (listed once and
//    again only after the kernel announced a change).
//  - BM_InterfaceListing: one listing of the interfaces (QNetworkInterface), what each call paid
//    before the listing was kept.
//  - BM_LoopbackConfigGet: one GET "/config" from a client to the loopback peer (a device library
//    behind HTTP on 127.0.0.1), reply decoded: the request the test guards. Aim: the first under
//    10 % of the second.
#include "api/korvel_api.h"
#include "linked_library/linked_korvel.h"
#include "linked_library/tailscale_network.h"

#include "bench_tasks.h"
#include "support/loopback_korvel_peer.h"
#include "support/memory_platform.h"

#include <QNetworkInterface>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using korvel::KorvelApi;
using korvel::LinkedKorvel;
using korvel::LinkedPeer;
using korvel::bench::await;

void BM_CanUseLanPeer(benchmark::State& state) {
  auto preferences = std::make_shared<korvel::testing::MemoryPreferenceStore>();
  const auto current = korvel::physicalLanPrefixesNow();
  QStringList remembered{QStringLiteral("192.168.1")};
  for (const auto& p : current) remembered.push_back(QString::fromStdString(p));
  await(preferences->setStringList(QStringLiteral("linked_lan_pc-1"), remembered));
  auto library = std::make_shared<LinkedKorvel>(
      KorvelApi::create(), "src-1",
      korvel::LinkedKorvelOptions{.openPreferences = [preferences] { return preferences; }, .diagnostics = nullptr});
  await(library->restore());
  auto client = KorvelApi::create({"https://192.168.1.20:8443", "t", std::string(64, 'a'), nullptr});
  auto peer = std::make_shared<LinkedPeer>(client, "pc-1", "Paired Mac");
  library->addPeer(peer);
  if (library->syncTimer) library->syncTimer->stop();
  bool usable = false;
  for (auto _ : state) {
    usable = await(library->canUsePeer(peer));
    benchmark::DoNotOptimize(usable);
  }
  state.counters["usable"] = usable ? 1 : 0;
  state.counters["interface_prefixes"] = double(current.size());
  library->dispose();
}
BENCHMARK(BM_CanUseLanPeer)->Unit(benchmark::kMicrosecond);

void BM_PhysicalLanPrefixes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(korvel::physicalLanPrefixesNow());
}
BENCHMARK(BM_PhysicalLanPrefixes)->Unit(benchmark::kMicrosecond);

void BM_InterfaceListing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(QNetworkInterface::allInterfaces());
}
BENCHMARK(BM_InterfaceListing)->Unit(benchmark::kMicrosecond);

void BM_LoopbackConfigGet(benchmark::State& state) {
  korvel::testing::LoopbackKorvelPeer server;
  auto client = server.client();
  await(client->get("/config"));  // the connection is open before timing
  for (auto _ : state) benchmark::DoNotOptimize(await(client->get("/config")));
}
BENCHMARK(BM_LoopbackConfigGet)->Unit(benchmark::kMicrosecond);

}  // namespace
