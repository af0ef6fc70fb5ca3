/*
 * Turns one slide's feature map into caption placements that can be judged one at a time.
 * Preparation converts the regions to canvas pixels in a shared geometry object, or returns a
 * finished fit with a note when the evidence is unusable. Each landmark then becomes a setup
 * holding its text, target and owning product, and landmarks that break a rule are dropped.
 * Placement generation lays the text out at a fixed sequence of centres, widths and rotations,
 * filters the layouts by position, and passes the survivors to a sink while yielding to the clock.
 */
#include "overlay/landmarks/landmark_fit_inputs.h"

#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/placement/compact_fitting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <tuple>

namespace korvel {

namespace {

constexpr double kTargetGrowth = 12;
// Applies to the stored contours of important regions; the stored rectangles stay ungrown and get
// kImportantClearance at the placement test.
constexpr double kImportantContourGrowth = 1;
constexpr double kImportantClearance = 3;
constexpr double kOwnTargetClearance = 10;
// pxContains leaves out the right and bottom edges, so without this slack a caption ending exactly
// on a safe region's edge would be refused.
constexpr double kSafeRegionSlack = 0.01;
constexpr double kLargeUnitArea = 933'120;  // 45 % of the canvas
constexpr double kHighCentreLimit = 691.2;  // 0.36 of the height
constexpr double kCoverageAllowed = 0.35;
constexpr double kCoverageCeiling = 0.82;
// A share of the canvas height: 0.045 × 1920 = 86.4 px between a product edge and the caption
// centre in that lane.
constexpr double kLaneGap = 0.045;

AiCalloutFit fixedFit(const char* note) {
  return AiCalloutFit({}, AiCalloutFitOptions{.requirementsMet = false, .reviewNote = std::string(note)});
}

double area(const QRectF& r) { return r.width() * r.height(); }

// The first rectangle of a one-element list, so that a bad target fails as a region list would.
QRectF pxRegion(const Json& value) { return pxRect(parseProtectedRegions(Json::array({value})).front()); }

bool unitNumber(const Json& v) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && d >= 0 && d <= 1;
}

LandmarkContourRef rectContour(const QRectF& r) {
  return std::make_shared<const LandmarkContour>(LandmarkContour::rect(r));
}

// Prefers the traced outline and falls back to the product rectangle when there are no outlines or
// this entry is null. Index i is valid in both lists because outlines are read with the number of
// products as their required length.
LandmarkContourRef unitContour(const LandmarkSlideGeometry& geometry, std::size_t i) {
  if (geometry.outlines && (*geometry.outlines)[i]) return (*geometry.outlines)[i];
  return rectContour(geometry.productRects[i]);
}

// Removes one trailing descriptor: "Oat wordmark" becomes "Oat", and "Oat script wordmark" becomes
// "Oat script". The pattern needs whitespace before the descriptor, so a caption that is just
// "script" stays.
std::string cleanedPrint(std::string text) {
  static const KorvelRegex& suffix =
      korvelPattern<R"(\s+(?:wordmark|script|printed logo)$)", RegexFlag::CaseInsensitive>();
  std::string shortened = suffix.replaceFirst(text, std::string_view());
  return shortened.empty() ? text : shortened;
}

std::string compactSurface(std::string text) {
  static const KorvelRegex& container =
      korvelPattern<R"(\b(dispenser|plastic|container|bottle|jar|pouch) (?=(?:lid|cap|section|base|edge)\b))", RegexFlag::CaseInsensitive>();
  static const KorvelRegex& closure =
      korvelPattern<R"(\b(?:twist-off|screw-top) (?=cap\b))", RegexFlag::CaseInsensitive>();
  text = container.replaceFirst(text, std::string_view());
  // Counted after the first replacement, so that a two-word caption keeps its adjective: "black
  // twist-off cap" becomes "black cap", while "twist-off bottle cap" has already become "twist-off
  // cap" and stays.
  if (std::count(text.begin(), text.end(), ' ') >= 2) text = closure.replaceFirst(text, std::string_view());
  return text;
}

// Builds one setup, or none when the landmark breaks a rule. The call to action passes through the
// same steps but has no target, so the kind, target and ownership checks are skipped for it.
std::optional<LandmarkSetup> setupOf(const Json& landmark, std::size_t index, const LandmarkSlideGeometry& geometry,
                                     const std::optional<std::string>& openingIdentity, bool openingSlide,
                                     const LandmarkFitOptions& options, bool callToAction) {
  const Json& caption = field(landmark, "caption");
  if (!caption.is_string()) return std::nullopt;
  LandmarkSetup setup;
  setup.index = index;
  setup.landmark = landmark;
  setup.callToAction = callToAction;
  setup.role = text(landmark, "role");
  setup.kind = text(landmark, "kind");
  setup.scope = text(landmark, "scope");
  if (!callToAction && setup.kind != "surface" && setup.kind != "print") return std::nullopt;

  // The opening slide's identity landmark shows the identity passed in by the caller, not its own
  // caption, and that text is not shortened below. Its caption must still be a string to get this
  // far.
  const bool identity = !callToAction && openingSlide && setup.role == "identity";
  setup.text = trimText(identity ? openingIdentity.value_or(std::string()) : caption.get_ref<const std::string&>());
  if (!identity && setup.kind == "print") setup.text = cleanedPrint(setup.text);
  if (options.compactSurfaceCopy && !identity && setup.kind == "surface" && setup.scope == "landmark")
    setup.text = compactSurface(setup.text);

  if (!callToAction) setup.target = pxRegion(field(landmark, "target"));
  const Json& pocket = field(landmark, "pocket");
  // Tested after the shortening above, so the final text is what must not be empty.
  if (setup.text.empty() || !pocket.is_array() || pocket.size() != 2 || !unitNumber(pocket[0]) ||
      !unitNumber(pocket[1]))
    return std::nullopt;
  // Kept in unit coordinates like the other caption centres, whereas the target is already in
  // canvas pixels.
  setup.pocket = QPointF(pocket[0].get<double>(), pocket[1].get<double>());

  const std::size_t units = geometry.productRects.size();
  if (!callToAction && landmark.is_object() && landmark.contains("owner_index")) {
    // An integer as parsed: 1.0 and "1" are refused.
    const auto owner = strictInteger(landmark["owner_index"]);
    // An owner_index that is present but unusable drops the landmark; it does not fall back to
    // finding the owner by position.
    if (!owner || *owner < 0 || *owner >= std::int64_t(units)) return std::nullopt;
    setup.ownerIndex = owner;
  }

  // A product owns the landmark when its rectangle holds the target's centre. A named owner must
  // pass this test too; without one, overlapping products can all be owners. Containment is
  // half-open, so with units spanning x 100–400 and 400–700, a centre at x = 400 belongs to the
  // second alone.
  if (!callToAction) {
    const QPointF centre = setup.target.center();
    for (std::size_t i = 0; i < units; ++i) {
      if (setup.ownerIndex && std::size_t(*setup.ownerIndex) != i) continue;
      if (pxContains(geometry.productRects[i], centre)) setup.ownerRegions.push_back(i);
    }
    if (setup.ownerRegions.empty()) return std::nullopt;
  }

  // An outline is taken here just for a named owner. Otherwise a single owning region supplies its
  // rectangle, and with several owners ownerShape stays unset.
  if (setup.ownerIndex && geometry.outlines) setup.outline = (*geometry.outlines)[std::size_t(*setup.ownerIndex)];
  if (setup.outline)
    setup.ownerShape = setup.outline;
  else if (setup.ownerRegions.size() == 1)
    setup.ownerShape = rectContour(geometry.productRects[setup.ownerRegions.front()]);
  // The call to action has no owner, so every product lands in otherUnits for it.
  for (std::size_t i = 0; i < units; ++i) {
    const bool owner = setup.ownerIndex ? std::size_t(*setup.ownerIndex) == i
                                        : std::find(setup.ownerRegions.begin(), setup.ownerRegions.end(), i) !=
                                              setup.ownerRegions.end();
    if (!owner) setup.otherUnits.push_back(unitContour(geometry, i));
  }

  if (setup.kind == "surface") {
    for (std::size_t i : setup.ownerRegions) {
      const QRectF& region = geometry.productRects[i];
      // Compares the shared area with the product's area, not the target's: for a 400 × 1000
      // region the target must cover at least 280,000 px².
      if (pxOverlapArea(setup.target, region) >= 0.7 * area(region)) setup.wholeUnitSurface = true;
    }
    // Records that the key is present, whatever its value.
    setup.scopedSurface = landmark.contains("scope");
  }
  // A surface target covering nearly the whole product is kept when the landmark lists at least
  // one contact.
  if (setup.wholeUnitSurface) {
    const Json& contacts = field(landmark, "contacts");
    if (!contacts.is_array() || contacts.empty()) return std::nullopt;
  }

  if (setup.scope == "panel_guide") {
    const QRectF& t = setup.target;
    for (const QRectF& r : geometry.importantRects) {
      const double shared = pxOverlapArea(r, t);
      // An important region counts as the panel when it holds 82 % of the target and is either of
      // similar size or starts at nearly the same height. A 200 × 100 target needs 16,400 px²
      // shared and accepts regions up to 48,000 px², or larger ones whose top is within 8 px. The
      // test for a positive share keeps a target of zero area from matching everything.
      if (shared > 0 && shared >= 0.82 * area(t) &&
          (area(r) <= 2.4 * area(t) || std::abs(t.top() - r.top()) <= 8))
        setup.panelRegions.push_back(r);
    }
  }
  return setup;
}

// Keeps the first occurrence, so the order of trial survives the removal of duplicates.
void addCentre(std::vector<QPointF>& centres, QPointF centre) {
  if (std::find(centres.begin(), centres.end(), centre) == centres.end()) centres.push_back(centre);
}

}  // namespace

