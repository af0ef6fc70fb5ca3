/*
 * Shares out facts over two callout slots per slide by one matching for the whole slideshow, then
 * fits slides one at a time and remembers what each one said. The constructor collects the fact
 * keys of saved overlays, builds the options of every slide, locks the opening slots and stores
 * the matching. fit() reads that matching without changing it, widens a thin choice, tries groups
 * of options under different fitter switches and keeps the best result. Its last step adds to the
 * committed keys, the shown keys and the caption plan, which the next fit() filters by, so the
 * order of calls decides which slide gets a contested fact.
 */
#include "overlay/fit/overlay_sequence_layout.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/fit/feature_map_fit.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/fit_plan_view.h"
#include "overlay/fit/opening_identity.h"
#include "overlay/fit/product_owned_features.h"
#include "overlay/fit/sequence_matching.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/caption_fact_keys.h"
#include "overlay/model/slide_feature_ranking.h"
#include "overlay/model/slide_overlay.h"
#include "overlay/solver/feature_layout_cpu_budget.h"

#include <algorithm>
#include <chrono>

namespace korvel {

namespace {

// With four groups the choice list in fit() has 4 x 4 fast entries, 2 slow ones and 2 slow closeup
// ones, so 20 fitter runs at most.
constexpr std::size_t kMostGroups = 4;
// How many candidates outside the matching are paired with the matched options before the general
// pairing starts.
constexpr std::size_t kPairedCandidates = 3;
constexpr std::int64_t kLastPhotoIndex = 999;

// A static, so that map_() can return a reference that stays valid; a temporary would dangle.
const Json& emptyMap() {
  static const Json map = Json::object();
  return map;
}

// A null id gives an empty string, so two features without an id count as the same feature in
// addFreshOptions_().
std::string idText(const Json& feature) {
  const Json& id = field(feature, "id");
  if (id.is_null()) return {};
  return id.is_string() ? id.get<std::string>() : textForm(id);
}

// Keeps the order of the captions, which matters because the first caption decides the fact key of
// an option.
std::vector<std::string> stringCaptions(const Json& feature) {
  std::vector<std::string> out;
  for (const Json& c : arr(field(feature, "captions")))
    if (c.is_string()) out.push_back(c.get<std::string>());
  return out;
}

// Ranks how well a feature can be pointed at: 0 when it is not visible or has no target, 1 with a
// target, 2 with a contact patch as well.
int quality(const Json& feature) {
  if (!fieldIsTrue(feature, "visible") || !field(feature, "target").is_object()) return 0;
  return field(feature, "contact_patch").is_object() ? 2 : 1;
}

// Leaves the source feature as it is and returns a new object. SequenceOption compares features by
// pointer, so two calls with the same arguments give options that are not equal.
std::shared_ptr<const Json> withCaptions(const Json& feature, const std::vector<std::string>& captions) {
  Json copy = feature;
  copy["captions"] = captions;
  return std::make_shared<const Json>(std::move(copy));
}

// Strips leading colons and spaces, so ": Mango" becomes "Mango"; a null variant gives an empty
// string, which the constructor reads as no variant.
std::string variantText(const Json& plan) {
  const Json& value = field(plan, "opening_variant");
  if (value.is_null()) return {};
  const std::string text = value.is_string() ? value.get<std::string>() : textForm(value);
  return korvelPattern<"^[:\\s]+">().replaceFirst(text, "");
}

// One fitter run: the index of an option group and the switches that fit() turns into
// FeatureMapFitOptions. The brace lists in fit() rely on this field order.
struct Choice {
  std::size_t group;
  bool closeup, compact, fast, strict;
};

}  // namespace

// A null plan is replaced by a JSON null, so plan_ can be dereferenced everywhere. The solvers are
// held by reference and must outlive the layout.
OverlaySequenceLayout::OverlaySequenceLayout(std::shared_ptr<const Json> plan, std::vector<std::string> slideIds,
                                             const Json& slideRecords, const FeatureLayoutSolvers& solvers)
    : plan_(plan ? std::move(plan) : std::make_shared<const Json>()), slideOrder_(std::move(slideIds)), solvers_(solvers) {
  const Json& records = slideRecords.is_array() ? slideRecords : Json::array();
  copy_ = std::make_shared<CaptionSequencePlan>(CaptionSequencePlan::fromResponse(*plan_, records));

  // Gathers the facts that saved overlays already show. A draft goes before the stored overlay,
  // and either counts only if it was made for the slide's present asset; a null asset is refused
  // because two nulls would pass as equal.
  for (const Json& slide : records) {
    if (!slide.is_object()) continue;
    Json layer = currentOverlayDraft(slide);
    if (!layer.is_object()) layer = field(slide, "overlay");
    if (!layer.is_object() || !korvelValuesEqual(field(layer, "source_asset"), field(slide, "asset")) ||
        field(slide, "asset").is_null() || !field(layer, "layers").is_array())
      continue;
    // The matching below does not read these keys; freshCaption_() and fit() do.
    for (const Json& l : field(layer, "layers"))
      if (l.is_object() && field(l, "text").is_string()) shownFactKeys_.insert(captionFactKey(field(l, "text").get<std::string>()));
  }

  // A seed that is not a string counts as empty here, where it only orders captions and options;
  // the seed handed to the fitter comes from seedText_().
  const std::string seed = [&] {
    const Json& s = field(*plan_, "layout_seed");
    return s.is_string() ? s.get<std::string>() : std::string();
  }();
  // The order depends only on the plan's seed, the slide and the text, so the same plan gives the
  // same choice again, while two slides can order the same captions differently.
  const auto seedOf = [&](const std::string& slideId, const std::string& text) {
    return overlayLayoutSeed(seed + "|" + slideId + "|" + text);
  };

  // These vectors and matching.optionKeys run in parallel: index i is the same slot in each, and
  // an option's number is its place in that slot's list.
  std::vector<SequenceSlot> slots;
  std::vector<std::vector<SequenceOption>> slotOptionsBySlot_;
  fit_detail::SlotMatching matching;
  std::map<SequenceSlot, std::size_t> slotIndex;
  for (const std::string& slideId : slideOrder_) {
    const Json& fm = map_(slideId);
    const bool opening = fieldIsTrue(fm, "is_opening_slide");
    const auto ownedList = std::make_shared<const Json>(productOwnedFeatures(fm, field(*plan_, "fact_inventory")));
    const Json& owned = *ownedList;
    // The shared pointer stays in a local because the reference below points into the list it
    // owns.
    const std::shared_ptr<const Json> rankedList = rankedOwned_(ownedList, opening);
    const Json& ranked = *rankedList;
    std::vector<SequenceOption> options;
    for (const Json& feature : arr(ranked)) {
      // The product name does not compete for ordinary slots. It comes in through the opening lock
      // below, or as an extra candidate in fit().
      if (copy_->identityFeature(feature)) continue;
      std::vector<std::string> captions;
      for (const std::string& c : stringCaptions(feature))
        if (!copy_->usedCaption(c)) captions.push_back(c);
      if (captions.empty()) continue;
      // Captions of printed features keep their given order; the others are shuffled by seed. This
      // must come before the key is taken, since the first caption decides which fact the option
      // stands for.
      if (!fieldIsText(feature, "feature_kind", "printed"))
        std::stable_sort(captions.begin(), captions.end(), [&](const std::string& a, const std::string& b) {
          return seedOf(slideId, a) < seedOf(slideId, b);
        });
      const auto keys = copy_->factKeysFor(feature, captions.front());
      // Without a key the matching could not tell whether the fact is used twice, so the feature
      // is left out.
      if (keys.empty()) continue;
      options.push_back({withCaptions(feature, captions), *keys.begin()});
    }
    // Better anchored features come first and the seed settles ties. With qualities 1, 2 and 2,
    // both features of quality 2 lead in seed order.
    std::stable_sort(options.begin(), options.end(), [&](const SequenceOption& a, const SequenceOption& b) {
      const int qa = quality(*a.feature);
      const int qb = quality(*b.feature);
      if (qa != qb) return qa > qb;
      return seedOf(slideId, a.key) < seedOf(slideId, b.key);
    });

    // Slot options: the slide's options, and for a locked slot its own option after them.
    std::vector<SequenceOption> slotOptions[2] = {options, options};
    // Index 0 holds the product name and index 1 the variant; on slides other than the opening one
    // both stay empty.
    std::optional<SequenceOption> locks[2];
    if (opening) {
      const std::optional<std::string> identity = effectiveOpeningIdentity(*plan_);
      if (identity && !trimText(*identity).empty()) {
        const std::string identityKey = captionFactKey(*identity);
        const Json* source = nullptr;
        // The source of the name is the feature with the reserved id, else the first ranked
        // feature that is an identity feature or has a caption with the name's key. If neither
        // exists, the name feature is built from a JSON null.
        for (const Json& f : arr(owned))
          if (!source && fieldIsText(f, "id", kOpeningIdentityFeatureId)) source = &f;
        for (const Json& f : arr(ranked)) {
          if (source) break;
          bool named = copy_->identityFeature(f);
          for (const std::string& c : stringCaptions(f)) named = named || captionFactKey(c) == identityKey;
          if (named) source = &f;
        }
        locks[0] = SequenceOption{std::make_shared<const Json>(openingProductFeature(fm, source ? *source : Json(), *identity)),
                                  kProductIdentityKey};
      }
      // Locks the variant to the first option with a caption whose key is the variant's key, or
      // that key followed by " flavor". Without such an option slot 1 stays free and is matched
      // like the others.
      const std::string variant = variantText(*plan_);
      if (!variant.empty()) {
        const std::string vk = captionFactKey(variant);
        for (const SequenceOption& o : options) {
          bool matches = false;
          for (const std::string& c : stringCaptions(*o.feature)) {
            const std::string k = captionFactKey(c);
            matches = matches || k == vk || k == vk + " flavor";
          }
          if (!matches) continue;
          // The locked copy shows the variant text alone but keeps the option's key, so the
          // matching still sees it as the same fact.
          locks[1] = SequenceOption{withCaptions(*o.feature, {variant}), o.key};
          break;
        }
      }
    }
    for (int n = 0; n < 2; ++n) {
      const SequenceSlot slot{n, slideId};
      slotIndex[slot] = slots.size();
      slots.push_back(slot);
      std::vector<std::string> keys;
      for (const SequenceOption& o : slotOptions[n]) keys.push_back(o.key);
      // The locked option goes behind the free ones, which leaves their numbers unchanged: with 5
      // options the lock gets number 5 and the key list grows to 6.
      if (locks[n]) {
        slotOptions[n].push_back(*locks[n]);
        keys.push_back(locks[n]->key);
        matching.lockedOption[slots.size() - 1] = keys.size() - 1;
      }
      matching.optionKeys.push_back(std::move(keys));
      slotOptionsBySlot_.push_back(std::move(slotOptions[n]));
    }
    optionsBySlide_[slideId] = std::move(options);
  }

  // Free slots: fewest options first, then slideshow order, slot 0 before slot 1.
  std::vector<std::size_t> order;
  // Locked slots stay out of the order, since their option is already given in lockedOption.
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (!matching.locked(i)) order.push_back(i);
  // A slide with few options is served before the others can take its facts. With 5, 1 and 3
  // options on three slides, the slots of the second come first, then those of the third, then
  // those of the first. The stable sort keeps slideshow order among equals.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return optionsBySlide_[slots[a].slideId].size() < optionsBySlide_[slots[b].slideId].size();
  });
  matching.match(order);

  // Translates the matching's indices back into slots and options, because the index vectors end
  // with the constructor.
  for (const auto& [slot, option] : matching.assignment) assignment_[slots[slot]] = slotOptionsBySlot_[slot][option];
  for (const auto& [slot, option] : matching.lockedOption) lockedSlots_.insert(slots[slot]);
  for (const auto& [key, slot] : matching.slotByKey) slotByKey_[key] = slots[slot];
}

