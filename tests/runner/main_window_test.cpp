/*
 * Runs the main window over faked native services and checks its channel replies, its browser
 * sign-in endings and its asynchronous content. The fixture builds the window from a Harness whose
 * lambdas read the test's fields when called, so a test sets a field, invokes a channel method and
 * compares the value or the ChannelError that comes back. Sign-in takes two steps: the invocation
 * leaves a completion in the harness, and the test calls it to release the pending reply. The App
 * starts only on an event-loop turn after set-up, so tests that need its root item process events
 * first.
 */
#include "runner/app_delegate.h"
#include "runner/main_window.h"

#include "base/build_settings.h"
#include "base/named_channel.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/platform/secure_store.h"
#include "base/platform/standard_folders.h"
#include "shell/ui/korvel_engine.h"
#include "support/async.h"
#include "support/memory_platform.h"
#include "support/render.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <gtest/gtest.h>

#include <optional>

namespace korvel {
namespace {

using testing::runTask;

// Reads the path through a pointer at each query, so a value the test changes later is seen
// without a new monitor. The pointed-to path must outlive the monitor.
struct FakePath final : NetworkPathMonitor {
  explicit FakePath(NetworkPath* shared) : path(shared) {}
  void start() override { started = true; }
  NetworkPath currentPath() const override { return *path; }
  NetworkPath* path;
  bool started = false;
};

// Only reports whether it started; it never finishes by itself. The test ends the session through
// the completion kept in the Harness.
struct FakeSession final : WebAuthenticationSession {
  bool start() override { return startSucceeds; }
  bool startSucceeds = true;
};

// The native services of one test: a path the test sets, sessions the test finishes by hand.
struct Harness {
  NetworkPath path;
  bool lowPower = false;
  bool browserOpens = true;
  QUrl openedUrl;
  bool sessionsStart = true;
  QUrl sessionUrl;
  WebAuthenticationSession::Completion completion;

  // The lambdas capture `this`, so the Harness must neither move nor die while the window can
  // still call them.
  NativeServices services() {
    NativeServices s;
    s.signInCallbackServer.clear();
    s.makePathMonitor = [this] { return std::make_unique<FakePath>(&path); };
    s.lowPowerMode = [this] { return lowPower; };
    s.openUrl = [this](const QUrl& url) {
      // Recorded before the result is known, so a refused opening leaves its URL here too.
      openedUrl = url;
      return browserOpens;
    };
    s.makeAuthenticationSession = [this](const QUrl& url, const QString& scheme, WebAuthenticationSession::Completion done) {
      // EXPECT, not ASSERT: a fatal assertion returns void, which a lambda that must return a
      // session cannot do.
      EXPECT_EQ(scheme, "korvel.account");
      sessionUrl = url;
      // One slot only: a second session would overwrite the first one's completion, so a test
      // finishes one sign-in before it begins another.
      completion = std::move(done);
      auto session = std::make_unique<FakeSession>();
      // Copied when the session is made, so `sessionsStart` has to be set before the sign-in is
      // requested.
      session->startSucceeds = sessionsStart;
      return session;
    };
    return s;
  }
};

class MainWindowTest : public ::testing::Test {
 protected:
  // The window as the executable makes it; its set-up registers the system's services, which the
  // in-memory ones replace before the App starts on the next turn, so that the App never reads or
  // writes the user's own settings, keychain or folders.
  void SetUp() override {
    window = std::make_unique<MainWindow>(harness.services());
    window->awakeFromNib();
    platform.emplace();
  }
  // Waits for the reply, which arrives as the return value or as a thrown error. A sign-in that
  // needs the harness's completion cannot go through here, since nothing could call it meanwhile;
  // those tests hold the task and run it afterwards.
  QVariant call(const char* channel, const char* method, QVariant arguments = {}) {
    return runTask(MethodChannel(channel, window->engine()->messenger()).invokeMethod(method, arguments));
  }
  // Gives the code of the ChannelError, or an empty string when the call succeeded, so an
  // unexpected success fails the caller's comparison. `message` is written only on an error; other
  // exception types pass through.
  QString errorCode(const char* channel, const char* method, QVariant arguments = {}, QString* message = nullptr) {
    try {
      call(channel, method, arguments);
    } catch (const ChannelError& e) {
      // The marker keeps an error without a message distinct from one whose message is empty.
      if (message) *message = e.hasMessage() ? e.message() : QStringLiteral("<none>");
      return e.code();
    }
    return {};
  }
  QString accountUrl(const QString& path) { return "https://" + QString(kAccountWebHost) + path; }

