/*
 * Orders a slide's features by how well they suit the next caption, given what the caption plan
 * has already used. Each feature keeps only its acceptable captions, in preferred order, and gets
 * a penalty that grows with earlier use; one left without captions is dropped. When fewer than two
 * visible features remain, a color feature may be split off one of them. The opening photo puts
 * product identity and variant first, while other photos go by penalty. The result carries the
 * features together with penalties and plan keys by feature id.
 */
#include "overlay/model/slide_feature_ranking.h"

#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/model/caption_sequence_plan.h"
#include "overlay/model/caption_fact_keys.h"
#include "overlay/model/caption_record_fields.h"
#include "overlay/model/claim_verification.h"

#include <QString>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace korvel {
namespace {

using caption_records::hasText;
using caption_records::nonEmptyWords;

constexpr std::string_view kProductIdentity = "product:identity";
// One earlier use outweighs the identity surcharge of 180 many times over. Five uses reach the cap
// of 10000, so heavier use no longer changes the order.
constexpr double kPenaltyPerUse = 2000;
constexpr double kIdentityOffOpening = 180;
constexpr double kMaxPenalty = 10000;
// The color suffix adds 7 characters, so a derived id has at most 79 UTF-16 units.
constexpr std::size_t kMaxColorFactIdLength = 72;

// Merges the words of all facts in the category into one set. An empty set makes rankFeatures
// order by freshness instead, even on the opening photo.
std::set<std::string> factWords(const Json& facts, std::string_view category) {
  std::set<std::string> words;
  for (const auto& [id, fact] : facts.items()) {
    (void)id;
    if (!hasText(fact, "category", category)) continue;
    for (std::string& word : nonEmptyWords(caption_text::words(text(fact, "text")))) words.insert(std::move(word));
  }
  return words;
}

int countOf(const std::map<std::string, int>& counts, const std::string& key) {
  const auto found = counts.find(key);
  return found == counts.end() ? 0 : found->second;
}

double clampPenalty(double value) { return std::clamp(value, 0.0, kMaxPenalty); }

// Opening photo: captions that say more of the product's own name (or variant) first, then shorter.
void orderByFactWords(std::vector<std::string>& candidates, const std::set<std::string>& vocabulary) {
  const auto hits = [&](const std::string& caption) {
    std::size_t count = 0;
    for (const std::string& word : nonEmptyWords(caption_text::words(caption))) {
      // Words under three bytes do not count, and a vocabulary word repeated in the caption counts
      // each time.
      if (word.size() >= 3 && vocabulary.contains(word)) ++count;
    }
    return count;
  };
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> keyed;
  for (std::string& caption : candidates) {
    // Count and length must be taken before the caption is moved into the tuple. The sort is
    // stable, so captions equal in both keep their incoming order.
    const std::size_t count = hits(caption);
    const std::size_t length = utf16Length(caption);
    keyed.emplace_back(count, length, std::move(caption));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
    return std::get<1>(a) < std::get<1>(b);
  });
  candidates.clear();
  for (auto& entry : keyed) candidates.push_back(std::move(std::get<2>(entry)));
}

// Elsewhere: fresh captions first, shorter first; stale ones go as soon as one fresh caption is left.
void orderByFreshness(const CaptionSequencePlan& plan, const Json& feature, bool openingSlide,
                      std::vector<std::string>& candidates) {
  // Once the identity key has been used, every later caption that maps to it is stale, even if its
  // wording is new.
  const bool identitySpent = !openingSlide && countOf(plan.planKeyCounts, std::string(kProductIdentity)) >= 1;
  std::vector<std::tuple<bool, std::size_t, std::string>> keyed;
  for (std::string& caption : candidates) {
    const bool stale =
        plan.usedCaption(caption) || (identitySpent && plan.planKey(feature, caption) == kProductIdentity);
    const std::size_t length = utf16Length(caption);
    keyed.emplace_back(stale, length, std::move(caption));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return !std::get<0>(a);
    return std::get<1>(a) < std::get<1>(b);
  });
  // Fresh entries sort to the front, so the first one tells whether there are any, and the loop
  // below can stop at the first stale one. If all are stale they all stay, so the list is not
  // emptied and the caller can still take its front.
  const bool anyFresh = !keyed.empty() && !std::get<0>(keyed.front());
  candidates.clear();
  for (auto& entry : keyed) {
    if (anyFresh && std::get<0>(entry)) break;
    candidates.push_back(std::move(std::get<2>(entry)));
  }
}

struct Ranked {
  Json feature;
  std::string id;
};

}  // namespace

bool usableVisibleFeature(const Json& feature) {
  const Json& visible = field(feature, "visible");
  return visible.is_boolean() && visible.get<bool>() && field(feature, "target").is_object() &&
         field(feature, "contact_patch").is_object();
}

