// The Processing page at ten times a busy creator's data: 1,000 slideshows of five photos, 400 of
// them queued in a batch (their photos queued or running), 300 exports. Each iteration is one
// refresh as the page meets it: one queued slideshow's next photo finishes, the dashboard takes the
// new list and rebuilds, and the page reads it.
//  - BM_ProcessingPageCards: the view's page cards after the rebuild, without a window.
//  - BM_ProcessingRailRead: what the home's rail reads at the same refresh (summary and layout).
//  - BM_ProcessingPageFrame: the same rebuild with the page shown offscreen (software renderer):
//    the rebuild, the page's update and one frame.
//  - BM_ProcessingPageOpen: the page given its view, as the dashboard shows it, its first frame and
//    the turns and frames until every card it made is whole; then let go of again (untimed).
//  - BM_ProcessingPagePlainModelFrame: the floor: a QStandardItemModel of the same rows' texts in a
//    ListView of plain texts, one row's status changed, and one frame.
//  - BM_ProcessingPagePlainModelOpen: the floor of the open: that list given its model, one frame.
//  - BM_ProcessingPageColdBuild: the page's first build of its cards, a slice a turn; its floor
//    BM_ProcessingPagePlainModelBuild: a plain model of the same texts, made at once.
//  - BM_ProcessingPageScroll: the page shown with its photos' previews in the store's memory,
//    scrolled a screen a frame (argument 1: the page keeps its cards and hands them the rows that
//    scroll in, as the App's page does; 0: it builds every card that comes into view); its floor
//    BM_ProcessingPagePlainModelScroll: the plain list of the same texts scrolled alike.
// Counter longest_ms: the longest single iteration, the UI thread's longest stretch of the run.
#include "dashboard/dashboard_model.h"
#include "dashboard/dashboard_view.h"
#include "dashboard/processing_cards.h"
#include "library/export_record.h"
#include "api/korvel_api.h"
#include "photos/korvel_preview_jpeg.h"
#include "photos/korvel_thumbnail_cache.h"
#include "views/ui/korvel_photo_provider.h"

#include "bench_frames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvel {
namespace {

constexpr int kSlideshows = 1000, kQueued = 400, kPhotos = 5, kExports = 300;

// A slideshow; a queued one has `done` of its photos finished and the next one running.
Json slideshow(int i, int done) {
  const bool queued = i < kQueued;
  const std::string id = "busy-" + std::to_string(i);
  Json slides = Json::array();
  for (int s = 0; s < kPhotos; ++s) {
    Json slide{{"id", id + "-s" + std::to_string(s + 1)}, {"title", "Photo " + std::to_string(s + 1)}};
    const bool finished = !queued || s < done;
    slide["status"] = finished ? "complete" : s == done ? "running" : "queued";
    if (finished) slide["asset"] = "assets/" + id + "-" + std::to_string(s) + ".png";
    slides.push_back(std::move(slide));
  }
  return {{"id", id},
          {"name", "Slideshow " + std::to_string(i + 1)},
          {"created", 1.7e9 + i * 60.0},
          {"updated", 1.7e9 + i * 60.0 + done},
          {"variant", {{"name", "Standard"}}},
          {"slides", std::move(slides)}};
}

struct Page {
  QTemporaryDir folder;
  std::unique_ptr<DashboardModel> model;
  std::unique_ptr<DashboardView> view;
  std::vector<ProjectRef> records;
  std::vector<int> done = std::vector<int>(kQueued, 1);
  int next = 0;

