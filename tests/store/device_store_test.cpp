/*
 * Exercises the library store against real SQLite files in temporary directories. State goes in
 * through writeKorvelState or writeKorvelProjects and comes back through the read functions, while
 * separate connections look at the raw korvel_values rows, so a test can tell what was stored from
 * what a reader makes of it. The tests move from row layout, migration and rollback to project
 * ancestry, scoped writes and finally the edit journal. Writes add journal sections and ancestry
 * to the Json they are given, so tests choose between a helper that drops those additions and one
 * that returns them.
 */
#include "store/device_store.h"

#include "base/json_values.h"
#include "base/state_exception.h"
#include "store/sqlite_connection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace korvel {
namespace {

using RowTuple = std::tuple<std::string, std::string, std::string, std::int64_t, std::int64_t>;

// GoogleTest builds a new fixture object for each test, so each one starts with an empty directory
// and no database. The helpers open their own connection per call and close it on return, which
// keeps them from holding the database open across the write under test.
class DeviceStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path() const { return dir.path(); }

  // Snapshot of the stored rows with both order columns included. Comparing two snapshots
  // therefore shows moved rows as well as changed values. It needs the korvel_values table to
  // exist, even when a test expects no rows in it.
  std::vector<RowTuple> rows() {
    SqliteConnection db(QDir(path()).filePath("korvel.sqlite3"), SqliteConnection::Mode::readOnly);
    auto select = db.prepare(
        "SELECT section, item, value, section_order, item_order FROM korvel_values ORDER BY section_order, item_order");
    std::vector<RowTuple> out;
    while (select.step())
      out.emplace_back(select.text(0), select.text(1), select.text(2), select.integer(3), select.integer(4));
    return out;
  }

  bool initialized() {
    SqliteConnection db(QDir(path()).filePath("korvel.sqlite3"), SqliteConnection::Mode::readOnly);
    return db.queryInteger("SELECT COUNT(*) FROM korvel_meta WHERE key = 'initialized' AND value = '1'").value_or(0) == 1;
  }

  // The create mode lets a test start a database by hand, before the store has written one, as the
  // journal test does with a lone korvel_meta table.
  void sql(const std::string& statement) {
    SqliteConnection db(QDir(path()).filePath("korvel.sqlite3"), SqliteConnection::Mode::readWriteCreate);
    db.exec(statement);
  }

  void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(QDir(path()).filePath(name));
    // A failed ASSERT returns from this helper only; the calling test goes on and is reported as
    // failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QByteArray readFile(const QString& name) {
    QFile file(QDir(path()).filePath(name));
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  // Puts a section straight into the database, as another writer would have left it.
  void replaceSection(const std::string& section, const Json& entries) {
    SqliteConnection db(QDir(path()).filePath("korvel.sqlite3"), SqliteConnection::Mode::readWriteCreate);
    // The row with the empty item stays, because the insert below copies section_order from it.
    // For a section without that row the SELECT yields nothing and no entry is inserted.
    auto remove = db.prepare("DELETE FROM korvel_values WHERE section = ? AND item != ''");
    remove.bind(1, section);
    remove.execute();
    auto insert = db.prepare(
        "INSERT INTO korvel_values(section, item, value, section_order, item_order) "
        "SELECT ?, ?, ?, section_order, ? FROM korvel_values WHERE section = ? AND item = ''");
    // Entries are numbered from 1, since the section's own row holds item_order 0.
    std::int64_t n = 0;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset must come first on each pass.
      insert.reset();
      insert.bind(1, section).bind(2, "k" + it.key()).bind(3, writeJson(it.value())).bind(4, ++n).bind(5, section);
      insert.execute();
    }
  }

  // Takes the state by value, so what the write adds to it is lost to the caller. The count starts
  // at -1, which no real count of changed rows can equal, so a count left unset cannot pass for
  // "nothing changed".
  std::int64_t write(Json state) {
    std::int64_t changed = -1;
    writeKorvelState(path(), state, &changed);
    return changed;
  }

  // The state after one whole write; the journal sections the write adds are part of it.
  Json written(Json state) {
    writeKorvelState(path(), state);
    return state;
  }
};

