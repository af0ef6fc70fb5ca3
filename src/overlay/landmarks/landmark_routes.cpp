/*
 * Turns caption placements into priced arrow candidates for one landmark and thins them to a
 * varied short list. landmarkCandidates hands a router to the caption search; for each placement
 * it accepts, the router proposes tips, drops unusable ones, picks tail anchors on the caption ink
 * and tries a few curve shapes per anchor. Shapes that pass the geometric tests gather in the
 * router's candidate list, which is read only after the search has been awaited. Throughout, a
 * tip's direction points from the tip back towards the tail, and geometry is in canvas px until a
 * callout is built.
 */
#include "overlay/landmarks/landmark_routes.h"

#include "base/json_values.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_geometry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace korvel {

namespace {

constexpr double kWidth = 1080;
constexpr double kHeight = 1920;
constexpr double kRailX = 818.64;  // 0.758 of the width
constexpr double kRailY = 748.8;   // 0.39 of the height
constexpr double kCtaTipY = 1570;

double len(QPointF v) { return std::hypot(v.x(), v.y()); }
double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }
QPointF unitPx(QPointF p) { return QPointF(p.x() / kWidth, p.y() / kHeight); }

// Reads a pair of canvas fractions into px: [0.5, 0.25] becomes (540, 480). A wrong length, a
// non-number or a value outside 0 to 1 gives none, so the caller skips that contact.
std::optional<QPointF> contactPoint(const Json& value) {
  if (!value.is_array() || value.size() != 2) return std::nullopt;
  for (const Json& v : value) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d) || d < 0 || d > 1) return std::nullopt;
  }
  return QPointF(value[0].get<double>() * kWidth, value[1].get<double>() * kHeight);
}

// 0 inside the rectangle or on its edge, otherwise the straight distance to the nearest edge or
// corner: 3 px left of and 4 px above the corner gives 5.
double distanceToRect(QPointF p, const QRectF& r) {
  const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
  const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
  return std::hypot(dx, dy);
}

bool realLandmark(const LandmarkSetup& s) { return !s.callToAction; }

bool insideOutline(const LandmarkSetup& s, QPointF p) { return s.outline && s.outline->contains(p); }

bool outsideAll(const std::vector<QRectF>& rects, double growth, QPointF p) {
  return std::none_of(rects.begin(), rects.end(), [&](const QRectF& r) { return pxContains(pxGrown(r, growth), p); });
}

bool outsideUnits(const std::vector<LandmarkContourRef>& units, QPointF p) {
  return std::none_of(units.begin(), units.end(), [&](const LandmarkContourRef& u) { return u && u->contains(p); });
}

// Inside the target and the outline, clear of its edge, important artwork and other units.
bool clearInterior(const LandmarkSetup& s, const LandmarkSlideGeometry& g, QPointF p, double edge, double artwork) {
  // insideOutline has to come before distanceToEdge, because it also rules out a missing outline.
  return pxContains(s.target, p) && insideOutline(s, p) && s.outline->distanceToEdge(p) >= edge &&
         outsideAll(g.importantRects, artwork, p) && outsideUnits(s.otherUnits, p);
}

// Whether a ray enters any obstacle strictly before `limit`.
bool rayBlocked(QPointF origin, QPointF d, double limit, const std::vector<QRectF>& rects,
                const std::vector<LandmarkContourRef>& units) {
  for (const QRectF& r : rects) {
    const auto e = landmark_detail::rayEntryRect(origin, d, r);
    if (e && *e < limit) return true;
  }
  for (const LandmarkContourRef& u : units) {
    if (!u) continue;
    const auto e = u->rayEntry(origin, d);
    if (e && *e < limit) return true;
  }
  return false;
}

std::vector<QRectF> grownAll(const std::vector<QRectF>& rects, double by) {
  std::vector<QRectF> out;
  out.reserve(rects.size());
  for (const QRectF& r : rects) out.push_back(pxGrown(r, by));
  return out;
}

bool interiorSurface(const LandmarkSetup& s) { return s.scopedSurface && !s.wholeUnitSurface; }

}  // namespace

std::string toString(_CaptionLane lane) {
  switch (lane) {
    case _CaptionLane::above: return "_CaptionLane.above";
    case _CaptionLane::below: return "_CaptionLane.below";
    case _CaptionLane::alongside: break;
  }
  return "_CaptionLane.alongside";
}

