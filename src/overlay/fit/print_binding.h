#pragma once
// Ties a printed feature to the print region that really shows it, so that the solver aims the arrow
// at that print and keeps captions off the other printed numbers. Works on a record that is already a
// private copy. Not a public interface: productOwnedFeatures uses it.

#include "base/json.h"

#include <QRectF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel::fit_detail {

// One print of the slide: its trimmed text and valid rectangle, in the order of the regions.
struct PrintedText {
  std::string text;
  QRectF rect;
  // Read once per slide: every record's binding compares them.
  std::optional<std::string> claim;     // its amount claim
  std::optional<std::string> calories;  // its calorie amount
  bool hasDigit = false;
};

// The print entries ("kind" "print", a text "printed_text", a valid "rect") of an important-regions value.
std::vector<PrintedText> printedTexts(const Json& importantRegions);

// Whether a feature claims a net weight, and the one print contact that shows it.
struct PrintedWeightAnswer {
  std::optional<QRectF> contact;
  bool isNetWeightClaim = false;
};
// Answers for a feature and the slide's important regions (a list).
using PrintedWeightCheck = std::function<PrintedWeightAnswer(const Json& feature, const Json& importantRegions)>;

// The planning floor's net-weight check.
const PrintedWeightCheck& planningPrintedWeightContact();

// The print binding step: removes the four binding keys, then binds the observed print, the net-weight
// contact or the quantity print. False: reject the record.
bool bindPrint(Json& record, const std::vector<PrintedText>& printed, const Json& importantRegions,
               const Json& productUnits, const PrintedWeightCheck& weight = planningPrintedWeightContact());

// Snaps a printed detail without contact patches onto the one print whose text is one of its captions.
void bindObservedPrint(Json& record, const Json& importantRegions, const Json& productUnits);

// Finds the one print that shows the amount a caption claims. False: reject the record.
bool bindQuantityLandmark(Json& record, const std::vector<PrintedText>& printed);

}  // namespace korvel::fit_detail
