/*
 * Decides which captions about a product as a whole are backed by the facts of a caption plan. A
 * feature is tied to its fact, and a caption survives when its content words all occur in the
 * source text and the plan's numeric and routine checks agree. That one per-feature test feeds the
 * id-to-captions map, is the last step of the flavour check, and finally judges the compact Zero
 * Sugar option, which is turned into a feature record and sent through it like any other. The
 * compact path narrows step by step: one usable region, no feature already making the claim, a
 * fact proven by its flavour print, and no contradiction.
 */
#include "overlay/model/general_product_facts.h"

#include "base/korvel_regex.h"
#include "overlay/model/caption_sequence_plan.h"
#include "overlay/model/caption_fact_keys.h"
#include "overlay/model/caption_record_fields.h"
#include "overlay/model/claim_verification.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

namespace korvel {
namespace {

using caption_records::hasText;
using caption_records::nonEmptyWords;
using caption_records::textStartsWith;

// A caption made only of these words ends up with no tokens and is refused later. The array size
// is spelled out, so adding a word without raising 16 does not compile.
constexpr std::array<std::string_view, 16> kGeneralStopWords = {
    "a",      "an",      "and",  "the",   "of",     "for",     "with",     "flavor",
    "flavour", "scent",  "size", "color", "colour", "variant", "contains", "includes"};

constexpr std::string_view kZeroSugar = "Zero Sugar";

// Content tokens: unit-folded words without the words every product description shares.
std::set<std::string> contentTokens(std::string_view text) {
  // Makes singular and plural compare equal, so "rice cakes" in a fact supports "rice cake" in a
  // caption. The word boundary leaves "pancakes" as it is.
  static const KorvelRegex& cakes = korvelPattern<R"(\bcakes\b)">();
  std::set<std::string> tokens;
  for (std::string& token : nonEmptyWords(cakes.replaceAll(caption_text::units(text), "cake"))) {
    if (std::find(kGeneralStopWords.begin(), kGeneralStopWords.end(), token) == kGeneralStopWords.end()) {
      tokens.insert(std::move(token));
    }
  }
  // The set is sorted, which the std::includes test in featureCaptionsForOne requires.
  return tokens;
}

// Returns the cleaned captions of one feature that its fact supports, or nothing when the id, the
// fact or the caption list is unusable. An empty result is how callers learn that the feature
// failed, so it doubles as a yes/no test.
std::vector<std::string> featureCaptionsForOne(const CaptionSequencePlan& plan, const Json& feature) {
  const Json& id = field(feature, "id");
  // The id becomes a key in generalProductCaptions, which reads it as a string without checking
  // again.
  if (!id.is_string() || id.get_ref<const std::string&>().empty()) return {};
  const Json* fact = plan.factFor(feature);
  if (fact == nullptr) return {};

  // Scope and source must agree. A fact scoped to the selected variant but drawn from some other
  // source does not count.
  const bool selectedVariant =
      hasText(*fact, "scope", "selected_variant") &&
      (hasText(*fact, "source", "selected_variant") || hasText(*fact, "source", "confirmed_product_facts") ||
       textStartsWith(*fact, "source", "selected_variant."));
  // Listing facts are weaker, so besides a title or listing source the feature itself must be
  // visible or be an identity feature of the plan.
  const bool listingVariant =
      hasText(*fact, "scope", "listing_verify_variant") &&
      (hasText(*fact, "source", "product_title") || textStartsWith(*fact, "source", "listing.")) &&
      (truth(feature, "visible") || plan.identityFeature(feature));

  const Json& captions = field(feature, "captions");
  // One caption that is not a string discards the whole feature, which lets the loop below read
  // each entry as a string unchecked.
  if (!captions.is_array() || captions.empty() ||
      !std::all_of(captions.begin(), captions.end(), [](const Json& c) { return c.is_string(); })) {
    return {};
  }
  const std::set<std::string> factTokens = contentTokens(text(*fact, "text"));

  const auto supported = [&](const std::string& caption) {
    const std::set<std::string> captionTokens = contentTokens(caption_text::clean(caption));
    // A number read off the reference is judged per caption and can qualify without either variant
    // flag. Its words are then compared with the feature's evidence instead of the fact text.
    const bool readOffReference = referencePrintedNumeric(plan, feature, caption);
    // The empty case must be refused here, because an empty set is a subset of every set and would
    // pass the inclusion test below.
    if (!(selectedVariant || listingVariant || readOffReference) || captionTokens.empty()) return false;
    const std::set<std::string> sourceTokens =
        readOffReference ? contentTokens(text(feature, "evidence")) : factTokens;
    // Every content word needs backing. With fact tokens {cake, chocolate, rice}, the caption
    // "chocolate cake flavor" gives {cake, chocolate} and passes, while "dark chocolate cake"
    // fails on "dark".
    if (!std::includes(sourceTokens.begin(), sourceTokens.end(), captionTokens.begin(), captionTokens.end())) {
      return false;
    }
    if (routineFeature(plan, feature, caption) || caption_text::background(caption)) return false;
    return supportedNumeric(plan, feature, caption);
  };

  std::vector<std::string> kept;
  // The limit counts captions looked at, not captions kept: if the first four all fail, a good
  // fifth one is still ignored.
  const std::size_t considered = std::min<std::size_t>(captions.size(), 4);
  for (std::size_t i = 0; i < considered; ++i) {
    const std::string& caption = captions[i].get_ref<const std::string&>();
    if (!supported(caption)) continue;
    std::string cleaned = caption_text::clean(caption);
    // Duplicates are found after cleaning, so two spellings that clean to the same text are kept
    // once, at the position of the first.
    if (std::find(kept.begin(), kept.end(), cleaned) == kept.end()) kept.push_back(std::move(cleaned));
  }
  return kept;
}

// Accepts a region of positive size that lies within the unit square, edges included: 0 to 1 on
// both axes passes, a right edge of 1.01 does not. Infinite and NaN coordinates are turned away
// first.
bool regionUsable(const QRectF& region) {
  const double values[4] = {region.left(), region.top(), region.right(), region.bottom()};
  if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); })) return false;
  return region.right() - region.left() > 0 && region.bottom() - region.top() > 0 && region.left() >= 0 &&
         region.top() >= 0 && region.right() <= 1 && region.bottom() <= 1;
}