// The caption must clear the products by 8 px to count as above or below. With the product top at
// 600, a caption ending at 592 is above and one ending at 593 is alongside.
_CaptionLane _captionLane(const QRectF& bounds, const QRectF& productBounds) {
  if (bounds.bottom() <= productBounds.top() - 8) return _CaptionLane::above;
  if (bounds.top() >= productBounds.bottom() + 8) return _CaptionLane::below;
  return _CaptionLane::alongside;
}

// Counts how much of the curve runs over the owner, from eight points at t = 1/16, 3/16 up to
// 15/16. Points close to the target are left out of both counts, since an arrow has to cross the
// owner there. The length is the straight distance from tail to tip, not the curve's, and is set
// even without an owner shape.
OwnerCrossing landmarkOwnerCrossing(const LandmarkContour* ownerShape, const QRectF& target, QPointF S, QPointF C,
                                    QPointF tip) {
  OwnerCrossing out;
  out.length = len(tip - S);
  if (!ownerShape) return out;
  for (int k = 0; k < 8; ++k) {
    const double t = (2 * k + 1) / 16.0;
    const double u = 1 - t;
    const QPointF B = S * (u * u) + C * (2 * t * u) + tip * (t * t);
    if (distanceToRect(B, target) <= kOwnerCrossingNearTarget) continue;
    ++out.clear;
    if (ownerShape->contains(B)) ++out.over;
  }
  return out;
}

bool _hitsAny(const std::vector<LandmarkContourRef>& a, const std::vector<LandmarkContourRef>& b) {
  for (const LandmarkContourRef& x : a)
    for (const LandmarkContourRef& y : b)
      if (x && y && x->intersects(*y)) return true;
  return false;
}

bool landmarkArrowAvoidsOtherUnits(const std::vector<LandmarkContourRef>& arrow,
                                   const std::vector<LandmarkContourRef>& otherUnits) {
  return !_hitsAny(arrow, otherUnits);
}

namespace landmark_detail {

// Only owner-edge tips carry a target of their own; other tips fall back to the landmark's. The
// lookup goes by the point, so a tip must be proposed with the same point that was recorded here.
QRectF PlacementTips::tipTarget(QPointF tip, const QRectF& target) const {
  for (const auto& [point, rect] : tipTargets)
    if (point == tip) return rect;
  return target;
}

bool PlacementTips::isExempt(QPointF tip) const { return std::find(exempt.begin(), exempt.end(), tip) != exempt.end(); }

// Directions in which the tail may lie as seen from the target. The first is always the main one,
// which routeFrom relies on when it prices the others higher.
std::vector<QPointF> approachDirections(const LandmarkSetup& setup, QPointF captionCentre) {
  if (setup.callToAction) return {QPointF(0, -1)};
  QPointF m = captionCentre - setup.target.center();
  const double l = len(m);
  // A caption centred exactly on the target has no direction. The zero vector stays in front and
  // all four axes then pass the test below.
  m = l > 0 ? m / l : QPointF(0, 0);
  std::vector<QPointF> out{m};
  for (QPointF axis : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)}) {
    const double k = dot(axis, m);
    // Keeps axes that do not lead away from the caption and are not nearly the main direction
    // again. For a caption straight to the right, up and down (0) are added, left (-1) and right
    // (1) are not.
    if (k >= -0.12 && k < 0.97) out.push_back(axis);
  }
  return out;
}

