// The batch composer's sheet and the queue actions, offscreen, as a user sees them: the empty
// sheet, loaded rows with a problem line, the locked sheet, the cost confirmation and each form of
// the actions. Each is saved as a PNG; no QML warning is allowed.
#include "batches/batch_composer.h"
#include "batches/batch_queue_actions.h"
#include "batches/batch_review.h"
#include "batches/batch_workspace.h"

#include "api/korvel_api.h"
#include "base/completer.h"
#include "base/platform/platform_plugins.h"
#include "base/text_units.h"
#include "batches/batch_workflow.h"
#include "cloud/preference_scope.h"
#include "creation/ui/creation_views.h"
#include "demo/korvel_showcase_backend.h"
#include "device_backend/background_leases.h"
#include "overlay_tasks/overlay_task.h"
#include "support/async.h"
#include "support/memory_platform.h"
#include "support/render.h"
#include "views/ui/korvel_photo_provider.h"
#include "photos/korvel_thumbnail_cache.h"
#include "photos/ui/korvel_preview_provider.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// Loads one QML component into its own window and gathers the QML warnings it raises. The
// destructor fails the test on a warning, so ending a View's scope is itself a check.
struct View {
  // Without a photos connection no image providers are registered, which suits views that draw no
  // pictures. With one, stored photos and previews are both served through that same connection.
  View(const char* file, QVariantMap properties, QSize size, QColor background = QColor(0x30, 0x2c, 0x36),
       std::shared_ptr<KorvelApi> photos = nullptr) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (photos) {
      // The engine takes ownership of an image provider once it is added, hence the bare new with
      // no matching delete.
      auto* stored = new KorvelPhotoProvider();
      stored->connections().add(photos);
      engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), stored);
      engine.addImageProvider(QString::fromLatin1(kPreviewProviderId),
                              new KorvelPreviewProvider([photos](const std::string&) { return photos; }));
    }
    // Connected before the component is created, so that warnings raised while it is being built
    // are collected too.
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings.append(e.toString());
    });
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/") + file));
    // The properties are handed over at creation, so bindings find their sheet, card or workspace
    // at their first evaluation instead of a null that would raise a warning.
    item.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    // A fatal ASSERT returns from the function and cannot be used in a constructor. This records
    // the failure and the constructor stops early, so a test has to assert view.item before going
    // on.
    EXPECT_TRUE(item) << component.errorString().toStdString();
    window.resize(size);
    window.setColor(background);
    if (!item) return;
    // This sets the visual parent alone; the unique_ptr goes on owning the item.
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(size));
  }
  // Warnings are judged first, then the item is dropped while the warnings list still exists,
  // because the connected lambda appends to it. Left to member destruction, the list would go
  // before the item.
  ~View() {
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    item.reset();
    testing::releaseWindowContent(window);
  }
  // Through the visual tree: a repeater's rows are not its QObject children.
  QQuickItem* child(const QString& name) const { return find(item.get(), name); }
  // Searches depth first, the item itself before its children, and returns the first match or null
  // when no item has the name.
  static QQuickItem* find(QQuickItem* at, const QString& name) {
    if (!at) return nullptr;
    if (at->objectName() == name) return at;
    for (QQuickItem* c : at->childItems())
      if (QQuickItem* found = find(c, name)) return found;
    return nullptr;
  }
  // Spins before rendering so that changes the test has just made can reach the picture.
  void shoot(const QString& name) {
    testing::spin(120);
    testing::savePng(testing::renderWindow(window), name + ".png");
  }
  // Declared first and so destroyed last: the window and the item made by this engine go before
  // it.
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> item;
  QStringList warnings;
};