// True when the fact denies zero sugar, states sugar as an ingredient, or lists a sugar amount
// other than 0. "Not a zero sugar drink" and "with added sugar" count. "With zero sugar" does not
// match the second pattern, since "sugar" or "added sugar" must follow "with" directly.
bool contradictsZeroSugar(const Json& fact) {
  static const KorvelRegex& denied = korvelPattern<R"(\b(not|isnt|is not|isn t)\b.{0,32}\bzero sugar\b)">();
  static const KorvelRegex& added = korvelPattern<R"(\b(contains|with) (added )?sugar\b)">();
  const std::string words = caption_text::words(text(fact, "text"));
  if (denied.test(words) || added.test(words)) return true;
  for (const auto& [name, value] : caption_text::nutrientPairs(words)) {
    // The amount is compared as text, so "0" is the one value that does not contradict the claim.
    if ((name == "sugar" || name == "added sugar") && value != "0") return true;
  }
  return false;
}

}  // namespace

VerifiedGeneralFactOption::VerifiedGeneralFactOption(std::string caption, std::string id, std::string evidence,
                                                     QRectF region)
    : caption_(std::move(caption)), id_(std::move(id)), evidence_(std::move(evidence)), region_(region) {}

Json VerifiedGeneralFactOption::toSolverFeature() const {
  Json feature = Json::object();
  // compactGeneralFactOptions looks for this suffixed id in the caption map, so both places must
  // use the id from this record.
  feature["id"] = id_ + "__compact_zero_sugar";
  feature["feature"] = "Verified general product fact";
  feature["captions"] = Json::array({std::string(kZeroSugar)});
  feature["visible"] = true;
  feature["feature_kind"] = "surface";
  feature["approach_mode"] = "general_product";
  Json target = Json::object();
  target["x"] = static_cast<double>(region_.left());
  target["y"] = static_cast<double>(region_.top());
  // The solver record wants a size rather than corners: a region from 0.2 to 0.7 across gives a
  // width of 0.5.
  target["width"] = static_cast<double>(region_.right() - region_.left());
  target["height"] = static_cast<double>(region_.bottom() - region_.top());
  feature["target"] = std::move(target);
  feature["contact_patch"] = nullptr;
  feature["alternate_contact_patches"] = Json::array();
  feature["evidence"] = evidence_;
  return feature;
}

