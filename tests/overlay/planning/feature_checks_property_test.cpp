// Seeded random photos: properties every answer must have, whatever the layout.

#include "overlay/planning/feature_checks.h"
#include "overlay/planning/feature_checks_internal.h"
#include "planning_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace korvel::planning {
namespace {

using namespace detail;

// Each draw advances the one seeded engine, so a failing round comes up again under the same
// standard library. Adding, removing or reordering a draw changes the photos that follow it.
class RandomPhoto {
 public:
  explicit RandomPhoto(unsigned seed) : random_(seed) {}

  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
  int count(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // A box of the given size range somewhere in the photo (and within `inside`).
  Box box(double minSize, double maxSize, Box inside = {0, 0, 1, 1}) {
    // Callers pass areas widened by `grown`, which can reach past the photo's edge. The size is
    // then capped to what is left: a drawn width of 0.3 in an area 0.1 wide becomes 0.1.
    inside = intersection(inside, Box{0, 0, 1, 1});
    const double w = std::min(uniform(minSize, maxSize), inside.width());
    const double h = std::min(uniform(minSize, maxSize), inside.height());
    const double left = uniform(inside.left, inside.right - w);
    const double top = uniform(inside.top, inside.bottom - h);
    return Box{left, top, left + w, top + h};
  }

 private:
  std::mt19937 random_;
};

// Corners as fractions of the photo. The zones meet at y 0.39 and the lower one stops short on the
// right, at 0.77, so a piece has to fit one zone whole.
constexpr Box kZones[2] = {{0.04, 0.21, 0.96, 0.39}, {0.04, 0.39, 0.77, 0.83}};
// Drawn with `count(0, 5)`, so that range has to change along with this list.
const char* const kKinds[] = {"print", "artwork", "face", "peer_product", "occluder", "logo"};

TEST(FeatureChecksProperties, ReachablePiecesStayInTheZonesAndOffTheGuards) {
  RandomPhoto photo(20261228);
  int withPieces = 0;
  for (int round = 0; round < 3000; ++round) {
    const Box contact = photo.box(0.01, 0.4);
    Json guards = Json::array();
    std::vector<std::pair<Box, std::string>> placed;
    const int n = photo.count(0, 6);
    for (int i = 0; i < n; ++i) {
      // Guards are drawn around the contact so that many of them overlap it.
      const Box g = photo.box(0.01, 0.3, grown(contact, 0.05));
      const std::string kind = kKinds[photo.count(0, 5)];
      guards.push_back(testing::region(kind.c_str(), ownerMap(g)));
      // Kept as read back through the map, so the checks below use the same numbers as the
      // function under test.
      placed.emplace_back(*patchRect(ownerMap(g)), kind);
    }
    const std::vector<Box> pieces = reachablePatch(ownerMap(contact), guards);
    const Box read = *patchRect(ownerMap(contact));
    bool occluded = false;
    // An occluder touching the contact anywhere must empty the whole answer, whereas the other
    // guarding kinds just take away the part they cover.
    for (const auto& [g, kind] : placed) occluded = occluded || (kind == "occluder" && overlaps(g, read));
    if (occluded) {
      EXPECT_TRUE(pieces.empty()) << "round " << round;
      continue;
    }
    withPieces += pieces.empty() ? 0 : 1;
    for (const Box& piece : pieces) {
      EXPECT_TRUE(liesInside(piece, kZones[0]) || liesInside(piece, kZones[1])) << "round " << round;
      EXPECT_TRUE(liesInside(piece, read)) << "round " << round;
      // A piece 0.0005 wide gives 0.54 here and fails.
      EXPECT_GE(piece.width() * 1080, 1);
      EXPECT_GE(piece.height() * 1920, 1);
      for (const auto& [g, kind] : placed) {
        if (kind != "logo" && overlaps(g, read)) EXPECT_FALSE(overlaps(piece, g)) << "round " << round;
      }
    }
  }
  // Without this floor, a function that returned no pieces would pass every check in the loop.
  EXPECT_GT(withPieces, 500);
}

TEST(FeatureChecksProperties, VerifiedOwnerPatchesLieOnTheOwnerAndOffEveryRival) {
  RandomPhoto photo(77);
  int verified = 0, cut = 0, capped = 0;
  for (int round = 0; round < 4000; ++round) {
    const Box owner = photo.box(0.15, 0.6);
    std::vector<Box> products = {owner};
    const int rivals = photo.count(0, 4);
    for (int i = 0; i < rivals; ++i) products.push_back(photo.box(0.05, 0.4, grown(owner, 0.1)));
    if (photo.count(0, 4) == 0) products.push_back(grown(owner, 0.02));  // an enclosing group
    std::vector<Box> important;
    const int prints = photo.count(0, 12);
    for (int i = 0; i < prints; ++i) important.push_back(photo.box(0.004, 0.05, owner));
    const Box target = photo.box(0.02, 0.2, owner);
    // The contact may stick out of the target, and even off the owner, which gives the function
    // something to cut.
    const Box contact = photo.box(0.02, 0.12, grown(target, 0.05));

    const std::optional<Box> tightest = tightestOwner(target.centreX(), target.centreY(), products);
    const std::optional<Box> patch = verifiedOwnerPatch(contact, target, owner, tightest, products, important);
    if (patch) {
      ++verified;
      cut += *patch == contact ? 0 : 1;
      EXPECT_TRUE(holdsWithin(owner, *patch)) << "round " << round;
      EXPECT_GT(patch->width(), 0);
      EXPECT_GT(patch->height(), 0);
      for (const Box& product : products) {
        // A product that encloses the owner is exempt, since a patch on the owner must overlap it
        // too. `holdsWithin` takes the outer box first, while `liesInside` above takes the inner
        // one first.
        if (product != owner && !holdsWithin(product, owner)) EXPECT_FALSE(overlaps(*patch, product)) << "round " << round;
      }
    }

  }
  // The photos reach both paths: verified as given, and cut.
  EXPECT_GT(verified - cut, 100);
  EXPECT_GT(cut, 20);
}

TEST(FeatureChecksProperties, CuttingKeepsAtMostEightPieces) {
  RandomPhoto photo(4242);
  int capped = 0;
  for (int round = 0; round < 3000; ++round) {
    // Small blockers at the contact's corners: each one leaves two large pieces of every piece it cuts.
    const Box owner{0.1, 0.3, 0.6, 0.8};
    const Box contact = photo.box(0.05, 0.12, Box{0.15, 0.35, 0.55, 0.75});
    std::vector<Box> blockers;
    const int n = photo.count(1, 8);
    for (int i = 0; i < n; ++i) {
      const double x = photo.count(0, 1) ? contact.left : contact.right;
      const double y = photo.count(0, 1) ? contact.top : contact.bottom;
      // The corner point is grown into a small square: around (0.2, 0.4) it spans 0.194 to 0.206
      // by 0.394 to 0.406, and the blocker falls inside it.
      blockers.push_back(photo.box(0.001, 0.006, grown(Box{x, y, x, y}, 0.006)));
    }
    const std::vector<Box> pieces = exposedPieces(contact, owner, blockers);
    EXPECT_LE(pieces.size(), 8u);
    capped += pieces.size() == 8 ? 1 : 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Box& piece = pieces[i];
      // The bounds sit a hair under 0.01 and under half the contact's area, so rounding does not
      // fail a piece right at the limit. A contact of 0.1 by 0.1 needs pieces of about 0.005.
      EXPECT_GE(piece.width(), 0.009999);
      EXPECT_GE(piece.height(), 0.009999);
      EXPECT_GE(piece.area(), contact.area() * 0.5 - 0.0000001);
      EXPECT_TRUE(holdsWithin(owner, piece));
      // Pieces come largest first.
      if (i > 0) EXPECT_GE(pieces[i - 1].area(), piece.area());
    }
  }
  EXPECT_GT(capped, 20);
}

// The photo's regions read once give every feature the same pieces as reading them per feature.
TEST(FeatureChecksProperties, RegionsReadOnceGiveTheSamePieces) {
  RandomPhoto photo(9);
  for (int round = 0; round < 300; ++round) {
    OwnerBoxes owners;
    // The lowest bound is 1, so the first pass runs in every round and owner "o0", which the
    // feature names below, exists.
    for (int i = 0; i < photo.count(1, 5); ++i) owners.emplace_back("o" + std::to_string(i), photo.box(0.1, 0.4));
    Json important = Json::array();
    for (int i = 0; i < photo.count(0, 8); ++i) {
      important.push_back(testing::region(kKinds[photo.count(0, 5)], ownerMap(photo.box(0.01, 0.2))));
    }
    Json alternates = Json::array();
    for (int i = 0; i < 4; ++i) alternates.push_back(ownerMap(photo.box(0.01, 0.1)));
    const Json feature = {{"visible", true}, {"owner_id", "o0"}, {"contact_patch", ownerMap(photo.box(0.01, 0.1))},
                          {"alternate_contact_patches", alternates}};
    const std::vector<Box> once = reachableWithGuards(feature, regionGuards(important), owners);
    const std::vector<Box> each = reachableFeaturePatches(feature, important, owners);
    EXPECT_EQ(once, each) << "round " << round;
  }
}

}  // namespace
}  // namespace korvel::planning