Task<> LandmarkStopwatch::yieldWhenDue() {
  if (!due()) co_return;
  // The start time is read again after the pause, so the pause is not charged to the next stretch
  // of work.
  co_await clock_->sleep(std::chrono::milliseconds(1));
  start_ = clock_->monotonic();
}

std::variant<AiCalloutFit, PreparedLandmarkSlide> prepareLandmarkSlide(
    const Json& featureMap, const std::optional<std::string>& openingIdentity, Clock& clock) {
  const Json& landmarks = field(featureMap, "v3_landmarks");
  const Json& important = field(featureMap, "important_regions");
  const Json& products = field(featureMap, "product_regions");
  const bool opening = fieldIsTrue(featureMap, "is_opening_slide");
  // An opening slide without a non-blank identity is refused as a whole, before any region is
  // parsed.
  if (!landmarks.is_array() || !important.is_array() || !products.is_array() ||
      (opening && (!openingIdentity || trimText(*openingIdentity).empty())))
    return fixedFit(kLandmarkEvidenceIncomplete);

  // Entries that are not objects are skipped and do not use up the limit. Later indexes count
  // positions in this filtered list: for [null, A, B], A has index 0.
  std::vector<Json> used;
  for (const Json& entry : landmarks) {
    if (used.size() == kLandmarkMapsUsed) break;
    if (entry.is_object()) used.push_back(entry);
  }
  auto geometry = std::make_shared<LandmarkSlideGeometry>();
  // Every used landmark contributes its grown target, including one that setupOf later drops, so
  // captions are still judged against its spot in coverageAllowed.
  for (const Json& landmark : used) geometry->targets.push_back(pxGrown(pxRegion(field(landmark, "target")), kTargetGrowth));
  for (const Json& entry : important) {
    if (!entry.is_object()) continue;
    const QRectF rect = pxRegion(field(entry, "rect"));
    geometry->importantRects.push_back(rect);
    geometry->importantContours.push_back(rectContour(pxGrown(rect, kImportantContourGrowth)));
  }
  for (const QRectF& unit : parseProtectedRegions(products)) geometry->productRects.push_back(pxRect(unit));
  // Must follow the product rectangles, whose number it checks against. A list of another length
  // leaves no outlines, and the rectangles stand in.
  geometry->outlines = readLandmarkOutlines(field(featureMap, "product_outlines"), geometry->productRects.size());
  geometry->grid = landmark_detail::DetailGrid::read(field(featureMap, "v3_detail_grid"));
  if (geometry->productRects.empty()) return fixedFit(kLandmarkNoBoundaries);

  for (std::size_t i = 0; i < geometry->productRects.size(); ++i) {
    const QRectF unit = geometry->outlines && (*geometry->outlines)[i] ? (*geometry->outlines)[i]->bounds()
                                                                       : geometry->productRects[i];
    // The first product seeds the union; starting from a default rectangle would stretch it to the
    // canvas origin.
    geometry->productBounds = i == 0 ? unit : QRectF(QPointF(std::min(geometry->productBounds.left(), unit.left()),
                                                             std::min(geometry->productBounds.top(), unit.top())),
                                                     QPointF(std::max(geometry->productBounds.right(), unit.right()),
                                                             std::max(geometry->productBounds.bottom(), unit.bottom())));
  }
  return PreparedLandmarkSlide{std::move(used), std::move(geometry), opening, fieldIsTrue(featureMap, "is_final_slide"),
                               LandmarkStopwatch(clock)};
}

