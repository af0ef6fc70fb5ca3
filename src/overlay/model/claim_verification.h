#pragma once
// Checks that a proposed caption claims nothing the product's facts, the feature's own evidence or a
// legible printed detail do not back, and that it is not routine packaging or scene copy.
//
// They read the caption plan's fact inventory and one feature (a candidate callout subject of one photo). Every check only reads its inputs; an absent
// or malformed value makes the check in question come out false.

#include "base/json.h"

#include <string_view>

namespace korvel {

class CaptionSequencePlan;

// Whether a cleaned, non-empty caption of `feature` may be offered at all.
bool captionAcceptable(const CaptionSequencePlan& plan, const Json& feature, std::string_view caption);

// Whether every number, amount and nutrient value of the caption, and its health wording, is backed.
bool supportedNumeric(const CaptionSequencePlan& plan, const Json& feature, std::string_view caption);

// Whether test, certification, gentle/soothing, storage, printed-label, allergen and sugar wording is backed.
bool supportedHealthWording(const CaptionSequencePlan& plan, const Json& feature, std::string_view caption);

// Whether `phrase` (already in normalised word form) occurs in `source` without one of the four words
// before it being a negation.
bool confirmsPhrase(std::string_view source, std::string_view phrase);

// Whether a per-pack count such as "12 Wipes" is proven by the product title's count and pack number.
// `fact` is the feature's fact, or null.
bool verifiedPackCount(const Json& feature, std::string_view caption, const Json* fact);

// Whether nutrient amounts of the caption are read from a legible reference photo.
bool referencePrintedNumeric(const CaptionSequencePlan& plan, const Json& feature, std::string_view caption);

// Whether `value` is a box (`x`, `y`, `width`, `height`) inside the unit square with a positive size.
bool validPrintedNumericTarget(const Json& value);

// Whether the caption is routine copy (packaging parts, staging, a can's pull tab) to be dropped.
bool routineFeature(const CaptionSequencePlan& plan, const Json& feature, std::string_view caption);

}  // namespace korvel
