// The connection screens rendered offscreen over their models, for looking at.
#include "demo/korvel_showcase_backend.h"
#include "shell/connection_views.h"
#include "support/async.h"
#include "support/render.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

QImage render(const QString& file, int width, int height, const QVariantMap& properties) {
  QStringList warnings;
  QImage image = testing::renderQml("/qt/qml/Korvel/" + file, width, height, properties, &warnings);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  return image;
}

TEST(ConnectionScreens, ConnectDialogNasPageAndDashboard) {
  for (bool valid : {true, false}) {
    ManualConnectionForm form("http://127.0.0.1:8787", valid ? "secret-token" : "  ");
    const QImage image = render("KorvelConnectDialog.qml", 1180, 850, {{"form", QVariant::fromValue<QObject*>(&form)}});
    ASSERT_FALSE(image.isNull());
    testing::savePng(image, valid ? "connect-dialog-enabled.png" : "connect-dialog-disabled.png");
  }
  NasWorkspaceModel nas(nasWorkspaceText("", "https://showcase.korvel.invalid/api/korvel"));
  const QImage page = render("NasWorkspacePage.qml", 1180, 850, {{"model", QVariant::fromValue<QObject*>(&nas)}});
  ASSERT_FALSE(page.isNull());
  testing::savePng(page, "nas-workspace-page.png");

  auto api = KorvelApi::create();
  installShowcaseBackend(*api);
  DashboardInputs inputs;
  inputs.api = api;
  StandInDashboard dashboard(inputs);
  testing::runTask(dashboard.reload());
  const QImage home = render("KorvelDashboardStandIn.qml", 1180, 850, {{"dashboard", QVariant::fromValue<QObject*>(&dashboard)}});
  ASSERT_FALSE(home.isNull());
  testing::savePng(home, "demo-home-stand-in-dashboard.png");
}

}  // namespace
}  // namespace korvel