const Json& landmarkCallToAction() {
  static const Json cta = {{"role", "cta"}, {"caption", kLandmarkCallToActionText}, {"pocket", {0.24, 0.67}}};
  return cta;
}

std::optional<LandmarkSetup> landmarkSetup(const Json& landmark, std::size_t index, const LandmarkSlideGeometry& geometry,
                                           const std::optional<std::string>& openingIdentity, bool openingSlide,
                                           const LandmarkFitOptions& options) {
  return setupOf(landmark, index, geometry, openingIdentity, openingSlide, options, false);
}

std::optional<LandmarkSetup> callToActionSetup(std::size_t index, const LandmarkSlideGeometry& geometry) {
  return setupOf(landmarkCallToAction(), index, geometry, std::nullopt, false, {}, true);
}

std::vector<LandmarkSetup> landmarkSetups(const PreparedLandmarkSlide& slide,
                                          const std::optional<std::string>& openingIdentity,
                                          const LandmarkFitOptions& options) {
  std::vector<LandmarkSetup> setups;
  for (std::size_t i = 0; i < slide.landmarks.size(); ++i) {
    if (auto setup = landmarkSetup(slide.landmarks[i], i, *slide.geometry, openingIdentity, slide.openingSlide, options))
      setups.push_back(std::move(*setup));
  }
  if (slide.finalSlide) {
    // The index is one past the last prepared landmark even when some were dropped, so it cannot
    // collide with theirs. Dropped landmarks leave gaps, and the others keep their index and thus
    // their rotation.
    if (auto setup = callToActionSetup(slide.landmarks.size(), *slide.geometry)) setups.push_back(std::move(*setup));
  }
  return setups;
}

