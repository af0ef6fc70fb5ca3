/*
 * Checks a cache of catalog snapshots by counting the rows that reach its builder, so a cache hit
 * shows as a count that did not rise. The fixture keeps project records in one JSON object, hands
 * the cache pointers to them, and supplies a lookup through which the cache sees a record as it
 * stands later. The builder can be held at a gate, which lets a test overlap requests or edit a
 * row in mid-build. Further tests cover the size estimate, the batch size at which a worker takes
 * over, and the comparison of a stored catalog with the current projects.
 */
#include "device_backend/catalog_cache.h"

#include "base/completer.h"
#include "runtime/short_lived_worker.h"
#include "sync/catalog_snapshots.h"
#include "sync/project_records.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <string>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// A builder that counts what it builds and can be held until the test lets it answer.
struct Builds {
  int calls = 0;
  // Summed over all calls, so a request that rebuilds one row out of two adds 1 here.
  int rows = 0;
  std::deque<Completer<void>> gates;  // one per held call, in call order
  bool hold = false;
  bool shortAnswer = false;
};

// Both counters rise before the first suspension, so a held build is already counted. The
// parameters are taken by value because the coroutine uses them again after waiting at its gate.
Task<Json> countedBuild(std::shared_ptr<Builds> builds, std::shared_ptr<const Json> rows, std::string sourceId) {
  ++builds->calls;
  builds->rows += int(rows->size());
  if (builds->hold) {
    builds->gates.emplace_back();
    // The wait is on a local copy, so it does not depend on the deque element staying in place.
    // Completing the element in the deque releases this copy too.
    Completer<void> gate = builds->gates.back();
    co_await gate.wait();
  }
  Json out = Json::array();
  // The revision is the row's own text, so two rows that are written differently get different
  // snapshots.
  for (const auto& row : *rows) out.push_back(Json{{"revision", writeJson(row)}, {"source", sourceId}});
  // Needs at least one row. With a single row the answer becomes an empty array.
  if (builds->shortAnswer) out.erase(out.begin());
  co_return out;
}

class CatalogCacheTest : public ::testing::Test {
 protected:
  std::shared_ptr<Builds> builds = std::make_shared<Builds>();
  // The initializer reads `builds`, so that member has to be declared before the cache. The lambda
  // holds its own shared pointer to the counters.
  KorvelCatalogCache cache{[b = builds](std::shared_ptr<const Json> rows, std::string sourceId, std::string) {
    return countedBuild(b, std::move(rows), std::move(sourceId));
  }};
  Json projects = Json::object();

  // Fields in `extra` replace the defaults of the same name, and adding an id twice replaces the
  // record.
  void add(const std::string& id, Json extra = Json::object()) {
    Json record{{"id", id}, {"name", "Project " + id}, {"count", 1}};
    record.update(extra);
    projects[id] = std::move(record);
  }
  // The pointers lead into `projects`, so they hold only while those records stay there. They are
  // collected anew for each request.
  std::vector<const Json*> rows() const {
    std::vector<const Json*> out;
    for (const auto& project : projects) out.push_back(&project);
    return out;
  }
  // The lookup runs against `projects` when it is called, not when it is made, so it sees edits
  // made while a build is held. A removed project gives null.
  KorvelCatalogCache::CurrentRecord current() {
    return [this](const std::string& id) -> const Json* {
      auto it = projects.find(id);
      return it == projects.end() ? nullptr : &*it;
    };
  }
  Task<Json> request(bool full = true, std::string sourceId = "lib") {
    return cache.snapshots(rows(), std::move(sourceId), full, current());
  }
};

// Three rows are built once, and the two later requests leave the call count at 1. Changing the
// first answer must not reach the cache, or the second answer would carry the caller's text.
TEST_F(CatalogCacheTest, RepeatedFullRequestBuildsNothingAndHandsOutSeparateCopies) {
  for (const char* id : {"a", "b", "c"}) add(id);
  Json first = runTask(request());
  EXPECT_EQ(builds->rows, 3);
  EXPECT_EQ(cache.length(), 3u);
  first[0]["revision"] = "changed by the caller";
  const Json second = runTask(request());
  EXPECT_EQ(builds->calls, 1);
  const Json third = runTask(request());
  EXPECT_EQ(second, third);
  EXPECT_NE(second[0]["revision"], "changed by the caller");
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1]["revision"], writeJson(projects["b"]));
}

