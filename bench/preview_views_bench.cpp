// Frames of the preview views offscreen (software renderer) in a shown window, each frame its
// render loop's own (Scene::show): a grid of 200 SlideThumbnails whose previews are all in the
// store's memory, in the App's grid of reused cells, scrolled one screen per frame, beside plain
// Image items showing the same pictures already decoded (the floor) in a GridView and in the same
// grid of reused cells; and a strip of 20 photo prints scrolled sideways
// beside a row of 20 rotated images. Each iteration is one frame: the scroll, the delegates it
// builds and the render, after one untimed pass that decodes every memory copy once (its cost per
// frame is reported as first_pass_ms_per_frame). Then the library's photo grid page over 5,000
// photos, scrolled a screen per frame, and the cloud photos page over 5,000 photos.
#include "api/korvel_api.h"
#include "cloud/account_page.h"
#include "dashboard/library_pages.h"
#include "dashboard/library_view.h"
#include "photos/cached_thumbnail.h"
#include "photos/korvel_preview_jpeg.h"
#include "photos/korvel_thumbnail_cache.h"
#include "photos/ui/preview_views.h"
#include "views/ui/korvel_photo_provider.h"

#include "bench_frames.h"
#include "bench_kept.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace korvel {
namespace {

using bench::NewCells;
using bench::timeShownFrames;
using bench::waitingOnScreen;

constexpr int kSlides = 200;

QImage slideImage(int i) {
  QImage image(384, 682, QImage::Format_RGB32);
  image.fill(QColor::fromHsl((i * 37) % 360, 120, 150));
  return image;
}

// Serves the pictures the floor's Image items show, decoded once, as Qt's pixmap cache keeps them.
class DecodedProvider final : public QQuickImageProvider {
 public:
  explicit DecodedProvider(std::map<QString, QImage> images)
      : QQuickImageProvider(QQuickImageProvider::Image), images_(std::move(images)) {}
  QImage requestImage(const QString& id, QSize* size, const QSize&) override {
    const QImage& image = images_[id];
    if (size) *size = image.size();
    return image;
  }

 private:
  std::map<QString, QImage> images_;
};

// One store, one library and 200 grid previews in memory, made once for the process.
struct Library {
  QTemporaryDir temp;
  std::unique_ptr<KorvelThumbnailCache> store;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::string scope;
  std::map<QString, QImage> decoded;  // what the floor shows: the same bytes, decoded at 160

  Library() {
    KorvelThumbnailCache::Environment environment;
    environment.cacheFolder = [this] { return temp.path(); };
    store = std::make_unique<KorvelThumbnailCache>(std::move(environment));
    KorvelThumbnailCache::overrideInstance(store.get());
    api->workspace = "library:bench";
    scope = api->imageCacheScope();
    for (int i = 0; i < kSlides; ++i) {
      const Json slide{{"id", "s" + std::to_string(i)}, {"asset", "/assets/" + std::to_string(i) + ".jpg"}};
      const QByteArray bytes = *encodePreviewOnWhite(slideImage(i), true);
      store->storeInMemory_(KorvelThumbnailCache::slideKey_(scope, "p1", "s" + std::to_string(i),
                                                            KorvelThumbnailCache::slideSignature(slide), true),
                            bytes, true);
      decoded[QString::number(i)] = QImage::fromData(bytes).scaledToWidth(160, Qt::SmoothTransformation);
    }
  }
  ~Library() { KorvelThumbnailCache::overrideInstance(nullptr); }
  static Library& instance() {
    static auto* library = bench::keptForTheRun(new Library);
    return *library;
  }
};

// The pictures the cloud photos page shows, as its model keeps them once read (decoded at the
// width it asks for): 40 of them, each shown by 125 of the 5,000 photos.
constexpr int kCloudPictures = 40;
const std::map<QString, QImage>& cloudPictures() {
  static const auto* pictures = [] {
    auto* made = new std::map<QString, QImage>;
    for (int i = 0; i < kCloudPictures; ++i) {
      QImage image(kCloudPhotoDecodeWidth, kCloudPhotoDecodeWidth * 16 / 9, QImage::Format_RGB32);
      image.fill(QColor::fromHsl((i * 53) % 360, 110, 140));
      (*made)[QString::number(i)] = image;
    }
    return bench::keptForTheRun(made);
  }();
  return *pictures;
}

struct Scene {
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
  QQuickItem* flick = nullptr;

