// Revisions serialise and hash a whole project each time; receiving deletions judges every project of
// the library by origin.
#include "sync/project_records.h"
#include "sync/sync_deletions.h"
#include "sync/sync_edit_journal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <chrono>
#include <memory>

namespace {

using korvel::Json;

Json slide(int i) {
  const std::string id = "slide-" + std::to_string(i);
  // Gives 64 repeated letters from a to f, as long as a SHA-256 in hex. The letter repeats after
  // six slides: slides 1 and 7 both get b.
  const std::string asset = "assets/network/" + std::string(64, char('a' + i % 6)) + ".png";
  Json history = Json::array();
  // The fraction .25 is exact in binary, so the times 1767000000.25 to 1767000003.25 carry no
  // rounding into the serialised text.
  for (int h = 0; h < 4; ++h)
    history.push_back(Json{{"asset", "assets/" + id + "-" + std::to_string(h) + ".png"},
                           {"prompt", "A bottle of serum on wet stone, morning light, take " + std::to_string(h)},
                           {"created", 1767000000.25 + h}});
  Json layers = Json::array();
  for (int c = 0; c < 3; ++c)
    layers.push_back(Json{{"callout_id", id + "-callout-" + std::to_string(c)},
                          {"text", "Light texture, quick to absorb"},
                          {"x", 0.125 * c},
                          {"y", 0.5},
                          {"arrow", Json{{"x", 0.3}, {"y", 0.7}}}});
  // History is moved because it is used once; layers are copied because overlay and draft each
  // hold them. The draft's base_revision equals the overlay's revision, 3, and both name the same
  // source asset, so the draft continues that overlay.
  return Json{{"id", id},
              {"status", "complete"},
              {"title", "Morning routine " + std::to_string(i)},
              {"prompt", "Serum bottle on a marble shelf with eucalyptus, soft daylight, shallow depth of field"},
              {"approved", true},
              {"asset", asset},
              {"history", std::move(history)},
              {"overlay", Json{{"revision", 3}, {"source_asset", asset}, {"rendered_asset", "assets/r-" + id + ".png"},
                               {"layers", layers}}},
              {"overlay_draft", Json{{"version", 1}, {"revision", 4}, {"base_revision", 3}, {"source_asset", asset},
                                     {"request_id", "req-" + id}, {"layers", layers}, {"updated", 1767000100.5}}}};
}

// Projects with the same slide count differ in their id alone; name, references, times and slides
// are identical.
Json project(int slides, const std::string& id) {
  Json p{{"id", id},
         {"name", "Hydrating face serum"},
         {"style", "clean editorial"},
         {"scene_constraints", "bathroom shelf, no people"},
         {"allow_hands", false},
         {"references", Json::array({"assets/ref-1.png", "assets/ref-2.png"})},
         {"updated", 1767000200.125},
         {"slides", Json::array()}};
  for (int i = 0; i < slides; ++i) p["slides"].push_back(slide(i));
  return p;
}

void BM_ProjectRevision(benchmark::State& state) {
  // Built once outside the loop, so the time covers serialising and hashing but not making the 20
  // slides.
  const Json p = project(int(state.range(0)), "p1");
  for (auto _ : state) benchmark::DoNotOptimize(korvel::projectRevision(p));
}
BENCHMARK(BM_ProjectRevision)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_NetworkSnapshot(benchmark::State& state) {
  const Json p = project(20, "p1");
  for (auto _ : state) benchmark::DoNotOptimize(korvel::networkSnapshot(p, "dev", "Phone"));
}
BENCHMARK(BM_NetworkSnapshot)->Unit(benchmark::kMicrosecond);

// 2,000 small-to-mid projects, 64 records each naming a project origin (half of them covered).
void BM_ReceiveDeletions(benchmark::State& state) {
  Json base{{"source_id", "dev"}, {"projects", Json::object()}, {"deletions", Json::object()}};
  const int count = int(state.range(0));
  for (int i = 0; i < count; ++i) base["projects"]["p" + std::to_string(i)] = project(2, "p" + std::to_string(i));
  for (int i = 0; i < 2000; ++i) {
    // 32 hex digits and the terminating zero. Counting from 0x100000 keeps these ids apart from
    // the incoming records, which use 1 to 64.
    char id[33];
    std::snprintf(id, sizeof id, "%032x", 0x100000 + i);
    base["deletions"][id] = Json{{"id", id}, {"origin", "old:" + std::to_string(i)}, {"revisions", Json::array({std::string(64, 'e')})}};
  }
  Json records = Json::array();
  for (int r = 0; r < 64; ++r) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", r + 1);
    // Takes every seventh project, p0 to p441. The benchmark's argument must therefore stay above
    // 441, or records would point at projects that were never made.
    const Json& target = base["projects"]["p" + std::to_string(r * 7)];
    // Odd records carry the project's real revision, even ones a made-up hash that does not match.
    // Record 1 covers p7, while record 2 names p14 without covering it; that gives 32 of each.
    const std::string revision = r % 2 ? korvel::projectRevision(target) : std::string(64, 'f');
    records.push_back(Json{{"id", id}, {"origin", "dev:p" + std::to_string(r * 7)}, {"revisions", Json::array({revision})}});
  }
  // Only the call is timed: copying and freeing the library around it is not part of it.
  for (auto _ : state) {
    // A fresh copy in each round, so the changes of one call cannot make the next one cheaper.
    Json library = base;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(korvel::receiveDeletions(library, records));
    // A duration in double counts seconds, the unit SetIterationTime expects. The clock is read
    // before library is freed at the end of the round.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
// UseManualTime makes the benchmark report the times set in the loop; without it the copying would
// be counted again.
BENCHMARK(BM_ReceiveDeletions)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

// A store write of a 2,000-project library in which one project was renamed.
void BM_PrepareEditJournal(benchmark::State& state) {
  Json stored{{"projects", Json::object()}, {"edit_outbox", Json::object()}};
  for (int i = 0; i < int(state.range(0)); ++i) stored["projects"]["p" + std::to_string(i)] = project(2, "p" + std::to_string(i));
  Json next = stored;
  // The single difference between stored and next. It needs a project p7, so the argument must be
  // at least 8.
  next["projects"]["p7"]["name"] = "Renamed";
  for (auto _ : state) {
    // The call adds the new event to this object, so each round starts again from a copy whose
    // outbox is empty.
    Json written = next;
    const auto start = std::chrono::steady_clock::now();
    korvel::prepareEditJournal(stored, written);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // One rename has to give exactly one event. Zero would mean the change was missed, more that
    // untouched projects were journalled as well. The check runs after the clock was read.
    if (written["edit_outbox"].size() != 1) state.SkipWithError("expected one event");
  }
}
BENCHMARK(BM_PrepareEditJournal)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
