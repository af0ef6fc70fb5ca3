/*
 * Checks the tile's state object without any QML: scale and duration follow press and reduced
 * motion, and signal spies count what a tap or a hold sends out.
 */
#include "library/ui/profile_press_tile.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ProfilePressTile, GrowsWhilePressedAndHoldsOnlyWhenHoldable) {
  ProfilePressTileState tile;
  QSignalSpy taps(&tile, &ProfilePressTileState::tapped);
  QSignalSpy holds(&tile, &ProfilePressTileState::held);
  EXPECT_EQ(tile.scale(), 1.0);
  tile.press(true);
  EXPECT_DOUBLE_EQ(tile.scale(), 1.045);
  EXPECT_EQ(tile.duration(), 160);
  tile.setReduceMotion(true);
  EXPECT_EQ(tile.scale(), 1.0) << "reduced motion keeps its size";
  EXPECT_EQ(tile.duration(), 0);
  tile.press(false);

  tile.tap();
  tile.hold(1, 2, 3, 4);
  EXPECT_EQ(taps.count(), 1);
  EXPECT_EQ(holds.count(), 0) << "no hold action given";
  // The same hold call is made before and after this switch, so the one signal counted comes from
  // the second call.
  tile.setHoldable(true);
  tile.hold(1, 2, 3, 4);
  ASSERT_EQ(holds.count(), 1);
  EXPECT_EQ(holds[0][0].toRectF(), QRectF(1, 2, 3, 4));
}

}  // namespace
}  // namespace korvel
