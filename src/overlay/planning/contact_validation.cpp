// Reading the reply's rectangles and judging a contact patch against its feature's target.

#include "base/format_exception.h"
#include "overlay/planning/feature_checks_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace korvel::planning {
namespace {

using detail::textIs;


// A normalised rectangle as its four values: the rules here are stated on x + width and the centre
// x + width / 2, which a box's right edge would not reproduce exactly.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double right() const { return x + width; }
  double bottom() const { return y + height; }
  double area() const { return width * height; }
  double centreX() const { return x + width / 2; }
  double centreY() const { return y + height / 2; }
};

// Accepts any finite numbers and ignores extra keys; no scaling or range check happens here,
// unlike in readReplyRect.
std::optional<Rect> readRect(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json& x = field(value, "x");
  const Json& y = field(value, "y");
  const Json& w = field(value, "width");
  const Json& h = field(value, "height");
  if (!x.is_number() || !y.is_number() || !w.is_number() || !h.is_number()) return std::nullopt;
  Rect r{x.get<double>(), y.get<double>(), w.get<double>(), h.get<double>()};
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) {
    return std::nullopt;
  }
  return r;
}

// Shared edges count as held, and the slack absorbs rounding in sums such as x + width.
bool holds(const Rect& outer, const Rect& inner) {
  constexpr double slack = 0.000001;
  return outer.x <= inner.x + slack && outer.y <= inner.y + slack && outer.right() >= inner.right() - slack &&
         outer.bottom() >= inner.bottom() - slack;
}

// Rectangles that merely touch count as disjoint.
bool disjoint(const Rect& a, const Rect& b) {
  return a.right() <= b.x || b.right() <= a.x || a.bottom() <= b.y || b.bottom() <= a.y;
}

struct Region {
  Rect rect;
  bool wholeRegion = false;
};

// The rules of `rect` on a reply rectangle; a product region's `owner_id` and `arrow_protection` may be
// set aside without copying the region.
std::optional<Rect> readReplyRect(const Json& value, bool regionKeys) {
  if (!value.is_object()) return std::nullopt;
  std::size_t extra = 0;
  if (regionKeys) extra = value.count("owner_id") + value.count("arrow_protection");
  // The size test rejects unknown keys: a region with owner_id alone must have exactly five.
  if (value.size() != 4 + extra) return std::nullopt;
  double read[4] = {};
  const char* keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const auto it = value.find(keys[i]);
    if (it == value.end() || !it->is_number()) return std::nullopt;
    // Reply coordinates run from 0 to 1000, so 250 becomes 0.25.
    read[i] = it->get<double>() / 1000;
    if (!std::isfinite(read[i]) || read[i] < 0 || read[i] > 1) return std::nullopt;
  }
  const Rect r{read[0], read[1], read[2], read[3]};
  if (!(r.width > 0) || !(r.height > 0)) return std::nullopt;
  // The slack allows for rounding in the sum; x 700 with width 301 gives 1.001 and is refused.
  if (r.x + r.width > 1.000001 || r.y + r.height > 1.000001) return std::nullopt;
  return r;
}

std::vector<Region> regionRecords(const Json& slideEntry) {
  std::vector<Region> regions;
  for (const Json& entry : arr(field(slideEntry, "product_regions"))) {
    // A malformed region is left out and the rest still count, whereas rect() throws on a
    // malformed rectangle.
    if (const std::optional<Rect> r = readReplyRect(entry, true)) {
      regions.push_back(Region{*r, textIs(field(entry, "arrow_protection"), "whole_region")});
    }
  }
  return regions;
}

