#pragma once
// The slideshow-wide memory of which product facts the callouts have already stated, so that no fact is
// said twice across the photos of one fit run. Captions are keyed by the fact they state (a plan key) and
// by their caption fact key; a caption is spent when either key was spent or when it shares most of its
// meaning words with a spent caption.
//
// One plan serves one fit run on the UI thread and only grows. A plan for a text plan that does not use
// the sequence caption strategy stays empty and treats every caption as new.

#include "base/json.h"
#include "overlay/model/caption_fact_keys.h"

#include <QRectF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel {

struct CaptionFeatureSelection;     // slide_feature_ranking.h
class VerifiedGeneralFactOption;    // general_product_facts.h

// Whether a text plan asks for captions planned across the slideshow.
bool usesSequenceCaptionStrategy(const Json& response);

class CaptionSequencePlan {
 public:
  using TextSet = caption_text::OrderedTextSet;

  // Cleaned caption to its concept stems, in the order the captions were first spent.
  class StemsByText {
   public:
    void set(const std::string& text, TextSet stems);
    const std::vector<std::pair<std::string, TextSet>>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

   private:
    std::vector<std::pair<std::string, TextSet>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
  };

  // `response` is the text plan; the standing captions of `slides` (a list of slide records) and the
  // `pendingCaptions` placed earlier in this run count as spent.
  static CaptionSequencePlan fromResponse(const Json& response, const Json& slides,
                                          const std::vector<std::string>& pendingCaptions = {});

  bool enabled = false;
  Json facts = Json::object();  // fact id -> copy of the fact record, inventory order
  TextSet identityWords;
  std::map<std::string, int> planKeyCounts;
  std::map<std::string, int> factKeyCounts;  // caption fact keys and "concept:" keys
  std::map<std::string, std::string> planKeyByFactKey;
  StemsByText conceptStemsByText;

  // The keys the caption of this feature would spend, in order.
  TextSet factKeysFor(const Json& feature, std::string_view caption) const;
  // Whether the caption repeats something already spent.
  bool usedCaption(std::string_view caption) const;
  // usedCaption as a function value; it reads this plan, which must outlive it.
  std::function<bool(std::string_view)> usedCaptionFunction() const;
  // Spends the texts placed on one photo (in callout order); `features` is the list offered for it.
  void recordPlaced(const Json& features, const std::vector<std::string>& placedTexts);

  bool identityFeature(const Json& feature) const { return identity_(feature); }
  bool variantFeature(const Json& feature) const { return isVariant_(feature); }
  // The fact of a feature and the plan key of one of its captions, for the claim checks and the ranking.
  const Json* factFor(const Json& feature) const { return factFor_(feature); }
  std::string planKey(const Json& feature, std::string_view caption) const { return key_(feature, caption); }

  // Which features of one photo to show, in which order, with their usable captions best first; the
  // opening photo leads with the product name and the variant.
  CaptionFeatureSelection rankFeatures(std::shared_ptr<const Json> features, bool openingSlide = false) const;
  // Feature id -> the captions about the product as a whole that the facts state word for word.
  Json generalProductCaptions(const Json& features) const;
  // At most one compact "Zero Sugar" option for a photo with exactly one product region.
  std::vector<VerifiedGeneralFactOption> compactGeneralFactOptions(const Json& features,
                                                                   const std::vector<QRectF>& regions) const;

 private:
  std::string key_(const Json& feature, std::string_view caption) const;
  // The fact record of a feature (by id, or by the part before "__" of a subclaim id), or null.
  const Json* factFor_(const Json& feature) const;
  bool compound_(const Json& feature) const;
  std::optional<std::string> editionFact_(const Json& feature) const;
  bool identity_(const Json& feature) const;
  bool isPureIdentityText_(std::string_view text) const;
  bool isVariant_(const Json& feature) const;
  void recordText_(std::string_view text);
  static std::vector<std::string> preservedTexts_(const Json& slide);
  bool sharesSemanticConcept_(std::string_view caption) const;

  // The fact with exactly this id, or null.
  const Json* factById_(std::string_view id) const;
  static int count_(const std::map<std::string, int>& counts, const std::string& key);
};

}  // namespace korvel
