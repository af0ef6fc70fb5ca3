// A home tile whose slideshow has two saved versions, in the no-account home over the device
// library: its "2v" pill opens the saved-versions chooser.
//
// The two versions reach the library as a peer sends them: a slideshow made on another device
// library (its own photos imported there) is pushed twice under one origin, the second time
// edited there without a shared parent, so the library keeps both copies.
#include "no_account_home.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/platform/platform_plugins.h"
#include "device_backend/device_state.h"
#include "sync/project_records.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace korvel {
namespace {

using testing::NoAccountHome;
using testing::runTask;
using testing::importSlideshow;
using testing::route;

// The push body of `from`'s slideshow `id` for `to`, its photos uploaded to `to` first.
Json pushBody(MobileKorvel& from, MobileKorvel& to, const std::string& id) {
  const Json packet = route(from, "GET", "/network/projects/" + id, Json::object(),
                            KorvelQuery{{"network_snapshot_guard_version", "1"}, {"callout_identity_version", "1"}});
  Json assets = Json::object();
  for (auto it = packet["assets"].begin(); it != packet["assets"].end(); ++it) {
    QFile file(from.asset(it.key()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    assets[it.key()] = route(to, "PUT", "/network/assets/" + text(it.value(), "digest"), file.readAll())["path"];
  }
  Json body = Json::object();
  body["network_snapshot_guard_version"] = 1;
  for (const char* key : {"project", "origin", "revision", "base_revision", "ancestors", "execution", "source_name", "usage"})
    body[key] = field(packet, key);
  body["assets"] = std::move(assets);
  return body;
}

TEST(AppHomeVersions, ATilesVersionsPillOpensTheSavedVersionsChooser) {
  NoAccountHome app;
  app.prefix = "versions";
  {
    QTemporaryDir elsewhere;
    auto peer = runTask(MobileKorvel::open(elsewhere.filePath("peer"), Json::object()));
    const std::string id = importSlideshow(*peer);
    const QString folder = QDir(PlatformPlugins::instance().folders()->documents()).filePath(kDeviceKorvelFolder);
    auto library = runTask(MobileKorvel::open(folder, Json::object()));
    Json body = pushBody(*peer, *library, id);
    const Json first = route(*library, "POST", "/network/projects", body);
    // The same slideshow edited on the peer, sent again without a parent both copies share.
    body["project"]["name"] = "Everyday Canvas Tote, shorter captions";
    body["revision"] = projectRevision(body["project"]);
    body["base_revision"] = nullptr;
    const Json second = route(*library, "POST", "/network/projects", body);
    ASSERT_NE(text(first, "id"), text(second, "id")) << "the library kept one copy: " << second.dump();
  }
  ASSERT_NO_FATAL_FAILURE(app.open());
  const auto pill = [&] {
    return testing::findVisible(app.root(), [](QQuickItem* i) {
      return i->property("text").toString() == QStringLiteral("2v") && i->parentItem();
    });
  };
  ASSERT_TRUE(app.runUntil([&] { return pill() != nullptr; }, 20000)) << "no tile shows its two versions";
  app.shoot("home");
  // The "Continue creating" rail stands above the recent slideshows: the page scrolls to the tile.
  if (QQuickItem* page = testing::findVisible(
          app.root(), [](QQuickItem* i) { return i->objectName() == QStringLiteral("homePage"); })) {
    auto* content = page->property("contentItem").value<QQuickItem*>();
    const QPointF at = pill()->mapToItem(content, QPointF(0, 0));
    page->setProperty("contentY", std::max(0.0, at.y() - 200));
    app.run(200);
  }
  app.click(pill()->parentItem());
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Saved versions · all edits preserved") != nullptr; }))
      << "the versions pill opened no chooser";
  EXPECT_TRUE(app.labelled("Open version") || app.showing("Open version"));
  app.run(300);
  EXPECT_TRUE(app.state().dashboard) << "the pill's tap also opened the slideshow under the chooser";
  app.shoot("chooser");
}

}  // namespace
}  // namespace korvel