// A printed detail approached from beside it may take a contact up to 0.12 away, inside the one small,
// unsplit unit that holds both and near that unit's edge.
bool besideDetailContact(const Rect& contact, const Rect& target, const Json& slideEntry) {
  const std::vector<Region> regions = regionRecords(slideEntry);
  // regions.size() stands for "none found". The loop picks the smallest whole region that holds
  // both rectangles; on equal areas the first stays.
  std::size_t unit = regions.size();
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    if (!r.wholeRegion || !holds(r.rect, target) || !holds(r.rect, contact)) continue;
    if (unit == regions.size() || r.rect.area() < regions[unit].rect.area()) unit = i;
  }
  if (unit == regions.size()) return false;
  const Rect& u = regions[unit].rect;
  if (u.area() > 0.45 || u.width > 0.85 || u.height > 0.85) return false;

  // Regions inside the unit with less than 80 % of its area. Two that do not overlap mean the unit
  // is split into separate parts, and the contact is refused.
  std::vector<const Rect*> nested;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (i != unit && holds(u, regions[i].rect) && regions[i].rect.area() < 0.8 * u.area()) {
      nested.push_back(&regions[i].rect);
    }
  }
  for (std::size_t a = 0; a < nested.size(); ++a) {
    for (std::size_t b = a + 1; b < nested.size(); ++b) {
      if (disjoint(*nested[a], *nested[b])) return false;
    }
  }
  for (std::size_t i = 0; i < regions.size(); ++i) {
    // A contact lying in some region that leaves the target out would rest on a different part.
    if (i != unit && holds(regions[i].rect, contact) && !holds(regions[i].rect, target)) return false;
  }
  const double cx = contact.centreX();
  const double cy = contact.centreY();
  // Distance from the contact's centre to each side of the unit; one within 0.04 is enough. With
  // the unit's left side at 0.20, a centre at x 0.23 passes.
  return cx - u.x <= 0.04 || u.x + u.width - cx <= 0.04 || cy - u.y <= 0.04 || u.y + u.height - cy <= 0.04;
}

}  // namespace

Json rect(const Json& value) {
  const std::optional<Rect> r = readReplyRect(value, false);
  if (!r) throw FormatException("");
  return Json{{"x", r->x}, {"y", r->y}, {"width", r->width}, {"height", r->height}};
}

bool validContact(const Json& contactValue, const Json& targetValue, const Json& feature, const Json& slideEntry) {
  const std::optional<Rect> contact = readRect(contactValue);
  const std::optional<Rect> target = readRect(targetValue);
  if (!contact || !target) return false;
  const Rect& c = *contact;
  const Rect& t = *target;

  // The area limit bites before the side limits do: 0.18 by 0.08 is 0.0144 and passes, 0.15 by
  // 0.11 is 0.0165 and fails.
  if (c.width > 0.18 || c.height > 0.18 || c.area() > 0.015) return false;

  const Json& mode = field(feature, "approach_mode");
  // In the close modes the contact's centre must lie on the target, give or take 0.002; being near
  // it is not enough.
  if (textIs(mode, "close_fabric") || textIs(mode, "close_surface")) {
    const double cx = c.centreX();
    const double cy = c.centreY();
    return t.x - 0.002 <= cx && cx <= t.x + t.width + 0.002 && t.y - 0.002 <= cy && cy <= t.y + t.height + 0.002;
  }

  // The largest of the four one-sided separations, negative when the rectangles overlap. A
  // diagonal offset counts by its larger axis: 0.03 across and 0.05 down gives 0.05.
  double gap = c.x - (t.x + t.width);
  gap = std::max(gap, t.x - (c.x + c.width));
  gap = std::max(gap, c.y - (t.y + t.height));
  gap = std::max(gap, t.y - (c.y + c.height));
  // Overlapping or near contacts pass for any feature. From 0.04 up to 0.12 only a printed feature
  // approached beside its detail gets the further test.
  if (gap <= 0.04) return true;
  if (gap > 0.12) return false;

  if (!textIs(field(feature, "feature_kind"), "printed") || !textIs(mode, "beside_detail")) return false;
  return besideDetailContact(c, t, slideEntry);
}

namespace detail {

// A malformed rectangle on either side yields false rather than an exception.
bool contains(const Json& outer, const Json& inner) {
  const std::optional<Rect> o = readRect(outer);
  const std::optional<Rect> i = readRect(inner);
  return o && i && holds(*o, *i);
}

}  // namespace detail
}  // namespace korvel::planning