// The reference points into plan_ or to the static empty map, so it holds as long as the layout
// does. An unknown slide reads as a map without features or flags.
const Json& OverlaySequenceLayout::map_(const std::string& slideId) const {
  const Json& maps = field(*plan_, "feature_maps");
  if (!maps.is_object()) return emptyMap();
  const Json& fm = field(maps, slideId);
  return fm.is_object() ? fm : emptyMap();
}

// A selection without a list becomes an empty array, so callers can dereference the result
// unchecked.
std::shared_ptr<const Json> OverlaySequenceLayout::rankedOwned_(std::shared_ptr<const Json> owned, bool opening) const {
  CaptionFeatureSelection selection = copy_->rankFeatures(std::move(owned), opening);
  return selection.features ? std::move(selection.features) : std::make_shared<const Json>(Json::array());
}

std::set<std::string> OverlaySequenceLayout::choiceKeys(const SequenceOption& option) const {
  std::set<std::string> keys{option.key};
  const Json& feature = *option.feature;
  const std::vector<std::string> captions = stringCaptions(feature);
  if (!captions.empty() && !captions.front().empty())
    for (const std::string& k : copy_->factKeysFor(feature, captions.front())) keys.insert(k);
  const std::string id = idText(feature);
  // Ids with "__", ids that start with "detail_" and variant features also spend their id:
  // "detail_3" adds "feature_id:detail_3". A verified subclaim does not, so spending it leaves
  // other options with its id open.
  if (!id.empty() && !fieldIsText(feature, "claim_kind", "verified_subclaim") &&
      (id.find("__") != std::string::npos || copy_->variantFeature(feature) || id.rfind("detail_", 0) == 0))
    keys.insert("feature_id:" + id);
  return keys;
}

