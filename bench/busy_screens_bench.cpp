// The App's screens walked over ten times what a busy creator holds (the busy library: 1,000
// slideshows of five photos, 5,000 photos, 20 long captions on the newest one's first photo, two
// photos awaiting approval on the one before it, a
// saved batch queue of 400 setups, and an export library of 1,000 exports filled once the Inbox
// was walked), as the executable runs it offscreen without an account over the device library: each user step
// (a tab switch, a page opened, a screen scrolled, a search typed, a dialog opened and closed, an
// editor opened and saved) and the frames and turns until the App rests again. Every turn of the
// UI thread's event loop is one stretch; each step reports its longest, by wall and by the thread's
// own CPU time, as counters "<step>_ms" and "<step>_cpu_ms" (-1: the step's control was not there).
// A turn in which the App collected its script garbage at rest is the row "idle_collection", not its
// step's: a press that came during it would have waited that long.
//  - BM_BusyLibraryScreens: the walk, once an iteration, a fresh App each time.
//  - BM_PlainListSteps: the floor in the same run: a ListView over a QStandardItemModel of 5,000
//    rows of two texts in a window of the same size, opened, scrolled a screen, filtered as a
//    search is typed, a row pressed.
// The steps' table also goes to stderr. KORVEL_BENCH_NAMES=1 prints the names of the items shown
// after each step (to find a screen's controls); KORVEL_BENCH_STEP_TIMES=1 prints when each step
// began and ended on the monotonic clock, for a profile of one step (perf record -k mono, then
// perf report --time), each turn of the App's collection at rest with its CPU time, and each turn
// over 8 ms (over KORVEL_BENCH_STEP_TIMES_MS=<ms> where that is set).
// KORVEL_BENCH_OBJECTS=<n> prints, after each step, the objects under the window as a tree of the
// parts holding at least n of them (what each script collection marks, hidden pages included);
// KORVEL_BENCH_OBJECTS_UNDER=<name> prints every object under the item of that name.

#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/task_failures.h"
#include "dashboard/dashboard_model.h"
#include "device_backend/mobile_korvel.h"
#include "runner/main_window.h"
#include "shell/korvel_navigation.h"
#include "shell/ui/device_library_hooks.h"
#include "shell/ui/idle_collector.h"
#include "shell/ui/korvel_root.h"

#include "support/busy_library.h"

