/*
 * Condenses the result of a callout fit into a small JSON record and reads such a record back.
 * Data goes from an AiCalloutFit through fromFit into the diagnostics and from there through
 * toJson. Writing shortens over-long texts, while reading refuses them, so both sides use the same
 * limits of 150 and 240 UTF-16 units. The cap on omissions is applied when copying, writing and
 * reading.
 */
#include "overlay/model/callout_fit.h"

#include "base/text_units.h"

#include <cmath>

namespace korvel {

namespace {

// The first `units` UTF-16 units; a surrogate pair is never split.
std::string firstUnits(const std::string& text, qsizetype units) {
  // A text never has more UTF-16 units than UTF-8 bytes, so a short one needs no conversion.
  if (qsizetype(text.size()) <= units) return text;
  QString wide = qtext(text);
  // Non-ASCII text has more bytes than units, so it can pass the byte test above and still be
  // short enough.
  if (wide.size() <= units) return text;
  // If the cut falls inside a pair, the high half goes too: with a limit of 150 and a pair at
  // units 150 and 151, 149 units remain.
  if (wide.at(units - 1).isHighSurrogate()) --units;
  return utf8(wide.left(units));
}

// Counts in the units that firstUnits cuts by, so a shortened text passes. An empty text fails.
bool unitsWithin(const Json& value, std::size_t most) {
  if (!value.is_string()) return false;
  const std::size_t units = utf16Length(value.get_ref<const std::string&>());
  return units >= 1 && units <= most;
}

// Clamps while the number is still a double, because casting one beyond the int64 range is
// undefined. 2.9 gives 2, -3 gives 0 and 5e12 gives 1e9.
std::int64_t conflictCount(const Json& value) {
  if (!value.is_number()) return 0;
  const double number = value.get<double>();
  if (!std::isfinite(number)) return 0;
  return std::int64_t(std::clamp(std::trunc(number), 0.0, 1'000'000'000.0));
}

}  // namespace

// Built by appending (the keys are distinct): a braced list would copy every value once more,
// and the ordered map's operator[] searches the keys before each insert.
Json CaptionOmission::toJson() const {
  Json::object_t map;
  map.reserve(3);
  map.emplace_back("feature_id", firstUnits(featureId_, 150));
  map.emplace_back("caption", firstUnits(caption_, 240));
  map.emplace_back("reason", "collision");
  return Json(std::move(map));
}

// An empty id or caption, which toJson writes as it stands, is refused here.
std::optional<CaptionOmission> CaptionOmission::fromJson(const Json& value) {
  if (!value.is_object() || field(value, "reason") != "collision") return std::nullopt;
  const Json& featureId = field(value, "feature_id");
  const Json& caption = field(value, "caption");
  if (!unitsWithin(featureId, 150) || !unitsWithin(caption, 240)) return std::nullopt;
  return CaptionOmission(featureId.get<std::string>(), caption.get<std::string>());
}

CalloutFitDiagnostics CalloutFitDiagnostics::fromFit(const AiCalloutFit& fit) {
  CalloutFitDiagnostics diagnostics;
  diagnostics.detectedLayoutConflicts = fit.detectedLayoutConflicts;
  diagnostics.layoutConflicts = fit.layoutConflicts;
  for (std::size_t i = 0; i < fit.omittedCopy.size() && i < kMaxDiagnosedOmissions; ++i)
    diagnostics.omittedCopy.push_back(fit.omittedCopy[i]);
  diagnostics.usedCompactFact = fit.usedCompactFact;
  return diagnostics;
}

Json CalloutFitDiagnostics::toJson() const {
  Json omissions = Json::array();
  // The field is public and may hold more entries than fromFit put there, so the cap is applied
  // again.
  for (std::size_t i = 0; i < omittedCopy.size() && i < kMaxDiagnosedOmissions; ++i)
    omissions.push_back(omittedCopy[i].toJson());
  Json::object_t map;
  map.reserve(4);
  map.emplace_back("detected_layout_conflicts", detectedLayoutConflicts);
  map.emplace_back("layout_conflicts", layoutConflicts);
  map.emplace_back("omitted_copy", std::move(omissions));
  map.emplace_back("used_compact_fact", usedCompactFact);
  return Json(std::move(map));
}

CalloutFitDiagnostics CalloutFitDiagnostics::fromJson(const Json& map) {
  CalloutFitDiagnostics diagnostics;
  diagnostics.detectedLayoutConflicts = conflictCount(field(map, "detected_layout_conflicts"));
  diagnostics.layoutConflicts = conflictCount(field(map, "layout_conflicts"));
  const Json& omissions = field(map, "omitted_copy");
  if (omissions.is_array()) {
    // The cap counts the entries looked at, not those accepted: a bad entry followed by two good
    // ones yields one omission.
    for (std::size_t i = 0; i < omissions.size() && i < kMaxDiagnosedOmissions; ++i)
      if (auto omission = CaptionOmission::fromJson(omissions[i])) diagnostics.omittedCopy.push_back(std::move(*omission));
  }
  diagnostics.usedCompactFact = field(map, "used_compact_fact") == true;
  return diagnostics;
}

}  // namespace korvel
