/*
 * Exercises the creator profile store over in-memory preferences: loading, migrating a flat
 * profile, editing, merging a peer's envelope and surviving failed writes. The profile is kept as
 * groups, each with a revision, a writer and its values, and also as one flat object. Tests drive
 * the store through `load`, `update` and `merge`, then compare `envelope` and `view` with the
 * stored text. The fake clock stands still unless advanced, which makes the expected revisions
 * exact, and switching `failWrites` on shows whether a step writes at all.
 */
#include "library/creator_profile_store.h"

#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/state_exception.h"
#include "library/creator_profile.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::runTask;

// Builds the envelope a peer would send, holding a single group, so a test can choose the revision
// and writer that a merge has to weigh.
Json oneGroup(const char* name, std::int64_t revision, const char* writer, Json values) {
  Json group = {{"revision", revision}, {"writer", writer}, {"values", std::move(values)}};
  Json groups = Json::object();
  groups[name] = std::move(group);
  return Json{{"version", 1}, {"groups", std::move(groups)}};
}

class CreatorProfileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { setAppClock(&clock_); }
  void TearDown() override { setAppClock(nullptr); }

  // The local copy ties the store to the preferences current at this moment, even if a test later
  // replaces `preferences_`. The change counter is shared by all stores of a test, so compare it
  // with an earlier reading where several steps notify.
  std::shared_ptr<CreatorProfileStore> makeStore() {
    auto preferences = preferences_;
    auto store = std::make_shared<CreatorProfileStore>([preferences] { return preferences; });
    QObject::connect(store.get(), &CreatorProfileStore::changed, [this] { ++notifications_; });
    return store;
  }

  // The marker keeps a missing key apart from one stored as an empty string.
  std::string stored(const char* key) const { return preferences_->getString(key).value_or("<absent>").toStdString(); }
  void put(const char* key, const std::string& value) {
    ASSERT_TRUE(runTask(preferences_->setString(key, QString::fromStdString(value))));
  }

  // Returns the message of a `StateException`; another exception type passes through and fails the
  // test. An unexpected success gives a text that matches no expected message.
  std::string failure(Task<> task) {
    try {
      runTask(std::move(task));
    } catch (const StateException& e) {
      return e.message();
    }
    return "<no failure>";
  }

  testing::FakeClock clock_;
  std::shared_ptr<testing::MemoryPreferenceStore> preferences_ = std::make_shared<testing::MemoryPreferenceStore>();
  int notifications_ = 0;
};

TEST_F(CreatorProfileStoreTest, FirstRunStoresAWriterIdAndAnEmptyProfile) {
  auto store = makeStore();
  runTask(store->load());
  EXPECT_TRUE(QString::fromStdString(store->writerId()).contains(QRegularExpression("^[0-9]+-[0-9]+$")));
  EXPECT_EQ(stored(kCreatorProfileWriterKey), store->writerId());
  EXPECT_EQ(stored(kCreatorProfileSyncKey), R"({"version":1,"groups":{}})");
  EXPECT_EQ(stored(kCreatorProfileFlatKey), "{}");
  EXPECT_TRUE(store->view().empty());
  EXPECT_GE(notifications_, 1);

  // A second store over the same preferences keeps the writer id.
  auto again = makeStore();
  runTask(again->load());
  EXPECT_EQ(again->writerId(), store->writerId());
}

