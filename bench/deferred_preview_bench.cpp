// A fling through a grid of 200 photo previews offscreen: previews built, those built while the
// grid moved faster than the deferral threshold, and frames slower than 16.7 ms; the same grid
// with every preview built at once stands beside it. Last, the same fling through a grid of 200
// stored photos (KorvelPhotoView): the photos read, those read while the grid moved fast, and those
// read once it rested.
#include "api/korvel_api.h"
#include "bench_photos.h"
#include "views/deferred_preview.h"
#include "views/ui/korvel_photo_provider.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>

namespace korvel {
namespace {

// Exposed to the QML as `probe`. Each preview's root calls built() from Component.onCompleted, so
// the counts are of previews that finished building, not of cells created around them.
class BuildProbe : public QObject {
  Q_OBJECT
 public:
  // Q_INVOKABLE is what lets the QML call this. The velocity's sign is only the scroll direction,
  // so its magnitude is compared; a preview built exactly at the threshold does not count as fast.
  Q_INVOKABLE void built(double velocity) {
    ++builds;
    if (std::abs(velocity) > kPreviewDeferVelocity) ++fastBuilds;
  }
  int builds = 0;
  int fastBuilds = 0;
};

// The preview's costly part: many items, as a decoded photo with its badges would be.
const char* const kPreview = R"(
Rectangle {
    color: Qt.hsla((index % 12) / 12, 0.4, 0.45, 1)
    Component.onCompleted: probe.built(grid.verticalVelocity)
    Repeater {
        model: 40
        Rectangle { x: (index % 8) * 11; y: Math.floor(index / 8) * 11; width: 9; height: 9; radius: 2; opacity: 0.5 }
    }
    Text { anchors.bottom: parent.bottom; text: "Photo " + index; font.pixelSize: 10 }
}
)";

// Both variants share the grid and the preview text, so they differ only in what wraps the
// preview: one waits through KorvelDeferredPreview, the other is a Loader that builds with its
// cell. The preview relies on names from the result: the delegate's `index`, the id `grid` and the
// context property `probe`.
QByteArray gridQml(bool deferred) {
  QByteArray cell = deferred ? QByteArray(R"(
        KorvelDeferredPreview {
            anchors.fill: parent; anchors.margins: 2
            request: index
            placeholder: Component { Rectangle { color: "#2a2b33" } }
            builder: Component { PREVIEW }
        }
)")
                             : QByteArray(R"(
        Loader { anchors.fill: parent; anchors.margins: 2; sourceComponent: Component { PREVIEW } }
)");
  // The match is case-sensitive, so only the placeholder is replaced and the type name
  // KorvelDeferredPreview is left alone.
  cell.replace("PREVIEW", kPreview);
  // This text leaves the delegate and the GridView open; the two braces appended after the cell
  // close them.
  return QByteArray(R"(
import QtQuick
import Korvel
GridView {
    id: grid
    width: 400; height: 800
    cellWidth: 100; cellHeight: 100
    cacheBuffer: 200
    maximumFlickVelocity: 12000
    model: 200
    delegate: Item {
        required property int index
        width: 100; height: 100
)") + cell + "    }\n}\n";
}

// The App's event loop for up to `ms`, until `stop` holds: as the App's loop does each turn, the
// views a scroll let go of are deleted (processEvents alone never deletes them). Returns the time.
qint64 runLoop(int ms, const std::function<bool(qint64)>& stop = [](qint64) { return false; }) {
  QElapsedTimer timer;
  timer.start();
  // The limit and `stop` are checked between turns, so one slow turn can run past `ms`. `stop`
  // receives the elapsed time, which lets a caller insist on a minimum wait.
  while (timer.elapsed() < ms && !stop(timer.elapsed())) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return timer.elapsed();
}

// A grid made of `qml` in a shown 400 x 800 window; `setUp` readies the engine before.
struct ShownGrid {
  QQmlEngine engine;
  QQuickWindow window;
  // Declared after the engine and the window, so it is destroyed before them. setParentItem makes
  // the window's content item only the visual parent; this pointer stays the owner.
  std::unique_ptr<QQuickItem> grid;
  QString error;

