/*
 * Runs the account page, the session it shares a keychain item with and the cloud photos grid
 * against a fake server, a fake clock and an in-memory platform. Page tests follow one path:
 * open() builds the page, an action starts a request, settle() waits until it is no longer busy,
 * and the checks read the page's texts, the server's recorded requests and the stored token. The
 * photos tests at the end drive the model directly, most of them answering its reads by hand
 * through readTile. The session instance and the preference scope are global, so the fixture
 * resets them around its tests.
 */
#include "cloud/account_page.h"

#include "base/platform/secure_store.h"
#include "base/preview_defer.h"
#include "cloud/account_pages.h"
#include "cloud/account_port.h"
#include "cloud/cloud_session.h"
#include "cloud/preference_scope.h"

#include "cloud_session_testing.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeAccountServer;
using testing::FakeClock;
using testing::FakeResponse;
using testing::runTask;
using testing::spinUntil;

// The session's own service and item names, so the tests look at the same stored token as the page
// and the session do.
const QString kService = kAccountKeychainService;
const QString kItem = kSessionKeychainItem;
// Carries no account id, which the page does without; the test that restores a session supplies a
// reply with one.
const char* const kAccountReply = R"({"name":"Mara Lind","test_credits":42})";

// Encodes a real PNG of the given size, so that the model's decoding and scaling run on genuine
// picture data.
QByteArray pngOf(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return bytes;
}

// Holds the fakes, the page under test and a record of what the page asked its surroundings to do:
// photos shown, dialogs asked, browser calls.
class AccountPageTest : public ::testing::Test {
 protected:
  void SetUp() override { KorvelPreferenceScope::reset(); }
  // The page goes first, as it holds the session's keychain, and then the session. The events are
  // run while the server, clock and platform members still exist, so work left over from either
  // finds them alive.
  void TearDown() override {
    page.reset();
    CloudSession::releaseInstance();
    testing::processEvents();
    KorvelPreferenceScope::reset();
  }

  // Replaces the page with a new one, so calling it twice acts as closing and reopening it. What
  // was saved in the keychain stays, while the fields and messages start afresh.
  AccountPageState& open() {
    AccountPageOptions o;
    o.origin = server.origin();
    o.client = server.pinnedClient();
    o.keychain = sessionKeychainOf(session);
    // A plain lambda that calls a member coroutine. The coroutine then hangs on the fixture and
    // not on the closure, whose lifetime is the page's affair.
    o.openInBrowser = [this]() -> Task<> { return browser(); };
    // Keeps the model and finishes at once, as if the photos window had been closed right away.
    o.showPhotos = [this](std::shared_ptr<CloudPhotosModel> photos) -> Task<> {
      shown = photos;
      return done();
    };
    o.askBeta = [this](BetaDialog dialog) -> Task<bool> {
      dialogs.push_back(dialog);
      return answer(answerYes);
    };
    page = std::make_unique<AccountPageState>(std::move(o));
    return *page;
  }
  static Task<bool> answer(bool yes) { co_return yes; }
  static Task<> done() { co_return; }
  // The co_return makes this a coroutine, so the error reaches the page through the task it awaits
  // and not out of the call.
  Task<> browser() {
    ++browserCalls;
    throw std::runtime_error("channel unavailable");
    co_return;
  }
  // Waits for the running action to end.
  void settle() { ASSERT_TRUE(spinUntil([&] { return !page->busy(); })); }
  // Reads the item straight from the store, past the page, and gives nullopt when it is not there.
  std::optional<QByteArray> saved() {
    return runTask(platform.secureStore->read(kService, kItem, SecureReadOptions{}));
  }
  // Needs a page from open(). Its ASSERTs leave this helper alone and not the calling test, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void signIn() {
    server.route("POST", "/api/account/password/login", FakeResponse::json(R"({"token":"tok-page-1"})"));
    server.route("GET", "/api/account", FakeResponse::json(kAccountReply));
    page->username = "mara";
    page->password = "correct horse battery";
    page->passwordAuth();
    settle();
    ASSERT_TRUE(page->signedIn()) << page->message().toStdString();
  }

  FakeClock clock;
  // The order of the members counts: the fakes are installed before the session is made, and the
  // session's initializer already asks the server for its origin and client.
  testing::ScopedAppClock scopedClock{clock};
  testing::ScopedMemoryPlatform platform;
  FakeAccountServer server;
  CloudSession& session = CloudSession::resetInstance({server.origin(), server.pinnedClient()});
  std::unique_ptr<AccountPageState> page;
  std::shared_ptr<CloudPhotosModel> shown;
  std::vector<BetaDialog> dialogs;
  bool answerYes = true;
  int browserCalls = 0;
};

