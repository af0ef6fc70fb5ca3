// What the App costs while nobody touches it: the share of a core the whole process uses over ten
// seconds of its event loop waiting, offscreen on the software renderer, at 1180 × 850.
//  - BM_IdleHome/0: the home without an account over an empty device library (nothing runs);
//  - BM_IdleHome/1: the demo's home, whose "Continue creating" rail holds a slideshow at work;
//  - BM_IdleHome/2: the same home with its window minimised;
//  - BM_IdleFloor: a plain window of the same size showing a card with a title, the floor.
// Beside the share: the borders still sweeping and the entry walls still moving in the window.
// Aims: under 2 % with nothing running, under 10 % with one card at work.
#include "cloud/ui/velto_wall.h"
#include "dashboard/ui/processing_border.h"
#include "shell/ui/korvel_engine.h"

#include "bench_road_app.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

using namespace korvel;
using bench::RoadApp;

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The share of a core the process used while `wait` ran for `ms` of wall time.
template <typename Wait>
double cpuShare(int ms, Wait wait) {
  QElapsedTimer wall;
  const double before = processCpuSeconds();
  wall.start();
  wait(ms);
  return 100.0 * (processCpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
}

void useSoftwareRenderer() {
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && QGuiApplication::platformName() == "offscreen")
    qputenv("QT_QUICK_BACKEND", "software");
}

int sweeping(RoadApp& app) {
  int count = 0;
  bench::findItem(app.root(), [&](QQuickItem* item) {
    if (auto* border = qobject_cast<ProcessingBorderItem*>(item); border && border->running()) ++count;
    return false;
  });
  return count;
}

// Walls of the entry screens still asking for frames anywhere in the window.
int movingWalls(RoadApp& app) {
  int count = 0;
  bench::findItem(app.window->contentItem(), [&](QQuickItem* item) {
    if (auto* wall = qobject_cast<VeltoWallItem*>(item); wall && wall->animating()) ++count;
    return false;
  });
  return count;
}

bool openHomeWithoutAccount(RoadApp& app, std::unique_ptr<QQuickItem>& view) {
  QQmlComponent component(app.window->engine()->qmlEngine());
  component.setData("import QtQuick\nimport Korvel\nKorvel { withoutAccount: true }", QUrl());
  view.reset(qobject_cast<QQuickItem*>(component.create()));
  if (!view) return false;
  view->setParentItem(app.window->contentItem());
  view->setZ(10);
  view->setSize(QSizeF(app.window->width(), app.window->height()));
  // This view's own root, not the window's: after another benchmark's walk the window's root may
  // be the one found first.
  const auto root = [&]() -> KorvelRootState* {
    KorvelRootState* found = nullptr;
    bench::findItem(view.get(), [&](QQuickItem* i) {
      if (!found) found = i->findChild<KorvelRootState*>("rootState", Qt::FindDirectChildrenOnly);
      return found != nullptr;
    });
    return found;
  };
  if (!app.runUntil([&] { return root() && root()->home() && root()->homeLoaded(); })) return false;
  return app.runUntil([&] {
    return !bench::findItem(view.get(), [](QQuickItem* i) { return i->objectName() == "startupOverlay"; });
  });
}

void BM_IdleHome(benchmark::State& state) {
  useSoftwareRenderer();
  const int kind = int(state.range(0));
  for (auto _ : state) {
    RoadApp app;
    if (app.window->size() != QSize(1180, 850)) app.window->resize(1180, 850);
    std::unique_ptr<QQuickItem> view;
    const bool opened = kind == 0 ? openHomeWithoutAccount(app, view) : bench::enterDemo(app);
    if (!opened) {
      state.SkipWithError("the home did not open");
      return;
    }
    app.run(3000);  // the start's own work settles
    if (kind == 2) {
      app.window->showMinimized();
      app.run(200);
    }
    const double share = cpuShare(10000, [&](int ms) { app.idle(ms); });
    state.SetIterationTime(10);
    state.counters["cpu_percent"] = share;
    state.counters["sweeping_borders"] = sweeping(app);
    state.counters["moving_walls"] = movingWalls(app);
    view.reset();
  }
}
BENCHMARK(BM_IdleHome)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleFloor(benchmark::State& state) {
  useSoftwareRenderer();
  for (auto _ : state) {
    QQmlEngine engine;
    QQuickWindow window;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
Rectangle {
    color: "#f6f4fb"
    Rectangle {
        x: 40; y: 120; width: 360; height: 420; radius: 20
        color: "white"; border.color: "#6a45e8"; border.width: 2.5
        Text { x: 20; y: 20; text: "Creating photos"; font.pixelSize: 18 }
    }
}
)",
                      QUrl());
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    root->setParentItem(window.contentItem());
    window.resize(1180, 850);
    root->setSize(QSizeF(1180, 850));
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    const double share = cpuShare(10000, [](int ms) {
      QEventLoop loop;
      QTimer::singleShot(ms, &loop, &QEventLoop::quit);
      loop.exec();
    });
    state.SetIterationTime(10);
    state.counters["cpu_percent"] = share;
  }
}
BENCHMARK(BM_IdleFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