  ShownGrid(const QByteArray& qml, const std::function<void(QQmlEngine&)>& setUp, const QVariantMap& properties = {}) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Must come before the component is created: its cells may already call the probe or ask for
    // an image while they are being built.
    setUp(engine);
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench_grid.qml")));
    // Initial properties are set during creation, so the first cells already see them. If creation
    // fails, `grid` stays null, `error` holds the reason and no window is shown; callers check
    // `grid` first.
    grid.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    if (!grid) {
      error = component.errorString();
      return;
    }
    window.resize(400, 800);
    grid->setParentItem(window.contentItem());
    window.show();
  }
};

// Runs one fling per round on a fresh engine, window and grid, so no built preview carries over.
// The totals are summed over the rounds and divided by their number at the end.
void fling(benchmark::State& state, bool deferred) {
  // Qt Quick picks its renderer when it first needs one, so this has to be set before the first
  // window exists.
  qputenv("QT_QUICK_BACKEND", "software");
  long long built = 0, fastBuilt = 0, frames = 0, longFrames = 0, afterRest = 0;
  double travelled = 0, flingMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Declared before `shown`, so it outlives the engine, which holds only a plain pointer to it.
    BuildProbe probe;
    ShownGrid shown(gridQml(deferred), [&](QQmlEngine& engine) {
      engine.rootContext()->setContextProperty(QStringLiteral("probe"), &probe);
    });
    if (!shown.grid) {
      state.SkipWithError(shown.error.toStdString().c_str());
      return;
    }
    QQuickWindow& window = shown.window;
    std::unique_ptr<QQuickItem>& grid = shown.grid;
    runLoop(300);
    // The cells visible at opening were built during the wait above; these two values keep them
    // out of the fling's counts.
    const int builtBefore = probe.builds;
    const int fastBefore = probe.fastBuilds;
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    // A direct connection runs this at the swap itself, so time spent in an event queue does not
    // lengthen an interval. A swap 20 ms after the last one counts as long, one after 10 ms does
    // not.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
      ++frames;
      if (sinceFrame.nsecsElapsed() > 16'700'000) ++longFrames;
      sinceFrame.restart();
    }, Qt::DirectConnection);
    state.ResumeTiming();

    sinceFrame.restart();
    // A negative vertical velocity moves towards the end of the grid. 9000 is below the grid's
    // maximumFlickVelocity of 12000, so it is not cut down.
    QMetaObject::invokeMethod(grid.get(), "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -9000));
    // The 100 ms minimum keeps a reading of `moving` taken before the movement starts from ending
    // the wait; 6 s is the limit if it never settles.
    flingMs += double(runLoop(6000, [&](qint64 elapsed) { return !grid->property("moving").toBool() && elapsed > 100; }));
    // Four cells fit a row, so 200 cells make 50 rows or 5000 px; with 800 px visible, the grid
    // comes to rest at 4200 px at the furthest.
    travelled += grid->property("contentY").toReal();
    // Splits the builds in two: with 40 before the fling, 90 here and 110 after the rest, 50
    // belong to the fling and 20 to the rest.
    const int builtInFling = probe.builds;
    QObject::disconnect(&window, &QQuickWindow::frameSwapped, nullptr, nullptr);
    // The previews that waited build once the grid is at rest.
    runLoop(300);
    afterRest += probe.builds - builtInFling;

    // The benchmark's own time thus includes the 300 ms rest, while fling_ms covers the movement
    // alone.
    state.PauseTiming();
    built += builtInFling - builtBefore;
    fastBuilt += probe.fastBuilds - fastBefore;
    // `grid` refers to shown.grid, so this empties the owner and ShownGrid has nothing left to
    // delete. The deletions it posts are then carried out while the probe still exists.
    grid.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["previews_built"] = double(built) / n;
  state.counters["built_while_fast"] = double(fastBuilt) / n;
  state.counters["built_at_rest"] = double(afterRest) / n;
  state.counters["fling_px"] = travelled / n;
  state.counters["fling_ms"] = flingMs / n;
  state.counters["frames"] = double(frames) / n;
  state.counters["frames_over_16_7ms"] = double(longFrames) / n;
}