namespace landmark_detail {

// The largest share of the caption that a single product covers, not the sum: two products under
// 30 % each give 0.3. An empty caption box gives 0 and avoids the division.
double captionCoverage(const QRectF& bounds, const LandmarkSlideGeometry& geometry) {
  double coverage = 0;
  if (area(bounds) <= 0) return coverage;
  for (const QRectF& unit : geometry.productRects)
    coverage = std::max(coverage, pxOverlapArea(unit, bounds) / area(bounds));
  return coverage;
}

bool coverageAllowed(double coverage, const QRectF& bounds, QPointF centre, const LandmarkSlideGeometry& geometry) {
  if (coverage <= kCoverageAllowed) return true;
  // A caption may sit over a unit that fills much of the photo, high up and clear of every target.
  const bool largeUnit = std::any_of(geometry.productRects.begin(), geometry.productRects.end(),
                                     [](const QRectF& r) { return area(r) > kLargeUnitArea; });
  const bool clearOfTargets = std::none_of(geometry.targets.begin(), geometry.targets.end(),
                                           [&](const QRectF& t) { return pxOverlaps(t, bounds); });
  // With a product of 900 × 1100 = 990,000 px², a caption covered to 0.6 and clear of the targets
  // passes with its centre at y = 600 but not at y = 700. Coverage of exactly 0.82 is refused,
  // while exactly 0.35 has already passed above.
  return largeUnit && clearOfTargets && centre.y() < kHighCentreLimit && coverage < kCoverageCeiling;
}

}  // namespace landmark_detail

QPointF landmarkUnit(QPointF px) { return QPointF(px.x() / 1080, px.y() / 1920); }