TEST_F(CreatorProfileStoreTest, FlatProfileMigratesOnce) {
  // The text has no zone, so it is read as local time. Computing the expected revision from the
  // same parse keeps the test independent of the machine's time zone.
  const QDateTime synced = QDateTime::fromString("2026-03-01T10:20:30", Qt::ISODate);
  struct Case {
    const char* name;
    std::string flat;
    std::string groups;
  };
  // Default values and empty handles produce no group, so a blank profile does not look like an
  // edit. Migrated groups get revision 0, or the sync time for an identity, which keeps them below
  // an edit made later at the clock's time.
  const std::vector<Case> cases = {
      {"defaults and an empty handle migrate only the pins",
       R"({"name":"Your korvel","color":0,"tiktok_handle":"","pinned_project_origins":["local:1"]})",
       R"({"pins":{"revision":0,"writer":"legacy","values":{"pinned_project_origins":["local:1"]}}})"},
      {"a handle with a readable sync time",
       R"({"name":"Mia","tiktok_handle":"mia","tiktok_synced_at":"2026-03-01T10:20:30"})",
       R"({"name":{"revision":0,"writer":"legacy","values":{"name":"Mia"}},"identity":{"revision":)" +
           std::to_string(synced.toMSecsSinceEpoch()) +
           R"(,"writer":"legacy","values":{"tiktok_handle":"mia","tiktok_synced_at":"2026-03-01T10:20:30"}}})"},
      {"an unreadable sync time gives revision 0", R"({"color":2,"tiktok_handle":"mia","tiktok_synced_at":"soon"})",
       R"({"color":{"revision":0,"writer":"legacy","values":{"color":2}},"identity":{"revision":0,"writer":"legacy","values":{"tiktok_handle":"mia","tiktok_synced_at":"soon"}}})"},
      {"a flat profile that is not an object", R"(["Mia"])", "{}"},
  };
  for (const auto& c : cases) {
    // Each case starts from empty preferences; otherwise the envelope saved by the case before
    // would be loaded and nothing would migrate.
    preferences_ = std::make_shared<testing::MemoryPreferenceStore>();
    put(kCreatorProfileFlatKey, c.flat);
    // An unreadable envelope counts as none, so the load falls back to the flat profile instead of
    // failing.
    put(kCreatorProfileSyncKey, "not json");
    auto store = makeStore();
    runTask(store->load());
    // Compared as text, so the order of groups and keys matters as well as their values.
    EXPECT_EQ(orderedJsonText(store->envelope()["groups"]), c.groups) << c.name;
    EXPECT_EQ(stored(kCreatorProfileSyncKey), orderedJsonText(store->envelope())) << c.name;
  }
}

TEST_F(CreatorProfileStoreTest, EditsGetFreshRevisionsAboveEveryStoredOne) {
  auto store = makeStore();
  const std::int64_t now = clock_.epochMillis();
  runTask(store->update({{"name", "Mia"}, {"color", 1}}));
  runTask(store->update({{"name", "Mia B"}}));
  const Json groups = store->envelope()["groups"];
  EXPECT_EQ(groups["color"]["revision"], now);
  // The clock has not moved since the first edit, so the second takes the highest revision plus
  // one.
  EXPECT_EQ(groups["name"]["revision"], now + 1);
  EXPECT_EQ(groups["name"]["writer"], store->writerId());
  EXPECT_EQ(store->view()["name"], "Mia B");
  EXPECT_EQ(stored(kCreatorProfileFlatKey), R"({"name":"Mia B","color":1})");

  // A peer far ahead of this clock: the next edit still goes above it.
  runTask(store->merge(oneGroup("pins", now + 5000, "peer", {{"pinned_project_origins", {"a"}}})));
  runTask(store->update({{"color", nullptr}}));
  // The edit is to `color`, yet it must pass the revision of `pins`: the highest is sought across
  // all groups, giving now + 5000 + 1.
  EXPECT_EQ(store->envelope()["groups"]["color"]["revision"], now + 5001);
  EXPECT_TRUE(store->view()["color"].is_null());
  // Null is kept as a value of its own; clearing a field does not remove its key from the view.
  EXPECT_TRUE(store->view().contains("color"));
}

TEST_F(CreatorProfileStoreTest, ANewHandleDropsTheOldIdentity) {
  auto store = makeStore();
  runTask(store->update({{"tiktok_handle", "mia"}, {"tiktok_bio", "hi"}, {"tiktok_likes", 5}}));
  runTask(store->update({{"tiktok_handle", "mia"}, {"tiktok_verified", true}}));
  // The same handle adds to the identity's values. Their order is fixed and does not follow the
  // edits: `tiktok_verified` was set last but stands before `tiktok_likes`.
  EXPECT_EQ(orderedJsonText(store->envelope()["groups"]["identity"]["values"]),
            R"({"tiktok_handle":"mia","tiktok_bio":"hi","tiktok_verified":true,"tiktok_likes":5})");
  // A different handle replaces the whole group, so the bio and likes of one account never show
  // under another.
  runTask(store->update({{"tiktok_handle", "ben"}}));
  EXPECT_EQ(orderedJsonText(store->envelope()["groups"]["identity"]["values"]), R"({"tiktok_handle":"ben"})");
}

TEST_F(CreatorProfileStoreTest, AnInvalidEditFailsAndKeepsTheStoredValue) {
  auto store = makeStore();
  runTask(store->update({{"color", 2}, {"name", "Mia"}}));
  const std::string before = stored(kCreatorProfileSyncKey);
  // One bad value refuses the whole edit: the valid name in the same call is not applied either.
  EXPECT_EQ(failure(store->update({{"color", 7}, {"name", "Ben"}})),
            "This profile value is not valid. Your saved profile is kept.");
  EXPECT_EQ(stored(kCreatorProfileSyncKey), before);
  EXPECT_EQ(store->view()["color"], 2);
  EXPECT_EQ(store->view()["name"], "Mia");
  // Keys that no group lists are ignored rather than refused.
  runTask(store->update({{"nickname", 7}, {"name", "Ben"}}));
  EXPECT_EQ(store->view()["name"], "Ben");
}

