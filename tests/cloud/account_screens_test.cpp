// The entry and account screens' decisions over a fake session: the gate's choice of screen, the
// sign-in steps and their checks, the terms acceptance, the admission page and the credit badge.
#include "cloud/account_gate.h"
#include "cloud/account_pages.h"
#include "cloud/sign_in_page.h"

#include "base/named_channel.h"
#include "support/async.h"
#include "support/fake_account.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeAccount;
using testing::processEvents;

// ---- gate

TEST(AccountGate, TheSessionAloneChoosesTheScreen) {
  struct Case {
    const char* name;
    std::optional<std::string> token;
    std::optional<std::string> accountId;
    Json application;
    GateScreen screen;
  };
  const Case cases[] = {
      {"no account", std::nullopt, std::nullopt, Json::object(), GateScreen::SignIn},
      {"token without a verified account", "t", std::nullopt, Json::object(), GateScreen::SignIn},
      {"no status admits", "t", "a1", Json::object(), GateScreen::Root},
      {"approved", "t", "a1", Json{{"status", "approved"}}, GateScreen::Root},
      {"terms", "t", "a1", Json{{"status", "terms"}, {"version", "x"}}, GateScreen::Terms},
      {"draft", "t", "a1", Json{{"status", "draft"}}, GateScreen::Admission},
      {"declined", "t", "a1", Json{{"status", "rejected"}}, GateScreen::Admission},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAccount session;
    session.token_ = c.token;
    session.accountId_ = c.accountId;
    session.application_ = c.application;
    session.hold = true;
    AccountGateState gate(&session, false);
    int ready = 0;
    QObject::connect(&gate, &AccountGateState::destinationReady, [&] { ++ready; });
    gate.start();
    EXPECT_EQ(gate.screen(), GateScreen::Opening);
    EXPECT_EQ(gate.entranceDuration(), 0) << "the opening screen has no entrance";
    EXPECT_EQ(ready, 0) << "nothing is ready before the restore ended";
    session.release();
    processEvents();
    EXPECT_EQ(gate.screen(), c.screen);
    EXPECT_EQ(ready, c.screen == GateScreen::Root ? 0 : 1) << "the root view tells the launch animation itself";
    EXPECT_EQ(gate.rootKey().has_value(), c.screen == GateScreen::Root);
  }
}

TEST(AccountGate, FollowsIdentityAndAdmissionButNotCreditsOrPeers) {
  FakeAccount session;
  session.signIn("a1");
  AccountGateState gate(&session, false);
  gate.start();
  processEvents();
  ASSERT_EQ(gate.screen(), GateScreen::Root);
  const RootKey first = *gate.rootKey();
  const int builds = gate.builds();

  session.credits_ = 40;
  session.peers_ = Json::array({Json{{"name", "Studio Mac"}}});
  session.online_ = false;
  Q_EMIT session.changed();
  EXPECT_EQ(gate.builds(), builds) << "credits, peers and the online state do not rebuild";

  // Sign-out: a new generation, and the sign-in page fades in.
  session.token_.reset();
  session.accountId_.reset();
  ++session.generation_;
  Q_EMIT session.changed();
  EXPECT_EQ(gate.screen(), GateScreen::SignIn);
  EXPECT_EQ(gate.entranceDuration(), kGateEntranceMs);

  // The demo is a fresh root view at once.
  session.enterDemoShowcase();
  ASSERT_EQ(gate.screen(), GateScreen::Root);
  EXPECT_NE(*gate.rootKey(), first);
  EXPECT_EQ(session.calls, (std::vector<std::string>{"restore", "demo"})) << "no server call";

  // A refresh that changes the status rebuilds into the admission page.
  session.application_ = Json{{"status", "pending"}};
  Q_EMIT session.changed();
  EXPECT_EQ(gate.screen(), GateScreen::Admission);

  gate.setReducedMotion(true);
  EXPECT_EQ(gate.entranceDuration(), 0);
}

TEST(AccountGate, AFailedRestoreAsksToUnlockAndTryAgainRestoresInteractively) {
  FakeAccount session;
  session.failure = std::make_exception_ptr(std::runtime_error("keychain"));
  AccountGateState gate(&session, false);
  int ready = 0;
  QObject::connect(&gate, &AccountGateState::destinationReady, [&] { ++ready; });
  gate.start();
  processEvents();
  ASSERT_EQ(gate.screen(), GateScreen::Unlock);
  EXPECT_EQ(gate.restoreError(), std::optional<std::string>(kKeychainRestoreError));
  EXPECT_EQ(ready, 1);

  session.hold = true;
  gate.tryAgain();
  EXPECT_EQ(gate.screen(), GateScreen::Opening);
  EXPECT_EQ(gate.entranceDuration(), 0) << "the opening screen shows without the entrance";
  EXPECT_EQ(session.calls.back(), "restore interactive");
  session.token_ = "t";
  session.accountId_ = "a1";
  session.application_ = Json{{"status", "draft"}};
  session.release();
  processEvents();
  EXPECT_EQ(gate.screen(), GateScreen::Admission);
  EXPECT_FALSE(gate.restoreError());
  EXPECT_EQ(ready, 2);
}

