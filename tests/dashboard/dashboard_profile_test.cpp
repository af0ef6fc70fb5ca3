// The Profile tab over a dashboard with scripted dialogs: the header values, the TikTok link (on the
// device library, whose product-data service is a loopback fake), editing, sharing, the pins, the
// slideshow grid and its paging, the cover progress, sign-out and the demo's sample profile.
#include "dashboard_fixture.h"
#include "profile_fakes.h"

#include "dashboard/profile_view.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/mobile_korvel_probe.h"
#include "device_backend/product_records.h"
#include "device_backend/provider_calls.h"
#include "library/creator_profile_views.h"
#include "support/fake_http_server.h"

#include <QTemporaryDir>
#include <QUrlQuery>

namespace korvel {
namespace {

using testing::FakeProfilePrompts;
using testing::runTask;

// Tests here follow one pattern: begin() starts an operation that stops at its dialog,
// prompts->last<T>() finds that dialog, the test answers it, and processEvents() lets the
// operation run on. Changes to profile->profile are made directly and announced with
// profile->notify(), as if they had come from elsewhere.
class DashboardProfileTest : public testing::DashboardFixture {
 protected:
  DashboardProfileTest() {
    services.profilePrompts = prompts;
    // Profile requests are split off so that a test can script their reply or failure; the rest
    // goes to the fixture's usual answers, which read reply.
    api->requestHook = [this](std::string method, std::string path, std::optional<KorvelQuery> query, Json body) {
      if (path == "/tiktok/profile") return profileAnswer(this, std::move(query));
      return answer(this, std::move(method), std::move(path), std::move(query));
    };
  }
  ~DashboardProfileTest() override {
    // Dialogs still up close as if dismissed, so that no operation is left waiting.
    for (auto& close : prompts->closers) close();
    for (auto& answer : prompts->answers) answer.complete(false);
    // The operations just released run to their end here, while the prompts and the view still
    // exist and before the fixture's own destructor starts.
    testing::processEvents();
  }
  // A static coroutine with its arguments by value: parameters are copied into the coroutine's
  // frame, while the captures of a lambda coroutine would stay behind in the lambda object. The
  // query is noted before the failure is thrown, so refused requests are counted too.
  static Task<Json> profileAnswer(DashboardProfileTest* self, std::optional<KorvelQuery> query) {
    self->profileQueries.push_back(query.value_or(KorvelQuery{}));
    if (self->profileFailure) throw ApiException(*self->profileFailure);
    Json copy = self->profileReply;
    co_return copy;
  }
  // Starts the dashboard on these projects and the Profile tab.
  DashboardModel& open(Json list = Json::array()) {
    // The list has to be in place before start(), which loads it.
    reply = std::move(list);
    DashboardModel& m = start();
    m.selectTab(4);
    testing::processEvents();
    return m;
  }
  // The page as the App makes it, its grid's first rows come (the turn after it shows).
  ProfilePageView& page() {
    // The view is made once and then reused, built on the raw model pointer; a test that replaces
    // the model therefore resets the view as well. The width is read through a callback, so
    // setting the member is enough to change the layout at the next read.
    if (!view) {
      view = std::make_unique<ProfilePageView>(model.get(), [this] { return width; });
      testing::processEvents();
    }
    return *view;
  }
  // Returns the names in stored order, since the tests check the order of pins and not just their
  // presence.
  std::vector<std::string> stored(const char* key) const {
    std::vector<std::string> list;
    for (const Json& v : arr(field(profile->profile, key))) list.push_back(v.get<std::string>());
    return list;
  }
  // The has_export flag decides where the profile puts the project: with it among the slideshows
  // of the grid, without it in the Drafts folder, unless an export record says otherwise.
  static Json record(const std::string& id, double created, bool exported = false) {
    Json p = testing::project(id, created);
    if (exported) p["has_export"] = true;
    return p;
  }

  // Starts an operation that waits for its dialog; it runs on while the test answers.
  void begin(Task<> operation) { pending.push_back(std::make_shared<testing::PendingTask<void>>(std::move(operation))); }