Json project(const std::string& id, const std::string& name) {
  return Json{{"id", id}, {"name", name}, {"slides", Json::array({Json{{"id", "s1"}, {"title", "one"}}})}};
}

TEST_F(DeviceStoreTest, StateBecomesOneRowPerSectionAndEntryAndReadsBackEqual) {
  const Json p1 = project("p1", "Tea");
  Json state{{"projects", {{"p1", p1}}}, {"source_id", "abc"}};
  write(state);
  const auto all = rows();
  // The journal sections the write prepares follow the given ones.
  ASSERT_GE(all.size(), 3u);
  // A section has a row of its own with an empty item. For an object such as projects it holds
  // "{}" and the entries follow as separate rows, their keys prefixed with "k": p1 becomes kp1 at
  // item_order 1.
  EXPECT_EQ(all[0], RowTuple("projects", "", "{}", 0, 0));
  EXPECT_EQ(all[1], RowTuple("projects", "kp1", writeJson(p1), 0, 1));
  // A section that is not an object keeps its whole value, as JSON text, in its own row. That is
  // why the string is stored with its quotes.
  EXPECT_EQ(all[2], RowTuple("source_id", "", "\"abc\"", 1, 0));
  // rfind with position 0 can match only at the start, so this checks the prefix.
  for (std::size_t i = 3; i < all.size(); ++i) EXPECT_EQ(std::get<0>(all[i]).rfind("edit_", 0), 0u) << std::get<0>(all[i]);

  const Json read = readKorvelState(path());
  EXPECT_TRUE(korvelJsonValuesEqual(field(read, "projects"), state["projects"]));
  EXPECT_EQ(field(read, "source_id"), "abc");
  EXPECT_TRUE(initialized());
}

// The empty key is the edge case of the row layout: thanks to the prefix it is stored as item "k",
// which stays distinct from the section's own row with item "".
TEST_F(DeviceStoreTest, NumberKindsListsAndTheEmptyKeySurviveTheRoundTrip) {
  Json state{{"projects", Json::object()},
             {"products", {{"", {{"count", 1}, {"ratio", 1.0}, {"big", 1e300}, {"neg", -3}}}, {"x", nullptr}}},
             {"order", Json::array({1, 2.5, "t", false})},
             {"version", 7}};
  const Json saved = written(state);
  const Json read = readKorvelState(path());
  EXPECT_TRUE(korvelJsonValuesEqual(read, saved)) << read.dump();
  EXPECT_TRUE(read["products"][""]["ratio"].is_number_float());
  EXPECT_TRUE(read["products"][""]["count"].is_number_integer());
  bool sawEmptyKey = false;
  for (const auto& [section, item, value, so, io] : rows()) {
    if (section == "products" && item == "k") {
      sawEmptyKey = true;
      // The ".0" has to reach the stored text, or 1.0 would come back as an integer.
      EXPECT_NE(value.find("\"ratio\":1.0"), std::string::npos) << value;
      // The trailing comma is part of the check: a count written as 1.0 would not match it.
      EXPECT_NE(value.find("\"count\":1,"), std::string::npos) << value;
    }
    if (section == "order") {
      // A list is stored whole in the section's row, not one row per element.
      EXPECT_EQ(value, "[1,2.5,\"t\",false]");
    }
  }
  EXPECT_TRUE(sawEmptyKey);
}

TEST_F(DeviceStoreTest, WholeWritesTouchOnlyRowsThatChanged) {
  Json state{{"projects", {{"p1", project("p1", "Tea")}, {"p2", project("p2", "Coffee")}, {"p3", project("p3", "Oats")}}},
             {"products", Json::object()}};
  // The state is replaced by the written copy, so the repeat below is given the journal sections
  // that are already stored and has nothing to change.
  state = written(state);
  EXPECT_EQ(write(state), 0);

  Json renamed = state;
  renamed["projects"]["p2"]["notes"] = "decaf";
  // Editing notes costs one row, that of p2, and makes no outbox entry, whereas editing name below
  // costs two.
  EXPECT_EQ(write(renamed), 1);
  // A journaled field edit also adds its outbox entry.
  renamed["projects"]["p2"]["name"] = "Cocoa";
  EXPECT_EQ(write(renamed), 2);
  EXPECT_EQ(readKorvelState(path())["edit_outbox"].size(), 1u);

  // Continues from the copy the write completed, so that deleting p3 is the sole difference and
  // the count of 1 below belongs to it.
  Json removed = written(renamed);
  removed["projects"].erase("p3");
  const auto before = rows();
  EXPECT_EQ(write(removed), 1);
  const auto after = rows();
  ASSERT_EQ(after.size() + 1, before.size());
  // Whole tuples are searched for, so a surviving row must also have kept its order numbers; only
  // the row of p3 may be missing.
  for (const auto& row : before) {
    const bool kept = std::find(after.begin(), after.end(), row) != after.end();
    EXPECT_EQ(kept, std::get<1>(row) != "kp3") << std::get<1>(row);
  }
}