// Answers "/products/detail" from a table by the link.
class Products final : public LocalImageStore {
 public:
  std::map<std::string, Json> replies;
  // Claims each path, so requests the composer makes on the side end up here as well and get a
  // plain ok.
  bool handles(const std::string&) const override { return true; }
  // Looks for a "url" entry in the query and answers with its table row. An unknown link, or a
  // call with no query, ends in the exception, whose text the composer then shows as that row's
  // problem line.
  Task<Json> request(std::string, std::string path, Body, std::optional<KorvelQuery> query) override {
    if (path != "/products/detail") co_return Json{{"ok", true}};
    for (const auto& [k, v] : query.value_or(KorvelQuery{}))
      if (k == "url" && replies.count(v)) co_return Json(replies[v]);
    throw ApiException("This product listing is no longer available.");
  }
  // Every stored picture: a plain sand-coloured photo.
  Task<QByteArray> bytes(std::string) override {
    QImage picture(104, 132, QImage::Format_RGB32);
    picture.fill(QColor(0xC9, 0xB8, 0x96));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    co_return png;
  }
};

TEST(BatchComposerRender, EmptyLoadedLockedAndConfirmation) {
  // Comes before the api and the queue so that they find the in-memory preferences, which the test
  // later makes fail for one key.
  testing::ScopedMemoryPlatform platform;
  auto api = KorvelApi::create();
  auto products = std::make_shared<Products>();
  api->localStore = products;
  const std::string lamp = "https://www.tiktok.com/view/product/1729000000000000001";
  const std::string tote = "https://www.tiktok.com/view/product/1729000000000000002";
  const std::string gone = "https://www.tiktok.com/view/product/1729000000000000003";
  products->replies[lamp] = {{"id", "p1"},
                             {"title", "Adjustable Brass Desk Lamp with Warm Dimmable Light"},
                             {"references", {"https://p16.tiktokcdn.com/lamp.jpg"}}};
  // The listing has no reference photos and just the first variant has an image. Option 0
  // therefore gives the row a photo, while option 1 leaves it with none, which the test uses to
  // raise and clear a problem.
  products->replies[tote] = {{"id", "p2"},
                             {"title", "Everyday Canvas Tote"},
                             {"references", Json::array()},
                             {"variants", {Json{{"id", "v1"}, {"name", "Natural"}, {"image", "products/tote-natural.png"}},
                                           Json{{"id", "v2"}, {"name", "Olive"}}}}};
  auto queue = std::make_shared<BatchQueue>(api, std::nullopt, std::make_shared<BackgroundCoordinator>());
  BatchComposerEnvironment env;
  env.api = api;
  std::vector<CreationQuestion> asked;
  // Stands in for the confirmation dialog: it keeps the question for the later render and answers
  // 1, with which the submit goes on. The inner coroutine captures nothing, so it does not matter
  // that its closure is gone before the task is awaited.
  env.ask = [&asked](CreationQuestion q) -> Task<std::optional<int>> {
    asked.push_back(q);
    return []() -> Task<std::optional<int>> { co_return 1; }();
  };
  auto composer = std::make_unique<BatchComposer>(queue, env);
  composer->start();
  const QSize size(720, 1100);
  {
    // The view gets a bare pointer to the composer, which is declared outside this block and so
    // outlives the view.
    View view("BatchComposerSheet.qml", {{"sheet", QVariant::fromValue<QObject*>(composer.get())}}, size,
              QColor(0x30, 0x2c, 0x36), api);
    ASSERT_TRUE(view.item);
    view.shoot("batch-composer-empty");
    EXPECT_FALSE(view.child("batch-queue-plan")->isEnabled());
    EXPECT_EQ(view.child("batch-load-products")->property("text").toString(), "Load products");

    // Three links make rows 0 to 2. The last has no entry in the table, so loading it throws and
    // that row alone carries the listing error.
    composer->setLinks(qtext(lamp + "\n" + tote + "\n" + gone));
    testing::runTask(composer->load());
    composer->chooseOption(1, 1);  // Olive: no photo of its own, none on the listing
    composer->more(0);
    view.shoot("batch-composer-loaded");
    EXPECT_EQ(view.child("batch-problem-1")->property("text").toString(), "No reference photo for this option.");
    EXPECT_EQ(view.child("batch-problem-2")->property("text").toString(), "This product listing is no longer available.");
    EXPECT_EQ(view.child("batch-load-products")->property("text").toString(), "Load / retry products");
    // Rows 1 and 2 each have a problem, and that is enough to keep the plan from being queued
    // although row 0 is fine.
    EXPECT_FALSE(view.child("batch-queue-plan")->isEnabled());

    // Clears both problems: the missing listing goes, and the tote returns to Natural, which has
    // an image. The lamp and the tote remain, and the setup can be queued.
    composer->removeRow(2);
    composer->chooseOption(1, 0);
    ASSERT_TRUE(composer->canQueue());
    // A refusing queue leaves the confirmed setup locked.
    platform.preferences->failKeys.insert(QString::fromLatin1(kBatchSubmissionsKey));
    testing::runTask(composer->submit());
    // Fatal, because the checks that follow describe the locked sheet and would mean nothing on an
    // open one.
    ASSERT_TRUE(composer->locked());
    view.shoot("batch-composer-locked");
    EXPECT_TRUE(view.child("batchLockedNote")->isVisible());
    EXPECT_FALSE(view.child("batch-load-products")->isEnabled());
    EXPECT_FALSE(view.child("batch-more-0")->isEnabled());
    EXPECT_FALSE(view.child("batchComposerNotice")->property("text").toString().isEmpty());
    // Scrolled to the end: the settings, locked, and the notice of the refused queue.
    QQuickItem* scroller = view.child("batchComposerScroller");
    // The end of the content is its height less the visible height: 1500 in a scroller 1100 high
    // gives 400. The max keeps the position at 0 when the content is shorter than the scroller.
    scroller->setProperty("contentY", std::max(0.0, scroller->property("contentHeight").toReal() - scroller->height()));
    view.shoot("batch-composer-locked-end");
  }
  // One submit asks one question; the fatal check also guards the indexing of asked[0] below.
  ASSERT_EQ(asked.size(), 1u);
  {
    CreationQuestionRoute route;
    // The dialog is filled from the question the composer really asked, so the picture shows its
    // own wording, buttons and keys rather than made-up ones.
    route.setQuestion(asked[0].title, asked[0].text, asked[0].buttons, asked[0].emphasised, asked[0].keys);
    View view("CreationQuestionDialog.qml", {{"question", QVariant::fromValue<QObject*>(&route)}}, QSize(460, 420));
    ASSERT_TRUE(view.item);
    view.shoot("batch-composer-confirmation");
    EXPECT_TRUE(view.child("confirm-batch-plan"));
  }
  composer->setShown(false);
  // The preference scope is static state shared by the whole test program, so it is put back for
  // the tests that follow.
  KorvelPreferenceScope::reset();
}

