/*
 * Takes raw tip and aim pairs through one chain of checks, which may shift either point a little
 * and gives nothing as soon as a rule fails. The plain entry point stops there; the validating
 * one, when it has an outline with points, also walks from a failed tip towards its aim and keeps
 * the passing place with the most room. Points are fractions of the frame, but distances are in
 * px, so x and y are scaled separately before they are combined. No state is kept between calls.
 */
#include "overlay/landmarks/arrow_contacts.h"

#include "base/json_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::landmark_detail {

namespace {

constexpr double kWidthPx = 1080.0;
constexpr double kHeightPx = 1920.0;

// Scaling each axis does not change fractions along a line, so callers can pass a px step divided
// by the px length.
UnitPoint along(const UnitPoint& from, const UnitPoint& to, double fraction) {
  return {from.x + (to.x - from.x) * fraction, from.y + (to.y - from.y) * fraction};
}

std::optional<Contact> readRaw(const Json& entry) {
  const auto tip = replyPoint(field(entry, "tip"));
  const auto aim = replyPoint(field(entry, "aim"));
  if (!tip || !aim) return std::nullopt;
  return Contact{*tip, *aim};
}

// One raw contact through the checks of `contacts`; none when it is dropped.
// `aimInOutline`, when given, is whether the contact's aim lies within the outline (the ray search asks
// with one aim many times).
std::optional<Contact> checked(Contact c, const UnitRect& box, const std::vector<UnitRect>& owners,
                               const std::vector<UnitRect>& inks, const UnitOutline* outline,
                               std::optional<bool> aimInOutline = std::nullopt) {
  // References into the local copy, so the repairs below end up in the returned contact.
  UnitPoint& tip = c.tip;
  UnitPoint& aim = c.aim;
  if (outline) {
    // Pull a tip out of the action rail back along the arrow's own line.
    if (tip.x > 0.77 && tip.x <= 0.81 && tip.y >= 0.39 && tip.y <= 0.83 && tip.x < aim.x) {
      // Tip (0.79, 0.50) with aim (0.89, 0.52) gives y = 0.50 - 0.05 / 0.10 × 0.02 = 0.49. That is
      // a move of 54 px across and 19.2 px up, squared 3284.64, within the limit of 8100 (90 px).
      // The condition tip.x < aim.x also keeps the divisor above zero.
      const double y = tip.y - (tip.x - 0.74) / (aim.x - tip.x) * (aim.y - tip.y);
      const double mx = (tip.x - 0.74) * kWidthPx;
      const double my = (tip.y - y) * kHeightPx;
      if (y < 0.39 || y > 0.83 || mx * mx + my * my > 8100 || !clearRetreat({0.74, y}, tip, *outline, inks)) {
        return std::nullopt;
      }
      tip = {0.74, y};
    }
    // An aim that stops just short of the feature goes up to 3 px further along the arrow.
    if (!insideRect(aim, box) && (aimInOutline ? *aimInOutline : withinOutline(aim, *outline))) {
      // The unit difference divided by the px length is the unit step for one px, so k counts px.
      // If none of the three steps lands in both the box and the outline, the aim stays put and
      // fails the box test below.
      const double d = photoDistance(tip, aim);
      if (d > 0) {
        for (int k = 1; k <= 3; ++k) {
          const UnitPoint moved{aim.x + k * (aim.x - tip.x) / d, aim.y + k * (aim.y - tip.y) / d};
          if (insideRect(moved, box) && withinOutline(moved, *outline)) {
            aim = moved;
            break;
          }
        }
      }
    }
  }
  if (!inTipZone(tip) || !insideRect(aim, box)) return std::nullopt;
  // One and the same owner rect must hold the feature's centre and the tip, which refuses a tip on
  // a neighbouring unit. An empty owner list drops the contact.
  const UnitPoint centre = box.centre();
  if (std::none_of(owners.begin(), owners.end(),
                   [&](const UnitRect& r) { return insideRect(centre, r) && insideRect(tip, r); })) {
    return std::nullopt;
  }
  if (outline && withinOutline(tip, *outline) && contourDistance(tip, *outline) < 12) {
    // Stand the tip off the unit's edge, keeping at least 18 px to the aim.
    const double q = photoDistance(tip, aim);
    // The first step that reaches 26 px from the contour wins. At q = 40 the steps end at 22 px,
    // as 24 + 18 would exceed it. When no step fits, the tip stays where it is and the contact is
    // still judged below.
    for (int j = 2; j <= 24; j += 2) {
      if (q < j + 18) break;
      const UnitPoint candidate = along(tip, aim, j / q);
      if (!inTipZone(candidate) || contourDistance(candidate, *outline) < 26) continue;
      if (clearRetreat(tip, candidate, *outline, inks)) {
        tip = candidate;
        break;
      }
    }
  }
  // Ink and length are tested last because the tip and the aim may have moved above.
  if (std::any_of(inks.begin(), inks.end(), [&](const UnitRect& r) { return insideRect(tip, r); })) return std::nullopt;
  const double length = photoDistance(tip, aim);
  if (!(length > 2 && length <= 240)) return std::nullopt;
  return c;
}

bool exactlyEqual(const Contact& a, const Contact& b) {
  return a.tip.x == b.tip.x && a.tip.y == b.tip.y && a.aim.x == b.aim.x && a.aim.y == b.aim.y;
}

// The candidate as the reply would write it: thousandths rounded half away from zero, read back.
std::optional<UnitPoint> asReplyPoint(const UnitPoint& p) {
  // The negated range test refuses NaN too, so the casts see only 0 to 1000. An x of 0.4127
  // becomes 413 and reads back as 0.413.
  const double x = std::round(p.x * 1000), y = std::round(p.y * 1000);
  if (!(x >= 0 && x <= 1000 && y >= 0 && y <= 1000)) return std::nullopt;
  return UnitPoint{static_cast<double>(static_cast<std::int64_t>(x)) / 1000.0,
                   static_cast<double>(static_cast<std::int64_t>(y)) / 1000.0};
}

}  // namespace