TEST_F(AccountPageTest, OpensWithoutRequestWhenNothingIsSavedAndLoadsTheSavedAccount) {
  // With no stored token there is nobody to load, so the page ends its start without touching the
  // network.
  open().start();
  settle();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(page->signedIn());

  runTask(platform.secureStore->write(kService, kItem, "tok-saved"));
  server.route("GET", "/api/account", FakeResponse::json(kAccountReply));
  open().start();
  // Read straight after start(), before the reply was waited for.
  EXPECT_TRUE(page->busy()) << "the progress bar shows while the account loads";
  settle();
  EXPECT_EQ(page->nameText(), "Mara Lind");
  EXPECT_EQ(page->creditsLine(), "42 test credits");
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok-saved");
  EXPECT_TRUE(server.requests().back().header("x-korvel-client").isEmpty()) << "only /password/ calls say native";
}

TEST_F(AccountPageTest, SignInIsKeptInTheSessionsItemAndRestoredByTheNextSession) {
  open();
  server.route("POST", "/api/account/password/login", FakeResponse::json(R"({"token":"tok-page-1"})"));
  server.route("GET", "/api/account", FakeResponse::json(kAccountReply));
  // The spaces around both fields tell the two treatments apart in the body that is checked below.
  page->username = "  mara ";
  page->password = " correct horse battery ";
  page->passwordAuth();
  settle();
  ASSERT_TRUE(page->signedIn());
  const auto logins = server.requestsTo("/api/account/password/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(parseJson(logins[0].body.toStdString()),
            (Json{{"username", "mara"}, {"password", " correct horse battery "}}))
      << "the user name is trimmed, the password sent as typed";
  EXPECT_EQ(logins[0].header("x-korvel-client"), "native");
  EXPECT_TRUE(page->password.isEmpty());
  EXPECT_EQ(saved(), QByteArray("tok-page-1"));
  EXPECT_EQ(platform.preferences->getBool(kAccountItemMigratedPreference), true)
      << "without the flag the next start would not read the item";
  EXPECT_FALSE(session.token()) << "the page leaves the session's own identity alone";

  // The next start: a new session restores what the page saved.
  CloudSession& next = CloudSession::resetInstance({server.origin(), server.pinnedClient()});
  server.route("GET", "/api/account",
               FakeResponse::json(R"({"account_id":")" + std::string(64, 'a') + R"(","name":"Mara Lind","test_credits":42})"));
  runTask(next.restore(false));
  EXPECT_EQ(next.token(), std::optional<std::string>("tok-page-1"));
  EXPECT_EQ(next.accountId(), std::optional<std::string>(std::string(64, 'a')));
}

TEST_F(AccountPageTest, StatusesGiveTheirTexts) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* message;
    bool tokenDeleted;
  };
  // The same status can read differently by path: 401 on the password login blames the password,
  // elsewhere it asks for a new sign-in or code. Of these cases the 401 of GET /api/account alone
  // removes the stored token, since there the server has refused that very token; a 503 leaves it
  // in place.
  const Case cases[] = {
      {"POST", "/api/account/password/login", 400, "Check your email, username, password length, and demo code.", false},
      {"POST", "/api/account/password/login", 401, "Check your username and password.", false},
      {"POST", "/api/account/link-device", 401, "Sign in again or get a fresh linking code.", false},
      {"POST", "/api/account/password/login", 409, "That username is unavailable.", false},
      {"POST", "/api/account/password/login", 429, "Too many attempts. Try again in ten minutes.", false},
      {"POST", "/api/account/password/login", 500, "The server could not complete this request.", false},
      {"GET", "/api/account", 401, "Sign in again or get a fresh linking code.", true},
      {"GET", "/api/account", 503, "The server could not complete this request.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status));
    // Saved anew in each pass, so that a deletion by one case does not hide what the next one
    // does, and a failed sign-in can be seen to leave the old token alone.
    runTask(platform.secureStore->write(kService, kItem, "tok-saved"));
    open();
    server.route("POST", "/api/account/password/login", FakeResponse::json(R"({"token":"tok-new"})"));
    server.route("GET", "/api/account", FakeResponse::json(kAccountReply));
    // The routes above would let the whole flow succeed; this puts the failing reply in place of
    // the one under test.
    server.script(c.method, c.path, FakeResponse::json(R"({"detail":"no"})", c.status));
    // The GET cases go through start(), which loads the saved account; the others submit the form
    // that belongs to their path.
    if (std::string(c.method) == "GET") {
      page->start();
    } else if (std::string(c.path) == "/api/account/link-device") {
      page->code = "ABCD";
      page->link();
    } else {
      page->username = "mara";
      page->password = "wrong";
      page->passwordAuth();
    }
    settle();
    EXPECT_EQ(page->message(), c.message);
    EXPECT_FALSE(page->signedIn());
    EXPECT_EQ(!saved().has_value(), c.tokenDeleted);
  }
}

