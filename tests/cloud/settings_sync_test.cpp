// The two-way settings sync against a fake server that keeps settings under a revision.
#include "cloud/cloud_session.h"

#include "base/api_exception.h"
#include "cloud/preference_scope.h"

#include "cloud_session_testing.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeAccountServer;
using testing::FakeClock;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;

const std::string kToken = "tok-0123456789abcdefghijklmn";
const std::string kAccount = std::string(64, 'a');
// Keys passed to korvelPreferences() are bare, and those read straight from the platform store
// need this prefix. Reading "account.aaa….text_arrows_v3" after writing "text_arrows_v3" is
// therefore also a check of the account scoping.
const QString kPrefix = QString::fromStdString("account." + kAccount + ".");

// Each test has its own clock, store and fake server. The server's state is the plain members
// config, settings and revision, which the handlers read at the time of a request, so a test
// changes what the cloud answers by assigning to them.
class SettingsSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KorvelPreferenceScope::reset();
    setAppClock(&clock);
    server.route("GET", "/api/account", FakeResponse::json(Json{{"account_id", kAccount}, {"name", "Mara"}}.dump()));
    server.handle("GET", "/api/korvel/config", [this](const FakeRequest&) { return FakeResponse::json(config.dump()); });
    server.handle("GET", "/api/korvel/settings", [this](const FakeRequest&) {
      return FakeResponse::json(Json{{"revision", revision}, {"settings", settings}}.dump());
    });
    server.handle("POST", "/api/korvel/settings", [this](const FakeRequest& r) { return post(r); });
  }
  void TearDown() override {
    // The session goes first and its pending calls are then run to their end, while the server,
    // store and clock they may touch are still alive. The app clock is unset last, since it points
    // at a member of this fixture.
    CloudSession::releaseInstance();
    testing::processEvents();  // calls of the dropped session end
    KorvelPreferenceScope::reset();
    setAppClock(nullptr);
  }

  FakeResponse post(const FakeRequest& request) {
    const Json body = Json::parse(request.body.toStdString());
    // A post is recorded before it is judged, so refused ones count as well: three conflicts
    // followed by a success leave four entries.
    posts.push_back(body);
    if (conflicts > 0 || body["revision"] != revision) {
      --conflicts;
      return FakeResponse::json(R"({"detail":"stale revision"})", 409);
    }
    // The posted keys are merged over the stored ones, so settings absent from the body keep their
    // values. An accepted post raises the revision by one, and the next post has to carry the
    // revision given in this reply.
    for (const auto& [k, v] : body["settings"].items()) settings[k] = v;
    ++revision;
    return FakeResponse::json(Json{{"revision", revision}, {"settings", settings}}.dump());
  }

  // A new process that signs in from a saved token and refreshes.
  CloudSession& open() {
    // Only the preference scope and the session are made anew. platform.preferences stays as it
    // is, so whatever was persisted before is what the next process finds.
    KorvelPreferenceScope::reset();
    session = &CloudSession::resetInstance({server.origin(), server.pinnedClient()});
    CloudSessionTesting::signIn(*session, kToken, kAccount);
    runTask(session->refresh(true));
    return *session;
  }
  // Gives nullopt when the outbox key was not written at all and an empty object when it was
  // written and drained. Comparing with Json::object() thus also proves that the key exists.
  std::optional<Json> outbox() {
    auto text = platform.preferences->getString(kPrefix + "pending_cloud_settings_v1");
    if (!text) return std::nullopt;
    return Json::parse(text->toStdString());
  }
  int settingsReads() const { return int(server.requestsTo("/api/korvel/settings").size()) - int(posts.size()); }

  FakeClock clock;
  testing::ScopedMemoryPlatform platform;
  FakeAccountServer server;
  // Not owned: it points at the CloudSession instance, and another open() replaces that instance,
  // so references from an earlier open() must not be used after it.
  CloudSession* session = nullptr;
  Json config = Json::object();
  Json settings = Json::object();
  int revision = 1;
  int conflicts = 0;
  std::vector<Json> posts;
};

TEST_F(SettingsSyncTest, AConflictStartsTheNextRoundUpToTheFourth) {
  // With 3 conflicts, posts one to three get a 409 and the fourth is accepted. With 4, the fourth
  // is refused too and its 409 becomes the error of the sync. Both cases post exactly four times.
  for (int conflicted : {3, 4}) {
    SCOPED_TRACE(conflicted);
    open();
    // Set after open(), so that nothing the refresh might post uses up a conflict meant for the
    // sync below.
    conflicts = conflicted;
    posts.clear();
    runTask(korvelPreferences()->setString("text_arrow_model", QString("model-%1").arg(conflicted)));
    PendingTask<void> sync(session->syncPreferences());
    ASSERT_TRUE(sync.waitDone());
    EXPECT_EQ(int(posts.size()), 4);
    if (conflicted == 3) {
      EXPECT_FALSE(sync.failed());
      EXPECT_EQ(settings["overlay_model"], "model-3");
      EXPECT_EQ(outbox(), Json::object());
    } else {
      ASSERT_TRUE(sync.errorAs<ApiException>().has_value());
      EXPECT_EQ(sync.errorAs<ApiException>()->statusCode(), 409);
      EXPECT_EQ((*outbox())["overlay_model"], "model-4");  // kept for the next sync
    }
    conflicts = 0;
  }
}