  std::shared_ptr<FakeProfilePrompts> prompts = std::make_shared<FakeProfilePrompts>();
  // Keeps the started operations alive until the test object goes; several can be pending at once,
  // as when a second chooser is asked for while the first is open.
  std::vector<std::shared_ptr<testing::PendingTask<void>>> pending;
  // Belongs to the derived class, so it is destroyed before the fixture's model on which it is
  // built.
  std::unique_ptr<ProfilePageView> view;
  // The tests use 600 for the compact layout and 1000 for the wide one.
  double width = 600;
  std::vector<KorvelQuery> profileQueries;
  Json profileReply = Json::object();
  // When set, the profile request throws this text and profileReply is not used.
  std::optional<std::string> profileFailure;
};

// Whether a decimal is shown is settled before rounding: 12045 leaves 45 of a thousand, less than
// a tenth, and becomes 12K, while 12960 leaves 960, rounds up to 13.0 and keeps its zero.
// Shortening starts at 10000, and there is no unit above M, so 1234567890 reads 1234.6M.
TEST(ProfileCounts, ShortFormsRoundAtOneDecimal) {
  struct Case {
    std::int64_t n;
    const char* shown;
  } cases[] = {{0, "0"},           {999, "999"},        {9999, "9,999"},     {10000, "10K"},
               {12345, "12.3K"},   {12045, "12K"},      {12960, "13.0K"},    {999000, "999K"},
               {1000000, "1M"},    {2400000, "2.4M"},   {2040000, "2M"},     {1234567890, "1234.6M"}};
  for (const Case& c : cases) EXPECT_EQ(formatTikTokCount(c.n), QString::fromLatin1(c.shown)) << c.n;
}

// An input may be a bare handle, one with @ or spaces, or text with links in it; what follows the
// handle in a link, a path or a query, is cut off. A lone @ gives an empty handle, which
// tiktokShareableHandle() then refuses, as it does spaces, slashes and a length of 25.
TEST(ProfileHandles, TypedOrPastedInputsGiveTheHandle) {
  struct Case {
    const char* input;
    const char* handle;
  } cases[] = {
      {"@maker", "maker"},
      {"  maker ", "maker"},
      {"https://www.tiktok.com/@maker/video/7312?is_from_webapp=1", "maker"},
      {"see tiktok.com/@old and https://www.tiktok.com/@maker?lang=en", "maker"},
      {"@", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tiktokHandleFromInput(QString::fromUtf8(c.input)), c.handle) << c.input;
  EXPECT_TRUE(tiktokShareableHandle("maya.finds_2"));
  EXPECT_FALSE(tiktokShareableHandle(""));
  EXPECT_FALSE(tiktokShareableHandle("maya finds"));
  EXPECT_FALSE(tiktokShareableHandle("a/b"));
  EXPECT_FALSE(tiktokShareableHandle(std::string(25, 'a')));
}

// The cases run on one model, so the second also shows that a blank name does not leave the first
// one standing. Colours are limited to 0 to 3 (7 becomes 3, -1 becomes 0), and a string or a
// fraction counts as 0. A usable name keeps its outer spaces: applying does not trim.
TEST_F(DashboardProfileTest, ApplyingProfileValuesFallsBackOnBadOnes) {
  DashboardModel& m = open();
  struct Case {
    Json values;
    QString name;
    int color;
  } cases[] = {
      {{{"name", "Maya"}, {"color", 7}}, "Maya", 3},
      {{{"name", "   "}, {"color", -1}}, "Your korvel", 0},
      {{{"name", ""}, {"color", "2"}}, "Your korvel", 0},
      {{{"color", 2}}, "Your korvel", 2},
      {{{"name", " Ada "}, {"color", 1.5}}, " Ada ", 0},
  };
  for (const Case& c : cases) {
    m.applyCreatorProfile(c.values);
    EXPECT_EQ(m.fields().profileName, c.name) << c.values.dump();
    EXPECT_EQ(m.fields().profileColor, c.color) << c.values.dump();
  }
}

TEST_F(DashboardProfileTest, HeaderShowsLibraryCountsOrTikTokStatistics) {
  // The first project is exported and the second is tied to it by its logical origin, so they are
  // two records but one group. Each has one finished photo; the queued one added below must not
  // raise the photo count above 2.
  Json list = Json::array({record("a", 3, true), record("b", 2)});
  list[1]["_network_logical_origin"] = "local:a";  // a saved version of a
  list[1]["slides"].push_back({{"id", "q"}, {"asset", "x.png"}, {"status", "queued"}});
  DashboardModel& m = open(list);
  QVariantList stats = page().header()["stats"].toList();
  EXPECT_EQ(stats[0].toMap()["value"].toString(), "1") << "compact: groups";
  EXPECT_EQ(stats[1].toMap()["value"].toString(), "2") << "the queued photo cannot be exported";
  // No new page is needed: the header asks for the width when it is read and goes from counting
  // groups to counting records.
  width = 1000;
  stats = page().header()["stats"].toList();
  EXPECT_EQ(stats[0].toMap()["value"].toString(), "2") << "wide: records";

  // Numbers are stored without a handle at first. They must stay hidden, as a dash, until a handle
  // is linked, because without one they belong to no known profile.
  profile->profile = {{"tiktok_followers", 12345}, {"tiktok_following", 7}};
  profile->notify();
  runTask(preferences->setBool("creator_profile_stats_tiktok_v1", true));
  // The preference was written after the dashboard had started, so the model's own field is set as
  // well. fields() is read-only for callers, hence the cast.
  const_cast<DashboardFields&>(m.fields()).showTiktokStats = true;
  stats = page().header()["stats"].toList();
  EXPECT_EQ(stats[0].toMap()["value"].toString(), QStringLiteral("\u2014")) << "no handle linked";
  EXPECT_EQ(stats[0].toMap()["accessible"].toString(), "Following: Not synced");
  profile->profile["tiktok_handle"] = "maker";
  profile->notify();
  stats = page().header()["stats"].toList();
  EXPECT_EQ(stats[1].toMap()["value"].toString(), "12.3K");
  EXPECT_EQ(stats[1].toMap()["accessible"].toString(), "Followers: 12345") << "wide reads the full number";
  // The third figure was not part of the stored profile: with a handle linked, a missing number is
  // still a dash and not a zero.
  EXPECT_EQ(stats[2].toMap()["value"].toString(), QStringLiteral("\u2014"));
}

TEST_F(DashboardProfileTest, HeadersShowOnlyTheStoresAvatarCopy) {
  // The profile holds a synced address but no stored copy of the picture, so both layouts must
  // fall back on the initials of the two words of the name.
  profile->profile = {{"name", "Maya Lin"}, {"tiktok_avatar_url", "https://elsewhere.example/a.png"}};
  open();
  for (double w : {600.0, 1000.0}) {
    width = w;
    EXPECT_EQ(page().header()["avatarSource"].toString(), QString()) << "a synced address is never loaded";
    EXPECT_EQ(page().header()["monogram"].toString(), "ML");
  }
}

// ---- The TikTok link

TEST_F(DashboardProfileTest, LinkOnTheDeviceLibraryAsksForTheHandleOfEveryInput) {
  testing::ScopedMemoryPlatform platform;
  // The certificate carries the service's real host name and connectTo sends that host's port 443
  // to the loopback server. The client thus goes through its normal TLS check, against the
  // authority given in trustedRootPem.
  testing::TestCertificate certificate = testing::TestCertificate::issuedFor({kProductServiceHost});
  std::vector<std::string> serviceHandles;
  testing::FakeHttpServer service(
      [&](const testing::FakeRequest& request) {
        const QUrlQuery query(QString::fromUtf8(request.query));
        serviceHandles.push_back(query.queryItemValue("handle").toStdString());
        return testing::FakeResponse::json(
            R"({"user":{"uniqueId":"maker","nickname":"Maker Studio","signature":"Lamps","verified":true},)"
            R"("stats":{"followerCount":12345,"followingCount":7,"heartCount":2400000}})");
      },
      certificate);
  HttpClientOptions options;
  options.trustedRootPem = certificate.authorityPem;
  options.connectTo = {std::string(kProductServiceHost) + ":443:127.0.0.1:" + std::to_string(service.port())};
  // The client options are set before the library is opened, and the reset that follows drops
  // library state left in the process by earlier tests.
  MobileKorvel::setProviderClientOptionsForTests(options);
  MobileKorvel::resetForTests();
  QTemporaryDir dir;
  auto library = runTask(MobileKorvel::open(dir.path(), Json::object()));
  library->credentials = Json{{"scrape", "key"}};
  // Every request goes to the device library; the profile requests are noted on the way.
  api->requestHook = [this, library](std::string method, std::string path, std::optional<KorvelQuery> query,
                                     Json body) -> Task<Json> {
    // Noted before routing, so the test can compare what the dashboard asked of the library with
    // what the library then asked of the service.
    if (path == "/tiktok/profile") profileQueries.push_back(query.value_or(KorvelQuery{}));
    return MobileKorvelProbe::route(*library, method, path, body, query);
  };
  open();

  // Each input is linked on top of the one before. The first finds no linked handle and sends a
  // plain request; the next two name the linked handle and so ask for a refresh. The last differs
  // in case alone, which counts as the same handle, yet it is sent as typed.
  const char* inputs[] = {"@maker", " maker ", "https://www.tiktok.com/@maker/video/7312?lang=en", "MAKER"};
  for (const char* input : inputs) {
    begin(model->linkTikTokProfile());
    auto* dialog = prompts->last<LinkTikTokDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->setHandle(QString::fromUtf8(input));
    dialog->sync();
    // The reply comes over a real loopback connection, so one round of events is not enough. The
    // wait ends on either outcome, a closed dialog or an error, and the checks after it tell
    // which.
    testing::spinUntil([&] { return !dialog->shown() || !dialog->error().isEmpty(); });
    EXPECT_EQ(dialog->error(), QString()) << input;
    EXPECT_FALSE(dialog->shown()) << input;
  }
  ASSERT_EQ(profileQueries.size(), 4u);
  EXPECT_EQ(profileQueries[0], (KorvelQuery{{"handle", "maker"}}));
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(profileQueries[i], (KorvelQuery{{"handle", "maker"}, {"refresh", "1"}}));
  EXPECT_EQ(profileQueries[3], (KorvelQuery{{"handle", "MAKER"}, {"refresh", "1"}})) << "same handle, other case";
  // Four entries mean that no link was answered without asking the service, not even those for a
  // handle already linked.
  EXPECT_EQ(serviceHandles, (std::vector<std::string>{"maker", "maker", "maker", "MAKER"}));
  EXPECT_EQ(model->fields().profileName, "Maker Studio");
  EXPECT_EQ(model->fields().tiktokFollowers, 12345);
  EXPECT_TRUE(model->fields().tiktokVerified);
  EXPECT_EQ(prompts->toasts.back().title, "TikTok profile synced");
  EXPECT_EQ(prompts->toasts.back().durationMs, 2800);
  EXPECT_FALSE(profile->cached.empty());
  EXPECT_TRUE(profile->cached.back()) << "the avatar is fetched again";

  // The hook holds a reference to the library, so it is removed first; then the test's own handle,
  // the process-wide library and the client options are released.
  api->requestHook = nullptr;
  library.reset();
  MobileKorvel::resetForTests();
  MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
}

// The cases build on each other, because the stored profile carries over from one to the next. The
// third stores the name Studio, and the two failing cases after it expect exactly that name to be
// still there.
TEST_F(DashboardProfileTest, LinkReadsTheReplyAndKeepsEverythingOnFailure) {
  profile->profile = {{"name", "Maya"}, {"color", 2}, {"tiktok_handle", "maker"}, {"tiktok_verified", true},
                      {"tiktok_bio", "Lamps"}};
  open();
  struct Case {
    const char* label;
    Json reply;
    std::optional<std::string> failure;
    QString error;  // empty: linked
    Json expected;  // values stored afterwards
  } cases[] = {
      {"no verified keeps the flag", {{"handle", "maker"}}, {}, {}, {{"tiktok_verified", true}, {"name", "Maya"}}},
      {"verified false clears it", {{"verified", false}}, {}, {}, {{"tiktok_verified", false}}},
      {"empty bio clears the bio", {{"bio", ""}, {"name", "Studio"}}, {}, {}, {{"tiktok_bio", ""}, {"name", "Studio"}}},
      {"a list", Json::array({1}), {}, "Could not sync profile: Invalid profile reply", {{"name", "Studio"}}},
      {"a refusal", {}, "Exception: A TikTok handle is required.", "Could not sync profile: A TikTok handle is required.",
       {{"name", "Studio"}}},
  };
  for (const Case& c : cases) {
    profileReply = c.reply;
    profileFailure = c.failure;
    // Taken before the attempt, so that a failing case can show that no update reached the store,
    // rather than one that happened to write the same values.
    const std::size_t updates = profile->updates.size();
    begin(model->linkTikTokProfile());
    auto* dialog = prompts->last<LinkTikTokDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->handle(), "maker") << "starts with the linked handle";
    dialog->sync();
    testing::spinUntil([&] { return !dialog->shown() || !dialog->error().isEmpty(); });
    // In the refused case the leading "Exception: " of the failure is dropped before the text is
    // shown behind "Could not sync profile: ".
    EXPECT_EQ(dialog->error(), c.error) << c.label;
    for (auto& [key, value] : c.expected.items()) EXPECT_EQ(profile->profile[key], value) << c.label << " " << key;
    if (!c.error.isEmpty()) {
      EXPECT_EQ(profile->updates.size(), updates) << c.label << ": nothing stored";
      EXPECT_TRUE(dialog->shown());
      EXPECT_FALSE(dialog->syncing());
      // A failed sync leaves the dialog open for another try, so it is cancelled here to end the
      // operation before the next case.
      dialog->cancel();
    } else {
      // The second reply holds just a verified flag, yet the update carries the handle that was
      // asked for and the current colour: the update is made from the stored values together with
      // the reply.
      EXPECT_EQ(text(profile->updates.back(), "tiktok_handle"), "maker") << c.label;
      EXPECT_EQ(profile->updates.back()["color"], 2) << c.label;
    }
  }
}

TEST_F(DashboardProfileTest, ShareCopiesOnlyATikTokHandle) {
  open();
  begin(model->shareCreatorProfile());
  ASSERT_NE(prompts->last<LinkTikTokDialog>(), nullptr) << "no handle: the link dialog";
  // Closing the link dialog ends the share without copying, so sharing does not go on with an
  // empty handle.
  prompts->dismiss();
  EXPECT_TRUE(prompts->copied.empty());

  profile->profile = {{"tiktok_handle", "maya.finds"}};
  profile->notify();
  // With a shareable handle there is no dialog to wait for, so the operation can be run straight
  // to its end instead of through begin().
  runTask(model->shareCreatorProfile());
  ASSERT_EQ(prompts->copied.size(), 1u);
  EXPECT_EQ(prompts->copied[0], "https://www.tiktok.com/@maya.finds");
  EXPECT_EQ(prompts->toasts.back().title, "Profile link copied");
  EXPECT_EQ(*prompts->toasts.back().detail, QStringLiteral("@maya.finds \u00b7 ready to paste"));

  // Slashes in the handle would change the path of the link. tiktokShareableHandle() refuses them,
  // and the share offers the link dialog as it does when there is no handle.
  profile->profile = {{"tiktok_handle", "maya/../../x"}};
  profile->notify();
  const std::size_t shown = prompts->models.size();
  begin(model->shareCreatorProfile());
  EXPECT_EQ(prompts->copied.size(), 1u) << "another handle is not copied";
  EXPECT_EQ(prompts->models.size(), shown + 1);
  EXPECT_NE(prompts->last<LinkTikTokDialog>(), nullptr);
}

// ---- "Make it yours"

TEST_F(DashboardProfileTest, SavingWithoutChangesWritesNothing) {
  profile->profile = {{"name", "Maya"}};
  open();
  begin(model->editProfile());
  auto* dialog = prompts->last<EditProfileDialog>();
  ASSERT_NE(dialog, nullptr);
  // Saving trims the name before comparing: " Maya  " becomes "Maya", which equals the stored
  // name, so there is nothing to write.
  dialog->setName(" Maya  ");
  dialog->save();
  testing::processEvents();
  EXPECT_FALSE(dialog->shown());
  EXPECT_TRUE(profile->updates.empty());
  // The key has to be absent, not false: a save without changes must not turn the default into a
  // stored choice.
  EXPECT_FALSE(preferences->containsKey("creator_profile_stats_tiktok_v1"));
  ASSERT_FALSE(prompts->toasts.empty());
  EXPECT_EQ(prompts->toasts.back().title, "Profile updated");
  EXPECT_EQ(*prompts->toasts.back().detail, "Everything up to date");
}

// The two halves of the dialog are stored in different places, the statistics choice in the
// preferences and the name and colour in the profile. Changing one must not write the other, and
// the header follows the choice at once.
TEST_F(DashboardProfileTest, StatisticsOnlyWritesThePreference) {
  open();
  begin(model->editProfile());
  auto* dialog = prompts->last<EditProfileDialog>();
  dialog->setTiktokStats(true);
  dialog->save();
  testing::processEvents();
  EXPECT_TRUE(profile->updates.empty());
  EXPECT_EQ(preferences->getBool("creator_profile_stats_tiktok_v1"), true);
  EXPECT_TRUE(model->fields().showTiktokStats);
  EXPECT_EQ(*prompts->toasts.back().detail, "Saved across Korvel");
  EXPECT_EQ(page().header()["stats"].toList()[0].toMap()["label"].toString(), "Following");
}

// The save covers two stores, and the profile store refuses. The preference must end as it began
// in both rounds: absent in the first, where a stored false would be wrong, and true in the
// second.
TEST_F(DashboardProfileTest, AFailedProfileSaveRestoresThePreference) {
  for (const std::optional<bool> before : {std::optional<bool>(), std::optional<bool>(true)}) {
    if (before) runTask(preferences->setBool("creator_profile_stats_tiktok_v1", *before));
    profile->refuse = true;
    if (!model) open();
    begin(model->editProfile());
    auto* dialog = prompts->last<EditProfileDialog>();
    dialog->setName("New name");
    dialog->setColor(1);
    // Flipped from whatever the dialog shows, so the statistics choice is part of the save in both
    // rounds.
    dialog->setTiktokStats(!dialog->tiktokStats());
    dialog->save();
    testing::processEvents();
    EXPECT_EQ(preferences->getBool("creator_profile_stats_tiktok_v1"), before) << "put back as it was";
    EXPECT_TRUE(dialog->shown()) << "the dialog stays open";
    EXPECT_EQ(dialog->error(), "Could not save your profile. Try again.");
    EXPECT_EQ(dialog->name(), "New name") << "with the input";
    EXPECT_FALSE(dialog->saving());
    EXPECT_EQ(model->fields().profileName, "Your korvel");
    // Ends the operation that kept its dialog after the failure, so that the next round gets a
    // dialog of its own.
    dialog->cancel();
  }
}

// ---- Pins

Json cloudVersion(const std::string& id, const std::string& logical, double created) {
  Json p = testing::project(id, created);
  // This origin is the name under which pins of the project are kept. Together with the cloud home
  // below, one project can be reached as local:x, acct:x and L-x.
  p["_network_logical_origin"] = logical;
  p["project_home"] = {{"kind", "cloud"}, {"id", "acct"}};
  return p;
}

TEST_F(DashboardProfileTest, PinsResolveThroughAliases) {
  Json list = Json::array({cloudVersion("x", "L-x", 9), testing::project("m1", 8), testing::project("m2", 7),
                           testing::project("plain", 6)});
  list[1]["_network_logical_origin"] = "L1";
  list[1]["_network_origin"] = "shared";
  list[2]["_network_logical_origin"] = "L2";
  // Once trimmed, this is the same origin as that of m1, while the logical origins differ. The
  // name "shared" thus points to two projects and cannot be resolved to either.
  list[2]["_network_origin"] = " shared ";
  DashboardModel& m = open(list);
  // Two names of x fold into L-x at the place of the first. The ambiguous "shared" and the unknown
  // "gone" are kept as they are rather than dropped, and "local:plain" has no other name, so five
  // names give four pins in the order given.
  EXPECT_EQ(m.resolveProfilePins({"local:x", "acct:x", "shared", "local:plain", "gone"}),
            (std::vector<std::string>{"L-x", "shared", "local:plain", "gone"}));

  profile->profile = {{"pinned_project_origins", {"local:x", "L-x", "shared", "gone"}}};
  profile->notify();
  const QVariantList pins = page().pins();
  ASSERT_EQ(pins.size(), 4) << "the add item, and one circle for the two names of x";
  EXPECT_EQ(pins[0].toMap()["label"].toString(), "New");
  EXPECT_EQ(pins[1].toMap()["key"].toString(), "profile-pin-L-x");
  EXPECT_EQ(pins[1].toMap()["label"].toString(), "Slideshow x");
  // Pins that lead to no single project on this device, here "shared" and "gone", still get a
  // circle, with a general label.
  for (int i : {2, 3}) {
    EXPECT_EQ(pins[i].toMap()["kind"].toString(), "synced");
    EXPECT_EQ(pins[i].toMap()["label"].toString(), "Synced pin");
  }
}

// The save applies the user's own changes to the list as it is then, not the picker's list as it
// was at opening. From a, b, with d arriving, taking a off and putting c on gives b, d, c; writing
// the picker's old view would have lost d.
TEST_F(DashboardProfileTest, ChoosingPinsKeepsThoseThatArrivedMeanwhile) {
  const Json list = Json::array({testing::project("a", 4), testing::project("b", 3), testing::project("c", 2),
                                 testing::project("d", 1)});
  for (const bool arrives : {false, true}) {
    profile->profile = {{"pinned_project_origins", {"local:a", "local:b"}}};
    if (!model) open(list);
    profile->notify();
    begin(model->chooseProfilePins());
    auto* picker = prompts->last<CreatorPinPicker>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(model->fields().pinEditing);
    // pinEditing is already set, so this second call ends without a new sheet. The flag must be
    // cleared on each way out, or the chooser could not be opened again.
    begin(model->chooseProfilePins());
    EXPECT_EQ(prompts->last<CreatorPinPicker>(), picker) << "one chooser at a time";
    if (arrives) {
      profile->profile["pinned_project_origins"] = {"local:a", "local:b", "local:d"};
      profile->notify();
    }
    picker->toggle("local:a");
    picker->toggle("local:c");
    picker->save();
    testing::processEvents();
    EXPECT_EQ(stored("pinned_project_origins"),
              arrives ? (std::vector<std::string>{"local:b", "local:d", "local:c"})
                      : (std::vector<std::string>{"local:b", "local:c"}));
    EXPECT_FALSE(model->fields().pinEditing);
  }
  // Closing the sheet, or a refused save, leaves the pins and clears the flag.
  begin(model->chooseProfilePins());
  // Closing without saving is one of the ways out that has to clear the flag; the refused save
  // below is another.
  prompts->last<CreatorPinPicker>()->close();
  EXPECT_FALSE(model->fields().pinEditing);
  profile->refuse = true;
  begin(model->chooseProfilePins());
  prompts->last<CreatorPinPicker>()->toggle("local:a");
  prompts->last<CreatorPinPicker>()->save();
  testing::processEvents();
  EXPECT_EQ(prompts->toasts.back().title, "Could not save pins. Try again.");
  EXPECT_FALSE(model->fields().pinEditing);
}

TEST_F(DashboardProfileTest, ChoosingPinsNeverSavesMoreThanTheStoreKeeps) {
  open(Json::array({testing::project("a", 1)}));
  Json many = Json::array();
  for (int i = 0; i < 500; ++i) many.push_back("elsewhere:" + std::to_string(i));
  // The picker opens over an empty list, so as far as it can see there is plenty of room. The
  // excess appears when its one new pin is joined with the 500 that arrived: 501 are refused as a
  // whole, not cut to fit.
  profile->profile = {{"pinned_project_origins", Json::array()}};
  profile->notify();
  begin(model->chooseProfilePins());
  auto* picker = prompts->last<CreatorPinPicker>();
  profile->profile["pinned_project_origins"] = many;  // another device filled the list meanwhile
  profile->notify();
  picker->toggle("local:a");
  picker->save();
  testing::processEvents();
  EXPECT_TRUE(profile->updates.empty());
  EXPECT_EQ(prompts->toasts.back().title, "Too many pins");
  // The 500 pins from elsewhere stay untouched: the refusal comes before the store is asked to
  // write.
  EXPECT_EQ(stored("pinned_project_origins").size(), 500u);
  EXPECT_FALSE(model->fields().pinEditing);
}

TEST_F(DashboardProfileTest, ManagingOnePin) {
  open(Json::array({testing::project("a", 3), testing::project("b", 2)}));
  // An empty meanwhile leaves the list alone while the sheet is open, and a saved without value
  // means that no update may be sent. In the last case the pin is already gone when the answer
  // comes, so there is nothing left to write.
  struct Case {
    const char* label;
    std::vector<std::string> before;
    std::string origin;
    const char* choice;
    std::vector<std::string> meanwhile;  // empty: unchanged
    std::optional<std::vector<std::string>> saved;
  } cases[] = {
      {"move the second first", {"local:a", "local:b"}, "local:b", "first", {}, {{"local:b", "local:a"}}},
      {"move the first first", {"local:a", "local:b"}, "local:a", "first", {}, {{"local:a", "local:b"}}},
      {"unpin a synced pin", {"gone", "local:a"}, "gone", "remove", {}, {{"local:a"}}},
      {"removed elsewhere meanwhile", {"local:a", "local:b"}, "local:b", "remove", {"local:a"}, std::nullopt},
  };
  for (const Case& c : cases) {
    profile->profile = {{"pinned_project_origins", c.before}};
    profile->notify();
    // The check for an unsaved case looks at the whole list of updates, so those of the case
    // before must be gone.
    profile->updates.clear();
    begin(model->manageProfilePin(c.origin));
    auto* sheet = prompts->last<ProfileChoiceSheet>();
    ASSERT_NE(sheet, nullptr);
    if (!c.meanwhile.empty()) {
      profile->profile["pinned_project_origins"] = c.meanwhile;
      profile->notify();
    }
    sheet->choose(c.choice);
    testing::processEvents();
    if (c.saved) {
      EXPECT_EQ(stored("pinned_project_origins"), *c.saved) << c.label;
    } else {
      EXPECT_TRUE(profile->updates.empty()) << c.label;
    }
  }
}

TEST_F(DashboardProfileTest, GridPinsPinUnpinAndReplaceInPlace) {
  open(Json::array({record("a", 5, true), record("b", 4, true), record("c", 3, true), record("d", 2, true)}));
  // The answer is "pin", "unpin" or the origin of the pin to replace. The grid takes three pins: a
  // fourth is refused with a notice, and a replacement takes over the place of the old pin, so a,
  // b, c with d for b gives a, d, c. Answers that would change nothing write nothing and show no
  // notice.
  struct Case {
    const char* label;
    std::vector<std::string> before;
    std::string held;
    std::string answer;
    std::vector<std::string> meanwhile;
    std::optional<std::vector<std::string>> saved;
    const char* toast = "";
  } cases[] = {
      {"pin", {"local:a"}, "d", "pin", {}, {{"local:a", "local:d"}}},
      {"pin with three", {"local:a", "local:b", "local:c"}, "d", "pin", {}, std::nullopt, "Pins changed"},
      {"replace the second", {"local:a", "local:b", "local:c"}, "d", "local:b", {}, {{"local:a", "local:d", "local:c"}}},
      {"replace a pin gone meanwhile",
       {"local:a", "local:b", "local:c"},
       "d",
       "local:b",
       {"local:a", "local:c"},
       std::nullopt,
       "Pins changed"},
      {"pinned already", {"local:d"}, "d", "pin", {}, std::nullopt},
      {"unpin", {"local:a", "local:d"}, "d", "unpin", {}, {{"local:a"}}},
      {"unpin what is not pinned", {"local:a"}, "d", "unpin", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    profile->profile = {{"grid_pin_origins", c.before}};
    profile->notify();
    profile->updates.clear();
    prompts->toasts.clear();
    // A project object made anew, not the one in the dashboard's list: the pin is found by the
    // origin that follows from its id.
    const Json held = testing::project(c.held, 1);
    begin(model->manageGridPin(held, QRectF(0, 0, 10, 10)));
    auto* menu = prompts->last<ProfileGridPinMenu>();
    ASSERT_NE(menu, nullptr) << c.label;
    if (!c.meanwhile.empty()) {
      profile->profile["grid_pin_origins"] = c.meanwhile;
      profile->notify();
    }
    menu->choose(QString::fromStdString(c.answer));
    testing::processEvents();
    if (c.saved) {
      EXPECT_EQ(stored("grid_pin_origins"), *c.saved) << c.label;
    } else {
      EXPECT_TRUE(profile->updates.empty()) << c.label;
    }
    // The titles are joined, so an empty string also proves that no notice appeared at all.
    EXPECT_EQ(prompts->toastTitles().join(","), QString::fromLatin1(c.toast)) << c.label;
    EXPECT_FALSE(model->fields().pinEditing) << c.label;
  }
  // Tapping outside changes nothing; a refused save says so; both clear the flag.
  begin(model->manageGridPin(testing::project("d", 1), QRectF()));
  prompts->dismiss();
  EXPECT_FALSE(model->fields().pinEditing);
  profile->refuse = true;
  // With the pins emptied, "pin" is a real change and reaches the store, which is set to refuse
  // it.
  profile->profile = {{"grid_pin_origins", Json::array()}};
  profile->notify();
  begin(model->manageGridPin(testing::project("d", 1), QRectF()));
  prompts->last<ProfileGridPinMenu>()->choose("pin");
  testing::processEvents();
  EXPECT_EQ(prompts->toasts.back().title, "Could not save pin");
  EXPECT_EQ(prompts->toasts.back().durationMs, 3000);
  EXPECT_FALSE(model->fields().pinEditing);
}

// ---- The Slideshows sub-tab

TEST_F(DashboardProfileTest, GridRowsFollowTheExportedSlideshows) {
  // The Drafts folder takes the first of three cells in the first row, so n slideshows need (n +
  // 1) / 3 rows, rounded up: 20 fill 21 cells and exactly 7 rows. With 21 an eighth row would be
  // needed, but 7 are shown at first, and the page offers more.
  struct Case {
    int exported;
    int rows;
    bool more;
  } cases[] = {{0, 1, false}, {2, 1, false}, {3, 2, false}, {20, 7, false}, {21, 7, true}};
  for (const Case& c : cases) {
    Json list = Json::array();
    for (int i = 0; i < c.exported; ++i) list.push_back(record("e" + std::to_string(i), 100 - i, true));
    list.push_back(record("draft", 1));
    // Model and view are both made anew, so that the number of visible rows and the cells of the
    // last case do not carry over.
    model.reset();
    view.reset();
    open(list);
    EXPECT_EQ(page().gridRows().size(), c.rows) << c.exported;
    EXPECT_EQ(page().showMore(), c.more) << c.exported;
    const QVariantMap folder = page().gridRows()[0].toList()[0].toMap();
    EXPECT_EQ(folder["name"].toString(), QStringLiteral("Drafts \u00b7 1"));
    EXPECT_EQ(folder["line"].toString(), QStringLiteral("Open drafts  \u203a"));
    // Four cells leave two places in the second row; they are filled with empty cells so that the
    // row keeps its three columns.
    if (c.exported == 3) {
      const QVariantList second = page().gridRows()[1].toList();
      EXPECT_EQ(second[0].toMap()["kind"].toString(), "project");
      EXPECT_EQ(second[1].toMap()["kind"].toString(), "empty");
    }
  }
  // Without a single project the Drafts folder still stands in its cell, with other words, and the
  // page adds its card for the empty state.
  model.reset();
  view.reset();
  open();
  EXPECT_EQ(page().emptyCard()["title"].toString(), "No slideshows yet");
  EXPECT_EQ(page().gridRows()[0].toList()[0].toMap()["line"].toString(), "No drafts yet");
}

TEST_F(DashboardProfileTest, GridPinsLeadTheGridWithTheirBadge) {
  // Of the four names, "local:draft" is not exported and "gone" has no project, so neither takes a
  // cell. The others lead in pin order, c before a, although a is newer; b follows in the usual
  // order.
  profile->profile = {{"grid_pin_origins", {"local:c", "local:draft", "gone", "local:a"}}};
  open(Json::array({record("a", 5, true), record("b", 4, true), record("c", 3, true), record("draft", 2)}));
  const QVariantList cells = page().gridRows()[0].toList();
  const QVariantList next = page().gridRows()[1].toList();
  EXPECT_EQ(cells[1].toMap()["key"].toString(), "grid-project-local:c");
  EXPECT_TRUE(cells[1].toMap()["pinned"].toBool());
  EXPECT_EQ(cells[2].toMap()["key"].toString(), "grid-project-local:a");
  EXPECT_TRUE(cells[2].toMap()["pinned"].toBool());
  EXPECT_EQ(next[0].toMap()["key"].toString(), "grid-project-local:b");
  EXPECT_FALSE(next[0].toMap()["pinned"].toBool());
  EXPECT_EQ(cells[1].toMap()["line"].toString(), "1 slide");
}

// 45 slideshows and the folder make 46 cells, or 16 rows. The visible number grows by 7 for each
// granted request, and a request is carried out in a later turn, which is why the checks come
// after processEvents().
TEST_F(DashboardProfileTest, ShowingMoreRowsWaitsForTheFrameAndIsStored) {
  auto store = std::make_shared<testing::MemoryPreferenceStore>();
  Json list = Json::array();
  for (int i = 0; i < 45; ++i) list.push_back(record("e" + std::to_string(i), 100 - i, true));
  DashboardModel& m = open(list);
  m.viewStateStoreChanged(store);
  page().scrolled(600);
  testing::processEvents();
  EXPECT_EQ(m.fields().profileVisibleRows, 7) << "far from the end";
  page().scrolled(539);
  page().showMoreRows();  // a burst asks once
  m.selectProfileTab(1);  // and a sub-tab switch in the same frame drops it
  testing::processEvents();
  EXPECT_EQ(m.fields().profileVisibleRows, 7);
  m.selectProfileTab(0);
  // Scrolling past the end and an explicit request fall into the same turn and count as one: 7
  // rows become 14, not 21.
  page().scrolled(-20);
  page().showMoreRows();
  testing::processEvents();
  EXPECT_EQ(m.fields().profileVisibleRows, 14);
  EXPECT_EQ(store->getInt("profile-visible-rows"), 14);
  EXPECT_EQ(page().gridRows().size(), 14);
  page().showMoreRows();
  testing::processEvents();
  // The number moves in whole steps and may exceed the 16 rows there are. From then on showMore()
  // is false and a further request changes nothing.
  EXPECT_EQ(m.fields().profileVisibleRows, 21) << "16 rows: one more step shows them all";
  EXPECT_FALSE(page().showMore());
  page().showMoreRows();
  testing::processEvents();
  EXPECT_EQ(m.fields().profileVisibleRows, 21);
}

// Shown for the first time, the page fills its grid in the turn after the one that shows it (the
// page's blocks come over the turns after the header); rows already shown follow a change at once
// (a hidden grid coming back, below, is current in the turn that shows it).
TEST_F(DashboardProfileTest, AFirstShowFillsTheGridTheTurnAfter) {
  // Five slideshows and the folder fill two rows of three, so e4 is the last cell of the second.
  Json list = Json::array();
  for (int i = 0; i < 5; ++i) list.push_back(record("e" + std::to_string(i), 100 - i, true));
  DashboardModel& m = open(list);
  // A view of its own instead of page(), which handles events right after making the view and
  // would hide the empty first turn.
  ProfilePageView fresh(&m, [] { return 600.0; });
  EXPECT_EQ(fresh.grid()->rowCount(), 0);
  testing::processEvents();
  ASSERT_EQ(fresh.grid()->rowCount(), 2);
  EXPECT_EQ(fresh.grid()->at(1)->cells()[2].toMap()["key"].toString(), "grid-project-local:e4");

  // Left for another tab before that turn, the page fills its grid once it shows again.
  ProfilePageView left(&m, [] { return 600.0; });
  // The tab changes before events are handled, so the fill that was due finds the page hidden. It
  // must be made up for on the return, or the grid would stay empty.
  m.selectTab(1);
  testing::processEvents();
  EXPECT_EQ(left.grid()->rowCount(), 0);
  m.selectTab(4);
  testing::processEvents();
  EXPECT_EQ(left.grid()->rowCount(), 2);
}

// Read at every show of the page, the grid is made again from other exports or other pins over the
// same list.
TEST_F(DashboardProfileTest, TheGridFollowsExportsAndPinsOverTheSameList) {
  DashboardModel& m = open(Json::array({record("a", 5), record("b", 4), record("c", 3, true)}));
  // Joins the ids in grid order, so one comparison covers both which projects are slideshows and
  // how they are ordered.
  const auto slideshows = [&] {
    std::string ids;
    for (const ProjectRef& p : m.profileGrid().slideshows) ids += text(*p, "id");
    return ids;
  };
  EXPECT_EQ(slideshows(), "c");
  EXPECT_EQ(m.profileGrid().drafts.size(), 2u);

  ExportRecord exported;
  exported.id = "export-1-1";
  exported.projectId = "b";
  exported.destination = "folder";
  auto& fields = const_cast<DashboardFields&>(m.fields());
  fields.exports = {exported};
  // The records are written past the model, so the generation is raised with each write: the
  // project list stays the same object, and the grid has to learn of the change in another way.
  ++fields.exportsGeneration;
  EXPECT_EQ(slideshows(), "bc");
  exported.destination = "share";  // a share keeps no copy: "b" is a draft again
  fields.exports = {exported};
  ++fields.exportsGeneration;
  EXPECT_EQ(slideshows(), "c");

  // Now b has a shared export and a has one saved to photos, so a joins c among the slideshows.
  // The pin puts c in front although a is newer.
  ExportRecord saved = exported;
  saved.projectId = "a";
  saved.destination = "photos";
  fields.exports = {exported, saved};
  ++fields.exportsGeneration;
  profile->profile = {{"grid_pin_origins", {"local:c"}}};
  profile->notify();
  testing::processEvents();
  EXPECT_EQ(slideshows(), "ca");
  EXPECT_EQ(m.profileGrid().pinned, (std::set<std::string>{"local:c"}));
}

// A hidden grid reads nothing of a change; its rows are current as soon as its tab is shown again,
// with no rebuild of the dashboard for the move.
TEST_F(DashboardProfileTest, AGridChangedWhileHiddenIsCurrentWhenItsTabComesBack) {
  // Nine slideshows and the folder take 10 cells, so 4 rows. With the folder in front, e6 is cell
  // 7, which is row 2, column 1, the cell that name() reads.
  Json list = Json::array();
  for (int i = 0; i < 9; ++i) list.push_back(record("e" + std::to_string(i), 100 - i, true));
  DashboardModel& m = open(list);
  ProfileGridRows& grid = *page().grid();
  const auto name = [&] { return grid.at(2)->cells()[1].toMap()["name"].toString(); };
  ASSERT_EQ(grid.rowCount(), 4);
  const QString was = name();
  m.selectTab(1);
  list[6]["name"] = "Renamed";
  // Removing e8 leaves 9 cells and 3 rows without moving e6, so the rename and the removal can be
  // checked apart.
  list.erase(list.begin() + 8);
  reply = list;
  runTask(m.refresh(false));
  testing::processEvents();
  EXPECT_EQ(name(), was) << "the hidden grid waits";
  const int rebuilds = m.rebuilds();
  m.selectTab(4);
  EXPECT_EQ(m.rebuilds(), rebuilds);
  // Read with no processEvents() since the tab change: the rows must be up to date within the same
  // turn, or the old name would show for a moment.
  EXPECT_EQ(name(), "Renamed");
  EXPECT_EQ(grid.rowCount(), 3) << "the removal shows too";
}

// The page keeps its items while another page covers it (a section of its own, the Photo library
// it opens): covered it tells nothing, and back it tells what changed meanwhile, its grid and the
// header's counts current.
TEST_F(DashboardProfileTest, ACoveredPageTellsNothingAndShowsWhatChangedOnItsReturn) {
  Json list = Json::array();
  for (int i = 0; i < 4; ++i) list.push_back(record("e" + std::to_string(i), 100 - i, true));
  DashboardModel& m = open(list);
  ProfilePageView& p = page();
  ProfileGridRows& grid = *p.grid();
  // Counts both signals of the page, so that a stray notice from either shows while the page is
  // covered.
  int told = 0;
  QObject::connect(&p, &ProfilePageView::changed, [&] { ++told; });
  QObject::connect(&p, &ProfilePageView::viewChanged, [&] { ++told; });
  const auto photos = [&] { return p.header()["stats"].toList()[1].toMap()["value"].toString(); };
  const auto name = [&](int row, int column) { return grid.at(row)->cells()[column].toMap()["name"].toString(); };
  ASSERT_EQ(photos(), "4");

  // A first round with no change at all: covering and uncovering must not cause a notice by
  // itself.
  m.openSection(QStringLiteral("Drafts"));
  testing::processEvents();
  m.closeSection();
  testing::processEvents();
  EXPECT_EQ(told, 0) << "nothing changed while the section covered the page";

  m.openSection(QStringLiteral("Photos"));
  testing::processEvents();
  list[1]["name"] = "Renamed";
  // The new photo has no status and still counts, unlike a queued one. One photo more and the one
  // of e3 less make 4 + 1 - 1 = 4, so the check at the end relies on both changes being seen.
  list[2]["slides"].push_back({{"id", "s2"}, {"asset", "y.png"}});
  list.erase(list.begin() + 3);
  reply = list;
  runTask(m.refresh(false));
  testing::processEvents();
  EXPECT_EQ(told, 0) << "covered by the Photo library";
  EXPECT_EQ(name(0, 2), "Slideshow e1") << "the covered grid waits";
  // Choosing the Profile tab also leaves the section that covers the page, so there is no
  // closeSection() here.
  m.selectTab(4);
  testing::processEvents();
  EXPECT_GT(told, 0);
  EXPECT_EQ(name(0, 2), "Renamed");
  EXPECT_EQ(grid.at(1)->cells()[1].toMap()["kind"].toString(), "empty") << "the removal shows";
  EXPECT_EQ(photos(), "4") << "a photo added, a slideshow of one photo gone";
}

// The page's grid keeps its rows: a changed slideshow remakes the cells of its row alone, more rows
// come in at the end, a sub-tab switch rebuilds no dashboard, and a removal moves the later tiles up.
TEST_F(DashboardProfileTest, GridRowsAreKeptAndOnlyAChangedRowTellsItsChange) {
  Json list = Json::array();
  for (int i = 0; i < 45; ++i) list.push_back(record("e" + std::to_string(i), 100 - i, true));
  DashboardModel& m = open(list);
  ProfileGridRows& grid = *page().grid();
  ASSERT_EQ(grid.rowCount(), 7);
  const auto cell = [&](int row, int column) { return grid.at(row)->cells()[column].toMap(); };
  EXPECT_EQ(cell(0, 0)["kind"].toString(), "drafts");
  EXPECT_EQ(cell(2, 1)["key"].toString(), "grid-project-local:e6");
  // The row objects are remembered by address, to show later that the grid kept them instead of
  // making new ones with the same content.
  std::vector<ProfileGridRow*> rows;
  std::vector<int> told(7, 0);
  for (int r = 0; r < 7; ++r) {
    rows.push_back(grid.at(r));
    // Rows are counted one by one, so a change that also touches its neighbours would be seen.
    QObject::connect(grid.at(r), &ProfileGridRow::cellsChanged, [&told, r] { ++told[std::size_t(r)]; });
  }
  int resets = 0, inserted = 0, removed = 0;
  QObject::connect(&grid, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&grid, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
    inserted += last - first + 1;
    EXPECT_EQ(first, 7) << "new rows come at the end";
  });
  QObject::connect(&grid, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });

  // e6 is cell 7 behind the folder, so row 2 is the one row whose cells change; its new name moves
  // no other tile.
  list[6]["name"] = "Renamed";
  reply = list;
  runTask(m.refresh(false));
  testing::processEvents();
  EXPECT_EQ(cell(2, 1)["name"].toString(), "Renamed");
  EXPECT_EQ(told, (std::vector<int>{0, 0, 1, 0, 0, 0, 0})) << "only the changed row";

  const int rebuilds = m.rebuilds();
  m.selectProfileTab(1);
  m.selectProfileTab(0);
  EXPECT_EQ(m.rebuilds(), rebuilds) << "a sub-tab is the page's own";
  EXPECT_EQ(page().tab(), 0);
  page().showMoreRows();
  testing::processEvents();
  EXPECT_EQ(grid.rowCount(), 14);
  EXPECT_EQ(inserted, 7);
  EXPECT_EQ(m.rebuilds(), rebuilds) << "more rows are the page's own too";
  // New rows must join the old ones: a grid that was filled again would pass the count of 14 but
  // not this comparison, nor the check that the cell counters stand still.
  for (int r = 0; r < 7; ++r) EXPECT_EQ(grid.at(r), rows[std::size_t(r)]) << "kept row " << r;
  EXPECT_EQ(told, (std::vector<int>{0, 0, 1, 0, 0, 0, 0}));