// One spent key is enough to rule the option out, even if its other keys are still free.
bool OverlaySequenceLayout::isChoiceCommitted(const SequenceOption& option) const {
  for (const std::string& k : choiceKeys(option))
    if (committedKeys_.count(k)) return true;
  return false;
}

// A caption is fresh if the caption plan has not used it, its key is not shown yet, and it is not
// the first caption of an option matched to another slide.
bool OverlaySequenceLayout::freshCaption_(const Json& caption, const std::set<std::string>& reservedElsewhere) const {
  if (!caption.is_string()) return false;
  const std::string& text = caption.get_ref<const std::string&>();
  if (copy_->usedCaption(text)) return false;
  const std::string key = captionFactKey(text);
  return !shownFactKeys_.count(key) && !reservedElsewhere.count(key);
}

void OverlaySequenceLayout::addFreshOptions_(const Json& ranked, bool identities,
                                             const std::set<std::string>& reservedElsewhere,
                                             std::vector<SequenceOption>& candidates) const {
  for (const Json& feature : arr(ranked)) {
    if (copy_->identityFeature(feature) != identities) continue;
    std::vector<std::string> captions;
    for (const Json& c : arr(field(feature, "captions")))
      if (freshCaption_(c, reservedElsewhere)) captions.push_back(c.get<std::string>());
    if (captions.empty()) continue;
    const auto keys = copy_->factKeysFor(feature, captions.front());
    if (keys.empty()) continue;
    SequenceOption option{withCaptions(feature, captions), *keys.begin()};
    if (isChoiceCommitted(option)) continue;
    const std::string id = idText(feature);
    // The check runs against the growing list, so of two ranked features with the same key or id
    // the earlier one wins.
    const bool present = std::any_of(candidates.begin(), candidates.end(), [&](const SequenceOption& c) {
      return c.key == option.key || idText(*c.feature) == id;
    });
    if (!present) candidates.push_back(std::move(option));
  }
}

