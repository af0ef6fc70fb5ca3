// The resident memory of the App along the demo's main road, as the executable runs it offscreen
// over in-memory platform services: the home right after entering the demo, the review of "Berry
// Protein Mix", its Text & Arrows screen, the photo editor, two exports to a folder and the home
// again. Each step lets the App settle (frames, deferred deletions, a QML garbage collection) and
// reads VmRSS; the table goes to stderr and to main-road-memory.txt in the working folder, and the
// figures are the benchmark's counters. The aim is the home after the road within 1.2 × the first.

#include "editors/ui/editor_canvas_items.h"
#include "export/ui/folder_browser.h"
#include "export/ui/folder_dialog_chooser.h"
#include "photos/korvel_thumbnail_cache.h"
#include "runner/main_window.h"
#include "shell/korvel_navigation.h"
#include "shell/ui/korvel_engine.h"
#include "shell/ui/korvel_root.h"
#include "views/scroll_activity.h"

#include "support/memory_platform.h"

#include "bench_road_app.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvel;
using bench::RoadApp;
using bench::enterDemo;
using bench::findItem;

// A field of /proc/self/status in MB ("VmRSS", "RssAnon", "RssFile").
double statusMegabytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

struct Step {
  std::string name;
  double rss;
  double anonymous;  // the heaps, the engine's own memory, decoded pictures
  double file;       // pages of the program and its libraries read in so far
  double previews;   // the preview store's memory level
  double inUse;     // what the allocator has handed out and not had back
  double freeHeld;  // freed blocks the allocator keeps in its arenas
};

Step reading(std::string name) {
  Step step{std::move(name), statusMegabytes("VmRSS"), statusMegabytes("RssAnon"), statusMegabytes("RssFile"),
            double(KorvelThumbnailCache::instance().memoryBytes()) / 1048576.0, 0, 0};
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  step.inUse = double(info.uordblks + info.hblkhd) / 1048576.0;
  step.freeHeld = double(info.fordblks) / 1048576.0;
#endif
  return step;
}

// Lets the App settle as a user pausing on the screen would, then reads the resident size.
Step settled(RoadApp& app, const char* name) {
  app.run(1500);
  if (QQmlEngine* engine = qmlEngine(app.rootState())) engine->collectGarbage();
  app.run(500);
  return reading(name);
}

bool openSlideshow(RoadApp& app, const char* name) {
  QObject* dashboard = app.rootState()->dashboard();
  const QVariantList tiles = dashboard->property("recentTiles").toList();
  for (int i = 0; i < tiles.size(); ++i)
    if (tiles[i].toMap().value("name").toString() == name) {
      QMetaObject::invokeMethod(dashboard, "openTile", Q_ARG(int, i));
      return app.runUntil([&] { return app.rootState()->reviewShown(); });
    }
  return false;
}

bool exportToFolder(RoadApp& app, const QString& folder) {
  KorvelRootState* root = app.rootState();
  if (!app.runUntil([&] { return app.named("export-overlay-images") && app.named("export-overlay-images")->isEnabled(); }))
    return false;
  if (!app.click(app.named("export-overlay-images"))) return false;
  if (!app.runUntil([&] { return app.named("exportSaveToFolder") && app.named("exportSaveToFolder")->isEnabled(); }))
    return false;
  app.run(600);
  if (!app.click(app.named("exportSaveToFolder"))) return false;
  if (!app.runUntil([&] { return root->folderDialog() && root->folderDialog()->dialog(); })) return false;
  app.run(200);
  root->folderDialog()->browser()->goTo(folder);
  app.run(100);
  if (!app.click(app.named("folderChooserAccept"))) return false;
  if (!app.runUntil([&] { return app.named("exportCopyMessage") != nullptr; }, 60000)) return false;
  app.run(400);
  if (!app.click(app.withText("Done"))) return false;
  return app.runUntil([&] { return !app.named("exportCopyMessage"); });
}