TEST_F(SettingsSyncTest, Engine12WaitsInTheOutboxUntilTheCloudListsIt) {
  settings = Json{{"overlay_placement_engine", "9"}};
  open();
  runTask(korvelPreferences()->setString("overlay_placement_engine", "12"));
  runTask(session->syncPreferences());
  EXPECT_TRUE(posts.empty());
  EXPECT_EQ(outbox(), (Json{{"overlay_placement_engine", "12"}}));
  // The local choice stays readable although the server still says "9": a value waiting in the
  // outbox is not overwritten by the remote one.
  EXPECT_EQ(platform.preferences->getString(kPrefix + "overlay_placement_engine"), "12");

  config = Json{{"overlay_engine_versions", {11, 12}}};
  runTask(session->refresh(true));
  runTask(session->syncPreferences());
  EXPECT_EQ(settings["overlay_placement_engine"], "12");
  EXPECT_EQ(outbox(), Json::object());
}

TEST_F(SettingsSyncTest, RemoteValuesLandUnderTheAccountAndOnlyChangesCount) {
  settings = Json{{"tiktok_editor", true}, {"default_photo_count", 0}, {"allow_hands", false}};
  open();
  EXPECT_EQ(platform.preferences->getBool(kPrefix + "tiktok_overlay_editor_enabled"), true);
  EXPECT_EQ(platform.preferences->getBool(kPrefix + kDefaultAllowHandsKey), false);
  // The remote count of 0 is not stored at all, so the key stays missing instead of holding an
  // unusable number.
  EXPECT_FALSE(platform.preferences->containsKey(kPrefix + kDefaultPhotoCountKey));
  EXPECT_TRUE(posts.empty()) << "remote values are not sent back";

  const std::int64_t revisionBefore = KorvelPreferenceScope::remoteRevision().value();
  runTask(session->syncPreferences());  // all equal: nothing changes
  EXPECT_EQ(KorvelPreferenceScope::remoteRevision().value(), revisionBefore);

  for (int count : {21, 20}) {
    // The fake's own revision does not move here, so the client has to notice the change by
    // comparing values.
    settings["default_photo_count"] = count;
    runTask(session->syncPreferences());
  }
  EXPECT_EQ(platform.preferences->getInt(kPrefix + kDefaultPhotoCountKey), 20);
  // Two syncs raise the counter once: 21 is dropped and 20 is taken. With 20 stored, the creation
  // defaults below still give 7 photos.
  EXPECT_EQ(KorvelPreferenceScope::remoteRevision().value(), revisionBefore + 1);
  EXPECT_EQ(korvelCreationDefaults(korvelPreferences().get()).photoCount, 7);
}

TEST_F(SettingsSyncTest, AnOutboxEntrySurvivesTheProcessAndIsPushedAfterTheFirstRefresh) {
  open();
  server.handle("POST", "/api/korvel/settings",
                [](const FakeRequest&) { return FakeResponse::json(R"({"detail":"offline"})", 503); });
  runTask(korvelPreferences()->setBool("product_first_horizontal_layout_v1", true));
  PendingTask<void> failing(session->syncPreferences());
  ASSERT_TRUE(failing.waitDone());
  EXPECT_EQ(outbox(), (Json{{"product_first_horizontal", true}}));

  server.handle("POST", "/api/korvel/settings", [this](const FakeRequest& r) { return post(r); });
  // No syncPreferences() follows: the refresh inside open() has to load the persisted outbox and
  // push it by itself.
  open();
  EXPECT_EQ(settings["product_first_horizontal"], true);
  EXPECT_EQ(outbox(), Json::object());
}

TEST_F(SettingsSyncTest, AnOutboxThatCannotBeSavedFailsTheWriteAndStaysInMemory) {
  open();
  platform.preferences->failKeys = {kPrefix + "pending_cloud_settings_v1"};
  PendingTask<bool> write(korvelPreferences()->setString("text_arrows_v3", "on"));
  ASSERT_TRUE(write.waitDone());
  ASSERT_TRUE(write.errorAs<ApiException>().has_value());
  EXPECT_EQ(write.errorAs<ApiException>()->message(), "Could not save this setting for synchronization. Please try again.");
  EXPECT_EQ(platform.preferences->getString(kPrefix + "text_arrows_v3"), "on");  // the preference itself was written
  platform.preferences->failKeys.clear();
  // The outbox was not stored, so this push can only come from the entry held in memory by the
  // same session.
  runTask(session->syncPreferences());
  EXPECT_EQ(settings["text_arrows_v3"], "on");
}

TEST_F(SettingsSyncTest, AChangeMadeWhileItsPushIsOnTheWireGoesInTheNextRound) {
  open();
  bool changedOnTheWire = false;
  server.handle("POST", "/api/korvel/settings", [this, &changedOnTheWire](const FakeRequest& r) {
    if (!changedOnTheWire) {
      changedOnTheWire = true;
      // The write starts inside the handler, after the request body was built and before its
      // reply. If the reply cleared the outbox entry by key alone, "newer" would be lost.
      korvelPreferences()->setString("text_arrow_model", "newer");
    }
    return post(r);
  });
  runTask(korvelPreferences()->setString("text_arrow_model", "first"));
  PendingTask<void> sync(session->syncPreferences());
  ASSERT_TRUE(sync.waitDone());
  // The sync may finish before the newer value has been pushed, so the outbox is polled for up to
  // 50 turns of 10 ms.
  for (int i = 0; i < 50 && outbox() != Json::object(); ++i) testing::spin(10);
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts[0]["settings"], (Json{{"overlay_model", "first"}}));
  EXPECT_EQ(posts[1]["settings"], (Json{{"overlay_model", "newer"}}));
  EXPECT_EQ(settings["overlay_model"], "newer");
  EXPECT_EQ(outbox(), Json::object());
  EXPECT_EQ(platform.preferences->getString(kPrefix + "text_arrow_model"), "newer");
}

}  // namespace
}  // namespace korvel
