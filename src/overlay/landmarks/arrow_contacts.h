#pragma once
// Arrow contacts of a landmark: a tip on blank material of the feature's own unit and an aim inside the
// feature, checked against the drawable frame, the ink on the photo and the unit's outline, with the
// near misses repaired and, for print landmarks, a search along the proposed ray for a clear tip.
// Distances are canvas px (1080 × 1920); point-in-box tests are inclusive on all sides.

#include "base/json.h"
#include "overlay/landmarks/landmark_geometry.h"

#include <optional>
#include <vector>

namespace korvel::landmark_detail {

struct Contact {
  UnitPoint tip;
  UnitPoint aim;
};

Json contactJson(const Contact& contact);

double photoDistance(const UnitPoint& a, const UnitPoint& b);
// +∞ for an empty outline.
double contourDistance(const UnitPoint& p, const UnitOutline& outline);
double clearance(const UnitPoint& p, const UnitOutline& outline, const std::vector<UnitRect>& rects);
// Where the segment enters the rect as a fraction of its length (0 when `from` is inside), or none.
std::optional<double> segmentEntry(const UnitPoint& from, const UnitPoint& to, const UnitRect& rect);
// Touching and collinear overlap count as meeting.
bool segmentsMeet(const UnitPoint& a, const UnitPoint& b, const UnitPoint& p, const UnitPoint& q);
// The straight move a–b stays strictly inside the outline and off every rect.
bool clearRetreat(const UnitPoint& a, const UnitPoint& b, const UnitOutline& outline, const std::vector<UnitRect>& rects);

// The drawable part of the frame for a tip, the action rail at the lower right left out.
bool inTipZone(const UnitPoint& p);

// The first 3 raw contacts validated and repaired; `outline` is given only for print landmarks on a
// slide with outlines.
std::vector<Contact> contacts(const Json& raw, const UnitRect& box, const std::vector<UnitRect>& owners,
                              const std::vector<UnitRect>& inks, const UnitOutline* outline);
// `contacts`, and with an outline a ray search per failed proposal for the clearest tip that validates.
std::vector<Contact> validatedContacts(const Json& raw, const UnitRect& box, const std::vector<UnitRect>& owners,
                                       const std::vector<UnitRect>& inks, const UnitOutline* outline);

}  // namespace korvel::landmark_detail
