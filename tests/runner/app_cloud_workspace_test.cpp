// The signed-in home over the account's cloud workspace: the dashboard lists the account's
// slideshows, one opens into its review with its photos, an approval is saved to the account and
// holds after reopening; a wizard slideshow is one row; "Plan text" queues one task and saves its
// drafts to the account.

#include "signed_in_home.h"
#include "review_presses.h"

#include "base/json.h"
#include "base/text_units.h"
#include "base/canonical_json.h"
#include "creation/product_first_layout_setting.h"
#include "export/overlay_korvel.h"
#include "support/demo_overlay_plans.h"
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
    ASSERT_TRUE(testing::showReviewPhoto(app, 1)) << "the photo strip does not lead to photo 2";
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

  ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "no back arrow";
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

// The wizard's slideshow becomes one row of the account: a search, its product, a scene, "Plan
// photos" and "Create photo plan", whose first reply is lost on the way; the second tap finds the row.
TEST(CloudWorkspaceRoad, AWizardSlideshowIsOneRowEvenWhenTheFirstReplyIsLost) {
  SignedInHome app;
  app.prefix = "cloud-create";
  app.cloud.products["tote-1"] = Json{{"id", "tote-1"},
                                      {"title", "Everyday Canvas Tote"},
                                      {"url", "https://www.tiktok.com/view/product/1729"},
                                      {"references", {app.server.origin() + "/listing/tote-front.png"}},
                                      {"variants", {{{"id", "natural"}, {"name", "Natural"}}}}};
  app.cloud.config = Json{{"ai_provider", "gemini"}, {"ai_policy_version", 1},
                          {"image_providers", {{"gemini", {{"ready", true}}}}}, {"callout_composition_version", 2}};
  FakeResponse listingPhoto;
  listingPhoto.headers.emplace_back("Content-Type", "image/png");
  listingPhoto.body = examplePhotoPng("detail-tote");
  app.server.route("GET", "/listing/tote-front.png", listingPhoto);
  ASSERT_NO_FATAL_FAILURE(app.open());
  testing::runTask(ProductFirstLayoutSetting::current()->choose(true));
  KorvelRootState* root = app.rootState();
  const auto state = [&]() -> const HomeState& { return root->home()->state(); };
  ASSERT_TRUE(app.pressTab(QStringLiteral("Create")));
  ASSERT_TRUE(app.runUntil([&] { return !state().dashboard && state().stage == 1; }));
  QQuickItem* search = app.named("searchField");
  ASSERT_TRUE(search);
  app.click(search);
  for (char c : std::string("tote")) QTest::keyClick(app.window.get(), c);
  app.run(100);
  app.click(app.named("submitSearch"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Everyday Canvas Tote") != nullptr; }, 12000)) << state().error.toStdString();
  EXPECT_EQ(app.cloud.sent("GET", "/api/korvel/products/search").at(0).query.toStdString(), "q=tote&page=1");
  app.shoot("results");
  ASSERT_TRUE(app.press(QStringLiteral("card-") +
                        root->discoverPage()->property("cards").toList().value(0).toMap().value("key").toString()));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Configure Product") != nullptr; }));
  app.click(app.labelled("Configure Product"));
  ASSERT_TRUE(app.runUntil([&] { return state().stage == 2 && !state().busy; }, 12000)) << state().error.toStdString();
  // The product's one variant is chosen for the user: its field shows it, greyed.
  QQuickItem* variant = testing::findVisible(
      app.root(), [](QQuickItem* i) { return i->objectName().startsWith(QStringLiteral("variant-")); });
  ASSERT_TRUE(variant) << "the product page shows no variant field";
  EXPECT_EQ(variant->property("displayText").toString(), QStringLiteral("Natural"));
  EXPECT_FALSE(variant->isEnabled()) << "a product's only variant can be changed";
  app.run(200);
  app.shoot("product");
  app.click(app.labelled("Choose a scene"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("scene-card-2") != nullptr; }));
  app.click(app.named("scene-card-2"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Plan photos") != nullptr; }));
  app.click(app.labelled("Plan photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Create photo plan") != nullptr; }));

  app.cloud.dropNextCreateReply = true;
  app.click(app.labelled("Create photo plan"));
  const bool lost = app.runUntil([&] { return !state().busy && app.cloud.projects.size() == 1; }, 12000);
  if (!lost) app.shoot("create-tapped");
  ASSERT_TRUE(lost) << app.requestLog() << state().error.toStdString();
  EXPECT_NE(state().stage, 4) << "a lost reply opened a review";
  app.shoot("reply-lost");
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Create photo plan") != nullptr; }));
  app.click(app.labelled("Create photo plan"));
  ASSERT_TRUE(app.runUntil([&] { return state().stage == 4 && !state().busy; }, 12000)) << state().error.toStdString();
  EXPECT_EQ(app.cloud.projects.size(), 1u);
  EXPECT_EQ(app.cloud.sent("POST", "/api/korvel/projects").size() -
                app.cloud.sent("POST", "/api/korvel/projects/").size(),
            1u)
      << "the second tap posted another row";
  const Json& row = app.cloud.projects[0];
  EXPECT_EQ(text(state().project, "id"), text(row, "id"));
  EXPECT_EQ(text(field(row, "product"), "title"), "Everyday Canvas Tote");
  EXPECT_EQ(text(field(row, "variant"), "id"), "natural");
  EXPECT_EQ(text(row, "origin_request_id"), utf8(state().createId));
  app.shoot("review");
}

// "Text & arrows" and "Plan text" on an account slideshow: the photos are approved, one task is
// queued with its analysis copies, the task finishes with its text plan on the fake's clock, every
// photo is fitted on this device and the drafts are saved to the account with bare asset ids.
TEST(CloudWorkspaceRoad, PlanTextQueuesOneTaskAndSavesItsDrafts) {
  SignedInHome app;
  app.prefix = "cloud-text";
  Json models = Json::object();
  for (const char* model : {"gemini-3.8-flash", "gemini-4-hydrogen", "gpt-6.2-sol"}) models[model] = {{"ready", true}};
  app.cloud.config = Json{{"overlay_engine_versions", {1, 3, 4, 11, 12}}, {"overlay_direct_quality", 1},
                          {"overlay_tasks_version", 1}, {"overlay_model_selection_version", 1},
                          {"overlay_models", models}, {"callout_composition_version", 2}};
  app.cloud.taskResult = [](const Json&, const Json& request) {
    std::vector<std::string> ids;
    for (const Json& id : request["slide_ids"]) ids.push_back(id.get<std::string>());
    Json plan = classicPlan(ids);
    if (request.contains("overlay_model")) plan["overlay_model"] = request["overlay_model"];
    return plan;
  };
  Json& row = app.addSlideshow("Berry mix", {"bundle-intro", "held-drink", "label-nutrition"});
  const std::string id = row["id"];
  ASSERT_NO_FATAL_FAILURE(app.open());
  KorvelRootState* root = app.rootState();
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().contains("Berry mix"); }, 12000));
  ASSERT_TRUE(app.openTile("Berry mix"));

  const auto button = [&] { return app.named(QStringLiteral("workflow-button-Text & arrows")); };
  ASSERT_TRUE(app.runUntil([&] { return button() && button()->isEnabled(); }));
  app.click(button());
  ASSERT_TRUE(app.runUntil([&] { return app.named("export-overlay-images") || app.labelled("Use all photos"); }, 20000))
      << root->home()->state().error.toStdString();
  if (QQuickItem* all = app.labelled("Use all photos")) {
    app.shoot("approve-all");
    app.click(all);
  }
  ASSERT_TRUE(app.runUntil([&] { return app.named("overlay-korvel-page") != nullptr; }, 20000))
      << root->home()->state().error.toStdString() << "\n" << app.requestLog();
  app.run(600);
  app.shoot("text-arrows");
  auto* screen = qobject_cast<OverlayKorvel*>(app.named("overlay-korvel-page")->property("model").value<QObject*>());
  ASSERT_TRUE(screen && app.named("plan-photo-callouts"));
  app.click(app.named("plan-photo-callouts"));
  // Photos 2 and 3 were never approved: the plan asks first, and the approval goes to the account.
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Approve and continue") != nullptr; }));
  app.shoot("approve-for-plan");
  app.click(app.labelled("Approve and continue"));
  ASSERT_TRUE(app.runUntil([&] {
    for (const Json& slide : (*app.cloud.project(id))["slides"])
      if (!slide.value("approved", false)) return false;
    return true;
  })) << "the approvals never reached the account";
  app.run(400);
  app.shoot("planning");
  ASSERT_TRUE(app.runUntil([&] { return !screen->working(); }, 90000)) << screen->statusSentence().toStdString();
  app.run(400);
  app.shoot("planned");
  EXPECT_TRUE(screen->errorLine().isEmpty()) << screen->errorLine().toStdString() << "\n" << app.requestLog();

  const std::vector<FakeRequest> queued = app.cloud.sent("POST", QByteArray::fromStdString("/api/korvel/projects/" + id + "/overlays/tasks"));
  ASSERT_EQ(queued.size(), 1u) << screen->statusSentence().toStdString() << " / " << screen->errorLine().toStdString() << " / "
                               << root->home()->state().error.toStdString() << "\n" << app.requestLog();
  const Json task = Json::parse(queued[0].body.toStdString());
  ASSERT_TRUE(task["analysis_assets"].is_object());
  EXPECT_EQ(task["analysis_assets"].size(), 3u);
  for (const auto& [slide, upload] : task["analysis_assets"].items())
    EXPECT_TRUE(app.cloud.uploads.contains(upload.get<std::string>())) << slide;

  int drafted = 0;
  for (const Json& slide : (*app.cloud.project(id))["slides"]) {
    SCOPED_TRACE(slide.value("id", ""));
    const Json& draft = field(slide, "overlay_draft");
    if (!draft.is_object()) continue;
    ++drafted;
    EXPECT_EQ(field(draft, "source_asset"), slide["asset"]) << "the draft names its photo by its bare id";
  }
  EXPECT_EQ(drafted, 3) << screen->statusSentence().toStdString();
  // The screen shows the saved drafts on their photos.
  for (const QVariant& card : screen->cards()) {
    const QVariantMap c = card.toMap();
    EXPECT_FALSE(Json::parse(c["layersJson"].toString().toStdString()).empty()) << c["id"].toString().toStdString();
  }
}

}  // namespace
}  // namespace korvel::testing