TEST_F(DeviceStoreTest, FirstWriteMigratesTheOlderLibraryAndVerifiesIt) {
  // The file is given as raw text so that 1 and 1.0 stand in it as two kinds of number, which the
  // migration must keep apart.
  const QByteArray legacy = R"({"projects":{"p1":{"id":"p1","count":1,"weight":1.0}},"products":{},"jobs":{},"source_id":"dev"})";
  writeFile("korvel.json", legacy);

  Json state = readKorvelState(path());
  EXPECT_TRUE(state["projects"]["p1"]["weight"].is_number_float());
  EXPECT_FALSE(QFileInfo::exists(QDir(path()).filePath("korvel.sqlite3")));  // reading creates nothing

  write(state);
  EXPECT_TRUE(initialized());
  // Migration leaves the older file byte for byte as it was.
  EXPECT_EQ(readFile("korvel.json"), legacy);

  // From now on the database is the library; the file is no longer read.
  writeFile("korvel.json", R"({"projects":{},"products":{},"jobs":{}})");
  const Json read = readKorvelState(path());
  EXPECT_TRUE(read["projects"].contains("p1"));
  EXPECT_TRUE(read["projects"]["p1"]["count"].is_number_integer());
  EXPECT_TRUE(read["projects"]["p1"]["weight"].is_number_float());
}

TEST_F(DeviceStoreTest, MigrationThatReadsBackSomethingElseRollsBack) {
  const QByteArray legacy = R"({"projects":{},"products":{},"jobs":{}})";
  writeFile("korvel.json", legacy);
  // Bytes that are not UTF-8 cannot be stored as they are, so the read-back differs.
  Json state{{"projects", {{"p1", {{"id", "p1"}, {"name", std::string("bad \xff text")}}}}}, {"products", Json::object()}};
  try {
    write(state);
    FAIL() << "the write should fail";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "Korvel migration verification failed; the original library was kept.");
  }
  // The tables outlive the failed write, or rows() could not select from them, but neither rows
  // nor the initialized mark do. Without that mark readKorvelState still answers from korvel.json,
  // which is why projects comes back empty below instead of holding p1.
  EXPECT_FALSE(initialized());
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(readFile("korvel.json"), legacy);
  EXPECT_TRUE(readKorvelState(path())["projects"].empty());
}

TEST_F(DeviceStoreTest, CorruptOlderLibraryFailsTheWriteAndWritesNothing) {
  writeFile("korvel.json", "{\"projects\": ");
  Json state{{"projects", Json::object()}};
  EXPECT_ANY_THROW(readKorvelState(path()));
  // The state given here is well formed; the write fails because the first write also depends on
  // the older file, and an unreadable library must not be replaced by a new one.
  EXPECT_ANY_THROW(write(state));
  EXPECT_FALSE(initialized());
  EXPECT_TRUE(rows().empty());
}