#include "bench_clocks.h"
#include "bench_road_app.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvel;
using bench::findItem;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Every turn of the event loop while it listens is a stretch of the step under way; a stretch the
// walk makes itself (a scroll position set as a flick sets it) is noted with `around`.
class StepStretches final : public bench::TurnObserver {
 public:
  struct Longest {
    double wall = 0, cpu = 0;
    int turns = 0;
    int over8 = 0;
  };
  StepStretches() { bench::turnObserver() = this; }
  ~StepStretches() {
    if (bench::turnObserver() == this) bench::turnObserver() = nullptr;
  }
  void step(const std::string& name) {
    walking_ = true;
    if (qEnvironmentVariableIsSet("KORVEL_BENCH_STEP_TIMES")) {
      std::fprintf(stderr, "[frames] before %s %zu\n", name.c_str(), frames_.size());
      std::fprintf(stderr, "[step] %s from %.6f\n", name.c_str(), monotonicSeconds());
    }
    frames_.clear();
    current_ = name;
    if (!longest_.count(name)) order_.push_back(name);
    longest_[name];
  }
  void idle() {
    if (qEnvironmentVariableIsSet("KORVEL_BENCH_STEP_TIMES") && !current_.empty()) {
      const double now = monotonicSeconds();
      std::fprintf(stderr, "[step] %s to %.6f\n", current_.c_str(), now);
      // The frames drawn since the step began, those of its last half second (a screen at rest
      // draws none), and the App's collections at rest so far.
      const auto tail = std::count_if(frames_.begin(), frames_.end(), [&](double t) { return t > now - 0.5; });
      std::fprintf(stderr, "[frames] %s %zu tail %td idle_collections %lld\n", current_.c_str(), frames_.size(), tail,
                   static_cast<long long>(KorvelIdleCollector::processCollections()));
    }
    frames_.clear();
    current_.clear();
  }
  void frameSwapped() { frames_.push_back(monotonicSeconds()); }
  // The system's monotonic clock, as a profile recorded with it (perf record -k mono) stamps its samples.
  static double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }
  void turnBegan() override {
    if (manual_) return;
    begin();
  }
  void turnEnded() override {
    if (manual_ || !open_) return;
    end();
  }
  void loopWaits() override {}
  void around(const std::function<void()>& work) {
    begin();
    manual_ = true;
    work();
    manual_ = false;
    end();
  }
  void missed(const std::string& name) {
    step(name);
    longest_[name].turns = -1;
    idle();
  }
  const std::vector<std::string>& order() const { return order_; }
  const Longest& of(const std::string& name) const { return longest_.at(name); }

 private:
  void begin() {
    open_ = true;
    startWall_.start();
    startCpu_ = threadCpuMs();
    collectionsAtBegin_ = KorvelIdleCollector::processCollections();
  }
  void end() {
    open_ = false;
    // The App's own collection at rest is a row of its own, wherever in the walk it fell: a press
    // that comes during it waits that long.
    const bool collected = walking_ && KorvelIdleCollector::processCollections() != collectionsAtBegin_;
    if (current_.empty() && !collected) return;
    const std::string& row = collected ? kIdleCollection : current_;
    if (!longest_.count(row)) order_.push_back(row);
    Longest& l = longest_[row];
    const double wall = double(startWall_.nsecsElapsed()) / 1e6;
    l.wall = std::max(l.wall, wall);
    l.cpu = std::max(l.cpu, threadCpuMs() - startCpu_);
    ++l.turns;
    if (wall > 8) ++l.over8;
    static const double printAbove = qEnvironmentVariableIsSet("KORVEL_BENCH_STEP_TIMES_MS")
                                         ? qEnvironmentVariable("KORVEL_BENCH_STEP_TIMES_MS").toDouble()
                                         : 8.0;
    if ((wall > printAbove || collected) && qEnvironmentVariableIsSet("KORVEL_BENCH_STEP_TIMES"))
      std::fprintf(stderr, "[turn] %s %.6f %.6f cpu %.2f\n", row.c_str(), monotonicSeconds() - wall / 1e3, monotonicSeconds(),
                   threadCpuMs() - startCpu_);
  }
  inline static const std::string kIdleCollection = "idle_collection";
  bool open_ = false, manual_ = false, walking_ = false;
  std::int64_t collectionsAtBegin_ = 0;
  std::string current_;
  QElapsedTimer startWall_;
  double startCpu_ = 0;
  std::vector<std::string> order_;
  std::map<std::string, Longest> longest_;
  std::vector<double> frames_;
};

// The App's window as the executable shows it, offscreen.
QSize& windowSize() {
  static QSize size;
  return size;
}

// The App started as `Korvel --without-account`: its home over the device library in the platform's
// documents folder.
// The device library's hooks as the App installs them at its start, and no library left open
// once the App has gone.
struct DeviceLibraryScope {
  DeviceLibraryScope() {
    installDeviceLibraryHooks();
    MobileKorvel::resetForTests();
  }
  ~DeviceLibraryScope() {
    // The closed clients' transfers end before the library goes.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
    MobileKorvel::resetForTests();
  }
};

