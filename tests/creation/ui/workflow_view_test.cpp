// The workflow page over a fake home and a recording port: presses reach the creation or the
// port, notices close as their kind asks, and the page itself rendered to PNG in the plain bar,
// the "workflow-actions" bar and the dock, with each of the three notices, at the desktop size
// and a narrow one.
#include "creation/ui/workflow_view.h"
#include "creation/ui/discover_views.h"
#include "creation/desktop_discover.h"
#include "creation/product_detail.h"

#include "../fake_creation_host.h"
#include "creation/workflow_page.h"
#include "support/fake_creation_navigation.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeCreationHost;
using testing::QuickScene;

const QSize kWide(1180, 850), kNarrow(420, 600);

// Logs each call as a short string so that a test can compare the whole sequence. The answers the
// page reads come from the two flags, which a test sets directly.
class RecordingPort final : public WorkflowPagePort {
 public:
  bool navigation() const override { return inHost; }
  // The same flag drives this and navigation(), so the page never sees a host without a dock port
  // or the reverse. The method is const but hands out a non-const pointer, which is why nav is
  // mutable.
  CreationNavigationPort* dockNavigation() const override { return inHost ? &nav : nullptr; }
  bool backendUnavailable() const override { return unavailable; }
  // Only this exact text counts as routine; other texts are treated as worth showing.
  bool routineNotice(const QString& text) const override { return text == QStringLiteral("Connecting…"); }
  QString handOffStatus() const override { return {}; }
  bool horizontalReview() const override { return false; }
  std::optional<KorvelActionDestination> destination(const QString&) const override {
    return KorvelActionDestination{QStringLiteral("This Mac"), QStringLiteral("Runs on this Mac")};
  }
  void backToPreviousPage() override { calls << QStringLiteral("back"); }
  void retryConnection() override { calls << QStringLiteral("retry"); }
  void openConnectionSettings() override { calls << QStringLiteral("settings"); }
  void runElsewhere(const WorkflowControl& control) override {
    // The action is logged as its enum number, so expected strings are built from the enum and
    // survive a reordering. The ids are replaced, not added to, by each call.
    calls << QStringLiteral("elsewhere:%1").arg(int(control.action));
    ids = control.slideIds;
  }

  bool inHost = false;
  bool unavailable = false;
  mutable testing::FakeNavigation nav;
  QStringList calls, ids;
};

// The view keeps working on the host, presets and port that attach gives it, so it is declared
// last and destroyed first.
struct Page {
  FakeCreationHost host;
  CreativePresets presets;
  RecordingPort port;
  CreationWorkflowView view;

  explicit Page(bool inHost = false) {
    // Set before the view is attached, so the view never sees the port change its answer about the
    // host.
    port.inHost = inHost;
    presets.attach(&host, &host.draft, nullptr);
    view.attach(&host, &host.draft, &host.scenes, &host.starts, &presets, &port);
  }
};

Json product() {
  return {{"id", "x"}, {"title", "Desk lamp"}, {"variants", Json::array({{{"id", "v1"}, {"image", "https://img/v1.png"}}})}};
}

// With layout false the product is confirmed after the scene, so the plan comes next. With layout
// true the product comes first, so the scene is still to be chosen and the workflow draft is kept
// for it.
TEST(CreationWorkflowView, ConfirmingTheProductGoesOnByTheOrder) {
  for (bool layout : {false, true}) {
    Page p;
    p.host.layout = layout;
    p.host.s.stage = kProductStage;
    p.host.s.product = product();
    // No variant is set yet, and this press must leave the stage alone. The same press below
    // succeeds once "v1" is chosen, so the variant is the only difference between them.
    p.view.press("primary");
    EXPECT_EQ(p.host.s.stage, kProductStage) << "no variant chosen: refused";
    p.host.s.variant = QStringLiteral("v1");
    p.view.press("primary");
    EXPECT_TRUE(p.host.s.confirmed);
    EXPECT_EQ(p.host.s.stage, layout ? kSceneStage : kPlanStage);
    EXPECT_EQ(p.host.s.workflowDraftKept, layout);
    // Confirming also writes the draft to the host's store, not just to the state in memory.
    EXPECT_TRUE(p.host.storedDraft().is_object());
  }
}