TEST_F(AccountPageTest, NoAnswerIn15SecondsAndOtherFailuresHaveTheirOwnLines) {
  open();
  // The server takes the request and does not answer, so nothing but the page's own time limit can
  // end the action.
  server.route("POST", "/api/account/link-device", FakeResponse::of(FakeResponse::Action::stall));
  page->code = "  ABCD-1234 ";
  page->link();
  // The clock may move only once the request is out; moved earlier, the seconds would pass before
  // there was a wait to time.
  ASSERT_TRUE(spinUntil([&] { return server.requestsTo("/api/account/link-device").size() == 1; }));
  clock.advance(14s);
  testing::processEvents();
  EXPECT_TRUE(page->busy());
  // 14 s and 1 s more make exactly the 15 s limit, so both sides of it are checked.
  clock.advance(1s);
  settle();
  EXPECT_EQ(page->message(), "The server took too long. Try again.");
  EXPECT_EQ(parseJson(server.requestsTo("/api/account/link-device")[0].body.toStdString()), (Json{{"code", "ABCD-1234"}}));

  // A reply of the wrong shape and a channel failure get the generic line.
  server.route("POST", "/api/account/link-device", FakeResponse::json(R"({"token":7})"));
  page->link();
  settle();
  EXPECT_EQ(page->message(), "Could not reach your Korvel account. Try again.");
  EXPECT_FALSE(saved());
  // The fake browser call throws a plain runtime error, and the page turns it into the same
  // generic line without showing the error's own text.
  page->openBrowser();
  settle();
  EXPECT_EQ(browserCalls, 1);
  EXPECT_EQ(page->message(), "Could not reach your Korvel account. Try again.");
}

TEST_F(AccountPageTest, RegistrationNeedsTheTermsAndSwitchingFormsKeepsOnlyTheUserName) {
  open();
  page->switchForm();
  ASSERT_TRUE(page->registering());
  EXPECT_EQ(page->primaryLabel(), "Create account");
  EXPECT_EQ(page->passwordNote(), "15\u2013128 characters");
  // Looks for a digit anywhere in the note, so a code of whatever length would be caught.
  EXPECT_FALSE(page->demoCodeNote().contains(QRegularExpression(QStringLiteral("\\d"))))
      << "the client names no code: " << page->demoCodeNote().toStdString();
  page->username = "mara";
  page->email = " mara@example.com ";
  page->password = "a long enough password";
  page->demoCode = " 123456 ";
  EXPECT_FALSE(page->primaryEnabled());
  // Called directly, past the disabled button: passwordAuth() has to check the terms for itself
  // and send nothing.
  page->passwordAuth();
  testing::processEvents();
  EXPECT_TRUE(server.requests().empty()) << "nothing is sent before the terms are accepted";

  // Ticked before the form is switched, so that the untick can be told from a box that was never
  // ticked.
  page->setTermsAccepted(true);
  page->switchForm();
  EXPECT_FALSE(page->registering());
  EXPECT_FALSE(page->termsAccepted());
  EXPECT_TRUE(page->password.isEmpty());
  EXPECT_EQ(page->username, "mara");
  page->switchForm();
  EXPECT_FALSE(page->primaryEnabled()) << "coming back, the box is unticked again";

  server.route("POST", "/api/account/password/register", FakeResponse::json(R"({"token":"tok-reg"})"));
  server.route("GET", "/api/account", FakeResponse::json(kAccountReply));
  // The password and the terms are all that is set again after the two switches. The e-mail
  // address and the demo code typed earlier are still in the page and appear in the body below.
  page->password = "a long enough password";
  page->setTermsAccepted(true);
  page->passwordAuth();
  settle();
  const auto sent = server.requestsTo("/api/account/password/register");
  ASSERT_EQ(sent.size(), 1u);
  // The address and the code go out trimmed, and the accepted terms as a version string instead of
  // a plain yes.
  EXPECT_EQ(parseJson(sent[0].body.toStdString()),
            (Json{{"username", "mara"}, {"password", "a long enough password"}, {"email", "mara@example.com"},
                  {"accepted_terms", "2026-12-13.2"}, {"demo_code", "123456"}}));
  EXPECT_TRUE(page->signedIn());
  EXPECT_TRUE(page->demoCode.isEmpty());
}

