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

  // No approval dialog in this build: the request is left pending, never declined.
  PendingTask<std::optional<bool>> pairing(pages.approvePhone("F1"));
  ASSERT_TRUE(pairing.waitDone());
  EXPECT_FALSE(pairing.value().has_value());
}

}  // namespace
}  // namespace korvel
