/*
 * Salvages a photo plan from JSON that may be partly malformed, so one bad item, target or region
 * costs only itself or is rebuilt from defaults. Callouts and targets grow as parallel lists, and
 * a shared incomplete flag is raised by repairs along the way and never lowered again. When fewer
 * than two callouts survive, fallback texts fill the gap. A separate function derives short texts
 * from a project's product title and variant name, in the form the recovery takes as fallbacks.
 */
#include "overlay/fit/recovered_photo_plan.h"

#include "base/format_exception.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// Caps both the planned items and the protected regions that are read.
constexpr std::size_t kMaxItems = kMaxCalloutEntries;
constexpr std::size_t kLongestText = 180;
constexpr std::size_t kCutText = 179;  // with the ellipsis the text stays within 180
constexpr std::size_t kLongestFallback = 80;
const QString kEllipsis = QStringLiteral("\u2026");

// The first `count` code points of a text.
QString firstCodePoints(const QString& text, std::size_t count) {
  QList<uint> points = text.toUcs4();
  // Shrinks only; resizing a shorter list upwards would pad the text with null characters. Working
  // in UTF-32 keeps a surrogate pair from being split.
  if (points.size() > qsizetype(count)) points.resize(qsizetype(count));
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

// Expects trimmed text. Up to 180 code points pass unchanged; a longer text is cut to 179, then
// back to the last space, and gets an ellipsis. If that space is at index 170, 170 units and the
// ellipsis remain. Without a space the cut falls inside the word. The flag is only ever set here,
// so earlier findings survive.
std::string shortenedText(const std::string& trimmed, bool& incomplete) {
  if (codePointLength(trimmed) <= kLongestText) return trimmed;
  QString prefix = firstCodePoints(qtext(trimmed), kCutText);
  qsizetype space = prefix.lastIndexOf(QLatin1Char(' '));
  if (space > 0) prefix.truncate(space);
  incomplete = true;
  return utf8(prefix + kEllipsis);
}

// Infinity and NaN count as absent, because clamping a NaN would hand the NaN on.
std::optional<double> finiteNumber(const Json& item, const char* key) {
  const Json& value = field(item, key);
  if (!value.is_number()) return std::nullopt;
  double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

PhotoCallout defaultCallout(std::string text) {
  PhotoCalloutOptions options;
  options.size = 0.062;
  options.rotation = 0;
  return PhotoCallout(std::move(text), options);
}

// Written as positive comparisons, so a NaN coordinate fails the test.
bool unitPoint(QPointF p) { return p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1; }

// A callout parsed with the manual ranges, brought back within the automatic ones so that its own
// strict form accepts it again once the flag is cleared.
PhotoCallout withoutManualPlacement(PhotoCallout callout) {
  PhotoCalloutOptions options;
  options.calloutId = callout.calloutId();
  options.x = std::clamp(callout.x(), 0.0, 1.0);
  options.y = std::clamp(callout.y(), 0.0, 1.0);
  options.width = callout.width();
  options.size = std::clamp(callout.size(), 0.03, 0.09);
  options.rotation = std::clamp(callout.rotation(), -30.0, 30.0);
  options.arrowWidth = callout.arrowWidth();
  // The arrow is kept or dropped as a unit: clamping single points would bend it and move its tip.
  // Size and rotation are clamped instead, so 0.12 becomes 0.09 and 45 degrees become 30.
  if (const auto& arrow = callout.arrow();
      arrow && unitPoint(arrow->start) && unitPoint(arrow->control) && unitPoint(arrow->end)) {
    options.arrow = arrow;
  }
  options.manualPlacement = false;
  options.preserveFontSize = callout.preserveFontSize();
  return PhotoCallout(callout.text(), options);
}

// A callout made from the item's raw numbers after the strict form refused it.
PhotoCallout rawCallout(const Json& item, std::string text, std::size_t j) {
  // Missing coordinates alternate by item index, so neighbouring items don't land on the same
  // spot. Item 0 with no x and a y of 1.4 ends at x 0.27, y 1.0; item 1 with neither goes to 0.7,
  // 0.66.
  bool odd = j % 2 == 1;
  PhotoCalloutOptions options;
  options.x = finiteNumber(item, "x") ? std::clamp(*finiteNumber(item, "x"), 0.0, 1.0) : (odd ? 0.7 : 0.27);
  options.y = finiteNumber(item, "y") ? std::clamp(*finiteNumber(item, "y"), 0.0, 1.0) : (odd ? 0.66 : 0.28);
  options.width = finiteNumber(item, "width") ? std::clamp(*finiteNumber(item, "width"), 0.16, 0.9) : 0.48;
  options.rotation = finiteNumber(item, "rotation") ? std::clamp(*finiteNumber(item, "rotation"), -30.0, 30.0) : 0.0;
  options.size = 0.062;
  const Json& arrow = field(item, "arrow");
  if (arrow.is_object()) {
    try {
      options.arrow = CalloutArrow::fromJson(arrow);
    } catch (const FormatException&) {
      // A type error is one too: the callout goes without an arrow.
    }
  }
  return PhotoCallout(std::move(text), options);
}

std::string lowerTrimmed(std::string_view text) { return utf8(qtext(trimText(text)).toLower()); }

// White space runs as one space, then words while the text stays within 80 code points.
std::string compacted(std::string_view text) {
  std::string spaced = trimText(korvelPattern<"\\s+">().replaceAll(text, " "));
  if (spaced.empty()) return "";
  QStringList words = qtext(spaced).split(QLatin1Char(' '));
  QString first = words.front();
  // Only an overlong first word is cut, to 79 code points plus the ellipsis; otherwise the text
  // ends at a word boundary with no mark.
  if (std::size_t(first.toUcs4().size()) > kLongestFallback) return utf8(firstCodePoints(first, kLongestFallback - 1) + kEllipsis);
  QString result = first;
  for (qsizetype i = 1; i < words.size(); ++i) {
    QString joined = result + QLatin1Char(' ') + words[i];
    // Stops at the first word that doesn't fit, even if a later one would. With 78 code points so
    // far, a three-letter word would make 82 including the space, so the result stays at 78.
    if (std::size_t(joined.toUcs4().size()) > kLongestFallback) break;
    result = joined;
  }
  return utf8(result);
}

}  // namespace

RecoveredPhotoPlan recoverCompletedPhotoPlan(const Json& planned, const std::vector<std::string>& fallbackTexts,
                                             const Json& protectedRegions, const Json& targets) {
  std::size_t itemCount = planned.is_array() ? std::min(planned.size(), kMaxItems) : 0;
  // An empty array counts as incomplete from the start, just like a value that isn't an array.
  bool incomplete = !(planned.is_array() && !planned.empty());
  std::vector<PhotoCallout> callouts;
  std::vector<std::optional<CalloutTarget>> recoveredTargets;

  for (std::size_t j = 0; j < itemCount; ++j) {
    const Json& item = planned[j];
    const Json& rawText = field(item, "text");
    // The type checks must come before the trim, since taking a string reference from a non-string
    // value throws.
    if (!item.is_object() || !rawText.is_string() || trimText(rawText.get_ref<const std::string&>()).empty()) {
      incomplete = true;
      continue;
    }
    std::string text = shortenedText(trimText(rawText.get_ref<const std::string&>()), incomplete);

    std::optional<PhotoCallout> callout;
    try {
      callout = PhotoCallout::fromJson(item);
      if (callout->manualPlacement()) {
        callout = withoutManualPlacement(*callout);
        incomplete = true;
      }
    } catch (const RecordTypeError&) {
      callout = defaultCallout(text);
      incomplete = true;
    } catch (const FormatException&) {
      callout = rawCallout(item, text, j);
      incomplete = true;
    }
    callouts.push_back(std::move(*callout));

    std::optional<CalloutTarget> target;
    // Indexed by the item's position in the plan, not by the number of callouts kept, so a skipped
    // item doesn't shift later targets onto the wrong callout. A null entry simply means no target
    // and leaves the flag alone.
    if (targets.is_array() && targets.size() > j && !targets[j].is_null()) {
      if (targets[j].is_object()) {
        try {
          target = CalloutTarget::fromJson(targets[j]);
        } catch (const FormatException&) {
          incomplete = true;
        }
      } else {
        incomplete = true;
      }
    }
    // Added even when empty, to keep this list in step with the callouts.
    recoveredTargets.push_back(std::move(target));
  }

  // Fills up to two callouts, ignoring texts that match an existing one apart from case and outer
  // white space. With "Oak Mug" present, "oak mug " is skipped and "Blue" is added. If the
  // fallbacks run out, the plan keeps fewer than two.
  if (callouts.size() < 2) {
    for (const std::string& fallback : fallbackTexts) {
      if (callouts.size() >= 2) break;
      if (trimText(fallback).empty()) continue;
      std::string key = lowerTrimmed(fallback);
      bool repeated = std::any_of(callouts.begin(), callouts.end(),
                                  [&](const PhotoCallout& c) { return lowerTrimmed(c.text()) == key; });
      if (repeated) continue;
      callouts.push_back(defaultCallout(fallback));
      recoveredTargets.emplace_back();
      incomplete = true;
    }
  }

  std::vector<QRectF> protectedRects;
  if (protectedRegions.is_array()) {
    std::size_t count = std::min(protectedRegions.size(), kMaxItems);
    for (std::size_t i = 0; i < count; ++i) {
      const Json& entry = protectedRegions[i];
      if (!entry.is_object()) {
        incomplete = true;
        continue;
      }
      try {
        // Each entry is parsed as its own one-element array, so a malformed region loses only
        // itself rather than the entire list.
        std::vector<QRectF> rects = parseProtectedRegions(Json::array({entry}));
        protectedRects.insert(protectedRects.end(), rects.begin(), rects.end());
      } catch (const FormatException&) {
        incomplete = true;
      }
    }
  } else if (!protectedRegions.is_null()) {
    incomplete = true;
  }

  // The length check counts the skipped items too.
  if (!targets.is_null() && (!targets.is_array() || targets.size() != itemCount)) incomplete = true;

  return RecoveredPhotoPlan(std::move(callouts), std::move(recoveredTargets), std::move(protectedRects), incomplete);
}

std::vector<std::string> verifiedOverlayFallbackTexts(const Json& project) {
  const Json& product = field(project, "product");
  const Json& variant = field(project, "variant");
  const Json& title = field(product, "title");
  const Json& name = field(variant, "name");
  std::vector<std::string> texts;

  if (title.is_string() && !trimText(title.get_ref<const std::string&>()).empty()) {
    QString whole = qtext(title.get_ref<const std::string&>());
    // Keeps what precedes the first spaced bar, spaced en dash, or comma followed by white space:
    // "Trail Mug | Blue, 12 oz" gives "Trail Mug". A comma inside "1,000" doesn't cut. A title
    // that starts with a separator can leave nothing, hence the empty check below.
    if (auto cut = korvelPattern<"\\s[|\u2013]\\s|,\\s">().firstMatch(whole)) whole.truncate(cut->start());
    std::string head = compacted(utf8(whole));
    if (!head.empty()) texts.push_back(std::move(head));
  }

  if (!name.is_string()) return texts;
  std::string trimmedName = trimText(name.get_ref<const std::string&>());
  if (trimmedName.empty()) return texts;
  // The pattern is anchored at both ends, so "Standard" is dropped as saying nothing about the
  // product while "Standard Blue" stays.
  if (korvelPattern<"^(default|as pictured|as shown|standard)$", RegexFlag::CaseInsensitive>().test(trimmedName)) return texts;
  if (qtext(trimmedName).toLower().startsWith(QStringLiteral("as pictured in"))) return texts;
  std::string variantText = compacted(trimmedName);
  if (variantText.empty()) return texts;
  std::string key = utf8(qtext(variantText).toLower());
  // Compared after compacting and lower-casing, so a variant that merely repeats the title's head
  // isn't listed twice.
  bool repeated = std::any_of(texts.begin(), texts.end(),
                              [&](const std::string& t) { return utf8(qtext(t).toLower()) == key; });
  if (!repeated) texts.push_back(std::move(variantText));
  return texts;
}

}  // namespace korvel
