/*
 * Turns the facts of a finished layout into one review sentence or none. A fixed chain of tests
 * picks a single reason, and the count of captions without an arrow is put in front of it.
 */
#include "overlay/solver/feature_review_note.h"

#include <algorithm>

namespace korvel {

namespace {

std::string joined(const std::vector<std::string>& traces) {
  std::string out;
  for (const std::string& trace : traces) {
    if (!out.empty()) out += ", ";
    out += trace;
  }
  return out;
}

bool anyStartsWith(const std::vector<std::string>& traces, const char* prefix) {
  return std::any_of(traces.begin(), traces.end(), [&](const std::string& t) { return t.starts_with(prefix); });
}

// The order of the tests is the priority: a collision hides every other reason, and the last
// sentence is reached only when no fact above it applies.
std::string reason(const FeatureReviewFacts& facts) {
  if (facts.finalCollisionCount > 0) {
    return "Review caption collision: the selected copy has no conflict-free full-size placement. Conflicting copy "
           "was omitted where safe-subset fallback was enabled; fewer than two captions may remain.";
  }
  // The prefix is looked for in all traces, so one verified fact decides the note even when a
  // visible-detail trace comes before it.
  if (anyStartsWith(facts.traces, "verified_product_fact:")) {
    return "Review product-fact pointer: the verified fact points to the exterior product margin, not an inferred "
           "location of printed wording. Important print and product surfaces remain protected.";
  }
  if (anyStartsWith(facts.traces, "visible_detail:")) {
    std::string note =
        "Review visible-detail pointer: the arrow stands outside the supplied feature boundary and points toward "
        "that evidenced detail; protected artwork remains clear.";
    // Lists all traces, not only those with the visible-detail prefix.
    if (facts.visibleDetailListsTraces) note += " Derived contacts: " + joined(facts.traces) + ".";
    return note;
  }
  if (!facts.traces.empty()) {
    return "Review derived exterior contact: " + joined(facts.traces) +
           ". Supplied feature evidence identifies the target; the owning product edge supplies only the exterior "
           "approach geometry.";
  }
  if (facts.identityReuse) {
    return "Review identity pointer: it reuses a supplied visible detail contact contained in the same connected "
           "product region; the original identity contacts were outside the safe area.";
  }
  if (facts.broadEdgeCaption) {
    return "Review feature target: a broad edge rectangle does not establish which pixels contain the product. Its "
           "caption is retained without an invented pointer; supply a tighter visible feature target.";
  }
  return "Review placement: the available photo space could not satisfy every caption and arrow constraint.";
}

}  // namespace

std::optional<std::string> featureReviewNote(const FeatureReviewFacts& facts) {
  // Met requirements win over every other fact, including a collision or arrowless count that is
  // not zero.
  if (facts.requirementsMet) return std::nullopt;
  std::string note = reason(facts);
  if (facts.arrowlessCount > 0) {
    // A count of 1 gives "1 caption needs an arrow. " before the reason, and 3 gives "3 captions
    // need an arrow. ".
    note = std::to_string(facts.arrowlessCount) + (facts.arrowlessCount == 1 ? " caption needs" : " captions need") +
           " an arrow. " + note;
  }
  return note;
}

}  // namespace korvel
