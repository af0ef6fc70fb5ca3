/*
 * Plays the version sheet and the comparison dialog through without a screen. Each test starts a
 * task that shows a model through the fake presenter and then waits; the test calls the model's
 * methods as a user's taps would. A choice makes the model ask to be closed, the presenter closes
 * it, and the task ends with the chosen project, or with no value after a dismissal. What was
 * shown is kept in order, so index 0 is the first sheet or dialog and later ones follow it.
 */
#include "library/version_views.h"

#include "base/completer.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel {
namespace {

using testing::PendingTask;

// Shows nothing: records what would be shown and lets the test close or dismiss it.
class FakePresenter final : public ModalPresenter {
 public:
  // One thing that was shown. Completing gone is what lets the code waiting in present go on.
  struct Shown {
    QString component;
    std::shared_ptr<ModalViewModel> model;
    Completer<void> gone;
  };

  Task<> present(QString component, std::shared_ptr<ModalViewModel> model) override {
    auto entry = std::make_shared<Shown>(Shown{component, model, {}});
    // The entry is stored before the wait below, so a test can look at the model as soon as it has
    // started the task.
    shown.push_back(entry);
    model->setShown(true);
    // The entry owns the model and the model's connection owns this lambda. A strong pointer here
    // would close the circle, and neither would be freed.
    std::weak_ptr<Shown> weak = entry;
    QObject::connect(model.get(), &ModalViewModel::closeRequested, model.get(), [weak] {
      if (auto e = weak.lock()) close(*e);
    });
    // This copy shares its state with the one in the entry, so completing that one in close ends
    // the wait here.
    const Completer<void> gone = entry->gone;
    co_await gone.wait();
  }

  // Closes the entry with no choice made, as when a user swipes the sheet away. An index that was
  // not shown throws.
  void dismiss(std::size_t i) { close(*shown.at(i)); }

  template <typename M>
  M& model(std::size_t i) {
    // M has to be the type shown at that index, since the cast gives null for another type. The
    // reference stays good while the presenter lives, because shown keeps its entries after they
    // close.
    return *std::dynamic_pointer_cast<M>(shown.at(i)->model);
  }

  std::vector<std::shared_ptr<Shown>> shown;

