/*
 * Feeds messages straight to a storage session on the test's own thread, with no worker between
 * them. Each message is an array of a number, a kind and its arguments. A commit is streamed as
 * "begin", its sections and "commit" under one number, so several can be open at once, and only
 * the last message gives an answer. Results are checked both in that answer and by reading the
 * store back from the folder.
 */
#include "store/storage_session.h"

#include "store/device_store.h"
#include "base/json_values.h"
#include "store/sqlite_connection.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

class StorageSessionTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  KorvelStorageSession session;

  // Streams one commit and gives the commit's answer.
  Json commit(std::int64_t number, const Json& state, bool scoped = false, bool includeGlobals = false) {
    std::optional<Json> answer;
    for (const Json& message : korvelCommitMessages(number, dir.path(), state, scoped, includeGlobals)) {
      answer = session.handle(message);
      // Every message before the last must stay unanswered; an early answer would mean the session
      // finished before it had the whole state.
      if (message[1] != "commit") {
        EXPECT_FALSE(answer) << message.dump();
      }
    }
    EXPECT_TRUE(answer);
    return answer.value_or(Json());
  }
};

// Covers both ways a section streams: projects is an object, while order and source_id are not.
Json library() {
  return Json{{"projects", {{"p1", {{"id", "p1"}, {"name", "Tea"}}}, {"p2", {{"id", "p2"}, {"name", "Oats"}}}}},
              {"order", Json::array({"p1", "p2"})},
              {"source_id", "abc"}};
}

TEST(StorageMessagesTest, SectionsStreamAsValuesOrAMapWithOneEntryEach) {
  const auto messages = korvelCommitMessages(7, "/store", library(), false, false);
  std::vector<std::string> kinds;
  for (const Json& m : messages) {
    EXPECT_EQ(m[0], 7);
    kinds.push_back(m[1]);
  }
  // projects gives "map" and an "entry" for each of p1 and p2; order and source_id give one
  // "value" each. With "begin" and "commit" that makes seven messages, so index 3 is p2 and index
  // 4 is order.
  EXPECT_EQ(kinds, (std::vector<std::string>{"begin", "map", "entry", "entry", "value", "value", "commit"}));
  EXPECT_EQ(messages[0], (Json::array({7, "begin", "/store", false, false})));
  EXPECT_EQ(messages[3], (Json::array({7, "entry", "projects", "p2", {{"id", "p2"}, {"name", "Oats"}}})));
  EXPECT_EQ(messages[4], (Json::array({7, "value", "order", Json::array({"p1", "p2"})})));
}

TEST(StorageMessagesTest, ScopedStateCopiesOnlyTheNamedProjects) {
  Json state = library();
  // One unknown name refuses the whole request, although p1 exists; no partial state is returned.
  EXPECT_FALSE(korvelScopedCommitState(state, {"p1", "p9"}, true));
  const auto scoped = korvelScopedCommitState(state, {"p2", "p1"}, false);
  ASSERT_TRUE(scoped);
  EXPECT_EQ(scoped->size(), 1u);
  // Projects follow the order of the names asked for, not that of the library.
  EXPECT_EQ((*scoped)["projects"].begin().key(), "p2");
  const auto globalsOnly = korvelScopedCommitState(state, {}, true);
  ASSERT_TRUE(globalsOnly);
  // With globals and no names, projects is still there but empty.
  EXPECT_TRUE((*globalsOnly)["projects"].empty());
  EXPECT_EQ((*globalsOnly)["source_id"], "abc");
  // Copies: a later change of the library does not reach what is streamed.
  state["projects"]["p2"]["name"] = "Changed";
  EXPECT_EQ((*scoped)["projects"]["p2"]["name"], "Oats");
}

TEST_F(StorageSessionTest, CommitsWriteTheStoreAndAnswerResultRowsAndTime) {
  const Json answer = commit(1, library());
  ASSERT_TRUE(answer.is_array());
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_TRUE(answer[0][0].is_object());  // ancestry
  EXPECT_TRUE(answer[0][1].is_object());  // edit outbox
  EXPECT_GE(answer[1].get<std::int64_t>(), 7);
  EXPECT_GE(answer[2].get<std::int64_t>(), 0);
  // A finished commit is no longer held by the session.
  EXPECT_EQ(session.openCommits(), 0u);
  const Json stored = readKorvelState(dir.path());
  EXPECT_EQ(stored["order"], (Json::array({"p1", "p2"})));
  EXPECT_EQ(stored["projects"]["p2"]["name"], "Oats");

  // A scoped commit of one changed project; one the store never saw declines with null.
  Json one = *korvelScopedCommitState(library(), {"p2"}, false);
  one["projects"]["p2"]["name"] = "Cocoa";
  const Json scoped = commit(2, one, true, false);
  EXPECT_TRUE(scoped[0][0].contains("p2"));
  EXPECT_EQ(scoped[0][1].size(), 1u);  // the journal entry of the rename
  EXPECT_EQ(scoped[1], 2);             // the project row and that entry
  Json unknown{{"projects", {{"p9", {{"id", "p9"}}}}}};
  // The answer is still an array; the decline is the null in its first item, where the ancestry
  // and outbox pair would be.
  EXPECT_TRUE(commit(3, unknown, true, false)[0].is_null());
}

