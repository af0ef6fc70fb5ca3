// Whether old work of the direct back end still waits for recovery on this Mac.
#include "linked_library/legacy_library_guard.h"
#include "linked_library/library_migration.h"

#include "support/async.h"
#include "support/memory_platform.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::MemoryPreferenceStore;
using testing::runTask;

// The same address feeds the workspace texts, the receipt keys and the question put to the guard,
// so a row differs from this back end only where it spells out another address.
constexpr const char* kBase = "http://127.0.0.1:8787";
// Parentheses pick the constructor that repeats a character, here 64 times. Braces would build a
// two-character string instead.
const std::string kPinned(64, 'b');

// One row of the table. The preferences are saved as text under their keys, while the ledger is
// handed to the guard directly as parsed JSON.
struct GuardCase {
  const char* name;
  // Empty stands for a back end without a fingerprint, whose workspace text ends in "|null".
  std::optional<std::string> fingerprint;  // of the back end asked about
  std::map<QString, QString> preferences;
  Json ledger;
  bool strict;
  bool blocked;
};

std::string receipt(const std::string& projectId) { return "overlay_pending_" + libraryRequestKey(kBase, projectId); }

// The receipt rows pair a digest key with a dashboard list, because the project id cannot be read
// back out of a digest. A receipt therefore counts when the list names its project, as with p1,
// and is passed over when it does not, as with p9.
TEST(LegacyLibraryGuard, Cases) {
  // Address, bar, fingerprint: the scope that tasks carry as their workspace and that ledger keys
  // are hashed from.
  const std::string pinnedSpace = std::string(kBase) + "|" + kPinned;
  const std::string unpinned = std::string(kBase) + "|null";
  // Builds the saved task list, an object keyed by task id. The row holding "[]" has the wrong
  // outer shape even though it is valid JSON.
  const auto task = [](const std::string& workspace, const char* status) {
    return QString::fromStdString(Json{{"t1", {{"workspace", workspace}, {"status", status}}}}.dump());
  };
  // The last two rows save the same preferences and differ only in strict. An unreadable dashboard
  // list leaves open whether the receipt's project still exists, so the lenient question answers
  // false and the strict one true.
  const std::vector<GuardCase> cases = {
      {"nothing saved", kPinned, {}, Json::object(), false, false},
      {"nothing saved, strict", kPinned, {}, Json::object(), true, false},
      // What cannot be read is nothing to recover: it would hold the library closed for good.
      {"tasks that are a list", kPinned, {{"overlay_tasks_v1", "[]"}}, Json::object(), true, false},
      {"tasks that are not JSON", kPinned, {{"overlay_tasks_v1", "{oops"}}, Json::object(), true, false},
      {"a running task of another back end", kPinned, {{"overlay_tasks_v1", task("http://10.0.0.2:8787|null", "running")}},
       Json::object(), false, false},
      {"a running task of this back end", kPinned, {{"overlay_tasks_v1", task(pinnedSpace, "running")}}, Json::object(),
       false, true},
      {"a completed task of this back end", kPinned, {{"overlay_tasks_v1", task(pinnedSpace, "completed")}},
       Json::object(), false, false},
      {"|null for a back end without fingerprint", std::nullopt, {{"overlay_tasks_v1", task(unpinned, "queued")}},
       Json::object(), false, true},
      {"an unconfirmed image request", kPinned, {}, Json{{libraryRequestKey(pinnedSpace, "p1"), {{"project_id", "p1"}}}},
       false, true},
      {"an image request of a back end without fingerprint", std::nullopt, {},
       Json{{libraryRequestKey(unpinned, "p1"), {{"project_id", "p1"}}}}, false, true},
      {"a ledger entry without a text project id", kPinned, {},
       Json{{libraryRequestKey(pinnedSpace, "7"), {{"project_id", 7}}}}, false, false},
      {"a ledger entry filed under another key", kPinned, {}, Json{{"abc", {{"project_id", "p1"}}}}, false, false},
      {"a receipt of a listed project", kPinned,
       {{QString::fromStdString(receipt("p1")), "1"}, {"dashboard_projects_v1", R"([{"id":"p1"}])"}}, Json::object(),
       false, true},
      {"a receipt of an unlisted project", kPinned,
       {{QString::fromStdString(receipt("p9")), "1"}, {"dashboard_projects_v1", R"([{"id":"p1"}])"}}, Json::object(),
       false, false},
      // The list says the project is gone from this Mac: nothing is left to recover here.
      {"a receipt of an unlisted project, strict", kPinned,
       {{QString::fromStdString(receipt("p9")), "1"}, {"dashboard_projects_v1", R"([{"id":"p1"}])"}}, Json::object(),
       true, false},
      {"a receipt and no dashboard list, strict", kPinned, {{QString::fromStdString(receipt("p9")), "1"}},
       Json::object(), true, false},
      {"an unreadable dashboard list only skips its rule", kPinned,
       {{QString::fromStdString(receipt("p1")), "1"}, {"dashboard_projects_v1", "nope"}}, Json::object(), false, false},
      {"an unreadable dashboard list cannot tell, strict", kPinned,
       {{QString::fromStdString(receipt("p1")), "1"}, {"dashboard_projects_v1", "nope"}}, Json::object(), true, true},
  };
  for (const auto& c : cases) {
    // A fresh store for each row keeps one row's saved texts from blocking the next.
    MemoryPreferenceStore preferences;
    for (const auto& [key, value] : c.preferences) runTask(preferences.setString(key, value));
    EXPECT_EQ(hasLegacyDesktopRecovery(preferences, kBase, c.fingerprint, c.ledger, c.strict), c.blocked) << c.name;
  }
}

