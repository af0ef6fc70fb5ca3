// The device's record exchanges at the sizes a long-lived library reaches: the edit-journal offer
// over 10,000 outbox events beside reading the edit state alone, a completion page over 2,000
// projects beside merging their completions alone, and a whole-state commit that carries 10,000
// inbox events and 2,000 deletion records (these sections only grow).
#include "base/canonical_json.h"
#include "base/json.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/task_completion.h"
#include "store/device_store.h"
#include "sync/project_records.h"

#include "bench_tasks.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::bench::await;
namespace section = korvel::device_section;

constexpr int kOutboxEvents = 10'000;
constexpr int kCompletionProjects = 2'000;
constexpr int kInboxEvents = 10'000;
constexpr int kDeletionRecords = 2'000;
// Used by the route and by the direct read, so both are asked for the edit state of the same peer.
const std::string kPeer = "peer-bench-0001";

// Gives a commit without a result the value true. The task is taken by value and so stays alive in
// the coroutine frame until it has finished.
korvel::Task<bool> committed(korvel::Task<> task) {
  co_await std::move(task);
  co_return true;
}

// Pads with zeros to the given width: hexId(255, 32) is 30 zeros and ff. The cast is needed
// because the * in the format reads an int. The buffer holds up to 79 digits; a greater length
// would be cut off.
std::string hexId(int n, std::size_t length) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%0*x", int(length), n);
  return buffer;
}

// Consecutive events form a chain: event 5 renames Name 5 to Name 6 and ends at revision 6, which
// is the base of event 6.
Json event(int n, const std::string& projectId) {
  return Json{{"id", hexId(n, 32)},
              {"field", "name"},
              {"before", {{"name", "Name " + std::to_string(n)}}},
              {"after", {{"name", "Name " + std::to_string(n + 1)}}},
              {"base_revision", hexId(n, 64)},
              {"target_revision", hexId(n + 1, 64)},
              {"project_id", projectId}};
}

// Each project has finished "initial" and still has one other work id open, w0 to w6, so projects
// 0 and 7 share w0.
Json project(int n) {
  return Json{{"id", "p" + std::to_string(n)},
              {"name", "Project " + std::to_string(n)},
              {"updated", 1.0 + n},
              {"task_completion",
               {{"work_ids", {"initial", "w" + std::to_string(n % 7)}}, {"completed_work_ids", {"initial"}}}},
              {"slides", Json::array({Json{{"id", "s1"}, {"title", "Front"}, {"status", "complete"}}})}};
}

// The directory is declared first because the library is opened inside it. Members are destroyed
// in reverse order, so this share of the library is released before the directory is deleted.
struct Library {
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library = await(MobileKorvel::open(dir.path(), Json::object()));
};

std::unique_ptr<Library> journalLibrary() {
  auto lib = std::make_unique<Library>();
  // The events below all name p0, so the project is stored before they are added.
  lib->library->storeProject("p0", project(0));
  Json& outbox = lib->library->mutableSection(section::kEditOutbox);
  // Each event is stored under its own id, so key and id field must come from the same number and
  // width.
  for (int i = 0; i < kOutboxEvents; ++i) outbox[hexId(i, 32)] = event(i, "p0");
  // This commit is required: the direct benchmark reads the edit state from the directory, not
  // from the open library, and would not find events held in memory.
  await(committed(lib->library->persist()));
  return lib;
}

void BM_JournalOfferThroughTheRoute(benchmark::State& state) {
  auto lib = journalLibrary();
  const korvel::KorvelQuery query{{"peer", kPeer}, {"network_snapshot_guard_version", "1"}, {"callout_identity_version", "1"}};
  for (auto _ : state)
    benchmark::DoNotOptimize(await(lib->library->request("GET", "/network/edit-journal", Json::object(), query)));
}
BENCHMARK(BM_JournalOfferThroughTheRoute)->Unit(benchmark::kMillisecond);