TEST_F(AccountPageTest, SignOutDeletesTheItemButLeavesTheSessionsIdentity) {
  open();
  ASSERT_NO_FATAL_FAILURE(signIn());
  // Gives the session another token than the page's, so the checks can tell whose identity the
  // sign-out ended.
  CloudSessionTesting::signIn(session, "tok-gate", std::string(64, 'g'));
  server.route("POST", "/api/account/logout", FakeResponse::json("{}"));
  page->signOut();
  settle();
  EXPECT_FALSE(page->signedIn());
  EXPECT_FALSE(page->token());
  EXPECT_FALSE(saved());
  ASSERT_EQ(server.requestsTo("/api/account/logout").size(), 1u);
  // Although the stored item is gone by now, the logout was sent with the page's own token, so the
  // server can end that very sign-in.
  EXPECT_EQ(server.requestsTo("/api/account/logout")[0].header("authorization"), "Bearer tok-page-1");
  EXPECT_EQ(session.token(), std::optional<std::string>("tok-gate")) << "the gate's session stays signed in";
}

TEST_F(AccountPageTest, AFailedBetaRequestKeepsItsIdForTheSameInputs) {
  open();
  ASSERT_NO_FATAL_FAILURE(signIn());
  // One path serves two purposes: GET gives the allowance and the job list for the dialog, POST
  // places the request. Here the first works and the second fails.
  server.route("GET", "/api/account/beta",
               FakeResponse::json(R"({"allowance":2,"enabled":true,"jobs":[{"state":"running","completed":3,"detail":"Tote"}]})"));
  server.route("POST", "/api/account/beta", FakeResponse::json("{}", 500));
  // Collects the ids of the POSTs in the order sent, leaving out the GETs that showBeta() makes on
  // the same path.
  auto sentIds = [&] {
    std::vector<std::string> ids;
    for (const auto& r : server.requestsTo("/api/account/beta"))
      if (r.method == "POST") ids.push_back(text(*parseJson(r.body.toStdString()), "id"));
    return ids;
  };
  page->listing = " https://shop.example/p/1 ";
  page->scene = "Kitchen";
  // Reads the allowance, asks through the dialog, which answers yes here, and then posts the
  // request, so one call gives both a recorded dialog and a sent id.
  page->showBeta();
  settle();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].allowanceLine, "2 paid-job allowances");
  EXPECT_EQ(dialogs[0].jobs, QStringList{"running \u00b7 3/7 photos \u00b7 Tote"});
  EXPECT_TRUE(dialogs[0].canRequest);
  EXPECT_EQ(page->message(), "The server could not complete this request.");

  page->listing = "https://shop.example/p/1";  // the same once trimmed
  page->showBeta();
  settle();
  page->scene = "Garden";
  page->showBeta();
  settle();
  const auto ids = sentIds();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], ids[1]) << "a repeat of the same inputs is the same request";
  EXPECT_NE(ids[1], ids[2]) << "changed inputs are a new request";
  // The shape of a random UUID: version digit 4 in the third group and 8, 9, a or b at the start
  // of the fourth.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                  .match(QString::fromStdString(ids[2])).hasMatch());
  EXPECT_EQ(*parseJson(server.requestsTo("/api/account/beta").back().body.toStdString()),
            (Json{{"id", ids[2]}, {"listing", "https://shop.example/p/1"}, {"scene", "Garden"}, {"confirm", true}}));

  server.route("POST", "/api/account/beta", FakeResponse::json("{}", 202));
  page->showBeta();
  settle();
  // The retry that succeeds still carries the id of the failed try, so a server that had taken the
  // first one can recognise it. After the success the page drops the id, and a later request gets
  // its own.
  EXPECT_EQ(sentIds().back(), ids[2]);
  EXPECT_EQ(page->message(), "Queued on the Korvel server. Open Cloud generation to check progress.");
  EXPECT_FALSE(page->betaRequestId());

  // Disabled, or no allowance left: the dialog only lists the jobs.
  for (const char* reply : {R"({"allowance":2,"enabled":false,"jobs":[]})", R"({"allowance":0,"enabled":true,"jobs":[]})"}) {
    // Either reason is enough by itself: two allowances with requests turned off, or requests
    // turned on with no allowance left.
    server.route("GET", "/api/account/beta", FakeResponse::json(reply));
    page->showBeta();
    settle();
    EXPECT_FALSE(dialogs.back().canRequest) << reply;
  }
}

