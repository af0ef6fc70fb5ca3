/*
 * Builds the immutable states of the search and supplies the pair conflict lookup and the recovery
 * order. A state shares its items with other states and keeps running totals, either counted from
 * scratch or taken from its parent plus one item.
 */
#include "overlay/solver/feature_search_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace korvel::feature_solver {

SearchItem searchItem(Candidate candidate, std::optional<std::string> featureOf) {
  // Made before the candidate is moved into the record below, since it reads the candidate.
  auto conflict = conflictCandidate(candidate);
  return std::make_shared<const SearchCandidate>(
      SearchCandidate{std::move(candidate), std::move(conflict), std::move(featureOf)});
}

State::State(std::span<const SearchItem> candidates, double score, int conflicts)
    : score_(score), conflicts_(conflicts) {
  place(candidates);
  // States are compared many times by the sorts and never change, so count once here.
  for (const auto& item : candidates) countIn(item);
}

// `score` and `conflicts` are totals for the new state, not amounts added to the parent's.
State::State(const State& parent, SearchItem next, double score, int conflicts)
    : score_(score),
      conflicts_(conflicts),
      coveredCaptions_(parent.coveredCaptions_),
      missingArrows_(parent.missingArrows_),
      derivedArrows_(parent.derivedArrows_),
      productCoveredArea_(parent.productCoveredArea_),
      tiltedCallouts_(parent.tiltedCallouts_) {
  // A parent of two puts `next` in slot 2 and stays in place; a parent of three sends all four to
  // the overflow list.
  if (parent.size_ < kInPlace) {
    std::copy(parent.inPlace_.begin(), parent.inPlace_.begin() + std::ptrdiff_t(parent.size_), inPlace_.begin());
    inPlace_[parent.size_] = next;
    size_ = parent.size_ + 1;
  } else {
    std::vector<SearchItem> all = parent.candidateList();
    all.push_back(next);
    place(all);
  }
  // The parent's counters are its own items counted in order, so adding the last one gives
  // the same sums as counting all of them.
  countIn(next);
}

void State::place(std::span<const SearchItem> candidates) {
  size_ = candidates.size();
  if (size_ <= kInPlace) {
    std::copy(candidates.begin(), candidates.end(), inPlace_.begin());
  } else {
    // The in-place slots stay empty here, because candidates() reads just one store, chosen by
    // size.
    overflow_.assign(candidates.begin(), candidates.end());
  }
}

void State::countIn(const SearchItem& item) {
  const Candidate& c = item->candidate;
  const bool arrowed = c.callout().arrow().has_value();
  if (c.productOverlap() > 0) ++coveredCaptions_;
  if (!arrowed) ++missingArrows_;
  if (c.derivedContactTrace()) ++derivedArrows_;
  productCoveredArea_ += c.productOverlap();
  const double rotation = c.callout().rotation();
  // A NaN or infinite rotation counts as tilted; an arrowless callout never does.
  if (arrowed && (!std::isfinite(rotation) || rotation != 0)) ++tiltedCallouts_;
}

Task<int> conflictCount(SearchRun& run, const SearchItem& a, const SearchItem& b) {
  FeatureCount count = run.conflicts.conflictsFor(a->conflict, b->conflict);
  if (count.ready()) co_return count.value();
  co_return co_await std::move(count).wait();
}

bool comesBeforeRecovered(const State& a, const State& b) {
  if (a.coveredCaptions() != b.coveredCaptions()) return a.coveredCaptions() < b.coveredCaptions();
  // Closer scores fall through to area, so the order is not transitive. With scores 0, 600 and
  // 1,200 and areas 30, 20 and 10, the third beats the second and the second the first, yet the
  // first beats the third.
  if (std::abs(a.score() - b.score()) >= 1000) return a.score() < b.score();
  if (a.productCoveredArea() != b.productCoveredArea()) return a.productCoveredArea() < b.productCoveredArea();
  if (a.derivedArrows() != b.derivedArrows()) return a.derivedArrows() < b.derivedArrows();
  return a.score() < b.score();
}

}  // namespace korvel::feature_solver
