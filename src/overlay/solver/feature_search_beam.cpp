#include "base/allocator_tuning.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_kept_storage.h"
#include "overlay/solver/feature_pair_schedule.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/feature_search_state.h"
#include "overlay/solver/feature_sliced_sort.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

namespace korvel::feature_solver {

namespace {

// A candidate at or above this score is not usable; a state reaching it fails the requirements.
constexpr double kUnusableScore = 1'000'000;
constexpr std::size_t kNarrowedLayerSize = 40;
constexpr std::size_t kShortcutCtaPositions = 8;
constexpr std::size_t kShortcutLayerHead = 32;
// States, keys or copies handled between two check points when letting go or copying.
constexpr std::size_t kReleasePiece = 32;

// The kept lists of states: every layer's expansion, and the pruned beams.
struct ExpandedStates;
struct PrunedStates;

std::int64_t rounded(double value) {
  // Halves away from zero; a value that is not finite gets one key of its own.
  if (!std::isfinite(value)) return INT64_MIN;
  return static_cast<std::int64_t>(std::round(value));
}

QPointF centre(const SearchItem& item) {
  const QRectF& r = item->candidate.captionRect();
  return QPointF((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
}

bool startsWith(const std::optional<std::string>& trace, std::string_view prefix) {
  return trace && trace->starts_with(prefix);
}

using Key = std::vector<std::int64_t>;

// A pruning key: the integers of a state's shape and positions, held in place (a state of up
// to four candidates fits), so the beam's tens of thousands of keys need no storage of their own.
class PruneKey {
 public:
  void clear() {
    size_ = 0;
    more_.clear();
  }
  void push_back(std::int64_t value) {
    if (size_ < kInPlace) {
      values_[size_++] = value;
    } else {
      more_.push_back(value);
    }
  }
  bool operator==(const PruneKey& other) const {
    return size_ == other.size_ && std::equal(values_.begin(), values_.begin() + size_, other.values_.begin()) &&
           more_ == other.more_;
  }
  std::size_t hash() const {
    std::size_t h = size_ + more_.size();
    for (std::size_t i = 0; i < size_; ++i) h = mix(h, values_[i]);
    for (std::int64_t v : more_) h = mix(h, v);
    return h;
  }

 private:
  static constexpr std::size_t kInPlace = 15;
  static std::size_t mix(std::size_t h, std::int64_t v) {
    return (h ^ static_cast<std::size_t>(v)) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
  }
  std::array<std::int64_t, kInPlace> values_{};
  std::size_t size_ = 0;
  std::vector<std::int64_t> more_;
};
struct PruneKeyHash {
  std::size_t operator()(const PruneKey& key) const { return key.hash(); }
};

// The ordered pair's count; callers check ready() themselves in the hot loops.
FeatureCount countOf(SearchRun& run, const SearchItem& a, const SearchItem& b) {
  return run.conflicts.conflictsFor(a->conflict, b->conflict);
}

int missingRequired(const FeatureLayoutInputs& inputs, const State& state) {
  const auto& items = state.candidates();
  if (inputs.finalSlide) {
    return std::any_of(items.begin(), items.end(), [](const SearchItem& c) { return c->isCta(); }) ? 0 : 1;
  }
  if (inputs.openingSlide) {
    if (inputs.features.empty()) return 1;
    const Json& id = field(inputs.features.front(), "id");
    if (!id.is_string()) return 1;
    const std::string first = id.get<std::string>();
    return std::any_of(items.begin(), items.end(), [&](const SearchItem& c) { return c->featureOf == first; }) ? 0 : 1;
  }
  return 0;
}

// The v2 tie-breaks the beam and seeded orders share: covered captions, a clearly lower score,
// covered area, derived arrows. Answers -1 (a first), 1 (b first) or 0.
int compareCoverage(const State& a, const State& b) {
  if (a.coveredCaptions() != b.coveredCaptions()) return a.coveredCaptions() < b.coveredCaptions() ? -1 : 1;
  if (std::abs(a.score() - b.score()) >= 1000) return a.score() < b.score() ? -1 : 1;
  if (a.productCoveredArea() != b.productCoveredArea()) return a.productCoveredArea() < b.productCoveredArea() ? -1 : 1;
  if (a.derivedArrows() != b.derivedArrows()) return a.derivedArrows() < b.derivedArrows() ? -1 : 1;
  return 0;
}

}  // namespace

Layer featureLayer(SearchRun& run, const FeatureValues& feature, const FeatureCandidateLists& lists) {
  std::vector<const Candidate*> chosen;
  for (const Candidate& c : lists.base) chosen.push_back(&c);
  for (const Candidate& c : lists.printedExtra) {
    if (startsWith(c.derivedContactTrace(), "printed:")) chosen.push_back(&c);
  }
  for (const Candidate& c : lists.detail) {
    if (startsWith(c.derivedContactTrace(), "visible_detail:")) chosen.push_back(&c);
  }
  for (const Candidate& c : lists.fact) {
    if (startsWith(c.derivedContactTrace(), "verified_product_fact:")) chosen.push_back(&c);
  }

  const Json& json = run.inputs.features.at(feature.index);
  if (feature.boundProductRect) {
    std::erase_if(chosen, [&](const Candidate* c) {
      const auto& arrow = c->callout().arrow();
      return !arrow || !explicitOwnerContainsTip(json, arrow->end);
    });
  }

  // An arrowed fact caption that leaves the product uncovered shows that covering it is never needed.
  const bool clearFact = std::any_of(lists.fact.begin(), lists.fact.end(), [](const Candidate& c) {
    return c.callout().arrow().has_value() && c.productOverlap() == 0;
  });
  if (clearFact) std::erase_if(chosen, [](const Candidate* c) { return c->productOverlap() != 0; });

  Layer layer;
  layer.featureIndex = feature.index;
  auto cost = run.inputs.featureCosts.find(feature.id);
  layer.cost = cost == run.inputs.featureCosts.end() ? 0 : cost->second;
  layer.candidates.reserve(chosen.size());
  for (const Candidate* c : chosen) {
    SearchItem item = searchItem(*c, feature.id);
    const auto& arrow = c->callout().arrow();
    if (feature.boundProductRect && arrow) {
      const QPointF tip = photoPoint(arrow->end, kPortraitFrame);
      auto contact = std::find_if(feature.allContacts.begin(), feature.allContacts.end(),
                                  [&](const QRectF& r) { return containsPoint(r, tip); });
      if (contact != feature.allContacts.end()) run.conflicts.setMatchedContact(item->conflict, *contact);
    }
    layer.candidates.push_back(std::move(item));
  }
  return layer;
}

void narrowLayers(std::vector<Layer>& layers) {
  for (Layer& layer : layers) {
    auto& items = layer.candidates;
    std::stable_sort(items.begin(), items.end(),
                     [](const SearchItem& a, const SearchItem& b) { return a->candidate.score() < b->candidate.score(); });
    const bool clean = std::any_of(items.begin(), items.end(), [](const SearchItem& c) {
      return c->hasArrow() && c->candidate.productOverlap() == 0 && c->candidate.score() < kUnusableScore;
    });
    std::vector<SearchItem> kept;
    std::set<Key> seen;
    for (const SearchItem& c : items) {
      if (kept.size() == kNarrowedLayerSize) break;
      if (!c->hasArrow() || c->candidate.score() >= kUnusableScore) continue;
      if (clean && c->candidate.productOverlap() != 0) continue;
      const QPointF p = centre(c);
      if (!seen.insert(Key{rounded(p.x() / 90), rounded(p.y() / 80), c->candidate.contactIndex(),
                           c->candidate.tailSide()})
               .second) {
        continue;
      }
      kept.push_back(c);
    }
    items = std::move(kept);
  }
}

bool comesBeforeInBeam(const FeatureLayoutInputs& inputs, const State& a, const State& b) {
  if (a.conflicts() != b.conflicts()) return a.conflicts() < b.conflicts();
  if (inputs.featureMapV2) {
    if (a.missingArrows() != b.missingArrows()) return a.missingArrows() < b.missingArrows();
    if (int order = compareCoverage(a, b)) return order < 0;
    if (inputs.layoutSeed && a.tiltedCallouts() != b.tiltedCallouts()) return a.tiltedCallouts() > b.tiltedCallouts();
  }
  return a.score() < b.score();
}

bool comesBeforeSeeded(const FeatureLayoutInputs& inputs, const State& a, const State& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  if (a.conflicts() != b.conflicts()) return a.conflicts() < b.conflicts();
  if (a.missingArrows() != b.missingArrows()) return a.missingArrows() < b.missingArrows();
  const int ma = missingRequired(inputs, a);
  const int mb = missingRequired(inputs, b);
  if (ma != mb) return ma < mb;
  if (inputs.featureMapV2) {
    if (int order = compareCoverage(a, b)) return order < 0;
  }
  return a.score() < b.score();
}

bool comesBeforeInSubset(const State& a, const State& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  return a.score() < b.score();
}

Task<> releaseStates(SearchRun& run, std::vector<State>& states) {
  co_await dropInPieces(states, run.budget, kReleasePiece);
  // Kept for the next beam to fill.
  keepList<State, PrunedStates>(states);
}

namespace {

// pruneBeam that leaves `sorted` empty with its storage, for the next layer to fill.
Task<std::vector<State>> pruneKeepingStorage(SearchRun& run, std::vector<State>& sorted) {
  const FeatureLayoutInputs& inputs = run.inputs;
  // Reserving the tables below follows the sort's last check point.
  co_await run.budget.tick();
  const int perShape = inputs.incrementalDraftFit ? 12 : inputs.featureMapV2 ? 24 : 48;
  std::unordered_map<PruneKey, int, PruneKeyHash> shapes;
  std::unordered_map<PruneKey, int, PruneKeyHash> positions;
  // Room for every key at once: growing the tables rehashes tens of thousands of keys in one go.
  positions.reserve(sorted.size());
  std::vector<State> kept = takeKeptList<State, PrunedStates>();
  PruneKey key;
  for (State& state : sorted) {
    FeaturePause pause = run.budget.pauseIfNeeded();
    if (pause) co_await pause->wait();
    key.clear();
    key.push_back(static_cast<std::int64_t>(state.size()));
    if (inputs.featureMapV2) {
      key.push_back(state.missingArrows());
      key.push_back(state.coveredCaptions());
    }
    int& shapeCount = shapes[key];
    for (const SearchItem& c : state.candidates()) {
      const QPointF p = centre(c);
      if (inputs.featureMapV2) {
        key.push_back(rounded(p.x() / 60));
        key.push_back(rounded(p.y() / 40));
        key.push_back(rounded(std::abs(c->candidate.callout().rotation())));
      } else {
        key.push_back(rounded(p.x() / 100));
        key.push_back(rounded(p.y() / 130));
      }
    }
    int& positionCount = positions[key];
    if (positionCount >= 2 || shapeCount >= perShape) {
      // Dropped here, behind the check points, rather than all at once with the frame.
      state = State();
      continue;
    }
    ++positionCount;
    ++shapeCount;
    kept.push_back(std::move(state));
  }
  // Tens of thousands of keys: let go of them behind check points too.
  co_await dropInPieces(shapes, run.budget, kReleasePiece);
  co_await dropInPieces(positions, run.budget, kReleasePiece);
  co_await dropInPieces(sorted, run.budget, kReleasePiece);
  co_return kept;
}

}  // namespace

Task<std::vector<State>> pruneBeam(SearchRun& run, std::vector<State> sorted) {
  std::vector<State> kept = co_await pruneKeepingStorage(run, sorted);
  releaseStorage(sorted);
  co_return kept;
}

// Copies of the states appended in pieces behind check points.
Task<> appendCopies(SearchRun& run, const std::vector<State>& states, std::vector<State>& to) {
  std::size_t copied = 0;
  for (const State& state : states) {
    to.push_back(state);
    if (++copied % kReleasePiece == 0) {
      FeaturePause pause = run.budget.pauseIfNeeded();
      if (pause) co_await pause->wait();
    }
  }
}

Task<std::optional<State>> ctaFirst(SearchRun& run) {
  const Layer& ctaLayer = run.layers.front();
  std::set<std::pair<std::int64_t, std::int64_t>> positions;
  std::size_t tried = 0;
  for (const SearchItem& cta : ctaLayer.candidates) {
    if (tried == kShortcutCtaPositions) break;
    if (!cta->hasArrow() || cta->candidate.callout().text() != run.ctaText) continue;
    const QPointF p = centre(cta);
    if (!positions.emplace(rounded(p.x() / 96), rounded(p.y() / 100)).second) continue;
    ++tried;

    // The head of every later layer that can stand beside this call to action.
    std::vector<std::vector<const SearchItem*>> lists;
    std::vector<int> counts;
    for (std::size_t i = 1; i < run.layers.size(); ++i) {
      std::vector<const SearchItem*> list;
      const auto& items = run.layers[i].candidates;
      for (std::size_t j = 0; j < items.size() && j < kShortcutLayerHead; ++j) {
        const SearchItem& c = items[j];
        if (!c->hasArrow() || c->candidate.callout().text() == run.ctaText) continue;
        FeaturePause pause = run.budget.pauseIfNeeded();
        if (pause) co_await pause->wait();
        FeatureCount count = countOf(run, cta, c);
        int n = count.value();
        if (!count.ready()) n = co_await std::move(count).wait();
        if (n == 0) list.push_back(&c);
      }
      counts.push_back(static_cast<int>(list.size()));
      lists.push_back(std::move(list));
    }

    FeaturePairRecoverySchedule schedule(counts);
    while (std::optional<FeaturePairStep> step = schedule.next()) {
      const std::size_t a = (*step)[0];
      const std::size_t b = (*step)[1];
      const SearchItem& first = *lists[a][(*step)[2]];
      const SearchItem& second = *lists[b][(*step)[3]];
      if (first->candidate.callout().text() == second->candidate.callout().text()) continue;
      FeaturePause pause = run.budget.pauseIfNeeded();
      if (pause) co_await pause->wait();
      FeatureCount count = countOf(run, first, second);
      int conflicts = count.value();
      if (!count.ready()) conflicts = co_await std::move(count).wait();
      if (conflicts != 0) continue;
      const double score = cta->candidate.score() + first->candidate.score() + second->candidate.score() +
                           run.layers[a + 1].cost + run.layers[b + 1].cost;
      co_return State({cta, first, second}, score, 0);
    }
  }
  co_return std::nullopt;
}

Task<std::vector<State>> searchBeam(SearchRun& run) {
  const FeatureLayoutInputs& inputs = run.inputs;
  if (inputs.incrementalDraftFit && inputs.finalSlide && run.layers.size() >= 3) {
    std::optional<State> shortcut = co_await ctaFirst(run);
    if (shortcut) co_return std::vector<State>{*shortcut};
  }

  const std::size_t full = inputs.finalSlide ? 3 : 2;
  const std::size_t firstFeatureLayer = inputs.finalSlide ? 1 : 0;
  std::vector<State> beam{State()};
  std::vector<QRectF> placed;
  // One list for every layer's states, kept from run to run: its pages stay mapped. A list of
  // its own each layer was megabytes of fresh pages met one by one inside the expansion (one
  // fault, now and then, took a few hundred microseconds), while the last layer's list was unmapped.
  std::vector<State> next = takeKeptList<State, ExpandedStates>();
  for (std::size_t i = 0; i < run.layers.size(); ++i) {
    // Each layer begins after the last one's pruning let go of its states.
    co_await run.budget.tick();
    const Layer& layer = run.layers[i];
    const bool mandatory =
        (inputs.finalSlide && i == 0) || (inputs.featureMapV2 && inputs.openingSlide && i == firstFeatureLayer);
    // Reserved: growing it would move every state so far between two check points.
    const std::size_t room = beam.size() * (layer.candidates.size() + 1);
    if (next.capacity() < room) releaseStorage(next);
    next.reserve(room);
    if (!mandatory && (inputs.incrementalDraftFit || inputs.features.size() > 2)) {
      co_await appendCopies(run, beam, next);
    }
    for (const State& state : beam) {
      if (state.size() >= full) continue;
      placed.clear();
      for (const SearchItem& c : state.candidates()) placed.push_back(c->candidate.captionRect());
      for (const SearchItem& c : layer.candidates) {
        FeaturePause pause = run.budget.pauseIfNeeded();
        if (pause) co_await pause->wait();
        int sum = 0;
        for (const SearchItem& earlier : state.candidates()) {
          FeatureCount count = countOf(run, earlier, c);
          int n = count.value();
          if (!count.ready()) n = co_await std::move(count).wait();
          sum += n;
          if (sum > 0 && inputs.incrementalDraftFit) break;
        }
        if (sum > 0 && inputs.incrementalDraftFit) continue;
        const double score =
            layer.cost + state.score() + c->candidate.score() +
            compositionPenalty(placed, c->candidate.captionRect(), inputs.openingSlide, run.productBounds,
                               inputs.finalSlide);
        next.emplace_back(state, c, score, state.conflicts() + sum);
      }
    }
    if (next.empty()) {
      // Nothing was placed: the beam goes on as it was, in the list the layers share.
      std::size_t moved = 0;
      for (State& state : beam) {
        next.push_back(std::move(state));
        if (++moved % kReleasePiece == 0) co_await run.budget.tick();
      }
    }
    co_await releaseStates(run, beam);

    // Tens of thousands of states on a full slide: sorted behind check points.
    const auto order = [&inputs](const State& a, const State& b) { return comesBeforeInBeam(inputs, a, b); };
    Task<> sorting = stableSortInSlices(next, order, run.budget);
    co_await std::move(sorting);
    beam = co_await pruneKeepingStorage(run, next);
  }
  keepList<State, ExpandedStates>(next);
  co_return beam;
}

Task<State> selectState(SearchRun& run, std::vector<State>& beam) {
  const FeatureLayoutInputs& inputs = run.inputs;
  const std::size_t target = run.targetCount;
  if (inputs.layoutSeed || inputs.incrementalDraftFit) {
    const auto order = [&inputs](const State& a, const State& b) { return comesBeforeSeeded(inputs, a, b); };
    Task<> sorting = stableSortInSlices(beam, order, run.budget);
    co_await std::move(sorting);
    auto first = [&](auto&& accepts) -> const State* {
      auto it = std::find_if(beam.begin(), beam.end(), accepts);
      return it == beam.end() ? nullptr : &*it;
    };
    // Copies: the beam is read again after the choice.
    if (auto s = first([&](const State& s) { return s.size() == target && s.missingArrows() == 0 && s.conflicts() == 0; })) {
      co_return State(*s);
    }
    if (auto s = first([&](const State& s) { return s.size() == target && s.missingArrows() == 0; })) co_return State(*s);
    if (auto s = first([&](const State& s) { return s.size() == target; })) co_return State(*s);
    co_return beam.empty() ? State() : State(std::as_const(beam).front());
  }
  auto full = std::find_if(beam.begin(), beam.end(), [&](const State& s) { return s.size() == target; });
  if (full != beam.end()) co_return State(*full);
  co_return beam.empty() ? State() : State(std::as_const(beam).back());
}

}  // namespace korvel::feature_solver