// Lists the centres in order of trial, beginning with the landmark's own pocket. That order
// matters because placements reach the sink in it and the first of two equal layouts wins.
std::vector<QPointF> landmarkCaptionCenters(const LandmarkSetup& setup, const LandmarkSlideGeometry& geometry,
                                            const LandmarkFitOptions& options) {
  std::vector<QPointF> centres{setup.pocket};
  const bool expanded = options.expandedLanes;
  if (setup.callToAction) {
    std::vector<double> xs{0.17, 0.26, 0.34, 0.41};
    std::vector<double> ys{0.64, 0.68, 0.71};
    if (expanded) {
      xs.insert(xs.end(), {0.48, 0.55, 0.62, 0.68});
      ys.insert(ys.end(), {0.73, 0.75});
    }
    for (double x : xs)
      for (double y : ys) addCentre(centres, {x, y});
    return centres;
  }
  const QPointF bounds = landmarkUnit(geometry.productBounds.topLeft());
  const QPointF boundsEnd = landmarkUnit(geometry.productBounds.bottomRight());
  const double targetX = std::clamp(landmarkUnit(setup.target.center()).x(), 0.19, 0.63);
  // One lane above all products and one below. A top edge at 0.30 gives row 0.255; a bottom edge
  // at 0.80 gives 0.845, which is outside the allowed rows and skipped.
  for (double row : {bounds.y() - kLaneGap, boundsEnd.y() + kLaneGap}) {
    if (row < 0.23 || row > 0.79) continue;
    for (double column : {targetX, 0.3, 0.55}) addCentre(centres, {column, row});
  }
  std::vector<double> rows;
  if (expanded) rows = {0.22, 0.25, 0.35, 0.42, 0.49, 0.59, 0.66, 0.79, 0.81};
  // The rows are in order of trial, not sorted, and the expanded ones come before these.
  rows.insert(rows.end(), {0.24, 0.28, 0.265, 0.32, 0.38, 0.46, 0.54, 0.63, 0.72, 0.77});
  for (double y : rows) {
    std::vector<double> columns;
    if (expanded) columns = {0.12, 0.18, 0.29, 0.43, 0.6, 0.72};
    // The outer columns are offered to high rows alone: 0.28 gets 0.16, 0.78 and 0.84 in addition,
    // 0.32 just 0.78, and 0.38 or lower on the photo none of them.
    if (y < 0.32) columns.push_back(0.16);
    columns.insert(columns.end(), {0.22, 0.36, 0.54, 0.67});
    if (y < 0.38) columns.push_back(0.78);
    if (y < 0.32) columns.push_back(0.84);
    for (double x : columns) addCentre(centres, {x, y});
  }
  return centres;
}

// Shares of the canvas width in order of trial. Each width is laid out once per rotation, so a
// longer list multiplies the measuring work at every centre.
std::vector<double> landmarkCaptionWidths(const LandmarkSetup& setup, const LandmarkFitOptions& options) {
  std::vector<double> widths;
  if (setup.callToAction) {
    if (options.expandedLanes) widths = {0.3, 0.36};
    widths.push_back(0.45);
  } else {
    if (options.expandedLanes) widths = {0.24, 0.3, 0.36, 0.52, 0.68};
    widths.insert(widths.end(), {0.44, 0.6});
  }
  return widths;
}

// Derives a repeatable tilt of 3 to 7 from the seed and the two indexes, with the sign alternating
// between neighbouring landmarks. Seed 7, photo 1 and landmark 2 give n = 7 + 3 + 4 = 14,
// magnitude 14 % 5 + 3 = 7 and parity 1 + 2 + 1 = 4, which is even, so the result is -7.
std::vector<double> landmarkCaptionRotations(std::int64_t layoutSeed, std::int64_t photoIndex, std::size_t landmarkIndex,
                                             const LandmarkFitOptions& options) {
  // Negated as an unsigned number because the smallest 64-bit integer has no positive signed
  // counterpart.
  const std::uint64_t seedMagnitude = layoutSeed < 0 ? 0 - std::uint64_t(layoutSeed) : std::uint64_t(layoutSeed);
  const std::uint64_t n = seedMagnitude + 3 * std::uint64_t(photoIndex) + 2 * std::uint64_t(landmarkIndex);
  const double magnitude = double(n % 5 + 3);
  const std::uint64_t parity = std::uint64_t(photoIndex) + landmarkIndex + (std::uint64_t(layoutSeed) & 1);
  const double rotation = parity % 2 == 0 ? -magnitude : magnitude;
  if (options.expandedLanes) return {rotation, -rotation};
  return {rotation};
}