struct BusyApp : DeviceLibraryScope, bench::RoadApp {
  BusyApp() : RoadApp(launchOptionsFrom({QStringLiteral("Korvel"), QString::fromLatin1(kWithoutAccountOption)})) {
    windowSize() = window->size();
  }
  ~BusyApp() {
    if (auto held = MobileKorvel::instance()) runUntil([&] { return !held->working; }, 20000);
  }
  // The first item a user can see (inside shown, not faded out) that matches.
  static QQuickItem* visible(QQuickItem* item, const std::function<bool(QQuickItem*)>& match) {
    if (!item || !item->isVisible() || item->opacity() <= 0) return nullptr;
    if (match(item)) return item;
    for (QQuickItem* child : item->childItems())
      if (QQuickItem* found = visible(child, match)) return found;
    return nullptr;
  }
  QQuickItem* shown(const QString& name) const {
    return visible(root(), [&](QQuickItem* i) { return i->objectName() == name; });
  }
  // The same, among the items whose centre stands inside the window (a list's cached rows do not).
  QQuickItem* inWindow(const QString& name) const {
    const QRectF inside(QPointF(0, 0), QSizeF(window->width(), window->height()));
    return visible(root(), [&](QQuickItem* i) {
      return i->objectName() == name && inside.contains(i->mapToScene(QPointF(i->width() / 2, i->height() / 2)));
    });
  }
  // The list that holds `item` scrolled until the item's centre is in the middle of the list.
  void reveal(QQuickItem* item) {
    for (QQuickItem* view = item ? item->parentItem() : nullptr; view; view = view->parentItem()) {
      if (!view->inherits("QQuickFlickable")) continue;
      const double centre = item->mapToItem(view, QPointF(0, item->height() / 2)).y();
      const double most = std::max(0.0, view->property("contentHeight").toDouble() - view->height());
      const double y = view->property("contentY").toDouble() + centre - view->height() / 2;
      view->setProperty("contentY", std::clamp(y, 0.0, most));
      run(300);
      return;
    }
  }
  QQuickItem* labelled(const QString& text) const {
    return visible(root(), [&](QQuickItem* i) {
      const QString label = i->property("text").toString().trimmed();
      return i->isEnabled() && (label == text || label.startsWith(text + QStringLiteral("  ")));
    });
  }
  // The item's centre once it stands still inside the window; false when it never does.
  bool still(QQuickItem* item, QPoint& at) {
    if (!item) return false;
    const QPointer<QQuickItem> alive(item);
    const auto centre = [&] {
      return alive ? alive->mapToScene(QPointF(alive->width() / 2, alive->height() / 2)) : QPointF(-1, -1);
    };
    QPointF last = centre();
    const QRectF inside(QPointF(0, 0), QSizeF(window->width(), window->height()));
    const bool ok = runUntil([&] {
      const QPointF now = centre();
      const bool same = now == last;
      last = now;
      return same && inside.contains(now);
    }, 5000);
    at = centre().toPoint();
    return ok && alive;
  }
  void press(QPoint at) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, at); }
  // Every visible item's name, for finding a screen's controls.
  void names(const char* where) const {
    if (!qEnvironmentVariableIsSet("KORVEL_BENCH_NAMES")) return;
    QStringList all;
    visible(root(), [&](QQuickItem* i) {
      if (!i->objectName().isEmpty()) all << i->objectName();
      return false;
    });
    std::fprintf(stderr, "[names] %s: %s\n", where, qPrintable(all.join(QStringLiteral(" "))));
  }
  // The objects under the window (items and their QObject children, each once), as a tree of
  // the parts that hold at least `KORVEL_BENCH_OBJECTS` of them, to find what each script
  // collection marks.
  void census(const char* where) const {
    if (!qEnvironmentVariableIsSet("KORVEL_BENCH_OBJECTS")) return;
    const int least = std::max(50, qEnvironmentVariableIntValue("KORVEL_BENCH_OBJECTS"));
    struct Node {
      QObject* object;
      int size = 1;
      std::vector<Node> parts;
    };
    QSet<QObject*> seen;
    std::function<Node(QObject*)> build = [&](QObject* o) {
      Node node{o};
      seen.insert(o);
      QObjectList next = o->children();
      if (auto* item = qobject_cast<QQuickItem*>(o))
        for (QQuickItem* c : item->childItems()) next.append(c);
      for (QObject* c : next) {
        if (seen.contains(c)) continue;
        node.parts.push_back(build(c));
        node.size += node.parts.back().size;
      }
      return node;
    };
    const Node all = build(root());
    std::fprintf(stderr, "[objects] %s: %d\n", where, all.size);
    // Every object under the one named `KORVEL_BENCH_OBJECTS_UNDER`.
    const QString under = qEnvironmentVariable("KORVEL_BENCH_OBJECTS_UNDER");
    bool fine = false;
    std::function<void(const Node&, int)> print = [&](const Node& node, int depth) {
      for (const Node& part : node.parts) {
        const bool named = !under.isEmpty() && part.object->objectName() == under;
        if (part.size < least && !fine && !named) continue;
        auto* item = qobject_cast<QQuickItem*>(part.object);
        std::fprintf(stderr, "[objects] %*s%d %s '%s'%s\n", depth * 2, "", part.size, part.object->metaObject()->className(),
                     qPrintable(part.object->objectName()), item && !item->isVisible() ? " hidden" : "");
        const bool was = fine;
        fine = fine || named;
        print(part, depth + 1);
        fine = was;
      }
    };
    print(all, 1);
  }
};

