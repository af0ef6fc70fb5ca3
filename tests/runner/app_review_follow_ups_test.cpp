// The review's follow-up steps in the App on the demo, each pressed by its words: "Berry Protein
// Mix" renamed, hands allowed, a photo approved, a lighting repair, two more photos and a fresh
// copy; "Canvas Tote" approved from its batch card and the way back to the Batch section. Each
// dialog and the card are saved as PNGs. The demo's review is the horizontal one, whose photo tools
// move no photo, and it makes its photos at once, so its queue is never offered for pausing.
#include "runner/main_window.h"

#include "demo_walk.h"
#include "review_presses.h"

#include "base/canonical_json.h"
#include "base/json.h"
#include "creation/product_first_layout_setting.h"
#include "review/ui/review_view_model.h"
#include "shell/home_pages.h"
#include "shell/home_review.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::findVisible;

struct FollowUpWalk : testing::DemoWalk {
  QQuickItem* labelled(const QString& text) const {
    return findVisible(root(), [&](QQuickItem* i) {
      return i->isEnabled() && i->property("text").toString().trimmed() == text;
    });
  }
  void save(const char* name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("follow-ups-%1-%2.png").arg(++shot).arg(name));
  }
  const HomeState& state() const { return rootState()->home()->state(); }
  HomeReview* review() const { return rootState()->home()->review(); }
  bool idle() const { return !state().busy; }
  std::string slideId(int i) const { return textForm(field(arr(field(state().project, "slides"))[std::size_t(i)], "id")); }

  void open(const char* name) {
    ASSERT_TRUE(openTile(QString::fromUtf8(name))) << "no review of " << name << " opened from its tile";
    run(300);
  }
  // A review control by its words, once the review is idle; a photo's own tools are shown for the
  // photo the strip shows, so `photo` (from 0) is brought up with the strip's arrows first.
  void pressControl(const char* words, int photo = -1) {
    ASSERT_TRUE(runUntil([&] { return idle(); }));
    if (photo >= 0) {
      ASSERT_TRUE(testing::showReviewPhoto(*this, photo)) << "the strip leads to no photo " << photo + 1;
    }
    ASSERT_TRUE(testing::pressReviewControl(*this, QString::fromUtf8(words))) << "the review shows no " << words;
    run(100);
  }
  void type(QQuickItem* field, const QString& text) {
    ASSERT_TRUE(field);
    click(field);
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    for (QChar c : text) QTest::keyClick(window.get(), c.toLatin1());
    run(100);
  }
};