// Unlike the constructor's seed, this one also takes values that are not strings, and a null
// becomes the word "null".
std::string OverlaySequenceLayout::seedText_() const {
  const Json& seed = field(*plan_, "layout_seed");
  if (seed.is_null()) return "null";
  return seed.is_string() ? seed.get<std::string>() : textForm(seed);
}

// Works in stages: collect candidates, form groups, run the fitter over the choices, record the
// winner. The slide id is taken by value because the coroutine reads it after it has been
// suspended; the committed and shown keys change only after the last tick.
Task<AiCalloutFit> OverlaySequenceLayout::fit(std::string slideId, std::optional<FeatureFitBudget> fitBudget) {
  FeatureFitBudget budget = fitBudget ? *fitBudget : FeatureFitBudget();
  // The choice of groups below runs in the solver's slices too: a fit may start late in one.
  co_await FeatureLayoutCpuBudget::shared().tick();
  const Json& fm = map_(slideId);
  const bool opening = fieldIsTrue(fm, "is_opening_slide");
  const bool finalSlide = fieldIsTrue(fm, "is_final_slide");
  // A group is built from at most two fact options; the third pair of a final slide is its closing
  // call to action.
  const std::size_t need = finalSlide ? 3 : 2;

  // 1-3: the matched options still free to use, the slide's other options, what other slides hold.
  std::vector<SequenceOption> kept;
  for (const int n : {0, 1}) {
    const SequenceSlot slot{n, slideId};
    const auto it = assignment_.find(slot);
    if (it == assignment_.end()) continue;
    // A locked option stays even if an earlier slide has spent one of its keys, because the
    // opening slide must still name its product.
    if (!isChoiceCommitted(it->second) || lockedSlots_.count(slot)) kept.push_back(it->second);
  }
  std::vector<SequenceOption> lockedOptions;
  for (const SequenceOption& o : kept) {
    const auto owner = slotByKey_.find(o.key);
    if (owner != slotByKey_.end() && lockedSlots_.count(owner->second)) lockedOptions.push_back(o);
  }
  // Equality goes by feature pointer. A locked variant is a fresh copy, so the slide option it was
  // made from does not count as kept and can return as a candidate with the same key; addPair
  // refuses to put the two together.
  const auto isKept = [&](const SequenceOption& o) { return std::find(kept.begin(), kept.end(), o) != kept.end(); };
  std::vector<SequenceOption> candidates = kept;
  const std::vector<SequenceOption>& slideOptions = optionsBySlide_[slideId];
  for (const SequenceOption& o : slideOptions) {
    if (isKept(o) || isChoiceCommitted(o)) continue;
    const auto owner = slotByKey_.find(o.key);
    // A fact matched to another slide is left to that slide; facts without an owner, or owned by
    // this slide, may be used here.
    if (owner == slotByKey_.end() || owner->second.slideId == slideId) candidates.push_back(o);
  }
  // Holds the first caption of every option matched to another slide, whether or not that slide
  // has been fitted yet.
  std::set<std::string> reservedElsewhere;
  for (const auto& [slot, option] : assignment_) {
    if (slot.slideId == slideId) continue;
    const std::vector<std::string> captions = stringCaptions(*option.feature);
    if (!captions.empty()) reservedElsewhere.insert(captionFactKey(captions.front()));
  }

  // 4: more candidates from the slide's own features, then borrowed from later slides.
  std::optional<Json> owned;
  // Computed on first use and kept, since both widening steps below may need the same list.
  const auto ownedFeatures = [&]() -> const Json& {
    if (!owned) owned = productOwnedFeatures(fm, field(*plan_, "fact_inventory"));
    return *owned;
  };
  if (candidates.size() < 2) {
    const std::shared_ptr<const Json> rankedList = rankedOwned_(std::make_shared<const Json>(ownedFeatures()), opening);
    const Json& ranked = *rankedList;
    // Ordinary features go in before identity features, so the product name is paired later than
    // the other facts.
    addFreshOptions_(ranked, false, reservedElsewhere, candidates);
    addFreshOptions_(ranked, true, reservedElsewhere, candidates);
    // Ranking a slide's features the first time takes a while.
    co_await FeatureLayoutCpuBudget::shared().tick();
  }
  // Still short of two, the slide may take facts from the unlocked slots of later slides. In the
  // order A, B, C, slide B can borrow what C holds but not what A holds. The upper bound rejects
  // an owner that is not in the slide order, whose position would equal the list's size.
  if (candidates.size() < 2) {
    const auto position = std::find(slideOrder_.begin(), slideOrder_.end(), slideId) - slideOrder_.begin();
    for (const SequenceOption& o : slideOptions) {
      if (isKept(o) || isChoiceCommitted(o)) continue;
      if (std::any_of(candidates.begin(), candidates.end(), [&](const SequenceOption& c) { return c.key == o.key; })) continue;
      const auto owner = slotByKey_.find(o.key);
      if (owner == slotByKey_.end() || lockedSlots_.count(owner->second)) continue;
      const auto ownerPosition =
          std::find(slideOrder_.begin(), slideOrder_.end(), owner->second.slideId) - slideOrder_.begin();
      if (ownerPosition > position && ownerPosition < std::ptrdiff_t(slideOrder_.size())) candidates.push_back(o);
    }
  }

  // 5: pair groups.
  using Group = std::vector<SequenceOption>;
  std::vector<Group> groups;
  // The matched options lead as a group of their own if there are two, or if a single one is all
  // there is. A single matched option with other candidates around is paired below instead.
  if (kept.size() >= 2 || (candidates.size() < 2 && !kept.empty())) groups.push_back(kept);
  const auto holds = [](const Group& g, const SequenceOption& o) { return std::find(g.begin(), g.end(), o) != g.end(); };
  // Refuses a pair that states one fact twice, leaves out a locked option or is already there in
  // either order. With both slots locked, the matched pair is therefore the only group.
  const auto addPair = [&](const SequenceOption& a, const SequenceOption& b) {
    if (a.key == b.key) return;
    for (const SequenceOption& l : lockedOptions)
      if (!(l == a) && !(l == b)) return;
    for (const Group& g : groups)
      if (g.size() == 2 && holds(g, a) && holds(g, b)) return;
    groups.push_back({a, b});
  };
  std::size_t paired = 0;
  // With matched k1 and k2 unlocked and others c1 to c3 of distinct facts, the groups run k1 k2,
  // k1 c1, k2 c1, k1 c2 and so on; the cut to four keeps just these.
  for (const SequenceOption& c : candidates) {
    if (isKept(c)) continue;
    if (paired++ == kPairedCandidates) break;
    for (const SequenceOption& k : kept) addPair(k, c);
  }
  for (std::size_t i = 0; i < candidates.size(); ++i)
    for (std::size_t j = i + 1; j < candidates.size(); ++j) addPair(candidates[i], candidates[j]);
  // Reached when no pair could be made, as with one unmatched candidate or two that share a key;
  // the slide then tries what it has.
  if (groups.empty() && !candidates.empty())
    groups.push_back(Group(candidates.begin(), candidates.begin() + std::min<std::size_t>(2, candidates.size())));
  const bool anyIdentity = std::any_of(candidates.begin(), candidates.end(),
                                       [&](const SequenceOption& c) { return copy_->identityFeature(*c.feature); });
  // With three candidates or fewer and no product name among them, the name is offered too. Its
  // pairs are appended, so they are the first to go in the cut below.
  if (candidates.size() <= 3 && !anyIdentity) {
    const std::shared_ptr<const Json> rankedList = rankedOwned_(std::make_shared<const Json>(ownedFeatures()), opening);
    const Json& ranked = *rankedList;
    addFreshOptions_(ranked, true, reservedElsewhere, candidates);
    for (std::size_t i = 0; i < candidates.size(); ++i)
      for (std::size_t j = i + 1; j < candidates.size(); ++j) addPair(candidates[i], candidates[j]);
    co_await FeatureLayoutCpuBudget::shared().tick();
  }
  if (groups.size() > kMostGroups) groups.resize(kMostGroups);

  AiCalloutFit best({}, AiCalloutFitOptions{.requirementsMet = false});
  std::optional<std::size_t> bestGroup;
  if (groups.empty()) {
    best.reviewNote = kNoSupportedFeaturesNote;
  } else {
    // 6-7: the choices, the seed and the photo's place.
    std::vector<Choice> choices;
    // The order is a priority, because the loop below stops at the first result that meets
    // everything. Fast runs come first for all groups: plain, closeup strict, closeup, then
    // compact. Slow runs follow for the first two groups, and slow closeup runs for the first
    // group alone.
    for (std::size_t g = 0; g < groups.size(); ++g) choices.push_back({g, false, false, true, false});
    for (std::size_t g = 0; g < groups.size(); ++g) choices.push_back({g, true, false, true, true});
    for (std::size_t g = 0; g < groups.size(); ++g) choices.push_back({g, true, false, true, false});
    for (std::size_t g = 0; g < groups.size(); ++g) choices.push_back({g, true, true, true, true});
    for (std::size_t g = 0; g < std::min<std::size_t>(2, groups.size()); ++g) choices.push_back({g, false, false, false, false});
    choices.push_back({0, true, false, false, true});
    choices.push_back({0, true, false, false, false});
    // When each feature of each group has a bound product rectangle, the slow runs are dropped;
    // four groups then give 16 runs instead of 20.
    const bool bound = std::all_of(groups.begin(), groups.end(), [](const Group& g) {
      return !g.empty() && std::all_of(g.begin(), g.end(), [](const SequenceOption& o) {
        return field(*o.feature, "bound_product_rect").is_object();
      });
    });
    if (bound) std::erase_if(choices, [](const Choice& c) { return !c.fast; });

    // One seed serves all runs for this slide, so they differ by group, switches and remaining
    // budget.
    const std::int64_t seed = overlayLayoutSeed(seedText_() + "|" + slideId);
    const auto position = std::find(slideOrder_.begin(), slideOrder_.end(), slideId) - slideOrder_.begin();
    const std::int64_t photoIndex =
        std::clamp<std::int64_t>(overlayPhotoIndex(*plan_, slideId, std::int64_t(position)), 0, kLastPhotoIndex);
    const std::optional<std::string> identity = effectiveOpeningIdentity(*plan_);
    const std::string cta = featureMapClosingCallout(fm);
    co_await FeatureLayoutCpuBudget::shared().tick();

    // Starts below zero so that the first run is accepted even with no pair placed, and its notes
    // reach the caller.
    int bestCount = -1;
    bool bestComplete = false;
    bool bestClean = false;
    bool haveBest = false;
    for (const Choice& choice : choices) {
      // The budget is checked between runs, so an expired one still returns the best result found
      // so far.
      if (budget.expired()) break;
      // Slow runs stand behind all the fast ones, so the first slow entry can end the loop once a
      // full, clean and complete result is there, even if the fitter's own requirements are not
      // met.
      if (!choice.fast && bestCount >= int(need) && bestClean && bestComplete) break;
      // The last group's checks (safe zone, pairs) come before; this group's features and plan follow.
      co_await FeatureLayoutCpuBudget::shared().tick();
      Json features = Json::array();
      for (const SequenceOption& o : groups[choice.group]) {
        std::vector<std::string> captions;
        // Captions are filtered again because a locked option is kept despite spent keys, and an
        // option can hold captions that state other facts. A feature left without captions drops
        // out, so a run may see fewer features than its group has.
        for (const std::string& c : stringCaptions(*o.feature)) {
          const std::string key = captionFactKey(c);
          if (shownFactKeys_.count(key) || reservedElsewhere.count(key) || copy_->usedCaption(c)) continue;
          const auto keys = copy_->factKeysFor(*o.feature, c);
          if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return committedKeys_.count(k) > 0; }))
            continue;
          captions.push_back(c);
        }
        if (captions.empty()) continue;
        features.push_back(*withCaptions(*o.feature, captions));
      }
      // The fitter sees a copy of the slide's map that holds this group's features only; the plan
      // itself stays unchanged for the next run.
      Json slideMap = fm;
      slideMap["features"] = features;
      const FitPlanView view = FitPlanView(plan_).withOnlySlide(slideId, std::make_shared<const Json>(std::move(slideMap)));
      std::map<std::string, std::vector<std::string>> exterior;
      const Json general = copy_->generalProductCaptions(features);
      for (const auto& entry : general.items()) {
        std::vector<std::string> list;
        for (const Json& c : arr(entry.value()))
          if (c.is_string()) list.push_back(c.get<std::string>());
        exterior[entry.key()] = std::move(list);
      }
      const bool hasOpeningFeature = std::any_of(features.begin(), features.end(), [](const Json& f) {
        return fieldIsText(f, "id", kOpeningIdentityFeatureId);
      });
      // The exact product name replaces whatever list was entered under that feature's id.
      if (hasOpeningFeature && identity) exterior[kOpeningIdentityFeatureId] = {*identity};

      FeatureMapFitOptions options;
      options.expandOwnedOptions = false;
      options.layoutSeed = seed;
      options.fitBudget = budget;
      options.incrementalDraftFit = choice.fast;
      options.quickSearch = choice.fast;
      // The switches build on each other: compact turns on the strict exterior and the closeup
      // space, strict turns on the closeup space. The first run of each group has all three off.
      options.strictExterior = choice.strict || choice.compact;
      options.closeupUpperSpace = choice.closeup || choice.strict || choice.compact;
      options.compactSafeRecovery = choice.compact;
      options.lowerCtaOnly = true;
      options.verifiedExteriorCaptions = std::move(exterior);
      const AiCalloutFit fit = co_await fitFeatureMapPhoto(view, slideId, std::move(options), solvers_);
      // The run may end late in a slice; the re-attachment and the next group's preparation follow.
      co_await FeatureLayoutCpuBudget::shared().tick();

      // 7-8: re-attached arrows where they keep every callout in the safe zone.
      std::vector<PhotoCallout> callouts = fit.callouts;
      if (!callouts.empty()) {
        auto reattaching = refineAndroidSavedCalloutGeometryInSlices(callouts, fm, photoIndex, seed);
        std::vector<PhotoCallout> refined = co_await std::move(reattaching);
        const auto arrows = [](const std::vector<PhotoCallout>& list) {
          return std::count_if(list.begin(), list.end(), [](const PhotoCallout& c) { return c.arrow().has_value(); });
        };
        // The refined list is taken whole or not at all: the same number of callouts, each inside
        // the safe zone, and no fewer arrows. Otherwise the fitter's own callouts stay.
        if (refined.size() == callouts.size() && std::all_of(refined.begin(), refined.end(), generatedCalloutFitsSafeZone) &&
            arrows(refined) >= arrows(callouts))
          callouts = std::move(refined);
      }
      std::vector<PhotoCallout> keptCallouts;
      // A copy of the shown keys, so a rejected run leaves no trace. It drops a text whose fact
      // was shown before as well as a second callout for the same fact in this run.
      std::set<std::string> seen = shownFactKeys_;
      for (const PhotoCallout& c : callouts)
        if (generatedCalloutFitsSafeZone(c) && seen.insert(captionFactKey(c.text())).second) keptCallouts.push_back(c);
      const std::vector<PhotoCallout> pairs = validatedFeatureMapPairs(keptCallouts);
      const int count = int(pairs.size());
      // Clean means that no surviving callout is left without a valid pair: three callouts with
      // two pairs count as 2 and are not clean.
      const bool clean = pairs.size() == keptCallouts.size();
      if (count < bestCount) continue;

      // Slides other than the opening one pass at once. An opening slide without a known name
      // cannot pass, and with one the text must match exactly, not just by key.
      bool namePlaced = !opening;
      if (opening && identity)
        namePlaced = std::any_of(pairs.begin(), pairs.end(), [&](const PhotoCallout& p) { return p.text() == *identity; });
      const Json& regions = field(fm, "product_regions");
      // Depends on the slide alone: without product regions no run can be complete, and the result
      // carries the note about the boundary.
      const bool boundary = regions.is_array() && !regions.empty();
      const bool ctaPlaced = !finalSlide || hasCompleteFeatureMapPairs(pairs, cta, 3);
      const bool complete = namePlaced && ctaPlaced && boundary;
      // On an equal count, completeness decides first, then cleanness, then more callouts or met
      // fitter requirements. If the best has 2 pairs and is complete but not clean, a clean run
      // with 2 pairs that lacks the call to action is still skipped.
      if (haveBest && count == bestCount) {
        if (bestComplete && !complete) continue;
        if (bestComplete == complete) {
          if (bestClean && !clean) continue;
          if (bestClean == clean && best.callouts.size() >= keptCallouts.size() && !fit.requirementsMet) continue;
        }
      }
      const bool met = fit.requirementsMet && count == int(need) && namePlaced && ctaPlaced && boundary && clean;
      std::vector<std::string> notes;
      // The notes explain a result that falls short; they are joined with spaces and left out when
      // everything is met.
      if (count < int(need)) notes.push_back(std::to_string(count) + " of " + std::to_string(need) + " text and arrow pairs are ready.");
      if (features.size() < 2) notes.push_back("This photo needs more distinct supported product callouts.");
      if (std::any_of(fit.callouts.begin(), fit.callouts.end(),
                      [](const PhotoCallout& c) { return c.arrow() && !generatedCalloutFitsSafeZone(c); }))
        notes.push_back("A caption or arrow crossed the safe zone.");
      if (!namePlaced) notes.push_back("The verified product name needs a placement.");
      if (!ctaPlaced) notes.push_back("The final call to action needs a placement.");
      if (!boundary) notes.push_back("The product boundary needs verification.");
      if (fit.reviewNote) notes.push_back(*fit.reviewNote);
      std::string note;
      for (const std::string& n : notes) note += (note.empty() ? "" : " ") + n;
      best = AiCalloutFit(pairs, AiCalloutFitOptions{.requirementsMet = met,
                                                     .reviewNote = met ? std::nullopt : std::optional<std::string>(note),
                                                     .placedCopy = fit.placedCopy});
      bestGroup = choice.group;
      haveBest = true;
      if (met) break;
      // All that is missing here is the fitter's own requirementsMet, so the search for something
      // better goes on under a lowered limit.
      if (count == int(need) && clean && complete) budget.limitRefinement();
      bestCount = count;
      bestComplete = complete;
      bestClean = clean;
    }
    // The first finished run is accepted whatever it placed, so this means that the budget had
    // expired before any run.
    if (!haveBest) best = featureFitSearchLimitResult();
  }
  // The choice is made; recording it, and the caller's work after it, are measured apart.
  co_await FeatureLayoutCpuBudget::shared().tick();

  // 10: record what the slide placed.
  Json placedFeatures = Json::array();
  if (bestGroup) {
    // All features of the winning group are passed on to the caption plan, but only those whose id
    // is in placedCopy spend their keys; a fact that found no place stays free for later slides.
    for (const SequenceOption& o : groups[*bestGroup]) {
      const Json& feature = *o.feature;
      placedFeatures.push_back(feature);
      const std::string id = idText(feature);
      const auto placed = best.placedCopy.find(id);
      if (placed == best.placedCopy.end()) continue;
      for (const std::string& k : choiceKeys(o)) committedKeys_.insert(k);
      // The placed caption need not be the option's first one, so its own fact keys are spent in
      // addition to the choice keys.
      for (const std::string& k : copy_->factKeysFor(feature, placed->second)) committedKeys_.insert(k);
      // For variants and features with a detail id, the facts of all their captions are spent at
      // once. A verified subclaim spends just what was placed, so its other captions can still be
      // used.
      if (fieldIsText(feature, "claim_kind", "verified_subclaim")) continue;
      if (id.find("__") != std::string::npos || copy_->variantFeature(feature) || id.rfind("detail_", 0) == 0)
        for (const std::string& c : stringCaptions(feature))
          for (const std::string& k : copy_->factKeysFor(feature, c)) committedKeys_.insert(k);
    }
  }
  std::vector<std::string> texts;
  // Covers every callout of the result, including the closing call to action, so later slides drop
  // any text with the same key.
  for (const PhotoCallout& c : best.callouts) {
    shownFactKeys_.insert(captionFactKey(c.text()));
    texts.push_back(c.text());
  }
  copy_->recordPlaced(placedFeatures, texts);
  co_return best;
}

}  // namespace korvel