// Features without a supported caption get no key at all. If two features share an id, the later
// one replaces the captions of the earlier.
Json CaptionSequencePlan::generalProductCaptions(const Json& features) const {
  const CaptionSequencePlan& plan = *this;
  Json result = Json::object();
  if (!enabled) return result;
  for (const Json& feature : arr(features)) {
    std::vector<std::string> captions = featureCaptionsForOne(plan, feature);
    if (!captions.empty()) result[field(feature, "id").get<std::string>()] = captions;
  }
  return result;
}

// Collects fact ids by passing each feature through a chain of filters, where one miss skips that
// feature only. An id can appear twice when two features prove the same fact;
// compactGeneralFactOptions merely searches the list, so that does no harm there.
std::vector<std::string> flavourVerifiedFactIds(const CaptionSequencePlan& plan, const Json& features,
                                                const QRectF& region) {
  static const KorvelRegex& flavourTitle =
      korvelPattern<R"(\bEnergy Drink\s*-\s*([A-Za-z][A-Za-z -]{1,45}?)\s+Flavor\s*,)", RegexFlag::CaseInsensitive>();
  static const KorvelRegex& canWord = korvelPattern<R"(\bcan\b)">();
  static const KorvelRegex& notOneCan =
      korvelPattern<R"(\b(bundle|variety|assorted|mixed|collection|combo|flavors|or|and|shirt|tshirt|t shirt|hoodie|sweatshirt|apparel|jersey|garment|pants|hat|cap|socks|cotton|graphic|artwork|poster|sticker)\b)">();
  static const KorvelRegex& flavorWord = korvelPattern<R"(\bflavor\b)", RegexFlag::CaseInsensitive>();
  static const KorvelRegex& artwork = korvelPattern<R"(\b(art|artwork|graphic|logo|illustration|design)\b)">();
  static const KorvelRegex& flavorInDescription = korvelPattern<R"(\bflavor\b)">();

  std::vector<std::string> verified;
  for (const Json& feature : arr(features)) {
    const Json* fact = plan.factFor(feature);
    if (fact == nullptr || !truth(feature, "visible") || !hasText(feature, "feature_kind", "printed")) continue;
    const Json& target = field(feature, "target");
    // Has to precede the four reads below, which take the numbers without testing them.
    if (!validPrintedNumericTarget(target)) continue;
    const double x = target["x"].get<double>(), y = target["y"].get<double>();
    const double width = target["width"].get<double>(), height = target["height"].get<double>();
    // The print must lie wholly inside the region, touching edges allowed. In a region ending at
    // 0.8, a target with x 0.5 and width 0.4 ends at 0.9 and is skipped.
    if (x < region.left() || y < region.top() || x + width > region.right() || y + height > region.bottom()) continue;
    // Together with the visibility test above, this meets the listingVariant condition of
    // featureCaptionsForOne, which is called at the end.
    if (!hasText(*fact, "source", "product_title") || !hasText(*fact, "scope", "listing_verify_variant")) continue;

    const std::string title = text(*fact, "text");
    // From "Energy Drink - Sour Cherry Flavor, 16 oz can" the group takes "Sour Cherry". A title
    // without the comma after "Flavor" does not match.
    const auto flavourMatch = flavourTitle.firstMatch(title);
    if (!flavourMatch) continue;
    const std::string flavour = caption_text::words(flavourMatch->group(1));
    // A one-word flavour such as "Cherry" is not accepted as proof.
    if (nonEmptyWords(flavour).size() < 2) continue;

    // One can of one flavour: no bundles, no merchandise.
    const std::string titleWords = caption_text::words(title);
    if (!canWord.test(titleWords) || notOneCan.test(titleWords)) continue;
    // These signs are looked for in the raw title, as is the count of "flavor", which must be
    // exactly one.
    if (flavorWord.allMatches(title).size() != 1 || title.find_first_of("+&/|") != std::string::npos) continue;

    const std::string description = caption_text::words(text(feature, "feature"));
    if (artwork.test(description) || !flavorInDescription.test(description)) continue;

    const Json& captions = arr(field(feature, "captions"));
    // A caption has to be the whole flavour name, optionally followed by "flavor". For "sour
    // cherry", a caption reading just "cherry" proves nothing.
    const bool named = std::any_of(captions.begin(), captions.end(), [&](const Json& caption) {
      if (!caption.is_string()) return false;
      const std::string words = caption_text::words(caption.get_ref<const std::string&>());
      return words == flavour || words == flavour + " flavor";
    });
    if (!named || featureCaptionsForOne(plan, feature).empty()) continue;
    verified.push_back(text(*fact, "id"));
  }
  return verified;
}

