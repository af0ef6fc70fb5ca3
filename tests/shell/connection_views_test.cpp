#include "shell/connection_views.h"

#include "base/api_exception.h"
#include "demo/korvel_showcase_backend.h"
#include "shell/route_stack.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

TEST(RouteConnectionPages, PagesAreRoutesWithResults) {
  KorvelRouteStack stack;
  stack.setAnimated(false);
  stack.push(RouteOptions{}, QVariant(QStringLiteral("home")));  // the root page is never popped
  RouteConnectionPages pages(stack, [](const QString& page, QObject* model) {
    QVariantMap content;
    content["page"] = page;
    content["model"] = QVariant::fromValue(model);
    return QVariant(content);
  });
  PendingTask<QString> nas(pages.nasWorkspace("", "https://nas.local:8443"));
  ASSERT_EQ(stack.count(), 2);
  const auto top = stack.content(stack.routes().back()).toMap();
  EXPECT_EQ(top["page"].toString(), "NasWorkspacePage");
  auto* model = qobject_cast<NasWorkspaceModel*>(top["model"].value<QObject*>());
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->text().startsWith("Your NAS\nhttps://nas.local:8443\n\nJobs and edits are saved on your NAS"));
  stack.pop(QVariant(QStringLiteral("device")));
  ASSERT_TRUE(nas.waitDone());
  EXPECT_EQ(nas.value(), "device");

  QString address = "http://127.0.0.1:8787", token = "t";
  PendingTask<bool> dialog(pages.manualConnection(address, token));
  auto* form = qobject_cast<ManualConnectionForm*>(
      stack.content(stack.routes().back()).toMap()["model"].value<QObject*>());
  ASSERT_TRUE(form);
  EXPECT_EQ(stack.options(stack.routes().back())->kind, RouteKind::Dialog);
  EXPECT_TRUE(form->canSave());
  form->setToken("   ");
  EXPECT_FALSE(form->canSave());
  form->setToken("fresh");
  stack.pop(QVariant(true));
  ASSERT_TRUE(dialog.waitDone());
  EXPECT_TRUE(dialog.value());
  EXPECT_EQ(token, "fresh");

  // The approval dialog: the request's texts as plain text, and a dismissal answers false.
  const Json request{{"id", "r1"}, {"name", "<b>Ann</b>"}, {"code", "4821"}, {"kind", "phone"}};
  for (const auto& [answer, expected] : {std::pair{QVariant(true), true}, std::pair{QVariant(), false}}) {
    PendingTask<std::optional<bool>> pairing(pages.approvePhone(request, "F1"));
    auto* approval = qobject_cast<PhoneApproval*>(stack.content(stack.routes().back()).toMap()["model"].value<QObject*>());
    ASSERT_TRUE(approval);
    EXPECT_EQ(stack.content(stack.routes().back()).toMap()["page"].toString(), "PhoneApproval");
    EXPECT_EQ(approval->title(), "Connect <b>Ann</b>?");
    EXPECT_TRUE(approval->content().startsWith("Only approve if both values match the phone.\n\nMac identity: F1\n"
                                               "Pairing code: 4821\n\nThis phone can exchange projects"));
    stack.pop(answer);
    ASSERT_TRUE(pairing.waitDone());
    EXPECT_EQ(pairing.value(), std::optional<bool>(expected));
  }
  EXPECT_TRUE(PhoneApproval(Json{{"kind", "computer"}}, "F").content().endsWith(
      "This computer can exchange project copies. API keys stay on each computer."));
}

}  // namespace
}  // namespace korvel
