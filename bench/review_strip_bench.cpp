// The review's photo strip over 20 stored photos, moved one photo at a time as its arrow moves it, in a
// narrow window (one photo with its neighbours peeking in) and a wide one (five photos): the
// photos it reads at open and a move, how far from the selection a read photo lies, and whether
// the photo a move lands on is on screen whole when the move ends. With a look-ahead the caller
// asks for the photo three past the selection too, as the review's media cache does; without one
// the strip builds what is on screen and the next page beyond each edge. The counters are the
// figures: the time is paused throughout.
#include "api/korvel_api.h"
#include "bench_photos.h"
#include "views/ui/korvel_photo_provider.h"
#include "views/ui/private_photo_view.h"
#include "views/ui/slideshow_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace korvel {
namespace {
// The benchmarks are compiled in batches: this file's names stay its own.
namespace review_strip {

constexpr int kPhotos = 20;

QByteArray photo(int i) {
  QImage image(540, 960, QImage::Format_RGB32);
  image.fill(QColor::fromHsl((i * 37) % 360, 120, 140));
  return bench::png(image);
}

QByteArray stripQml(bool lookAhead) {
  return QByteArray(R"(
import QtQuick
import Korvel
KorvelHorizontalSlideshow {
    id: viewer
    property string scope
    slides: Array.from({length: COUNT}, (_, i) => ({id: "s" + i, status: "complete", asset: "/assets/p" + i}))
    lookAhead: LOOKAHEAD
    pageBuilder: Component {
        KorvelPhotoView {
            property var slide
            property int slideIndex
            property bool selected
            scope: viewer.scope
            path: slide && slide.asset ? slide.asset : ""
        }
    }
}
)")
      .replace("COUNT", QByteArray::number(kPhotos))
      .replace("LOOKAHEAD", lookAhead ? "[viewer.model.selectedIndex + 3]" : "[]");
}

struct Strip {
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::map<std::string, QByteArray> files;
  std::vector<int> reads;  // photo indexes in the order read
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
  KorvelSlideshowModel* model = nullptr;

  Strip(bool lookAhead, int width) {
    for (int i = 0; i < kPhotos; ++i) files["/assets/p" + std::to_string(i)] = photo(i);
    api->assetHook = [this](std::string path) -> Task<QByteArray> {
      reads.push_back(std::atoi(path.c_str() + std::string("/assets/p").size()));
      return [](QByteArray bytes) -> Task<QByteArray> { co_return bytes; }(files[path]);
    };
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto* photos = new KorvelPhotoProvider();
    engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), photos);
    photos->connections().add(api);
    QQmlComponent component(&engine);
    component.setData(stripQml(lookAhead), QUrl(QStringLiteral("qrc:/qt/qml/Korvel/ReviewStripBench.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"scope", QString::fromStdString(api->imageCacheScope())}, {"width", width}, {"height", 860}, {"availableHeight", 860}})));
    if (!root) qFatal("%s", qPrintable(component.errorString()));
    window.resize(width, 900);
    root->setParentItem(window.contentItem());
    window.show();
    model = root->findChild<KorvelSlideshowModel*>();
    if (!model) qFatal("no slideshow model");
  }
  ~Strip() {
    root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // The App's event loop for `ms`, deleting what it lets go of.
  void run(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Repeated pages are items of the strip, not QObject children of it.
  static QQuickItem* named(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
      if (QQuickItem* found = named(child, name)) return found;
    return nullptr;
  }
  bool shows(int page) const {
    QQuickItem* scale = named(root.get(), QStringLiteral("slideshow-scale-s%1").arg(page));
    QQuickItem* view = scale ? named(scale, QStringLiteral("photoViewImage")) : nullptr;
    auto* photo = view ? view->parentItem()->findChild<KorvelPrivatePhoto*>() : nullptr;
    return photo && photo->display() == QStringLiteral("photo");
  }
};

void moveThroughTheStrip(benchmark::State& state, bool lookAhead) {
  qputenv("QT_QUICK_BACKEND", "software");
  const int width = int(state.range(0));
  double openReads = 0, moveReads = 0, shownWhenLanded = 0, moves = 0, farthest = 0, readTwice = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Strip strip(lookAhead, width);
    strip.run(400);
    openReads += double(strip.reads.size());
    std::map<int, int> times;
    for (int i : strip.reads) ++times[i];
    for (int page = 0; page + 1 < kPhotos; ++page) {
      const std::size_t before = strip.reads.size();
      strip.model->move(1);
      // The move's animation runs 260 ms; it has landed once the strip stops on the next photo.
      QElapsedTimer landing;
      landing.start();
      while ((strip.model->scrolling() || std::abs(strip.model->position() - (page + 1)) > 1e-3) && landing.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
      if (strip.shows(page + 1)) ++shownWhenLanded;
      ++moves;
      strip.run(150);
      for (std::size_t r = before; r < strip.reads.size(); ++r) {
        const int read = strip.reads[r];
        farthest = std::max(farthest, double(std::abs(read - (page + 1))));
        if (++times[read] > 1) ++readTwice;
      }
      moveReads += double(strip.reads.size() - before);
    }
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["reads_at_open"] = openReads / n;
  state.counters["reads_a_move"] = moveReads / moves;
  state.counters["farthest_read_from_selection"] = farthest;
  state.counters["photos_read_twice"] = readTwice / n;
  state.counters["landed_on_a_shown_photo"] = shownWhenLanded / moves;
}

}  // namespace review_strip

void BM_ReviewStripMoves(benchmark::State& state) { review_strip::moveThroughTheStrip(state, false); }
void BM_ReviewStripMovesWithLookAhead(benchmark::State& state) { review_strip::moveThroughTheStrip(state, true); }
BENCHMARK(BM_ReviewStripMoves)->Arg(420)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewStripMovesWithLookAhead)->Arg(420)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