// ---- sign-in

TEST(SignInPage, StepsMoveAsTheTableSaysAndKeepOnlyTheIdentifiers) {
  FakeAccount session;
  SignInPageState page(&session);
  struct Move {
    std::function<void()> action;
    EntryStep to;
    bool reverse;
    bool vertical;
  };
  const Move moves[] = {
      {[&] { page.show(EntryStep::login); }, EntryStep::login, false, true},
      {[&] { page.show(EntryStep::link); }, EntryStep::link, false, false},
      {[&] { page.back(); }, EntryStep::login, true, false},
      {[&] { page.show(EntryStep::register_); }, EntryStep::register_, false, false},
      {[&] { page.show(EntryStep::login); }, EntryStep::login, true, false},
      {[&] { page.back(); }, EntryStep::welcome, true, true},
      {[&] { page.show(EntryStep::register_); }, EntryStep::register_, false, true},
  };
  for (std::size_t i = 0; i < std::size(moves); ++i) {
    SCOPED_TRACE(i);
    moves[i].action();
    EXPECT_EQ(page.step(), moves[i].to);
    EXPECT_EQ(page.reverse(), moves[i].reverse);
    EXPECT_EQ(page.vertical(), moves[i].vertical);
    EXPECT_EQ(page.backClosesPage(), moves[i].to == EntryStep::welcome);
  }

  page.email = "ana@example.com";
  page.username = "ana";
  page.password = "correct horse battery";
  page.setTermsAccepted(true);
  page.togglePasswordVisible();
  page.show(EntryStep::login);
  EXPECT_EQ(page.email, "ana@example.com");
  EXPECT_EQ(page.username, "ana");
  EXPECT_TRUE(page.password.isEmpty());
  EXPECT_FALSE(page.termsAccepted());
  EXPECT_FALSE(page.passwordVisible());
}