TEST_F(AccountPageTest, CloudPhotosReadEachTileWithTheBearerAndRefuseOddIds) {
  open();
  ASSERT_NO_FATAL_FAILURE(signIn());
  server.route("GET", "/api/photos", FakeResponse::json("[]"));
  page->openPhotos();
  settle();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->empty());
  EXPECT_EQ(shown->emptyText(), "Your saved Korvel photos will appear here.");

  // The second id would lead out of the photos path to the logout address if it were put into the
  // URL as it is. The checks below make sure that neither that path nor another unexpected one was
  // requested.
  server.route("GET", "/api/photos",
               FakeResponse::json(R"([{"id":"ph_1","caption":"Tote <b>front</b>"},{"id":"../account/logout"},)"
                                  R"({"id":"ph-2","caption":null}])"));
  FakeResponse photo;
  photo.headers.emplace_back("Content-Type", "image/png");
  photo.body = pngOf(QSize(1080, 1920));
  server.route("GET", "/api/photos/ph_1", photo);
  server.route("GET", "/api/photos/ph-2", FakeResponse::json("{}", 404));
  page->openPhotos();
  settle();
  ASSERT_EQ(shown->photos().size(), 3u);
  EXPECT_EQ(shown->photos()[1].state, "broken") << "an odd id is broken before anything is shown";
  // Shows tiles 0 to 2, resting at the top, at 175 by 250 pixels with corners of 12. Two reads
  // start and not three, as tile 1 is already broken because of its id.
  shown->show(0, 2, 0, 0, 175, 250, 12);
  EXPECT_EQ(shown->readsStarted(), 2);
  spinUntil([&] { return shown->photos()[0].state != "loading" && shown->photos()[2].state != "loading"; });
  ASSERT_TRUE(spinUntil([&] { return shown->photos()[0].state != "loading" && shown->photos()[2].state != "loading"; }));
  EXPECT_EQ(shown->photos()[0].state, "ready");
  const QImage tile = shown->imageAt(0);
  EXPECT_EQ(tile.size(), QSize(175, 250)) << "a tile is decoded at the pixels it covers";
  // Its corners are rounded where it is decoded, so its paint draws it as it is.
  EXPECT_EQ(cloudTileCorner(tile), 12);
  for (const QPoint corner : {QPoint(0, 0), QPoint(174, 0), QPoint(0, 249), QPoint(174, 249)})
    EXPECT_EQ(qAlpha(tile.pixel(corner)), 0) << corner.x() << "," << corner.y();
  // The second to fourth points lie where a corner's curve meets the straight edge, 12 px from the
  // corner: 249 - 12 = 237 on the right side. They have to be fully opaque already.
  for (const QPoint inside : {QPoint(87, 125), QPoint(12, 0), QPoint(0, 12), QPoint(174, 237)})
    EXPECT_EQ(qAlpha(tile.pixel(inside)), 255) << inside.x() << "," << inside.y();
  // The opened photo is read again at 350 px for "Saved photo"; its tile stands in until then.
  int opened = -1;
  shown->showPhoto = [&](int index) { opened = index; };
  shown->open(0);
  EXPECT_EQ(opened, 0);
  // The second argument asks for the opened photo, and until its own read lands the small tile is
  // what comes back.
  EXPECT_EQ(shown->imageAt(0, true).size(), QSize(175, 250));
  ASSERT_TRUE(spinUntil([&] { return shown->imageAt(0, true).width() == 350; }));
  // The photo's proportions are kept: 350 * 1920 / 1080 = 622.2, cut to 622.
  EXPECT_EQ(shown->imageAt(0, true).height(), 622);
  EXPECT_EQ(shown->photos()[0].caption, "Tote <b>front</b>");
  EXPECT_EQ(shown->photos()[1].state, "broken") << "an id that is not one path segment";
  EXPECT_EQ(shown->photos()[2].state, "broken") << "a photo that fails to load";
  // A set, because ph_1 is read twice, once for its tile and once opened; what counts is which
  // addresses were asked for.
  std::set<QByteArray> paths;
  for (const auto& r : server.requests())
    if (r.path.startsWith("/api/photos/")) {
      paths.insert(r.path);
      EXPECT_EQ(r.header("authorization"), "Bearer tok-page-1");
    }
  EXPECT_EQ(paths, (std::set<QByteArray>{"/api/photos/ph_1", "/api/photos/ph-2"}));
  EXPECT_EQ(server.requestsTo("/api/account/logout").size(), 0u);

  // A list that is not 200 fails with the generic line and opens nothing.
  shown.reset();
  server.route("GET", "/api/photos", FakeResponse::json("[]", 403));
  page->openPhotos();
  settle();
  EXPECT_FALSE(shown);
  EXPECT_EQ(page->message(), "Could not reach your Korvel account. Try again.");
  // Unlike a 401 on the account itself, a refused photo list does not sign the page out.
  EXPECT_TRUE(page->signedIn());
}

