#pragma once
// Canonical fact keys of captions, so that "20g Protein" and "Protein 20 grams" count as one fact, and the
// word-level text functions with which the caption plan compares captions, product facts and evidence.
//
// Every function is pure. Texts are UTF-8.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

// Key forms: "nutrition:<name>:<value>|...", "quantity:pack:<n>", "quantity:servings:<n>",
// "quantity:weight-oz:<n>", "use:pantry-stock", else "copy:" and the unit-folded words of the caption.
std::string captionFactKey(std::string_view caption);
// As captionFactKey, but a net-weight wording ("Net Wt. 12 oz", "12 oz each") is the weight fact.
std::string photoCalloutFactKey(std::string_view text);

namespace caption_text {

// A set of texts that remembers first-seen order.
class OrderedTextSet {
 public:
  OrderedTextSet() = default;
  OrderedTextSet(std::initializer_list<std::string> items);

  // False when the text was already there.
  bool insert(std::string text);
  bool contains(std::string_view text) const;
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::vector<std::string>& items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  // Same members, order ignored.
  bool sameMembers(const OrderedTextSet& other) const;
  bool operator==(const OrderedTextSet& other) const { return items_ == other.items_; }

 private:
  std::vector<std::string> items_;
};

// Nutrient name to value text ("20g", "150" for calories, "0" for a zero amount), in first-seen order.
using NutrientPairs = std::vector<std::pair<std::string, std::string>>;

// The text without one trailing label word ("text", "lettering", "label", "logo"), trimmed.
std::string clean(std::string_view text);
// Lower-case ASCII words and numbers separated by single blanks; decimal points survive.
std::string words(std::string_view text);
// The words with unit words folded: "20 grams" -> "20g", "zero" -> "0", "150 calories" -> "150kcal".
std::string units(std::string_view text);
// Amount tokens such as "20g", "12oz", "2servings".
OrderedTextSet amounts(std::string_view text);
// Canonical number texts: "007" -> "7", "12.50" -> "12.5", "3.0" -> "3".
OrderedTextSet numbers(std::string_view text);
// Whether a nutrient word occurs.
bool nutrition(std::string_view text);
NutrientPairs nutrientPairs(std::string_view text);

// A shopping call to action ("Get yours here", "Shop the cart").
bool cta(std::string_view text);
// A scene, staging, camera view or printed panel.
bool isSceneOrStagingDescriptor(std::string_view text);
// The background or the setting.
bool background(std::string_view text);
// Routine packaging or audience copy ("White Lid", "For Women").
bool routine(std::string_view text);

bool isCaptionStopWord(std::string_view word);
// Product-name tokens: possessives folded ("Baker's" -> "bakers"), stop words and short tokens dropped.
OrderedTextSet identityTokens(std::string_view text);
// Meaning stems of a caption; amounts such as "20g" count as stems.
OrderedTextSet conceptStems(std::string_view text);
// A light plural stem of one lower-case token: "berries" -> "berry", "chips" -> "chip", "glass" stays.
std::string stemToken(std::string_view token);

// The shortest text of a non-negative decimal number, as a script engine prints it (no ".0", no
// leading zeros, exponent form only for very large or very small values).
std::string canonicalNumber(std::string_view digits);

}  // namespace caption_text
}  // namespace korvel