TEST(CreationWorkflowView, ActionsWithoutAnOwnerGoToThePortAndDisabledOnesNowhere) {
  Page p;
  p.host.s.stage = kReviewStage;
  // The slide's id is the number 7 here, while the port receives the string "7", so the test also
  // covers that conversion.
  p.host.s.project = {{"id", "p1"}, {"slides", Json::array({{{"id", 7}, {"status", "failed"}}})}};
  p.view.press("primary");
  // A failed slide makes the primary button a queue action. The creation does not own that action,
  // so it goes out through runElsewhere with the ids of the slides to run.
  EXPECT_EQ(p.port.calls, QStringList{QStringLiteral("elsewhere:%1").arg(int(WorkflowAction::queue))});
  EXPECT_EQ(p.port.ids, QStringList{"7"});
  p.port.calls.clear();
  // Busy disables the controls, so two presses and a retry must all leave the log empty. It was
  // cleared just above so that the earlier call does not count.
  p.host.h.busy = true;
  p.view.press("primary");
  p.view.press("back");
  p.view.retry();
  EXPECT_TRUE(p.port.calls.isEmpty());
  p.host.h.busy = false;
  p.view.press("back");  // "New project" resets the review
  EXPECT_EQ(p.host.s.stage, kSceneStage);
  EXPECT_TRUE(p.host.s.project.is_null());
}

// Walks the notices by key. Closing the catalog clears its flag, closing an error clears the error
// text, and closing a progress notice only hides it for the current run.
TEST(CreationWorkflowView, ClosingANoticeDoesWhatItsKindAsks) {
  Page p;
  EXPECT_EQ(p.view.notice()["kind"], "catalog");
  EXPECT_EQ(p.view.noticeKey(), "catalog");
  p.view.noticeClosed("stale");  // an older notice's key changes nothing
  EXPECT_TRUE(p.host.s.catalogNoticeVisible);
  p.view.noticeClosed("catalog");
  EXPECT_FALSE(p.host.s.catalogNoticeVisible);
  EXPECT_EQ(p.view.notice()["kind"], "");

  p.host.h.error = QStringLiteral("The photo plan failed.");
  // The key is read from the notice rather than written out, because closing works only with the
  // key of the notice now on show.
  const QString errorKey = p.view.notice()["key"].toString();
  p.view.noticeClosed(errorKey);
  EXPECT_TRUE(p.host.h.error.isEmpty());

  // A closed progress notice stays closed for that busy run; the catalog it pushed aside returns.
  Page q;
  q.host.h.busy = true;
  q.host.h.busyLabel = QStringLiteral("Saving…");
  const QString progress = q.view.notice()["key"].toString();
  q.view.noticeClosed(progress);
  EXPECT_EQ(q.view.notice()["kind"], "catalog");
  q.host.h.busy = false;
  // The catalog flag is still set at this point, so the check shows that running slides outrank
  // the catalog, and that closing the "Saving…" notice did not silence this new one. One slide,
  // not yet complete, gives "0 of 1 ready".
  q.host.s.stage = kReviewStage;
  q.host.s.project = {{"id", "p1"}, {"slides", Json::array({{{"status", "running"}}})}};
  EXPECT_EQ(q.view.notice()["text"], "Generating photos · 0 of 1 ready");
}

// ---- The page, rendered ----

QByteArray pageScene() {
  // The view alias starts empty and is set from C++ after loading. Reduced motion keeps the
  // captures from depending on where an animation stands.
  return R"(
Rectangle {
    property alias view: page.view
    color: KorvelTheme.pageBackground
    KorvelWorkflowPage { id: page; objectName: "page"; anchors.fill: parent; reducedMotion: true }
}
)";
}

// Applies the state and refreshes the view before the scene exists, so the page opens directly on
// the wanted stage. Anything a test changes later needs its own refresh() and more frames.
struct RenderedPage {
  Page p;
  std::unique_ptr<QuickScene> scene;
  RenderedPage(QSize size, bool inHost, const std::function<void(FakeCreationHost&)>& set) : p(inHost) {
    set(p.host);
    p.view.refresh();
    scene = std::make_unique<QuickScene>(pageScene(), size);
    // The QML did not load, so there is no root to give the view to.
    if (!scene->root) return;
    scene->root->setProperty("view", QVariant::fromValue(&p.view));
    scene->frames(6);
  }
  ~RenderedPage() {
    // The scene goes while the view its root points to is still alive.
    scene.reset();
  }
  void save(const QString& name) { testing::savePng(testing::renderWindow(scene->window), name); }
  // A missing item counts as not shown. The height is checked as well, because a collapsed item
  // can still report itself as visible.
  bool shown(const QString& name) const {
    QQuickItem* item = scene->item(name);
    return item && item->isVisible() && item->height() > 0;
  }
};

