#pragma once
// The note a solver result carries when the layout needs a person's review: the first reason
// that applies, after how many captions still need an arrow.

#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct FeatureReviewFacts {
  bool requirementsMet = false;
  // Conflicts left in the chosen layout before any fallback.
  int finalCollisionCount = 0;
  // The distinct derived-contact traces of the placed candidates, in order.
  std::vector<std::string> traces;
  // The first callout reuses a detail contact in place of the identity contacts.
  bool identityReuse = false;
  // Some placed caption belongs to an edge feature too broad to point at.
  bool broadEdgeCaption = false;
  // Placed callouts without an arrow.
  int arrowlessCount = 0;
  // The visible-detail note names the derived contacts after it (the reduced solver's does not).
  bool visibleDetailListsTraces = true;
};

// None when the requirements are met.
std::optional<std::string> featureReviewNote(const FeatureReviewFacts& facts);

}  // namespace korvel