  Scene(const QByteArray& qml, QSize size) {
    Library& library = Library::instance();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto* photos = new KorvelPhotoProvider();
    engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), photos);
    photos->connections().add(library.api);
    engine.addImageProvider(QStringLiteral("decoded"), new DecodedProvider(library.decoded));
    engine.addImageProvider(QStringLiteral("cloud"), new DecodedProvider(cloudPictures()));
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/PreviewViewsBench.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!root) qFatal("%s", qPrintable(component.errorString()));
    window.resize(size);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(size));
    flick = root->objectName() == "scroll" ? root.get() : root->findChild<QQuickItem*>(QStringLiteral("photoPrintsScroll"));
    if (!flick) flick = root->findChild<QQuickItem*>(QStringLiteral("scroll"));
    frame();
  }
  ~Scene() {
    root.reset();
    QCoreApplication::processEvents();
  }
  // A frame before the window is shown: the set-up's own, never timed.
  void frame() {
    QCoreApplication::processEvents();
    (void)window.grabWindow();
  }
  // Shows the window, as a user's is. A frame is then the render loop's own: it renders what
  // changed into the window's backing store and flushes that to the screen (offscreen, a flush
  // copies nothing). A grab renders the same and then copies the whole window into a new image,
  // which no user's frame pays: at 1180 x 850, 1.3 ms a frame, most of it faults on fresh pages.
  void show() {
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.isExposed() && waited.elapsed() < 5000) QCoreApplication::processEvents();
    if (!window.isExposed()) qFatal("the window was not exposed");
    shownFrame();
  }
  void shownFrame() {
    QCoreApplication::processEvents();
    // The views a scroll let go of are deleted later, as the App's event loop deletes them in its
    // next turn; processEvents alone never does, and their script objects would pile up for the
    // collector to mark, a longer pause every time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
  }
};

// Times frames that each scroll `view` down a screen (back to the top past `most`), and counts
// the cells named `cell` it builds a frame, outside the timing.
void timeScreenAFrame(benchmark::State& state, Scene& scene, QQuickItem* view, double screen, double most,
                      const QString& cell) {
  NewCells cells{view->property("contentItem").value<QQuickItem*>()};
  cells.name = cell;
  cells.look();
  cells.made = 0;
  double y = 0;
  timeShownFrames(
      state, scene,
      [&] {
        y = y + screen > most ? 0 : y + screen;
        view->setProperty("contentY", y);
      },
      [&] { cells.look(); });
  state.counters["cells_made_a_frame"] = double(cells.made) / std::max<double>(1, double(state.iterations()));
}

// Pictures the preview views decoded since it was made, a frame, by thread.
struct Decodes {
  CachedThumbnail::DecodeCount from = CachedThumbnail::decodeCount();
  void report(benchmark::State& state, const std::string& name, double frames) const {
    const CachedThumbnail::DecodeCount now = CachedThumbnail::decodeCount();
    state.counters[name + "_ui_decodes_a_frame"] = double(now.uiThread - from.uiThread) / std::max(1.0, frames);
    state.counters[name + "_worker_decodes_a_frame"] = double(now.workers - from.workers) / std::max(1.0, frames);
  }
};