  Page() {
    model = std::make_unique<DashboardModel>(DashboardConfiguration{}, DashboardServices{});
    for (int e = 0; e < kExports; ++e) {
      ExportRecord record;
      record.id = "export-" + std::to_string(e);
      record.projectId = "busy-" + std::to_string(kQueued + e);
      record.name = "Slideshow " + std::to_string(kQueued + e + 1);
      record.files = {"01.png"};
      record.created = 1767000000000 + e * 1000;
      fields().exports.push_back(std::move(record));
    }
    ++fields().exportsGeneration;
    for (int i = 0; i < kSlideshows; ++i) records.push_back(makeProject(slideshow(i, i < kQueued ? 1 : kPhotos)));
    fields().projects = makeProjectList(records);
    // The dashboard on its Processing section: the view makes the page's cards only while it is open.
    fields().section = QStringLiteral("Processing");
    view = std::make_unique<DashboardView>(model.get());
  }
  DashboardFields& fields() { return const_cast<DashboardFields&>(model->fields()); }
  // A refresh: the next queued slideshow's running photo finished (the queue wraps around).
  void progress() {
    const int i = next;
    next = (next + 1) % kQueued;
    done[std::size_t(i)] = done[std::size_t(i)] % (kPhotos - 1) + 1;
    records[std::size_t(i)] = makeProject(slideshow(i, done[std::size_t(i)]));
    fields().projects = makeProjectList(records);
    Q_EMIT model->changed();  // what the dashboard's rebuild tells its views
  }
};

void reportLongest(benchmark::State& state, double longestMs, qsizetype cards) {
  state.counters["longest_ms"] = longestMs;
  state.counters["cards"] = double(cards);
}

void BM_ProcessingPageCards(benchmark::State& state) {
  Page page;
  qsizetype cards = 0;
  double longest = 0;
  QElapsedTimer timer;
  for (auto _ : state) {
    timer.start();
    page.progress();
    page.view->processingPage();  // the header, as the page reads it
    cards = page.view->processingPageCards().size();
    longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
  }
  reportLongest(state, longest, cards);
}
BENCHMARK(BM_ProcessingPageCards)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the home's rail reads at each of those refreshes, also while the Processing page covers it:
// the summary and the rail's layout.
void BM_ProcessingRailRead(benchmark::State& state) {
  Page page;
  double longest = 0;
  QElapsedTimer timer;
  for (auto _ : state) {
    timer.start();
    page.progress();
    benchmark::DoNotOptimize(page.view->processingSummary().size());
    benchmark::DoNotOptimize(page.view->processingRailLayout(900, 1, 1180).size());
    longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
  }
  reportLongest(state, longest, page.view->processingSummary().value(QStringLiteral("cards")).toList().size());
}
BENCHMARK(BM_ProcessingRailRead)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Window {
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;

  Window(const QByteArray& qml, QObject* context, const std::function<void(QQmlEngine&)>& prepare = {}) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (prepare) prepare(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("benchView"), context);
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/ProcessingPageBench.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!root) qFatal("%s", qPrintable(component.errorString()));
    window.resize(1180, 850);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1180, 850));
    show();
    frame();
  }
  ~Window() {
    root.reset();
    QCoreApplication::processEvents();
  }
  // Shown, as a user's window is, so a frame is the render loop's own: it renders what changed
  // into the window's backing store and flushes it (offscreen, the flush copies nothing). A grab
  // renders the whole window afresh into a new image, which no user's frame pays. The frames the
  // window asks for itself are held back for render(), so a frame is timed as a stretch of its
  // own and never inside the events before it, as the App's loop renders in a turn of its own.
  struct OwnFramesHeld : QObject {
    bool rendering = false;
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::UpdateRequest && !rendering; }
  } held;
  void show() {
    window.installEventFilter(&held);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.isExposed() && waited.elapsed() < 5000) QCoreApplication::processEvents();
    if (!window.isExposed()) qFatal("the window was not exposed");
  }
  void render() {
    held.rendering = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
    held.rendering = false;
  }
  void frame() {
    QCoreApplication::processEvents();
    render();
  }
  // A frame as the App's running loop meets it: the views a scroll let go of are deleted in its
  // next turn (a bare processEvents() never deletes them), then the frame.
  void shownFrame() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    render();
  }
};

// Whether the page shows every card it made whole: its cards' maps made, and its cards.
bool pageWhole(const Window& shown, DashboardView* view) {
  static const QString queue = QStringLiteral("processing-builds");
  const QObject* builds = shown.root->findChild<QObject*>(queue);
  if (!builds) qFatal("the page has no build queue");
  return builds->property("idle").toBool() &&
         !(view && view->processingPreparation().value(QStringLiteral("preparing")).toBool());
}