// What the busy library adds to the App's own preferences and folders, as the executable keeps
// them: the saved batch queue, written before the App starts so that its home restores it, and
// the export library, filled during the walk. Whatever was there before is put back once the App
// has gone.
struct BusyFixtures {
  std::optional<QString> keptQueue;
  QString exports, exportsAside;
  BusyFixtures() {
    SettingsPreferenceStore store;
    keptQueue = store.getString(QString::fromLatin1(kBatchSubmissionsKey));
    testing::storeBusyBatchQueue(store);
  }
  void fillExports(MobileKorvel& library) {
    exports = PlatformPlugins::instance().folders()->applicationSupport() + QStringLiteral("/export-library");
    if (QFileInfo::exists(exports)) {
      exportsAside = exports + QStringLiteral(".kept-") + QString::number(QCoreApplication::applicationPid());
      QDir().rename(exports, exportsAside);
    }
    testing::storeBusyExports(library, exports);
  }
  ~BusyFixtures() {
    {
      SettingsPreferenceStore store;
      const QString key = QString::fromLatin1(kBatchSubmissionsKey);
      (void)testing::runTask(keptQueue ? store.setString(key, *keptQueue) : store.remove(key));
    }
    if (exports.isEmpty()) return;
    QDir(exports).removeRecursively();
    if (!exportsAside.isEmpty()) QDir().rename(exportsAside, exports);
  }
};

// The walk. Each step finds its control before it starts (outside its stretches), presses it, and
// lets the App rest for `settleMs` as a user looks at the result.
struct Walk {
  BusyApp& app;
  StepStretches& meter;
  int settleMs = 1200;

