/*
 * Takes deletion records through their course. receiveDeletions stores valid records and sorts the
 * projects they concern into removed, conflicting and deferred; recordDeletionReceipts notes which
 * records a peer holds and drops those no longer needed; deletionFenced tells whether a stored
 * record still covers an origin. They share one state object, in which deletions, deleted_projects
 * and deletion_receipts sit beside projects and jobs. The calls that receive or confirm records
 * change that state in place, so each test that uses them builds a fresh Library.
 */
#include "sync/sync_deletions.h"

#include "base/format_exception.h"
#include "base/json_values.h"
#include "sync/project_records.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

std::string hex(char c, std::size_t n) { return std::string(n, c); }

Json record(char id, const std::string& origin, Json revisions) {
  return Json{{"id", hex(id, 32)}, {"origin", origin}, {"revisions", std::move(revisions)}};
}

// p1 was made here and is covered; p2 moved on after the deletion; p3 has a queued job; p4 arrived from
// the Mac and is unchanged since, so its catalog revision is the one the Mac deleted.
struct Library {
  Json state;
  Json d1, d2;
  Library() {
    Json p1{{"id", "p1"}, {"name", "One"}};
    Json p2{{"id", "p2"}, {"name", "Two, edited"}, {"_network_origin", "mac:x"}};
    Json p3{{"id", "p3"}, {"name", "Three"}, {"_network_origin", "mac:x"}};
    Json p4{{"id", "p4"}, {"name", "Four"}, {"_network_origin", "mac:x"}, {"_network_revision", hex('b', 64)}};
    // The hash can be stored in the project it was taken from, because projectRevision leaves out
    // top-level _network_ keys. It matches the current content, so p4 goes by its stored revision
    // of 64 b's.
    p4["_network_received_hash"] = projectRevision(p4);
    state = Json{{"source_id", "dev"},
                 {"projects", Json{{"p1", p1}, {"p2", p2}, {"p3", p3}, {"p4", p4}}},
                 {"jobs", Json{{"j1", Json{{"project_id", "p3"}, {"status", "queued"}}}}}};
    d1 = record('1', "dev:p1", Json::array({projectRevision(p1)}));
    // The entries stand for p4's stored revision, an earlier p2 named Two, and the present p3. The
    // earlier p2 needs only its name, since id and the _network_ keys do not affect a revision.
    d2 = record('2', "mac:x", Json::array({hex('b', 64), projectRevision(Json{{"name", "Two"}}), projectRevision(p3)}));
    // p3 is covered too, but its queued job defers it.
  }
};