Json contactJson(const Contact& contact) {
  Json out = Json::object();
  out["tip"] = pointJson(contact.tip);
  out["aim"] = pointJson(contact.aim);
  return out;
}

double photoDistance(const UnitPoint& a, const UnitPoint& b) {
  const double dx = (a.x - b.x) * kWidthPx;
  const double dy = (a.y - b.y) * kHeightPx;
  return std::sqrt(dx * dx + dy * dy);
}

namespace {

// The least squared px distance to the outline's edges; the root of the least square is the least root.
double contourDistanceSquared(const UnitPoint& p, const UnitOutline& outline) {
  double best = std::numeric_limits<double>::infinity();
  const std::size_t n = outline.size();
  for (std::size_t i = 0; i < n; ++i) {
    const UnitPoint& a = outline[i];
    const UnitPoint& b = outline[(i + 1) % n];
    const double ex = (b.x - a.x) * kWidthPx, ey = (b.y - a.y) * kHeightPx;
    const double wx = (p.x - a.x) * kWidthPx, wy = (p.y - a.y) * kHeightPx;
    // Projects the point onto the edge, and the clamp keeps the foot between its ends. An edge of
    // zero length gives 0 / 0; t = 1 then measures to its single point, and NaN never reaches the
    // clamp.
    double t = (wx * ex + wy * ey) / (ex * ex + ey * ey);
    if (std::isnan(t)) t = 1;
    t = std::clamp(t, 0.0, 1.0);
    const double gx = wx - t * ex, gy = wy - t * ey;
    best = std::min(best, gx * gx + gy * gy);
  }
  return best;
}

}  // namespace

double contourDistance(const UnitPoint& p, const UnitOutline& outline) {
  return std::sqrt(contourDistanceSquared(p, outline));
}