TEST_F(StorageSessionTest, AFailedRequestLeavesTheOthersGoing) {
  // The rows must exist beforehand, because the trigger below fires on updates and not on inserts.
  commit(1, library());
  // Two commits interleaved; the first fails in SQLite and must not disturb the second.
  {
    // A second connection adds the trigger, and the block closes it before the session writes
    // again.
    SqliteConnection db(QDir(dir.path()).filePath("korvel.sqlite3"), SqliteConnection::Mode::readWriteCreate);
    db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON korvel_values WHEN NEW.value LIKE '%refuse me%' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  Json failing = library();
  failing["projects"]["p1"]["name"] = "refuse me";
  Json fine = library();
  fine["projects"]["p2"]["name"] = "Rye";
  const auto a = korvelCommitMessages(2, dir.path(), failing, false, false);
  const auto b = korvelCommitMessages(3, dir.path(), fine, false, false);
  // The bound i + 1 leaves out the final "commit", so both commits are fully streamed and open
  // before either one is finished.
  for (std::size_t i = 0; i + 1 < a.size(); ++i) session.handle(a[i]);
  for (std::size_t i = 0; i + 1 < b.size(); ++i) session.handle(b[i]);
  EXPECT_THROW(session.handle(a.back()), SqliteException);
  // The failed commit has been dropped and number 3 is still open.
  EXPECT_EQ(session.openCommits(), 1u);
  EXPECT_TRUE(session.handle(b.back()));
  const Json stored = readKorvelState(dir.path());
  // The second commit also carries "Tea" for p1, so the refused name must not show up from either
  // one.
  EXPECT_EQ(stored["projects"]["p1"]["name"], "Tea");
  EXPECT_EQ(stored["projects"]["p2"]["name"], "Rye");

  // A commit with no "begin" fails on its own.
  EXPECT_ANY_THROW(session.handle(Json::array({4, "commit"})));
  EXPECT_ANY_THROW(session.handle(Json::array({5, "entry", "projects", "p1", 1})));
  // The stray messages opened nothing under 4 or 5, and both earlier commits are gone.
  EXPECT_EQ(session.openCommits(), 0u);
}

TEST_F(StorageSessionTest, EncodedJsonIsBoundedByTheReceiptLimit) {
  // {"k":"xxxx"} is 8 characters around the text.
  const std::size_t fill = kKorvelJsonReceiptLimit - 8;
  const Json exact{{"k", std::string(fill, 'x')}};
  const auto text = session.handle(Json::array({1, "encodeJson", exact, kKorvelJsonReceiptLimit}));
  ASSERT_TRUE(text && text->is_string());
  // The text is plain ASCII here, so size() in bytes equals the number of characters. Exactly the
  // limit is accepted; the next case is one character over.
  EXPECT_EQ(text->get<std::string>().size(), kKorvelJsonReceiptLimit);
  const Json over{{"k", std::string(fill + 1, 'x')}};
  try {
    session.handle(Json::array({2, "encodeJson", over, kKorvelJsonReceiptLimit}));
    FAIL();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "JSON metadata exceeds the saved receipt limit.");
  }
  // Characters, not bytes: two-byte letters up to the limit still fit.
  const Json wide{{"k", std::string("\xC3\xA9") + std::string(fill - 1, 'x')}};
  // The accented letter and fill - 1 x's make fill characters but fill + 1 bytes, so a limit
  // counted in bytes would refuse this text.
  EXPECT_TRUE(session.handle(Json::array({3, "encodeJson", wide, kKorvelJsonReceiptLimit})));
}

TEST_F(StorageSessionTest, JournalReadsAnswerTheStoreReads) {
  Json state{{"projects", {{"p1", {{"id", "p1"}}}}},
             {"edit_outbox",
              {{"e1", {{"id", "e1"}, {"project_id", "p1"}, {"field", "slide_overlay_draft"}, {"slide_id", "s1"}}}}}};
  commit(1, state);
  const auto edits = session.handle(Json::array({2, "editState", dir.path().toStdString(), "peer", true}));
  ASSERT_TRUE(edits);
  EXPECT_TRUE((*edits)["edit_outbox"].contains("e1"));
  EXPECT_TRUE((*edits)["projects"].contains("p1"));
  const auto drafts = session.handle(Json::array({3, "draftJournal", dir.path().toStdString(), "p1", {"s1"}}));
  ASSERT_TRUE(drafts);
  // The edit e1 belongs to project p1 and slide s1, the pair asked for, so it is the one draft
  // returned.
  EXPECT_EQ(drafts->size(), 1u);
}

}  // namespace
}  // namespace korvel