  bool press(const std::string& step, QQuickItem* item, const std::function<bool()>& arrived = {}) {
    QPoint at;
    if (!app.still(item, at)) {
      meter.missed(step);
      return false;
    }
    app.run(200);
    meter.step(step);
    app.press(at);
    bool ok = true;
    if (arrived) ok = app.runUntil(arrived, 30000);
    app.run(settleMs);
    meter.idle();
    if (!ok) std::fprintf(stderr, "[walk] %s: the screen did not come\n", step.c_str());
    app.names(step.c_str());
    app.census(step.c_str());
    return ok;
  }
  // A press on the way to a step, outside every step: true once `arrived` holds and the App rested.
  bool reach(QQuickItem* item, const std::function<bool()>& arrived) {
    QPoint at;
    if (!app.still(item, at)) return false;
    app.press(at);
    const bool ok = app.runUntil(arrived, 30000);
    app.run(settleMs);
    return ok;
  }
  bool pressNamed(const std::string& step, const QString& name, const std::function<bool()>& arrived = {}) {
    return press(step, app.shown(name), arrived);
  }
  // A screen down at a time, `screens` times, one frame apart, then back to the top.
  void scroll(const std::string& step, QQuickItem* view, int screens) {
    if (!view) return meter.missed(step);
    app.run(200);
    meter.step(step);
    const double most = view->property("contentHeight").toDouble() - view->height();
    for (int s = 1; s <= screens; ++s) {
      meter.around([&] { view->setProperty("contentY", std::min(most, s * view->height())); });
      app.run(16);
    }
    app.run(settleMs);
    meter.idle();
  }
  void type(const std::string& step, QQuickItem* field, const QString& text) {
    QPoint at;
    if (!app.still(field, at)) return meter.missed(step);
    app.press(at);
    app.run(200);
    meter.step(step);
    for (QChar c : text) {
      QTest::keyClick(app.window.get(), c.toLatin1());
      app.run(60);
    }
    app.run(settleMs);
    meter.idle();
  }
  void key(const std::string& step, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    app.run(200);
    meter.step(step);
    QTest::keyClick(app.window.get(), key, modifiers);
    app.run(settleMs);
    meter.idle();
    app.names(step.c_str());
    app.census(step.c_str());
  }
  // The App left alone on a screen for `ms`, as a user reads it: its timers' turns (the home's
  // 2-second tick among them).
  void wait(const std::string& step, int ms) {
    app.run(200);
    meter.step(step);
    app.run(ms);
    meter.idle();
  }
  // A step the walk takes by calling the App (the back arrow's own call).
  void call(const std::string& step, const std::function<void()>& work) {
    app.run(200);
    meter.step(step);
    meter.around(work);
    app.run(settleMs);
    meter.idle();
    app.names(step.c_str());
    app.census(step.c_str());
  }
};

void report(benchmark::State& state, const StepStretches& meter) {
  std::fprintf(stderr, "%-40s %9s %9s %6s %5s\n", "step", "wall ms", "cpu ms", "turns", ">8ms");
  for (const std::string& name : meter.order()) {
    const auto& l = meter.of(name);
    if (l.turns < 0) {
      state.counters[name + "_ms"] = -1;
      std::fprintf(stderr, "%-40s %9s\n", name.c_str(), "missing");
      continue;
    }
    state.counters[name + "_ms"] = l.wall;
    state.counters[name + "_cpu_ms"] = l.cpu;
    std::fprintf(stderr, "%-40s %9.2f %9.2f %6d %5d\n", name.c_str(), l.wall, l.cpu, l.turns, l.over8);
  }
}

void softwareRenderer() {
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && QGuiApplication::platformName() == "offscreen")
    qputenv("QT_QUICK_BACKEND", "software");
}

