// The App started as the executable starts it, offscreen over in-memory platform services and the
// fake clock, walked through a batch as a person would: "Explore offline demo", "Batch Korvel",
// "Batch create", three typed lines, "Load products" (the demo answers its first product for both
// links, the third line is no product link), the two rows that say why removed, the option, two
// slideshows, "Queue batch" and "Queue photos". The sheet closes and the demo's
// library holds both slideshows under the setup's request ids. PNGs of the section, the loaded
// sheet and the dialog.
#include "runner/main_window.h"

#include "demo_walk.h"

#include "api/korvel_api.h"
#include "base/json.h"
#include "base/text_units.h"
#include "batches/batch_composer.h"
#include "batches/batch_review.h"
#include "batches/batch_workflow.h"
#include "shell/connection_controller.h"
#include "shell/ui/korvel_engine.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"

#include <QQuickItem>
#include <QTest>
#include <QtTest/qtestkeyboard.h>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::findVisible;

struct BatchWalk : testing::DemoWalk {
  void save(const char* name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("batch-compose-%1-%2.png").arg(++shot).arg(name));
  }
  const HomeState& state() const { return rootState()->home()->state(); }
  BatchComposer* composer() const {
    QQuickItem* sheet = named("batchComposerSheet");
    return sheet ? qobject_cast<BatchComposer*>(sheet->property("sheet").value<QObject*>()) : nullptr;
  }
  BatchReview* review() const {
    QQuickItem* page = named("batchReviewPage");
    return page ? qobject_cast<BatchReview*>(page->property("review").value<QObject*>()) : nullptr;
  }
  BatchPhotoReviewCard* card() const { return review() ? review()->currentCard() : nullptr; }
};