// On success this also changes the feature passed in: captions that name the color are taken out
// of it, and the color becomes a feature of its own. Every refusal returns before the first write,
// so the feature is then unchanged.
std::optional<Json> verifiedColorSupplement(const CaptionSequencePlan& plan, Json& feature,
                                            const std::set<std::string>& ids) {
  // A fact such as "Mug (Color): Navy Blue" yields "Navy Blue". The value may hold only letters,
  // spaces and hyphens, at most 36 characters, so "Red/Blue" does not match.
  static const KorvelRegex& colorField = korvelPattern<R"(^(.+?)\((?:color|colour)\):\s*([A-Za-z][A-Za-z -]{0,35})$)", RegexFlag::CaseInsensitive>();

  if (!usableVisibleFeature(feature) || !hasText(feature, "feature_kind", "surface") ||
      !hasText(feature, "approach_mode", "general_product")) {
    return std::nullopt;
  }
  const Json* fact = plan.factFor(feature);
  if (fact == nullptr || !hasText(*fact, "source", "selected_variant") ||
      !hasText(*fact, "scope", "selected_variant") || !hasText(*fact, "category", "variant")) {
    return std::nullopt;
  }
  const std::string factText = text(*fact, "text");
  const auto match = colorField.firstMatch(qtext(factText).trimmed());
  if (!match) return std::nullopt;
  const std::string color = utf8(match->qgroup(2).simplified());

  const std::vector<std::string> colorWords = nonEmptyWords(caption_text::words(color));
  Json remaining = Json::array();
  for (const Json& caption : arr(field(feature, "captions"))) {
    if (!caption.is_string()) continue;
    const std::vector<std::string> words = nonEmptyWords(caption_text::words(caption.get_ref<const std::string&>()));
    // All words of the color must occur, in any order. For a two-word color, a caption with just
    // one of the words stays with the original feature.
    const bool namesColor = std::all_of(colorWords.begin(), colorWords.end(), [&](const std::string& w) {
      return std::find(words.begin(), words.end(), w) != words.end();
    });
    if (!namesColor) remaining.push_back(caption);
  }
  const Json& factId = field(*fact, "id");
  // The original feature must keep at least one caption, or splitting would leave it with nothing
  // to say.
  if (remaining.empty() || !factId.is_string() ||
      utf16Length(factId.get_ref<const std::string&>()) > kMaxColorFactIdLength) {
    return std::nullopt;
  }
  const std::string colorId = factId.get<std::string>() + "__color";
  if (ids.contains(colorId)) return std::nullopt;

  feature["captions"] = std::move(remaining);
  // Copied after the captions were replaced, so target, contact patch and the other fields carry
  // over; the fields below are then overwritten.
  Json supplement = feature;
  supplement["id"] = colorId;
  supplement["feature"] = color + " color";
  supplement["evidence"] = "Exact selected variant Color field: " + factText +
                           ". The supplied visible whole-product target identifies that same item; this is not a "
                           "hidden printed-color claim.";
  const bool alreadyNamed = utf8(qtext(color).toLower()).ends_with(" color");
  supplement["captions"] = Json::array({alreadyNamed ? color : color + " color"});
  return supplement;
}