// The largest ratio of a shown preview's picture to the view's size in device pixels: 1 when
// every picture is decoded at the size it is drawn.
double pictureOverDrawn(QQuickItem* item) {
  double most = 0;
  for (auto* model : item->findChildren<PreviewViewModel*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QSizeF drawn = model->drawnSize() * model->devicePixelRatio();
    if (model->hasPicture() && drawn.width() > 0 && drawn.height() > 0)
      most = std::max({most, model->image().width() / std::round(drawn.width()), model->image().height() / std::round(drawn.height())});
  }
  for (QQuickItem* child : item->childItems()) most = std::max(most, pictureOverDrawn(child));
  return most;
}

// What a grid's cells show, and in which grid: the thumbnails in the App's grid of reused cells;
// the floor's plain images in a GridView, which builds each cell that scrolls in, or in the same
// grid of reused cells. Each names its cells "cell" for the count of cells built.
enum class GridKind { kThumbnails, kPlainImages, kPlainImagesReused };

QByteArray gridQml(GridKind kind) {
  const QByteArray scope = QByteArray::fromStdString(Library::instance().scope);
  if (kind != GridKind::kPlainImages) {
    const QByteArray shown = kind == GridKind::kThumbnails ? QByteArray(R"(
            SlideThumbnail {
                anchors.fill: parent; anchors.margins: 2
                scope: gridView.scope; projectId: "p1"; grid: true; thumbnailWidth: 384
                slide: JSON.stringify({id: "s" + cell.cellIndex, asset: "/assets/" + cell.cellIndex + ".jpg"})
            })")
                                                           : QByteArray(R"(
            Image {
                anchors.fill: parent; anchors.margins: 2
                fillMode: Image.PreserveAspectCrop
                source: "image://decoded/" + cell.cellIndex
            })");
    return QByteArray(R"(
import QtQuick
import Korvel
KorvelReusedGrid {
    id: gridView
    objectName: "scroll"
    property string scope: ")") +
           scope + R"("
    itemCount: 200
    columns: 4; cellWidth: 100; cellHeight: 178
    cell: Component {
        Item {
            id: cell
            objectName: "cell"
            property int cellIndex: -1)" +
           shown + R"(
        }
    }
}
)";
  }
  return QByteArray(R"(
import QtQuick
GridView {
    id: gridView
    objectName: "scroll"
    property string scope: ")") +
         scope + R"("
    cellWidth: 100; cellHeight: 178
    model: 200
    delegate: Item {
        id: cell
        objectName: "cell"
        required property int index
        width: 100; height: 178
        Image {
            anchors.fill: parent; anchors.margins: 2
            fillMode: Image.PreserveAspectCrop
            source: "image://decoded/" + cell.index
        }
    }
}
)";
}