std::vector<std::string> keys(const Json& map) {
  std::vector<std::string> out;
  for (auto it = map.begin(); it != map.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(ReceiveDeletions, RemovesDefersAndReportsConflicts) {
  Library lib;
  const Json before = lib.state;
  const Json reply = receiveDeletions(lib.state, Json::array({lib.d1, lib.d2}));
  EXPECT_EQ(reply["stored_ids"], Json::array({hex('1', 32), hex('2', 32)}));
  EXPECT_EQ(reply["removed_ids"], Json::array({"p1", "p4"}));
  EXPECT_EQ(reply["conflict_ids"], Json::array({"p2"}));
  EXPECT_EQ(reply["deferred_ids"], Json::array({"p3"}));
  EXPECT_EQ(reply["refused"], Json::array());
  EXPECT_EQ(keys(lib.state["projects"]), (std::vector<std::string>{"p2", "p3"}));
  // A removed project is archived whole, under the id of the record that deleted it and then its
  // own id.
  EXPECT_EQ(lib.state["deleted_projects"][hex('1', 32)]["p1"], before["projects"]["p1"]);
  EXPECT_EQ(keys(lib.state["deleted_projects"][hex('2', 32)]), (std::vector<std::string>{"p4"}));
  EXPECT_EQ(lib.state["deletions"][hex('2', 32)], lib.d2);
  // The fence goes by origin: mac:x covers p2, p3 and p4 alike, and dev:p2 is free because p2
  // carries mac:x as its origin.
  EXPECT_TRUE(deletionFenced(lib.state, "mac:x"));
  EXPECT_TRUE(deletionFenced(lib.state, "dev:p1"));
  EXPECT_FALSE(deletionFenced(lib.state, "dev:p2"));
  EXPECT_EQ(deletionFencedOrigins(lib.state), (std::unordered_set<std::string>{"mac:x", "dev:p1"}));

  // Delivered again: stored again, nothing new removed, the state stays as it is.
  const Json after = lib.state;
  // d1 is passed twice but listed once among the stored ids. p2 and p3 are still in the library,
  // so they are reported again.
  const Json again = receiveDeletions(lib.state, Json::array({lib.d1, lib.d2, lib.d1}));
  EXPECT_EQ(again["stored_ids"], Json::array({hex('1', 32), hex('2', 32)}));
  EXPECT_EQ(again["removed_ids"], Json::array());
  EXPECT_EQ(again["conflict_ids"], Json::array({"p2"}));
  EXPECT_EQ(again["deferred_ids"], Json::array({"p3"}));
  EXPECT_TRUE(korvelJsonValuesEqual(lib.state, after));
}

TEST(ReceiveDeletions, TooManyRecordsLeaveTheStateUntouched) {
  Library lib;
  const Json before = lib.state;
  Json records = Json::array();
  // 65 copies of one record are too many, so the limit counts entries and not distinct ids. The
  // refusal has to come before the state changes.
  for (int i = 0; i < 65; ++i) records.push_back(lib.d1);
  try {
    receiveDeletions(lib.state, records);
    FAIL() << "accepted 65 records";
  } catch (const FormatException& error) {
    EXPECT_STREQ(error.what(), "Too many deletion records.");
  }
  EXPECT_TRUE(korvelJsonValuesEqual(lib.state, before));
  EXPECT_THROW(receiveDeletions(lib.state, Json::object()), FormatException);
}

TEST(ReceiveDeletions, ABadRecordIsRefusedAloneAndTheRestApplies) {
  Library lib;
  receiveDeletions(lib.state, Json::array({lib.d1}));
  Json reused = lib.d1;
  // A stored record id stays tied to its content, so the same id with another origin is refused.
  // An entry that is no record at all is reported with a null id.
  reused["origin"] = "dev:p9";
  const Json reply = receiveDeletions(lib.state, Json::array({reused, "not a record", lib.d2}));
  EXPECT_EQ(reply["stored_ids"], Json::array({hex('2', 32)}));
  EXPECT_EQ(reply["refused"], Json::parse(R"([{"id":")" + hex('1', 32) + R"(","reason":"Deletion identity reused."},
                                              {"id":null,"reason":"Invalid deletion record."}])"));
  EXPECT_EQ(reply["removed_ids"], Json::array({"p4"}));
  EXPECT_EQ(lib.state["deletions"][hex('1', 32)]["origin"], "dev:p1") << "the stored record is kept";
}

// A record goes once every peer that keeps receipts holds it and nothing here still has its origin
// (mac:x keeps two live copies, so d2 stays fenced); the archive keeps the removed copies.
TEST(PruneDeletions, OnlyWhatEveryPeerHoldsAndNothingHereStillNeeds) {
  Library lib;
  receiveDeletions(lib.state, Json::array({lib.d1, lib.d2}));
  // The empty list makes nas-journal-1 a peer that keeps receipts but has confirmed nothing, which
  // holds back both records in the first step.
  lib.state["deletion_receipts"] = Json{{"nas-journal-1", Json::array()}};
  const Json both = Json::array({hex('1', 32), hex('2', 32), hex('9', 32)});
  recordDeletionReceipts(lib.state, "mac-journal-1", both);
  EXPECT_EQ(keys(lib.state["deletions"]).size(), 2u) << "the NAS has not confirmed";
  // An id that is not held is not taken as a receipt.
  EXPECT_EQ(lib.state["deletion_receipts"]["mac-journal-1"], Json::array({hex('1', 32), hex('2', 32)}));

  recordDeletionReceipts(lib.state, "nas-journal-1", both);
  EXPECT_EQ(keys(lib.state["deletions"]), (std::vector<std::string>{hex('2', 32)}))
      << "both peers hold both, but mac:x still has live copies here";
  // Dropping d1 also takes its id out of the other peer's receipts. The fence on dev:p1 goes with
  // the record, while the archived copy of p1 stays.
  EXPECT_EQ(lib.state["deletion_receipts"]["mac-journal-1"], Json::array({hex('2', 32)}));
  EXPECT_TRUE(lib.state["deleted_projects"][hex('1', 32)].contains("p1"));
  EXPECT_FALSE(deletionFenced(lib.state, "dev:p1"));
  EXPECT_TRUE(deletionFenced(lib.state, "mac:x"));
}

TEST(ValidateDeletion, Checks) {
  const Json good = record('a', "mac:x", Json::array({hex('c', 64)}));
  EXPECT_NO_THROW(validateDeletion(good));
  Json longest = good;
  longest["origin"] = std::string(300, 'o');
  EXPECT_NO_THROW(validateDeletion(longest));

  Json many = Json::array();
  // Hashing a different n each time gives 66 distinct, well-formed revisions, so only their number
  // is wrong.
  for (int i = 0; i < 66; ++i) many.push_back(projectRevision(Json{{"n", i}}));
  struct Case {
    const char* name;
    Json record;
    const char* message;
  };
  const auto with = [&](const char* key, Json value) {
    Json r = good;
    r[key] = std::move(value);
    return r;
  };
  // The message tells the two groups of checks apart: keys, id, origin and the type of revisions
  // fall under the record message, while the number, repeats and length of the revisions fall
  // under the other.
  const Case cases[] = {
      {"extra key", with("name", "x"), "Invalid deletion record."},
      {"upper-case id", with("id", std::string(32, 'A')), "Invalid deletion record."},
      {"short id", with("id", std::string(31, 'a')), "Invalid deletion record."},
      {"empty origin", with("origin", ""), "Invalid deletion record."},
      {"long origin", with("origin", std::string(301, 'o')), "Invalid deletion record."},
      {"revisions not a list", with("revisions", hex('c', 64)), "Invalid deletion record."},
      {"not a map", Json::array(), "Invalid deletion record."},
      {"no revisions", with("revisions", Json::array()), "Invalid deletion revisions."},
      {"66 revisions", with("revisions", many), "Invalid deletion revisions."},
      {"a repeated revision", with("revisions", Json::array({hex('c', 64), hex('c', 64)})), "Invalid deletion revisions."},
      {"a 63-digit revision", with("revisions", Json::array({hex('c', 63)})), "Invalid deletion revisions."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      validateDeletion(c.record);
      // ADD_FAILURE does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const FormatException& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // The table holds its own copy of many, so removing the last entry here affects only the check
  // that follows.
  many.erase(65);
  EXPECT_NO_THROW(validateDeletion(with("revisions", many))) << "65 revisions are allowed";
}

TEST(DeletionBusy, WorkHereOrElsewhere) {
  const Json state{{"requests", Json{{"r", Json{{"project_id", "p"}, {"status", "running"}}}}},
                   {"layout_tasks", Json{{"t", Json{{"project_id", "q"}, {"status", "complete"}}}}}};
  struct Case {
    const char* name;
    Json project;
    bool busy;
  };
  // Work is matched by project_id, so q is idle beside the running request of p and its own
  // finished layout task. A binding in _network_execution makes a project busy even when nothing
  // is running, and a queued overlay_plan does too.
  const Case cases[] = {
      {"idle", Json{{"id", "q"}}, false},
      {"running request", Json{{"id", "p"}}, true},
      {"running slide", Json{{"id", "q"}, {"slides", Json::array({Json{{"status", "running"}}})}}, true},
      {"bound to another processor", Json{{"id", "q"}, {"_network_execution", Json{{"id", "mac"}}}}, true},
      {"Text & Arrows plan queued", Json{{"id", "q"}, {"overlay_plan", Json{{"status", "queued"}}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(deletionBusy(state, c.project), c.busy);
  }
}

}  // namespace
}  // namespace korvel