// A read of a tile scrolled away stops on the wire, and its tile waits to be read again rather
// than showing as broken.
TEST_F(AccountPageTest, CloudPhotoReadsOfTilesScrolledAwayAreCancelled) {
  Json list = Json::array();
  for (int i = 0; i < 40; ++i) list.push_back(Json{{"id", "ph_" + std::to_string(i)}});
  std::shared_ptr<HttpClient> client = server.pinnedClient();
  // Built without the page but with the server's real client, so that cancelling can be followed
  // down to the transfers.
  CloudPhotosModel photos(server.origin(), client, "tok", list);
  photos.load();
  // The server goes on taking requests but keeps its replies back, so the reads stay under way for
  // as long as the test needs.
  server.hold(true);
  photos.show(0, 3, 0, 0, 50, 70, 0);
  ASSERT_EQ(photos.readsInFlight(), kCloudPhotoReads);
  // Waits until the reads really reached the server; cancelled sooner, they might not have been on
  // the wire at all.
  ASSERT_TRUE(spinUntil([&] { return server.heldReplies() == kCloudPhotoReads; }));
  // Tiles 30 to 33 are far outside the first screen and its look-ahead, so none of the old reads
  // is still wanted and each one's place goes to a new read.
  photos.show(30, 33, 0, 0, 50, 70, 0);
  EXPECT_EQ(photos.readsCancelled(), kCloudPhotoReads);
  EXPECT_EQ(client->activeTransfers(), kCloudPhotoReads) << "only the new reads are on the wire";
  testing::processEvents();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(photos.photos()[i].state, "loading") << i;
  // Lets the held replies go and closes the client, so that no transfer is left running when the
  // model and the fixture are taken down.
  server.hold(false);
  client->close();
}

// The cloud photos model reads only what the grid shows and a screen each way, a few at a time,
// keeps a bounded set of decoded tiles and cancels reads of tiles scrolled away.
TEST(CloudPhotosModelReads, OnlyTheShownAndLookAheadAFewAtATimeWithinTheirMemory) {
  testing::FakeClock clock;
  testing::ScopedAppClock installed(clock);
  constexpr int kPhotos = 300;
  Json list = Json::array();
  // Photo 5 gets an id that is no single path segment and should not be read, while photo 7,
  // further down, has a proper id whose read fails.
  for (int i = 0; i < kPhotos; ++i) list.push_back(Json{{"id", i == 5 ? "../x" : "ph_" + std::to_string(i)}});
  // The client can be null because readTile, set below, takes the place of the network.
  CloudPhotosModel photos("https://account.korvel.app", nullptr, "tok", list);
  photos.load();
  std::vector<std::size_t> pending;
  std::map<std::size_t, int> reads;
  int mostInFlight = 0;
  // Notes the read and leaves it open; it counts as in flight until answer() reports it with
  // photoRead() or the model cancels it.
  photos.readTile = [&](std::size_t index, QSize pixels) {
    EXPECT_EQ(pixels, QSize(400, 560));
    pending.push_back(index);
    ++reads[index];
    mostInFlight = std::max(mostInFlight, photos.readsInFlight());
  };
  const auto failing = [](std::size_t i) { return i == 7; };
  // Answers every read under way, and those the answers start, as a network would.
  const auto answer = [&] {
    while (!pending.empty()) {
      // Taken out of the list before photoRead(), which can start the next read and so add to
      // pending during the call. That is also why this loop works from the front and holds no
      // iterator.
      const std::size_t index = pending.front();
      pending.erase(pending.begin());
      if (!photos.reading(index)) continue;  // cancelled
      QImage image;
      // An image left null is how a failed read is reported.
      if (!failing(index)) {
        image = QImage(400, 560, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::gray);
      }
      photos.photoRead(index, image);
    }
  };
  // A screen a second: slower than previews follow, unless the view tells of a fling.
  const auto shownScreen = [&](int row, double speed = 0) {
    clock.advance(std::chrono::seconds(1));
    // Four tiles a row, 140 px high, three rows a screen: row 40 shows tiles 160 to 171 at
    // position 5600. Going on by three rows moves 420 px in the second the clock was advanced.
    photos.show(row * 4, row * 4 + 11, row * 140.0, speed, 400, 560, 0);
  };
  const auto readRange = [&] {
    std::set<std::size_t> out;
    for (const auto& [index, times] : reads) out.insert(index);
    return out;
  };

  EXPECT_EQ(photos.readsStarted(), 0) << "nothing is read before the grid shows a tile";
  shownScreen(0);
  EXPECT_EQ(photos.readsInFlight(), kCloudPhotoReads);
  for (std::size_t index : pending) EXPECT_LT(index, 12u) << "the shown tiles first";
  answer();
  EXPECT_EQ(mostInFlight, kCloudPhotoReads);
  std::set<std::size_t> first;
  // Twelve shown tiles and twelve of look-ahead below make 0 to 23; there is nothing above the
  // first screen to look ahead to.
  for (std::size_t i = 0; i < 24; ++i)
    if (i != 5) first.insert(i);
  EXPECT_EQ(readRange(), first) << "the first screen and one more below, never the odd id";
  EXPECT_EQ(photos.photos()[5].state, "broken");
  EXPECT_EQ(photos.photos()[7].state, "broken");
  EXPECT_EQ(photos.photos()[0].state, "ready");

  // A fast fling starts nothing and cancels the reads of tiles it left behind.
  shownScreen(4);
  ASSERT_EQ(photos.readsInFlight(), kCloudPhotoReads);
  // The answers above emptied pending, so this is exactly the set of reads the fling is about to
  // leave behind.
  const std::vector<std::size_t> leftBehind = pending;
  const int started = photos.readsStarted();
  // Row 40 is far from row 4, so the old reads are no longer wanted, and the speed told here keeps
  // new ones from starting.
  shownScreen(40, 4 * kPreviewDeferVelocity);
  EXPECT_EQ(photos.readsStarted(), started) << "a fling holds reads back";
  EXPECT_EQ(photos.readsInFlight(), 0);
  EXPECT_EQ(photos.readsCancelled(), kCloudPhotoReads);
  for (std::size_t index : leftBehind) EXPECT_EQ(photos.photos()[index].state, "loading") << index;
  // The same place with no speed told: the hold ends and the reads for this screen start. The
  // cancelled ones are still in pending, where answer() skips them.
  shownScreen(40);
  EXPECT_EQ(photos.readsInFlight(), kCloudPhotoReads) << "the fling settled";
  answer();

  // Scrolled screen by screen to the end and back: the kept tiles stay within their bytes; one
  // dropped far away is read again, a broken one never.
  for (int row = 0; row * 4 < kPhotos; row += 3) {
    shownScreen(row);
    answer();
    // Checked after each screen, not just at the end. One tile of 400 by 560 at 4 bytes a pixel
    // takes 896,000 bytes, so the 300 photos cannot all be kept.
    EXPECT_LE(photos.tileBytes(), kCloudTileBytes);
  }
  EXPECT_EQ(photos.photos()[0].state, "loading") << "the first tile was dropped";
  EXPECT_EQ(photos.imageAt(0), QImage());
  const int readsOfFirst = reads[0];
  // Back at the top the two missing tiles differ: 0 was dropped to save memory and is read once
  // more, while 7 failed and keeps its single read.
  shownScreen(0);
  answer();
  EXPECT_EQ(reads[0], readsOfFirst + 1);
  EXPECT_EQ(reads[7], 1) << "a broken read stays broken";
  EXPECT_EQ(reads.count(5), 0u);
  EXPECT_EQ(photos.photos()[0].state, "ready");
  EXPECT_EQ(photos.photos()[7].state, "broken");
  EXPECT_LE(photos.tileBytes(), kCloudTileBytes);
}

