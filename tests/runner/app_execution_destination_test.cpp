// The no-account home over the unified library with the loopback server as "This computer", Gemini
// ready on it: a slideshow whose work runs there shows "PC" on the review's action buttons, and
// once the server is gone the buttons ask to reconnect it and the connection badge lists why.
#include "no_account_home.h"

#include "base/json_values.h"
#include "shell/connection_adapters.h"
#include "shell/connection_badge.h"
#include "shell/connection_controller.h"
#include "support/loopback_korvel_peer.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTest>

#include <algorithm>

namespace korvel {
namespace {

using testing::LoopbackKorvelPeer;
using testing::NoAccountHome;
using testing::runTask;

constexpr const char* kPeerToken = "linked-peer-token";

// A visible chip of an action button that shows `label`.
QQuickItem* destinationChip(NoAccountHome& app, const QString& label) {
  return testing::findVisible(app.root(), [&](QQuickItem* item) {
    if (item->objectName() != QLatin1String("actionDestination")) return false;
    // Not on a page that is fading out.
    for (QQuickItem* up = item; up; up = up->parentItem())
      if (up->opacity() <= 0) return false;
    for (QQuickItem* child : item->childItems())
      if (child->property("text").toString() == label) return true;
    return false;
  });
}

// Scrolls the chip into view and rests the pointer on it, so that its tooltip shows the detail.
void pointAt(NoAccountHome& app, QQuickItem* chip) {
  for (QQuickItem* up = chip->parentItem(); up; up = up->parentItem()) {
    if (!up->property("contentY").isValid() || !up->property("contentHeight").isValid()) continue;
    const double y = up->property("contentY").toDouble() + chip->mapToItem(up, QPointF(0, 0)).y();
    const double most = std::max(0.0, up->property("contentHeight").toDouble() - up->height());
    up->setProperty("contentY", std::clamp(y - up->height() / 2, 0.0, most));
    break;
  }
  app.run(300);
  const QPointF centre = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2));
  QTest::mouseMove(app.window.get(), centre.toPoint());
  app.run(1200);
}

void openTile(NoAccountHome& app, const QString& name) {
  ASSERT_TRUE(app.openTile(name, 20000)) << "no review of " << name.toStdString() << " opened from its tile";
  app.run(1500);  // the page transition ends
}

TEST(AppExecutionDestination, TheReviewNamesTheSavedProcessorAndAsksToReconnectIt) {
  NoAccountHome app;
  app.prefix = "execution-destination";
  LoopbackKorvelPeer::Options options;
  options.token = kPeerToken;
  auto peer = std::make_unique<LoopbackKorvelPeer>(options);
  peer->library->credentials = Json{{"gemini", "peer-gemini-key"}};
  peer->addProject("peer-bottle", "Peer bottle", {testing::demoPhotoPng(0), testing::demoPhotoPng(1)});
  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer->base(), kPeerToken));
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return !app.deviceProjectId("Peer bottle").empty(); }, 40000))
      << "the peer's slideshow was not pulled";
  auto library = app.unifiedLibrary();
  ASSERT_TRUE(library);
  auto mac = library->peer(kMacPeerId);
  ASSERT_TRUE(mac);
  ASSERT_TRUE(app.runUntil([&] { return mac->online; }, 20000));

  // Its work runs on the loopback server.
  const std::string id = app.deviceProjectId("Peer bottle");
  app.library()->project(id)["_network_execution"] = Json{{"id", mac->id()}, {"name", "This Mac"}};
  // The pulled photos are on the device before the review shows them: the record can land first.
  ASSERT_TRUE(app.runUntil([&] {
    for (const Json& slide : arr(field(app.library()->project(id), "slides"))) {
      const Json& asset = field(slide, "asset");
      if (asset.is_string() && !QFileInfo::exists(app.library()->asset(asset.get_ref<const std::string&>())))
        return false;
    }
    return true;
  }, 20000)) << "the pulled photos never reached the device";
  ASSERT_NO_FATAL_FAILURE(openTile(app, QStringLiteral("Peer bottle")));
  const std::string generate = "/projects/" + id + "/generate";
  const auto planned = library->previewAction(generate, Json::object(), app.state().project);
  EXPECT_EQ(planned.label, QStringLiteral("PC"));
  EXPECT_EQ(planned.detail.toStdString(),
            "Planned on PC: this slideshow keeps its original processor. The connection is verified before sending.");
  ASSERT_TRUE(app.runUntil([&] { return destinationChip(app, QStringLiteral("PC")) != nullptr; }, 10000))
      << "no action button names the processor";
  ASSERT_NO_FATAL_FAILURE(pointAt(app, destinationChip(app, QStringLiteral("PC"))));
  app.shoot("review-on-pc");

  // The server goes away: its next check fails and the buttons ask to reconnect it.
  peer.reset();
  runTask(library->connectPeer(mac, true));
  ASSERT_FALSE(mac->online);
  ASSERT_TRUE(mac->issue);
  const auto offline = library->previewAction(generate, Json::object(), app.state().project);
  EXPECT_EQ(offline.label, QStringLiteral("PC"));
  EXPECT_TRUE(offline.detail.contains(QStringLiteral("Reconnect this korvel. "))) << offline.detail.toStdString();
  auto* badge = dynamic_cast<KorvelConnectionBadgeState*>(app.rootState()->badge());
  ASSERT_TRUE(badge);
  const QString problem = QStringLiteral("This computer: ") + QString::fromStdString(*mac->issue);
  ASSERT_TRUE(app.runUntil([&] { return badge->detail().contains(problem); }, 10000)) << badge->detail().toStdString();
  ASSERT_TRUE(destinationChip(app, QStringLiteral("PC")));
  // The pointer leaves and comes back, so the tooltip shows the new detail.
  QTest::mouseMove(app.window.get(), QPoint(5, 5));
  app.run(300);
  ASSERT_NO_FATAL_FAILURE(pointAt(app, destinationChip(app, QStringLiteral("PC"))));
  app.shoot("review-pc-offline");
  badge->longPress();
  app.run(600);
  app.shoot("quick-status-offline");
}

}  // namespace
}  // namespace korvel