TEST_F(DeviceStoreTest, AnOlderLibraryNestedTooDeeplyIsRefusedWithASentence) {
  // Each opening bracket has its closing one, so the text is balanced and depth alone is the
  // reason for refusing it.
  const QByteArray deep = R"({"projects":{"p1":)" + QByteArray(50'000, '[') + QByteArray(50'000, ']') + "}}";
  writeFile("korvel.json", deep);
  try {
    readKorvelState(path());
    FAIL() << "the read should fail";
  } catch (const StateException& error) {
    EXPECT_STREQ(error.what(), "Korvel library file nests its values too deeply to be read.");
  }
  EXPECT_FALSE(QFileInfo::exists(QDir(path()).filePath("korvel.sqlite3")));
  EXPECT_EQ(readFile("korvel.json"), deep);
}

TEST_F(DeviceStoreTest, SqliteFailureMidWriteLeavesThePreviousContent) {
  // The first write must succeed before the trigger exists, so that there is an initialized
  // database with content to fall back on.
  Json state = written(Json{{"projects", {{"p1", project("p1", "Tea")}}}, {"products", Json::object()}});
  const auto before = rows();
  // A trigger makes the second row of the next write fail after the first one was written.
  sql("CREATE TRIGGER refuse AFTER INSERT ON korvel_values WHEN NEW.item = 'kp2' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Json next = state;
  next["projects"]["p1"]["name"] = "Changed";
  next["projects"]["p2"] = project("p2", "New");
  EXPECT_THROW(write(next), SqliteException);
  EXPECT_EQ(rows(), before);
  // The row of p1 was changed before the insert of p2 failed, so finding "Tea" again shows that
  // the write is undone as a unit.
  EXPECT_EQ(readKorvelState(path())["projects"]["p1"]["name"], "Tea");
}

TEST_F(DeviceStoreTest, SeventyContentChangesKeepTheLastSixtyFourAncestors) {
  Json state{{"projects", {{"p1", project("p1", "v0")}}}};
  state = written(state);
  std::vector<std::string> revisions;
  Json ancestry;
  for (int i = 1; i <= 70; ++i) {
    state["projects"]["p1"]["name"] = "v" + std::to_string(i);
    // The write updates state in place, so each round starts from the ancestor list the previous
    // one left.
    ancestry = writeKorvelState(path(), state);
  }
  const Json stored = readKorvelState(path())["projects"]["p1"];
  const Json& list = stored["_network_ancestors"];
  // Seventy changes leave seventy contents behind, v0 to v69. With 64 kept, the six oldest, v0 to
  // v5, have dropped out and v6 to v69 remain.
  ASSERT_EQ(list.size(), 64u);
  // The same list must appear in three places: the returned ancestry, the caller's state and the
  // stored project.
  EXPECT_EQ(ancestry["p1"], list);
  EXPECT_EQ(state["projects"]["p1"]["_network_ancestors"], list);
  std::set<std::string> distinct(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), 64u);

  // A save that changes nothing but the update time adds no ancestor.
  state["projects"]["p1"]["updated"] = 12.5;
  // The result names projects whose ancestry grew, so an empty one means the update time does not
  // count as content.
  EXPECT_TRUE(writeKorvelState(path(), state).empty());
}

TEST_F(DeviceStoreTest, ProjectCopiedFromAPeerRemembersThePeersRevision) {
  Json state = written(Json{{"projects", {{"p1", project("p1", "Tea")}}}});
  // Leaving "Tea" records its content revision.
  state["projects"]["p1"]["name"] = "Tea 2";
  const std::string teaRevision = writeKorvelState(path(), state)["p1"].back();

  // A copy received from a peer: its received hash is its own content revision.
  state["projects"]["p1"]["name"] = "Tea";
  state["projects"]["p1"]["_network_received_hash"] = teaRevision;
  state["projects"]["p1"]["_network_revision"] = "peer-revision";
  state = written(state);

  state["projects"]["p1"]["name"] = "Tea 3";
  const Json list = writeKorvelState(path(), state)["p1"];
  // The project still matched its received hash when it was edited, so what it leaves behind is
  // recorded under the peer's revision instead of a content hash.
  EXPECT_EQ(list.back(), "peer-revision");
  // The content "Tea" has been left twice by now, yet its revision is listed once.
  EXPECT_EQ(std::count(list.begin(), list.end(), teaRevision), 1);
}

class ScopedWriteTest : public DeviceStoreTest {
 protected:
  Json state;
  // Gives the sections known places: projects 0, products 1 and source_id 2, with the journal
  // sections after them. The ordering test relies on products being at 1.
  void SetUp() override {
    state = written(Json{{"projects", {{"p1", project("p1", "Tea")}, {"p2", project("p2", "Coffee")}}},
                         {"products", {{"a", 1}}},
                         {"source_id", "abc"}});
  }
  // Passes a copy, so ancestry added to it is dropped; a test that inspects the additions calls
  // writeKorvelProjects itself. An empty result means the scoped write was declined, not that
  // nothing changed.
  std::optional<KorvelCommitResult> scoped(Json given, bool includeGlobals, std::int64_t* changed = nullptr) {
    return writeKorvelProjects(path(), given, includeGlobals, changed);
  }
};

TEST_F(ScopedWriteTest, ChangedProjectRewritesOnlyItsRowAndKeepsGlobalsOut) {
  // Two traps for a scoped write: p1 is absent, which must not delete it, and products differs,
  // which must be ignored because globals are excluded.
  Json given{{"projects", {{"p2", state["projects"]["p2"]}}}, {"products", {{"a", 2}}}};
  given["projects"]["p2"]["notes"] = "decaf";
  const auto before = rows();
  std::int64_t changed = -1;
  const auto result = writeKorvelProjects(path(), given, false, &changed);
  ASSERT_TRUE(result);
  EXPECT_EQ(changed, 1);
  ASSERT_TRUE(result->ancestry.contains("p2"));
  EXPECT_EQ(given["projects"]["p2"]["_network_ancestors"], result->ancestry["p2"]);
  const Json read = readKorvelState(path());
  EXPECT_EQ(read["projects"]["p2"]["notes"], "decaf");
  EXPECT_EQ(read["projects"]["p2"]["_network_ancestors"], result->ancestry["p2"]);
  EXPECT_EQ(read["products"]["a"], 1);
  // Every other row is untouched, orders included.
  const auto after = rows();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i)
    if (std::get<1>(after[i]) != "kp2") {
      EXPECT_EQ(after[i], before[i]);
    }

  // The same project again changes nothing.
  Json again{{"projects", {{"p2", read["projects"]["p2"]}}}};
  EXPECT_TRUE(scoped(again, false, &changed));
  EXPECT_EQ(changed, 0);

  // A journaled edit writes its outbox entry with the project, and the copy comes back.
  again["projects"]["p2"]["name"] = "Cocoa";
  const auto renamed = scoped(again, false, &changed);
  ASSERT_TRUE(renamed);
  // Two rows: the project and its new outbox entry.
  EXPECT_EQ(changed, 2);
  ASSERT_EQ(renamed->editOutbox.size(), 1u);
  EXPECT_EQ(renamed->editOutbox.begin().value()["project_id"], "p2");
  EXPECT_TRUE(korvelJsonValuesEqual(readKorvelState(path())["edit_outbox"], renamed->editOutbox));
}

