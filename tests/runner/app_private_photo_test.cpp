// The no-account home linked to the loopback peer, whose slideshow reaches this device before its
// photos do: the review shows the waiting text where the photo goes, and the photo once its file
// arrives with the next sync.
#include "no_account_home.h"

#include "base/platform/app_lifecycle.h"
#include "base/json_values.h"
#include "support/loopback_korvel_peer.h"
#include "views/private_photo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace korvel {
namespace {

using testing::LoopbackKorvelPeer;
using testing::NoAccountHome;
using testing::runTask;

constexpr const char* kPeerToken = "private-photo-peer-token";

// Scrolls the page (the outermost scroll view around `item`) so the item's middle stands in the window.
void revealOnPage(NoAccountHome& app, QQuickItem* item) {
  if (!item) return;
  QQuickItem* page = nullptr;
  for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
    if (up->inherits("QQuickFlickable") && up->property("contentHeight").toReal() > up->height()) page = up;
  if (!page) return;
  const qreal middle = item->mapToItem(page, QPointF(0, item->height() / 2)).y();
  const qreal most = std::max<qreal>(0, page->property("contentHeight").toReal() - page->height());
  page->setProperty("contentY",
                    std::clamp<qreal>(page->property("contentY").toReal() + middle - page->height() / 2, 0, most));
  app.run(200);
}

TEST(AppPrivatePhoto, APhotoNotOnThisDeviceWaitsThenLoadsOnceItsFileArrives) {
  QTemporaryDir libraryRoot, peerFolder;
  NoAccountHome app(libraryRoot.path());
  app.prefix = "private-photo";
  LoopbackKorvelPeer peer(LoopbackKorvelPeer::Options{false, kPeerToken, peerFolder.path()});
  peer.addProject("peer-bottle", "Peer bottle", {testing::demoPhotoPng(0)});
  // The slideshow arrives, its photo does not yet.
  peer.inject("GET", "/assets/peer-bottle/s1.png", LoopbackKorvelPeer::Injection::failing(503));
  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kPeerToken));
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Peer bottle") != nullptr; }, 40000)) << "no pulled slideshow";

  QObject* dashboard = app.rootState()->dashboard();
  ASSERT_TRUE(dashboard);
  int tile = -1;
  const auto findTile = [&] {
    const QVariantList tiles = dashboard->property("recentTiles").toList();
    for (int i = 0; i < tiles.size(); ++i)
      if (tiles[i].toMap().value("name").toString() == QStringLiteral("Peer bottle")) tile = i;
    return tile >= 0;
  };
  app.runUntil(findTile, 20000);
  ASSERT_GE(tile, 0) << "no recent tile for the slideshow";
  ASSERT_TRUE(app.pressTile(QStringLiteral("Peer bottle")));
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->reviewShown(); }, 20000));
  ASSERT_TRUE(app.runUntil([&] { return app.showing(QString::fromUtf8(private_photo_texts::kWaiting)) != nullptr; }, 20000))
      << "the review does not say the photo is on its way";
  EXPECT_TRUE(app.named("photoRetry"));
  // A taller window shows the whole photo card with its text.
  const QSize was = app.window->size();
  app.window->resize(was.width(), 1500);
  app.run(300);
  app.shoot("waiting");
  app.window->resize(was);

  // The file can be read now; the next sync brings it and the photo shows.
  peer.clearInjections();
  AppLifecycle::instance().setState(AppLifecycleState::hidden);
  app.run(500);
  AppLifecycle::instance().setState(AppLifecycleState::resumed);
  const auto loaded = [&] {
    return testing::findVisible(app.root(), [](QQuickItem* i) {
             return i->objectName() == "photoViewImage" && i->isVisible() && i->property("status").toInt() == 1 && i->width() > 100;
           }) != nullptr;
  };
  ASSERT_TRUE(app.runUntil(loaded, 40000)) << "the photo did not load after its file arrived";
  EXPECT_FALSE(app.showing(QString::fromUtf8(private_photo_texts::kWaiting)));
  EXPECT_GE(peer.count("GET", "/assets/peer-bottle/s1.png"), 1);
  revealOnPage(app, testing::findVisible(app.root(), [](QQuickItem* i) {
    return i->objectName() == "photoViewImage" && i->property("status").toInt() == 1 && i->width() > 100;
  }));
  app.shoot("loaded");
}

}  // namespace
}  // namespace korvel