// One finished and one failed slide, so the review offers both "Text & arrows" and "Retry photo".
// The progress notice test changes the second slide, at index 1, so the order matters.
void reviewing(FakeCreationHost& host) {
  host.s.stage = kReviewStage;
  host.s.catalogNoticeVisible = false;
  host.s.project = {{"id", "p1"},
                    {"slides", Json::array({{{"id", 1}, {"status", "complete"}, {"asset", "a.png"}},
                                            {{"id", 2}, {"status", "failed"}}})}};
}

// Each block builds its own page, so no state or scene carries over from one kind of bottom area
// to the next.
TEST(CreationWorkflowScreens, TheBottomAreaWhereTheHomeStands) {
  for (QSize size : {kWide, kNarrow}) {
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    {
      // No navigation host: the plain bar with its draft line, on the plan stage.
      RenderedPage r(size, false, [](FakeCreationHost& h) {
        h.s.stage = kPlanStage;
        h.s.catalogNoticeVisible = false;
      });
      EXPECT_TRUE(r.shown("workflow-bar"));
      EXPECT_TRUE(r.shown("workflow-button-Create photo plan"));
      EXPECT_TRUE(r.shown("workflow-button-Back"));
      r.save("workflow-plain-bar" + suffix);
    }
    {
      // The product-first product stage inside the host: "workflow-actions", no back.
      RenderedPage r(size, true, [](FakeCreationHost& h) {
        // Product-first order makes this the first stage, which is why there is no "Back", and the
        // next step is "Choose a scene".
        h.layout = true;
        h.s.stage = kProductStage;
        h.s.product = product();
      });
      EXPECT_TRUE(r.shown("workflow-actions"));
      EXPECT_FALSE(r.shown("workflow-button-Back"));
      EXPECT_TRUE(r.shown("workflow-button-Choose a scene"));
      r.save("workflow-actions" + suffix);
    }
    {
      // The review in the dock: "Text & arrows" beside "Retry photo", the remaining line above.
      RenderedPage r(size, true, reviewing);
      r.scene->frames(60);  // the dock's entrance and its actions' reveal
      EXPECT_EQ(r.scene->item("creationActionsReveal")->opacity(), 1);
      EXPECT_TRUE(r.shown("workflow-dock"));
      EXPECT_TRUE(r.shown("workflow-button-Text & arrows"));
      EXPECT_TRUE(r.shown("workflow-button-Retry photo"));
      EXPECT_FALSE(r.shown("workflow-button-New project"));
      EXPECT_TRUE(r.shown("workflow-review-place"));
      // The scroll view's name joins the stage number and the project id, here 4 and "p1". Without
      // a project it ends in the dash, as in "workflow-scroll-0-".
      EXPECT_TRUE(r.shown("workflow-scroll-4-p1"));
      r.save("workflow-dock-review" + suffix);
    }
  }
}