// Content moving faster than previews follow holds reads back however it moves: a fling its view
// tells of, or positions set by a drag of a bar or a run of jumps, which tell no speed. Once it
// stood still, or moves slowly, the shown tiles are read.
TEST(CloudPhotosModelReads, HeldWhileTheContentMovesFastHoweverItMoves) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    double step;  // logical pixels a move
    milliseconds every;
    double flung;  // the speed the view tells
    bool held;
  };
  // The moves make about 50,000 and 200,000 px a second in the first two rows and 625 in the slow
  // drag. The fling's positions give a mere 800, so it is held for the speed its view tells. The
  // last row makes 10,000 but rests a second between jumps, and is not held.
  const Case cases[] = {
      {"a screen a frame, set by hand", 800, milliseconds(16), 0, true},
      {"a screen every 4 ms, set by hand", 800, milliseconds(4), 0, true},
      {"a fling its view tells of", 800, milliseconds(1000), 4 * kPreviewDeferVelocity, true},
      {"a slow drag", 10, milliseconds(16), 0, false},
      {"jumps of 24 screens a second apart", 10000, milliseconds(1000), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeClock clock;
    testing::ScopedAppClock installed(clock);
    Json list = Json::array();
    for (int i = 0; i < 2000; ++i) list.push_back(Json{{"id", "ph_" + std::to_string(i)}});
    CloudPhotosModel photos("https://account.korvel.app", nullptr, "tok", list);
    photos.load();
    // Answers inside the call itself, so a tile is ready as soon as its read is started and the
    // states below show directly whether reads were held.
    photos.readTile = [&](std::size_t index, QSize) {
      QImage image(40, 56, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::gray);
      photos.photoRead(index, image);
    };
    // Rows of 4 tiles 140 high, 3 rows a screen.
    const auto at = [&](double y, double speed) {
      const int row = int(y / 140);
      photos.show(row * 4, row * 4 + 11, y, speed, 40, 56, 0);
    };
    at(0, 0);
    // Opening reads the first screen and its look-ahead; a held case must not go beyond this
    // count.
    const int opened = photos.readsStarted();
    double y = 0;
    for (int move = 0; move < 6; ++move) {
      clock.advance(c.every);
      y += c.step;
      at(y, c.flung);
    }
    EXPECT_EQ(photos.holding(), c.held);
    // The first tile on screen after six moves. The jumps end at 60,000, row 428, so tiles 1712 to
    // 1723, which is why the list needs as many as 2000 photos.
    const int shown = int(y / 140) * 4;
    if (c.held) {
      EXPECT_EQ(photos.readsStarted(), opened) << "nothing is read while it moves";
      EXPECT_EQ(photos.photos()[std::size_t(shown)].state, "loading");
    }
    // It stands still: a fling ends as its view tells; a position set by hand after the quiet time.
    if (c.flung > 0) at(y, 0);
    // Just past the quiet time. For positions set by hand no further show() follows, so the model
    // has to start the held reads by itself when the time runs out.
    clock.advance(kContentMotionQuiet + milliseconds(1));
    EXPECT_FALSE(photos.holding());
    EXPECT_EQ(photos.photos()[std::size_t(shown)].state, "ready");
    EXPECT_EQ(photos.photos()[std::size_t(shown + 11)].state, "ready");
  }
}

