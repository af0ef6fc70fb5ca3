#pragma once
// The App in its window as the executable runs it offscreen over in-memory platform services,
// driven by clicks at the centres of visible items in real time: for the benchmarks that walk a
// road through the screens.

#include "photos/korvel_thumbnail_cache.h"
#include "runner/main_window.h"
#include "shell/ui/korvel_root.h"
#include "views/scroll_activity.h"

#include "support/memory_platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace korvel::bench {

struct StillNetworkPath final : NetworkPathMonitor {
  void start() override {}
  NetworkPath currentPath() const override { return NetworkPath{true, false, false, true, false}; }
};

inline NativeServices stillNativeServices() {
  NativeServices s;
  s.signInCallbackServer.clear();
  s.makePathMonitor = [] { return std::make_unique<StillNetworkPath>(); };
  s.lowPowerMode = [] { return false; };
  s.openUrl = [](const QUrl&) { return false; };
  s.registerSchemeHandler = [] { return true; };
  return s;
}

inline QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
  if (!root) return nullptr;
  if (match(root) && root->isVisible()) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, match)) return found;
  return nullptr;
}

// The App in its window, driven by clicks at the centres of visible items, in real time.
struct RoadApp {
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<testing::ScopedMemoryPlatform> platform;
  std::unique_ptr<KorvelThumbnailCache> previews;

  // `launch`: the executable's options; without an account the App opens its device library in
  // the platform's folders as it starts, so the platform comes first.
  explicit RoadApp(LaunchOptions launch = {}) {
    if (launch.withoutAccount) platform = std::make_unique<testing::ScopedMemoryPlatform>();
    window = std::make_unique<MainWindow>(stillNativeServices(), launch);
    window->awakeFromNib();
    if (!platform) platform = std::make_unique<testing::ScopedMemoryPlatform>();
    KorvelThumbnailCache::Environment folders;
    folders.cacheFolder = [rooted = platform->folders] { return rooted->cache(); };
    folders.scrolling = [] { return KorvelScrollActivity::active(); };
    previews = std::make_unique<KorvelThumbnailCache>(std::move(folders));
    KorvelThumbnailCache::overrideInstance(previews.get());
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
  }
  ~RoadApp() {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvelRootState::homeSlot().clear();
    previews->cancelPrecomputeProjects();
    runUntil([&] { return !previews->warmUpRunning() && !previews->writing(); }, 5000);
    KorvelThumbnailCache::overrideInstance(nullptr);
  }
  QQuickItem* root() const { return window->contentItem(); }
  void run(int ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Lets the event loop wait for its events for `ms`, as the running executable does: nothing
  // turns unless a timer, an animation or a posted event asks for it.
  void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  bool runUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
      if (done()) return true;
      run(16);
    }
    return done();
  }
  QQuickItem* named(const QString& name) const {
    return findItem(root(), [&](QQuickItem* i) { return i->objectName() == name; });
  }
  QQuickItem* withText(const QString& text) const {
    return findItem(root(), [&](QQuickItem* i) { return i->property("text").toString() == text && i->isEnabled(); });
  }
  KorvelRootState* rootState() const {
    KorvelRootState* found = nullptr;
    findItem(root(), [&](QQuickItem* i) {
      if (!found) found = i->findChild<KorvelRootState*>("rootState", Qt::FindDirectChildrenOnly);
      return found != nullptr;
    });
    return found;
  }
  // Waits until the item stands still inside the window, then clicks its centre.
  bool click(QQuickItem* item) {
    if (!item) return false;
    const QPointer<QQuickItem> alive(item);
    const auto centreOf = [&] {
      return alive ? alive->mapToScene(QPointF(alive->width() / 2, alive->height() / 2)) : QPointF(-1, -1);
    };
    QPointF last = centreOf();
    const QRectF inside(QPointF(0, 0), QSizeF(window->width(), window->height()));
    runUntil([&] {
      const QPointF now = centreOf();
      const bool still = now == last;
      last = now;
      return still && inside.contains(now);
    }, 5000);
    if (!alive) return false;
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf().toPoint());
    run(50);
    return true;
  }
};

inline bool enterDemo(RoadApp& app) {
  if (!app.runUntil([&] { return app.withText("Log in") != nullptr || app.rootState() != nullptr; })) return false;
  if (!app.rootState()) {
    app.run(300);
    if (!app.click(app.withText("Log in"))) return false;
    if (!app.runUntil([&] { return app.named("enter-demo-showcase") != nullptr; })) return false;
    app.run(300);
    if (!app.click(app.named("enter-demo-showcase"))) return false;
    if (!app.runUntil([&] { return app.rootState() != nullptr; })) return false;
  }
  if (!app.runUntil([&] { return !app.named("startupOverlay"); })) return false;
  return app.runUntil([&] {
    QObject* dashboard = app.rootState()->dashboard();
    return dashboard && !dashboard->property("recentTiles").toList().isEmpty();
  });
}


}  // namespace korvel::bench