 private:
  static void close(Shown& e) {
    // The model is marked as hidden first, because completing may run the waiting code, which
    // should then find it closed.
    e.model->setShown(false);
    e.gone.complete();
  }
};

ProjectRef version(const char* text) { return makeProject(Json::parse(text)); }

QString photoSource(const Json& project, const Json& slide) {
  // The source joins the project id and the slide id, so "p1/s2" in a check tells both which
  // version and which slide a photo came from.
  return QString::fromStdString(text(project, "id") + "/" + text(slide, "id"));
}

const char* kBest = R"({"id":"p1","name":"Mug","slides":[{"id":"s1","asset":"a"},{"id":"s2","asset":"b"}]})";
const char* kConflict =
    R"({"id":"c1","name":"Mug","_network_conflict":true,"_network_source":"Studio","slides":[{"id":"s1","asset":"a"},{"id":"s2","title":"New"}]})";
const char* kThird = R"({"id":"c2","name":"Mug","_network_media_pending":true,"slides":[{"id":"s2","asset":"b"},{"id":"s1","asset":"a"}]})";

TEST(VersionChooser, OneVersionIsTheBaselineAndCannotCompare) {
  auto presenter = std::make_shared<FakePresenter>();
  PendingTask<std::optional<ProjectRef>> chosen(
      chooseProjectVersion(presenter, makeProjectList({version(kBest)}), photoSource));
  ASSERT_EQ(presenter->shown.size(), 1u);
  EXPECT_EQ(presenter->shown[0]->component, "VersionChooserSheet.qml");
  auto& sheet = presenter->model<VersionChooserModel>(0);
  EXPECT_EQ(sheet.heading(), "Saved versions · all edits preserved");
  const QVariantMap card = sheet.cards().at(0).toMap();
  EXPECT_EQ(card["title"].toString(), "Original project");
  EXPECT_EQ(card["subtitle"].toString(), "Mug · 2 photos · Comparison baseline · This device");
  EXPECT_FALSE(card["compareEnabled"].toBool());
  const QVariantList photos = card["photos"].toList();
  ASSERT_EQ(photos.size(), 2);
  EXPECT_EQ(photos[1].toMap()["source"].toString(), "p1/s2");
  EXPECT_EQ(photos[1].toMap()["number"].toInt(), 2);

  // With one version there is nothing to compare with, so the call must be harmless even though
  // the card already has its button turned off.
  sheet.compare(0);
  EXPECT_EQ(presenter->shown.size(), 1u) << "no dialog with a single version";
  presenter->dismiss(0);
  // A dismissal ends the task as well; what tells it from a choice is the empty value.
  ASSERT_TRUE(chosen.done());
  EXPECT_FALSE(chosen.value().has_value());
}

TEST(VersionChooser, CardsCountDifferingPhotosAgainstTheFirst) {
  auto presenter = std::make_shared<FakePresenter>();
  const ProjectList versions = makeProjectList({version(kBest), version(kConflict), version(kThird)});
  PendingTask<std::optional<ProjectRef>> chosen(chooseProjectVersion(presenter, versions, photoSource));
  auto& sheet = presenter->model<VersionChooserModel>(0);
  const QVariantList cards = sheet.cards();
  ASSERT_EQ(cards.size(), 3);
  EXPECT_EQ(cards[1].toMap()["title"].toString(), "Preserved edit version");
  // The version c1 has two slides, but s2 has no asset, so it counts one photo. That same s2 lost
  // its photo and gained a title, which counts as one differing photo and not two.
  EXPECT_EQ(cards[1].toMap()["subtitle"].toString(), "Mug · 1 photo · 1 photo differs · This device · Studio");
  // Both slides are the same as in the first version but have changed places, so both count as
  // differing.
  EXPECT_EQ(cards[2].toMap()["subtitle"].toString(),
            "Mug · 2 photos · 2 photos differ · This device · photos pending download");
  for (const QVariant& card : cards) EXPECT_TRUE(card.toMap()["compareEnabled"].toBool());

  sheet.open(2);
  ASSERT_TRUE(chosen.done());
  EXPECT_EQ(chosen.value(), (*versions)[2]) << "the caller's own record";
}

TEST(VersionChooser, CompareOpensTheDialogAndItsChoiceClosesTheSheet) {
  auto presenter = std::make_shared<FakePresenter>();
  const ProjectList versions = makeProjectList({version(kBest), version(kConflict), version(kThird)});
  PendingTask<std::optional<ProjectRef>> chosen(chooseProjectVersion(presenter, versions, photoSource));
  auto& sheet = presenter->model<VersionChooserModel>(0);

  // The first card compares against the second version; keeping both leaves the sheet open.
  sheet.compare(0);
  ASSERT_EQ(presenter->shown.size(), 2u);
  EXPECT_EQ(presenter->shown[1]->component, "VersionComparisonDialog.qml");
  auto& first = presenter->model<VersionComparisonModel>(1);
  // Photo 2 collects two remarks, because its asset b is missing on the conflict side and its
  // title is new.
  EXPECT_EQ(first.photoBlocks().at(1).toMap()["heading"].toString(), "Photo 2 · Photo source differs · Title changed");
  first.keepBoth();
  EXPECT_FALSE(chosen.done());
  EXPECT_TRUE(sheet.shown());

  // Any other card compares against the first; opening the other version closes the sheet with it.
  sheet.compare(2);
  // The closed dialog stays in the list, so the second dialog is the third entry and has index 2.
  ASSERT_EQ(presenter->shown.size(), 3u);
  auto& third = presenter->model<VersionComparisonModel>(2);
  EXPECT_EQ(third.photoBlocks().at(0).toMap()["heading"].toString(), "Other photo 1 → selected photo 2 · Order changed");
  third.openOther();
  ASSERT_TRUE(chosen.done());
  // Card 2 was compared with the first version, so the other side of that dialog is entry 0 of the
  // caller's list.
  EXPECT_EQ(chosen.value(), (*versions)[0]);
  EXPECT_FALSE(sheet.shown());
}

TEST(VersionChooser, ChoiceAfterTheSheetWasDismissedIsDropped) {
  auto presenter = std::make_shared<FakePresenter>();
  const ProjectList versions = makeProjectList({version(kBest), version(kConflict)});
  PendingTask<std::optional<ProjectRef>> chosen(chooseProjectVersion(presenter, versions, photoSource));
  presenter->model<VersionChooserModel>(0).compare(1);
  // The sheet goes away while its dialog is still open. The result is settled as empty at this
  // point, and the later choice in the dialog must not change it.
  presenter->dismiss(0);
  ASSERT_TRUE(chosen.done());
  presenter->model<VersionComparisonModel>(1).openSelected();
  EXPECT_FALSE(chosen.value().has_value());
}

TEST(VersionComparisonDialog, TextsAndLayoutDecisions) {
  auto presenter = std::make_shared<FakePresenter>();
  const ProjectRef other = version(kBest);
  // This version lacks s2, so the first photo matches without remarks and the second one has a
  // side with nothing to show.
  const ProjectRef selected = version(R"({"id":"p2","name":"Mug","slides":[{"id":"s1","asset":"a"}]})");
  PendingTask<std::optional<ProjectRef>> result(compareProjectVersions(presenter, other, selected, photoSource));
  auto& dialog = presenter->model<VersionComparisonModel>(0);
  EXPECT_EQ(dialog.title(), "Compare saved versions");
  const QVariantList blocks = dialog.photoBlocks();
  ASSERT_EQ(blocks.size(), 2);
  EXPECT_EQ(blocks[0].toMap()["heading"].toString(), "Photo 1 · No visible edit changes");
  EXPECT_EQ(blocks[1].toMap()["heading"].toString(), "Other photo 2 · Only in other version");
  // The side without a photo is still a filled map, with present set to false and a text to show
  // in its place.
  const QVariantMap missing = blocks[1].toMap()["selected"].toMap();
  EXPECT_FALSE(missing["present"].toBool());
  EXPECT_EQ(missing["emptyText"].toString(), "Not in this version");
  EXPECT_EQ(blocks[1].toMap()["other"].toMap()["source"].toString(), "p1/s2");

  const QVariantList fields = dialog.fields();
  // The names are equal and s1 is unchanged, so the lost photo alone gives both entries: the
  // changed selection and its presence.
  ASSERT_EQ(fields.size(), 2);
  EXPECT_EQ(fields[0].toMap()["label"].toString(), "Photo order or selection");
  EXPECT_EQ(fields[1].toMap()["label"].toString(), "Photo 2 presence");

  // The limit itself still counts as wide enough: 540 is side by side and 539.5 is stacked.
  EXPECT_TRUE(dialog.sideBySide(540));
  EXPECT_FALSE(dialog.sideBySide(539.5));
  dialog.openSelected();
  ASSERT_TRUE(result.done());
  EXPECT_EQ(result.value(), selected);
}

}  // namespace
}  // namespace korvel