void scrollGrid(benchmark::State& state, GridKind kind) {
  const bool thumbnails = kind == GridKind::kThumbnails;
  qputenv("QT_QUICK_BACKEND", "software");
  Library::instance();
  CachedThumbnail::clearDecodedCache();
  Scene scene(gridQml(kind), QSize(400, 800));
  scene.show();
  const std::int64_t fetches = CachedThumbnail::fetchCount();
  const double most = scene.flick->property("contentHeight").toDouble() - 800;
  // One pass over every screen first, timed apart: the thumbnails decode each memory copy once
  // (the floor's pictures come decoded); the frames measured after it are the steady state. Each
  // screen's pictures land before the next screen, outside the pass's time: a view handed another
  // photo drops the decodes not yet begun for the last one, so a pass that moved on at once left
  // pictures to be decoded in the measured frames.
  QElapsedTimer cold;
  double coldMs = 0;
  const Decodes firstDecodes;
  const auto settle = [&] {
    QElapsedTimer waited;
    waited.start();
    while (waitingOnScreen(scene.root.get(), scene.root.get()) > 0 && waited.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  const auto firstFrame = [&](double y) {
    cold.start();
    scene.flick->setProperty("contentY", y);
    scene.shownFrame();
    coldMs += double(cold.nsecsElapsed()) / 1e6;
    settle();
  };
  settle();
  for (double y = 800; y <= most; y += 800) firstFrame(y);
  firstFrame(0);
  const double firstFrames = std::floor(most / 800) + 1;
  state.counters["first_pass_ms_per_frame"] = coldMs / firstFrames;
  firstDecodes.report(state, "first_pass", firstFrames);
  const Decodes decodes;
  timeScreenAFrame(state, scene, scene.flick, 800, most, QStringLiteral("cell"));
  decodes.report(state, "timed", double(state.iterations()));
  state.counters["fetches"] = double(CachedThumbnail::fetchCount() - fetches);
  if (thumbnails) {
    state.counters["picture_over_drawn"] = pictureOverDrawn(scene.root.get());
    state.counters["waiting_on_screen_at_end"] = waitingOnScreen(scene.root.get(), scene.root.get());
  }
}

void BM_GridOf200SlideThumbnailsFromMemory(benchmark::State& state) { scrollGrid(state, GridKind::kThumbnails); }
void BM_GridOf200PlainImages(benchmark::State& state) { scrollGrid(state, GridKind::kPlainImages); }
void BM_GridOf200PlainImagesReused(benchmark::State& state) { scrollGrid(state, GridKind::kPlainImagesReused); }
BENCHMARK(BM_GridOf200SlideThumbnailsFromMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GridOf200PlainImages)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GridOf200PlainImagesReused)->Unit(benchmark::kMillisecond)->MinTime(2.0);

QByteArray stripQml(bool prints) {
  if (prints) {
    return R"(
import QtQuick
import Korvel
PhotoPrints {
    projectId: "p1"
    slides: JSON.stringify(Array.from({length: 20}, (_, i) => ({id: "s" + i, asset: "/assets/" + i + ".jpg"})))
    thumbnail: Component {
        Image {
            property string slide
            property int index
            fillMode: Image.PreserveAspectCrop
            source: "image://decoded/" + index
        }
    }
}
)";
  }
  return R"(
import QtQuick
Flickable {
    objectName: "scroll"
    contentWidth: 400 + 13 * 46.43
    contentHeight: 87
    Repeater {
        model: 20
        delegate: Image {
            required property int index
            x: 7 + index * 46.43; y: 5; width: 55.43; height: 77
            rotation: index % 2 ? 3 : -3
            antialiasing: true
            fillMode: Image.PreserveAspectCrop
            source: "image://decoded/" + index
        }
    }
}
)";
}

void scrollStrip(benchmark::State& state, bool prints) {
  qputenv("QT_QUICK_BACKEND", "software");
  Library::instance();
  Scene scene(stripQml(prints), QSize(400, 87));
  scene.show();
  const double most = scene.flick->property("contentWidth").toDouble() - 400;
  double x = 0, step = 40;
  timeShownFrames(state, scene, [&] {
    if (x + step > most || x + step < 0) step = -step;
    x += step;
    scene.flick->setProperty("contentX", x);
  });
}

void BM_StripOf20PhotoPrints(benchmark::State& state) { scrollStrip(state, true); }
void BM_RowOf20RotatedImages(benchmark::State& state) { scrollStrip(state, false); }
BENCHMARK(BM_StripOf20PhotoPrints)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RowOf20RotatedImages)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The Photo library page itself over a stand-in of its view-model: 5,000 photos as the view hands
// them to the grid (maps with the slide's JSON), their previews in memory (200 pictures, each shown
// by 25 photos), at 1180 × 850. The argument is the scroll per frame in pixels, 0 for a whole screen:
// 48 is a quick flick at 60 frames a second. Page and floor alike are shown (Scene::show).
QByteArray photoPageQml() {
  return QByteArray(R"(
import QtQuick
import Korvel
KorvelLibraryPages {
    id: pages
    property QtObject photoRows: null
    property int columns: 3
    view: QtObject {
        property string scope: ")") +
         QByteArray::fromStdString(Library::instance().scope) + R"("
        property QtObject library: QtObject {
            property string page: "photos"
            property string query: ""
            property bool locked: false
            property bool hasArchive: false
            property bool accountLibrary: false
            property var empty: ({})
            property QtObject photoRows: pages.photoRows
            property string photoCount: "5,000 photos"
            property var manageChoices: []
            property var slideshowCards: []
            property string slideshowCount: ""
            property var projectTiles: []
            property var drafts: []
            property string draftHeading: ""
            property var exportTiles: []
            property var exportLedger: null
            property QtObject exportsPanel: null
            function photoColumns(width) { return pages.columns }
            function draftColumns(width) { return 2 }
            function notePreview(id) {}
            function releaseDetails(id) {}
            function setQuery(query) {}
            function openPhoto(project, slide) {}
        }
    }
}
)";
}

