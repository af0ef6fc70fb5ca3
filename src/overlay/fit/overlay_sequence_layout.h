#pragma once
// One layout for the whole slideshow of a shared-sequence plan: the facts every callout slot carries
// are decided once for all slides together (the opening slide's name and variant locked, the rest
// matched so that no fact is said twice), then each slide is fitted in turn from its matched facts,
// with extra candidates when it is short of them, over a fixed list of option groups and fitter
// switches, and what it placed is recorded so that later slides do not repeat it.

#include "base/json.h"
#include "base/task.h"
#include "overlay/fit/feature_layout_solvers.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/caption_sequence_plan.h"
#include "overlay/solver/feature_fit_budget.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kProductIdentityKey = "product:identity";
inline constexpr const char* kNoSupportedFeaturesNote = "No supported features are available for this photo.";

// A fact callout slot of a slide: 0 or 1 (a final slide's call to action is no slot).
struct SequenceSlot {
  int number = 0;
  std::string slideId;
  auto operator<=>(const SequenceSlot&) const = default;
};

// A feature copy with its usable captions and the key of the fact its first caption states. Two options
// are equal when their keys are equal and they hold the very same feature.
struct SequenceOption {
  std::shared_ptr<const Json> feature;
  std::string key;
  bool operator==(const SequenceOption& other) const { return key == other.key && feature == other.feature; }
};

class OverlaySequenceLayout {
 public:
  // `slideIds`: the slides to lay out, in slideshow order; `slideRecords`: project slide records whose
  // saved callouts stay (a list of maps). Synchronous. Throws the FormatException of a malformed
  // "product_regions"; every other mistyped value gives fewer options.
  OverlaySequenceLayout(std::shared_ptr<const Json> plan, std::vector<std::string> slideIds, const Json& slideRecords,
                        const FeatureLayoutSolvers& solvers = realFeatureLayoutSolvers());

  // One layout per task run: a copy would share its caption plan with the original.
  OverlaySequenceLayout(const OverlaySequenceLayout&) = delete;
  OverlaySequenceLayout& operator=(const OverlaySequenceLayout&) = delete;
  OverlaySequenceLayout(OverlaySequenceLayout&&) = default;

  const Json& plan() const { return *plan_; }
  const std::vector<std::string>& slideOrder() const { return slideOrder_; }
  const std::map<std::string, std::vector<SequenceOption>>& optionsBySlide() const { return optionsBySlide_; }
  const std::map<SequenceSlot, SequenceOption>& assignment() const { return assignment_; }
  const std::set<SequenceSlot>& lockedSlots() const { return lockedSlots_; }
  const std::map<std::string, SequenceSlot>& slotByKey() const { return slotByKey_; }
  const std::set<std::string>& shownFactKeys() const { return shownFactKeys_; }
  const std::set<std::string>& committedKeys() const { return committedKeys_; }
  const CaptionSequencePlan& copyPlan() const { return *copy_; }

  // Fits one of the layout's slides (without a budget, on a new one) and records what it placed. The
  // budget's limit may be lowered, never raised. The layout must outlive the task; slides are fitted one
  // at a time.
  Task<AiCalloutFit> fit(std::string slideId, std::optional<FeatureFitBudget> fitBudget = std::nullopt);

  // The keys an option spends: its key, its first caption's fact keys, and its feature id where that
  // stands for a fact of its own.
  std::set<std::string> choiceKeys(const SequenceOption& option) const;
  bool isChoiceCommitted(const SequenceOption& option) const;

 private:
  const Json& map_(const std::string& slideId) const;
  std::string seedText_() const;
  // Options made of `ranked` features (identity features or the others) from their fresh captions, added
  // to `candidates` unless committed or already there by key or feature id.
  void addFreshOptions_(const Json& ranked, bool identities, const std::set<std::string>& reservedElsewhere,
                        std::vector<SequenceOption>& candidates) const;
  bool freshCaption_(const Json& caption, const std::set<std::string>& reservedElsewhere) const;
  std::shared_ptr<const Json> rankedOwned_(std::shared_ptr<const Json> owned, bool opening) const;

  std::shared_ptr<const Json> plan_;
  std::vector<std::string> slideOrder_;
  const FeatureLayoutSolvers& solvers_;
  std::shared_ptr<CaptionSequencePlan> copy_;
  std::map<std::string, std::vector<SequenceOption>> optionsBySlide_;
  std::map<SequenceSlot, SequenceOption> assignment_;
  std::set<SequenceSlot> lockedSlots_;
  std::map<std::string, SequenceSlot> slotByKey_;
  std::set<std::string> shownFactKeys_;
  std::set<std::string> committedKeys_;
};

}  // namespace korvel
