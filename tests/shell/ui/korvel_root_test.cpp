// The window's content over a fake account: the gate admits a session, the root view builds its
// home over the fake neighbours, shows it loading and loaded, reaches toasts, renders pushed
// routes inside its one wrapper, and a new account disposes the old home before the next one.
#include "cloud/account_gate.h"
#include "shell/korvel_toast.h"
#include "shell/ui/korvel_root.h"

#include "support/async.h"
#include "support/fake_account.h"
#include "support/fake_clock.h"
#include "support/fake_home_neighbours.h"
#include "support/memory_platform.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <QQmlComponent>
#include <algorithm>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeClock;
using testing::QuickScene;

struct RootScene : ::testing::Test {
  FakeClock clock;
  testing::ScopedAppClock appClockScope{clock};
  testing::FakeHomeNeighbours fakes;
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  testing::FakeAccount session;
  std::unique_ptr<AccountGateState> gate;
  std::unique_ptr<QuickScene> scene;

  RootScene() {
    KorvelRootState::setContextMaker([this](const HomeSession& s) {
      HomeContext context;
      context.session = s;
      context.neighbours = fakes.neighbours();
      context.clock = &clock;
      context.openPreferences = [this] { return preferences; };
      context.trace = [this](const QString& line) { fakes.log.add(line.toStdString()); };
      fakes.log.add("home for " + s.accountId.value_or("none").toStdString());
      return context;
    });
  }
  ~RootScene() override {
    scene.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvelRootState::homeSlot().clear();
    KorvelRootState::setContextMaker({});
  }
  void open() {
    gate = std::make_unique<AccountGateState>(&session, true);
    gate->start();
    scene = std::make_unique<QuickScene>("Main {}", QSize(760, 520));
    scene->root->setProperty("gate", QVariant::fromValue<QObject*>(gate.get()));
    testing::processEvents();
    scene->frames();
  }
  KorvelRootState* rootState() const { return scene->root->findChild<KorvelRootState*>("rootState"); }
  int indexOf(const std::string& call, int from = 0) const {
    const auto& calls = fakes.log.calls;
    const auto it = std::find(calls.begin() + from, calls.end(), call);
    return it == calls.end() ? -1 : int(it - calls.begin());
  }
  void save(const char* name) { testing::savePng(testing::renderWindow(scene->window), name); }
};

TEST_F(RootScene, TheHomeLoadsBehindASpinnerAndANewAccountDisposesItFirst) {
  session.name_ = "Ana";
  session.signIn("a1");
  fakes.log.hold("connection.chooseBackEnd");
  open();
  ASSERT_TRUE(rootState());
  ASSERT_TRUE(rootState()->hasHome());
  EXPECT_NE(indexOf("insert 10"), -1);
  EXPECT_FALSE(rootState()->homeLoaded());
  QQuickItem* spinner = scene->item("homeLoading");
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isVisible());
  ASSERT_TRUE(scene->item("accountName"));
  EXPECT_EQ(scene->item("accountName")->property("text").toString(), "Ana");
  save("home-loading.png");

  fakes.log.release("connection.chooseBackEnd");
  testing::processEvents();
  EXPECT_TRUE(rootState()->homeLoaded());
  EXPECT_FALSE(spinner->isVisible());
  save("home-loaded.png");

  // Screens reach the root view's toast layer from anywhere.
  KorvelToast::show("Profile updated");
  ASSERT_TRUE(scene->item("toastLayer"));
  EXPECT_NE(scene->item("toastLayer")->property("toast").value<QObject*>(), nullptr);

  session.name_ = "Bo";
  session.signIn("b2");
  testing::processEvents();
  const int secondHome = indexOf("home for b2");
  ASSERT_NE(secondHome, -1);
  const int lastDispose = indexOf("dispose 15");
  ASSERT_NE(lastDispose, -1);
  EXPECT_LT(lastDispose, secondHome) << "the old home is disposed before the new one is made";
  EXPECT_NE(indexOf("insert 1", secondHome), -1);
  scene->frames();
  ASSERT_TRUE(scene->item("accountName"));
  EXPECT_EQ(scene->item("accountName")->property("text").toString(), "Bo");
}

TEST_F(RootScene, AFailedLoadShowsItsSentence) {
  session.signIn("a1");
  fakes.log.failing.insert("connection.chooseBackEnd");
  open();
  ASSERT_TRUE(rootState());
  EXPECT_TRUE(rootState()->homeLoaded());
  EXPECT_EQ(rootState()->homeError(), restoreFailedText);
  QQuickItem* error = scene->item("homeError");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isVisible());
  save("home-restore-failed.png");
}

TEST_F(RootScene, PushedRoutesShowInsideTheOneWrapper) {
  session.enterDemoShowcase();
  open();
  ASSERT_TRUE(rootState());
  EXPECT_NE(indexOf("connection.pointAtDemo"), -1) << "the demo session gets the same root view";
  QQmlComponent page(&scene->engine);
  page.setData("import QtQuick\nRectangle { objectName: \"pushedPage\"; color: \"#E9DEFF\" }", QUrl("qrc:/page.qml"));
  ASSERT_TRUE(page.isReady()) << page.errorString().toStdString();
  const auto id = rootState()->stack().push({}, QVariant::fromValue<QObject*>(&page));
  scene->frames();
  QQuickItem* pushed = scene->item("pushedPage");
  ASSERT_TRUE(pushed);
  QQuickItem* host = scene->item("navigationHost");
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->isAncestorOf(pushed));
  EXPECT_EQ(pushed->width(), host->width());
  int wrappers = 0;
  std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
    if (item->objectName() == "startupHost") ++wrappers;
    for (QQuickItem* c : item->childItems()) count(c);
  };
  count(scene->window.contentItem());
  EXPECT_EQ(wrappers, 1);
  EXPECT_TRUE(rootState()->stack().pop());
  scene->frames();
  EXPECT_EQ(scene->item("pushedPage"), nullptr);
  (void)id;
}

}  // namespace
}  // namespace korvel