void BM_PhotoLibraryPageOf5000(benchmark::State& state) {
  qputenv("QT_QUICK_BACKEND", "software");
  Library& library = Library::instance();
  CachedThumbnail::clearDecodedCache();
  const QSize size(1180, 850);
  Scene scene(photoPageQml(), size);
  QVariantList photos;
  photos.reserve(5000);
  for (int i = 0; i < 5000; ++i) {
    const int shown = i % kSlides;
    const Json slide{{"id", "s" + std::to_string(shown)}, {"asset", "/assets/" + std::to_string(shown) + ".jpg"}};
    photos.push_back(QVariantMap{{"projectId", QStringLiteral("p1")},
                                 {"slideId", QString::fromStdString("s" + std::to_string(shown))},
                                 {"slide", QString::fromStdString(slide.dump())},
                                 {"title", QStringLiteral("Photo %1").arg(i + 1)},
                                 {"name", QStringLiteral("Slideshow %1").arg(i / 10 + 1)}});
  }
  scene.root->setProperty("columns", photoGridColumns(size.width() - 32));
  LibraryRows rows;
  rows.set(int(photos.size()), [photos](int index) { return photos.at(index).toMap(); });
  scene.root->setProperty("photoRows", QVariant::fromValue<QObject*>(&rows));
  scene.frame();
  QQuickItem* grid = scene.root->findChild<QQuickItem*>(QStringLiteral("photoGrid"));
  if (!grid || !grid->isVisible()) {
    state.SkipWithError("the photo grid is not shown");
    return;
  }
  (void)library;
  scene.show();
  const double screen = grid->height();
  const double step = state.range(0) > 0 ? double(state.range(0)) : screen;
  const double most = grid->property("contentHeight").toDouble() - screen;
  // The first screens decode their memory copies; measured frames come after one pass over 40 screens.
  const Decodes firstDecodes;
  for (int i = 0; i < 40; ++i) {
    grid->setProperty("contentY", std::min(most, i * screen));
    scene.shownFrame();
  }
  firstDecodes.report(state, "first_pass", 40);
  const Decodes decodes;
  double y = 0;
  timeShownFrames(state, scene, [&] {
    y = y + step > most ? 0 : y + step;
    grid->setProperty("contentY", y);
  });
  decodes.report(state, "timed", double(state.iterations()));
  // The decodes the last frames handed to the workers land; then the pictures on screen.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  state.counters["picture_over_drawn"] = pictureOverDrawn(grid);
  state.counters["columns"] = double(photoGridColumns(size.width() - 32));
  state.counters["content_screens"] = most / screen + 1;
}
BENCHMARK(BM_PhotoLibraryPageOf5000)->Arg(0)->Arg(48)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor of the page: a plain GridView of the same 5,000 rows and cell size, each a rounded
// card with a decoded Image of the same pictures and its two lines of text, scrolled alike.
void BM_PhotoLibraryPageFloor(benchmark::State& state) {
  qputenv("QT_QUICK_BACKEND", "software");
  Library::instance();
  const QSize size(1180, 850);
  const int columns = photoGridColumns(size.width() - 32);
  Scene scene(QByteArray(R"(
import QtQuick
GridView {
    id: grid
    objectName: "scroll"
    property var photoList: []
    leftMargin: 16; rightMargin: 16
    cellWidth: (width - 32) / COLUMNS
    cellHeight: (cellWidth - 8) * 4 / 3 + 52
    cacheBuffer: cellWidth * 16 / 9
    clip: true
    model: photoList
    delegate: Item {
        id: tile
        required property var modelData
        required property int index
        width: grid.cellWidth; height: grid.cellHeight
        Rectangle {
            x: 4; width: parent.width - 8; height: parent.height - 10; radius: 16; color: "white"
            Column {
                width: parent.width; spacing: 4
                Image {
                    width: parent.width; height: width * 4 / 3
                    fillMode: Image.PreserveAspectCrop
                    source: "image://decoded/" + (tile.index % 200)
                }
                Text { width: parent.width; elide: Text.ElideRight; font.pixelSize: 12; font.bold: true; text: tile.modelData.title }
                Text { width: parent.width; elide: Text.ElideRight; font.pixelSize: 11; text: tile.modelData.name }
            }
        }
    }
}
)").replace("COLUMNS", QByteArray::number(columns)),
              size);
  QVariantList photos;
  photos.reserve(5000);
  for (int i = 0; i < 5000; ++i)
    photos.push_back(QVariantMap{{"title", QStringLiteral("Photo %1").arg(i + 1)},
                                 {"name", QStringLiteral("Slideshow %1").arg(i / 10 + 1)}});
  scene.root->setProperty("photoList", photos);
  scene.frame();
  QQuickItem* grid = scene.root.get();
  scene.show();
  const double screen = grid->height();
  const double step = state.range(0) > 0 ? double(state.range(0)) : screen;
  const double most = grid->property("contentHeight").toDouble() - screen;
  for (int i = 0; i < 40; ++i) {
    grid->setProperty("contentY", std::min(most, i * screen));
    scene.shownFrame();
  }
  double y = 0;
  timeShownFrames(state, scene, [&] {
    y = y + step > most ? 0 : y + step;
    grid->setProperty("contentY", y);
  });
}
BENCHMARK(BM_PhotoLibraryPageFloor)->Arg(0)->Arg(48)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The cloud photos page over 5,000 photos whose reads have all landed, at 1180 × 850, scrolled a
// screen a frame; its floor is plain Image items of the same decoded pictures in a GridView of the
// same cells. A first pass over every screen, outside the timing, lets each screen's pictures land
// before the next. The cells built a frame are counted outside the timing: the page's by its photos
// ("cloudPhoto"), the floor's by its cells.
constexpr int kCloudPhotos = 5000;