TEST(SignInPage, RegistrationChecksTermsAndPasswordLengthInCodePointsBeforeSending) {
  const QString astral = QString::fromUtf8("\xF0\x9F\x94\x91");  // one code point, two UTF-16 units
  struct Case {
    const char* name;
    QString password;
    bool sent;
  };
  const Case cases[] = {
      {"14", QString(14, QLatin1Char('p')), false},
      {"15", QString(15, QLatin1Char('p')), true},
      {"128", QString(128, QLatin1Char('p')), true},
      {"129", QString(129, QLatin1Char('p')), false},
      {"15 astral (30 units)", astral.repeated(15), true},
      {"8 astral (16 units)", astral.repeated(8), false},
      {"64 astral (128 units) with one more", astral.repeated(64) + QLatin1Char('x'), true},
      {"spaces count and are kept", QStringLiteral("  fourteen chars  "), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAccount session;
    SignInPageState page(&session);
    page.show(EntryStep::register_);
    page.email = " ana@example.com ";
    page.password = c.password;
    EXPECT_FALSE(page.primaryEnabled()) << "disabled until the terms are ticked";
    page.submit();
    EXPECT_TRUE(session.calls.empty());
    page.setTermsAccepted(true);
    EXPECT_TRUE(page.primaryEnabled());
    page.submit();
    processEvents();
    if (c.sent) {
      ASSERT_EQ(session.calls.size(), 1u);
      EXPECT_EQ(session.calls[0], "register  ana@example.com  " + c.password.toStdString());
      EXPECT_FALSE(page.error());
    } else {
      EXPECT_TRUE(session.calls.empty());
      EXPECT_EQ(page.error(), std::optional<QString>(QString::fromUtf8(kPasswordLength)));
      EXPECT_EQ(page.password, c.password) << "local validation keeps the fields";
    }
  }
}

TEST(SignInPage, FailuresMapToTheirLinesAndBusyEndsInEveryCase) {
  struct Case {
    const char* name;
    std::function<void(SignInPageState&)> action;
    std::exception_ptr failure;
    std::optional<QString> error;
  };
  auto channel = [](const char* code) { return std::make_exception_ptr(ChannelError(code, {}, {})); };
  const Case cases[] = {
      {"cancelled passkey", [](SignInPageState& p) { p.passkey(); }, channel("cancelled"), std::nullopt},
      {"no passkey", [](SignInPageState& p) { p.passkey(); }, channel("no_credential"),
       QString::fromUtf8(kNoPasskey)},
      {"other channel error", [](SignInPageState& p) { p.passkey(); }, channel("boom"),
       QString::fromUtf8(kPasskeyFallback)},
      {"browser", [](SignInPageState& p) { p.openBrowser(); }, channel("boom"),
       "Open " + QString::fromStdString(accountPageWithoutScheme()) + " in your browser."},
      {"server text verbatim", [](SignInPageState& p) {
         p.show(EntryStep::login);
         p.username = "ana";
         p.password = "pw";
         p.submit();
       },
       std::make_exception_ptr(ApiException("Incorrect username or password.")),
       QStringLiteral("Incorrect username or password.")},
      {"anything else", [](SignInPageState& p) {
         p.show(EntryStep::link);
         p.code = "abc";
         p.submit();
       },
       std::make_exception_ptr(std::runtime_error("x")), QString::fromUtf8(kSignInFallback)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAccount session;
    session.hold = true;
    session.failure = c.failure;
    SignInPageState page(&session);
    c.action(page);
    EXPECT_TRUE(page.busy());
    EXPECT_EQ(page.primaryLabel(), "Connecting…");
    page.show(EntryStep::register_);
    EXPECT_NE(page.step(), EntryStep::register_) << "busy blocks step changes";
    session.release();
    processEvents();
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(page.error(), c.error);
  }
}

TEST(SignInPage, DemoAndSavedLoginOnlyOnTheLoginStep) {
  FakeAccount session;
  session.previousMac_ = true;
  SignInPageState page(&session);
  page.show(EntryStep::register_);
  EXPECT_FALSE(page.demoOffered());
  EXPECT_FALSE(page.savedLoginOffered());
  page.enterDemo();
  EXPECT_TRUE(session.calls.empty());
  page.show(EntryStep::login);
  EXPECT_TRUE(page.demoOffered());
  EXPECT_TRUE(page.savedLoginOffered());
  page.enterDemo();
  EXPECT_EQ(session.calls, std::vector<std::string>{"demo"});
  EXPECT_TRUE(session.posts.empty());
  session.previousMac_ = false;
  EXPECT_FALSE(page.savedLoginOffered());

  // A link code goes as typed and the field is cleared once linked.
  page.show(EntryStep::link);
  EXPECT_TRUE(page.secretMasked(true));
  page.togglePasswordVisible();
  EXPECT_TRUE(page.secretMasked(true)) << "the code is always masked";
  page.code = "0123456789abcdef0123456789abcdef";
  page.submit();
  processEvents();
  EXPECT_EQ(session.calls.back(), "link 0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(page.code.isEmpty());
}

// ---- terms

TEST(TermsPage, AcceptsOnlyTheKnownVersionAndWritesTheWholeConsentBack) {
  FakeAccount session;
  session.name_ = "Ana";
  session.application_ = Json{{"status", "terms"}, {"version", "2027-01-01.1"}};
  TermsPageState page(&session);
  EXPECT_FALSE(page.canAccept()) << "another required version shows only the review text";
  EXPECT_EQ(page.reviewText(),
            "Review the latest terms at " + QString::fromStdString(accountPageWithoutScheme()) + " and sign in again.");
  EXPECT_EQ(page.subtitle(), "To continue as Ana, review the required image processing terms.");

  session.application_["version"] = kKnownTermsVersion;
  EXPECT_TRUE(page.canAccept());
  EXPECT_FALSE(page.acceptEnabled());
  page.accept();
  EXPECT_TRUE(session.posts.empty());

  // The consent read has another version: nothing is written.
  session.replies = [](const std::string&) {
    return Json{{"version", "2025-01-01.1"}, {"allowed", false}, {"region", "eu"}};
  };
  page.setAccepted(true);
  page.accept();
  processEvents();
  ASSERT_EQ(session.posts.size(), 1u);
  EXPECT_TRUE(session.posts[0].second.is_null()) << "only the read";
  ASSERT_TRUE(page.error());
  EXPECT_TRUE(page.error()->startsWith("Could not confirm acceptance."));
  EXPECT_TRUE(page.accepted()) << "the box stays ticked for another try";

  session.replies = [](const std::string&) {
    return Json{{"version", kKnownTermsVersion}, {"allowed", false}, {"region", "eu"}, {"accepted_terms", nullptr}};
  };
  page.accept();
  processEvents();
  ASSERT_EQ(session.posts.size(), 3u);
  const Json& written = session.posts[2].second;
  EXPECT_EQ(written.dump(), Json({{"version", kKnownTermsVersion},
                                  {"allowed", true},
                                  {"region", "eu"},
                                  {"accepted_terms", kKnownTermsVersion}})
                                .dump());
  EXPECT_EQ(session.calls.back(), "refresh force");
  EXPECT_FALSE(page.error());
  EXPECT_FALSE(page.busy());
}

// ---- admission

TEST(AdmissionPage, HeaderFollowsStatusAndLookup) {
  struct Case {
    const char* name;
    Json application;
    bool correcting;
    const char* title;
    std::optional<QString> subtitle;
    std::optional<int> stepBar;
    const char* primary;
  };
  const Case cases[] = {
      {"draft, no lookup yet", Json{{"status", "draft"}}, false, "Your TikTok profile",
       QStringLiteral("Enter your public username to preview your profile."), 2, "Find profile"},
      {"draft, unrequested", Json{{"status", "draft"}, {"lookup_status", "unrequested"}}, false,
       "Your TikTok profile", QStringLiteral("Enter your public username to preview your profile."), 2, "Find profile"},
      {"draft, correcting", Json{{"status", "draft"}, {"lookup_status", "found"}}, true, "Your TikTok profile",
       QStringLiteral("Enter the correct username for your reviewer."), 2, "Confirm and submit"},
      {"draft, found", Json{{"status", "draft"}, {"lookup_status", "found"}}, false, "Is this you?", std::nullopt, 3,
       "Confirm and submit"},
      {"draft, not found", Json{{"status", "draft"}, {"lookup_status", "missing"}}, false, "Confirm your profile",
       std::nullopt, 3, "Confirm and submit"},
      {"pending with place", Json{{"status", "pending"}, {"queue_position", 7}}, false, "Application in review",
       QStringLiteral("You’re #7 in the review queue."), std::nullopt, "Check status"},
      {"pending, position not an integer", Json{{"status", "pending"}, {"queue_position", 7.5}}, false,
       "Application in review", QStringLiteral("A Korvel administrator will review your application."),
       std::nullopt, "Check status"},
      {"unknown status", Json{{"status", "on_hold"}}, false, "Application declined",
       QStringLiteral("Contact your Korvel administrator if you have questions about this decision."), std::nullopt,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAccount session;
    session.application_ = c.application;
    session.application_["handle"] = "ana.makes";
    testing::FakeClock clock;
    AdmissionPageState page(&session, &clock);
    if (c.correcting) page.correctUsername();
    const AdmissionHeader h = page.header();
    EXPECT_EQ(h.title, c.title);
    EXPECT_EQ(h.subtitle, c.subtitle);
    EXPECT_EQ(h.stepBar, c.stepBar);
    EXPECT_EQ(page.primaryShown(), std::string(c.primary) != "");
    if (page.primaryShown()) EXPECT_EQ(page.primaryLabel(), c.primary);
  }
}

TEST(AdmissionPage, ProfileCardAvatarNeedsHttpsWithAHost) {
  const struct {
    const char* url;
    bool shown;
  } cases[] = {{"https://cdn.example.com/a.jpg", true},
               {"http://cdn.example.com/a.jpg", false},
               {"https:///a.jpg", false},
               {"not a url", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    FakeAccount session;
    session.application_ = Json{{"status", "draft"},
                                {"lookup_status", "found"},
                                {"handle", "ana"},
                                {"profile", {{"avatar_url", c.url}, {"name", "Ana"}, {"bio", "Makes lamps"}}}};
    testing::FakeClock clock;
    AdmissionPageState page(&session, &clock);
    EXPECT_EQ(page.avatarUrl().has_value(), c.shown);
    EXPECT_EQ(page.profileName(), std::optional<QString>("Ana"));
    EXPECT_EQ(page.handleLine(), "@ana");
  }
}

TEST(AdmissionPage, SubmitsTheCorrectedNameAndPollsOnlyWhileWaiting) {
  FakeAccount session;
  session.application_ = Json{{"status", "draft"}, {"lookup_status", "checking"}, {"handle", "ana"}};
  testing::FakeClock clock;
  AdmissionPageState page(&session, &clock);
  EXPECT_FALSE(page.primaryEnabled()) << "disabled while checking";
  EXPECT_FALSE(page.correctShown());
  EXPECT_EQ(page.hint(), std::optional<QString>("Checking your public profile…"));

  clock.advance(kAdmissionPollInterval);
  processEvents();
  EXPECT_EQ(session.calls, std::vector<std::string>{"refresh force"});
  EXPECT_TRUE(session.posts.empty()) << "the poll never posts";

  AppLifecycle::instance().setState(AppLifecycleState::paused);
  clock.advance(kAdmissionPollInterval);
  processEvents();
  EXPECT_EQ(session.calls.size(), 1u) << "not polled in the background";
  AppLifecycle::instance().setState(AppLifecycleState::resumed);

  session.application_["lookup_status"] = "found";
  clock.advance(kAdmissionPollInterval);
  processEvents();
  EXPECT_EQ(session.calls.size(), 1u) << "a draft waiting for the user is not polled";

  ASSERT_TRUE(page.correctShown());
  page.correctUsername();
  EXPECT_EQ(page.handle, "ana");
  EXPECT_TRUE(page.editing());
  page.handle = "  ana.makes  ";
  page.run(page.primaryAction());
  processEvents();
  ASSERT_EQ(session.posts.size(), 1u);
  EXPECT_EQ(session.posts[0].first, "/api/account/application/submit");
  EXPECT_EQ(session.posts[0].second.dump(), Json({{"confirmed", true}, {"handle", "ana.makes"}}).dump());
  EXPECT_EQ(session.calls.back(), "refresh force");

  session.failure = std::make_exception_ptr(ApiException("Handle already taken."));
  page.run("submit");
  processEvents();
  EXPECT_EQ(page.error(), std::optional<QString>("Handle already taken."));
  EXPECT_EQ(page.handle, "  ana.makes  ") << "the entered name stays";
  session.failure = std::make_exception_ptr(std::runtime_error("x"));
  page.run("refresh");
  processEvents();
  EXPECT_EQ(page.error(), std::optional<QString>("Could not reach Korvel. Try again."));
}

// ---- credit badge and sheet

TEST(CloudStatus, BadgeAndSheetFollowTheSession) {
  FakeAccount session;
  session.credits_ = 120;
  CloudStatusState status(&session);
  EXPECT_EQ(status.badgeTooltip(), "120 credits · Connected to Korvel");
  EXPECT_EQ(status.subtitle(), "Encrypted account & peer sync");
  ASSERT_TRUE(status.noDevicesNote());
  EXPECT_TRUE(status.devices().empty());

  int notified = 0;
  QObject::connect(&status, &CloudStatusState::changed, [&] { ++notified; });
  session.credits_ = 95;
  session.online_ = false;
  session.peers_ = Json::array({Json{{"name", "Studio Mac"}}, Json{{"id", 2}}, Json{{"name", ""}}});
  Q_EMIT session.changed();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(status.balance(), "95") << "a new balance shows at once";
  EXPECT_EQ(status.badgeIcon(), "cloud-off");
  EXPECT_TRUE(status.badgeTooltip().endsWith("Server connection unavailable"));
  EXPECT_EQ(status.serverLine(), "Server temporarily unavailable");
  const auto devices = status.devices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].name, "Studio Mac");
  EXPECT_EQ(devices[1].name, "Your device");
  EXPECT_EQ(devices[2].name, "Your device");
  EXPECT_EQ(devices[0].pill, "Ready");
  EXPECT_FALSE(status.noDevicesNote());

  // A refresh shows that it runs, then what it found; a failure is no error of the sheet.
  EXPECT_TRUE(status.canRefresh());
  EXPECT_TRUE(status.checkedLine().isEmpty()) << "nothing was checked yet";
  session.failure = std::make_exception_ptr(ApiException("offline"));
  status.refreshConnection();
  processEvents();
  EXPECT_EQ(session.calls.back(), "refresh force");
  EXPECT_FALSE(status.refreshing());
  EXPECT_EQ(status.refreshLabel(), "Refresh connection");
  EXPECT_TRUE(status.checkedLine().contains("did not answer")) << status.checkedLine().toStdString();

  // The demo claims no connection and offers no refresh: it says why instead.
  session.demo_ = true;
  session.online_ = true;
  Q_EMIT session.changed();
  EXPECT_EQ(status.subtitle(), "Running in local Demo Showcase mode");
  EXPECT_FALSE(status.badgeTooltip().contains("Connected")) << status.badgeTooltip().toStdString();
  EXPECT_FALSE(status.serverLine().contains("Connected")) << status.serverLine().toStdString();
  EXPECT_FALSE(status.canRefresh());
  EXPECT_TRUE(status.checkedLine().contains("offline demo"));
  const std::size_t calls = session.calls.size();
  status.refreshConnection();
  processEvents();
  EXPECT_EQ(session.calls.size(), calls) << "the demo's sheet reached the session";
}

}  // namespace
}  // namespace korvel
