#pragma once
// The options of the two derived-only candidate lists of a feature, as both feature-map solvers
// ask for them: the verified product fact on the product's outer edges and the visible detail
// beside a protected print. Each solver adds the options it alone has. `Options` is the
// solver's own candidate options record.

#include "overlay/solver/feature_rect_lists.h"

#include <QRectF>

#include <optional>
#include <string>
#include <vector>

namespace korvel::feature_solver {

// Margin the fact list's arrows and captions keep from the product bodies.
inline constexpr double kFactBodyMargin = 12;

template <class Options>
Options derivedOnlyOptions(std::string traceName, std::vector<QRectF> contacts, std::optional<QRectF> region,
                           const char* approachMode, bool openingSlide) {
  Options o;
  o.contactTraceName = std::move(traceName);
  o.allowDerivedWithoutTarget = true;
  o.derivedOnly = true;
  o.derivedContacts = std::move(contacts);
  o.featureRegion = region;
  o.approachMode = approachMode;
  o.openingSlide = openingSlide;
  return o;
}

// Exterior captions only, in the pocket grid, clear of every body.
template <class Options>
Options factListOptions(const std::string& featureId, std::vector<QRectF> factContacts,
                        std::optional<QRectF> identityRegion, const std::vector<QRectF>& bodies, bool openingSlide) {
  Options o = derivedOnlyOptions<Options>("verified_product_fact:" + featureId, std::move(factContacts),
                                          identityRegion, "general_product", openingSlide);
  o.derivedArrowExclusions = grownAll(bodies, kFactBodyMargin);
  o.generalBodyExclusions = o.derivedArrowExclusions;
  o.exteriorPocketGrid = true;
  o.requireExteriorCaption = true;
  return o;
}

// Arrows projected onto the target, clear of the protected rectangles.
template <class Options>
Options detailListOptions(const std::string& featureId, std::vector<QRectF> detailContacts,
                          std::optional<QRectF> target, std::vector<QRectF> protectedRects, bool openingSlide) {
  Options o = derivedOnlyOptions<Options>("visible_detail:" + featureId, std::move(detailContacts), target,
                                          "beside_detail", openingSlide);
  o.derivedArrowExclusions = std::move(protectedRects);
  o.printedProjection = target;
  return o;
}

}  // namespace korvel::feature_solver