// Each lock clears in one step: what cannot be read is copied beside the preferences (the dashboard's
// cache also goes, it is listed again), and the guard then lets the library open.
TEST(LegacyLibraryGuard, UnreadableRecordsAreKeptAsideOnceAndNoLongerHoldTheLibrary) {
  testing::ScopedMemoryPlatform platform;
  auto preferences = std::make_shared<MemoryPreferenceStore>();
  // Both texts are cut off and fail to parse. They differ from each other, so the content checks
  // below would notice swapped copies.
  const QString tasks = QStringLiteral("{oops");
  const QString dashboard = QStringLiteral("[{\"id\":");
  runTask(preferences->setString("overlay_tasks_v1", tasks));
  runTask(preferences->setString("dashboard_projects_v1", dashboard));
  // The receipt is what makes the strict guard block here: unreadable tasks alone do not, as the
  // table shows, but an unreadable dashboard list beside a receipt does.
  runTask(preferences->setString(QString::fromStdString(receipt("p1")), "1"));
  ASSERT_TRUE(hasLegacyDesktopRecovery(*preferences, kBase, kPinned, Json::object(), true));

  const std::vector<QString> kept = runTask(keepUnreadableLegacyRecovery(preferences));
  // Fatal on a wrong size, since both elements are indexed below.
  ASSERT_EQ(kept.size(), 2u);
  // A file that cannot be opened gives an empty text, which fails the comparison because both
  // saved texts are non-empty.
  const auto contents = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  EXPECT_EQ(contents(kept[0]), tasks);
  EXPECT_EQ(contents(kept[1]), dashboard);
  EXPECT_TRUE(kept[0].startsWith(preferences->asideFolder()));
  EXPECT_EQ(preferences->getString("overlay_tasks_v1"), tasks) << "the task list's owner replaces it";
  // With the key gone, the remaining receipt falls under the row "a receipt and no dashboard list,
  // strict", which does not block.
  EXPECT_FALSE(preferences->containsKey("dashboard_projects_v1"));
  EXPECT_FALSE(hasLegacyDesktopRecovery(*preferences, kBase, kPinned, Json::object(), true));
  // The unreadable task list is still stored at this point, so the empty result shows that a
  // second call does not copy the same text again.
  EXPECT_TRUE(runTask(keepUnreadableLegacyRecovery(preferences)).empty()) << "kept once";
}

// The digest is worked out here with Qt alone, so a change to the key's recipe fails the test.
// Keys already saved under the old recipe would no longer match.
TEST(LibraryRequestKey, IsTheHexDigestOfScopeBarProject) {
  const QByteArray digest = QCryptographicHash::hash("scope|p1", QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(libraryRequestKey("scope", "p1"), digest.toStdString());
  // The left side hashes "scope||p1" and the right side "scope|p1": a bar at the end of the scope
  // is kept.
  EXPECT_NE(libraryRequestKey("scope|", "p1"), libraryRequestKey("scope", "p1"));
}

}  // namespace
}  // namespace korvel