// Collects tips in four groups: the contacts given with the landmark, tips at the target's edge,
// standoffs just outside the outline, and contacts at the owner's edge. Exact tips get a straight
// arrow and a lower cost later. Tips that deliberately lie outside the owner are also recorded as
// exempt, or tipUsable would refuse them.
PlacementTips tipProposals(const LandmarkSetup& s, const LandmarkSlideGeometry& g,
                           const std::vector<LandmarkSetup>& siblings, QPointF captionCentre,
                           const LandmarkFitOptions& options) {
  PlacementTips out;
  const std::vector<QPointF> directions = approachDirections(s, captionCentre);
  const QRectF& target = s.target;
  const QPointF centre = target.center();
  const bool real = realLandmark(s);

  // A. Contact tips.
  const Json& contacts = field(s.landmark, "contacts");
  if (real && contacts.is_array()) {
    // Targets of other landmarks on the same unit, which an interior arrow must not point across
    // on its way to its own target.
    std::vector<QRectF> siblingTargets;
    for (const LandmarkSetup& o : siblings)
      if (o.index != s.index && !o.callToAction && o.ownerIndex && s.ownerIndex && *o.ownerIndex == *s.ownerIndex)
        siblingTargets.push_back(o.target);
    std::size_t taken = 0;
    for (const Json& contact : contacts) {
      if (!contact.is_object()) continue;
      // Each object uses up one of the three places before it is checked, so malformed contacts
      // are not replaced by later ones.
      if (taken++ == 3) break;
      const auto tip = contactPoint(field(contact, "tip"));
      const auto aim = contactPoint(field(contact, "aim"));
      if (!tip || !aim) continue;
      const QPointF T = *tip, A = *aim, v = T - A;
      if (!pxContains(pxGrown(target, 0.01), A)) continue;
      if (s.outline && !s.outline->contains(A)) continue;
      const double lv = len(v);
      // The 2 px minimum also keeps the division below well defined.
      if (lv < 2 || distanceToRect(T, target) > 75) continue;
      out.tips.push_back({T, v / lv, true});

      if (options.expandedLanes && interiorSurface(s) && insideOutline(s, A) && !target.isEmpty() &&
          s.scope != "visible_set") {
        // From the aim, steps back along the contact's own direction and each approach direction
        // to find a tip that stays on the surface but outside the target.
        std::vector<QPointF> cs{v / lv};
        cs.insert(cs.end(), directions.begin(), directions.end());
        for (QPointF c : cs) {
          const auto b = s.outline->rayBoundary(A, c);
          if (!b) continue;
          for (double st : {20.0, 36.0}) {
            // Leaves 15 px of surface behind the tip. With the boundary 40 px away, the 20 px step
            // fits (35) and the 36 px step (51) does not.
            if (*b < st + 15) continue;
            const QPointF P = A + c * st;
            if (s.outline->distanceToEdge(P) < 15 || pxContains(target, P)) continue;
            const auto entry = rayEntryRect(P, -c, target);
            if (!entry || *entry > st + 0.01) continue;
            const double limit = *entry + 0.01;
            std::vector<QRectF> rects = grownAll(g.importantRects, 4);
            rects.insert(rects.end(), siblingTargets.begin(), siblingTargets.end());
            if (rayBlocked(P, -c, limit, rects, s.otherUnits)) continue;
            out.tips.push_back({P, c, true});
          }
        }
      }
      // Also offers the aim itself as a tip, approached from the side opposite the contact's tip.
      // Both points and the stretch between them must be clear, because the arrow then points
      // along that stretch.
      if (options.expandedLanes && interiorSurface(s) && s.outline && s.scope != "visible_set" && lv <= 100) {
        const auto clear = [&](QPointF p) { return clearInterior(s, g, p, 10, 8); };
        if (clear(T) && clear(A) && lv > 0) {
          const QPointF w = (A - T) / lv;
          const auto own = s.outline->rayBoundary(T, w);
          const bool ownClear = !own || *own > lv;
          if (ownClear && !rayBlocked(T, w, lv, grownAll(g.importantRects, 8), s.otherUnits))
            out.tips.push_back({A, w, true});
        }
      }
    }
  }

  // B. Edge tips.
  std::vector<QPointF> edgeDirections;
  // Whole products, whole-unit surfaces and visible sets get no edge tips, as this list stays
  // empty for them.
  if (s.callToAction)
    edgeDirections = {directions.front()};
  else if (!s.wholeUnitSurface && s.scope != "whole_product" && s.scope != "visible_set")
    edgeDirections = directions;
  // Inner standoffs are meant for targets smaller than a quarter of their owner's first region.
  // The empty check has to precede both uses of front().
  const bool innerStandoffs = options.expandedLanes && interiorSurface(s) && s.scope == "landmark" &&
                              insideOutline(s, centre) && !s.ownerRegions.empty() &&
                              target.width() * target.height() <
                                  0.25 * g.productRects[s.ownerRegions.front()].width() *
                                      g.productRects[s.ownerRegions.front()].height();
  const bool railOwner = s.kind == "print" && s.ownerIndex.has_value();
  for (QPointF d : edgeDirections) {
    double t = 0;
    if (!s.callToAction) {
      // Distance from the centre to the target's border along d, the smaller of the two axis
      // crossings. For a 200 × 100 target, direction (0.8, 0.6) gives min(125, 83.3) = 83.3.
      t = std::numeric_limits<double>::infinity();
      if (d.x() != 0) t = std::min(t, target.width() / (2 * std::abs(d.x())));
      if (d.y() != 0) t = std::min(t, target.height() / (2 * std::abs(d.y())));
      // A zero direction crosses neither axis; the edge point is then the centre.
      if (!std::isfinite(t)) t = 0;
    }
    const QPointF E = centre + d * t;
    QPointF tip;
    // A call to action points at a fixed height below its caption. A print tip stops 19 px outside
    // the target so the lettering stays uncovered, while other tips move inside by at most 8 px: 8
    // for t = 100, 4.5 for t = 10.
    if (s.callToAction)
      tip = QPointF(captionCentre.x(), kCtaTipY);
    else if (s.kind == "print")
      tip = E + d * 19;
    else
      tip = E - d * std::min(0.45 * t, 8.0);

    if (innerStandoffs) {
      const auto b = s.outline->rayBoundary(centre, d);
      // When the outline ends less than 15 px past the target's edge, a tip at that edge would sit
      // on the unit's rim, so tips 14 and 24 px further in are offered too.
      if (b && *b < t + 15) {
        const double tt = std::min(t, *b);
        for (double st : {14.0, 24.0}) {
          if (tt < st + 10) continue;
          const QPointF Q = centre + d * (tt - st);
          // The second point, 10 px deeper, checks that the arrow also points at clear surface.
          if (clearInterior(s, g, Q, 9, 9) && clearInterior(s, g, Q - d * 10, 9, 9)) out.tips.push_back({Q, d, false});
        }
      }
    }
    out.tips.push_back({tip, d, false});
    for (const QRectF& R : s.panelRegions) {
      // Casting back from 400 px out finds the panel's outer edge on this side, and the tip goes
      // 23 px beyond it. An edge 60 px from the centre is met after 340 px, which puts the tip at
      // 83 px.
      const QPointF F = centre + d * 400;
      const auto e = rayEntryRect(F, -d, R);
      if (!e) continue;
      const QPointF P = F - d * *e + d * 23;
      if (len(P - E) <= 85) out.tips.push_back({P, d, false});
    }
    // A print tip in the lower right zone gets a second version, slid along d to the zone's left
    // border. From x = 850 heading straight left that is 31.4 px; with the 19 px standoff it makes
    // 50.4, within the limit of 75. Steeper directions would slide too far and are refused.
    if (railOwner && tip.y() > kRailY && tip.x() > kRailX) {
      if (!(d.x() < -0.65)) continue;
      const double k = (tip.x() - kRailX) / (-d.x());
      if (k > 0 && k + 19 <= 75) out.tips.push_back({tip + d * k, d, false});
    }
  }

  // C. Outline standoffs.
  if (options.expandedLanes && real && interiorSurface(s) && s.scope == "landmark" && insideOutline(s, centre)) {
    for (QPointF d : directions) {
      const auto b = s.outline->rayBoundary(centre, d);
      if (!b) continue;
      // Starts 17 px outside the outline and looks back inwards. Outline and target must both be
      // met soon, and the point 5 px past the later of the two must lie in both.
      const QPointF C = centre + d * (*b + 17);
      const auto z = s.outline->rayEntry(C, -d);
      const auto k = rayEntryRect(C, -d, target);
      if (!z || !k || *z > 24 || *k > 64) continue;
      const QPointF P = C - d * (std::max(*z, *k) + 5);
      if (!pxContains(target, P) || !s.outline->contains(P)) continue;
      const double D = len(P - C);
      // Unlike the contact tips, this path avoids the targets of all other landmarks except calls
      // to action, whichever unit they are on.
      std::vector<QRectF> rects = grownAll(g.importantRects, 7);
      for (const LandmarkSetup& o : siblings)
        if (o.index != s.index && !o.callToAction) rects.push_back(o.target);
      if (rayBlocked(C, -d, D, rects, s.otherUnits)) continue;
      out.exempt.push_back(C);
      out.tips.push_back({C, d, true});
    }
  }

  // D. Owner-edge tips.
  const Json& edges = field(s.landmark, "owner_edge_contacts");
  // Only a whole-product landmark tied to a fact may point from outside its unit, using at most
  // the first two contact objects.
  if (s.outline && s.scope == "whole_product" && field(s.landmark, "fact_id").is_string() && edges.is_array()) {
    std::size_t taken = 0;
    for (const Json& contact : edges) {
      if (!contact.is_object()) continue;
      if (taken++ == 2) break;
      const auto tip = contactPoint(field(contact, "tip"));
      const auto aim = contactPoint(field(contact, "aim"));
      if (!tip || !aim) continue;
      const QPointF T = *tip, A = *aim;
      if (s.outline->contains(T) || !s.outline->contains(A)) continue;
      if (!landmarkOwnerEdgePermitted(T, A, *s.outline, s.otherUnits, g.importantRects)) continue;
      const double l = len(T - A);
      if (l <= 0) continue;
      out.exempt.push_back(T);
      // The 3 × 3 px box around the aim replaces the wide product target, so the arrow's ray has
      // to pass through the aim itself.
      out.tipTargets.emplace_back(T, QRectF(A.x() - 1.5, A.y() - 1.5, 3, 3));
      out.tips.push_back({T, (T - A) / l, true});
    }
  }
  return out;
}