// A finished slide in the shape the batch code reads: an id, the status "complete" and its asset.
Json photo(const char* id, Json asset) { return {{"id", id}, {"status", "complete"}, {"asset", asset}}; }

TEST(BatchQueueActionsRender, EachForm) {
  Json review = {{"id", "p7"}, {"slides", {photo("s1", "a1"), photo("s2", "a2")}}};
  Json text = review;
  // The stamp is taken from the slides before it is stored in the same project. A project carrying
  // the stamp of its present photos counts as reviewed, which is why this one offers the text plan
  // and the unstamped one the review.
  text["batch_review"] = batchPhotoStamp(text);
  // Built by a lambda called on the spot, so that the options can be filled in before the task
  // becomes const. Its ids are the two slides of project p7.
  auto failedTask = [] {
    OverlayTask::Options o;
    o.status = "failed";
    return std::make_shared<OverlayTask>("p7", "device-local", std::vector<std::string>{"s1", "s2"}, 1, std::nullopt,
                                         std::nullopt, "Tote", o);
  }();
  // One state of a queue row and the object names of the buttons it has to show.
  struct Form {
    const char* name;
    Json project;
    std::shared_ptr<const OverlayTask> task;
    bool busy;
    QStringList keys;
  } forms[] = {
      {"review", review, nullptr, false, {"batch-queue-p7-Review photos"}},
      {"plan", text, nullptr, false, {"batch-queue-p7-Generate text & arrows"}},
      {"plan-busy", text, nullptr, true, {"batch-queue-p7-Generate text & arrows"}},
      {"failed-pair", text, failedTask, false, {"batch-queue-p7-Check saved plan", "batch-queue-p7-Retry text plan"}},
      {"nothing", Json{{"id", "p7"}, {"slides", {Json{{"id", "s1"}, {"status", "running"}}}}}, nullptr, false, {}},
  };
  for (const Form& f : forms) {
    // New actions for each form, so no state carries over from the form before. The callbacks stay
    // empty because no button is pressed here.
    BatchQueueActions actions(BatchQueueCallbacks{}, BatchQueueSession{});
    actions.setProject(f.project, f.task, f.busy, false);
    View view("BatchQueueActions.qml", {{"actions", QVariant::fromValue<QObject*>(&actions)}}, QSize(360, 130),
              QColor("#FFFFFF"));
    ASSERT_TRUE(view.item);
    view.shoot(QStringLiteral("batch-queue-actions-") + f.name);
    // The last form lists no keys: with its one slide still running there is no button to look
    // for, and its check is the picture together with the View's test for warnings.
    for (const QString& key : f.keys) {
      QQuickItem* button = view.child(key);
      ASSERT_TRUE(button) << f.name << " " << key.toStdString();
      EXPECT_TRUE(button->isVisible()) << f.name;
    }
  }
}