TEST(AppReviewFollowUps, DemoProjectEditsRepairsAndGrowth) {
  FollowUpWalk app;
  app.enterDemo();
  if (::testing::Test::HasFatalFailure()) return;
  app.open("Berry Protein Mix");
  if (::testing::Test::HasFatalFailure()) return;

  app.pressControl("Rename project");
  ASSERT_TRUE(app.runUntil([&] { return app.named("rename-field") != nullptr; }));
  app.type(app.named("rename-field"), QStringLiteral("  Berry Blend "));
  app.save("rename");
  app.click(app.named("rename-save"));
  ASSERT_TRUE(app.runUntil([&] { return app.idle() && text(app.state().project, "name") == "Berry Blend"; }))
      << app.state().error.toStdString();


  const bool hands = truth(app.state().project, "allow_hands");
  app.pressControl("Hands in photos");
  ASSERT_TRUE(app.runUntil([&] { return app.idle() && truth(app.state().project, "allow_hands") != hands; }));

  // Photo 2's approval badge, tapped as the user taps it.
  const QString projectId = QString::fromStdString(text(app.state().project, "id"));
  const auto photo2 = [&] { return arr(field(app.state().project, "slides"))[1]; };
  const bool approved = app.review()->approvalValue(projectId, photo2());
  ASSERT_TRUE(testing::showReviewPhoto(app, 1)) << "the photo strip's arrows lead to no photo 2";
  const QString badge =
      QStringLiteral("photo-approval-") + projectId + QStringLiteral("-") + QString::fromStdString(app.slideId(1));
  ASSERT_TRUE(app.runUntil([&] { return app.named(badge) != nullptr; })) << "photo 2 shows no approval badge";
  // The badge sits on the photo strip, itself a list: the review scrolls to the strip.
  app.reveal(app.named("reviewSlideshow"));
  app.click(app.named(badge));
  EXPECT_TRUE(app.runUntil([&] { return app.review()->approvalValue(projectId, photo2()) != approved; }));
  app.save("photo-2-approval");

  app.pressControl("Match lighting & center", 0);
  ASSERT_TRUE(app.runUntil([&] { return app.named("repair-confirm") != nullptr; }));
  EXPECT_EQ(app.named("repair-confirm")->property("text").toString(), QStringLiteral("Fix demo image"));
  // The free demo's repair speaks of no paid edit.
  const QQuickItem* paid = testing::findVisible(app.root(), [](QQuickItem* i) {
    return i->property("text").toString().contains(QRegularExpression(QStringLiteral("\\bpaid\\b")));
  });
  EXPECT_FALSE(paid) << paid->property("text").toString().toStdString();
  app.save("lighting");
  app.click(app.named("repair-confirm"));
  ASSERT_TRUE(app.runUntil([&] { return app.idle() && !app.named("repair-confirm"); }));
  EXPECT_TRUE(app.state().error.isEmpty()) << app.state().error.toStdString();

  const std::size_t before = arr(field(app.state().project, "slides")).size();
  app.pressControl("Add more photos");  // count 2
  ASSERT_TRUE(app.runUntil([&] { return app.named("growth-description") != nullptr; }));
  app.type(app.named("growth-description"), QStringLiteral("A close-up of the scoop"));
  app.save("more-photos");
  app.click(app.named("growth-confirm"));
  ASSERT_TRUE(app.runUntil([&] {
    const Json& slides = arr(field(app.state().project, "slides"));
    return app.idle() && slides.size() == before + 2 && text(slides.back(), "status") == "complete";
  })) << app.state().error.toStdString();
  app.save("more-photos-made");

  const std::string source = text(app.state().project, "id");
  app.pressControl("Regenerate as new project");
  ASSERT_TRUE(app.runUntil([&] { return app.named("growth-confirm") != nullptr; }));
  app.save("fresh-copy");
  app.click(app.named("growth-confirm"));
  ASSERT_TRUE(app.runUntil([&] { return app.idle() && text(app.state().project, "id") != source; }))
      << app.state().error.toStdString();
  EXPECT_TRUE(app.rootState()->reviewShown());
  app.save("fresh-copy-open");
}

TEST(AppReviewFollowUps, DemoBatchCardApprovesAndGoesBackToTheBatch) {
  FollowUpWalk app;
  app.enterDemo();
  if (::testing::Test::HasFatalFailure()) return;
  app.open("Canvas Tote");
  if (::testing::Test::HasFatalFailure()) return;
  const BatchReviewCardFacts before = batchReviewCardFacts(app.state().project);
  EXPECT_EQ(before.actionLabel, QStringLiteral("Approve reviewed images"));
  app.save("batch-card");

  app.pressControl("Approve reviewed images");
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Approve images") != nullptr; }));
  app.save("batch-approve-question");
  app.click(app.labelled("Approve images"));
  ASSERT_TRUE(app.runUntil([&] {
    return app.idle() && batchReviewCardFacts(app.state().project).label == QStringLiteral("Ready for text & arrows");
  })) << app.state().error.toStdString();
  app.save("batch-approved");

  app.pressControl("Back to batch korvel");
  ASSERT_TRUE(app.runUntil([&] { return app.state().dashboard && app.state().batchSection; }));
  app.save("batch-section");
}

}  // namespace
}  // namespace korvel