// `scope` arrives as an initial property and is passed on to every cell. The paths run from
// /assets/p0 to /assets/p199, all different, so no two cells ask for the same photo.
QByteArray storedGridQml() {
  return R"(
import QtQuick
import Korvel
GridView {
    id: grid
    property string scope
    width: 400; height: 800
    cellWidth: 100; cellHeight: 100
    cacheBuffer: 200
    maximumFlickVelocity: 12000
    model: 200
    delegate: KorvelPhotoView {
        required property int index
        width: 96; height: 96
        scope: grid.scope
        path: "/assets/p" + index
    }
}
)";
}

void BM_FlingThroughStoredPhotos(benchmark::State& state) {
  qputenv("QT_QUICK_BACKEND", "software");
  QImage image(270, 480, QImage::Format_RGB32);
  image.fill(QColor(40, 150, 90));
  const QByteArray bytes = bench::png(image);
  long long atOpen = 0, inFling = 0, whileFast = 0, atRest = 0;
  double travelled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto api = KorvelApi::create();
    // Null until the grid has been created; reads made before that are counted but never as fast.
    QQuickItem* gridItem = nullptr;
    long long reads = 0, fastReads = 0;
    // Not a coroutine itself, so a read is counted when the hook is called, not when its task is
    // awaited.
    api->assetHook = [&](std::string) -> Task<QByteArray> {
      ++reads;
      if (gridItem && std::abs(gridItem->property("verticalVelocity").toReal()) > kPreviewDeferVelocity) ++fastReads;
      // The bytes are passed as a parameter because the coroutine keeps its own copy of those; a
      // capture would be lost with this temporary lambda.
      return [](QByteArray bytes) -> Task<QByteArray> { co_return bytes; }(bytes);
    };
    ShownGrid shown(
        storedGridQml(),
        [&](QQmlEngine& engine) {
          // The engine takes ownership of the provider, hence the plain `new`.
          auto* photos = new KorvelPhotoProvider();
          engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), photos);
          photos->connections().add(api);
        },
        {{"scope", QString::fromStdString(api->imageCacheScope())}});
    if (!shown.grid) {
      state.SkipWithError(shown.error.toStdString().c_str());
      return;
    }
    std::unique_ptr<QQuickItem>& grid = shown.grid;
    gridItem = grid.get();
    runLoop(400);
    atOpen += reads;
    const long long before = reads;
    state.ResumeTiming();

    QMetaObject::invokeMethod(grid.get(), "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -9000));
    runLoop(6000, [&](qint64 elapsed) { return !grid->property("moving").toBool() && elapsed > 100; });

    // Unlike fling(), timing stops as soon as the grid rests, so the wait for the remaining reads
    // is not in the measured time.
    state.PauseTiming();
    inFling += reads - before;
    // Nothing is subtracted here, because the grid does not move before the flick.
    whileFast += fastReads;
    travelled += grid->property("contentY").toReal();
    const long long afterFling = reads;
    runLoop(400);
    atRest += reads - afterFling;
    // Cleared before the grid is deleted, so a read during the teardown's events cannot touch a
    // deleted item.
    gridItem = nullptr;
    grid.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["photos_read_at_open"] = double(atOpen) / n;
  state.counters["photos_read_in_fling"] = double(inFling) / n;
  state.counters["read_while_fast"] = double(whileFast) / n;
  state.counters["read_at_rest"] = double(atRest) / n;
  state.counters["fling_px"] = travelled / n;
}
BENCHMARK(BM_FlingThroughStoredPhotos)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FlingThroughDeferredPreviews(benchmark::State& state) { fling(state, true); }
void BM_FlingThroughPreviewsBuiltAtOnce(benchmark::State& state) { fling(state, false); }
BENCHMARK(BM_FlingThroughDeferredPreviews)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlingThroughPreviewsBuiltAtOnce)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel

#include "deferred_preview_bench.moc"