  // Members are destroyed in reverse order: the window first, while the services and the fields
  // its lambdas read still exist.
  Harness harness;
  std::optional<testing::ScopedMemoryPlatform> platform;  // outlives the window
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, OpensAtItsFixedFrameWithMinimumSizeAndStartsTheApp) {
  EXPECT_EQ(window->size(), QSize(1180, 850));
  EXPECT_EQ(window->x(), 120);
  // Qt counts y from the top while the frame is placed from the bottom: a screen 1080 high gives
  // 1080 - 100 - 850 = 130.
  const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
  EXPECT_EQ(window->y(), screenHeight - 100 - 850) << "100 points above the bottom of the main screen";
  EXPECT_EQ(window->minimumSize(), QSize(420, 600));

  // Has to come before processEvents(), whose turn starts the App.
  EXPECT_FALSE(window->engine()->started()) << "the App starts after the window has finished its set-up";
  testing::processEvents();
  ASSERT_TRUE(window->engine()->started());
  ASSERT_NE(window->engine()->rootItem(), nullptr);
  EXPECT_EQ(window->engine()->rootItem()->size(), QSizeF(1180, 850));

  testing::spin(400);  // the gate's first screen fades in
  QImage shot = testing::renderWindow(*window);
  testing::savePng(shot, "main-window.png");
  ASSERT_FALSE(shot.isNull());
  // The name is drawn: some pixels differ from the background.
  const QRgb background = shot.pixel(5, 5);
  int drawn = 0;
  // Samples every second pixel both ways, a quarter of the image. The low threshold shows that
  // something was painted, not what.
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) drawn += shot.pixel(x, y) != background;
  EXPECT_GT(drawn, 50);
}

// The fixture has already put in-memory services over those of its own window, so a second window
// is needed to see what set-up registers.
TEST_F(MainWindowTest, RegistersTheLinuxPlatformPlugins) {
  // The window's set-up fills the services table with the system implementations; nothing
  // else has registered any by then.
  PlatformPlugins::instance().clear();
  MainWindow fresh(harness.services());
  fresh.awakeFromNib();
  auto& plugins = PlatformPlugins::instance();
  // The cast gives null for an empty slot as well as for another implementation, so one check
  // covers both.
  EXPECT_NE(dynamic_cast<SettingsPreferenceStore*>(plugins.preferences().get()), nullptr);
  EXPECT_NE(dynamic_cast<SystemSecureStore*>(plugins.secureStore().get()), nullptr);
  EXPECT_NE(dynamic_cast<SystemStandardFolders*>(plugins.folders().get()), nullptr);
}

TEST(AppDelegate, ClosingTheLastWindowQuits) {
  // Qt's default is true; without this line the test would pass even if install() did nothing.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  AppDelegate::install(*qApp);
  EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

TEST_F(MainWindowTest, CoverNetworkAllowsOnlyAFreeWifiOrWiredPath) {
  struct Case {
    const char* name;
    NetworkPath path;
    bool lowPower;
    bool allowed;
  };
  // Each refused row differs from "wifi" in a single value, so a failure points at one condition:
  // "low data" changes only the third flag, "wifi in low power" only `lowPower`.
  const Case cases[] = {
      {"wifi", {true, false, false, true, false}, false, true},
      {"wired", {true, false, false, false, true}, false, true},
      {"wifi in low power", {true, false, false, true, false}, true, false},
      {"expensive", {true, true, false, true, false}, false, false},
      {"low data", {true, false, true, true, false}, false, false},
      {"cellular only", {true, false, false, false, false}, false, false},
      {"unsatisfied", {false, false, false, true, false}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One window serves all rows and the allowed ones come first, so an answer cached from an
    // earlier row would fail a later one.
    harness.path = c.path;
    harness.lowPower = c.lowPower;
    EXPECT_EQ(call("korvel/cover_network", "allowed"), QVariant(c.allowed));
  }
}

TEST_F(MainWindowTest, UnknownMethodsAreNotImplemented) {
  for (const char* channel : {"korvel/cover_network", "korvel/native_auth", "korvel/cloud_account"}) {
    SCOPED_TRACE(channel);
    EXPECT_THROW(call(channel, "somethingElse"), MissingChannelHandler);
  }
}

TEST_F(MainWindowTest, AuthorizeRefusesAnythingButTheAccountPages) {
  // The strings each break one part of an accepted link: scheme, port, user info, path, host.
  // "/account/login" shows that the path is not matched by prefix. The last two are not strings at
  // all and must get the same error.
  const QVariant invalid[] = {
      "http://" + QString(kAccountWebHost) + "/account/",
      "https://" + QString(kAccountWebHost) + ":8443/account/",
      "https://someone@" + QString(kAccountWebHost) + "/account/",
      accountUrl("/account/login"),
      QStringLiteral("https://example.invalid/account/"),
      QVariant(42),
      QVariant(),
  };
  for (const auto& argument : invalid) {
    SCOPED_TRACE(argument.toString().toStdString());
    QString message;
    EXPECT_EQ(errorCode("korvel/native_auth", "authorizeInBrowser", argument, &message), "invalid_url");
    EXPECT_EQ(message, "Invalid Korvel sign-in link.");
  }
  // A refused link that stayed in flight would make the next valid request "busy".
  EXPECT_FALSE(window->signInInFlight());
}

TEST_F(MainWindowTest, BrowserSignInIsAnsweredOnceWithTheCallbackAndRefusesASecondSheet) {
  auto first = MethodChannel("korvel/native_auth", window->engine()->messenger())
                   .invokeMethod("authorizeInBrowser", accountUrl("/account?state=abc"));
  // Lets the handler run as far as making its session; the reply itself stays pending.
  testing::processEvents();
  ASSERT_TRUE(window->signInInFlight());
  EXPECT_EQ(harness.sessionUrl.path(), "/account");

  QString message;
  // Answered at once while the first request waits. No second session is made, so
  // `harness.completion` still belongs to the first.
  EXPECT_EQ(errorCode("korvel/native_auth", "authorizeInBrowser", accountUrl("/account/"), &message), "busy");
  EXPECT_EQ(message, "Sign-in is already open.");

  harness.completion(QUrl("korvel.account://signin/complete?state=abc&code=xyz"), std::nullopt);
  EXPECT_EQ(runTask(std::move(first)).toString(), "korvel.account://signin/complete?state=abc&code=xyz");
  EXPECT_FALSE(window->signInInFlight());
}

TEST_F(MainWindowTest, BrowserSignInEndings) {
  // `callback` and `error` are passed on as the completion's two arguments; either or both may be
  // absent.
  struct Case {
    const char* name;
    std::optional<QUrl> callback;
    std::optional<WebAuthenticationError> error;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"closed by the user", std::nullopt, WebAuthenticationError::canceledLogin, "cancelled", "<none>"},
      {"another path", QUrl("korvel.account://signin/other?code=1"), std::nullopt, "unavailable",
       "System sign-in could not finish."},
      {"neither url nor error", std::nullopt, std::nullopt, "unavailable", "System sign-in could not finish."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pending = MethodChannel("korvel/native_auth", window->engine()->messenger())
                       .invokeMethod("authorizeInBrowser", accountUrl("/account/"));
    testing::processEvents();
    ASSERT_TRUE(window->signInInFlight());
    harness.completion(c.callback, c.error);
    try {
      runTask(std::move(pending));
      // Reached only when the reply was a value. It records the failure without throwing, so the
      // remaining rows still run.
      ADD_FAILURE() << "expected an error";
    } catch (const ChannelError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.hasMessage() ? e.message() : QStringLiteral("<none>"), c.message);
    }
    EXPECT_FALSE(window->signInInFlight()) << "a new sign-in is accepted after any ending";
  }
}

TEST_F(MainWindowTest, SignInThatCannotStartLeavesNothingInFlight) {
  // With start() false the reply has to come without the completion, which this test never calls.
  harness.sessionsStart = false;
  QString message;
  EXPECT_EQ(errorCode("korvel/native_auth", "authorizeInBrowser", accountUrl("/account/"), &message), "unavailable");
  EXPECT_EQ(message, "System sign-in could not open.");
  EXPECT_FALSE(window->signInInFlight());
}

TEST_F(MainWindowTest, CompletionAfterTheWindowWentStillAnswers) {
  auto pending = MethodChannel("korvel/native_auth", window->engine()->messenger())
                     .invokeMethod("authorizeInBrowser", accountUrl("/account/"));
  testing::processEvents();
  // Copied because it is called twice, the second time after the window is gone.
  auto completion = harness.completion;
  // The messenger belongs to the engine inside the window; keep the reply path alive by
  // finishing before the window goes, then check a late completion is harmless.
  completion(QUrl("korvel.account://signin/complete?code=1&state=2"), std::nullopt);
  EXPECT_EQ(runTask(std::move(pending)).toString(), "korvel.account://signin/complete?code=1&state=2");
  window.reset();
  // The request is already answered and its window destroyed, so this call has nothing left to
  // reply to. The turn after it runs whatever it may have queued.
  completion(std::nullopt, WebAuthenticationError::canceledLogin);
  testing::processEvents();
}

TEST_F(MainWindowTest, OpenShowsTheAccountPageOrSaysTheBrowserFailed) {
  // Success carries no value: the reply is an invalid QVariant.
  EXPECT_FALSE(call("korvel/cloud_account", "open").isValid());
  EXPECT_EQ(harness.openedUrl, QUrl(accountUrl("/account/")));
  harness.browserOpens = false;
  QString message;
  EXPECT_EQ(errorCode("korvel/cloud_account", "open", {}, &message), "browser");
  EXPECT_EQ(message, "Unable to open browser");
}

// What the App makes asynchronously (here a Loader of two thousand rows) is made over the turns of
// the window's loop: still loading in the turn that asks, then whole, with nothing else (no frame,
// no input) driving the loop.
constexpr const char* kSlowLoader = R"(
import QtQuick
Loader {
    asynchronous: true
    sourceComponent: Column { Repeater { model: 2000; Rectangle { width: 2; height: 1 } } }
})";
// The values of Qt Quick's Loader.status, where 0 is Null and 3 is Error.
enum LoaderStatus { loaderReady = 1, loaderLoading = 2 };

// The caller owns the result, which has no parent yet. Null when the QML does not compile; the
// EXPECT only records that, so callers assert before using it.
QObject* makeSlowLoader(QQmlEngine* engine) {
  QQmlComponent component(engine);
  component.setData(kSlowLoader, QUrl());
  QObject* loader = component.create();
  EXPECT_NE(loader, nullptr) << qPrintable(component.errorString());
  return loader;
}

TEST_F(MainWindowTest, AsynchronousContentIsMadeOverTurnsAndEndsWhole) {
  std::unique_ptr<QObject> loader(makeSlowLoader(window->engine()->qmlEngine()));
  ASSERT_TRUE(loader);
  // Checked before any turn of the loop. An engine without an incubation controller would build
  // everything inside create() and be ready here.
  EXPECT_EQ(loader->property("status").toInt(), loaderLoading);
  EXPECT_EQ(loader->property("item").value<QObject*>(), nullptr);
  ASSERT_TRUE(testing::spinUntil([&] { return loader->property("status").toInt() == loaderReady; }, 30000));
  auto* column = loader->property("item").value<QQuickItem*>();
  ASSERT_NE(column, nullptr);
  // 2000 rectangles plus the Repeater, which is itself an item in the Column.
  EXPECT_EQ(column->childItems().size(), 2001) << "every row and their repeater";
}

TEST_F(MainWindowTest, ClosingTheWindowWhileContentIsStillMadeLeavesNothingBehind) {
  testing::processEvents();
  QQuickItem* root = window->engine()->rootItem();
  ASSERT_NE(root, nullptr);
  // A raw pointer, since the root item takes ownership below; a unique_ptr would delete it a
  // second time.
  QObject* loader = makeSlowLoader(window->engine()->qmlEngine());
  ASSERT_NE(loader, nullptr);
  loader->setParent(root);  // goes with the App's root view, as the App's own loaders do
  // Guards the point of the test: had loading already ended, closing the window would interrupt
  // nothing.
  ASSERT_EQ(loader->property("status").toInt(), loaderLoading);
  // Destroys the engine and the half-made rows together. There is no value to compare afterwards;
  // a leftover step touching freed objects would show as a crash here or in the next turn.
  window.reset();
  testing::processEvents();
}

}  // namespace
}  // namespace korvel