// The page as the dashboard shows it, given `view` (null: the page before it opens), whole.
std::unique_ptr<Window> processingPage(DashboardView* view) {
  auto shown = std::make_unique<Window>(R"(
import QtQuick
import Korvel
KorvelProcessingPage { view: benchView; reducedMotion: true }
)",
                                        view);
  while (!pageWhole(*shown, view)) shown->frame();
  return shown;
}

void BM_ProcessingPageFrame(benchmark::State& state) {
  Page page;
  const std::unique_ptr<Window> shown = processingPage(page.view.get());
  double longest = 0;
  QElapsedTimer timer;
  for (auto _ : state) {
    timer.start();
    page.progress();
    shown->frame();
    longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
  }
  reportLongest(state, longest, page.view->processingPageCards().size());
}
BENCHMARK(BM_ProcessingPageFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// An open, timed until the page is whole: `open` (the page given its view or model), then the
// event loop's turns and the frames between them until `whole`, each timed as a stretch of its
// own. first: the open, the events it posted and the first frame together; longest: the longest
// stretch. Then `close` (untimed).
struct OpenTimes {
  double first = 0, longest = 0;
  void report(benchmark::State& state, qsizetype cards) const {
    state.counters["first_ms"] = first;
    reportLongest(state, longest, cards);
  }
};
void timeOpens(benchmark::State& state, OpenTimes& times, Window& shown, const std::function<void()>& open,
               const std::function<bool()>& whole, const std::function<void()>& close) {
  QElapsedTimer timer, stretch;
  const auto measured = [&](const auto& step) {
    stretch.start();
    step();
    times.longest = std::max(times.longest, double(stretch.nsecsElapsed()) / 1e6);
  };
  for (auto _ : state) {
    timer.start();
    measured(open);
    for (bool opening = true; opening || !whole(); opening = false) {
      measured([] { QCoreApplication::processEvents(); });
      measured([&] { shown.render(); });
      if (opening) times.first = std::max(times.first, double(timer.nsecsElapsed()) / 1e6);
    }
    state.PauseTiming();
    close();
    // What the page let go of goes now, as the App's running event loop deletes it on the next
    // turn; a bare processEvents() at the top level never does, and the leftovers of every open
    // would slow each later garbage collection.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shown.frame();
    state.ResumeTiming();
  }
}

// Until every card the page made is whole: the cards are made a few at a time (the first open
// also makes the cards' maps, a slice a turn).
void BM_ProcessingPageOpen(benchmark::State& state) {
  Page page;
  const std::unique_ptr<Window> shown = processingPage(nullptr);
  OpenTimes times;
  timeOpens(
      state, times, *shown,
      [&] { shown->root->setProperty("view", QVariant::fromValue<QObject*>(page.view.get())); },
      [&] { return pageWhole(*shown, page.view.get()); },
      [&] { shown->root->setProperty("view", QVariant::fromValue<QObject*>(nullptr)); });
  times.report(state, page.view->processingPageCards().size());
}
BENCHMARK(BM_ProcessingPageOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor's rows: the same cards' texts in a plain model.
void fillPlainRows(QStandardItemModel& rows, const QVariantList& cards) {
  rows.setItemRoleNames({{Qt::UserRole + 1, "title"}, {Qt::UserRole + 2, "time"},
                         {Qt::UserRole + 3, "statusLine"}, {Qt::UserRole + 4, "location"}});
  for (const QVariant& value : cards) {
    const QVariantMap card = value.toMap();
    auto* item = new QStandardItem;
    item->setData(card.value(QStringLiteral("title")), Qt::UserRole + 1);
    item->setData(card.value(QStringLiteral("time")), Qt::UserRole + 2);
    item->setData(card.value(QStringLiteral("statusLine")), Qt::UserRole + 3);
    item->setData(card.value(QStringLiteral("location")), Qt::UserRole + 4);
    rows.appendRow(item);
  }
}

const char* const kPlainList = R"(
import QtQuick
ListView {
  model: benchView
  spacing: 12
  delegate: Column {
    required property string title
    required property string time
    required property string statusLine
    required property string location
    width: ListView.view.width
    Text { text: title; font.pixelSize: 16; font.bold: true }
    Text { text: time; font.pixelSize: 12 }
    Rectangle { width: 300; height: 68; color: "#EEE" }
    Text { text: statusLine; font.pixelSize: 13 }
    Text { text: location; font.pixelSize: 12 }
  }
}
)";

// The floor's page: the plain list of the same cards' texts, given its model from the start or
// waiting for it.
struct PlainPage {
  Page page;
  QStandardItemModel rows;
  std::unique_ptr<Window> shown;
  explicit PlainPage(bool given) {
    fillPlainRows(rows, page.view->processingPageCards());
    shown = std::make_unique<Window>(kPlainList, given ? &rows : nullptr);
  }
};

void BM_ProcessingPagePlainModelFrame(benchmark::State& state) {
  PlainPage plain(true);
  QStandardItemModel& rows = plain.rows;
  double longest = 0;
  int next = 0;
  QElapsedTimer timer;
  for (auto _ : state) {
    timer.start();
    QStandardItem* item = rows.item(next);
    const QString status = item->data(Qt::UserRole + 3).toString();
    item->setData(status.endsWith(QLatin1Char('.')) ? status.chopped(1) : status + QLatin1Char('.'), Qt::UserRole + 3);
    next = (next + 1) % std::max(1, rows.rowCount());
    plain.shown->frame();
    longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
  }
  reportLongest(state, longest, rows.rowCount());
}
BENCHMARK(BM_ProcessingPagePlainModelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the open: the same plain list given its model, whole at its first frame.
void BM_ProcessingPagePlainModelOpen(benchmark::State& state) {
  PlainPage plain(false);
  OpenTimes times;
  timeOpens(
      state, times, *plain.shown,
      [&] { plain.shown->root->setProperty("model", QVariant::fromValue<QObject*>(&plain.rows)); },
      [] { return true; }, [&] { plain.shown->root->setProperty("model", QVariant()); });
  times.report(state, plain.rows.rowCount());
}
BENCHMARK(BM_ProcessingPagePlainModelOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page's first build of its 1,000 cards, as the page's open meets it: a view of its own (the
// rail has already read the entries), its cards' model asked for, and the event loop's turns
// until the cards are made, each turn timed as a stretch. Counter longest_ms: the longest.
void BM_ProcessingPageColdBuild(benchmark::State& state) {
  Page page;
  double longest = 0;
  QElapsedTimer stretch;
  const auto measured = [&](const auto& step) {
    stretch.start();
    step();
    longest = std::max(longest, double(stretch.nsecsElapsed()) / 1e6);
  };
  for (auto _ : state) {
    state.PauseTiming();
    page.view = std::make_unique<DashboardView>(page.model.get());
    (void)page.view->processingSummary();
    state.ResumeTiming();
    measured([&] { (void)page.view->processingCards(); });
    while (page.view->processingPreparation().value(QStringLiteral("preparing")).toBool())
      measured([] { QCoreApplication::processEvents(); });
  }
  reportLongest(state, longest, static_cast<ProcessingCardsModel*>(page.view->processingCards())->count());
}
BENCHMARK(BM_ProcessingPageColdBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the cold build: a plain model of the same cards' texts, made at once.
void BM_ProcessingPagePlainModelBuild(benchmark::State& state) {
  Page page;
  const QVariantList cards = page.view->processingPageCards();
  double longest = 0;
  QElapsedTimer timer;
  for (auto _ : state) {
    state.PauseTiming();
    auto rows = std::make_unique<QStandardItemModel>();
    state.ResumeTiming();
    timer.start();
    fillPlainRows(*rows, cards);
    longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
    state.PauseTiming();
    rows.reset();
    state.ResumeTiming();
  }
  reportLongest(state, longest, qsizetype(cards.size()));
}
BENCHMARK(BM_ProcessingPagePlainModelBuild)->Unit(benchmark::kMillisecond)->UseRealTime();


// The scroll of the page: a screen a frame over the first kScrollScreens screens (whose photos'
// previews fit in the store's memory, 2,000 entries), the page holding all 1,000 cards.
constexpr int kScrollScreens = 100;

// The page's photos' previews in a store's memory, as a page seen before finds them: small
// pictures in the grid level, for the cards of the first screens (the store keeps 2,000).
struct Pictures {
  QTemporaryDir temp;
  std::unique_ptr<KorvelThumbnailCache> store;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::string scope;
  explicit Pictures(const QVariantList& cards, int count) {
    KorvelThumbnailCache::Environment environment;
    environment.cacheFolder = [this] { return temp.path(); };
    store = std::make_unique<KorvelThumbnailCache>(std::move(environment));
    KorvelThumbnailCache::overrideInstance(store.get());
    api->workspace = "processing:bench";
    scope = api->imageCacheScope();
    int n = 0;
    for (const QVariant& value : cards.mid(0, count)) {
      const QVariantMap card = value.toMap();
      const std::string id = card.value(QStringLiteral("id")).toString().toStdString();
      for (const QVariant& photo : card.value(QStringLiteral("slides")).toList()) {
        const QVariantMap map = photo.toMap();
        if (!map.value(QStringLiteral("hasAsset")).toBool()) continue;
        const Json slide = Json::parse(map.value(QStringLiteral("slide")).toString().toStdString());
        QImage image(90, 160, QImage::Format_RGB32);
        image.fill(QColor::fromHsl((n++ * 37) % 360, 120, 150));
        store->storeInMemory_(KorvelThumbnailCache::slideKey_(scope, id, slide.value("id", std::string()),
                                                              KorvelThumbnailCache::slideSignature(slide), true),
                              *encodePreviewOnWhite(image, true), true);
      }
    }
  }
  ~Pictures() { KorvelThumbnailCache::overrideInstance(nullptr); }
  void install(QQmlEngine& engine) const {
    auto* photos = new KorvelPhotoProvider();
    engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), photos);
    photos->connections().add(api);
  }
};

// The page's cards on screen still shown as their outline, waiting for their turn to be made.
int outlinesOnScreen(QQuickItem* page) {
  const QRectF screen(0, page->property("contentY").toReal(), page->width(), page->height());
  int outlines = 0;
  for (QQuickItem* card : page->property("contentItem").value<QQuickItem*>()->childItems()) {
    if (!card->property("cardId").isValid() || card->property("pooled").toBool()) continue;
    if (QRectF(card->x(), card->y(), card->width(), card->height()).intersects(screen) &&
        !card->property("made").value<QQuickItem*>())
      ++outlines;
  }
  return outlines;
}

// What the scene graph walks a frame when the page's content moves: the items under it (each a
// node of the scene) and those among them that draw, hidden ones included.
void countItems(QQuickItem* item, int& items, int& drawing) {
  ++items;
  if (item->flags() & QQuickItem::ItemHasContents) ++drawing;
  for (QQuickItem* child : item->childItems()) countItems(child, items, drawing);
}

// Scrolls `page` (a ListView whose content starts at `top`) a screen a frame over `screens`
// screens and back to the top: a first pass, untimed, lets each screen's cards be made and its
// pictures land before the next (`settled`); the measured pass then counts, after each frame, the
// cells built (`cells`) and what the frame showed unfinished (`unfinished`, added up). Counter
// scroll_ms_a_frame: the frame's scroll alone (the view's layout of its new place), the rest of the
// frame being the events and the render.
template <class Settled, class Unfinished>
void scrollScreens(benchmark::State& state, Window& shown, QQuickItem* page, double top, int screens,
                   std::vector<std::pair<std::string, bench::NewCells>>& cells, Settled settled,
                   Unfinished unfinished) {
  const double screen = page->height();
  const double most = std::min(double(screens - 1) * screen,
                               page->property("contentHeight").toDouble() - screen);
  const auto settle = [&] {
    QElapsedTimer waited;
    waited.start();
    while (!settled() && waited.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      shown.shownFrame();
    }
  };
  for (double y = 0; y <= most; y += screen) {
    page->setProperty("contentY", top + y);
    shown.shownFrame();
    settle();
  }
  page->setProperty("contentY", top);
  shown.shownFrame();
  settle();
  for (auto& [label, c] : cells) {
    c.look();
    c.made = 0;
  }
  double y = 0, scrollMs = 0;
  std::vector<double> unfinishedTotal;
  QElapsedTimer scroll;
  bench::timeShownFrames(
      state, shown,
      [&] {
        y = y + screen > most ? 0 : y + screen;
        // The view lays out its new place at once: its cells built, reused and bound again.
        scroll.start();
        page->setProperty("contentY", top + y);
        scrollMs += double(scroll.nsecsElapsed()) / 1e6;
      },
      [&] {
        for (auto& [label, c] : cells) c.look();
        const std::vector<double> now = unfinished();
        unfinishedTotal.resize(now.size());
        for (std::size_t i = 0; i < now.size(); ++i) unfinishedTotal[i] += now[i];
      });
  const double frames = std::max<double>(1, double(state.iterations()));
  for (const auto& [label, c] : cells) state.counters[label + "_built_a_frame"] = double(c.made) / frames;
  state.counters["scroll_ms_a_frame"] = scrollMs / frames;
  int items = 0, drawing = 0;
  countItems(page->property("contentItem").value<QQuickItem*>(), items, drawing);
  state.counters["content_items"] = items;
  state.counters["content_drawing_items"] = drawing;
  state.counters["screens"] = most / screen + 1;
  state.counters["unfinished_a_frame"] = unfinishedTotal.empty() ? 0 : unfinishedTotal[0] / frames;
  if (unfinishedTotal.size() > 1) state.counters["waiting_previews_a_frame"] = unfinishedTotal[1] / frames;
}

void BM_ProcessingPageScroll(benchmark::State& state) {
  const bool reuse = state.range(0) != 0;
  qputenv("QT_QUICK_BACKEND", "software");
  Page page;
  const QVariantList cards = page.view->processingPageCards();
  // The cards of the scrolled screens and a few more (about three cards a screen).
  Pictures pictures(cards, kScrollScreens * 3 + 12);
  auto shown = std::make_unique<Window>(
      QByteArray(R"(
import QtQuick
import Korvel
KorvelProcessingPage { view: benchView; reducedMotion: true; scope: "SCOPE"; reuseItems: REUSE }
)")
          .replace("SCOPE", QByteArray::fromStdString(pictures.scope))
          .replace("REUSE", reuse ? "true" : "false"),
      page.view.get(), [&](QQmlEngine& engine) { pictures.install(engine); });
  while (!pageWhole(*shown, page.view.get())) shown->frame();
  QQuickItem* root = shown->root.get();
  QQuickItem* content = root->property("contentItem").value<QQuickItem*>();
  std::vector<std::pair<std::string, bench::NewCells>> cells{
      {"cards", {content, 0, QStringLiteral("processing-animation-"), true}},
      {"photos", {content, 0, QStringLiteral("progress-thumb-"), true}}};
  scrollScreens(
      state, *shown, root, root->property("topY").toDouble(), kScrollScreens, cells,
      [&] { return pageWhole(*shown, page.view.get()) && bench::waitingOnScreen(root, root) == 0; },
      [&] { return std::vector<double>{double(outlinesOnScreen(root)), double(bench::waitingOnScreen(root, root))}; });
  state.counters["cards"] = double(cards.size());
}
BENCHMARK(BM_ProcessingPageScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor of the scroll: the plain list of the same cards' texts, its rows named for the count.
void BM_ProcessingPagePlainModelScroll(benchmark::State& state) {
  qputenv("QT_QUICK_BACKEND", "software");
  Page page;
  QStandardItemModel rows;
  fillPlainRows(rows, page.view->processingPageCards());
  Window shown(QByteArray(kPlainList).replace("delegate: Column {", "delegate: Column {\n    objectName: \"cell\""),
               &rows);
  QQuickItem* root = shown.root.get();
  std::vector<std::pair<std::string, bench::NewCells>> cells{
      {"rows", {root->property("contentItem").value<QQuickItem*>()}}};
  scrollScreens(
      state, shown, root, root->property("originY").toDouble(), kScrollScreens, cells, [] { return true; },
      [] { return std::vector<double>{}; });
  state.counters["cards"] = double(rows.rowCount());
}
BENCHMARK(BM_ProcessingPagePlainModelScroll)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace korvel
