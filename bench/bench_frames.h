#pragma once
// The meter of a shown window's frames, each its render loop's own: a frame's wall and UI-thread
// processor time, the longest frame beside the mean, and what a frame asked of the system; and
// counts read between frames, outside their timing: the cells a view built and the previews on
// screen still waiting for their picture.

#include "photos/ui/preview_views.h"

#include <QString>
#include <QQuickItem>
#include <QRectF>
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <sys/resource.h>

namespace korvel::bench {

// The calling thread's processor time: a frame's own work, without the time the system gave other
// processes while the frame waited for a processor.
inline double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What a frame asked of the system, read outside its timing: the UI thread's page faults and its
// waits for another thread (voluntary switches), to tell where a long frame's time went.
struct FrameUsage {
  long minorFaults = 0, waits = 0;
  static FrameUsage now() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_minflt, usage.ru_nvcsw};
  }
};

// Times the frames of a shown scene: each iteration moves it (`step`) and renders the frame
// (`scene.shownFrame()`). The benchmark's time is a frame's; the longest frame's wall and UI-thread
// CPU time beside it, and what the frame of the longest CPU time and an average frame asked of the
// system. `afterFrame` runs after each frame, outside its timing.
template <class Scene, class Step, class After>
void timeShownFrames(benchmark::State& state, Scene& scene, Step step, After afterFrame) {
  QElapsedTimer longest;
  double worst = 0, worstCpu = 0;
  FrameUsage worstUsage, total;
  for (auto _ : state) {
    const FrameUsage before = FrameUsage::now();
    longest.start();
    const double cpu = threadCpuMs();
    step();
    scene.shownFrame();
    const double frameCpu = threadCpuMs() - cpu;
    worst = std::max(worst, double(longest.nsecsElapsed()) / 1e6);
    const FrameUsage after = FrameUsage::now();
    const FrameUsage used{after.minorFaults - before.minorFaults, after.waits - before.waits};
    total = {total.minorFaults + used.minorFaults, total.waits + used.waits};
    if (frameCpu > worstCpu) worstUsage = used;
    worstCpu = std::max(worstCpu, frameCpu);
    afterFrame();
  }
  const double frames = std::max<double>(1, double(state.iterations()));
  state.counters["longest_frame_ms"] = worst;
  state.counters["longest_frame_cpu_ms"] = worstCpu;
  state.counters["longest_frame_faults"] = double(worstUsage.minorFaults);
  state.counters["longest_frame_waits"] = double(worstUsage.waits);
  state.counters["faults_a_frame"] = double(total.minorFaults) / frames;
  state.counters["waits_a_frame"] = double(total.waits) / frames;
}
template <class Scene, class Step>
void timeShownFrames(benchmark::State& state, Scene& scene, Step step) {
  timeShownFrames(state, scene, step, [] {});
}

// The cells (items named "cell", or `name`; with `prefix`, whose name starts with it) a view's
// content gained since it was last looked at: those it built, as against those it kept or reused.
// Each cell seen is marked with a property of its own.
struct NewCells {
  QQuickItem* content = nullptr;
  std::int64_t made = 0;
  QString name = QStringLiteral("cell");
  bool prefix = false;
  void look() { look(content); }
  void look(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
      if (prefix ? !child->objectName().startsWith(name) : child->objectName() != name) {
        look(child);
      } else if (!child->property("benchSeen").isValid()) {
        child->setProperty("benchSeen", true);
        ++made;
      }
    }
  }
};

// The previews on screen still waiting for a picture: none, when a frame shows every photo.
inline int waitingOnScreen(QQuickItem* item, QQuickItem* view) {
  int waiting = 0;
  for (auto* model : item->findChildren<PreviewViewModel*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QRectF box = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
    if (item->isVisible() && box.intersects(QRectF(0, 0, view->width(), view->height())) && !model->hasPicture())
      ++waiting;
  }
  for (QQuickItem* child : item->childItems()) waiting += waitingOnScreen(child, view);
  return waiting;
}

}  // namespace korvel::bench