// Filters one proposal before any routing. Except for exempt tips, a real landmark's tip must lie
// in one of its owner's regions, so a landmark without regions keeps only exempt ones.
bool tipUsable(const LandmarkSetup& s, const LandmarkSlideGeometry& g, const PlacementTips& tips,
               const TipProposal& tip) {
  const bool exempt = tips.isExempt(tip.point);
  if (realLandmark(s) && !exempt &&
      std::none_of(s.ownerRegions.begin(), s.ownerRegions.end(),
                   [&](std::size_t i) { return pxContains(g.productRects[i], tip.point); }))
    return false;
  if (s.kind == "surface" && s.outline && !exempt && !s.outline->contains(tip.point)) return false;
  // Computed print tips need 16 px of unit around them; exact ones are taken as given.
  if (s.kind == "print" && s.outline && !tip.exact &&
      (!s.outline->contains(tip.point) || s.outline->distanceToEdge(tip.point) < 16))
    return false;
  return calloutArrowPointIsSafe(unitPx(tip.point));
}

// Lists the tail points to try, best first: the anchor on the caption side facing the tip, which
// has an outward normal, then up to three plain tails without one. The order matters because
// routeFrom can end the walk early.
std::vector<LandmarkRouter::TipAnchor> LandmarkRouter::tipAnchors(const CaptionPlacement& placement,
                                                                   const TipProposal& tip) const {
  std::vector<TipAnchor> anchors;
  if (options_.directStyle && realLandmark(setup_) && placement.ink.facingAnchor) {
    if (auto facing = placement.ink.facingAnchor(tip.point)) anchors.push_back({facing->anchor, facing->direction});
  }
  if (placement.ink.tailAnchors) {
    const std::vector<QPointF> tails = placement.ink.tailAnchors(tip.point);
    for (std::size_t i = 0; i < tails.size() && i < 3; ++i) anchors.push_back({tails[i], std::nullopt});
  }
  return anchors;
}

