/*
 * Reduces fitted callouts to text-and-arrow pairs, then decides whether a list of pairs is a
 * complete set. The filter judges a callout first on its own geometry, then against the captions
 * of the full input list, and last against the facts already stated. The completeness check looks
 * at arrows and texts only, so its answer means valid pairs only for a list that went through the
 * filter.
 */
#include "overlay/fit/feature_map_pairs.h"

#include "base/format_exception.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/caption_fact_keys.h"
#include "overlay/solver/feature_geometry.h"

#include <cmath>
#include <set>
#include <string>

namespace korvel {

namespace {

bool blank(const std::string& text) { return trimText(text).empty(); }

// Steps 3 to 5 of a pair, on the callout alone.
bool standsAlone(const PhotoCallout& callout, const CaptionInkGeometry& ink) {
  if (!generatedCalloutFitsSafeZone(callout)) return false;
  // Dereferences the arrow without a test, so a caller must drop callouts without an arrow first.
  if (!featureArrowHasReadableTip(*callout.arrow(), callout.arrowWidth())) return false;
  const double gap = ink.tailGap(callout);
  return gap >= kShortestTailGap && gap <= kLongestTailGap;  // false for a gap that is not a number
}

bool crossesAnyCaption(const PhotoCallout& callout, const std::vector<PhotoCallout>& all,
                       const CaptionInkGeometry& ink) {
  for (const PhotoCallout& other : all)
    if (ink.arrowIntersectsCaptionInk(callout, other)) return true;
  return false;
}

std::string normalisedPairText(std::string_view text) {
  static const KorvelRegex& space = korvelPattern<"\\s+">();
  return utf8(space.replaceAll(qtext(trimText(text)).toLower(), QStringLiteral(" ")));
}

}  // namespace

std::vector<PhotoCallout> validatedFeatureMapPairs(const std::vector<PhotoCallout>& callouts,
                                                   const CaptionInkGeometry& ink) {
  std::vector<PhotoCallout> pairs;
  std::set<std::string> statedFacts;
  for (const PhotoCallout& callout : callouts) {
    if (!callout.arrow() || blank(callout.text())) continue;
    try {
      if (!standsAlone(callout, ink) || crossesAnyCaption(callout, callouts, ink)) continue;
    } catch (const FormatException&) {
      continue;  // a record outside the callout rules cannot be measured, so it is no pair
    }
    // The fact is claimed only after the geometry tests pass. A callout rejected above leaves its
    // fact free, and a later callout stating the same one can still become the pair.
    if (!statedFacts.insert(photoCalloutFactKey(callout.text())).second) continue;
    pairs.push_back(callout);
  }
  return pairs;
}

bool hasCompleteFeatureMapPairs(const std::vector<PhotoCallout>& pairs, std::string_view callToAction,
                                std::int64_t count) {
  // The sign is tested before the cast, which would turn -1 into a huge unsigned number.
  if (count < 0 || pairs.size() != static_cast<std::size_t>(count)) return false;
  std::vector<std::string> texts;
  for (const PhotoCallout& pair : pairs) {
    if (!pair.arrow()) return false;
    std::string normalised = normalisedPairText(pair.text());
    if (normalised.empty()) return false;
    texts.push_back(std::move(normalised));
  }
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::size_t j = i + 1; j < texts.size(); ++j)
      if (texts[i] == texts[j]) return false;
  const std::string cta = normalisedPairText(callToAction);
  std::ptrdiff_t position = -1;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == cta) {
      position = static_cast<std::ptrdiff_t>(i);
      break;
    }
  }
  // The texts differ pairwise, so at most one equals the call to action. With three pairs it must
  // be at index 2; with two pairs, finding it at either index fails the set.
  return count == 3 ? position == 2 : position < 0;
}

}  // namespace korvel
