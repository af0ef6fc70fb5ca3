// The chooser's view model over a small project: what each row, line and button says and allows, and
// the choice it hands out.
#include "export/export_dialog.h"

#include "export_fixtures.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// Drives ExportDialog without a window and compares the strings, flags and choices it hands back.
// config() supplies the slides and an image builder that prefixes the asset name, so an expected
// source shows which asset a row picked. rowsOf() turns the QVariant rows into plain structs that
// can be compared field by field. The tests change the selection or the overlay switch, read the
// rows, counters and reasons again, and then check the choice that saveToFolder() leaves in
// result() or passes to onChoose.
struct Row {
  std::string title, subtitle, source;
  bool checked, enabled, thumbnail, layers;
};

// The result is a snapshot, so call this again after a toggle. A key missing from the map reads as
// an empty string or false and shows up as a mismatch, not a crash. The layers text is reduced to
// whether there is any.
std::vector<Row> rowsOf(const ExportDialog& dialog) {
  std::vector<Row> out;
  for (const QVariant& v : dialog.rows()) {
    const QVariantMap m = v.toMap();
    out.push_back({m["title"].toString().toStdString(), m["subtitle"].toString().toStdString(),
                   m["source"].toString().toStdString(), m["checked"].toBool(), m["enabled"].toBool(),
                   m["thumbnail"].toBool(), !m["layers"].toString().isEmpty()});
  }
  return out;
}

// The default argument is evaluated anew at each call, so two tests do not share one project.
ExportDialogConfig config(Json slides = fixtures::exportProject()) {
  ExportDialogConfig c;
  c.slides = std::move(slides);
  c.imageBuilder = fixtures::imageOf;
  return c;
}

TEST(ExportDialog, StartsWithEveryFinishedImageAndDescribesEachRow) {
  ExportDialog dialog(config());
  EXPECT_EQ(dialog.intro(), "Choose any finished images. Approval is optional.");
  EXPECT_TRUE(dialog.switchShown());
  EXPECT_EQ(dialog.switchTitle(), "Include text & arrows");
  EXPECT_EQ(dialog.countText(), "3 selected");
  EXPECT_EQ(dialog.emptyHint(), "");
  EXPECT_EQ(dialog.rows()[0].toMap()["key"], "export-a");

  struct Expected {
    const char* title;
    const char* subtitle;
    bool checked, enabled, thumbnail;
    const char* source;
    bool layers;
  };
  // Slide a has a draft and no rendered picture, so its row shows a.png with the layers on top.
  // Slide b has a rendered_asset, which already holds the text, so layers must be empty or it
  // would be drawn twice. Slide c has an asset but is still running, and e counts as finished
  // without a status.
  const Expected expected[] = {
      {"01  Handle", "Latest text & arrows will be included", true, true, true, "image://a.png", true},
      {"02  Lid", "Not approved \u00b7 ready to export", true, true, true, "image://b-rendered.png", false},
      {"03  Steam", "Still generating", false, false, false, "", false},
      {"04  Box", "No image yet", false, false, false, "", false},
      {"05  Colours", "Approved", true, true, true, "image://e.png", false},
  };
  const auto rows = rowsOf(dialog);
  // Ends the test on a wrong count, because the loop uses the row number as an index into
  // expected.
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(rows[i].title, expected[i].title);
    EXPECT_EQ(rows[i].subtitle, expected[i].subtitle);
    EXPECT_EQ(rows[i].checked, expected[i].checked);
    EXPECT_EQ(rows[i].enabled, expected[i].enabled);
    EXPECT_EQ(rows[i].thumbnail, expected[i].thumbnail);
    EXPECT_EQ(rows[i].source, expected[i].source);
    EXPECT_EQ(rows[i].layers, expected[i].layers);
  }
  EXPECT_EQ(dialog.rows()[2].toMap()["reason"], "Select at least one finished image to export.");
}

TEST(ExportDialog, TurningTextAndArrowsOffShowsOriginals) {
  ExportDialog dialog(config());
  dialog.setIncludeOverlays(false);
  const auto rows = rowsOf(dialog);
  EXPECT_EQ(rows[0].subtitle, "Approved");
  EXPECT_EQ(rows[0].source, "image://a.png");
  EXPECT_FALSE(rows[0].layers);
  EXPECT_EQ(rows[1].source, "image://b.png");
}