// The items on screen still without their picture: an Image not yet ready, a cloud photo not painted.
int unlandedOnScreen(QQuickItem* item, QQuickItem* view) {
  int waiting = 0;
  const QRectF box = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
  if (item->isVisible() && box.intersects(QRectF(0, 0, view->width(), view->height()))) {
    if (item->objectName() == QLatin1String("cloudPhoto") && !item->property("hasImage").toBool()) ++waiting;
    if (item->inherits("QQuickImage") && item->property("status").toInt() != 1) ++waiting;
  }
  for (QQuickItem* child : item->childItems()) waiting += unlandedOnScreen(child, view);
  return waiting;
}

// A decoded picture at the pixels a tile asked for, its corners rounded, made once a picture,
// size and corner. A read decodes in a worker, so the answer is not copied on the UI thread; the
// model counts the bytes each answer would hold.
QImage cloudPictureAt(int i, QSize pixels, int corner) {
  static auto* made = bench::keptForTheRun(new std::map<std::tuple<int, int, int, int>, QImage>);
  QImage& picture = (*made)[{i % kCloudPictures, pixels.width(), pixels.height(), corner}];
  if (picture.isNull()) picture = cloudTileOf(cloudPictures().at(QString::number(i % kCloudPictures)), pixels, corner);
  return picture;
}