  // The later entry is erased first, so both indexes mean places in the list before the removals.
  // What is left, 43 slideshows and the folder, needs 15 rows, and the 14 visible ones stay full.
  list.erase(list.begin() + 43);  // the last tiles: the rows before them stay as they were
  list.erase(list.begin() + 1);   // e1, in the first row: every later tile moves up one place
  reply = list;
  runTask(m.refresh(false));
  testing::processEvents();
  EXPECT_EQ(cell(0, 1)["key"].toString(), "grid-project-local:e0");
  EXPECT_EQ(cell(0, 2)["key"].toString(), "grid-project-local:e2");
  EXPECT_EQ(cell(2, 1)["key"].toString(), "grid-project-local:e7");
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(removed, 0) << "43 slideshows and the folder still fill 14 rows";
  // The first row now holds other tiles but is the same object: a move changes the cells inside
  // the rows and not the rows.
  EXPECT_EQ(grid.at(0), rows[0]);
}

TEST_F(DashboardProfileTest, CoverProgressFollowsALoadingWave) {
  open();
  int signals_ = 0;
  QObject::connect(&page(), &ProfilePageView::progressChanged, [&] { ++signals_; });
  // Ten covers start within one turn. The value is worked out once after them, so there is a
  // single signal, and until then it is still -1, which means that nothing is loading.
  for (int i = 0; i < 10; ++i) page().coverLoading(+1);
  EXPECT_EQ(page().progress(), -1) << "updated once the current work is done";
  testing::processEvents();
  EXPECT_EQ(signals_, 1);
  // None of the 10 has finished, so the share is 0, shown as the lower limit of 0.06. After five
  // have finished, it is 5 / 10 = 0.5.
  EXPECT_DOUBLE_EQ(page().progress(), 0.06);
  for (int i = 0; i < 5; ++i) page().coverLoading(-1);
  testing::processEvents();
  EXPECT_DOUBLE_EQ(page().progress(), 0.5);
  for (int i = 0; i < 5; ++i) page().coverLoading(-1);
  testing::processEvents();
  EXPECT_EQ(page().progress(), -1);
  page().coverLoading(+1);
  page().coverLoading(+1);
  testing::processEvents();
  EXPECT_DOUBLE_EQ(page().progress(), 0.06) << "the next wave starts from its own peak";
  // One of two is done, so 0.5. Measured against the peak of 10 from the earlier wave it would be
  // 0.9, hence the peak has to start over once the loading falls to zero.
  page().coverLoading(-1);
  testing::processEvents();
  EXPECT_DOUBLE_EQ(page().progress(), 0.5);
}

// ---- Settings, privacy and sign-out

QStringList keysOf(const QVariantList& rows) {
  QStringList keys;
  for (const QVariant& row : rows) {
    const QString key = row.toMap()["key"].toString();
    // Rows without a key are left out, so the result can be compared with a plain list of the
    // settings that have one.
    if (!key.isEmpty()) keys << key;
  }
  return keys;
}

// Gives an empty map when no row has the key, so a missing row makes the comparison of its text
// fail instead of stopping the test.
QVariantMap rowOf(const QVariantList& rows, const QString& key) {
  for (const QVariant& row : rows)
    if (row.toMap()["key"].toString() == key) return row.toMap();
  return {};
}

TEST_F(DashboardProfileTest, SettingsListTheAccountTileOrTheSignOut) {
  open();
  EXPECT_EQ(rowOf(page().settingsRows(), "tiktok-profile-sync")["line"].toString(),
            "Link TikTok username to fetch avatar & stats");
  EXPECT_EQ(rowOf(page().settingsRows(), "rebuild-local-previews")["title"].toString(), "Refresh thumbnail quality");
  profile->profile = {{"tiktok_handle", "maker"}};
  profile->notify();
  EXPECT_EQ(rowOf(page().settingsRows(), "tiktok-profile-sync")["line"].toString(),
            QStringLiteral("Connected to @maker \u00b7 Click to refresh"));
  EXPECT_TRUE(keysOf(page().settingsRows()).contains("cloud-account-tile"));
  EXPECT_FALSE(keysOf(page().settingsRows()).contains("profile-sign-out"));
  // From here on there is an account, so the tile for connecting one gives way to the sign-out at
  // the end of the list. The comparison covers the order and the absence of further keyed rows.
  session->account = "acct-1";
  model->selectProfileTab(1);
  EXPECT_EQ(keysOf(page().settingsRows()),
            (QStringList{"layout-control", "overlay-settings", "tiktok-editor-setting", "rebuild-local-previews",
                         "connections", "tiktok-profile-sync", "getting-started", "profile-sign-out"}));
}

TEST_F(DashboardProfileTest, SignOutOnlyForTheSameAccountAfterYes) {
  session->account = "acct-1";
  open();
  // The question belongs to the account that was signed in when it was asked. If another one is
  // there when the yes arrives, nobody is signed out, since the user agreed to leave the first.
  struct Case {
    const char* label;
    bool yes;
    std::optional<std::string> accountAfter;
    int logouts;
  } cases[] = {
      {"stay signed in", false, "acct-1", 0},
      {"account changed meanwhile", true, "acct-2", 0},
      {"sign out", true, "acct-1", 1},
  };
  for (const Case& c : cases) {
    session->account = "acct-1";
    session->logouts = 0;
    begin(model->confirmProfileSignOut());
    ASSERT_FALSE(prompts->answers.empty());
    EXPECT_EQ(prompts->questions.back(), "Sign out? | Stay signed in | Sign out");
    // Set while the question is still open, between the asking and the answer.
    session->account = c.accountAfter;
    prompts->answers.back().complete(c.yes);
    testing::processEvents();
    EXPECT_EQ(session->logouts, c.logouts) << c.label;
  }
}

TEST_F(DashboardProfileTest, PrivacyNamesTheAccountsWorkspaceAndModel) {
  // The account is asked for through a callback, and its workspace and model names are put into
  // fixed sentences. Three blank lines in the body mean four paragraphs.
  services.privacyAccount = [] {
    return std::optional<ProfilePrivacyAccount>(
        ProfilePrivacyAccount{QStringLiteral("the Korvel cloud workspace of maya@example.com"),
                              QStringLiteral("gemini-2.5-flash")});
  };
  open();
  begin(model->privacy());
  auto* dialog = prompts->last<ProfileTextDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Your data & privacy");
  EXPECT_TRUE(dialog->body().contains("Projects are kept in the Korvel cloud workspace of maya@example.com"));
  EXPECT_TRUE(dialog->body().contains("text planning sends them to gemini-2.5-flash"));
  EXPECT_EQ(dialog->body().count("\n\n"), 3);
  dialog->done();
  // The callback still gives an account, but for the demo privacyAccount() must not use it, and
  // the text falls back on its general wording.
  session->isDemo = true;
  EXPECT_TRUE(profilePrivacyText(model->privacyAccount()).contains("Projects use your configured korvel"));
}

// ---- The demo's sample profile

TEST_F(DashboardProfileTest, TheDemoSampleGoesIntoTheStoreWithoutOverwriting) {
  // The demo flag and its project ids have to be there before open(), because the sample is stored
  // while the dashboard starts.
  session->isDemo = true;
  services.demoProjectIds = [] { return std::vector<std::string>{"s1", "s2", "s3"}; };
  // A name that is set stays out of the update altogether, while a handle that is null counts as
  // missing and is filled in. Of the demo's projects, s3 is not in the list and gets no pin.
  profile->profile = {{"name", "Mine"}, {"tiktok_handle", nullptr}};
  open(Json::array({record("s1", 3, true), record("s2", 2, true)}));
  testing::processEvents();
  ASSERT_EQ(profile->updates.size(), 1u);
  EXPECT_FALSE(profile->updates[0].contains("name"));
  EXPECT_EQ(profile->profile["name"], "Mine");
  EXPECT_EQ(profile->profile["tiktok_handle"], "mayafinds");
  EXPECT_EQ(stored("pinned_project_origins"), (std::vector<std::string>{"local:s1", "local:s2"}));
  EXPECT_EQ(stored("grid_pin_origins"), (std::vector<std::string>{"local:s1"}));
  EXPECT_EQ(model->fields().profileName, "Mine");
  EXPECT_EQ(model->fields().tiktokHandle, "mayafinds");

  // A first pin edit keeps the rest of the sample.
  begin(model->manageProfilePin("local:s2"));
  // Moving s2 to the front writes the pins again. The sample's other values must survive that, and
  // the sample must not be applied a second time, which would bring back the order s1, s2.
  prompts->last<ProfileChoiceSheet>()->choose("first");
  testing::processEvents();
  EXPECT_EQ(model->fields().tiktokHandle, "mayafinds");
  EXPECT_EQ(model->fields().profileName, "Mine");
  EXPECT_EQ(stored("pinned_project_origins"), (std::vector<std::string>{"local:s2", "local:s1"}));
}

}  // namespace
}  // namespace korvel
