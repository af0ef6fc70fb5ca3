// The App started as the executable starts it, offscreen at its fixed frame over in-memory platform
// services and the fake clock, driven as a person would: the launch aperture, the welcome wall,
// "Log in", "Explore offline demo", the start-up overlay, the dashboard's home page with the side
// rail, the credit badge and the demo's slideshows, then a narrow window with the floating bar, the
// quick status sheet, the Slideshows tab and a slideshow opened from its tile. Each step is saved
// as a PNG.
#include "runner/main_window.h"

#include "shell/korvel_navigation.h"
#include "shell/ui/korvel_engine.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"
#include "support/render.h"

#include <QQuickItem>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

struct QuietPath final : NetworkPathMonitor {
  void start() override {}
  NetworkPath currentPath() const override { return NetworkPath{true, false, false, true, false}; }
};

NativeServices quietServices() {
  NativeServices s;
  s.signInCallbackServer.clear();
  s.makePathMonitor = [] { return std::make_unique<QuietPath>(); };
  s.lowPowerMode = [] { return false; };
  s.openUrl = [](const QUrl&) { return false; };
  s.registerSchemeHandler = [] { return true; };
  return s;
}

QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
  if (!root) return nullptr;
  if (match(root) && root->isVisible()) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, match)) return found;
  return nullptr;
}

struct App {
  testing::FakeClock clock;
  testing::ScopedAppClock appClockScope{clock};
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<testing::ScopedMemoryPlatform> platform;
  int shot = 0;

  App() {
    window = std::make_unique<MainWindow>(quietServices());
    window->awakeFromNib();
    // In-memory services take the system ones' places before the App starts.
    platform = std::make_unique<testing::ScopedMemoryPlatform>();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  ~App() {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvelRootState::homeSlot().clear();
  }
  QQuickItem* root() const { return window->contentItem(); }
  QQuickItem* named(const QString& name) const {
    return findItem(root(), [&](QQuickItem* i) { return i->objectName() == name; });
  }
  QQuickItem* withText(const QString& text) const {
    return findItem(root(), [&](QQuickItem* i) { return i->property("text").toString() == text && i->isEnabled(); });
  }
  // Fake time and real time move together, one frame at a time.
  void run(int ms) {
    for (int t = 0; t < ms; t += 16) {
      clock.advance(16ms);
      testing::spin(16);
    }
  }
  bool runUntil(const std::function<bool()>& done, int ms = 8000) {
    for (int t = 0; t < ms; t += 16) {
      if (done()) return true;
      run(16);
    }
    return done();
  }
  void click(QQuickItem* item) {
    ASSERT_TRUE(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    run(50);
  }
  void save(const char* name) {
    testing::savePng(testing::renderWindow(*window), QString("app-%1-%2.png").arg(++shot).arg(name));
  }
  // The root view is built by the gate's loader: look beside every item.
  KorvelRootState* rootState() const {
    KorvelRootState* found = nullptr;
    findItem(root(), [&](QQuickItem* i) {
      if (!found) found = i->findChild<KorvelRootState*>("rootState", Qt::FindDirectChildrenOnly);
      return found != nullptr;
    });
    return found;
  }
};

TEST(AppStart, LaunchWelcomeDemoHomeNarrowBarAndStatusSheet) {
  App app;
  testing::processEvents();
  ASSERT_TRUE(app.window->engine()->started());
  ASSERT_EQ(app.window->size(), QSize(1180, 850));

  // The aperture flies in over warm white.
  app.run(400);
  ASSERT_TRUE(app.named("launchLayer"));
  app.save("launch");

  // The gate restored no session: the welcome wall shows once the aperture has left.
  ASSERT_TRUE(app.runUntil([&] { return !app.named("launchLayer"); })) << "the launch layer never left";
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Log in") != nullptr; }));
  app.run(500);
  app.save("welcome");

  app.click(app.withText("Log in"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("enter-demo-showcase") != nullptr; }));
  app.run(500);
  app.save("log-in");

  app.click(app.named("enter-demo-showcase"));
  const bool entered = app.runUntil([&] { return app.rootState() != nullptr; });
  if (!entered) app.save("demo-not-entered");
  ASSERT_TRUE(entered);
  // The start-up overlay covers the home until the dashboard's first view is ready.
  if (app.named("startupOverlay")) app.save("startup");
  ASSERT_TRUE(app.runUntil([&] { return !app.named("startupOverlay"); })) << "the start-up overlay never ended";
  ASSERT_TRUE(app.runUntil([&] {
    auto* dashboard = app.rootState()->dashboard();
    return dashboard && !dashboard->property("recentTiles").toList().isEmpty();
  })) << "the demo's projects never showed";
  app.run(300);
  // The real dashboard's home page, hosted: the root's rail, no bars of its own.
  QQuickItem* homePage = app.named("homePage");
  ASSERT_TRUE(homePage);
  EXPECT_TRUE(homePage->isVisible());
  ASSERT_TRUE(app.named("korvel-dashboard-title"));
  EXPECT_EQ(app.named("korvel-dashboard-title")->property("text").toString(), "Home");
  EXPECT_EQ(app.rootState()->dashboard()->property("recentTiles").toList().size(), 4);
  EXPECT_TRUE(app.rootState()->dashboardModel()->hosted());
  EXPECT_TRUE(app.named("korvel-side-navigation"));
  EXPECT_FALSE(app.named("korvel-bottom-navigation"));
  ASSERT_TRUE(app.named("creditBadgeText"));
  EXPECT_EQ(app.named("creditBadgeText")->property("text").toString(), "42");
  EXPECT_TRUE(app.named("versionLine"));
  app.save("home-wide");

  // A narrow window: the floating bar instead of the rail.
  app.window->resize(800, 850);
  app.run(500);
  EXPECT_FALSE(app.named("korvel-side-navigation"));
  EXPECT_TRUE(app.named("korvel-bottom-navigation"));
  app.save("home-narrow");

  // The quick status sheet, as a long press on the badge opens it (the demo shows the credit
  // badge in its place, so the sheet is opened through its model).
  auto* badge = qobject_cast<KorvelConnectionBadgeState*>(app.rootState()->badge());
  ASSERT_TRUE(badge);
  badge->openQuickStatus();
  app.run(300);
  ASSERT_TRUE(app.named("connectionQuickStatus"));
  EXPECT_EQ(app.named("connectionQuickStatus")->property("badge").value<QObject*>(), badge) << "the sheet reads its badge";
  EXPECT_TRUE(app.rootState()->navigation().blocked()) << "a sheet on top blocks the bars";
  app.save("quick-status");
  badge->closeSheetNow();
  app.run(300);
  EXPECT_FALSE(app.named("connectionQuickStatus"));

  // The bars move the hosted dashboard through the home; a tile opens its slideshow.
  QObject* dashboard = app.rootState()->dashboard();
  app.rootState()->navigation().selectTab(1);
  EXPECT_TRUE(app.runUntil([&] { return dashboard->property("tab").toInt() == 1; })) << "the dashboard stayed on Home";
  app.save("slideshows-tab");
  app.rootState()->navigation().selectTab(0);
  ASSERT_TRUE(app.runUntil([&] { return dashboard->property("tab").toInt() == 0; }));
  QMetaObject::invokeMethod(dashboard, "openTile", Q_ARG(int, 0));
  EXPECT_TRUE(app.runUntil([&] { return app.rootState()->page() == "workflow"; })) << "the tile opened nothing";
  app.run(300);
  app.save("tile-opened");
}

}  // namespace
}  // namespace korvel