void BM_BusyLibraryScreens(benchmark::State& state) {
  softwareRenderer();
  for (auto _ : state) {
    state.PauseTiming();
    StepStretches meter;
    {
      BusyFixtures fixtures;
      BusyApp app;
      Walk walk{app, meter};
      QObject::connect(app.window.get(), &QQuickWindow::frameSwapped, app.window.get(), [&meter] { meter.frameSwapped(); });
      if (!app.runUntil([&] { return app.rootState() && app.rootState()->home() && app.rootState()->homeLoaded(); }, 30000) ||
          !app.runUntil([&] { return MobileKorvel::instance() != nullptr && !app.shown("startupOverlay"); }, 30000)) {
        state.SkipWithError("the home did not open");
        break;
      }
      const testing::BusyLibrary made = testing::storeBusyLibrary(*MobileKorvel::instance());
      DashboardModel* model = app.rootState()->dashboardModel();
      ignoringFailure(model->refresh(false));
      if (!app.runUntil([&] { return model->fields().projects && model->fields().projects->size() >= 1000u; }, 120000)) {
        state.SkipWithError("the home did not list the library");
        break;
      }
      app.run(3000);
      app.names("home");
      state.ResumeTiming();

      KorvelRootState* root = app.rootState();
      const auto back = [&](const std::string& step) { walk.call(step, [&] { root->navigation().goBack(); }); };

      // The project library: the Slideshows tab, scrolled, searched.
      walk.pressNamed("tab_slideshows", "korvel-tab-Slideshows");
      walk.scroll("slideshows_scroll", app.shown("slideshowList"), 12);
      walk.type("slideshows_search_type", app.shown("searchField"), QStringLiteral("Slideshow 77"));
      walk.pressNamed("slideshows_search_clear", "searchClear");
      walk.pressNamed("slideshows_manage", "manageSlideshows");
      walk.key("slideshows_manage_escape", Qt::Key_Escape);
      // The review of the newest slideshow, its Text & Arrows screen and the editor.
      const QString id = QString::fromStdString(made.calloutProject);
      walk.pressNamed("review_open", "open-slideshow-" + id, [&] { return root->reviewShown(); });
      walk.pressNamed("text_arrows_open", QStringLiteral("workflow-button-Text & arrows"),
                      [&] { return app.shown("export-overlay-images") || app.labelled("Use all photos"); });
      walk.pressNamed("export_sheet_open", "export-overlay-images");
      walk.key("export_sheet_escape", Qt::Key_Escape);
      walk.pressNamed("editor_open", "enlarge-overlay-" + QString::fromStdString(made.calloutSlide));
      walk.key("editor_save", Qt::Key_S, Qt::ControlModifier);
      back("editor_back");
      back("text_arrows_back");
      back("review_back");
      // The sheet that asks which photos get text, on the slideshow before it (two of its photos
      // await approval): its review and the sheet are reached outside the steps, then "Use all
      // photos" opens its Text & Arrows screen.
      const auto textArrows = [&] {
        QQuickItem* button = app.shown(QStringLiteral("workflow-button-Text & arrows"));
        return button && button->isEnabled() ? button : nullptr;
      };
      const QString awaiting = "open-slideshow-" + QString::fromStdString(made.awaitingApproval);
      app.reveal(app.shown(awaiting));
      if (walk.reach(app.inWindow(awaiting),
                     [&] { return root->reviewShown() && textArrows(); }) &&
          walk.reach(textArrows(), [&] { return app.labelled("Use all photos") != nullptr; })) {
        walk.press("text_arrows_use_all", app.labelled("Use all photos"),
                   [&] { return app.shown("export-overlay-images") != nullptr; });
        root->navigation().goBack();
        app.run(walk.settleMs);
      } else {
        meter.missed("text_arrows_use_all");
      }
      if (root->reviewShown()) root->navigation().goBack();
      app.runUntil([&] { return !root->reviewShown(); }, 30000);
      app.run(walk.settleMs);

      // The Inbox, its history and its filters.
      walk.pressNamed("tab_inbox", "korvel-tab-Inbox");
      walk.pressNamed("inbox_unread", "inbox-filter-unread");
      walk.pressNamed("inbox_all", "inbox-filter-all");
      walk.pressNamed("inbox_history_open", "inbox-all-activity");
      walk.scroll("inbox_history_scroll", app.shown("inbox-list"), 12);
      back("inbox_history_back");

      // The export library is filled once the Inbox was walked (its activities stay as they were),
      // to be read as the Exports section opens.
      fixtures.fillExports(*MobileKorvel::instance());
      app.run(500);

      // The profile and what it leads to.
      walk.pressNamed("tab_profile", "korvel-tab-Profile");
      walk.pressNamed("profile_settings", "profile-tab-settings");
      walk.pressNamed("profile_slideshows", "profile-tab-slideshows");
      walk.pressNamed("profile_photo_library", "profile-shortcut-photos");
      back("photo_library_back");
      walk.pressNamed("profile_exports", "profile-shortcut-exports");
      back("exports_back");

      // The batch composer and its queue of 400 setups, the export library of 1,000 exports, from
      // the side rail.
      walk.pressNamed("batch_open", "korvel-side-Batch");
      walk.scroll("batch_scroll", app.shown("batch-queue-list"), 12);
      back("batch_back");
      walk.pressNamed("export_library_open", "korvel-side-Exports");
      walk.scroll("export_library_scroll", app.shown("exportList"), 12);
      back("export_library_back");

      // The home: the drafts and the Processing page, the creation.
      walk.pressNamed("tab_home", "korvel-tab-Home");
      walk.wait("home_tick", 2500);
      walk.press("drafts_open", app.labelled("See all drafts"), [&] { return app.shown("draftGrid") != nullptr; });
      walk.scroll("drafts_scroll", app.shown("draftGrid"), 12);
      back("drafts_back");
      walk.pressNamed("processing_open", "processing-rail-heading", [&] { return app.shown("processingPage") != nullptr; });
      back("processing_back");
      walk.pressNamed("create_open", "korvel-create-side");
      back("create_back");

      state.PauseTiming();
    }
    report(state, meter);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BusyLibraryScreens)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The floor: a plain list of the same count of rows in a window of the App's size, walked alike.
void BM_PlainListSteps(benchmark::State& state) {
  softwareRenderer();
  for (auto _ : state) {
    state.PauseTiming();
    StepStretches meter;
    {
      QStandardItemModel rows;
      rows.setItemRoleNames({{Qt::UserRole + 1, "title"}, {Qt::UserRole + 2, "detail"}});
      for (int i = 0; i < testing::kBusySlideshows * testing::kBusyPhotosEach; ++i) {
        auto* item = new QStandardItem;
        item->setData(QStringLiteral("Slideshow %1").arg(i / testing::kBusyPhotosEach + 1), Qt::UserRole + 1);
        item->setData(QStringLiteral("Photo %1 · The bottle on a bench").arg(i % testing::kBusyPhotosEach + 1), Qt::UserRole + 2);
        rows.appendRow(item);
      }
      QSortFilterProxyModel filtered;
      filtered.setSourceModel(&rows);
      filtered.setFilterRole(Qt::UserRole + 1);
      QQmlEngine engine;
      engine.rootContext()->setContextProperty(QStringLiteral("rows"), &filtered);
      QQuickWindow window;
      window.resize(windowSize().isEmpty() ? QSize(1180, 800) : windowSize());
      window.show();
      (void)QTest::qWaitForWindowExposed(&window);
      QQmlComponent component(&engine);
      component.setData(R"(
import QtQuick
Item {
  anchors.fill: parent
  TextInput { objectName: "search"; width: parent.width; height: 40; font.pixelSize: 16
              onTextChanged: rows.setFilterFixedString(text) }
  ListView {
    objectName: "list"; y: 40; width: parent.width; height: parent.height - 40; clip: true; model: rows
    delegate: Rectangle {
      required property string title
      required property string detail
      property bool picked: false
      width: ListView.view.width; height: 72; color: picked ? "#EEE" : "white"
      Text { x: 16; y: 12; text: title; font.pixelSize: 16 }
      Text { x: 16; y: 40; text: detail; font.pixelSize: 13; color: "#666" }
      MouseArea { anchors.fill: parent; onClicked: parent.picked = !parent.picked }
    }
  }
})", QUrl());
      const auto run = [](int ms) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
      };
      run(300);
      state.ResumeTiming();
      QQuickItem* page = nullptr;
      meter.step("plain_open");
      meter.around([&] {
        page = qobject_cast<QQuickItem*>(component.create());
        page->setParentItem(window.contentItem());
      });
      run(1200);
      meter.idle();
      QQuickItem* list = page->findChild<QQuickItem*>("list");
      meter.step("plain_scroll");
      const double most = list->property("contentHeight").toDouble() - list->height();
      for (int s = 1; s <= 12; ++s) {
        meter.around([&] { list->setProperty("contentY", std::min(most, s * list->height())); });
        run(16);
      }
      run(1200);
      meter.idle();
      QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 20));
      run(200);
      meter.step("plain_type");
      for (QChar c : QStringLiteral("Slideshow 77")) {
        QTest::keyClick(&window, c.toLatin1());
        run(60);
      }
      run(1200);
      meter.idle();
      meter.step("plain_press");
      QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(100, 80));
      run(1200);
      meter.idle();
      meter.step("plain_close");
      meter.around([&] { delete page; });
      run(1200);
      meter.idle();
      state.PauseTiming();
    }
    report(state, meter);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainListSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