// Stages 1 and 2 scroll in the frame's own per-stage scroll view; what stays over them (the
// selected-item bar) does not scroll with it.
TEST(CreationWorkflowScreens, DiscoveryAndProductPagesScrollInTheStagesScrollView) {
  for (QSize size : {kWide, kNarrow}) {
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    for (int stage : {kSearchStage, kProductStage}) {
      Page p(true);
      CreationDiscovery discovery;
      CreationProduct product;
      // Discovery and product point to each other, so both objects must exist before either is
      // attached.
      discovery.attach(&p.host, &p.host.draft, &product);
      product.attach(&p.host, &p.host.draft, &discovery);
      p.host.s.stage = stage;
      p.host.s.catalogNoticeVisible = false;
      // Without photo addresses: no photo provider is needed.
      p.host.s.product = {{"id", "x"}, {"title", "Desk lamp"}, {"variants", Json::array({{{"id", "v1"}, {"name", "Brass"}}})}};
      p.host.s.variant = QStringLiteral("v1");
      p.host.s.searchText = QStringLiteral("lamp");
      Json results = Json::array();
      for (int i = 0; i < 9; ++i)
        results.push_back({{"id", std::to_string(i)}, {"title", "Lamp " + std::to_string(i)}, {"url", "https://shop.test/" + std::to_string(i)}});
      p.host.s.discoverResults = results;
      // A selected result is what brings up the selected-item bar checked below as "island".
      p.host.s.discoverSelection = results[1];
      DesktopDiscoverPageModel discoverModel;
      discoverModel.attach(&p.host, &discovery, &product, true);
      ProductPageView productModel;
      productModel.attach(&p.host, &product);
      p.view.refresh();
      QuickScene scene(R"(
Rectangle {
    property alias view: page.view
    property var discover: null
    property var product: null
    color: KorvelTheme.pageBackground
    KorvelWorkflowPage {
        id: page
        anchors.fill: parent
        reducedMotion: true
        discoverContent: Component { DiscoverStage { objectName: "discoverStage"; model: discover } }
        productContent: Component { ProductStage { objectName: "productStage"; model: product } }
        discoverOverlay: Component { DiscoverStageOverlay { model: discover } }
        productOverlay: Component { ProductStageOverlay { model: product } }
    }
})", size);
      ASSERT_TRUE(scene.root);
      // The stage models are set before the view, because setting the view makes the page build
      // its stage, whose components read these two properties.
      scene.root->setProperty("discover", QVariant::fromValue(&discoverModel));
      scene.root->setProperty("product", QVariant::fromValue(&productModel));
      scene.root->setProperty("view", QVariant::fromValue(&p.view));
      scene.frames(6);
      // No project is set, so the name ends in the dash with no id after it.
      const QString scrollName = QStringLiteral("workflow-scroll-%1-").arg(stage);
      QQuickItem* scroll = scene.item(scrollName);
      ASSERT_TRUE(scroll) << scrollName.toStdString();
      // Searches only below the scroll view, so finding the item proves where it sits and not just
      // that it exists somewhere in the scene.
      QQuickItem* pageItem = QuickScene::find(scroll, stage == kSearchStage ? "discoverStage" : "productStage");
      ASSERT_TRUE(pageItem) << "the stage's page lives in the frame's scroll view";
      EXPECT_FALSE(QuickScene::find(pageItem, "flick")) << "and keeps no scroll view of its own";
      if (stage == kSearchStage) {
        QQuickItem* grid = scene.item("resultsGrid");
        ASSERT_TRUE(grid);
        // The grid must point at the stage's own scroll view, compared by address, since it has
        // none of its own to take its visible range from.
        EXPECT_EQ(grid->property("viewport").value<QObject*>(), scroll) << "the grid's rows follow the stage's scroll view";
        QQuickItem* island = scene.item("island");
        ASSERT_TRUE(island);
        EXPECT_TRUE(island->isVisible());
        // Measured in scene coordinates, so scrolling by any ancestor of the bar would show up as
        // a changed y.
        const double before = island->mapToScene({0, 0}).y();
        scroll->setProperty("contentY", 300);
        scene.frames(3);
        EXPECT_EQ(island->mapToScene({0, 0}).y(), before) << "the bar stays while the page scrolls";
        // Back to the top, so that the capture below shows the page unscrolled.
        scroll->setProperty("contentY", 0);
        scene.frames(3);
      }
      testing::savePng(testing::renderWindow(scene.window),
                       QStringLiteral("workflow-stage-%1").arg(stage == kSearchStage ? "discover" : "product") + suffix);
      // The view goes while its window still holds the scene graph; its textures go with one more frame.
      scene.root.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      scene.window.releaseResources();
      (void)testing::renderWindow(scene.window);
      QCoreApplication::processEvents();
    }
  }
}