TEST(ExportDialog, SelectAllAndClearFollowTheSelection) {
  ExportDialog dialog(config());
  EXPECT_FALSE(dialog.selectAllEnabled());
  EXPECT_EQ(dialog.selectAllReason(), "All finished images are already selected.");
  EXPECT_TRUE(dialog.clearEnabled());
  EXPECT_TRUE(dialog.saveEnabled());

  dialog.clearSelection();
  EXPECT_EQ(dialog.countText(), "0 selected");
  EXPECT_EQ(dialog.emptyHint(), "Select an image below to enable export.");
  EXPECT_FALSE(dialog.clearEnabled());
  EXPECT_EQ(dialog.clearReason(), "No images are selected to clear.");
  EXPECT_FALSE(dialog.saveEnabled());
  EXPECT_EQ(dialog.saveReason(), "Select at least one finished image to export.");
  EXPECT_TRUE(dialog.selectAllEnabled());

  dialog.toggle("c");  // still generating: not selectable
  EXPECT_EQ(dialog.countText(), "0 selected");
  dialog.toggle("e");
  EXPECT_EQ(dialog.countText(), "1 selected");
  EXPECT_TRUE(dialog.selectAllEnabled());
  dialog.selectAll();
  EXPECT_EQ(dialog.countText(), "3 selected");
  EXPECT_FALSE(dialog.selectAllEnabled());
}

TEST(ExportDialog, NoSwitchWithoutTextAndArrowsYetTheChoiceIncludesThem) {
  // No onChoose is set here, so the choice is read from result() instead.
  ExportDialog dialog(config(Json::parse(R"([{"id":"x","asset":"x.png"},{"id":"y","asset":"y.png"}])")));
  EXPECT_FALSE(dialog.switchShown());
  dialog.saveToFolder();
  ASSERT_TRUE(dialog.result().has_value());
  EXPECT_TRUE(dialog.result()->includeOverlays);
}

TEST(ExportDialog, TheChoiceListsIdsInSlideOrderAndLocksTheChooser) {
  std::vector<ExportChoice> choices;
  ExportDialogConfig c = config();
  // The callback holds a reference to choices, which is therefore declared before the dialog and
  // outlives it.
  c.onChoose = [&](ExportChoice choice) { choices.push_back(std::move(choice)); };
  ExportDialog dialog(c);
  dialog.clearSelection();
  dialog.saveToFolder();  // nothing selected: nothing happens
  EXPECT_TRUE(choices.empty());
  // Toggled as e, b, a but expected as a, b, e: the order of the presses must not reach the
  // export.
  for (const char* id : {"e", "b", "a"}) dialog.toggle(id);
  dialog.setIncludeOverlays(false);
  dialog.saveToFolder();
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].slideIds, (std::vector<std::string>{"a", "b", "e"}));
  EXPECT_EQ(choices[0].destination, ExportDestination::folder);
  EXPECT_FALSE(choices[0].includeOverlays);
  EXPECT_FALSE(choices[0].closePage);
  // Finishing: everything is locked and a second press does nothing.
  EXPECT_TRUE(dialog.finishing());
  EXPECT_FALSE(dialog.saveEnabled());
  EXPECT_FALSE(dialog.rows()[0].toMap()["enabled"].toBool());
  dialog.toggle("a");
  dialog.saveToFolder();
  EXPECT_EQ(choices.size(), 1u);
  EXPECT_EQ(dialog.countText(), "3 selected");
}

TEST(ExportDialog, DestinationNamesAreTheStoredOnes) {
  // Pins the exact strings, so that renaming an enumerator cannot change them unnoticed.
  EXPECT_EQ(destinationName(ExportDestination::photos), "photos");
  EXPECT_EQ(destinationName(ExportDestination::share), "share");
  EXPECT_EQ(destinationName(ExportDestination::folder), "folder");
}

}  // namespace
}  // namespace korvel