// The batch review's card over the demo's tote: unviewed, every photo viewed, approving, approved
// with a running plan and its bar, and with an error line; then the empty review.
TEST(BatchReviewRender, CardStatesAndTheEmptyReview) {
  testing::ScopedMemoryPlatform platform;
  auto api = KorvelApi::create();
  installShowcaseBackend(*api);
  const Json tote = testing::runTask(api->get("/projects/showcase-tote"));
  // The steps and the progress text below count on four photos, so a change in the demo's data
  // stops the test here with a plain reason.
  ASSERT_EQ(arr(field(tote, "slides")).size(), 4u);
  const QString scope = QString::fromStdString(api->imageCacheScope());

  auto actions = std::make_shared<BatchReviewActions>();
  // With animations off, a short spin is enough for the steps below to settle before the picture.
  actions->animationsDisabled = true;
  // Holds the approval open until complete() is called, which gives the test time to picture the
  // card in between.
  Completer<void> approving;
  std::shared_ptr<const OverlayTask> task;
  // The captured copy shares its state with the local completer, so complete() below ends this
  // wait. The coroutine reads its capture through the closure, which has to live until then;
  // stored in actions, it does.
  actions->onApprove = [approving](Json, Json) -> Task<> { co_await approving.wait(); };
  // Captures the local by reference: assigning or resetting task below changes what the card is
  // told at its next update.
  actions->taskFor = [&task](const Json&) { return task; };
  // The co_return after the throw makes this lambda a coroutine. The exception therefore arrives
  // through the awaited task, as from a real export, and not out of the call itself.
  actions->onExport = [](Json) -> Task<> {
    throw ApiException("The export folder is not available. Your photos and saved edits are kept.");
    co_return;
  };
  auto card = std::make_unique<BatchPhotoReviewCard>(actions, tote, true, std::nullopt, nullptr);
  View view("BatchPhotoReviewCard.qml",
            {{"card", QVariant::fromValue<QObject*>(card.get())}, {"scope", scope}, {"bottomInset", 8.0}},
            QSize(420, 820), QColor("#F7F5FB"), api);
  ASSERT_TRUE(view.item);
  view.shoot("batch-review-card-1-unviewed");
  // The card opens on the first of four photos, and approving waits until the other three were
  // viewed too.
  EXPECT_FALSE(view.child("batch-approve-showcase-tote")->isEnabled());
  ASSERT_TRUE(view.child("batch-review-photo-dots"));
  EXPECT_TRUE(view.child("batch-review-neighbor-tint"));

  // The first photo counts as viewed on opening, so three steps make four: 1 + 3.
  for (int i = 0; i < 3; ++i) card->step(1);
  testing::spin(50);
  view.shoot("batch-review-card-2-all-viewed");
  EXPECT_TRUE(view.child("batch-approve-showcase-tote")->isEnabled());

  // Returns while onApprove still waits on the completer, so the button can be caught with its
  // saving text.
  card->approve();
  view.shoot("batch-review-card-3-approving");
  EXPECT_EQ(view.child("batch-approve-showcase-tote")->property("text").toString(), QString("Saving approval…"));
  approving.complete();
  // Lets the rest of the approval run to its end before the card is given the approved project;
  // otherwise the two could overlap.
  testing::spin(20);

  Json approved = tote;
  approved["batch_review"] = batchPhotoStamp(tote);
  OverlayTask::Options o;
  o.status = "running";
  // One slide saved out of the four ids below gives the "1/4 saved" of the status line.
  o.saved = 1;
  std::vector<std::string> ids;
  // The stamp is a list of pairs whose first element is the slide's id, so the task covers exactly
  // the stamped photos.
  for (const Json& pair : batchPhotoStamp(tote)) ids.push_back(pair[0].get<std::string>());
  task = std::make_shared<OverlayTask>("showcase-tote", "device-local", ids, 1, std::nullopt, std::nullopt, "Tote", o);
  card->update(approved, true);
  view.shoot("batch-review-card-4-approved-running");
  EXPECT_TRUE(view.child("batch-review-progress")->isVisible());
  EXPECT_EQ(card->status(), QString("Planning text & arrows · 1/4 saved"));

  // Takes the running plan away first, so that the card is no longer busy with it when the export
  // is tried.
  task.reset();
  card->update(approved, true);
  // The export's exception ends as the card's error line. It does not leave act(), as runTask
  // would otherwise pass it on to the test.
  testing::runTask(card->act(actions->onExport));
  view.shoot("batch-review-card-5-error");
  EXPECT_TRUE(view.child("batch-review-error")->isVisible());

  // The same actions with an empty list of projects, which leads to the review's own empty page
  // instead of a card.
  BatchReview empty(actions, std::make_shared<BatchReviewLocation>(), Json::array(), std::nullopt);
  View review("BatchReviewView.qml", {{"review", QVariant::fromValue<QObject*>(&empty)}, {"scope", scope}},
              QSize(420, 820), QColor("#F7F5FB"));
  ASSERT_TRUE(review.item);
  review.shoot("batch-review-empty");
  EXPECT_TRUE(review.child("batch-review-empty")->isVisible());
}