// The road; false with `failed` naming the step that did not come.
bool walk(RoadApp& app, std::vector<Step>& steps, std::string& failed) {
  const auto fail = [&](const char* what) {
    failed = what;
    return false;
  };
  if (!enterDemo(app)) return fail("entering the demo");
  steps.push_back(settled(app, "home, demo entered"));

  if (!openSlideshow(app, "Berry Protein Mix")) return fail("opening Berry Protein Mix");
  const auto button = [&] { return app.named(QStringLiteral("workflow-button-Text & arrows")); };
  if (!app.runUntil([&] { return button() && button()->isEnabled(); })) return fail("the review's Text & arrows");
  steps.push_back(settled(app, "review"));

  if (!app.click(button())) return fail("clicking Text & arrows");
  if (!app.runUntil([&] { return app.named("export-overlay-images") || app.withText("Use all photos"); }))
    return fail("the Text & Arrows screen");
  if (QQuickItem* all = app.withText("Use all photos")) app.click(all);
  if (!app.runUntil([&] { return app.named("export-overlay-images") != nullptr; })) return fail("the Text & Arrows screen");
  steps.push_back(settled(app, "Text & Arrows"));

  KorvelRootState* root = app.rootState();
  auto* screen = app.named("overlay-korvel-page")->property("model").value<QObject*>();
  const QVariantList cards = screen ? screen->property("cards").toList() : QVariantList();
  if (cards.isEmpty()) return fail("the Text & Arrows cards");
  const QString id = cards[0].toMap()["id"].toString();
  if (!app.click(app.named("enlarge-overlay-" + id))) return fail("the first photo's card");
  if (!app.runUntil([&] {
        QQuickItem* photo = findItem(app.root(), [](QQuickItem* i) { return qobject_cast<EditorPhotoItem*>(i); });
        return photo && static_cast<EditorPhotoItem*>(photo)->decodedWidth() > 0;
      }))
    return fail("the editor's photo");
  steps.push_back(settled(app, "editor"));
  const int depth = root->stack().count();
  root->navigation().goBack();
  if (!app.runUntil([&] { return root->stack().count() < depth && app.named("export-overlay-images"); }))
    return fail("back from the editor");
  steps.push_back(settled(app, "Text & Arrows after the editor"));

  QTemporaryDir target;
  if (!exportToFolder(app, target.path())) return fail("the first export");
  steps.push_back(settled(app, "Text & Arrows after export 1"));
  if (!exportToFolder(app, target.path())) return fail("the second export");
  steps.push_back(settled(app, "Text & Arrows after export 2"));

  if (!app.runUntil([&] { return app.named("overlay-back") != nullptr; })) return fail("the screen's back arrow");
  app.click(app.named("overlay-back"));
  if (!app.runUntil([&] { return !app.named("overlay-korvel-page") && root->reviewShown(); }))
    return fail("back to the review");
  root->navigation().goBack();
  if (!app.runUntil([&] { return !root->reviewShown() && app.named("homePage"); })) return fail("back to the home");
  steps.push_back(settled(app, "home after the road"));
  return true;
}

// The floors under the last step: what the engine's unused components, the window's caches, then
// the allocator's free pages add.
// `trimMs`: how long the allocator's trim held the thread, as the home's own trim does.
void floorsAfter(RoadApp& app, std::vector<Step>& floors, double& trimMs) {
  if (QQmlEngine* engine = qmlEngine(app.rootState())) {
    engine->trimComponentCache();
    engine->collectGarbage();
  }
  app.run(500);
  floors.push_back(reading("(then unused components trimmed)"));
  app.window->releaseResources();
  app.run(500);
  floors.push_back(reading("(then window resources released)"));
  QElapsedTimer trim;
  trim.start();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  trimMs = double(trim.nsecsElapsed()) / 1e6;
  floors.push_back(reading("(then free pages trimmed)"));
}

void BM_MainRoadResidentMemory(benchmark::State& state) {
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && QGuiApplication::platformName() == "offscreen")
    qputenv("QT_QUICK_BACKEND", "software");
  std::vector<Step> steps;
  std::vector<Step> floors;
  double trimMs = 0;
  for (auto _ : state) {
    steps.clear();
    RoadApp app;
    if (app.window->size() != QSize(1180, 850)) app.window->resize(1180, 850);
    std::string failed;
    if (!walk(app, steps, failed)) {
      state.SkipWithError(("the road stopped at " + failed).c_str());
      return;
    }
    floorsAfter(app, floors, trimMs);
  }
  const auto row = [&](const Step& step) {
    char line[200];
    std::snprintf(line, sizeof line, "%-36s %7.1f %7.2f %7.1f %7.1f %9.1f %9.1f %9.1f\n", step.name.c_str(), step.rss,
                  step.rss / steps.front().rss, step.anonymous, step.file, step.inUse, step.freeHeld, step.previews);
    return std::string(line);
  };
  std::string table =
      "step                                   RSS MB × first    anon    file  malloc'd  free kept  previews\n";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    table += row(steps[i]);
    char counter[16];
    std::snprintf(counter, sizeof counter, "rss%zuMB", i);
    state.counters[counter] = steps[i].rss;
  }
  state.counters["backHomeRatio"] = steps.back().rss / steps.front().rss;
  state.counters["trimMs"] = trimMs;
  for (const Step& step : floors) table += row(step);
  std::fputs(table.c_str(), stderr);
  std::ofstream("main-road-memory.txt") << table;
}
// One walk: each takes about half a minute and the process's state after it is not a fresh start.
BENCHMARK(BM_MainRoadResidentMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
