#include "shell/route_export_navigator.h"

#include "base/api_exception.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;

struct NavigatorFixture {
  KorvelRouteStack stack;
  std::vector<QString> asked;  // the files whose components were asked for
  std::vector<std::function<void()>> frames;
  bool dock = false;
  std::vector<int> collectedAt;  // the stack's routes when a collection was asked for
  RouteExportNavigator navigator{stack, context()};

  NavigatorFixture() {
    RouteOptions home;
    home.name = "home";
    stack.push(home, {});
  }
  RouteExportNavigatorContext context() {
    RouteExportNavigatorContext c;
    c.component = [this](const QString& file) {
      asked.push_back(file);
      return file == "Missing.qml" ? QVariant() : QVariant(QStringLiteral("component of ") + file);
    };
    c.settledCreationDock = [this] { return dock; };
    c.afterFrame = [this](std::function<void()> f) { frames.push_back(std::move(f)); };
    c.collectNextTurn = [this] { collectedAt.push_back(stack.count()); };
    return c;
  }
  static ExportRouteRequest request(ExportRouteKind kind, QString file = QStringLiteral("ExportDialogPage.qml")) {
    ExportRouteRequest r;
    r.kind = kind;
    r.component = std::move(file);
    r.model = std::make_shared<QObject>();
    return r;
  }
};

TEST(RouteExportNavigator, EachKindBecomesItsRoute) {
  struct Case {
    ExportRouteKind kind;
    RouteKind route;
    bool creationPage, fade, immersive;
  } cases[] = {
      {ExportRouteKind::approvalSheet, RouteKind::Sheet, false, false, true},
      {ExportRouteKind::creationPage, RouteKind::Page, true, false, false},
      {ExportRouteKind::creationPageFade, RouteKind::Page, true, true, false},
      {ExportRouteKind::dialog, RouteKind::Dialog, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    const RouteOptions options = exportRouteOptions(NavigatorFixture::request(c.kind));
    EXPECT_EQ(options.kind, c.route);
    EXPECT_EQ(options.creationPage, c.creationPage);
    EXPECT_EQ(options.fade, c.fade);
    EXPECT_EQ(options.immersive, c.immersive);
  }
  // A dialog that refuses back navigation is not closed by a tap outside either.
  ExportRouteRequest progress = NavigatorFixture::request(ExportRouteKind::dialog);
  progress.mayPop = [] { return false; };
  EXPECT_FALSE(exportRouteOptions(progress).barrierDismissible);
  EXPECT_TRUE(exportRouteOptions(NavigatorFixture::request(ExportRouteKind::dialog)).barrierDismissible);
}

TEST(RouteExportNavigator, ARouteShowsItsFileWithItsModelAndKeepsTheModelUntilItHasClosed) {
  NavigatorFixture f;
  f.stack.setAnimated(true);
  ExportRouteRequest r = NavigatorFixture::request(ExportRouteKind::creationPage);
  std::weak_ptr<QObject> model = r.model;
  QObject* raw = r.model.get();
  auto route = f.navigator.push(std::move(r));
  ASSERT_EQ(f.stack.count(), 2);
  const QVariantMap content = f.stack.content(f.stack.routes().back()).toMap();
  EXPECT_EQ(content.value("component").toString(), "component of ExportDialogPage.qml");
  EXPECT_EQ(content.value("properties").toMap().value("model").value<QObject*>(), raw);
  EXPECT_TRUE(route->inNavigator());

  PendingTask<void> completed(route->completed());
  PendingTask<void> closed(route->closed());
  route.reset();  // the caller lets go; the view still reads the model
  EXPECT_FALSE(model.expired());
  EXPECT_TRUE(f.stack.pop());
  EXPECT_TRUE(completed.done());
  EXPECT_FALSE(closed.done());
  EXPECT_FALSE(model.expired()) << "the closing view still shows the model";
  f.stack.closingFinished(f.stack.closing().front());
  EXPECT_TRUE(closed.done());
  EXPECT_FALSE(model.expired()) << "the view lets go of itself in this turn; the model goes after it";
  testing::processEvents();
  EXPECT_TRUE(model.expired());

  // As the stack's owner ends, the model goes with it, while the owner is whole.
  ExportRouteRequest open = NavigatorFixture::request(ExportRouteKind::creationPage);
  std::weak_ptr<QObject> openModel = open.model;
  f.navigator.push(std::move(open));
  f.stack.closeAll();
  EXPECT_TRUE(openModel.expired());
}

TEST(RouteExportNavigator, PopTakesOnlyItsOwnRouteAndBackAsksTheRequest) {
  NavigatorFixture f;
  bool finishing = true;
  ExportRouteRequest choice = NavigatorFixture::request(ExportRouteKind::creationPage);
  choice.mayPop = [&] { return !finishing; };
  auto page = f.navigator.push(std::move(choice));
  EXPECT_FALSE(f.stack.back()) << "refused while the request says so";
  EXPECT_TRUE(page->inNavigator());
  finishing = false;
  auto progress = f.navigator.push(NavigatorFixture::request(ExportRouteKind::dialog, "ExportProgressDialog.qml"));

  // The covered page leaves from under the dialog, which stays on top.
  page->pop();
  EXPECT_FALSE(page->inNavigator());
  EXPECT_TRUE(progress->inNavigator());
  EXPECT_EQ(f.stack.count(), 2);
  page->pop();  // a second pop of a route that left does nothing
  EXPECT_EQ(f.stack.count(), 2);
  progress->remove();
  EXPECT_EQ(f.stack.count(), 1);
  EXPECT_TRUE(PendingTask<void>(progress->completed()).done());
}

TEST(RouteExportNavigator, AFileWithoutComponentIsNotPushedAndFramesAndDockComeFromTheRoot) {
  NavigatorFixture f;
  EXPECT_THROW(f.navigator.push(NavigatorFixture::request(ExportRouteKind::dialog, "Missing.qml")), ApiException);
  EXPECT_EQ(f.stack.count(), 1);

  EXPECT_FALSE(f.navigator.hasSettledCreationDock());
  f.dock = true;
  EXPECT_TRUE(f.navigator.hasSettledCreationDock());

  PendingTask<void> frame(f.navigator.endOfFrame());
  EXPECT_FALSE(frame.done());
  ASSERT_EQ(f.frames.size(), 1u);
  f.frames.front()();
  EXPECT_TRUE(frame.done());
}

// A page that asks for it has the garbage collected ahead of the turns it makes itself in: the
// collection is asked for before its route is pushed, and only for such a page.
TEST(RouteExportNavigator, APageThatAsksHasTheGarbageCollectedBeforeItIsPushed) {
  NavigatorFixture f;
  f.navigator.push(NavigatorFixture::request(ExportRouteKind::creationPageFade));
  EXPECT_TRUE(f.collectedAt.empty());

  ExportRouteRequest first = NavigatorFixture::request(ExportRouteKind::creationPageFade, "OverlayKorvelPage.qml");
  first.collectFirst = true;
  f.navigator.push(std::move(first));
  EXPECT_EQ(f.collectedAt, std::vector<int>{2});
  EXPECT_EQ(f.stack.count(), 3);

  ExportRouteRequest missing = NavigatorFixture::request(ExportRouteKind::creationPageFade, "Missing.qml");
  missing.collectFirst = true;
  EXPECT_THROW(f.navigator.push(std::move(missing)), ApiException);
  EXPECT_EQ(f.collectedAt.size(), 1u);
}

}  // namespace
}  // namespace korvel