TEST(AppBatchComposer, DemoLinkQueuedAsTwoSlideshows) {
  BatchWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  app.click(app.labelled("Batch Korvel"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-create-dock") != nullptr; }));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-create")->isEnabled(); }));
  app.save("section");

  app.click(app.named("batch-create"));
  ASSERT_TRUE(app.runUntil([&] { return app.composer() != nullptr && !app.composer()->restoring(); }));
  BatchComposer* composer = app.composer();
  app.save("empty-sheet");

  // Three lines typed, Return between them: two links (the demo answers both with its first
  // product) and a profile link. Return makes a new line; it loads nothing.
  app.click(app.named("batch-links"));
  const auto type = [&](const std::string& text) {
    for (char c : text) QTest::keyClick(app.window.get(), c);
  };
  type("https://www.tiktok.com/view/product/1729000000000000001");
  app.click(app.named("batch-load-products"));
  ASSERT_TRUE(app.runUntil([&] { return !composer->loading() && composer->productRows().size() == 1; }));
  const int requestsBefore = int(composer->productRows().size());
  app.click(app.named("batch-links"));
  QTest::keyClick(app.window.get(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(app.window.get(), Qt::Key_Return);
  app.run(100);
  EXPECT_FALSE(composer->loading()) << "Return started loading";
  EXPECT_TRUE(composer->linksDirty()) << "Return made no new line";
  type("https://www.tiktok.com/view/product/1729000000000000002");
  QTest::keyClick(app.window.get(), Qt::Key_Return);
  type("https://www.tiktok.com/@desk.finds");
  app.run(100);
  EXPECT_FALSE(composer->loading()) << "Return started loading";
  EXPECT_EQ(int(composer->productRows().size()), requestsBefore) << "Return started loading";
  EXPECT_EQ(composer->links().count('\n'), 2) << composer->links().toStdString();
  app.click(app.named("batch-load-products"));
  ASSERT_TRUE(app.runUntil([&] { return !composer->loading() && composer->productRows().size() == 3; }));
  ASSERT_TRUE(composer->notice().isEmpty()) << composer->notice().toStdString();
  // Each line is a row of its own and says what is wrong with it.
  ASSERT_TRUE(app.named("batch-problem-1"));
  EXPECT_EQ(app.named("batch-problem-1")->property("text").toString(), batchRepeatText(1));
  ASSERT_TRUE(app.named("batch-problem-2"));
  EXPECT_TRUE(app.named("batch-problem-2")->property("text").toString().contains("product link"));
  ASSERT_TRUE(app.named("batchComposerAttention"));
  EXPECT_FALSE(app.named("batch-queue-plan")->isEnabled());
  app.reveal(app.named("batch-row-2"));
  app.save("rows-with-problems");
  app.reveal(app.named("batch-remove-2"));
  app.click(app.named("batch-remove-2"));
  app.reveal(app.named("batch-remove-1"));
  app.click(app.named("batch-remove-1"));
  ASSERT_EQ(composer->productRows().size(), 1u);
  EXPECT_FALSE(app.named("batchComposerAttention"));
  app.reveal(app.named("batch-row-0"));
  const BatchProduct& row = *composer->productRows()[0];
  ASSERT_TRUE(row.product.is_object());
  // Its option from the field's list when it lists several, and three photos a slideshow.
  if (!row.ready()) {
    ASSERT_TRUE(app.named("batch-option-0"));
    const QString first = app.named("batch-option-0")->property("model").toStringList().value(0);
    app.click(app.named("batch-option-0"));
    ASSERT_TRUE(app.runUntil([&] { return app.labelled(first) != nullptr; }));
    app.click(app.labelled(first));
    ASSERT_TRUE(app.runUntil([&] { return composer->productRows()[0]->ready(); }));
  }
  app.reveal(app.named("batch-photos"));
  app.click(app.named("batch-photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("3 photos") != nullptr; }));
  app.click(app.labelled("3 photos"));
  ASSERT_TRUE(app.runUntil([&] { return composer->photos() == 3; }));
  app.reveal(app.named("batch-more-0"));
  app.click(app.named("batch-more-0"));
  EXPECT_EQ(composer->productRows()[0]->copies, 2);
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-queue-plan")->isEnabled(); }));
  app.save("loaded-sheet");
  const std::string intent = composer->intent();

  app.click(app.named("batch-queue-plan"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("confirm-batch-plan") != nullptr; }));
  app.save("dialog");
  app.click(app.named("confirm-batch-plan"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batchComposerSheet") == nullptr; }));
  app.save("queued");

  // The queue sends both to the demo's back end, which makes each under its request id.
  auto api = app.rootState()->home()->connectionController()->api();
  std::set<std::string> made;
  ASSERT_TRUE(app.runUntil(
      [&] {
        made.clear();
        const Json listed = testing::runTask(api->get("/projects"));
        for (const Json& p : arr(listed))
          if (truth(p, "batch_mode") && text(p, "id").starts_with(intent)) made.insert(text(p, "id"));
        return made.size() == 2;
      },
      20000));
  EXPECT_EQ(made, (std::set<std::string>{intent + "-1-1", intent + "-1-2"}));

  // Once its photos are made, the review counts each photo the user brings to the centre, by the
  // arrow key, the "Next photo" button or a swipe, until "Approve 3 photos" is enabled.
  // The review is open while the photos are still being made.
  const QString id = QString::fromStdString(intent + "-1-1");
  app.click(app.labelled("Review"));
  ASSERT_TRUE(app.runUntil(
      [&] { return batchPhotosReady(testing::runTask(api->get("/projects/" + id.toStdString()))); }, 30000));
  ASSERT_TRUE(app.runUntil([&] {
    if (!app.review()) return false;
    for (QObject* c : app.review()->cardList())
      if (auto* k = qobject_cast<BatchPhotoReviewCard*>(c); k && k->projectIdText() == id && k->ready()) return true;
    return false;
  }, 20000));
  // The review opens where it was left; the up and down arrows page to the new slideshow.
  for (const auto [key, step] : {std::pair{Qt::Key_Up, -1}, std::pair{Qt::Key_Down, 1}}) {
    while (app.card()->projectIdText() != id && (step < 0 ? app.review()->index() > 0 : app.review()->nextEnabled())) {
      const int before = app.review()->index();
      QTest::keyClick(app.window.get(), key);
      ASSERT_TRUE(app.runUntil(
          [&] { return app.review()->index() == before + step && !app.review()->pager()->animating(); }));
    }
  }
  BatchPhotoReviewCard* card = app.card();
  ASSERT_EQ(card->projectIdText(), id) << [&] {
    std::string all = "review: " + std::to_string(app.review()->count()) + " at " + std::to_string(app.review()->index());
    for (QObject* c : app.review()->cardList())
      if (auto* k = qobject_cast<BatchPhotoReviewCard*>(c)) all += " " + k->projectIdText().toStdString();
    return all;
  }();
  ASSERT_TRUE(app.runUntil([&] { return card->slideCount() == 3 && card->ready(); }, 20000));
  app.run(500);
  EXPECT_EQ(card->viewedCount(), 1) << card->status().toStdString();
  app.save("review-first-photo");
  QTest::keyClick(app.window.get(), Qt::Key_Right);
  ASSERT_TRUE(app.runUntil([&] { return card->index() == 1 && !card->pager()->animating(); }));
  EXPECT_EQ(card->viewedCount(), 2) << "the arrow key's photo was not counted";
  app.click(app.named("batch-photo-next"));
  ASSERT_TRUE(app.runUntil([&] { return card->index() == 2 && !card->pager()->animating(); }));
  EXPECT_EQ(card->viewedCount(), 3) << "the button's photo was not counted";
  EXPECT_EQ(card->status(), QString("All photos viewed. Approve when you\u2019re happy."));
  QQuickItem* approve = app.named("batch-approve-" + id);
  ASSERT_TRUE(approve);
  EXPECT_EQ(approve->property("text").toString(), QString("Approve 3 photos"));
  EXPECT_TRUE(app.runUntil([&] { return approve->isEnabled(); }));
  // A swipe to the left moves on to the first photo again (the carousel loops).
  QQuickItem* photos = app.named("batch-review-photos-" + id);
  ASSERT_TRUE(photos);
  const QPoint centre = photos->mapToScene(QPointF(photos->width() / 2, photos->height() / 2)).toPoint();
  QTest::mousePress(app.window.get(), Qt::LeftButton, {}, centre);
  for (int dx = 20; dx <= 240; dx += 20) {
    QTest::mouseMove(app.window.get(), centre - QPoint(dx, 0));
    app.run(16);
  }
  QTest::mouseRelease(app.window.get(), Qt::LeftButton, {}, centre - QPoint(240, 0));
  ASSERT_TRUE(app.runUntil([&] { return card->index() == 0 && !card->pager()->animating(); }));
  app.save("review-all-viewed");
}

}  // namespace
}  // namespace korvel
