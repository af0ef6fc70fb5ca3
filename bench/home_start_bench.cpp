// The home's start (insertion and the whole fixed load) of a demo session, once with do-nothing
// neighbours for the task service and the approval writes and once with the real ones over the
// home's demo client; and the task service's own restore, which is what the real start may add.

#include "api/korvel_api.h"
#include "demo/korvel_showcase_backend.h"
#include "overlay_tasks/overlay_tasks.h"
#include "shell/home_adapters.h"
#include "shell/connection_controller.h"
#include "shell/korvel_home.h"

#include "bench_tasks.h"
#include "support/fake_home_neighbours.h"
#include "support/memory_platform.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace korvel;

// Each call makes a separate client answered by the showcase backend.
std::shared_ptr<KorvelApi> demoClient() {
  auto api = KorvelApi::create();
  api->base = kShowcaseBase;
  api->token = "token";
  installShowcaseBackend(*api);
  return api;
}

// The timed part covers building the neighbours, the store and the home as well as inserting and
// loading it; only the teardown at the end is left out.
void startHome(benchmark::State& state, bool realServices) {
  testing::ScopedMemoryPlatform platform;
  for (auto _ : state) {
    testing::FakeHomeNeighbours fakes;
    auto preferences = std::make_shared<testing::MemoryPreferenceStore>();
    HomeContext context;
    context.session.kind = HomeSessionKind::demo;
    context.session.token = "token";
    context.neighbours = fakes.neighbours();
    // Only these two factories are replaced; the other neighbours remain fakes in both variants.
    // Both lambdas hold the same client by shared pointer, which keeps it alive as long as either
    // factory exists.
    if (realServices) {
      auto api = demoClient();
      context.neighbours.makeOverlayTasks = [api] { return overlayTasksPort(std::make_shared<OverlayTasks>(api)); };
      context.neighbours.makeApprovalWrites = [api](std::function<void(ApprovalFailed)> failed,
                                                    std::function<void(ApprovalSaved)> saved) {
        return std::make_shared<PhotoApprovalWritesAdapter>(api, std::move(failed), std::move(saved));
      };
    }
    // Every opening returns the same in-memory store, new for each iteration, so nothing saved by
    // one start reaches the next.
    context.openPreferences = [preferences] { return preferences; };
    context.scopeGeneration = [] { return std::int64_t(1); };
    auto home = std::make_unique<KorvelHome>(std::move(context));
    home->insert();
    bench::await(home->load());
    // Destroying the home may leave events in the queue. They are processed while timing is
    // paused, so that they don't run inside the next iteration's measurement.
    state.PauseTiming();
    home.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_HomeStartWithStandIns(benchmark::State& state) { startHome(state, false); }
// Wall time is used because a load that waits on the event loop would hardly show in CPU time.
BENCHMARK(BM_HomeStartWithStandIns)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HomeStartWithRealServices(benchmark::State& state) { startHome(state, true); }
BENCHMARK(BM_HomeStartWithRealServices)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OverlayTasksRestoreAlone(benchmark::State& state) {
  testing::ScopedMemoryPlatform platform;
  // One client serves all iterations, so its creation isn't measured here, whereas `startHome`
  // makes one inside each timed start with real services.
  auto api = demoClient();
  for (auto _ : state) {
    // Constructing the service is timed together with its restore.
    auto tasks = std::make_shared<OverlayTasks>(api);
    bench::await(tasks->restore());
    state.PauseTiming();
    // The service is disposed before the last local reference is dropped, and its remaining events
    // are then processed off the clock.
    tasks->dispose();
    tasks.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OverlayTasksRestoreAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