TEST_F(CatalogCacheTest, ChangedRowsAndAnotherSourceAreBuiltAgain) {
  for (const char* id : {"a", "b"}) add(id);
  runTask(request());
  // JSON comparison treats 1 and 1.0 as equal, so a cache that compared rows with == would miss
  // this change.
  projects["a"]["count"] = 1.0;  // equal in value, not in kind
  runTask(request());
  // Two rows from the first request plus only "a" from the second. The other library then shares
  // nothing with "lib" and builds both rows again, which makes 5.
  EXPECT_EQ(builds->rows, 3);
  runTask(request(true, "other-library"));
  EXPECT_EQ(builds->rows, 5);
  // A project removed from the library loses its proof at the next full request.
  projects.erase("b");
  runTask(request(true, "other-library"));
  EXPECT_EQ(cache.length(), 1u);
}

TEST_F(CatalogCacheTest, ProofsStayWithinTheirLimits) {
  for (int i = 0; i < 600; ++i) add("p" + std::to_string(i));
  runTask(request());
  EXPECT_EQ(cache.length(), kCatalogProofLimit);
  EXPECT_LE(cache.totalBytes(), kCatalogByteLimit);
  // The difference from here counts the second request alone. It has to equal the rows beyond the
  // limit, which shows that the proofs already held were used and not pushed out by the surplus
  // rows.
  const int before = builds->rows;
  runTask(request());
  // The proofs held are kept; the rest are built on every full request.
  EXPECT_EQ(builds->rows - before, 600 - int(kCatalogProofLimit));
  EXPECT_EQ(cache.length(), kCatalogProofLimit);
}

TEST_F(CatalogCacheTest, RowLargerThanTheByteLimitIsNeverKept) {
  add("small");
  // Half the byte limit in characters is enough to exceed the limit, because the estimate charges
  // about two bytes for each character.
  add("huge", Json{{"notes", std::string(kCatalogByteLimit / 2, 'x')}});
  EXPECT_GT(KorvelCatalogCache::estimateBodyBytes(projects["huge"]), kCatalogByteLimit);
  runTask(request(false));
  EXPECT_EQ(cache.length(), 1u);
  runTask(request(false));
  // The first request builds both rows and the second only the huge one: 2 + 1 = 3.
  EXPECT_EQ(builds->rows, 3);
}

TEST_F(CatalogCacheTest, OnlyTheNewestOverlappingRequestStoresAProof) {
  add("p");
  add("q");
  builds->hold = true;
  std::vector<const Json*> justP{&projects["p"]};
  // Each request starts running when it is wrapped, and neither finds a proof, so both reach the
  // builder. gates[0] belongs to the older request and gates[1] to the newer one, which is
  // released first here.
  PendingTask<Json> older(cache.snapshots(justP, "lib", false, current()));
  PendingTask<Json> newer(cache.snapshots(justP, "lib", false, current()));
  ASSERT_EQ(builds->gates.size(), 2u);
  builds->gates[1].complete();
  ASSERT_TRUE(newer.waitDone());
  builds->gates[0].complete();
  ASSERT_TRUE(older.waitDone());
  EXPECT_EQ(older.value(), newer.value());
  EXPECT_EQ(cache.length(), 1u);

  // A full request without the project in between: neither stores it.
  builds->gates.clear();
  // The edit makes the stored proof of "p" useless. Without it both requests would be answered
  // from the cache and would never stop at a gate.
  projects["p"]["count"] = 2;
  justP = {&projects["p"]};
  PendingTask<Json> first(cache.snapshots(justP, "lib", false, current()));
  PendingTask<Json> second(cache.snapshots(justP, "lib", false, current()));
  std::vector<const Json*> justQ{&projects["q"]};
  PendingTask<Json> full(cache.snapshots(justQ, "lib", true, current()));
  // The full request for "q" drops the proof of "p" as soon as it starts, before any of the three
  // held builds has answered.
  EXPECT_EQ(cache.length(), 0u);
  for (auto& gate : builds->gates) gate.complete();
  ASSERT_TRUE(first.waitDone() && second.waitDone() && full.waitDone());
  EXPECT_EQ(cache.length(), 1u);  // q alone
  builds->hold = false;
  runTask(cache.snapshots(justQ, "lib", false, current()));
  EXPECT_EQ(cache.length(), 1u);
  const int before = builds->rows;
  // With the gates off, one more built row shows that no proof of "p" was left behind by the two
  // overtaken requests.
  runTask(cache.snapshots({&projects["p"]}, "lib", false, current()));
  EXPECT_EQ(builds->rows, before + 1);
}

TEST_F(CatalogCacheTest, RowChangedDuringItsBuildGetsItsSnapshotButNoProof) {
  add("p");
  builds->hold = true;
  PendingTask<Json> pending(request());
  // The record is edited in place, so its address stays the same and only its content tells the
  // cache that the build no longer matches it.
  projects["p"]["name"] = "Edited meanwhile";
  builds->gates[0].complete();
  ASSERT_TRUE(pending.waitDone());
  ASSERT_EQ(pending.value().size(), 1u);
  EXPECT_EQ(cache.length(), 0u);
}

