#pragma once
// The landmark callout fitter: candidates per landmark, the cheapest pair from two landmarks (with
// the identity landmark on the opening slide and a call to action on the final one), a partial set
// kept for review, and the retries with wider options.

#include "base/clock.h"
#include "base/json.h"
#include "base/task.h"
#include "overlay/landmarks/landmark_fit_inputs.h"
#include "overlay/landmarks/landmark_routes.h"
#include "overlay/model/callout_fit.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr char kLandmarkOwnerCrossingNote[] =
    "An arrow crosses its own product on this photo. Review this photo before applying a layout.";

using LandmarkUsedCaption = std::function<bool(std::string_view)>;

// `usedCaption` may be empty: then no text counts as used.
Task<AiCalloutFit> fitLandmarkCallouts(Json featureMap, std::int64_t photoIndex, std::int64_t layoutSeed,
                                       std::optional<std::string> openingIdentity, LandmarkUsedCaption usedCaption,
                                       LandmarkFitOptions options = {}, Clock* clock = nullptr);

namespace landmark_detail {
bool _distinctLandmarkTargets(const QRectF& a, const QRectF& b, bool expanded);
bool _separate(const LandmarkCandidate& a, const LandmarkCandidate& b);
double _captionPairPenalty(const LandmarkCandidate& a, const LandmarkCandidate& b, bool openingSlide, bool directStyle);
// Counts every call of fitLandmarkCallouts, retries included; tests reset it.
int& landmarkFitCalls();
}  // namespace landmark_detail

}  // namespace korvel
