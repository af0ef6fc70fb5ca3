/*
 * Compares the memoised digest of a project's visible content with projectRevision, which computes
 * the same value without a memo. The tests read encodings() before and after a call: an unchanged
 * count means the memo answered, a higher one that the project was encoded again. Entries are told
 * apart by library name and project id, and a changed project replaces its own entry. The later
 * tests fill the memo to its entry and byte limits, where held entries stay and newcomers are
 * still digested correctly.
 */
#include "photos/korvel_display_revision.h"

#include "sync/project_records.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace korvel {
namespace {

Json project(const char* text) { return Json::parse(text); }

const char* kProject = R"({"id":"p1","name":"Mug","updated":5,"slides":[{"id":"s1","overlay_draft":{"layers":[{"text":"Hi"}]}}]})";

TEST(DisplayDigest, LeavesOutWhatTheUserCannotSee) {
  KorvelDisplayRevisions memo;
  const std::string base = memo.digest(project(kProject), "lib");
  // Every record shows the same content as kProject. They differ in the update time, which is
  // changed or absent, in the ownership and network fields, or in the order of keys, and none of
  // these may alter the digest.
  const std::vector<const char*> same = {
      R"({"id":"p1","name":"Mug","updated":99,"slides":[{"id":"s1","overlay_draft":{"layers":[{"text":"Hi"}]}}]})",
      R"({"id":"p1","name":"Mug","phone_owned":true,"slides":[{"id":"s1","overlay_draft":{"layers":[{"text":"Hi"}]}}]})",
      R"({"id":"p1","_network_revision":"r9","name":"Mug","slides":[{"id":"s1","overlay_draft":{"layers":[{"text":"Hi"}]}}]})",
      R"({"slides":[{"overlay_draft":{"layers":[{"text":"Hi"}]},"id":"s1"}],"name":"Mug","id":"p1"})",
  };
  for (const char* record : same) {
    SCOPED_TRACE(record);
    EXPECT_EQ(memo.digest(project(record), "lib"), base);
    EXPECT_EQ(projectRevision(project(record)), base);
  }
  const Json changed =
      project(R"({"id":"p1","name":"Mug","slides":[{"id":"s1","overlay_draft":{"layers":[{"text":"Hello"}]}}]})");
  EXPECT_NE(memo.digest(changed, "lib"), base);
  EXPECT_EQ(memo.digest(changed, "lib"), projectRevision(changed));
  // A project that is no object is refused with an exception instead of getting a digest of its
  // own.
  EXPECT_THROW(memo.digest(Json::array(), "lib"), std::exception);
}

TEST(DisplayDigest, MemoComparesNumberKinds) {
  KorvelDisplayRevisions memo;
  // The two values are numerically equal but are written differently, so their digests differ. A
  // memo that compared entries by numeric value would take 1.0 for the held 1 and return the wrong
  // digest.
  const Json one = project(R"({"id":"p","n":1})");
  const Json oneDouble = project(R"({"id":"p","n":1.0})");
  const std::string first = memo.digest(one, "lib");
  EXPECT_EQ(memo.encodings(), 1u);
  EXPECT_EQ(memo.digest(one, "lib"), first);
  EXPECT_EQ(memo.encodings(), 1u) << "an unchanged project is not encoded again";
  EXPECT_EQ(memo.digest(oneDouble, "lib"), projectRevision(oneDouble));
  EXPECT_NE(projectRevision(oneDouble), first);
  EXPECT_EQ(memo.encodings(), 2u);
  EXPECT_EQ(memo.length(), 1u) << "the changed project replaced its entry";
}

TEST(DisplayDigest, OneIdUnderTwoLibrariesAndOneMemoPerThread) {
  KorvelDisplayRevisions& memo = korvelDisplayRevisions();
  // This memo belongs to the thread and may already hold entries from earlier tests, so growth is
  // measured from here instead of from zero.
  const std::size_t before = memo.length();
  memo.digest(project(kProject), "library-a");
  memo.digest(project(kProject), "library-b");
  EXPECT_EQ(memo.length(), before + 2);

  // The starting value 99 cannot be mistaken for the expected 0, which shows that the worker's
  // memo began empty although this thread's memo already held the same project. Both results are
  // read only after the join.
  std::size_t workerLength = 99;
  std::string workerDigest;
  std::thread worker([&] {
    workerLength = korvelDisplayRevisions().length();
    workerDigest = korvelDisplayRevisions().digest(project(kProject), "library-a");
  });
  worker.join();
  EXPECT_EQ(workerLength, 0u);
  EXPECT_EQ(workerDigest, projectRevision(project(kProject)));
  EXPECT_EQ(memo.length(), before + 2);
}

// A full memo keeps what it holds: a list longer than the memo, read in order again and again,
// still finds the projects it holds, and newcomers are digested without being remembered.
TEST(DisplayDigest, AFullMemoKeepsItsEntriesAndDigestsNewcomersUnmemoised) {
  KorvelDisplayRevisions memo;
  const auto numbered = [](std::size_t i) { return Json::object({{"id", "p" + std::to_string(i)}, {"n", i}}); };
  const std::size_t listed = KorvelDisplayRevisions::kMaximumEntries + 100;
  for (std::size_t i = 0; i < listed; ++i) memo.digest(numbered(i), "lib");
  EXPECT_EQ(memo.length(), KorvelDisplayRevisions::kMaximumEntries);
  const std::size_t encoded = memo.encodings();
  // Dropping the least recently used entry would fail here: reading in order, each project would
  // have been pushed out shortly before its turn and all would be encoded again. Keeping the first
  // kMaximumEntries leaves just the 100 beyond them to encode.
  for (std::size_t i = 0; i < listed; ++i) EXPECT_EQ(memo.digest(numbered(i), "lib"), projectRevision(numbered(i)));
  EXPECT_EQ(memo.encodings(), encoded + 100) << "only the projects beyond the memo are encoded again";

  // A held project that changed is refreshed: its old entry makes the room for the new one.
  const Json changed = Json::object({{"id", "p0"}, {"n", -1}});
  // The first call encodes the new p0 and the second finds it, so the count rises from 100 to 101
  // above the mark.
  EXPECT_EQ(memo.digest(changed, "lib"), projectRevision(changed));
  memo.digest(changed, "lib");
  EXPECT_EQ(memo.encodings(), encoded + 101);
  EXPECT_EQ(memo.length(), KorvelDisplayRevisions::kMaximumEntries);
}

// Room made for a list longer than the memo: the whole list, read again, is found, and a later,
// shorter list never takes the room away.
TEST(DisplayDigest, RoomForAListFindsEveryProjectOfItAgain) {
  KorvelDisplayRevisions memo;
  const auto numbered = [](std::size_t i) { return Json::object({{"id", "p" + std::to_string(i)}, {"n", i}}); };
  const std::size_t listed = 2 * KorvelDisplayRevisions::kMaximumEntries;
  memo.holdList(listed);
  // The smaller request comes second on purpose: if it lowered the limit, half or more of the list
  // would be encoded again below.
  memo.holdList(8);
  for (std::size_t i = 0; i < listed; ++i) memo.digest(numbered(i), "lib");
  EXPECT_EQ(memo.length(), listed);
  const std::size_t encoded = memo.encodings();
  for (std::size_t i = 0; i < listed; ++i) EXPECT_EQ(memo.digest(numbered(i), "lib"), projectRevision(numbered(i)));
  EXPECT_EQ(memo.encodings(), encoded) << "no project of the list is encoded again";
}

TEST(DisplayDigest, TheByteLimitHoldsToo) {
  KorvelDisplayRevisions memo;
  // Each blob takes 25 MiB. Two entries fit under the byte limit and the third does not, although
  // the count of entries is far from its own limit, so c is digested but not held.
  const std::string large(25u * 1024u * 1024u, 'x');
  for (const char* id : {"a", "b", "c"}) memo.digest(Json::object({{"id", id}, {"blob", large}}), "lib");
  EXPECT_EQ(memo.length(), 2u);
  EXPECT_LE(memo.bytes(), KorvelDisplayRevisions::kMaximumBytes);
  const std::size_t encoded = memo.encodings();
  memo.digest(Json::object({{"id", "a"}, {"blob", large}}), "lib");
  EXPECT_EQ(memo.encodings(), encoded) << "a held project is found";
  memo.digest(Json::object({{"id", "c"}, {"blob", large}}), "lib");
  EXPECT_EQ(memo.encodings(), encoded + 1) << "the one that did not fit is encoded again";
}

}  // namespace
}  // namespace korvel