// The same walk over the anchors as in accept, but without pausing.
void LandmarkRouter::route(const CaptionPlacement& placement, const TipProposal& tip, const PlacementTips& tips) {
  for (const TipAnchor& anchor : tipAnchors(placement, tip))
    if (!routeFrom(placement, tip, tips, anchor)) break;
}

// Tries to build one candidate from this anchor. The result tells the caller whether to go on:
// true moves to the next anchor, false ends the walk for this tip. Each anchor adds at most one
// candidate.
bool LandmarkRouter::routeFrom(const CaptionPlacement& placement, const TipProposal& tip, const PlacementTips& tips,
                               const TipAnchor& anchor) {
  const LandmarkSetup& s = setup_;
  const LandmarkSlideGeometry& g = *geometry_;
  const bool real = realLandmark(s);
  const QPointF d = tip.direction;
  const QRectF tipTarget = tips.tipTarget(tip.point, s.target);
  const bool exempt = tips.isExempt(tip.point);
  const QPointF mainDirection = approachDirections(s, placement.center).front();

  // The landmark's own panels surround its target and would block each approach, so they are taken
  // out of the obstacles.
  std::vector<QRectF> blockers;
  for (const QRectF& r : g.importantRects)
    if (std::find(s.panelRegions.begin(), s.panelRegions.end(), r) == s.panelRegions.end()) blockers.push_back(r);
  const Json& numberMark = field(s.landmark, "number_mark");
  const bool numbered = tip.exact && numberMark.is_string() && !numberMark.get_ref<const std::string&>().empty();
  const double minimum = options_.expandedLanes && tip.exact && real ? 64 : 78;
  // Perpendicular to the tip direction; the caption's tilt chooses the side to which the curve
  // bows.
  const QPointF p(-d.y(), d.x());
  const double sigma = placement.callout.rotation() >= 0 ? 1 : -1;
  const QPointF pocketPx(s.pocket.x() * kWidth, s.pocket.y() * kHeight);

  const QPointF S = anchor.point;
  const double L = len(tip.point - S);
  if (L < minimum || L > 700) return true;
  // Exact tips keep the control point on their direction line, so the arrow arrives just as
  // proposed. Otherwise the bow grows with length, 19.5 px at 300, and stays at 24 from about 370
  // px on.
  const double bend = tip.exact ? 0 : s.callToAction ? 9 : std::min(0.065 * L, 24.0);
  // How far along the tip direction the control point sits, as a share of the length. The order is
  // a preference: the first shape to pass every test is used, not the cheapest.
  std::vector<double> fractions;
  if (anchor.normal)
    fractions = {0.64, 0.52, 0.76};
  else if (options_.expandedLanes)
    fractions = {0.45, 0.65, 0.32, 0.8};
  else
    fractions = {0.45};
  bool made = false;
  for (double f : fractions) {
    const QPointF C = tip.point + d * (f * L) + p * bend * sigma;
    if (anchor.normal) {
      const double lc = len(C - S);
      const QPointF u = lc > 0 ? (C - S) / lc : QPointF(0, 0);
      // The arrow must leave the caption within about 66 degrees of the side's normal, so it does
      // not run along the text.
      if (dot(u, *anchor.normal) < 0.4) continue;
      const QPointF gdir = (tip.point - S) / L;
      // The last leg must make at least 30% of its length towards the tip, which rules out curves
      // that overshoot and turn back.
      if (dot(tip.point - C, gdir) < 0.3 * len(tip.point - C)) continue;
    }
    // A quadratic curve ends along the line from control point to tip, so this is the way the
    // arrowhead points.
    const QPointF back = tip.point - C;
    if (real && !landmarkRayReachesTarget(tip.point, back, tipTarget, blockers, numbered)) continue;
    if (real && s.outline) {
      const double lb = len(back);
      if (lb <= 0) continue;
      const auto z = rayEntryRect(tip.point, back / lb, tipTarget);
      if (!z) continue;
      // The target is a box and may reach past the unit. The point just inside it, where the ray
      // enters, has to be on the unit itself, or the arrow would point at background.
      if (!exempt && !s.outline->contains(tip.point + back / lb * (*z + 0.01))) continue;
    }
    const CalloutArrow arrow{unitPx(S), unitPx(C), unitPx(tip.point)};
    if (!featureArrowHasReadableTip(arrow, kLandmarkArrowWidth)) continue;
    const CalloutArrowRibbons ribbons = calloutArrowRibbons(arrow, kPortraitFrame, kLandmarkArrowWidth);
    if (!arrowPointsAreSafe(ribbons.points)) continue;
    std::vector<LandmarkContourRef> contours;
    std::vector<QPolygonF> polygons;
    // The points of all ribbons lie in one list and ends holds where each stops: ends of 10 and 18
    // mean points 0 to 9 and 10 to 17. The start moves on before the empty check so later ribbons
    // stay aligned.
    std::size_t from = 0;
    for (std::size_t i = 0; i < ribbons.count; ++i) {
      std::vector<QPointF> pts(ribbons.points.begin() + from, ribbons.points.begin() + ribbons.ends[i]);
      from = ribbons.ends[i];
      if (pts.empty()) continue;
      // The polygon copies the points first, because the contour on the next line takes them over.
      polygons.emplace_back(QList<QPointF>(pts.begin(), pts.end()));
      contours.push_back(std::make_shared<const LandmarkContour>(std::move(pts)));
    }
    if (!landmarkArrowAvoidsOtherUnits(contours, s.otherUnits)) continue;
    if (_hitsAny(contours, g.importantContours) || _hitsAny(contours, placement.inkContours)) continue;

    int inside = 0, early = 0;
    bool mid = false;
    if (s.ownerShape) {
      for (int k = 0; k < 8; ++k) {
        const double t = (2 * k + 1) / 16.0;
        const double u = 1 - t;
        const QPointF B = S * (u * u) + C * (2 * t * u) + tip.point * (t * t);
        if (s.ownerShape->contains(B)) {
          ++inside;
          if (options_.directStyle && k < 6) ++early;
        }
      }
      // The curve's point at t = 0.4, the weights being 0.36, 0.48 and 0.16. An arrow that is over
      // the owner here pays a large fixed extra.
      mid = s.ownerShape->contains(S * 0.36 + C * 0.48 + tip.point * 0.16);
    }
    const _CaptionLane lane = _captionLane(placement.bounds, g.productBounds);
    // Length plus 32% of it for each sampled point over the owner. At 300 px with three points
    // inside, none early and the middle free, that is 300 + 288 = 588; a covered middle adds 270,
    // or 560 in direct style.
    const double base = L + 0.32 * L * inside + 105 * early + (mid ? (options_.directStyle ? 560 : 270) : 0);
    // Direct style charges for length beyond 235 px and for a tail without a normal: 335 px from a
    // plain tail costs 60 + 80 = 140.
    const double direct =
        real && options_.directStyle ? 0.6 * std::max(0.0, L - 235) + (anchor.normal ? 0 : 80) : 0;
    const double laneCost = real && lane == _CaptionLane::alongside ? 45 : 0;
    const double grid = g.grid ? g.grid->score(S, C, tip.point, s.outline.get(), polygons, L) : 0;
    const double tipTerm = tip.exact ? -110 : d == mainDirection ? 0 : 26;
    // Coverage weighs heavily, a tenth adding 90, while the distance from the preferred pocket
    // adds 21 per 100 px.
    const double cost = base + direct + laneCost + grid + 900 * placement.coverage +
                        0.21 * len(placement.center - pocketPx) + tipTerm;

    PhotoCalloutOptions values;
    values.x = placement.callout.x();
    values.y = placement.callout.y();
    values.width = placement.callout.width();
    values.size = kLandmarkCaptionSize;
    values.rotation = placement.callout.rotation();
    values.arrowWidth = kLandmarkArrowWidth;
    values.preserveFontSize = true;
    values.arrow = arrow;
    LandmarkCandidate candidate;
    candidate.bounds = placement.bounds;
    candidate.contours = std::move(contours);
    candidate.cost = cost;
    candidate.keepout = std::make_shared<const LandmarkContour>(LandmarkContour::rect(pxGrown(placement.bounds, 6)));
    candidate.lane = lane;
    candidate.layer = PhotoCallout(placement.callout.text(), values);
    // Stays the landmark's full target, even when the tip was tested against a small box of its
    // own.
    candidate.target = s.target;
    if (real) candidate.crossing = landmarkOwnerCrossing(s.ownerShape.get(), s.target, S, C, tip.point);
    candidates_.push_back(std::move(candidate));
    made = true;
    break;
  }
  if (!made) return true;
  // After a hit from the facing anchor the plain tails are still tried, so both kinds can compete
  // on cost. After a hit from a plain tail the rest are skipped, unless expanded lanes and a
  // detail grid can tell them apart.
  return anchor.normal || (g.grid && options_.expandedLanes);
}

