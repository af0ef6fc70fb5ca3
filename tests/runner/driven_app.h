#pragma once
// The App started as the executable starts it, offscreen over in-memory platform services and the
// fake clock, with what a test needs to drive it as a person would: fake time and real time moving
// together a frame at a time, items found through the visible tree, clicks at their centres.

#include "base/platform/platform_plugins.h"
#include "photos/korvel_thumbnail_cache.h"
#include "runner/main_window.h"
#include "runtime/short_lived_worker.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"
#include "support/render.h"
#include "views/scroll_activity.h"

#include <QPointer>
#include <algorithm>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace korvel::testing {

// A network that is up and never changes.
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

// The first visible item that matches, searched through hidden ones too.
// The slideshow name of an item's `tile`: a recent tile is a typed object, other tiles are maps;
// empty when the item shows no tile.
inline QString tileName(const QQuickItem* item) {
  const QVariant t = item->property("tile");
  if (const QObject* typed = t.value<QObject*>()) return typed->property("name").toString();
  return t.toMap().value(QStringLiteral("name")).toString();
}

inline QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
  if (!root) return nullptr;
  if (match(root) && root->isVisible()) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, match)) return found;
  return nullptr;
}

// The first item that matches, searched through the items a user can see: a faded-out layer
// (opacity 0) hides what it holds as surely as a hidden one.
inline QQuickItem* findVisible(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
  if (!root || !root->isVisible()) return nullptr;
  if (match(root)) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findVisible(child, match)) return found;
  return nullptr;
}

struct DrivenApp {
  FakeClock clock;
  ScopedAppClock appClockScope{clock};
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<ScopedMemoryPlatform> platform;
  // Each App keeps its previews in its own platform's cache folder.
  std::unique_ptr<KorvelThumbnailCache> previews;
  // How long a click lets the App react before the test goes on.
  int clickSettleMs = 50;
  int frames_ = 0;

  // The executable's command line after the program's name, read as the executable reads it at
  // each start of the window.
  QStringList arguments;
  // The links the App asked the system's browser to open (none opens: each reports failure).
  QList<QUrl> openedUrls;

