/*
 * Builds rectangle JSON for the planning tests and compares boxes within a small tolerance, so
 * that expected values can be written as plain decimals. edges goes through nrect, and region
 * wraps such a rectangle with a kind to make a guard entry; boxesNear and rectNear both rest on
 * boxNear, whose message names the two boxes on failure.
 */
#pragma once
// Small builders for the reply-check tests: rectangles in both units and box comparisons.

#include "base/json.h"
#include "overlay/planning/plan_box.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace korvel::planning::testing {

// A normalised rectangle (fractions of the photo).
inline Json nrect(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// A normalised rectangle from its edges.
inline Json edges(double left, double top, double right, double bottom) {
  // Width and height come from a subtraction, so a box rebuilt from them can differ from the
  // written edges in the last bits.
  return nrect(left, top, right - left, bottom - top);
}

inline Json region(const char* kind, Json rect) { return Json{{"kind", kind}, {"rect", std::move(rect)}}; }

inline ::testing::AssertionResult boxNear(const Box& actual, const Box& expected) {
  // Wide enough for that rounding, far below the 0.0005 sliver used in the contact tests.
  constexpr double eps = 1e-12;
  if (std::abs(actual.left - expected.left) < eps && std::abs(actual.top - expected.top) < eps &&
      std::abs(actual.right - expected.right) < eps && std::abs(actual.bottom - expected.bottom) < eps) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << actual.left << ", " << actual.top << ", " << actual.right << ", "
                                       << actual.bottom << ") is not (" << expected.left << ", " << expected.top
                                       << ", " << expected.right << ", " << expected.bottom << ")";
}

inline ::testing::AssertionResult boxesNear(const std::vector<Box>& actual, const std::vector<Box>& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " boxes, expected " << expected.size();
  }
  // Boxes are compared by position, so the right boxes in another order fail.
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (auto r = boxNear(actual[i], expected[i]); !r) return r << " at " << i;
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult rectNear(const Json& actual, double x, double y, double width, double height) {
  if (!actual.is_object()) return ::testing::AssertionFailure() << actual.dump() << " is not a rectangle";
  // Box serves here as a carrier for x, y, width and height, not for edges. A missing key reads as
  // -1.
  const Box a{actual.value("x", -1.0), actual.value("y", -1.0), actual.value("width", -1.0),
              actual.value("height", -1.0)};
  return boxNear(a, Box{x, y, width, height}) << " (as x, y, width, height)";
}

}  // namespace korvel::planning::testing