// Returns either no option or exactly one, the first fact in the plan's order that passes
// everything.
std::vector<VerifiedGeneralFactOption> CaptionSequencePlan::compactGeneralFactOptions(
    const Json& features, const std::vector<QRectF>& regions) const {
  const CaptionSequencePlan& plan = *this;
  static const KorvelRegex& zeroSugar = korvelPattern<R"(\bzero sugar\b)">();

  // With several regions it would be unclear which product the claim belongs to.
  if (!plan.enabled || regions.size() != 1 || !regionUsable(regions.front())) return {};
  const QRectF& region = regions.front();

  // The photo already offers it.
  for (const Json& feature : arr(features)) {
    // Comparing the unit-folded form catches different ways of writing the same claim.
    for (const Json& caption : arr(field(feature, "captions"))) {
      if (caption.is_string() && caption_text::units(caption.get_ref<const std::string&>()) == "0 sugar") return {};
    }
  }

  const std::vector<std::string> verified = flavourVerifiedFactIds(plan, features, region);
  const Json& facts = plan.facts;
  // One contradicting fact about the selected variant vetoes the option for all facts, so this
  // pass must finish before any fact is chosen.
  for (const auto& [id, fact] : facts.items()) {
    (void)id;
    if (hasText(fact, "scope", "selected_variant") && contradictsZeroSugar(fact)) return {};
  }
  for (const auto& [key, fact] : facts.items()) {
    (void)key;
    const std::string factId = text(fact, "id");
    if (std::find(verified.begin(), verified.end(), factId) == verified.end() || contradictsZeroSugar(fact) ||
        !zeroSugar.test(caption_text::words(text(fact, "text")))) {
      continue;
    }
    // The region is that of the whole product, not of the flavour print that proved the fact, so
    // the solver aims at the product.
    VerifiedGeneralFactOption option(std::string(kZeroSugar), factId,
                                     "Verified target photo current-SKU product fact from " + text(fact, "source") +
                                         "/" + text(fact, "scope") + "/" + factId +
                                         ": Zero Sugar; general product exterior only.",
                                     region);
    const Json solverFeature = option.toSolverFeature();
    const Json alone = Json::array({solverFeature});
    // The finished record must hold up under the same caption rules as an ordinary feature. If it
    // does not, the next fact is tried.
    if (supportedNumeric(plan, solverFeature, kZeroSugar) &&
        generalProductCaptions(alone).contains(solverFeature["id"].get<std::string>())) {
      return {std::move(option)};
    }
  }
  return {};
}

}  // namespace korvel