  DrivenApp() : DrivenApp(QStringList{}) {}
  // `startNow` false: the platform is ready and the window waits for startWindow(), so that a test
  // can prepare what the App finds at its start.
  explicit DrivenApp(QStringList options, bool startNow = true) : arguments(std::move(options)) {
    platform = std::make_unique<ScopedMemoryPlatform>();
    makePreviews();
    if (startNow) startWindow();
  }
  // Each start begins with no previews in memory; the ones on disk stay.
  void makePreviews() {
    KorvelThumbnailCache::Environment folders;
    folders.cacheFolder = [rooted = platform->folders] { return rooted->cache(); };
    folders.scrolling = [] { return KorvelScrollActivity::active(); };
    previews = std::make_unique<KorvelThumbnailCache>(std::move(folders));
    KorvelThumbnailCache::overrideInstance(previews.get());
  }
  // The window as the executable makes it, then the in-memory services in the system ones' places
  // before the App starts (on the next turn of the event loop).
  void startWindow() {
    NativeServices services = stillNativeServices();
    services.openUrl = [this](const QUrl& url) {
      openedUrls << url;
      return false;
    };
    window = std::make_unique<MainWindow>(std::move(services), launchOptionsFrom(QStringList{"Korvel"} + arguments));
    window->awakeFromNib();
    auto& plugins = PlatformPlugins::instance();
    plugins.setPreferences(platform->preferences);
    plugins.setSecureStore(platform->secureStore);
    plugins.setFolders(platform->folders);
    plugins.setDnsSd(platform->dnsSd);
    if (!previews) makePreviews();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  ~DrivenApp() {
    lookForStockControls();
    EXPECT_TRUE(stockControls.empty()) << "controls drawn by a stock Qt Quick Controls style on this road:\n"
                                       << [&] {
                                            std::string all;
                                            for (const QString& s : stockControls) all += s.toStdString() + "\n";
                                            return all;
                                          }();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    letWorkersHandBack();
    KorvelRootState::homeSlot().clear();
    if (!previews) return;
    // A warm-up pass still waiting for a turn or a render, and a preview still being written, end
    // before their store goes.
    previews->cancelPrecomputeProjects();
    runUntil([&] { return !previews->warmUpRunning() && !previews->writing(); }, 5000);
    KorvelThumbnailCache::overrideInstance(nullptr);
  }
  // The App quits, as its process ends: the window and its home go, and the previews being made.
  void quit() {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    letWorkersHandBack();
    KorvelRootState::homeSlot().clear();
    if (!previews) return;
    previews->cancelPrecomputeProjects();
    runUntil([&] { return !previews->warmUpRunning(); }, 5000);
    KorvelThumbnailCache::overrideInstance(nullptr);
    previews.reset();
  }
  // The App quits and starts again on the same platform services and folders, as the next process
  // on this device would; the clock goes on.
  void restart() {
    quit();
    startWindow();
  }
  // A picture decode or other worker still running when the window goes hands its result back to
  // this loop; a loop that never turns again would leave the coroutines waiting for it unfreed.
  void letWorkersHandBack() {
    runUntil([] { return shortLivedWorkersInFlight() == 0; }, 10000);
  }
  QQuickItem* root() const { return window ? window->contentItem() : nullptr; }
  // The root view's state: the gate's loader builds the root, so it is looked for beside every item.
  KorvelRootState* rootState() const {
    KorvelRootState* found = nullptr;
    findItem(root(), [&](QQuickItem* i) {
      if (!found) found = i->findChild<KorvelRootState*>("rootState", Qt::FindDirectChildrenOnly);
      return found != nullptr;
    });
    return found;
  }
  QQuickItem* named(const QString& name) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->objectName() == name; });
  }
  // An enabled item whose text is `text`, or starts with it (buttons add arrows after their labels).
  QQuickItem* labelled(const QString& text) const {
    return findVisible(root(), [&](QQuickItem* i) {
      const QString shown = i->property("text").toString().trimmed();
      return i->isEnabled() && (shown == text || shown.startsWith(text + QStringLiteral("  ")));
    });
  }
  // Each step's screenshot, "<prefix>-<n>-<name>.png".
  QString prefix = QStringLiteral("app");
  int shot = 0;
  void shoot(const char* name) {
    run(300);
    savePng(renderWindow(*window), QString("%1-%2-%3.png").arg(prefix).arg(++shot).arg(QString::fromUtf8(name)));
  }
  // Fake time and real time move together, one frame at a time.
  void run(int ms) {
    using namespace std::chrono_literals;
    for (int t = 0; t < ms; t += 16) {
      clock.advance(16ms);
      spin(16);
      // As the App's event loop does between its frames: what asked to be deleted later goes now.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (++frames_ % 12 == 0) lookForStockControls();
    }
  }
  // Every control on screen comes from the App's themed set: an item made by a file of a stock
  // Qt Quick Controls style (Basic, Fusion, ...) means a screen drew a control the theme never saw.
  std::set<QString> stockControls;
  void lookForStockControls() {
    if (!window) return;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (const QQmlContext* context = qmlContext(item)) {
        const QString file = context->baseUrl().toString();
        if (file.contains(QStringLiteral("/QtQuick/Controls/"))) {
          QString owner;
          for (QQuickItem* up = item->parentItem(); up && owner.isEmpty(); up = up->parentItem())
            if (!up->objectName().isEmpty()) owner = up->objectName();
          stockControls.insert(file.section('/', -2) + " in " + (owner.isEmpty() ? QStringLiteral("?") : owner));
        }
      }
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    visit(window->contentItem());
  }
  bool runUntil(const std::function<bool()>& done, int ms = 8000) {
    for (int t = 0; t < ms; t += 16) {
      if (done()) return true;
      run(16);
    }
    return done();
  }
  // Scrolls the nearest scroll view around `item` until the item stands in the window.
  void reveal(QQuickItem* item) {
    if (!item) return;
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      // A sideways strip on the way (a photo strip) does not scroll the item into the window.
      if (!up->inherits("QQuickFlickable") || up->property("contentHeight").toReal() <= up->height() + 0.5) continue;
      const qreal top = item->mapToItem(up, QPointF(0, 0)).y();
      if (top >= 0 && top + item->height() <= up->height()) return;
      const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
      up->setProperty("contentY", std::clamp<qreal>(up->property("contentY").toReal() + top - up->height() / 3, 0, most));
      run(200);
      return;
    }
  }
  // The visible item named `name`, scrolled into the window and pressed; false when none shows.
  bool press(const QString& name) {
    QQuickItem* item = findVisible(root(), [&](QQuickItem* i) { return i->objectName() == name; });
    if (!item) return false;
    reveal(item);
    click(item);
    return true;
  }
  // A tab of the navigation by its label ("Home", "Slideshows", "Inbox", "Profile"), or its centre
  // create button for "Create".
  bool pressTab(const QString& label) {
    return press(label == QStringLiteral("Create") ? QStringLiteral("korvel-create-side") : QStringLiteral("korvel-tab-") + label);
  }
  // The visible, enabled item whose text is `text` (a heading's action, a row's title), scrolled
  // into the window and pressed; false when none shows.
  bool pressText(const QString& text) {
    QQuickItem* item = findVisible(root(), [&](QQuickItem* i) {
      return i->isEnabled() && i->property("text").toString() == text;
    });
    if (!item) return false;
    reveal(item);
    click(item);
    return true;
  }
  // Opens the list of the field `combo` with a press and presses its option `option`.
  bool chooseOption(QQuickItem* combo, const QString& option) {
    if (!combo) return false;
    reveal(combo);
    click(combo);
    const auto listed = [&] {
      return findVisible(root(), [&](QQuickItem* i) {
        if (i->property("text").toString() != option || !i->isEnabled()) return false;
        for (QQuickItem* up = i; up; up = up->parentItem())
          if (up == combo) return false;
        return true;
      });
    };
    if (!runUntil([&] { return listed() != nullptr; }, 3000)) return false;
    click(listed());
    return true;
  }
  // The back arrow pressed until the navigation's tabs show again, as a user leaves a review, a
  // viewer or a page for the home; false when they never show.
  bool backToTabs() {
    const auto tabs = [&] { return findVisible(root(), [](QQuickItem* i) { return i->objectName() == QStringLiteral("korvel-tab-Home"); }); };
    for (int step = 0; step < 4 && !tabs(); ++step) {
      if (!runUntil([&] { return tabs() || findVisible(root(), [](QQuickItem* i) { return i->objectName() == QStringLiteral("korvel-history-back"); }); }, 3000))
        break;
      if (!tabs()) press(QStringLiteral("korvel-history-back"));
      runUntil([&] { return tabs() != nullptr; }, 1500);
    }
    return tabs() != nullptr;
  }
  // An entry at the foot of the navigation: "Batch" or "Exports".
  bool pressSideEntry(const QString& section) { return press(QStringLiteral("korvel-side-") + section); }
  // The visible card of the slideshow `name` (a recent tile, a library card), pressed where its
  // name is written; false when none shows.
  // The visible slideshow tiles' top-left corners: tiles of a row not yet laid out stand stacked at
  // one place, the last on top, until the row is polished.
  bool tilesStacked() {
    std::set<std::pair<int, int>> corners;
    bool stacked = false;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible() || stacked) return;
      if (!tileName(item).isEmpty()) {
        const QPointF corner = item->mapToScene(QPointF(0, 0));
        stacked = !corners.emplace(qRound(corner.x()), qRound(corner.y())).second;
        return;
      }
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    if (QQuickItem* top = root()) visit(top);
    return stacked;
  }
  // The names of the home's recent tiles.
  QStringList tileNames() const {
    QStringList names;
    if (KorvelRootState* state = rootState(); state && state->dashboard())
      for (const QVariant& tile : state->dashboard()->property("recentTiles").toList())
        names << tile.toMap().value("name").toString();
    return names;
  }
  // Presses the tile of `name` once the home lists it; true once its review shows (its content
  // comes a turn after the page).
  bool openTile(const QString& name, int ms = 12000) {
    if (!runUntil([&] { return tileNames().contains(name); }, ms)) return false;
    if (!pressTile(name)) return false;
    return runUntil([&] { return rootState()->reviewShown() && named(QStringLiteral("reviewStage")); }, ms);
  }
  bool pressTile(const QString& name) {
    // A user sees the tiles apart before pressing one.
    runUntil([&] { return !tilesStacked(); }, 5000);
    QQuickItem* tile = findVisible(root(), [&](QQuickItem* i) {
      return tileName(i) == name;
    });
    if (!tile) return false;
    QQuickItem* label = findVisible(tile, [&](QQuickItem* i) { return i->property("text").toString() == name; });
    reveal(tile);
    click(label ? label : tile);
    return true;
  }
  // A user cannot press what they cannot see: a hidden, fully transparent or empty control fails
  // the road instead of taking a click at its centre.
  static QString whyUnpressable(const QQuickItem* item) {
    if (!item->isVisible()) return QStringLiteral("is not visible");
    if (item->width() <= 0 || item->height() <= 0) return QStringLiteral("has no size");
    qreal opacity = 1;
    for (const QQuickItem* up = item; up; up = up->parentItem()) opacity *= up->opacity();
    if (opacity <= 0.01) return QStringLiteral("is transparent");
    return {};
  }
  void click(QQuickItem* item) {
    ASSERT_TRUE(item);
    const QPointer<QQuickItem> alive(item);
    const auto centreOf = [&] {
      return alive ? alive->mapToScene(QPointF(alive->width() / 2, alive->height() / 2)) : QPointF(-1, -1);
    };
    // A page that is still sliding in holds its controls outside the window or on the move: wait
    // until the control stands still inside the window, as a user would before pressing it.
    QPointF last = centreOf();
    const QRectF inside(QPointF(0, 0), QSizeF(window->width(), window->height()));
    // A page fading in holds its controls transparent a moment longer. The launch animation
    // covers the whole window and takes every press until it has played.
    const auto launching = [&] { return named(QStringLiteral("launchLayer")) != nullptr; };
    runUntil([&] {
      const QPointF now = centreOf();
      const bool still = now == last;
      last = now;
      return still && inside.contains(now) && alive && whyUnpressable(alive).isEmpty() && !launching();
    }, 5000);
    ASSERT_TRUE(alive) << "the control went away before it could be pressed";
    ASSERT_FALSE(launching()) << qPrintable(alive->objectName()) << " stays under the launch animation";
    const QString why = whyUnpressable(alive);
    ASSERT_TRUE(why.isEmpty()) << qPrintable(alive->objectName()) << " " << qPrintable(why)
                               << ", so a user could not press it";
    const QPointF centre = centreOf();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    run(clickSettleMs);
  }
};

}  // namespace korvel::testing