// The page makes its parts over the turns after it opens, the review's stage too; it ends whole
// each time it opens.
TEST(CreationWorkflowScreens, ThePageEndsWholeEachTimeItOpens) {
  RenderedPage r(kWide, true, [](FakeCreationHost& h) { h.s.catalogNoticeVisible = false; });
  const auto whole = [&] { return r.shown("workflow-scroll-0-") && r.shown("workflow-dock") && r.shown("workflow-title"); };
  EXPECT_TRUE(whole());
  // The explicit QObject* type gives the property a null object pointer, which closes the page
  // without destroying it. The frame after it lets the page take in the empty view before the
  // second open.
  r.scene->root->setProperty("view", QVariant::fromValue<QObject*>(nullptr));
  r.scene->frames();
  r.scene->root->setProperty("view", QVariant::fromValue(&r.p.view));
  r.scene->frames(6);
  EXPECT_TRUE(whole()) << "a second open";

  // Here the state moves to the review while the page holds no view, so the review is built as
  // part of opening and not as a change of stage on an open page.
  r.scene->root->setProperty("view", QVariant::fromValue<QObject*>(nullptr));
  reviewing(r.p.host);
  r.p.view.refresh();
  r.scene->root->setProperty("view", QVariant::fromValue(&r.p.view));
  r.scene->frames(6);
  EXPECT_TRUE(r.shown("workflow-title"));
  // Checks only that the frame exists; unlike shown(), it says nothing about its visibility or
  // height.
  EXPECT_TRUE(r.scene->item("workflow-scroll-4-p1")) << "the review's frame";
  EXPECT_TRUE(r.scene->item("workflow-dock"));
}

TEST(CreationWorkflowScreens, TheThreeNotices) {
  for (QSize size : {kWide, kNarrow}) {
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    {
      RenderedPage r(size, false, [](FakeCreationHost& h) {
        h.s.stage = kPlanStage;
        h.h.error = QStringLiteral("Cannot reach the backend. Check that it is running, then try again.");
      });
      // The setup callback reaches only the host, so the port's flag is set after the page is
      // built and needs a second refresh. The retry button depends on this flag as well as on the
      // error text.
      r.p.port.unavailable = true;
      r.p.view.refresh();
      r.scene->frames(30);
      EXPECT_TRUE(r.shown("workflow-notice-retry"));
      r.save("workflow-notice-error" + suffix);
    }
    {
      RenderedPage r(size, true, [](FakeCreationHost& h) {
        reviewing(h);
        // Turns the failed slide into a running one. With one of two photos complete, the review
        // then has progress to report.
        h.s.project["slides"][1]["status"] = "running";
      });
      r.scene->frames(30);
      EXPECT_TRUE(r.scene->item("workflow-notice-progress"));
      r.save("workflow-notice-progress" + suffix);
    }
    {
      // No stage, error or project is set, so the catalog notice is the only one with a reason to
      // show.
      RenderedPage r(size, false, [](FakeCreationHost& h) { h.h.connected = true; });
      r.scene->frames(30);
      EXPECT_TRUE(r.scene->item("workflow-notice-catalog"));
      r.save("workflow-notice-catalog" + suffix);

      // A rebuild of the home (a keystroke in a field) keeps the stage's scroll view and its place.
      QQuickItem* scroll = r.scene->item("workflow-scroll-0-");
      ASSERT_TRUE(scroll);
      // An offset that a newly made scroll view would not have. The checks after the refresh
      // compare both the item's address and this offset, so a rebuilt view would fail the first
      // and a reset position the second.
      scroll->setProperty("contentY", 120);
      r.p.host.s.customScene = QStringLiteral("A balcony");
      r.p.view.refresh();
      r.scene->frames();
      EXPECT_EQ(r.scene->item("workflow-scroll-0-"), scroll);
      EXPECT_EQ(scroll->property("contentY").toDouble(), 120);

      // Its close button clears the flag for this home, and the notice goes.
      QQuickItem* close = r.scene->item("noticeClose");
      ASSERT_TRUE(close);
      // The click is given in window coordinates, so the button's centre is mapped out of its own
      // space first.
      const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
      QTest::mouseClick(&r.scene->window, Qt::LeftButton, {}, centre.toPoint());
      // The flag changes with the click, but the notice needs these frames to leave before it can
      // be looked up as gone.
      r.scene->frames(30);
      EXPECT_FALSE(r.p.host.s.catalogNoticeVisible);
      EXPECT_FALSE(r.scene->item("workflow-notice-catalog"));
    }
  }
}

}  // namespace
}  // namespace korvel