TEST_F(ScopedWriteTest, DeclinesWhenTheWholeStateMustBeWritten) {
  const auto before = rows();
  Json unknown{{"projects", {{"p1", state["projects"]["p1"]}, {"p9", project("p9", "New")}}}};
  unknown["projects"]["p1"]["name"] = "Changed";
  // The unknown p9 makes the call decline as a whole. The change to p1 in the same request must
  // not be stored either, as the unchanged rows show.
  EXPECT_FALSE(scoped(unknown, true));
  EXPECT_EQ(rows(), before);

  QTemporaryDir fresh;
  Json any{{"projects", Json::object()}};
  // A directory without a database is declined too, even when no project is given.
  EXPECT_FALSE(writeKorvelProjects(fresh.path(), any, true));
}

TEST_F(ScopedWriteTest, GlobalsOnlyWriteLeavesProjectRowsAndOrdersSections) {
  std::vector<RowTuple> projectRows;
  for (const auto& row : rows())
    if (std::get<0>(row) == "projects") projectRows.push_back(row);
  // With globals included, the given state replaces the global sections as a set, while an empty
  // projects object still means "no projects to write" and not "delete them".
  Json given{{"projects", Json::object()}, {"products", {{"a", 2}}}, {"jobs", {{"j1", {{"status", "queued"}}}}}};
  ASSERT_TRUE(scoped(given, true));
  std::vector<RowTuple> after;
  std::map<std::string, std::int64_t> orders;
  std::int64_t largestBefore = 0;
  for (const auto& row : rows()) {
    if (std::get<0>(row) == "projects") after.push_back(row);
    orders[std::get<0>(row)] = std::get<3>(row);
  }
  for (const auto& row : projectRows) largestBefore = std::max(largestBefore, std::get<3>(row));
  EXPECT_EQ(after, projectRows);
  const Json read = readKorvelState(path());
  EXPECT_EQ(read["products"]["a"], 2);
  EXPECT_EQ(read["jobs"]["j1"]["status"], "queued");
  EXPECT_FALSE(read.contains("source_id"));  // a section missing from the given state disappears
  EXPECT_EQ(orders["products"], 1);          // a known section keeps its place
  EXPECT_GT(orders["jobs"], orders["products"]);
}