// A read landing, a tile dropped and a change of the tiles' size each tell the tiles they change,
// and no other.
TEST(CloudPhotosModelReads, ATileIsToldOfItsOwnChangesAlone) {
  struct Watcher : CloudTileWatcher {
    int told = 0;
    void tileChanged() override { ++told; }
  };
  Json list = Json::array();
  for (int i = 0; i < 400; ++i) list.push_back(Json{{"id", "ph_" + std::to_string(i)}});
  CloudPhotosModel photos("https://account.korvel.app", nullptr, "tok", list);
  photos.load();
  std::vector<std::size_t> pending;
  photos.readTile = [&](std::size_t index, QSize) { pending.push_back(index); };
  // Made at its full size because the model keeps the watchers' addresses; growing the vector
  // later would move them.
  std::vector<Watcher> watchers(12);
  for (int i = 0; i < 12; ++i) photos.watch(i, &watchers[std::size_t(i)]);
  // A second view of the same tile, to show that watchers of one tile do not replace each other.
  Watcher second;
  photos.watch(3, &second);
  photos.show(0, 11, 0, 0, 400, 560, 0);
  // Returns the counts since the last call and sets them back to 0, so each check sees the changes
  // of its own step alone. Calls without a use for the result are there for the reset.
  const auto told = [&] {
    std::vector<int> out;
    for (Watcher& w : watchers) out.push_back(std::exchange(w.told, 0));
    return out;
  };
  EXPECT_EQ(told(), std::vector<int>(12, 0)) << "starting a read changes no tile";
  QImage image(400, 560, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::gray);
  photos.photoRead(3, image);
  std::vector<int> only3(12, 0);
  only3[3] = 1;
  EXPECT_EQ(told(), only3);
  EXPECT_EQ(std::exchange(second.told, 0), 1) << "every view of the tile";
  photos.unwatch(3, &second);
  // A null image marks the tile as broken, which is a change its view has to draw as well.
  photos.photoRead(4, QImage());
  std::vector<int> only4(12, 0);
  only4[4] = 1;
  EXPECT_EQ(told(), only4) << "a read that failed";
  photos.photoRead(3, image);
  EXPECT_EQ(second.told, 0) << "a view that stopped watching";
  (void)told();
  photos.photoRead(0, image);
  photos.photoRead(1, image);
  (void)told();
  // Another size: the kept tiles are dropped, to be read again.
  photos.show(0, 11, 0, 0, 200, 280, 0);
  // Tiles 0, 1 and 3 had pictures to lose at the change of size. Tile 4 failed and had none, so it
  // is not told.
  std::vector<int> kept(12, 0);
  kept[0] = kept[1] = kept[3] = 1;
  EXPECT_EQ(told(), kept);
  EXPECT_EQ(photos.stateAt(0), "loading");
  // The watchers are declared after the model and so destroyed before it; unwatching keeps it from
  // holding dead addresses. The index comes from a watcher's place in the vector.
  for (Watcher& w : watchers) photos.unwatch(int(&w - watchers.data()), &w);
}

// The demo's connection sheet over the real session: its sample devices, and a refresh that
// reaches no server.
TEST_F(AccountPageTest, DemoConnectionSheetListsItsSampleDevicesAndSendsNothing) {
  // Switches the fixture's real session to the demo, so the sheet is tested over the same account
  // adapter and not over a stub.
  session.enterDemoShowcase();
  CloudSessionAccount account(&session, nullptr);
  CloudStatusState status(&account);
  status.opened();
  status.refreshConnection();
  testing::processEvents();
  // Gives work put off by the refresh a second of the fake clock to come due, so a late request
  // would still be caught by the last check.
  clock.advance(1s);
  testing::processEvents();
  EXPECT_EQ(status.subtitle(), "Running in local Demo Showcase mode");
  ASSERT_EQ(status.devices().size(), 2u);
  EXPECT_EQ(status.devices()[0].name, "Studio NAS");
  EXPECT_EQ(status.devices()[1].name, "Workbench laptop");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace korvel