// A swipe over the photos inside the home, whose own horizontal swipe surrounds them: the photos
// keep the swipe to its end, and a release settles exactly where the finger says, however the
// moves arrive.
TEST(BatchReviewSwipe, ThePhotosKeepASwipeInsideTheHomesOwnSwipe) {
  testing::ScopedMemoryPlatform platform;
  auto api = KorvelApi::create();
  installShowcaseBackend(*api);
  const Json tote = testing::runTask(api->get("/projects/showcase-tote"));
  const QString scope = QString::fromStdString(api->imageCacheScope());
  auto actions = std::make_shared<BatchReviewActions>();
  auto card = std::make_unique<BatchPhotoReviewCard>(actions, tote, true, std::nullopt, nullptr);
  View view("BatchPhotoReviewCard.qml",
            {{"card", QVariant::fromValue<QObject*>(card.get())}, {"scope", scope}, {"bottomInset", 8.0}},
            QSize(420, 820), QColor("#F7F5FB"), api);
  ASSERT_TRUE(view.item);
  // The home's swipe: a horizontal handler on an item around the card.
  QQmlComponent hostComponent(&view.engine);
  // With a null target the handler moves nothing; it counts how often it became active. The
  // vertical axis is off, so it competes for horizontal drags alone, as the home does.
  hostComponent.setData("import QtQuick\n"
                        "Item { property int swipes: 0\n"
                        "  DragHandler { target: null; yAxis.enabled: false\n"
                        "    onActiveChanged: if (active) parent.swipes++ } }",
                        QUrl(QStringLiteral("qrc:/qt/qml/Korvel/HomeSwipeTest.qml")));
  std::unique_ptr<QQuickItem> host(qobject_cast<QQuickItem*>(hostComponent.create()));
  ASSERT_TRUE(host) << hostComponent.errorString().toStdString();
  host->setParentItem(view.window.contentItem());
  host->setSize(QSizeF(420, 820));
  // Puts the card inside the host so that both see the same drag. Just the visual parent changes:
  // view still owns the card, and the host, declared later, is destroyed first without taking the
  // card along.
  view.item->setParentItem(host.get());
  (void)testing::renderWindow(view.window);
  QQuickItem* photos = view.child("batch-review-photos-showcase-tote");
  ASSERT_TRUE(photos);
  // Mouse events are sent in window coordinates, so the pager's centre is mapped to the scene.
  const QPoint centre = photos->mapToScene(QPointF(photos->width() / 2, photos->height() / 2)).toPoint();

  struct Swipe {
    const char* name;
    int step;     // pixels a move, negative to the left
    int moves;
    int delayMs;  // between moves
    int pages;    // where the pager settles, from where it was
  };
  // Distance and speed decide together. 12 moves of 8 px at 120 ms make a slow 96 px and fall
  // back, while 3 moves of 12 px at 8 ms cover a mere 36 px but fast enough to turn the page. The
  // swipes run one after another on the same card, standing at +1, 0, 0, +1 and +2 pages from the
  // start, which stays within the four photos.
  const Swipe swipes[] = {
      {"a quick swipe to the left moves one photo on", -20, 12, 16, 1},
      {"a quick swipe to the right moves one photo back", 20, 12, 16, -1},
      {"a slow drag of a third of a photo settles back", -8, 12, 120, 0},
      {"a slow drag past half a photo settles on the next", -8, 24, 120, 1},
      {"a short quick flick moves one photo on", -12, 3, 8, 1},
  };
  for (const Swipe& s : swipes) {
    SCOPED_TRACE(s.name);
    const double from = card->pager()->position();
    // Starts half the distance before the centre so that the drag lies evenly around it: 12 moves
    // of -20 px begin 120 px to its right and end 120 px to its left.
    const QPoint press = centre - QPoint(s.moves * s.step / 2, 0);
    QTest::mousePress(&view.window, Qt::LeftButton, {}, press);
    for (int i = 1; i <= s.moves; ++i) {
      QTest::mouseMove(&view.window, press + QPoint(i * s.step, 0), s.delayMs);
      // Delivers each move on its own, so the pager sees the whole course of the drag with its
      // timing.
      testing::processEvents();
    }
    // Released at the point of the last move, one more delay later, so the release adds no
    // distance of its own.
    QTest::mouseRelease(&view.window, Qt::LeftButton, {}, press + QPoint(s.moves * s.step, 0), s.delayMs);
    // Waits for both the drag and the settling animation to end; reading the position earlier
    // would give a value between two photos.
    EXPECT_TRUE(testing::spinUntil([&] { return !card->pager()->animating() && !card->pager()->dragging(); }, 3000));
    // Compared exactly on purpose: the pager has to rest on a whole photo, not close to one.
    EXPECT_EQ(card->pager()->position(), from + s.pages);
    // The count is not reset between swipes, so a single activation of the host would show in all
    // later rows as well.
    EXPECT_EQ(host->property("swipes").toInt(), 0) << "the home took the swipe";
  }
}

