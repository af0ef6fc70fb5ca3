// The App started as the executable starts it, offscreen over in-memory platform services and the
// fake clock, walked through the batch review of the offline demo as a person would: "Batch Korvel"
// and its Review tab show the review of "Canvas Tote"; the arrow keys step through its four photos; "Approve 4
// photos" saves the approval; the dock then offers "Text & arrows" and "Review & export", and
// "Text & arrows" starts the plan, which the demo's task service answers in its own words. PNGs of
// each step.
#include "runner/main_window.h"

#include "demo_walk.h"

#include "api/korvel_api.h"
#include "base/json.h"
#include "batches/batch_review.h"
#include "batches/batch_workflow.h"
#include "shell/connection_controller.h"
#include "shell/ui/korvel_engine.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"
#include "views/private_photo.h"

#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QtTest/qtestkeyboard.h>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::findVisible;

struct ReviewWalk : testing::DemoWalk {
  QQuickItem* startingWith(const QString& prefix) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->objectName().startsWith(prefix); });
  }
  void save(const char* name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("batch-review-%1-%2.png").arg(++shot).arg(name));
  }
  BatchReview* review() const {
    QQuickItem* page = named("batchReviewPage");
    return page ? qobject_cast<BatchReview*>(page->property("review").value<QObject*>()) : nullptr;
  }
  BatchPhotoReviewCard* card() const { return review() ? review()->currentCard() : nullptr; }
};

TEST(AppBatchReview, DemoToteReviewedApprovedAndPlanned) {
  ReviewWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  app.click(app.labelled("Batch Korvel"));
  // The workspace opens on its Queue; the review is its second tab.
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Review") != nullptr; }));
  app.click(app.labelled("Review"));
  ASSERT_TRUE(app.runUntil([&] { return app.card() != nullptr; }));
  // Slideshows queued earlier come first; the down arrow pages to the tote.
  while (app.card()->name() != QString("Canvas Tote") && app.review()->nextEnabled()) {
    const int before = app.review()->index();
    QTest::keyClick(app.window.get(), Qt::Key_Down);
    ASSERT_TRUE(app.runUntil([&] { return app.review()->index() == before + 1 && !app.review()->pager()->animating(); }));
  }
  BatchPhotoReviewCard* card = app.card();
  EXPECT_EQ(card->name(), QString("Canvas Tote"));
  const QString id = card->projectIdText();
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-approve-" + id) != nullptr; }));
  EXPECT_FALSE(app.named("batch-approve-" + id)->isEnabled());
  EXPECT_EQ(card->counter(), QString("Photo 1 of 4"));
  // The demo holds every photo on this device: the carousel shows them at once and never says a
  // photo waits for a sync, neither as the tote opens nor as its photos step past.
  bool waited = false;
  const auto noneWaits = [&](const std::function<bool()>& done) {
    return [&, done] {
      if (app.showing(QString::fromUtf8(private_photo_texts::kWaiting))) waited = true;
      return done();
    };
  };
  EXPECT_TRUE(app.runUntil(noneWaits([&] { return app.named("photoViewImage") != nullptr; }), 3000));
  app.save("unviewed");

  // The arrow keys step through the photos of the shown slideshow.
  for (int i = 2; i <= 4; ++i) {
    QTest::keyClick(app.window.get(), Qt::Key_Right);
    ASSERT_TRUE(app.runUntil(noneWaits([&] { return card->index() == i - 1 && !card->pager()->animating(); })))
        << "photo " << i;
  }
  app.runUntil(noneWaits([] { return false; }), 500);
  EXPECT_FALSE(waited) << "a photo of the demo waited for a sync";
  EXPECT_EQ(card->counter(), QString("Photo 4 of 4"));
  EXPECT_EQ(card->status(), QString("All photos viewed. Approve when you’re happy."));
  QQuickItem* approve = app.named("batch-approve-" + id);
  ASSERT_TRUE(approve);
  EXPECT_EQ(approve->property("text").toString(), QString("Approve 4 photos"));
  ASSERT_TRUE(app.runUntil([&] { return approve->isEnabled(); }));
  app.save("all-viewed");

  app.click(approve);
  ASSERT_TRUE(app.runUntil([&] { return app.card() && app.card()->approved(); }, 10000));
  card = app.card();
  auto api = app.rootState()->home()->connectionController()->api();
  const Json stored = testing::runTask(api->get("/projects/" + id.toStdString()));
  EXPECT_TRUE(batchPhotosApproved(stored)) << "the demo stored the stamp";
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-plan-" + id) != nullptr; }));
  EXPECT_EQ(app.named("batch-plan-" + id)->property("text").toString(), QString("Text & arrows"));
  EXPECT_EQ(app.named("batch-export-" + id)->property("text").toString(), QString("Review & export"));
  app.save("approved");

  app.click(app.named("batch-plan-" + id));
  // The demo plans no text: the card says so and points at the sample that shows callouts.
  ASSERT_TRUE(app.runUntil([&] { return app.card() && !app.card()->errorLine().isEmpty(); }, 15000));
  EXPECT_TRUE(app.card()->errorLine().startsWith("The offline demo plans no text and arrows. No AI request was made."))
      << app.card()->errorLine().toStdString();
  EXPECT_TRUE(app.card()->errorLine().contains("Berry Protein Mix")) << app.card()->errorLine().toStdString();
  app.save("planned");
}

// A plan from the batch review of a signed-in workspace first asks for placement notes; the root
// shows the dialog as a route and hands back what was typed, or nothing when cancelled.
TEST(AppBatchReview, PlacementNotesDialogAnswersThroughItsRoute) {
  ReviewWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  KorvelRootState* root = app.rootState();

  testing::PendingTask<std::optional<QString>> asked(root->askPlacementNotes(11, 4));
  ASSERT_TRUE(app.runUntil([&] { return app.named("placementNotes") != nullptr; }));
  app.run(500);  // the dialog's opening transition
  QPointer<QQuickItem> field = app.named("placementNotes");
  ASSERT_TRUE(field);
  app.click(field);
  ASSERT_TRUE(field) << "a press on the field closed the dialog";
  for (const char c : std::string("  Point at the zip  ")) QTest::keyClick(app.window.get(), c);
  ASSERT_TRUE(app.runUntil([&] { return field && field->property("text").toString().contains("zip"); }));
  QQuickItem* plan = app.named("planLine");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->property("text").toString(), QString("Plan 4 photos for 1 Korvel credit."));
  app.save("placement-notes");
  app.click(app.named("planButton"));
  ASSERT_TRUE(app.runUntil([&] { return asked.done(); }));
  ASSERT_TRUE(asked.value().has_value());
  EXPECT_EQ(*asked.value(), QString("Point at the zip"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("placementNotes") == nullptr; }));

  testing::PendingTask<std::optional<QString>> cancelled(root->askPlacementNotes(11, 4));
  ASSERT_TRUE(app.runUntil([&] { return app.named("cancelButton") != nullptr; }));
  app.run(500);
  app.click(app.named("cancelButton"));
  ASSERT_TRUE(app.runUntil([&] { return cancelled.done(); }));
  EXPECT_FALSE(cancelled.value().has_value());
  ASSERT_TRUE(app.runUntil([&] { return app.named("placementNotes") == nullptr; }));
}

}  // namespace
}  // namespace korvel
