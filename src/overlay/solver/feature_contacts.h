#pragma once
// Contact points on product regions: where an arrow tip may stand around a contact patch, and
// the patches the solver derives itself from the product regions. Pure functions, canvas pixels.

#include "base/json.h"

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace korvel::feature_solver {

// How far outside a patch its exterior tips stand, in this order.
inline constexpr double kExteriorTipDistances[] = {12, 20, 26, 48, 72};
// Cosine between (tip − patch centre) and the outward direction that keeps a tip.
inline constexpr double kOutwardCosine = 0.65;
// A printed detail's reach, 12.4 % … 18.6 % of the canvas width.
inline constexpr double kPrintedReachMin = 133.92;
inline constexpr double kPrintedReachMax = 200.88;

// "close_fabric" and "close_surface" put the tips inside the patch; every other mode (and
// none, given as an empty mode) outside it.
bool allowsInteriorContact(std::string_view approachMode);

// Inner lies within outer, all four sides inclusive.
bool containsRegion(const QRectF& outer, const QRectF& inner);

// An edge feature whose target is too large to point at with confidence.
bool uncertainEdge(const Json& feature);

// The single outward side of a patch lying on one edge of the target, or none (a corner patch,
// a square patch, a patch off the target's edges).
std::optional<QPointF> rectangleSideNormal(const QRectF& patch, const QRectF& target, double tolerance = 2);

// The candidate tips around (or, for an interior mode, inside) a patch, in preference order.
std::vector<QPointF> contactTips(const QRectF& patch, std::string_view approachMode,
                                 const std::optional<QRectF>& target = std::nullopt, bool useSideNormal = false);

// Distance from the point to the rectangle; 0 on or inside it.
double contactDistance(QPointF point, const QRectF& rect);

// How far from a printed detail a tip may stand.
double printedExteriorReach(QPointF point, const QRectF& printed);

// Up to 3 strips on the edges of the smallest region, nearest the anchor first.
std::vector<QRectF> printedExteriorContacts(const QRectF& anchor, const std::vector<QRectF>& regions);

struct ExposedOuterOptions {
  double associationTolerance = 2;
  bool longEdgesFirst = false;
  bool useSideNormals = false;
  // The reduced solver's cap: the result ends when it holds this many patches, however many
  // regions were given, and no region has a cap of its own.
  std::optional<std::size_t> overallCap = std::nullopt;
};
// Up to 6 patches (3 with one region, at most 2 per region with several) on the outer edges of
// the regions that coincide with the target's edges.
std::vector<QRectF> exposedOuterContacts(const QRectF& target, const std::vector<QRectF>& regions,
                                         ExposedOuterOptions options = {});

// On the opening slide: up to 3 contacts of smaller features inside the identity feature (the
// first one), when its own contacts are all unusable. Regions in unit rectangles; result pixels.
std::vector<QRectF> containedIdentityContacts(const std::vector<Json>& features,
                                              const std::vector<QRectF>& productRegions,
                                              const std::vector<QRectF>& arrowProtectedRegions);

// Where an exterior tip may stand; bounds included.
bool inExteriorTipWindow(QPointF tip);
bool inNarrowTipWindow(QPointF tip);

// The feature's rectangle under `key` in unit coordinates when it is a map (format errors pass
// to the caller), else none.
std::optional<QRectF> featureUnitRect(const Json& feature, std::string_view key);
// The same rectangle in canvas pixels.
std::optional<QRectF> featurePixelRect(const Json& feature, std::string_view key);
// The map entries of the rectangle list under `key` in pixels, at most `limit` entries looked
// at; entries that are not maps are passed over (format errors of maps pass to the caller).
std::vector<QRectF> featurePixelRects(const Json& feature, std::string_view key,
                                      std::size_t limit = std::numeric_limits<std::size_t>::max());
// A feature counts as visible only when `visible` is the boolean true.
bool featureVisible(const Json& feature);
// A feature counts as hidden only when `visible` is the boolean false; one without the key is
// neither visible nor hidden.
bool featureHidden(const Json& feature);

}  // namespace korvel::feature_solver