TEST_F(CreatorProfileStoreTest, AnEditAtTheRevisionLimitWritesNothing) {
  auto store = makeStore();
  // A merge accepts a group at the highest revision. An edit to any group then fails, even to
  // `color`, which has no revision yet, because nothing higher is left to give it.
  runTask(store->merge(oneGroup("name", kCreatorProfileMaxInteger, "peer", {{"name", "Mia"}})));
  const std::string before = stored(kCreatorProfileSyncKey);
  EXPECT_EQ(failure(store->update({{"color", 1}})),
            "This profile edit could not be saved because the profile's revision is at its limit. Your saved "
            "profile is kept.");
  EXPECT_EQ(stored(kCreatorProfileSyncKey), before);
  EXPECT_EQ(store->view()["name"], "Mia");
}

TEST_F(CreatorProfileStoreTest, MergeWritesOnlyWhenSomethingChanged) {
  auto store = makeStore();
  runTask(store->update({{"name", "Mia"}}));
  const int notified = notifications_;
  preferences_->failWrites = true;  // any write would now fail the merge
  runTask(store->merge(store->envelope()));
  // Input that is not an object is ignored without an exception, a write or a notification.
  runTask(store->merge("garbage"));
  EXPECT_EQ(notifications_, notified);

  preferences_->failWrites = false;
  // Revision 1 is enough here, since the store has no `color` group to compare it with. The local
  // name is untouched because groups are merged one by one.
  const Json remote = oneGroup("color", 1, "peer", {{"color", 3}});
  runTask(store->merge(remote));
  EXPECT_EQ(notifications_, notified + 1);
  EXPECT_EQ(store->view()["color"], 3);
  EXPECT_EQ(store->view()["name"], "Mia");
}

TEST_F(CreatorProfileStoreTest, FailedWritesKeepMemoryAndStorageInStep) {
  auto store = makeStore();
  preferences_->failWrites = true;
  EXPECT_EQ(failure(store->load()), "Could not save profile device identity.");
  // The id is not kept in memory when its write fails; otherwise the store would use an id that
  // the next start would not find.
  EXPECT_EQ(store->writerId(), "");
  preferences_->failWrites = false;
  runTask(store->load());  // tried again
  EXPECT_FALSE(store->writerId().empty());

  runTask(store->update({{"name", "Mia"}}));
  const Json before = store->envelope();
  preferences_->failWrites = true;
  // The new values must not show in memory until they are written. The same holds for the merge
  // below, so both are compared with one earlier copy of the envelope.
  EXPECT_EQ(failure(store->update({{"name", "Ben"}})), "Could not save your profile.");
  const Json remote = oneGroup("color", 1, "peer", {{"color", 3}});
  EXPECT_EQ(failure(store->merge(remote)), "Could not save your profile.");
  EXPECT_EQ(orderedJsonText(store->envelope()), orderedJsonText(before));
  EXPECT_EQ(store->view()["name"], "Mia");
}

TEST_F(CreatorProfileStoreTest, TheAvatarIsDecodedForTheView) {
  auto store = makeStore();
  // The signature and 8 filler bytes, 16 in all, with no zero byte that would cut the string
  // short.
  std::string png = "\x89PNG\r\n\x1a\nxxxxxxxx";
  const std::string base64 = QByteArray::fromStdString(png).toBase64().toStdString();
  runTask(store->update({{"tiktok_handle", "mia"}, {"tiktok_avatar_base64", base64}}));
  ASSERT_TRUE(store->avatarBytes().has_value());
  EXPECT_EQ(store->avatarBytes()->toStdString(), png);
  // A null avatar leaves no bytes to show, rather than an empty picture.
  runTask(store->update({{"tiktok_avatar_base64", nullptr}}));
  EXPECT_FALSE(store->avatarBytes().has_value());
}

TEST_F(CreatorProfileStoreTest, ConcurrentLoadsShareOneLoad) {
  auto store = makeStore();
  // Both tasks exist before either is run to its end, so the second call meets a load that has not
  // finished.
  Task<> first = store->load();
  Task<> second = store->load();
  runTask(std::move(first));
  runTask(std::move(second));
  // The count is exact: a second load that saved or notified again would push it above two.
  EXPECT_EQ(notifications_, 2);  // the migration's save and the load itself, once
}

}  // namespace
}  // namespace korvel
