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

TEST(StandInDashboard, ListsTheProjectsAndReportsReadyOnce) {
  auto api = KorvelApi::create();
  installShowcaseBackend(*api);
  int ready = 0;
  DashboardInputs inputs;
  inputs.api = api;
  inputs.initialViewReady = [&ready] { ++ready; };
  StandInDashboard dashboard(inputs);
  runTask(dashboard.reload());
  runTask(dashboard.reload());
  EXPECT_EQ(ready, 1);
  const auto cards = dashboard.projects();
  ASSERT_EQ(cards.size(), qsizetype(KorvelShowcaseBackend::instance().activeProjects().size()));
  const auto first = cards.front().toMap();
  EXPECT_FALSE(first.value("name").toString().isEmpty());
  EXPECT_GT(first.value("photos").toInt(), 0);
  EXPECT_TRUE(QStringList({"Ready", "In progress", "Needs review", "Draft"}).contains(first.value("status").toString()));

  // A failing read shows its text and is not the first view.
  auto broken = KorvelApi::create();
  broken->requestHook = [](std::string, std::string, std::optional<KorvelQuery>, Json) -> Task<Json> {
    throw ApiException("Cannot reach the backend.");
    co_return Json();
  };
  int brokenReady = 0;
  DashboardInputs failing;
  failing.api = broken;
  failing.initialViewReady = [&brokenReady] { ++brokenReady; };
  StandInDashboard down(failing);
  runTask(down.reload());
  EXPECT_EQ(down.error(), "Cannot reach the backend.");
  EXPECT_EQ(brokenReady, 0);
}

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
}

}  // namespace
}  // namespace korvel