// Called with each caption placement. Tips are proposed afresh every time, since the approach
// directions depend on where the caption is.
Task<> LandmarkRouter::accept(CaptionPlacement placement) {
  const PlacementTips tips = tipProposals(setup_, *geometry_, siblings_, placement.center, options_);
  for (const TipProposal& tip : tips.tips) {
    co_await stopwatch_.yieldWhenDue();
    if (!tipUsable(setup_, *geometry_, tips, tip)) continue;
    // One tip tries up to four anchors, each up to four arrow shapes: checked between anchors too.
    bool first = true;
    for (const TipAnchor& anchor : tipAnchors(placement, tip)) {
      if (!first && stopwatch_.due()) co_await stopwatch_.yieldWhenDue();
      first = false;
      if (!routeFrom(placement, tip, tips, anchor)) break;
    }
  }
}

std::vector<LandmarkCandidate> thinLandmarkCandidates(std::vector<LandmarkCandidate> candidates,
                                                      const LandmarkFitOptions& options) {
  return takeThinnedCandidates(candidates, options);
}

// Picks the cheapest candidates while keeping captions from different places, and returns them in
// cost order. The kept ones are moved out, and their emptied shells stay in the caller's list,
// which should then only be cleared.
std::vector<LandmarkCandidate> takeThinnedCandidates(std::vector<LandmarkCandidate>& candidates,
                                                     const LandmarkFitOptions& options) {
  // What thinning reads of each candidate, gathered in one pass: a landmark may have a thousand
  // candidates, and sorting and spreading them through the candidates themselves fetches a few
  // cache lines for every comparison.
  struct Entry {
    double cost;
    std::size_t index;
    // A coarse square of the caption position, six across and nine down per unit: x 0.5, y 0.5
    // falls in cell (3, 4).
    std::pair<long long, long long> cell;
    _CaptionLane lane;
  };
  std::vector<Entry> entries;
  entries.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const LandmarkCandidate& c = candidates[i];
    entries.push_back({c.cost, i,
                       {static_cast<long long>(std::floor(c.layer.x() * 6)), static_cast<long long>(std::floor(c.layer.y() * 9))},
                       c.lane});
  }
  // Stable, so candidates of equal cost keep the order in which they were found and the result is
  // repeatable.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.cost < b.cost; });
  const std::size_t perCell = options.expandedLanes ? 6 : 3;
  const std::size_t spreadLimit = options.expandedLanes ? 72 : 24;
  // Positions in cost order.
  std::vector<std::size_t> spread;
  std::map<std::pair<long long, long long>, std::size_t> cells;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (spread.size() == spreadLimit) break;
    // A new cell starts at zero. Once a cell is full, its dearer candidates are passed over and
    // captions elsewhere get their turn.
    auto& held = cells[entries[k].cell];
    if (held < perCell) {
      ++held;
      spread.push_back(k);
    }
  }
  std::vector<bool> kept(entries.size(), false);
  // The ten cheapest stay even if they crowd into one cell.
  for (std::size_t k = 0; k < entries.size() && k < 10; ++k) kept[k] = true;
  for (std::size_t k : spread) kept[k] = true;
  for (_CaptionLane lane : {_CaptionLane::above, _CaptionLane::below}) {
    int added = 0;
    for (std::size_t k : spread) {
      if (added == 4) break;
      if (entries[k].lane == lane) {
        kept[k] = true;
        ++added;
      }
    }
  }
  // Searches the full list, so the two cheapest captions above and below the products survive even
  // when cheaper alongside ones filled the limits. Fewer are kept if a lane has fewer.
  for (_CaptionLane lane : {_CaptionLane::above, _CaptionLane::below}) {
    int added = 0;
    for (std::size_t k = 0; k < entries.size() && added < 2; ++k) {
      if (entries[k].lane == lane) {
        kept[k] = true;
        ++added;
      }
    }
  }
  std::vector<LandmarkCandidate> out;
  out.reserve(std::size_t(std::count(kept.begin(), kept.end(), true)));
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (kept[k]) out.push_back(std::move(candidates[entries[k].index]));
  return out;
}

}  // namespace landmark_detail

