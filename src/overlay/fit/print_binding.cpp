/*
 * Ties a feature record to the print it quotes: it can narrow the record's target and captions to
 * one printed text, then stores the rectangle of the claimed number and those of the numbers
 * around it. bindPrint() runs the steps and printedTexts() supplies the parsed print. The order
 * matters, because bindQuantityLandmark() measures against the target that bindObservedPrint() may
 * have replaced. Records are changed in place, and a false result, which can follow such changes,
 * means that a claimed amount could not be tied to a single print.
 */
#include "overlay/fit/print_binding.h"

#include "overlay/planning/feature_checks.h"

#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_tokens.h"
#include "base/text_units.h"
#include "overlay/fit/feature_rect_checks.h"
#include "overlay/fit/printed_amounts.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <set>

namespace korvel::fit_detail {

using feature_solver::area;
using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::liesWithin;
using feature_solver::overlaps;

namespace {

// Used in two ways: as shared area over joint area when a print is matched to a target, and as the
// share of each rectangle when a panel heading is matched.
constexpr double kPrintCover = 0.8;
constexpr double kInsideSlack = 0.005;
constexpr double kNeighbourReach = 0.08;

bool isPrintedDetail(const Json& f) {
  return fieldIsText(f, "feature_kind", "printed") && fieldIsText(f, "approach_mode", "beside_detail");
}

std::vector<std::string> textCaptions(const Json& record) {
  std::vector<std::string> out;
  for (const Json& c : arr(field(record, "captions")))
    if (c.is_string()) out.push_back(c.get<std::string>());
  return out;
}

// Adds a rectangle unless one with the same edges is there.
void addDistinct(std::vector<QRectF>& rects, const QRectF& r) {
  // Equal rectangles must count once, because the callers decide by whether exactly one is left.
  if (std::none_of(rects.begin(), rects.end(), [&](const QRectF& o) { return sameEdges(o, r); })) rects.push_back(r);
}

// Shared area divided by joint area, 0 when the two do not meet. A target of area 0.04 inside a
// print of 0.08 gives 0.04 / 0.08 = 0.5, below the 0.8 asked for, so a print much larger than the
// target does not match.
double unionCover(const QRectF& a, const QRectF& b) {
  const auto shared = intersection(a, b);
  if (!shared) return 0;
  const double i = area(*shared);
  return i / (area(a) + area(b) - i);
}

Json rectMaps(const std::vector<QRectF>& rects) {
  Json list = Json::array();
  for (const QRectF& r : rects) list.push_back(rectMap(r));
  return list;
}

// Turns the planning answer into the form bindPrint() takes. The contact stays empty when the
// claim applies but no print was found, and bindPrint() treats that as a failure.
PrintedWeightAnswer planningWeightAnswer(const Json& feature, const Json& importantRegions) {
  const planning::WeightContact contact = planning::printedWeightContact(feature, importantRegions);
  PrintedWeightAnswer answer;
  answer.isNetWeightClaim = contact.applies;
  if (contact.print) answer.contact = QRectF(contact.print->left, contact.print->top, contact.print->width(), contact.print->height());
  return answer;
}

}  // namespace

std::vector<PrintedText> printedTexts(const Json& importantRegions) {
  std::vector<PrintedText> out;
  for (const Json& region : arr(importantRegions)) {
    if (!region.is_object() || !fieldIsText(region, "kind", "print")) continue;
    const Json& text = field(region, "printed_text");
    if (!text.is_string()) continue;
    const auto r = validFeatureRect(field(region, "rect"));
    if (!r) continue;
    std::string trimmed = trimText(text.get<std::string>());
    // Amounts and calories are parsed just for texts with a digit, and before the text is moved
    // into the entry below.
    const bool digits = hasDigit(trimmed);
    auto claim = digits ? printedAmountClaim(trimmed) : std::nullopt;
    auto calories = digits ? caloriesIn(trimmed) : std::nullopt;
    out.push_back({std::move(trimmed), *r, std::move(claim), std::move(calories), digits});
  }
  return out;
}

// The static keeps the returned reference valid. bindPrint() takes the check as a parameter, so a
// caller can pass another one.
const PrintedWeightCheck& planningPrintedWeightContact() {
  static const PrintedWeightCheck check = planningWeightAnswer;
  return check;
}

bool bindPrint(Json& record, const std::vector<PrintedText>& printed, const Json& importantRegions,
               const Json& productUnits, const PrintedWeightCheck& weight) {
  // Results of an earlier binding are removed first, so a record that is bound again and fails
  // does not keep an old landmark.
  for (const char* key : {"bound_product_rect", "verified_nutrition_panel", "quantity_landmark", "neighboring_print"})
    record.erase(key);
  if (!printed.empty()) bindObservedPrint(record, importantRegions, productUnits);
  static const Json noRegions = Json::array();
  const PrintedWeightAnswer answer = weight(record, importantRegions.is_array() ? importantRegions : noRegions);
  // A net weight claim is settled by the weight check alone. For other records the landmark search
  // runs, and without any printed text there is nothing to contradict them, so they pass.
  if (!answer.isNetWeightClaim) return printed.empty() || bindQuantityLandmark(record, printed);
  if (!answer.contact) return false;
  const QRectF contact = *answer.contact;
  std::vector<QRectF> neighbours;
  // Neighbours are prints with a digit that touch the enlarged contact area but not the contact
  // itself.
  for (const PrintedText& p : printed)
    if (p.hasDigit && !overlaps(p.rect, contact) && overlaps(p.rect, grown(contact, kNeighbourReach)))
      neighbours.push_back(p.rect);
  record["quantity_landmark"] = rectMap(contact);
  record["neighboring_print"] = rectMaps(neighbours);
  return true;
}

// Changes the record only when one print fits the target and repeats a caption; in all other cases
// it stays as it was. Records with a contact patch or alternate patches are left alone.
void bindObservedPrint(Json& record, const Json& importantRegions, const Json& productUnits) {
  if (!isPrintedDetail(record) || !fieldIsTrue(record, "visible")) return;
  if (!field(record, "contact_patch").is_null()) return;
  const Json& alternates = field(record, "alternate_contact_patches");
  if (!alternates.is_null() && !(alternates.is_array() && alternates.empty())) return;
  const auto target = validFeatureRect(field(record, "target"));
  if (!target || !field(record, "captions").is_array()) return;

  const std::vector<std::string> captions = textCaptions(record);
  std::vector<std::string> captionKeys;
  for (const std::string& c : captions) captionKeys.push_back(wordKey(c));

  const Json* chosen = nullptr;
  std::string chosenKey;
  for (const Json& entry : arr(importantRegions)) {
    if (!entry.is_object() || !fieldIsText(entry, "kind", "print") || !field(entry, "printed_text").is_string()) continue;
    const auto r = validFeatureRect(field(entry, "rect"));
    if (!r || !overlaps(*r, *target) || unionCover(*r, *target) < kPrintCover) continue;
    if (chosen) return;  // two prints fit the target: it is ambiguous
    const std::string key = wordKey(field(entry, "printed_text").get<std::string>());
    // A fitting print whose words match no caption ends the search; no other print is tried in its
    // place.
    if (key.empty() || std::find(captionKeys.begin(), captionKeys.end(), key) == captionKeys.end()) return;
    const Json& owner = field(record, "owner_id");
    // If the record names an owner, exactly one product unit must have that id and the print must
    // lie within it, so print on a neighbouring unit is not taken.
    if (!owner.is_null()) {
      const Json* unit = nullptr;
      int units = 0;
      for (const Json& u : arr(productUnits)) {
        if (u.is_object() && fieldEquals(u, "id", owner)) {
          unit = &u;
          ++units;
        }
      }
      if (!productUnits.is_array() || units != 1) return;
      const auto unitRect = validFeatureRect(field(*unit, "rect"));
      if (!unitRect || !liesWithin(*r, *unitRect)) return;
    }
    chosen = &entry;
    chosenKey = key;
  }
  if (!chosen) return;
  // Cannot come out empty, since the chosen key was found among these same captions.
  Json kept = Json::array();
  for (const std::string& c : captions)
    if (wordKey(c) == chosenKey) kept.push_back(c);
  record["target"] = field(*chosen, "rect");
  record["captions"] = std::move(kept);
}

// Returns true when there is nothing to check as well as when a landmark was stored; false means
// that the print contradicts the captions or leaves them ambiguous.
bool bindQuantityLandmark(Json& record, const std::vector<PrintedText>& printed) {
  static const KorvelRegex& panelHeading =
      korvelPattern<"^nutrition facts(?: (?:table|panel|label))?$", RegexFlag::CaseInsensitive>();
  if (!fieldIsTrue(record, "visible") || !isPrintedDetail(record)) return true;
  const auto target = validFeatureRect(field(record, "target"));
  if (!target || !field(record, "captions").is_array()) return true;
  const std::vector<std::string> captions = textCaptions(record);
  // Sets, so a number that two captions repeat counts once in the size checks below.
  std::set<std::string> numbers;
  std::set<std::string> calories;
  std::set<std::string> captionClaims;
  for (const std::string& c : captions) {
    for (std::string& n : numberTokens(c)) numbers.insert(std::move(n));
    if (auto amount = caloriesIn(c)) calories.insert(*amount);
    if (auto claim = printedAmountClaim(c)) captionClaims.insert(*claim);
  }
  if (numbers.empty()) return true;

  std::optional<QRectF> panel;
  if (!calories.empty()) {
    for (const PrintedText& p : printed) {
      if (!panelHeading.test(p.text)) continue;
      const auto shared = intersection(p.rect, *target);
      // The heading's print and the target must cover each other to at least 0.8, so the target is
      // the panel as a whole and not a line in it.
      if (shared && area(*shared) >= kPrintCover * area(*target) && area(*shared) >= kPrintCover * area(p.rect)) {
        panel = p.rect;
        break;
      }
    }
  }
  std::vector<QRectF> caloriePrints;
  if (panel && calories.size() == 1) {
    for (const PrintedText& p : printed) {
      // A calorie line must be less than half as high as the panel, which keeps a print that spans
      // the whole panel from passing as the line.
      if (p.calories && *p.calories == *calories.begin() && liesWithin(p.rect, grown(*panel, kInsideSlack)) &&
          p.rect.height() < panel->height() / 2)
        addDistinct(caloriePrints, p.rect);
    }
  }
  if (panel && caloriePrints.size() != 1) {
    // No single calorie line on the panel: the calorie captions cannot be bound, the others may be.
    Json remaining = Json::array();
    for (const std::string& c : captions)
      if (!caloriesIn(c)) remaining.push_back(c);
    if (remaining.empty()) return false;
    record["captions"] = std::move(remaining);
    record["verified_nutrition_panel"] = true;
    // The second pass finds no calorie captions, so it looks for no panel and cannot come back
    // here.
    return bindQuantityLandmark(record, printed);
  }

  // A calorie line found on the panel decides the number, even beside other numbers. Without one,
  // captions with the numbers 12 and 5 pass unbound.
  std::string sought;
  if (caloriePrints.size() == 1) {
    sought = *calories.begin();
  } else if (numbers.size() == 1) {
    sought = *numbers.begin();
  } else {
    return true;  // several numbers and nothing to tell them apart
  }

  std::vector<QRectF> hits = caloriePrints;
  std::set<std::string> matched;
  std::vector<QRectF> neighbours;
  const QRectF inside = grown(*target, kInsideSlack);
  const QRectF near = grown(*target, kNeighbourReach);
  for (const PrintedText& p : printed) {
    const bool claimed = p.claim && captionClaims.count(*p.claim);
    // A print matches if its whole text is the number or if it makes the same amount claim as a
    // caption, and it must lie inside the target, give or take the slack.
    if ((p.text == sought || claimed) && liesWithin(p.rect, inside)) {
      addDistinct(hits, p.rect);
      if (claimed) matched.insert(*p.claim);
      continue;
    }
    if (p.hasDigit && p.text != sought && overlaps(p.rect, near)) addDistinct(neighbours, p.rect);
  }

  if (hits.size() == 1) {
    const QRectF landmark = hits.front();
    // When the print was recognised by its claim, captions without that claim go, since the
    // landmark does not support them.
    if (!matched.empty()) {
      Json kept = Json::array();
      for (const std::string& c : captions) {
        const auto claim = printedAmountClaim(c);
        if (claim && matched.count(*claim)) kept.push_back(c);
      }
      record["captions"] = std::move(kept);
    }
    std::vector<QRectF> clear;
    for (const QRectF& n : neighbours)
      if (!overlaps(n, landmark)) clear.push_back(n);
    record["quantity_landmark"] = rectMap(landmark);
    record["neighboring_print"] = rectMaps(clear);
    return true;
  }
  if (hits.empty()) {
    // Another number printed inside the target: the claimed one is not what the target shows.
    return std::none_of(neighbours.begin(), neighbours.end(),
                        [&](const QRectF& n) { return containsPoint(*target, centreOf(n)); });
  }
  // Two or more different prints match, so no single one can be named as the landmark.
  return false;
}

}  // namespace korvel::fit_detail
