/*
 * Checks the label of an action button together with the layout rules for grids, motion and the
 * editor's backdrop. For labels, a resolver maps a request path to an optional destination, and
 * actionLabel keeps that destination only if it has a name to show. The layout rules are pure
 * functions, so tables of inputs and results cover their limits.
 */
#include "views/korvel_action_label.h"
#include "views/korvel_layout.h"

#include <cmath>
#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ActionLabel, NamesTheDestinationTheResolverGivesForThePath) {
  QString asked;
  const ActionDestinationResolver resolve = [&](const QString& path) -> std::optional<KorvelActionDestination> {
    asked = path;
    if (path == "/projects/p1/generate") return KorvelActionDestination{"PC", "Runs on the desk PC."};
    // The description is filled in but the label is empty, which shows that the label alone
    // decides whether a destination counts.
    if (path == "/projects/p1/queue") return KorvelActionDestination{"", "no label"};
    return std::nullopt;
  };
  const auto label = actionLabel("Regenerate", "/projects/p1/generate", resolve);
  EXPECT_EQ(asked, "/projects/p1/generate");
  ASSERT_TRUE(label.destination);
  EXPECT_EQ(label.destination->label, "PC");
  EXPECT_EQ(label.destinationAccessibleName(), "Processing device: PC. Runs on the desk PC.");

  // No destination, an empty one and no resolver all show the label alone.
  EXPECT_FALSE(actionLabel("Retry", "/projects/p2/generate", resolve).destination);
  EXPECT_FALSE(actionLabel("Pause", "/projects/p1/queue", resolve).destination);
  const auto bare = actionLabel("Retry", "/projects/p1/generate", nullptr);
  EXPECT_FALSE(bare.destination);
  EXPECT_TRUE(bare.destinationAccessibleName().isEmpty());
}

TEST(KorvelLayoutRules, GridColumnsAreHeldBetweenTwoAndTheMaximum) {
  // The count before clamping is (width + spacing) / (tile + spacing), rounded down, as the last
  // tile needs no spacing after it. Width 479 gives 491 / 164, just under 3, so 2 columns; width
  // 600 with tiles of 112 gives 608 / 120, so 5.
  struct Row {
    int maximum;
    double width, tile, spacing;
    int columns;
  } const rows[] = {
      {4, 300, 152, 12, 2},    // 1 before clamping
      {4, 1000, 152, 12, 4},   // 6 before clamping
      {4, 480, 152, 12, 3},    // (480 + 12) / 164 is exactly 3
      {4, 479, 152, 12, 2},
      {6, 600, 112, 8, 5},
      {6, 0, 112, 8, 2},
  };
  for (const auto& r : rows)
    EXPECT_EQ(KorvelLayout::gridColumns(r.maximum, r.width, r.tile, r.spacing), r.columns)
        << r.maximum << " " << r.width << " " << r.tile;
  EXPECT_EQ(KorvelLayout::motionDuration(true, std::chrono::milliseconds(180)).count(), 0);
  EXPECT_EQ(KorvelLayout::motionDuration(false, std::chrono::milliseconds(180)).count(), 180);
  EXPECT_DOUBLE_EQ(KorvelLayout::textScaleFactor(21), 1.5);
}

// The screen behind the photo editor: gone after 46 % of the editor's way in, untouched while
// inactive, with nothing over it or with motion reduced.
TEST(KorvelLayoutRules, EditorBackdropFadesOverTheFirstPartOfTheEditorsTransition) {
  struct Row {
    const char* name;
    bool active;
    double cover;
    bool reduced;
    bool fades;
    double opacity;
  } const rows[] = {
      {"inactive", false, 0.23, false, false, 1},
      {"nothing over it", true, 0, false, false, 1},
      {"a quarter of the fade", true, 0.115, false, true, 0.421875},  // (1 - 0.25)^3
      {"half of the fade", true, 0.23, false, true, 0.125},
      {"at 46 %", true, 0.46, false, true, 0},
      {"covered", true, 1, false, true, 0},
      {"reduced motion", true, 0.23, true, false, 1},
      {"no value", true, std::nan(""), false, false, 1},
  };
  for (const auto& r : rows) {
    // The two functions have to agree: wherever the fade is off the opacity is exactly 1, and that
    // includes a cover that is not a number.
    EXPECT_EQ(KorvelLayout::editorBackdropFades(r.active, r.cover, r.reduced), r.fades) << r.name;
    // Dividing by 0.46 is not exact in binary, hence the small tolerance.
    EXPECT_NEAR(KorvelLayout::editorBackdropOpacity(r.active, r.cover, r.reduced), r.opacity, 1e-12) << r.name;
  }
}

}  // namespace
}  // namespace korvel