// The default field is the one readKorvelDraftJournal returns; an entry with slide_metadata is
// left out there.
Json outboxEntry(const std::string& id, const std::string& projectId, const std::string& slideId,
                 const std::string& fieldName = "slide_overlay_draft") {
  return Json{{"id", id}, {"project_id", projectId}, {"field", fieldName}, {"slide_id", slideId},
              {"before", Json::object()}, {"after", Json::object()}};
}

class EditStateTest : public DeviceStoreTest {
 protected:
  // Seventy entries for p1, one for p2 and one for a project that does not exist make 72. Map keys
  // and entry ids differ on purpose, e0 against id0, because receipts list ids. The number 5 among
  // the receipts is an entry of the wrong type that the reader has to tolerate and hand back
  // unchanged.
  void SetUp() override {
    Json withCallouts = project("p2", "Callouts");
    withCallouts["slides"][0]["overlay"] = {{"layers", Json::array({Json{{"callout_id", "c1"}}})}};
    Json outbox = Json::object();
    for (int i = 0; i < 70; ++i) outbox["e" + std::to_string(i)] = outboxEntry("id" + std::to_string(i), "p1", "s1");
    outbox["x1"] = outboxEntry("idx", "p2", "s1");
    outbox["gone"] = outboxEntry("idg", "p404", "s1");
    Json p1 = project("p1", "Tea");
    p1["_network_origin"] = "dev:p1";
    written(Json{{"projects", {{"p1", p1}, {"p2", withCallouts}}},
                 {"edit_outbox", outbox},
                 {"edit_inbox", {{"in1", {{"id", "in1"}}}}},
                 {"edit_receipts", {{"peerA", Json::array({"id0", "id1", "id2", 5})}}}});
  }
};

TEST_F(EditStateTest, WithoutAPeerEverythingAndNoProjects) {
  const Json read = readKorvelEditState(path(), std::nullopt, true);
  // Without a peer there is no limit and no filter: even the entry for the missing project is
  // returned.
  EXPECT_EQ(read["edit_outbox"].size(), 72u);
  EXPECT_EQ(read["edit_inbox"].size(), 1u);
  EXPECT_TRUE(read["edit_receipts"].contains("peerA"));
  EXPECT_TRUE(read["projects"].empty());
}

TEST_F(EditStateTest, PeerGetsAtMostSixtyFourUnacknowledgedEntries) {
  const Json read = readKorvelEditState(path(), std::string("peerA"), true);
  const Json& outbox = read["edit_outbox"];
  // The receipts remove e0 to e2, which leaves 67 entries for p1. The limit of 64 then ends at
  // e66, so neither the last three nor x1 of p2 is reached.
  ASSERT_EQ(outbox.size(), 64u);
  EXPECT_FALSE(outbox.contains("e0") || outbox.contains("e1") || outbox.contains("e2"));
  // Entries keep the order in which they were added; sorted by key, e10 would come before e3.
  EXPECT_EQ(outbox.begin().key(), "e3");
  EXPECT_TRUE(read["edit_inbox"].empty());
  EXPECT_TRUE(read["edit_applied"].empty());
  EXPECT_EQ(read["edit_receipts"], (Json{{"peerA", Json::array({"id0", "id1", "id2", 5})}}));
  // Only projects that the selected entries refer to are included, cut down to id and origin,
  // without name or slides.
  EXPECT_EQ(read["projects"], (Json{{"p1", {{"id", "p1"}, {"_network_origin", "dev:p1"}}}}));

  const Json stranger = readKorvelEditState(path(), std::string("peerB"), true);
  EXPECT_EQ(stranger["edit_outbox"].size(), 64u);
  EXPECT_TRUE(stranger["edit_receipts"].empty());
}