// The smaller of the distances to the contour and to the nearest rect. A point inside a rect has
// no gap on either axis, so the result is 0.
double clearance(const UnitPoint& p, const UnitOutline& outline, const std::vector<UnitRect>& rects) {
  double best = contourDistanceSquared(p, outline);
  for (const UnitRect& r : rects) {
    const double gx = std::max({0.0, r.x - p.x, p.x - r.right()}) * kWidthPx;
    const double gy = std::max({0.0, r.y - p.y, p.y - r.bottom()}) * kHeightPx;
    best = std::min(best, gx * gx + gy * gy);
  }
  return std::sqrt(best);
}

// Narrows the range of fractions axis by axis. Going from x = 0.2 to 0.6 at y = 0.5 into a rect
// spanning x 0.5 to 0.7 and y 0.4 to 0.6, the x axis gives 0.75 to 1.25 and the result is 0.75. An
// axis with almost no movement is not divided by; its start must already lie between the rect's
// sides.
std::optional<double> segmentEntry(const UnitPoint& from, const UnitPoint& to, const UnitRect& rect) {
  double tIn = 0.0, tOut = 1.0;
  const double starts[2] = {from.x, from.y};
  const double deltas[2] = {to.x - from.x, to.y - from.y};
  const double lows[2] = {rect.x, rect.y};
  const double highs[2] = {rect.x + rect.width, rect.y + rect.height};
  for (int axis = 0; axis < 2; ++axis) {
    const double d = deltas[axis];
    if (std::abs(d) >= 1e-12) {
      const double t1 = (lows[axis] - starts[axis]) / d;
      const double t2 = (highs[axis] - starts[axis]) / d;
      tIn = std::max(tIn, std::min(t1, t2));
      tOut = std::min(tOut, std::max(t1, t2));
      if (tIn > tOut) return std::nullopt;
    } else if (starts[axis] < lows[axis] || starts[axis] > highs[axis]) {
      return std::nullopt;
    }
  }
  return tIn;
}

// The extent tests come first because collinear segments give side products of zero even when they
// lie apart. After that, each segment must not have both ends of the other strictly on one side.
// The tolerances lean towards meeting.
bool segmentsMeet(const UnitPoint& a, const UnitPoint& b, const UnitPoint& p, const UnitPoint& q) {
  if (std::max(std::min(a.x, b.x), std::min(p.x, q.x)) > std::min(std::max(a.x, b.x), std::max(p.x, q.x)) + 1e-9) return false;
  if (std::max(std::min(a.y, b.y), std::min(p.y, q.y)) > std::min(std::max(a.y, b.y), std::max(p.y, q.y)) + 1e-9) return false;
  if (side(a, b, p) * side(a, b, q) > 1e-12) return false;
  if (side(p, q, a) * side(p, q, b) > 1e-12) return false;
  return true;
}

// Ends inside the outline are not enough: a straight move can leave and re-enter across a notch,
// hence the test against each edge, including the closing one.
bool clearRetreat(const UnitPoint& a, const UnitPoint& b, const UnitOutline& outline, const std::vector<UnitRect>& rects) {
  if (!withinOutline(a, outline) || !withinOutline(b, outline)) return false;
  const std::size_t n = outline.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (segmentsMeet(a, b, outline[i], outline[(i + 1) % n])) return false;
  }
  const double left = std::min(a.x, b.x), right = std::max(a.x, b.x);
  const double top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  for (const UnitRect& r : rects) {
    // Testing `a` alone is enough: with `a` outside, a move ending inside the rect has to cross
    // one of its edges.
    if (insideRect(a, r)) return false;
    // Every edge lies within the rect's extent, so a segment whose extent is apart from it meets none.
    if (left > r.right() + 1e-9 || r.x > right + 1e-9 || top > r.bottom() + 1e-9 || r.y > bottom + 1e-9) continue;
    const UnitPoint corners[5] = {{r.x, r.y}, {r.right(), r.y}, {r.right(), r.bottom()}, {r.x, r.bottom()}, {r.x, r.y}};
    for (int k = 0; k < 4; ++k) {
      if (segmentsMeet(a, b, corners[k], corners[k + 1])) return false;
    }
  }
  return true;
}

// The right limit depends on height: (0.80, 0.38) is allowed, (0.80, 0.39) is not.
bool inTipZone(const UnitPoint& p) {
  return p.x >= 0.04 && p.y >= 0.21 && p.y <= 0.83 && p.x <= (p.y >= 0.39 ? 0.77 : 0.96);
}