// The one-row request gets an empty answer, which is refused by its length. The good request
// afterwards must still be able to store its proof, so the failed one may not leave "p" marked as
// being built.
TEST_F(CatalogCacheTest, FailedOrShortBuildStoresNothingAndReleasesItsMarks) {
  add("p");
  builds->shortAnswer = true;
  try {
    runTask(request());
    ADD_FAILURE() << "a short answer was accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid catalog projection");
  }
  EXPECT_EQ(cache.length(), 0u);
  builds->shortAnswer = false;
  runTask(request());
  EXPECT_EQ(cache.length(), 1u);
}

// The lookup answers only to the text 42. Under any other spelling the row would seem to be gone,
// no proof would be stored, and the second request would raise the count to 2.
TEST_F(CatalogCacheTest, NumericIdsAreLookedUpAsText) {
  Json numbered{{"id", 42}, {"name", "n"}};
  auto lookup = [&numbered](const std::string& id) -> const Json* { return id == "42" ? &numbered : nullptr; };
  runTask(cache.snapshots({&numbered}, "lib", true, lookup));
  runTask(cache.snapshots({&numbered}, "lib", true, lookup));
  EXPECT_EQ(builds->rows, 1);
}

// An empty object costs 96, so the member "a": 1 adds 98 to reach 194. An empty array costs 48,
// and one true adds 32. The last string takes four UTF-8 bytes but costs the same 36 as "ab",
// since UTF-16 units are counted.
TEST(CatalogEstimate, CountsEachKindOfValue) {
  struct Case {
    Json value;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {"ab", 36},
      {Json::object(), 96},
      {Json::array(), 48},
      {Json{{"a", 1}}, 194},
      {Json::array({true}), 80},
      {"\xF0\x9F\x98\x80", 36},  // one character, two UTF-16 units
      {nullptr, 16},
  };
  for (const Case& c : cases) EXPECT_EQ(KorvelCatalogCache::estimateBodyBytes(c.value), c.bytes) << c.value;
}

// Eight rows are built in place and nine in a worker, so the two rounds together start one worker.
// Both ways must give the same snapshot as a direct call.
TEST(CatalogBuild, LargeBatchesGoToTheWorker) {
  std::atomic<int> workers{0};
  setShortLivedWorkerProbe([&workers](const QString& name) {
    if (name == kChangedSyncRevisionsWorker) ++workers;
  });
  for (int count : {8, 9}) {
    auto rows = std::make_shared<Json>(Json::array());
    for (int i = 0; i < count; ++i) rows->push_back(Json{{"id", "p" + std::to_string(i)}, {"slides", Json::array()}});
    const Json built = runTask(KorvelCatalogCache::build(rows, "lib", "Mac korvel"));
    ASSERT_EQ(built.size(), std::size_t(count));
    EXPECT_EQ(built[0], networkSnapshot((*rows)[0], "lib", "Mac korvel"));
  }
  setShortLivedWorkerProbe(nullptr);
  EXPECT_EQ(workers.load(), 1);
}

TEST_F(CatalogCacheTest, CachedCatalogMatchesOnlyTheCurrentProjects) {
  EXPECT_TRUE(cache.matchesCurrent(Json::array(), {}, "lib"));
  for (const char* id : {"a", "b"}) add(id);
  const Json built = runTask(request());
  Json entries = Json::array();
  for (std::size_t i = 0; i < built.size(); ++i) {
    Json entry = built[i];
    entry["id"] = rows()[i]->at("id");
    entry["usage"] = Json::object();
    entries.push_back(entry);
  }
  auto reversed = [](Json list) {
    std::reverse(list.begin(), list.end());
    return list;
  };
  Json duplicate = entries;
  // The list still has as many entries as there are projects, so a comparison of lengths alone
  // would accept it.
  duplicate[1]["id"] = "a";
  Json differing = entries;
  differing[0]["revision"] = "other";
  Json oneLess = Json::array({entries[0]});
  struct Case {
    const char* name;
    Json cached;
    std::string sourceId;
    bool matches;
  };
  const Case cases[] = {
      {"as built, extra keys and all", entries, "lib", true},
      {"another order", reversed(entries), "lib", true},
      {"an id twice", duplicate, "lib", false},
      {"a snapshot value differs", differing, "lib", false},
      {"one project less", oneLess, "lib", false},
      {"another library", entries, "other", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cache.matchesCurrent(c.cached, rows(), c.sourceId), c.matches) << c.name;

  projects["b"]["count"] = 1.0;
  EXPECT_FALSE(cache.matchesCurrent(entries, rows(), "lib"));
  // Restores the row so that the next check can fail only because of the added project.
  projects["b"]["count"] = 1;
  add("c");
  EXPECT_FALSE(cache.matchesCurrent(entries, rows(), "lib"));
}

}  // namespace
}  // namespace korvel