CaptionFeatureSelection CaptionSequencePlan::rankFeatures(std::shared_ptr<const Json> features,
                                                          bool openingSlide) const {
  const CaptionSequencePlan& plan = *this;
  CaptionFeatureSelection selection;
  if (!plan.enabled) {
    // With the plan disabled the shared list is handed back as it came, with no penalties or keys.
    selection.features = std::move(features);
    return selection;
  }
  const Json& facts = plan.facts;
  const std::set<std::string> identityWords = factWords(facts, "identity");
  const std::set<std::string> variantWords = factWords(facts, "variant");

  std::vector<Ranked> ranked;
  for (const Json& feature : features ? arr(*features) : arr(Json())) {
    const Json& captions = field(feature, "captions");
    if (!captions.is_array()) continue;
    std::vector<std::string> candidates;
    for (const Json& caption : captions) {
      if (!caption.is_string()) continue;
      std::string cleaned = caption_text::clean(caption.get_ref<const std::string&>());
      // Duplicates are found after cleaning, so captions that differ only in what cleaning removes
      // count once, and the first one stays.
      if (cleaned.empty() || std::find(candidates.begin(), candidates.end(), cleaned) != candidates.end()) continue;
      if (captionAcceptable(plan, feature, cleaned)) candidates.push_back(std::move(cleaned));
    }
    if (candidates.empty()) continue;

    const bool identity = plan.identityFeature(feature);
    if (openingSlide && identity && !identityWords.empty()) {
      orderByFactWords(candidates, identityWords);
    } else if (openingSlide && plan.variantFeature(feature) && !variantWords.empty()) {
      orderByFactWords(candidates, variantWords);
    } else {
      orderByFreshness(plan, feature, openingSlide, candidates);
    }

    // Must follow the ordering above, because the key is that of the caption now in front.
    const std::string firstKey = plan.planKey(feature, candidates.front());
    double uses = countOf(plan.planKeyCounts, firstKey);
    for (const std::string& caption : candidates) {
      // The most-used fact among the remaining captions sets the count if it exceeds the plan
      // key's own: a key used once and a fact used three times give 3.
      uses = std::max<double>(uses, countOf(plan.factKeyCounts, captionFactKey(caption)));
    }
    // Spent by shared meaning alone still counts as one use.
    const bool allUsed = std::all_of(candidates.begin(), candidates.end(),
                                     [&](const std::string& caption) { return plan.usedCaption(caption); });
    if (allUsed && uses == 0) uses = 1;
    // An identity feature used twice gets 2 * 2000 + 180 = 4180 on a later photo and 4000 on the
    // opening one.
    const double penalty = clampPenalty(uses * kPenaltyPerUse + (identity && !openingSlide ? kIdentityOffOpening : 0));

    const std::string id = text(feature, "id");
    selection.penalties[id] = penalty;
    selection.planKeys[id] = firstKey;
    // The input list is shared and const, so the reduced captions go into a copy.
    Json copy = feature;
    copy["captions"] = candidates;
    ranked.push_back({std::move(copy), id});
  }

  // Counts only features that survived the caption filter, so a visible feature whose captions
  // were all refused does not hold back the color supplement.
  const auto usable = std::count_if(ranked.begin(), ranked.end(),
                                    [](const Ranked& r) { return usableVisibleFeature(r.feature); });
  if (usable < 2) {
    std::set<std::string> ids;
    for (const Ranked& r : ranked) ids.insert(r.id);
    // The bound is taken before the loop appends to the same vector. At most one supplement is
    // added, as the loop breaks after the first.
    const std::size_t count = ranked.size();
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<Json> color = verifiedColorSupplement(plan, ranked[i].feature, ids);
      if (!color) continue;
      const std::string colorId = text(*color, "id");
      if (ids.contains(colorId)) continue;
      const std::string colorKey = plan.planKey(*color, field(*color, "captions")[0].get<std::string>());
      selection.planKeys[colorId] = colorKey;
      selection.penalties[colorId] = clampPenalty(kPenaltyPerUse * countOf(plan.planKeyCounts, colorKey));
      ranked.push_back({std::move(*color), colorId});
      break;
    }
  }

  // Sort keys per feature: lead rank (opening photo), penalty, then kind and detail rank (other photos).
  struct Keyed {
    int lead;
    double penalty;
    int kind;
    int detail;
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  std::optional<std::size_t> lead, second;
  std::vector<bool> identities, variants;
  for (const Ranked& r : ranked) {
    identities.push_back(plan.identityFeature(r.feature));
    variants.push_back(plan.variantFeature(r.feature));
  }
  if (openingSlide) {
    for (std::size_t i = 0; i < ranked.size() && !lead; ++i) {
      if (identities[i]) lead = i;
    }
    for (std::size_t i = 0; i < ranked.size() && !second; ++i) {
      // With no lead found, an index compares unequal to the empty optional, so a variant can
      // still take second place.
      if (i != lead && variants[i]) second = i;
    }
  }
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    Keyed k{2, selection.penalties[ranked[i].id], 0, 0, i};
    if (openingSlide) {
      // Lead is compared before the penalty, so the first identity feature opens the list even at
      // the 10000 cap.
      k.lead = i == lead ? 0 : i == second ? 1 : 2;
    } else {
      // These only break ties between equal penalties: features that are neither identity nor
      // variant come first, then ids starting with "detail_".
      k.kind = identities[i] || variants[i] ? 1 : 0;
      k.detail = ranked[i].id.starts_with("detail_") ? 0 : 1;
    }
    keyed.push_back(k);
  }
  // Fields not set for the current kind of photo are equal in all entries and drop out of the
  // comparison. Full ties keep the order in which the features came.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.lead, a.penalty, a.kind, a.detail) < std::tie(b.lead, b.penalty, b.kind, b.detail);
  });

  Json sorted = Json::array();
  // Each index occurs once, so every feature is moved out exactly once; ranked must not be read
  // after this.
  for (const Keyed& k : keyed) sorted.push_back(std::move(ranked[k.index].feature));
  selection.features = std::make_shared<const Json>(std::move(sorted));
  return selection;
}

}  // namespace korvel