std::vector<Contact> contacts(const Json& raw, const UnitRect& box, const std::vector<UnitRect>& owners,
                              const std::vector<UnitRect>& inks, const UnitOutline* outline) {
  std::vector<Contact> out;
  if (!raw.is_array()) return out;
  // The limit counts raw entries, not accepted contacts, so a fourth entry never replaces a bad
  // one.
  for (std::size_t i = 0; i < raw.size() && i < 3; ++i) {
    if (!raw[i].is_object()) continue;
    const auto proposal = readRaw(raw[i]);
    if (!proposal) continue;
    const auto contact = checked(*proposal, box, owners, inks, outline);
    if (!contact) continue;
    // Compared after the repairs, since different proposals can end up as the same contact.
    if (std::none_of(out.begin(), out.end(), [&](const Contact& c) { return exactlyEqual(c, *contact); })) {
      out.push_back(*contact);
    }
  }
  return out;
}

std::vector<Contact> validatedContacts(const Json& raw, const UnitRect& box, const std::vector<UnitRect>& owners,
                                       const std::vector<UnitRect>& inks, const UnitOutline* outline) {
  if (!raw.is_array() || !outline || outline->empty()) return contacts(raw, box, owners, inks, outline);
  std::vector<Contact> out;
  for (std::size_t e = 0; e < raw.size() && e < 3; ++e) {
    const Json& entry = raw[e];
    if (!entry.is_object()) continue;
    const auto proposal = readRaw(entry);
    std::vector<Contact> found;
    if (proposal) {
      if (const auto contact = checked(*proposal, box, owners, inks, outline)) found.push_back(*contact);
    }
    if (found.empty() && proposal && withinOutline(proposal->aim, *outline)) {
      const UnitPoint tip = proposal->tip, aim = proposal->aim;
      const double d = photoDistance(tip, aim);
      if (d >= 8 && d <= 240) {
        // Keeps the walk more than 10 px short of the aim and under 100 px long. For d = 60.7 the
        // limit is 50, so i runs from 2 to 48.
        const double limit = std::min(std::trunc(d) - 10, 100.0);
        double best = 0.0;
        for (int i = 2; i < limit; i += 2) {
          const UnitPoint candidate = along(tip, aim, i / d);
          const auto t = segmentEntry(candidate, aim, box);
          // (d - i) is the px length left and t the share of it before the box, so at least 11 px
          // must remain outside the feature. With d = 100, i = 20 and t = 0.25 that is 20 px.
          if (!t || (d - i) * *t < 11) continue;
          // Every test here is pure, so they run cheapest first; the candidate's place within the outline is
          // part of the clear-retreat test.
          const auto moved = asReplyPoint(candidate);
          if (!moved) continue;
          // The rounded tip is what gets checked and returned, while clearance and retreat are
          // measured from the unrounded one. The aim was already found within the outline, hence
          // `true`.
          const auto contact = checked({*moved, aim}, box, owners, inks, outline, true);
          if (!contact) continue;
          const double cl = clearance(candidate, *outline, inks);
          // At least 9 px of room is needed, and a tie keeps the earlier candidate, the one closer
          // to the proposed tip.
          if (cl < 9 || cl <= best) continue;
          // Stops just before the box, so ink lying inside the feature does not block the path.
          // The 11 px rule above keeps this fraction positive.
          const UnitPoint stop = along(candidate, aim, *t - 0.001);
          if (!clearRetreat(candidate, stop, *outline, inks)) continue;
          found = {*contact};
          best = cl;
        }
      }
    }
    for (const Contact& contact : found) {
      const bool repeated = std::any_of(out.begin(), out.end(), [&](const Contact& c) {
        return photoDistance(c.tip, contact.tip) < 1e-8 && photoDistance(c.aim, contact.aim) < 1e-8;
      });
      if (!repeated) out.push_back(contact);
    }
  }
  return out;
}

}  // namespace korvel::landmark_detail