// The cloud page's model over 5,000 photos, the first `read` of them read; the reads the page
// starts end at once with their pictures.
std::unique_ptr<CloudPhotosModel> cloudPhotosRead(int read) {
  Json list = Json::array();
  for (int i = 0; i < kCloudPhotos; ++i) list.push_back(Json{{"id", "ph_" + std::to_string(i)}, {"caption", "Photo " + std::to_string(i + 1)}});
  auto photos = std::make_unique<CloudPhotosModel>("https://account.korvel.app", nullptr, "tok", list);
  for (int i = 0; i < read; ++i) photos->photoRead(std::size_t(i), cloudPictures().at(QString::number(i % kCloudPictures)));
  CloudPhotosModel* model = photos.get();
  photos->readTile = [model](std::size_t index, QSize pixels) {
    model->photoRead(index, cloudPictureAt(int(index), pixels, model->tileCorner()));
  };
  return photos;
}

// Shows the scene (the page given `photos`) and answers its grid, or null with the benchmark
// skipped when the grid is not shown.
QQuickItem* showCloudGrid(benchmark::State& state, Scene& scene, CloudPhotosModel* photos) {
  if (photos) scene.root->setProperty("photos", QVariant::fromValue<QObject*>(photos));
  scene.frame();
  QQuickItem* grid = scene.root->findChild<QQuickItem*>(QStringLiteral("cloudPhotosGrid"));
  if (!grid || !grid->isVisible()) {
    state.SkipWithError("the cloud photos grid is not shown");
    return nullptr;
  }
  scene.show();
  return grid;
}

