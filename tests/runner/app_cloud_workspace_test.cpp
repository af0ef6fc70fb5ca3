// The signed-in home over the account's cloud workspace: the dashboard lists the account's
// slideshows, one opens into its review with its photos, an approval is saved to the account and
// holds after reopening.

#include "signed_in_home.h"

#include "base/json.h"
#include "base/text_units.h"
#include "shell/home_review_actions.h"
#include "review/ui/review_view_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

TEST(CloudWorkspaceRoad, TheAccountsSlideshowsOpenAndAnApprovalIsSavedThere) {
  SignedInHome app;
  app.prefix = "cloud-review";
  Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink", "feature-camera"});
  const std::string toteId = tote["id"];
  app.addSlideshow("Berry mix", {"pour-drink", "label-nutrition"});
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 2; }, 12000))
      << "the dashboard lists " << app.tileNames().join(", ").toStdString();
  EXPECT_TRUE(app.tileNames().contains("Canvas tote"));
  EXPECT_TRUE(app.tileNames().contains("Berry mix"));
  app.shoot("dashboard");

  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(app.openTile("Canvas tote"));
  const Json project = root->home()->reviewActions()->project();
  EXPECT_EQ(text(project, "id"), toteId);
  ASSERT_EQ(arr(field(project, "slides")).size(), 3u);
  EXPECT_EQ(text(field(project, "slides")[1], "asset"), "assets/" + text((*app.cloud.project(toteId))["slides"][1], "asset"));
  EXPECT_TRUE(app.runUntil([&] { return app.cloud.sent("GET", "/api/korvel/assets/").size() >= 2; }, 12000))
      << "the review loaded no photos from the account";
  app.run(1500);
  app.shoot("review");

  // Photo 2's badge approves it: one PATCH with the row's revision.
  const QString key = "photo-approval-" + qtext(toteId) + "-s2";
  const Json revision = (*app.cloud.project(toteId))["revision"];
  const auto saved = [&] { return (*app.cloud.project(toteId))["slides"][1].value("approved", false); };
  const auto clickBadge = [&] {
    root->reviewModel()->select("s2");
    ASSERT_TRUE(app.runUntil([&] {
      QQuickItem* badge = app.named(key);
      return badge && badge->isVisible() && root->reviewModel()->selectedId() == "s2";
    })) << "photo 2 shows no badge";
    app.run(600);
    QQuickItem* badge = app.named(key);
    const QPointF centre = badge->mapToScene(QPointF(badge->width() - 6, 6));
    QTest::mouseClick(app.window.get(), Qt::LeftButton, {}, centre.toPoint());
    app.run(100);
  };
  ASSERT_NO_FATAL_FAILURE(clickBadge());
  ASSERT_TRUE(app.runUntil(saved)) << "the approval never reached the account";
  const std::vector<FakeRequest> patches = app.cloud.sent("PATCH");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(Json::parse(patches[0].body.toStdString())["revision"], revision);
  EXPECT_EQ(patches[0].path.toStdString(), "/api/korvel/projects/" + toteId);
  app.shoot("approved");

  root->navigation().goBack();
  ASSERT_TRUE(app.runUntil([&] { return root->page() == "dashboard" && !root->home()->state().busy; }));
  app.run(300);
  ASSERT_TRUE(app.openTile("Canvas tote"));
  const auto shown = [&] {
    QObject* control = root->reviewModel()->approvalControl(key);
    return control && control->property("approved").toBool();
  };
  EXPECT_TRUE(app.runUntil(shown)) << "the reopened review lost the approval";
  app.shoot("reopened");
}

}  // namespace
}  // namespace korvel::testing
