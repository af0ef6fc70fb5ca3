// The navigation's screens over real models: the start-up overlay's two texts, the rail and the
// floating bar with the unread badge and a blocked state, the editor bar's reasons, the badge in
// attention and the quick status sheet narrow and wide, the search bar and the empty state.
#include "shell/connection_badge.h"
#include "shell/navigation_host.h"
#include "shell/startup_layers.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::QuickScene;

// Wraps the pointer as a plain QObject* so that setProperty can hand a C++ model to a QML
// property. The tests declare each model before its scene, so the scene is destroyed first and
// never outlives what it points at.
QVariant object(QObject* o) { return QVariant::fromValue<QObject*>(o); }

// Ignores the health list it is given and reports the same offline issue each time, so even an
// empty list puts the connection in attention.
struct OneIssue : ConnectionAttentionTrackerPort {
  std::optional<ConnectionAttention> observe(const std::vector<ConnectionPeerHealth>&) override {
    return ConnectionAttention{{ConnectionIssue{"nas-1", "Attic", "NAS", "Attic NAS is offline since 9:02.", ConnectionIssueKind::offline}}};
  }
};

// Member order matters: the controller is built from the stack and the clock, and the host from
// the controller's raw pointer. Destruction in reverse order takes the host down first.
struct Models {
  FakeClock clock;
  testing::ScopedAppClock scope{clock};
  KorvelRouteStack stack;
  std::unique_ptr<KorvelNavigationController> nav;
  std::unique_ptr<KorvelNavigationHostState> host;
  Models(std::unique_ptr<ConnectionAttentionTrackerPort> tracker = nullptr) {
    stack.push(RouteOptions{}, {});
    nav = std::make_unique<KorvelNavigationController>(stack, clock, nullptr, std::move(tracker));
    host = std::make_unique<KorvelNavigationHostState>(nav.get());
  }
};

// Runs the frames first so that the picture includes property changes made just before. It asserts
// nothing itself; the checks are in the tests.
void save(QuickScene& scene, const char* name) {
  scene.frames();
  testing::savePng(testing::renderWindow(scene.window), name);
}

TEST(NavigationScreens, StartupOverlayTexts) {
  FakeClock clock;
  KorvelStartupController startup(clock);
  QuickScene scene("KorvelStartupOverlay {}", QSize(1180, 850));
  scene.root->setProperty("startup", object(&startup));
  ASSERT_TRUE(scene.item("startupStatus"));
  EXPECT_EQ(scene.item("startupStatus")->property("label").toString(), kOpeningLibraryText);
  save(scene, "nav-startup-opening.png");
  startup.storageReady();
  // Read with no frame in between, so the label has to follow storageReady() at once. Hiding,
  // below, is checked only after frames have run.
  EXPECT_EQ(scene.item("startupStatus")->property("label").toString(), kPreparingPreviewsText);
  save(scene, "nav-startup-preparing.png");
  startup.finish();
  scene.frames();
  EXPECT_FALSE(scene.root->isVisible());
}

TEST(NavigationScreens, RailAndFloatingBarWithUnreadAndBlocked) {
  Models m;
  // The last argument is 100, one more than two digits can hold, and the badge is expected to read
  // 99+.
  m.nav->update(false, false, std::nullopt, 3, false, 100);
  QuickScene rail("KorvelSideNavigation { height: 850 }", QSize(244, 850));
  rail.root->setProperty("host", object(m.host.get()));
  rail.frames();
  ASSERT_TRUE(rail.item("korvel-tab-Inbox"));
  // Searched inside the tab because the Home tab holds an item of the same name, which is hidden
  // rather than absent. A search of the whole scene could return the wrong one.
  QQuickItem* badge = QuickScene::find(rail.item("korvel-tab-Inbox"), "unreadBadge");
  ASSERT_TRUE(badge);
  EXPECT_FALSE(QuickScene::find(rail.item("korvel-tab-Home"), "unreadBadge")->isVisible()) << "only the Inbox has a badge";
  EXPECT_TRUE(badge->isVisible());
  // Reads the badge's first child item, so placing another item before the text in the badge
  // breaks this line.
  EXPECT_EQ(badge->childItems().at(0)->property("text").toString(), "99+");
  save(rail, "nav-rail-unread.png");

  QuickScene bar("KorvelBottomNavigation { width: 420 }", QSize(420, 80));
  bar.root->setProperty("host", object(m.host.get()));
  save(bar, "nav-floating-bar.png");
  // The rail and the bar share one host, so this update reaches the bar without setting its
  // property again.
  m.nav->update(false, true, std::nullopt, 0);  // busy: blocked
  EXPECT_TRUE(m.nav->blocked());
  save(bar, "nav-floating-bar-blocked.png");
}

