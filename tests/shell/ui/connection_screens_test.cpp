// The connection screens rendered offscreen over their models, for looking at.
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

TEST(ConnectionScreens, ConnectDialogAndNasPage) {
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

  PhoneApproval approval(Json{{"id", "r1"}, {"name", "Ann's phone"}, {"code", "482-913"}, {"kind", "phone"}},
                         QString(64, 'e'));
  const QImage dialog =
      render("KorvelPhoneApprovalDialog.qml", 1180, 850, {{"approval", QVariant::fromValue<QObject*>(&approval)}});
  ASSERT_FALSE(dialog.isNull());
  testing::savePng(dialog, "phone-approval-dialog.png");

}

}  // namespace
}  // namespace korvel
