// The connection screens rendered offscreen over their models, for looking at.
#include "shell/connection_views.h"

#include "linked_library/connection_page.h"
#include "linked_library/execution_fixture.h"
#include "base/api_exception.h"
#include "support/async.h"
#include "support/fake_sharing_server.h"
#include "support/memory_platform.h"
#include "support/render.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

QImage render(const QString& file, int width, int height, const QVariantMap& properties, int settleMs = 0) {
  QStringList warnings;
  QImage image = testing::renderQml("/qt/qml/Korvel/" + file, width, height, properties, &warnings, {}, settleMs);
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

// The Connections page on a computer with a linked library: the processing panel (a NAS that
// needs reconnecting, no PC), the device section with one pairing request and one allowed phone,
// and a failure too long for its notice.
TEST(ConnectionScreens, ConnectionsPageWithThePanel) {
  testing::ExecutionFixture x;
  testing::FakeSharingServer server;
  server.status["requests"] = Json::array({Json{{"id", "r1"}, {"name", "Pat's phone"}}});
  server.status["devices"] = Json::array({Json{{"id", "d1"}, {"name", "Studio iPad"}}});
  auto nas = x.unreachable("nas", 8, true);
  nas->name = "Attic NAS";
  nas->online = true;
  nas->config = testing::readyConfig();
  nas->issue = "HTTP 401: device token revoked";
  x.library->deviceConfig = testing::readyConfig();
  auto panel = ConnectionStatusPanel::create(
      x.library, []() -> Task<> { co_return; }, [](KorvelProcessorStatus) -> Task<> { co_return; });
  ConnectionPageInputs inputs;
  inputs.api = KorvelApi::create({server.base(), "token", std::nullopt, nullptr});
  inputs.statusPanel = panel;
  inputs.manualSettings = []() -> Task<> { throw ApiException(std::string(170, 'w') + ". The rest of it."); };
  inputs.connectNas = []() -> Task<bool> { co_return false; };
  auto page = ConnectionPage::create(inputs);
  page->start();
  testing::spinUntil([&] { return page->sharing().has_value(); });

  const QImage collapsed = render("ConnectionPage.qml", 1180, 1100, {{"model", QVariant::fromValue<QObject*>(page.get())}}, 300);
  ASSERT_FALSE(collapsed.isNull());
  testing::savePng(collapsed, "connections-page-panel.png");

  page->setExpanded(true);
  page->manualConnection();
  testing::spinUntil([&] { return !page->busy(); });
  ASSERT_EQ(page->notice(), "Connection needs attention.");
  const QImage expanded = render("ConnectionPage.qml", 1180, 1500, {{"model", QVariant::fromValue<QObject*>(page.get())}}, 300);
  ASSERT_FALSE(expanded.isNull());
  testing::savePng(expanded, "connections-page-devices.png");
  page->close();
}

// Phone mode: a computer found nearby, a remembered one, and the code while a pairing waits.
TEST(ConnectionScreens, ConnectionsPageOnAPhone) {
  testing::ScopedMemoryPlatform platform;
  DnsSdService desk;
  desk.name = "Desk Mac";
  desk.type = QString::fromLatin1(kKorvelServiceType);
  desk.port = 8789;
  desk.txt = {{"id", "desk"}, {"fp", QString(64, u'f')}};
  desk.addresses = {"10.0.0.9"};
  platform.dnsSd->published[desk.type] = {desk};
  testing::runTask(PairedConnection::save(Json{{"id", "studio"}, {"name", "Studio Mac"}, {"base", "https://10.0.0.5:8789"},
                                               {"fp", std::string(64, 'e')}, {"token", "t"}}));
  ConnectionPageInputs inputs;
  inputs.api = KorvelApi::create();
  inputs.desktop = false;
  inputs.dnsSd = platform.dnsSd;
  inputs.manualSettings = []() -> Task<> { co_return; };
  auto page = ConnectionPage::create(inputs);
  page->start();
  testing::spinUntil([&] { return page->nearbyRows().size() == 1 && page->pairedDevices().size() == 1; });
  page->showCode("482913", "ffffffffffff");
  const QImage phone = render("ConnectionPage.qml", 600, 1300, {{"model", QVariant::fromValue<QObject*>(page.get())}}, 300);
  ASSERT_FALSE(phone.isNull());
  testing::savePng(phone, "connections-page-phone.png");
  page->close();
}

}  // namespace
}  // namespace korvel