// The setup, geometry and siblings are held by value because the coroutine can pause while they
// are in use. The stopwatch is only referenced, so it must outlive the task.
Task<std::vector<LandmarkCandidate>> landmarkCandidates(LandmarkSetup setup,
                                                        std::shared_ptr<const LandmarkSlideGeometry> geometry,
                                                        std::vector<LandmarkSetup> siblings, std::int64_t photoIndex,
                                                        std::int64_t layoutSeed, LandmarkFitOptions options,
                                                        LandmarkStopwatch& stopwatch) {
  landmark_detail::LandmarkRouter router(setup, geometry, std::move(siblings), options, stopwatch);
  // The router receives the placements as they are found; its list is complete only once this has
  // finished.
  co_await landmarkCaptionPlacements(setup, geometry, photoIndex, layoutSeed, options, stopwatch, router);
  // Thinning is one more item of work; dropping the unkept candidates (about 1 µs each, and
  // there may be thousands) is checked every few dozen.
  co_await stopwatch.yieldWhenDue();
  std::vector<LandmarkCandidate>& all = router.candidates();
  std::vector<LandmarkCandidate> kept = landmark_detail::takeThinnedCandidates(all, options);
  constexpr std::size_t kDropChunk = 32;
  while (!all.empty()) {
    if (stopwatch.due()) co_await stopwatch.yieldWhenDue();
    // Erasing from the end moves no remaining element. A list of 100 shrinks to 68, 36, 4 and then
    // 0, the min covering the short last step.
    all.erase(all.end() - std::ptrdiff_t(std::min(kDropChunk, all.size())), all.end());
  }
  co_return kept;
}

}  // namespace korvel