TEST_F(EditStateTest, CalloutIdsAreWithheldFromPeersThatDoNotKnowThem) {
  // Leave only the entries of p2 (callout ids) and the missing project.
  Json state = readKorvelState(path());
  Json outbox{{"x1", state["edit_outbox"]["x1"]}, {"gone", state["edit_outbox"]["gone"]},
              {"x2", outboxEntry("idy", "p1", "s1")}};
  outbox["x2"]["after"] = {{"overlay_draft", {{"layers", Json::array({Json{{"callout_id", "c9"}}})}}}};
  outbox["x3"] = outboxEntry("idz", "p1", "s1");
  state["edit_outbox"] = outbox;
  replaceSection("edit_outbox", outbox);
  const Json withheld = readKorvelEditState(path(), std::string("peerA"), false);
  // x1 is withheld because the slide of p2 carries a callout id, x2 because its own "after" value
  // does, and gone because its project is missing. That leaves x3.
  EXPECT_EQ(withheld["edit_outbox"].size(), 1u);
  EXPECT_TRUE(withheld["edit_outbox"].contains("x3"));
  const Json shown = readKorvelEditState(path(), std::string("peerA"), true);
  EXPECT_EQ(shown["edit_outbox"].size(), 3u);  // the entry of a missing project is never sent
}

TEST_F(DeviceStoreTest, JournalReadsNeedAnInitializedDatabase) {
  // With no slides asked for, the answer is empty before a database is needed; asking for one
  // slide below fails.
  EXPECT_TRUE(readKorvelDraftJournal(path(), "p1", {}).empty());
  try {
    readKorvelDraftJournal(path(), "p1", {"s1"});
    FAIL();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "Korvel database is unavailable.");
  }
  // Without the database file the edit journal comes from the older library.
  writeFile("korvel.json", R"({"projects":{"p1":{"id":"p1"}},"edit_outbox":{"e":{"id":"i","project_id":"p1"}}})");
  EXPECT_EQ(readKorvelEditState(path(), std::string("peer"), true)["edit_outbox"].size(), 1u);

  // Now a database file exists but has no initialized mark. Both journal readers refuse it and do
  // not turn to korvel.json, which is still there, unlike readKorvelState after a failed
  // migration.
  sql("CREATE TABLE korvel_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  for (int which = 0; which < 2; ++which) {
    try {
      if (which == 0) readKorvelEditState(path(), std::nullopt, true);
      else readKorvelDraftJournal(path(), "p1", {"s1"});
      FAIL() << which;
    } catch (const std::exception& error) {
      EXPECT_STREQ(error.what(), "Korvel database is not initialized.") << which;
    }
  }
}

TEST_F(DeviceStoreTest, DraftJournalSelectsTheGivenPhotosNewestFirst) {
  Json outbox{{"a", outboxEntry("a", "p1", "s1")},
              {"b", outboxEntry("b", "p1", "s2")},
              {"c", outboxEntry("c", "p1", "s1", "slide_metadata")},
              {"d", outboxEntry("d", "p2", "s1")},
              {"e", outboxEntry("e", "p1", "s3")},
              {"f", outboxEntry("f", "p1", "s1' OR 1=1 --")}};
  written(Json{{"projects", Json::object()}, {"edit_outbox", outbox}});
  const Json entries = readKorvelDraftJournal(path(), "p1", {"s1", "s3"});
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry["id"]);
  // b fails on the slide, c on the field, d on the project and f on its unusual slide id. Of the
  // two left, e was added last and comes first.
  EXPECT_EQ(ids, (std::vector<std::string>{"e", "a"}));
  // The quote and the SQL words are part of the id being compared: only f matches, whereas the
  // same text spliced into the statement would change its condition.
  EXPECT_EQ(readKorvelDraftJournal(path(), "p1", {"s1' OR 1=1 --"}).size(), 1u);
}

}  // namespace
}  // namespace korvel