TEST(NavigationScreens, EditorBarReasons) {
  Models m;
  // The editor's route goes on top of the one Models pushed, and its id ties the bar's callbacks
  // to that route.
  const RouteId editor = m.stack.push(RouteOptions{}, {});
  KorvelEditorNavigation bar;
  // Whether a callback is set decides if its item is enabled. onPrevious is left empty here, so
  // Previous is expected disabled and Next enabled.
  bar.onNext = [] {};
  bar.onToggleExpanded = [] {};
  m.nav->setEditorNavigation(editor, bar);
  m.nav->routeChanged();
  QuickScene scene("KorvelEditorBottomNavigation {}", QSize(440, 80));
  scene.root->setProperty("host", object(m.host.get()));
  save(scene, "nav-editor-bar.png");
  QQuickItem* previous = scene.item("editor-nav-Previous");
  ASSERT_TRUE(previous);
  EXPECT_FALSE(previous->property("enabledItem").toBool());
  EXPECT_TRUE(scene.item("editor-nav-Next")->property("enabledItem").toBool());

  // The next photo's actions light the same items: none is made again.
  QPointer<QQuickItem> kept = previous;
  // Swaps the two callbacks, so both items must change state: Previous lights up and Next goes
  // dark.
  bar.onPrevious = [] {};
  bar.onNext = nullptr;
  m.nav->setEditorNavigation(editor, bar);
  m.nav->routeChanged();
  scene.frames();
  // A QPointer turns null when its object is destroyed, so this fails if the bar rebuilt its
  // items. The comparison below also catches a second item made under the same name.
  ASSERT_TRUE(kept);
  EXPECT_EQ(scene.item("editor-nav-Previous"), kept.data());
  EXPECT_TRUE(kept->property("enabledItem").toBool());
  EXPECT_FALSE(scene.item("editor-nav-Next")->property("enabledItem").toBool());
}

TEST(NavigationScreens, BadgeInAttentionAndTheSheetNarrowAndWide) {
  Models m(std::make_unique<OneIssue>());
  m.nav->updateConnection("NAS", "Next processor: Attic NAS. Each action checks its required provider before starting.");
  m.nav->onOpenConnections = []() -> Task<> { co_return; };
  // The empty list is enough, as the OneIssue tracker supplies the issue regardless of it.
  m.nav->updateConnectionHealth({});
  KorvelConnectionBadgeState badge(m.nav.get(), false, m.clock, false);
  badge.setNote("Synced 2 minutes ago");
  QuickScene pill("KorvelConnectionBadge { width: implicitWidth; height: implicitHeight }", QSize(260, 60));
  pill.root->setProperty("badge", object(&badge));
  pill.root->setProperty("screenWidth", 420);
  pill.frames();
  ASSERT_TRUE(pill.item("connectionBadgeText"));
  // The word Offline can only stem from the tracker's issue, since the texts given to
  // updateConnection and setNote don't mention it.
  EXPECT_EQ(pill.item("connectionBadgeText")->property("text").toString(), "NAS · Offline");
  save(pill, "nav-badge-attention.png");

  // One width for each layout, both showing the same badge state. The narrow sheet stacks its
  // buttons, so y is compared; the wide one puts them on one row, so x is compared and y must
  // match.
  for (int width : {380, 680}) {
    QuickScene sheet("KorvelConnectionQuickStatusSheet {}", QSize(width, 560));
    sheet.root->setProperty("badge", object(&badge));
    sheet.frames();
    QQuickItem* settings = sheet.item("allSettings");
    QQuickItem* refresh = sheet.item("refreshNow");
    ASSERT_TRUE(settings && refresh);
    if (width < 400) {
      EXPECT_LT(settings->y(), refresh->y()) << "narrow: All settings first";
    } else {
      EXPECT_LT(refresh->x(), settings->x()) << "wide: Refresh now first";
      EXPECT_EQ(refresh->y(), settings->y());
    }
    save(sheet, width < 400 ? "nav-quick-status-narrow.png" : "nav-quick-status-wide.png");
  }
}

TEST(NavigationScreens, SearchBarClearsOnceAndEmptyStateNeedsBothLabelAndAction) {
  // The handler counts its calls and keeps the last text. That text starts as "x", so an empty
  // value afterwards proves that the handler ran with an empty string.
  QuickScene search("KorvelSearchBar { hint: \"Search slideshows\"; property int calls: 0; property string last: \"x\"; "
                    "onChanged: (t) => { calls++; last = t } }",
                    QSize(360, 60));
  QQuickItem* clear = search.item("searchClear");
  ASSERT_TRUE(clear);
  EXPECT_FALSE(clear->isVisible());
  search.root->setProperty("text", "tote");
  search.frames();
  EXPECT_TRUE(clear->isVisible());
  save(search, "nav-search-bar.png");
  // Emits the signal directly, without a mouse event. The count of exactly 1 also shows that
  // setting the text to "tote" from outside did not call the handler.
  QMetaObject::invokeMethod(clear, "clicked");
  EXPECT_EQ(search.root->property("calls").toInt(), 1);
  EXPECT_EQ(search.root->property("last").toString(), "");
  EXPECT_EQ(search.root->property("text").toString(), "");

  QuickScene empty("KorvelEmptyState { width: 420; icon: \"carousel\"; title: \"No slideshows yet\"; "
                   "message: \"Create one from a product link.\"; actionLabel: \"Create slideshow\" }",
                   QSize(420, 300));
  ASSERT_TRUE(empty.item("emptyStateAction"));
  // The button item exists even without an action, so the test looks at its visibility and not at
  // its absence.
  EXPECT_FALSE(empty.item("emptyStateAction")->isVisible()) << "a label without an action shows no button";
  save(empty, "nav-empty-state.png");
}

}  // namespace
}  // namespace korvel