void BM_JournalReadEditStateAlone(benchmark::State& state) {
  auto lib = journalLibrary();
  for (auto _ : state) benchmark::DoNotOptimize(korvel::readKorvelEditState(lib->dir.path(), kPeer, true));
}
BENCHMARK(BM_JournalReadEditStateAlone)->Unit(benchmark::kMillisecond);

// Makes no commit of its own, unlike journalLibrary; the merge benchmark goes through the projects
// of the open library and not through files.
std::unique_ptr<Library> completionLibrary() {
  auto lib = std::make_unique<Library>();
  for (int i = 0; i < kCompletionProjects; ++i) lib->library->storeProject("p" + std::to_string(i), project(i));
  return lib;
}

void BM_CompletionPageThroughTheRoute(benchmark::State& state) {
  auto lib = completionLibrary();
  for (auto _ : state)
    benchmark::DoNotOptimize(await(lib->library->request("GET", "/network/completions", Json::object(), std::nullopt)));
}
BENCHMARK(BM_CompletionPageThroughTheRoute)->Unit(benchmark::kMillisecond);

void BM_CompletionMergeAlone(benchmark::State& state) {
  auto lib = completionLibrary();
  // Fetched once before the loop, as the same source id serves for every project.
  const std::string source = lib->library->sourceId();
  for (auto _ : state) {
    for (const auto& p : lib->library->section(section::kProjects)) {
      benchmark::DoNotOptimize(korvel::networkProjectOrigin(p, source));
      // Merges a null value with the stored completion, so each project costs one merge with
      // nothing on the other side.
      benchmark::DoNotOptimize(korvel::mergeTaskCompletion({Json(), korvel::field(p, "task_completion")}));
    }
  }
}
BENCHMARK(BM_CompletionMergeAlone)->Unit(benchmark::kMillisecond);

// A whole-state commit of a library whose journal inbox and deletion records have grown; each
// round changes one small section, as most commits do. Argument 0: the same library without them.
void BM_WholeStateCommitWithGrownSections(benchmark::State& state) {
  Library lib;
  MobileKorvel& library = *lib.library;
  const bool grown = state.range(0) != 0;
  for (int i = 0; i < 50; ++i) library.storeProject("p" + std::to_string(i), project(i));
  Json& inbox = library.mutableSection(section::kEditInbox);
  // Testing grown in the loop condition skips the loop for argument 0, so both variants run the
  // same code and differ only in these two sections.
  for (int i = 0; grown && i < kInboxEvents; ++i) {
    Json e = event(i, "");
    e.erase("project_id");
    // An event in the inbox names its project by origin, so project_id is removed above. Taking i
    // modulo 50 spreads the 10,000 events evenly, 200 for each origin.
    e["origin"] = "peer:p" + std::to_string(i % 50);
    inbox[hexId(i, 32)] = std::move(e);
  }
  Json& deletions = library.mutableSection(section::kDeletions);
  for (int i = 0; grown && i < kDeletionRecords; ++i)
    deletions[hexId(i, 32)] = Json{{"id", hexId(i, 32)}, {"origin", "peer:gone" + std::to_string(i)},
                                   {"revisions", Json::array({hexId(i, 64), hexId(i + 1, 64)})}};
  // Writes the grown sections once before the clock starts; the measured commits then follow a
  // change to the caption settings alone.
  await(committed(library.persist()));
  std::int64_t round = 0;
  for (auto _ : state) {
    // The growing number makes the settings differ from the previous round, so each commit has a
    // real change to write.
    library.state[section::kCaptionSettings] = Json{{"custom_tags", Json::array()}, {"updated", ++round}};
    await(committed(library.persist()));
  }
  // Measured after the loop, so serialising the sections for their sizes adds nothing to the
  // commit time. The counters show how many bytes the two variants differ by.
  state.counters["inbox_bytes"] = double(korvel::writeJson(library.section(section::kEditInbox)).size());
  state.counters["deletion_bytes"] = double(korvel::writeJson(library.section(section::kDeletions)).size());
  state.counters["state_bytes"] = double(korvel::writeJson(library.state).size());
}
BENCHMARK(BM_WholeStateCommitWithGrownSections)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