// The setup, geometry pointer and options are taken by value so that they survive the suspensions;
// the stopwatch and sink are references and must outlive the task. The result counts every layout
// measured, including the refused ones.
Task<int> landmarkCaptionPlacements(LandmarkSetup setup, std::shared_ptr<const LandmarkSlideGeometry> geometry,
                                    std::int64_t photoIndex, std::int64_t layoutSeed, LandmarkFitOptions options,
                                    LandmarkStopwatch& stopwatch, CaptionPlacementSink& sink) {
  const std::vector<QPointF> centres = landmarkCaptionCenters(setup, *geometry, options);
  const std::vector<double> widths = landmarkCaptionWidths(setup, options);
  const std::vector<double> rotations = landmarkCaptionRotations(layoutSeed, photoIndex, setup.index, options);
  std::array<QRectF, 2> safe = captionSafeRegions(kPortraitFrame);
  for (QRectF& region : safe) region = pxGrown(region, kSafeRegionSlack);
  const QPointF targetCentre = setup.target.center();
  // Keyed on the resulting layout, rounded to whole pixels, since different requested widths can
  // end in the same box. The sign is enough for the rotation because one call uses a single
  // magnitude.
  std::set<std::tuple<long long, long long, long long, bool>> seen;
  int measured = 0;

  for (const QPointF& centre : centres) {
    co_await stopwatch.yieldWhenDue();
    for (double width : widths) {
      for (double rotation : rotations) {
        // A centre measures up to 14 layouts: checked before each one as well.
        if (stopwatch.due()) co_await stopwatch.yieldWhenDue();
        PhotoCalloutOptions values;
        values.x = centre.x();
        values.y = centre.y();
        values.width = width;
        values.size = kLandmarkCaptionSize;
        values.rotation = rotation;
        values.arrowWidth = kLandmarkArrowWidth;
        values.preserveFontSize = true;
        PhotoCallout callout(setup.text, values);
        CalloutLayout layout = calloutLayout(callout, kPortraitFrame);
        ++measured;
        // Writes the centre the layout really took back into the callout, so that the two agree in
        // the placement.
        callout.setX(layout.center.x() / 1080);
        callout.setY(layout.center.y() / 1920);
        const QPointF at = layout.center;
        const QRectF bounds = layout.bounds();

        // Comes before the spot is recorded, so a layout refused for a broken word does not block
        // a later one with the same box.
        if (options.directStyle &&
            placement::breaksWord(layout.painter.text(), layout.painter.fontSize(), layout.painter.maxLineWidth()))
          continue;
        // Recorded here, so a placement refused below still marks its spot as tried.
        if (!seen.emplace(std::llround(at.x()), std::llround(at.y()), std::llround(bounds.width()), rotation < 0)
                 .second)
          continue;
        // Both corners must lie in the same region; a caption reaching from one safe region into
        // the other is refused.
        const bool insideSafe = std::any_of(safe.begin(), safe.end(), [&](const QRectF& region) {
          return pxContains(region, bounds.topLeft()) && pxContains(region, bounds.bottomRight());
        });
        if (!insideSafe) continue;
        if (std::any_of(geometry->importantRects.begin(), geometry->importantRects.end(),
                        [&](const QRectF& r) { return pxOverlaps(pxGrown(r, kImportantClearance), bounds); }))
          continue;
        if (!setup.callToAction && pxOverlaps(pxGrown(bounds, kOwnTargetClearance), setup.target)) continue;
        const double coverage = landmark_detail::captionCoverage(bounds, *geometry);
        if (!landmark_detail::coverageAllowed(coverage, bounds, at, *geometry)) continue;
        if (!setup.callToAction && std::hypot(at.x() - targetCentre.x(), at.y() - targetCentre.y()) < 1) continue;

        // The ink is worked out after the rectangle tests, so refused layouts do not cost this
        // step. The contours must be built before the ink is moved into the placement.
        LandmarkCaptionInk ink = landmarkCaptionInk(callout, layout);
        std::vector<LandmarkContourRef> contours;
        contours.reserve(ink.polygons.size());
        for (const QPolygonF& polygon : ink.polygons) contours.push_back(std::make_shared<const LandmarkContour>(polygon));
        CaptionPlacement placement{std::move(callout), std::move(layout), at,         bounds,
                                   coverage,           std::move(ink),    std::move(contours)};
        // The next layout is not measured until the sink has finished with this one.
        co_await sink.accept(std::move(placement));
      }
    }
  }
  co_return measured;
}

}  // namespace korvel