// The workspace as a user sees it: empty, then setups and cards in two columns at 1180 wide and
// one at 420, its "Batch options" and a card's options open, and an error line.
TEST(BatchWorkspaceRender, EmptyColumnsNarrowMenusAndError) {
  testing::ScopedMemoryPlatform platform;
  // The prints' previews come from a cache of this test's own.
  QTemporaryDir folder;
  KorvelThumbnailCache::Environment environment;
  // Captures the folder by reference, which holds because the folder is declared before the cache
  // and so outlives it.
  environment.cacheFolder = [&folder] { return folder.path(); };
  auto previews = std::make_unique<KorvelThumbnailCache>(std::move(environment));
  KorvelThumbnailCache::overrideInstance(previews.get());
  // Clears the global override on the way out, including when an ASSERT returns early. Declared
  // after the cache, it runs before the cache is destroyed, so the global pointer does not outlast
  // what it points to.
  struct Restore {
    ~Restore() { KorvelThumbnailCache::overrideInstance(nullptr); }
  } restore;
  auto api = KorvelApi::create();
  installShowcaseBackend(*api);
  const QString scope = QString::fromStdString(api->imageCacheScope());
  BatchWorkspaceInputs in;
  in.location = std::make_shared<BatchReviewLocation>();
  in.queueScope = "scope-a";
  {
    BatchWorkspace empty(in);
    View view("BatchWorkspaceView.qml", {{"workspace", QVariant::fromValue<QObject*>(&empty)}, {"scope", scope}},
              QSize(1180, 820), QColor("#F7F5FB"), api);
    ASSERT_TRUE(view.item);
    // The panel, as every card of the list, is made in a turn of the list's build queue.
    ASSERT_TRUE(testing::spinUntil([&] { return view.child("batch-empty") != nullptr; }, 3000));
    view.shoot("batch-workspace-1-empty");
  }

  std::vector<ProjectRef> projects;
  const Json listed = testing::runTask(api->get("/projects"));
  for (const Json& p : arr(listed)) {
    Json batch = p;
    // The demo's projects are marked as batch projects here, so that the workspace has cards to
    // show.
    batch["batch_mode"] = true;
    projects.push_back(makeProject(std::move(batch)));
  }
  in.projects = makeProjectList(std::move(projects));
  // One entry for each of three phases. The last belongs to another scope than queueScope and
  // carries an error text.
  in.queueEntries = Json::array(
      {{{"id", "batch-1"}, {"name", "Glass Water Bottle · Kitchen / food"}, {"phase", "preparing"}, {"scope", "scope-a"}},
       {{"id", "batch-2"}, {"name", "Linen Apron · Cozy home"}, {"phase", "submitted"}, {"scope", "scope-a"}},
       {{"id", "batch-3"},
        {"name", "Desk Lamp · Desk / tech"},
        {"phase", "attention"},
        {"scope", "scope-b"},
        {"error", "Could not submit this setup. Its saved request IDs are kept; check your connection and continue."}}});
  BatchWorkspace w(in);
  {
    View view("BatchWorkspaceView.qml", {{"workspace", QVariant::fromValue<QObject*>(&w)}, {"scope", scope}},
              QSize(1180, 900), QColor("#F7F5FB"), api);
    ASSERT_TRUE(view.item);
    // Cards are built over several turns of the event loop, so the picture and the lookups below
    // need a longer spin than the single panel did.
    testing::spin(1500);
    // The workspace learns its columns from the view that shows it, so this can be read after the
    // layout ran at 1180 wide, not straight after construction.
    EXPECT_EQ(w.columns(), 2);
    view.shoot("batch-workspace-2-two-columns");
    // A menu is a popup and no item of the visual tree, so it is looked up among the QObject
    // children and not with child().
    QObject* menu = view.item->findChild<QObject*>("batch-options-menu");
    ASSERT_TRUE(menu);
    QMetaObject::invokeMethod(menu, "open");
    view.shoot("batch-workspace-3-options-menu");
    QMetaObject::invokeMethod(menu, "close");
    const std::string first = text(*w.lists().groups.front()->front(), "id");
    // Two lookups in turn: the button is reached through the visual tree, as the list's cards are
    // not QObject children of the view, and its menu is then found as a QObject child of the
    // button.
    QQuickItem* cardButton = view.child(QString::fromStdString("batch-card-menu-" + first));
    ASSERT_TRUE(cardButton);
    QObject* cardMenu = cardButton->findChild<QObject*>(QString::fromStdString("batch-card-options-" + first));
    ASSERT_TRUE(cardMenu);
    QMetaObject::invokeMethod(cardMenu, "open");
    view.shoot("batch-workspace-4-card-menu");
    QMetaObject::invokeMethod(cardMenu, "close");
  }
  in.queueBlockingError = "Could not read the saved batch queue. Existing projects are kept.";
  // Hands over the whole inputs again with the error added, so the projects and queue entries stay
  // beside the error line.
  w.update(in);
  View narrow("BatchWorkspaceView.qml", {{"workspace", QVariant::fromValue<QObject*>(&w)}, {"scope", scope}},
              QSize(420, 900), QColor("#F7F5FB"), api);
  ASSERT_TRUE(narrow.item);
  testing::spin(300);
  // The same workspace now counts one column, as the narrow view took the place of the wide one,
  // which was closed at the end of its block.
  EXPECT_EQ(w.columns(), 1);
  ASSERT_TRUE(narrow.child("batch-error"));
  narrow.shoot("batch-workspace-5-narrow-error");
}

}  // namespace
}  // namespace korvel