void scrollCloudPhotos(benchmark::State& state, bool page) {
  qputenv("QT_QUICK_BACKEND", "software");
  Library::instance();
  const QSize size(1180, 850);
  // The page's own sizes: 12 and 6 at the sides, tiles at most 190 wide and 6 apart under a 60 header.
  const double width = size.width() - 18;
  const int columns = std::max(1, int(std::ceil((width + 6) / (190 + 6))));
  const double tile = (width - (columns - 1) * 6) / columns;
  const std::unique_ptr<CloudPhotosModel> photos = page ? cloudPhotosRead(0) : nullptr;
  const QByteArray qml = page ? QByteArray(R"(
import QtQuick
import Korvel
CloudPhotosPage {}
)")
                              : QByteArray(R"(
import QtQuick
Item {
    GridView {
        id: grid
        objectName: "cloudPhotosGrid"
        x: 12; y: 60; width: COLUMNS * cellWidth; height: parent.height - 60
        clip: true
        cellWidth: TILE + 6
        cellHeight: TILE / 0.7 + 6
        model: COUNT
        delegate: Item {
            id: cell
            objectName: "cell"
            required property int index
            width: TILE; height: TILE / 0.7
            Image {
                anchors.fill: parent
                fillMode: Image.PreserveAspectCrop
                source: "image://cloud/" + (cell.index % PICTURES)
            }
        }
    }
}
)")
                                    .replace("COLUMNS", QByteArray::number(columns))
                                    .replace("TILE", QByteArray::number(tile, 'g', 10))
                                    .replace("COUNT", QByteArray::number(kCloudPhotos))
                                    .replace("PICTURES", QByteArray::number(kCloudPictures));
  Scene scene(qml, size);
  QQuickItem* grid = showCloudGrid(state, scene, photos.get());
  if (!grid) return;
  const double screen = grid->height();
  const double most = grid->property("contentHeight").toDouble() - screen;
  const auto settle = [&] {
    QElapsedTimer waited;
    waited.start();
    while (unlandedOnScreen(grid, grid) > 0 && waited.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  settle();
  if (photos) {
    state.counters["reads_opened"] = photos->readsStarted();
    state.counters["tile_mb_opened"] = double(photos->tileBytes()) / (1024 * 1024);
  }
  for (double y = screen; y <= most; y += screen) {
    grid->setProperty("contentY", y);
    scene.shownFrame();
    settle();
  }
  if (photos) {
    state.counters["reads_at_end"] = photos->readsStarted();
    state.counters["tile_mb_at_end"] = double(photos->tileBytes()) / (1024 * 1024);
  }
  grid->setProperty("contentY", 0);
  scene.shownFrame();
  settle();
  const int readsBefore = photos ? photos->readsStarted() : 0;
  timeScreenAFrame(state, scene, grid, screen, most, page ? QStringLiteral("cloudPhoto") : QStringLiteral("cell"));
  if (photos) state.counters["reads_a_frame"] = double(photos->readsStarted() - readsBefore) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["columns"] = columns;
  state.counters["content_screens"] = most / screen + 1;
  state.counters["unlanded_on_screen_at_end"] = unlandedOnScreen(grid, grid);
}
// The cloud photos page at rest on its first screen while the reads of the other photos land, one
// a frame (as they do after the first screen's): each iteration hands the model one read of a photo
// off the screen and renders the frame.
void BM_CloudPhotosPageReadsLanding(benchmark::State& state) {
  qputenv("QT_QUICK_BACKEND", "software");
  Library::instance();
  constexpr int kShown = 60;  // more than the first screen holds
  const std::unique_ptr<CloudPhotosModel> photos = cloudPhotosRead(kShown);
  const auto& pictures = cloudPictures();
  Scene scene(QByteArray("import QtQuick\nimport Korvel\nCloudPhotosPage {}\n"), QSize(1180, 850));
  if (!showCloudGrid(state, scene, photos.get())) return;
  int next = kShown;
  timeShownFrames(state, scene, [&] {
    photos->photoRead(std::size_t(next), pictures.at(QString::number(next % kCloudPictures)));
    ++next;
  });
}
BENCHMARK(BM_CloudPhotosPageReadsLanding)->Unit(benchmark::kMillisecond)->Iterations(1500);

// Its floor: a plain Qt model of the same rows in a GridView of the same cells, one row's state set
// a frame as each read lands.
void BM_CloudPhotosReadsLandingFloor(benchmark::State& state) {
  qputenv("QT_QUICK_BACKEND", "software");
  Library::instance();
  Scene scene(QByteArray(R"(
import QtQuick
Item {
    function land(i) { rows.setProperty(i, "state", "ready") }
    ListModel { id: rows }
    Component.onCompleted: {
        for (let i = 0; i < COUNT; ++i) rows.append({state: i < 60 ? "ready" : "loading"})
    }
    GridView {
        objectName: "cloudPhotosGrid"
        x: 12; y: 60; width: 6 * cellWidth; height: parent.height - 60
        clip: true
        cellWidth: 194.7; cellHeight: 188.7 / 0.7 + 6
        model: rows
        delegate: Item {
            id: cell
            required property int index
            required property string state
            width: 188.7; height: 188.7 / 0.7
            Image {
                anchors.fill: parent
                visible: cell.state === "ready"
                fillMode: Image.PreserveAspectCrop
                source: "image://cloud/" + (cell.index % PICTURES)
            }
        }
    }
}
)").replace("COUNT", QByteArray::number(kCloudPhotos)).replace("PICTURES", QByteArray::number(kCloudPictures)),
              QSize(1180, 850));
  scene.show();
  int next = 60;
  timeShownFrames(state, scene, [&] { QMetaObject::invokeMethod(scene.root.get(), "land", Q_ARG(QVariant, next++)); });
}
BENCHMARK(BM_CloudPhotosReadsLandingFloor)->Unit(benchmark::kMillisecond)->Iterations(1500);

void BM_CloudPhotosPageOf5000(benchmark::State& state) { scrollCloudPhotos(state, true); }
void BM_CloudPhotosPageFloor(benchmark::State& state) { scrollCloudPhotos(state, false); }
BENCHMARK(BM_CloudPhotosPageOf5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CloudPhotosPageFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace korvel
