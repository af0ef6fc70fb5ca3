// The follow-up dialogs and the batch card rendered offscreen, for looking at; each loads without
// a QML warning and its form closes it with the answer the step reads.
#include "review/fake_review_host.h"
#include "review/review_fixtures.h"
#include "review/ui/follow_up_forms.h"
#include "review/ui/review_view_model.h"
#include "support/render.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// Hands the form to the dialog under the name form and saves the picture. A warning marks the test
// failed but the picture is still written. A null image returns from this helper only, so the
// calling test goes on to its next dialog.
void renderDialog(const char* file, QObject* form, const char* png, int width = 760, int height = 900) {
  QStringList warnings;
  const QImage image = testing::renderQml(QStringLiteral("/qt/qml/Korvel/%1").arg(QLatin1String(file)), width, height,
                                          {{"form", QVariant::fromValue(form)}}, &warnings);
  EXPECT_TRUE(warnings.isEmpty()) << file << ": " << warnings.join("\n").toStdString();
  ASSERT_FALSE(image.isNull()) << file;
  testing::savePng(image, QString::fromLatin1(png));
}

TEST(FollowUpDialogs, RenderWithTheirTexts) {
  // The helper takes a plain pointer, so each form is a local that outlives its own render.
  RenameForm rename(QStringLiteral("Berry Protein Mix"));
  renderDialog("KorvelRenameDialog.qml", &rename, "follow-up-rename.png", 520, 320);

  VersionCompareDialog versions =
      versionCompareDialog(Json{{"title", "Hero bundle"}, {"asset", "a4.png"}, {"history", {"a1.png", "a2.png", "a3.png"}}});
  VersionsForm compare(versions, QString());
  renderDialog("KorvelVersionsDialog.qml", &compare, "follow-up-versions.png");

  GrowthDialog more;
  more.ideas = Json::array({Json{{"title", "Close detail"}, {"prompt", "A close look at the label"}},
                            Json{{"title", "In use"}, {"prompt", "Someone pours a shake"}},
                            Json{{"title", "Flat lay"}, {"prompt", "The bundle from above"}}});
  GrowthForm growth(more);
  renderDialog("KorvelGrowthDialog.qml", &growth, "follow-up-more-photos.png", 540, 720);
  // The same QML file serves both growth dialogs; the form's data decides which one is drawn, here
  // a fresh copy of five slides in place of a list of ideas.
  GrowthDialog copy;
  copy.freshCopy = true;
  copy.demo = true;
  copy.slideCount = 5;
  GrowthForm fresh(copy);
  renderDialog("KorvelGrowthDialog.qml", &fresh, "follow-up-fresh-copy.png", 540, 420);

  RepairForm lighting(ProportionRepairDialog{QStringLiteral("1 tub, 500 g"), true, true});
  renderDialog("KorvelRepairDialog.qml", &lighting, "follow-up-lighting.png", 620, 560);
  RepairForm proportions(ProportionRepairDialog{QStringLiteral("1 tub, 500 g"), false, false});
  renderDialog("KorvelRepairDialog.qml", &proportions, "follow-up-proportions.png", 620, 760);
}

TEST(FollowUpDialogs, FormsAnswerOnlyWhenTheyMay) {
  RenameForm rename(QStringLiteral("  "));
  // A spy records only what is emitted after it is made, so it has to exist before the first save.
  QSignalSpy renamed(&rename, &FollowUpForm::answered);
  rename.save();
  EXPECT_EQ(renamed.count(), 0);
  EXPECT_EQ(rename.saveReason(), kRenameReason);
  rename.setName(QStringLiteral("Cup"));
  rename.save();
  // One signal after two saves: the save with a blank name emitted nothing, and the one named
  // "Cup" emitted the value 1.
  ASSERT_EQ(renamed.count(), 1);
  EXPECT_EQ(renamed[0][0].toInt(), 1);

  GrowthForm growth(GrowthDialog{});
  QSignalSpy grown(&growth, &FollowUpForm::answered);
  // An untouched form stays silent; the same call answers once a count and a prompt are set.
  growth.confirm();
  EXPECT_EQ(grown.count(), 0);
  growth.setCount(9);
  growth.setPrompt(QStringLiteral("Lid"));
  growth.confirm();
  EXPECT_EQ(grown.count(), 1);
  // The count is limited: 9 was set and 7 comes back. The cost line has to use the limited number
  // too, or it would announce photos that the answer does not ask for.
  EXPECT_EQ(growth.answer().count, 7);
  EXPECT_TRUE(growth.costLine().contains(QStringLiteral("generates 7 photos")));

  // The spaces around the facts check trimming: " facts " comes back as "facts", and the text set
  // on the next line does not replace it.
  RepairForm repair(ProportionRepairDialog{QStringLiteral(" facts "), false, true});
  repair.setFacts(QStringLiteral("edited"));
  EXPECT_EQ(repair.result()["product_facts"], "facts");  // a lighting repair keeps the project's facts
}

TEST(FollowUpDialogs, TheBatchCardInBothLayouts) {
  // Each pass builds its own host and model, so nothing carries over from the vertical layout to
  // the horizontal one.
  for (bool horizontal : {false, true}) {
    auto host = std::make_shared<testing::FakeReviewHost>();
    Json project = Json::parse(testing::fixtures::eightComplete);
    // The fixture has to be changed before the project is handed to the host on the next line.
    project["batch_mode"] = true;
    host->home.project = project;
    host->home.stage = 4;
    host->home.connected = true;
    host->home.draftWorkspace = "|null";
    // This setting, not the window's width, is what the loop uses to choose the layout.
    host->home.localHandlingOff = horizontal;
    host->batchCard = BatchReviewCardFacts{QStringLiteral("Ready for image review"),
                                           QStringLiteral("Check the photos, then approve them before planning on-screen text."),
                                           true, false, QStringLiteral("Approve reviewed images")};
    ReviewViewModel model(host);
    // The model gets the same size as the render below, 420 by 900 or 1180 by 850, so that what it
    // works out fits the picture. Both are set before rebuild, which comes last, once the host and
    // the size are complete.
    model.setAvailableWidth(horizontal ? 1180 : 420);
    model.setAvailableHeight(horizontal ? 850 : 900);
    model.rebuild();
    QStringList warnings;
    const QImage image = testing::renderQml("/qt/qml/Korvel/KorvelReviewStage.qml", horizontal ? 1180 : 420,
                                            horizontal ? 850 : 900,
                                            {{"view", QVariant::fromValue<QObject*>(&model)},
                                             {"initialScroll", horizontal ? 600.0 : 0.0}},
                                            &warnings);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    // Each layout has its own file name, so the second pass does not overwrite the first picture.
    testing::savePng(image, horizontal ? QStringLiteral("batch-card-horizontal.png") : QStringLiteral("batch-card-vertical.png"));
  }
}

}  // namespace
}  // namespace korvel
