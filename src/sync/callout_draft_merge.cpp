/*
 * Merges three versions of one slide's draft layer by layer, or gives null when that cannot be
 * done. mergeableDraft takes the draft out of each group, frameOf and calloutIds check that the
 * three are built alike, and mergeOrThrow then picks each layer from the side that changed it. The
 * result gets a new revision and a request id made from calloutMergeHash, which uses normalised to
 * make numbers independent of their JSON type.
 */
#include "sync/callout_draft_merge.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "overlay/model/slide_overlay.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_set>

namespace korvel {

namespace {

const std::unordered_set<std::string>& allowedDraftKeys() {
  static const std::unordered_set<std::string> keys{"version", "revision",   "base_revision", "source_asset",
                                                     "request_id", "layers", "updated"};
  return keys;
}

// With the keys mergeableDraft lets through, the frame is version, base_revision and source_asset.
// These must agree in all three drafts; the excluded keys are merged or made anew.
bool inFrame(const std::string& key) {
  return key != "layers" && key != "revision" && key != "request_id" && key != "updated";
}

Json frameOf(const Json& draft) {
  Json frame = Json::object();
  for (auto it = draft.begin(); it != draft.end(); ++it)
    if (inFrame(it.key())) frame[it.key()] = it.value();
  return frame;
}

// The draft of a draft group that may take part, or nullopt.
std::optional<Json> mergeableDraft(const Json& group, const Json& slideId) {
  if (!group.is_object() || field(group, "kind") != "draft" || !korvelValuesEqual(field(group, "slide_id"), slideId))
    return std::nullopt;
  const Json& values = field(group, "values");
  // Exactly one value is accepted. A group with empty values, from a slide without a draft, ends
  // the merge here, so a draft removed on one side and edited on the other stays a conflict.
  if (!values.is_object() || values.size() != 1 || !values.contains("overlay_draft")) return std::nullopt;
  const Json& draft = values["overlay_draft"];
  if (!draft.is_object()) return std::nullopt;
  validateOverlayDraft(draft);
  for (auto it = draft.begin(); it != draft.end(); ++it)
    if (!allowedDraftKeys().count(it.key())) return std::nullopt;
  return draft;
}

// The ids come back in layer order. A missing, malformed or repeated id gives nullopt, since the
// layers could not be paired by it.
std::optional<std::vector<std::string>> calloutIds(const Json& draft) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const Json& layer : arr(field(draft, "layers"))) {
    const Json& id = field(layer, "callout_id");
    if (!isIdentityToken(id) || !seen.insert(id.get<std::string>()).second) return std::nullopt;
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

Json mergeOrThrow(const Json& b, const Json& l, const Json& n) {
  const Json& slideId = field(b, "slide_id");
  const auto base = mergeableDraft(b, slideId);
  const auto local = mergeableDraft(l, slideId);
  const auto incoming = mergeableDraft(n, slideId);
  if (!base || !local || !incoming) return nullptr;

  const Json frame = frameOf(*base);
  if (!korvelValuesEqual(frame, frameOf(*local)) || !korvelValuesEqual(frame, frameOf(*incoming))) return nullptr;

  const auto baseIds = calloutIds(*base), localIds = calloutIds(*local), incomingIds = calloutIds(*incoming);
  // The lists are compared in order, so a callout added, removed or moved on one side refuses the
  // merge, and index i below means the same callout in all three drafts.
  if (!baseIds || !localIds || !incomingIds || *baseIds != *localIds || *baseIds != *incomingIds) return nullptr;

  Json layers = Json::array();
  const Json &bl = (*base)["layers"], &ll = (*local)["layers"], &nl = (*incoming)["layers"];
  // With base [A, B], local [A2, B] and incoming [A, B2] the layers become [A2, B2]. Had both
  // sides changed A differently, the whole merge would be null.
  for (std::size_t i = 0; i < bl.size(); ++i) {
    if (korvelValuesEqual(ll[i], nl[i]) || korvelValuesEqual(nl[i], bl[i]))
      layers.push_back(ll[i]);
    else if (korvelValuesEqual(ll[i], bl[i]))
      layers.push_back(nl[i]);
    else
      return nullptr;
  }

  // Takes the largest of the three values with its JSON number type; null is skipped, and if none
  // is above 0 it stays 0. So 5, null and 7.5 give 7.5.
  Json updated = 0;
  for (const Json* draft : {&*base, &*local, &*incoming}) {
    const Json& value = field(*draft, "updated");
    if (value.is_null()) continue;
    if (!value.is_number() || !std::isfinite(value.get<double>())) return nullptr;
    if (value.get<double>() > updated.get<double>()) updated = value;
  }

  Json merged = frame;
  merged["layers"] = std::move(layers);
  // A revision with no successor (a peer's draft at the top of the range) cannot be merged into.
  const Json& localRevision = (*local)["revision"];
  const Json& incomingRevision = (*incoming)["revision"];
  constexpr auto kLastRevision = std::numeric_limits<std::int64_t>::max();
  for (const Json* revision : {&localRevision, &incomingRevision}) {
    if (revision->is_number_unsigned() && revision->get<std::uint64_t>() >= std::uint64_t(kLastRevision)) return nullptr;
    if (revision->is_number_integer() && revision->get<std::int64_t>() == kLastRevision) return nullptr;
  }
  // The result lies above both sides: revisions 4 and 6 give 7. The check before this keeps the +
  // 1 from overflowing.
  merged["revision"] = std::max(localRevision.get<std::int64_t>(), incomingRevision.get<std::int64_t>()) + 1;
  // Hashed before request_id and updated are set, so the id depends on frame, layers and revision,
  // and different updated values do not change it.
  merged["request_id"] = "merge-" + calloutMergeHash(merged);
  merged["updated"] = updated;
  validateOverlayDraft(merged);
  return Json{{"slide_id", slideId}, {"kind", "draft"}, {"values", Json{{"overlay_draft", std::move(merged)}}}};
}

std::string integerText(double integral) {
  if (integral == 0) return "0";
  // The largest finite double has 309 digits before the point, so this holds it together with a
  // sign. Negative zero was already written as "0" above.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, integral, std::chars_format::fixed, 0);
  return std::string(buffer, result.ptr);
}

// Both 2 and 2.0 become ["integer", "2"], while 0.5 becomes ["float64", "3fe0000000000000"], its
// bit pattern. Infinity and NaN are written as bit patterns too.
Json normalised(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer: return Json::array({"integer", std::to_string(value.get<std::int64_t>())});
    case Json::value_t::number_unsigned: return Json::array({"integer", std::to_string(value.get<std::uint64_t>())});
    case Json::value_t::number_float: {
      const double v = value.get<double>();
      if (std::isfinite(v) && std::trunc(v) == v) return Json::array({"integer", integerText(v)});
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
      return Json::array({"float64", std::string(hex)});
    }
    case Json::value_t::array: {
      Json out = Json::array();
      for (const Json& element : value) out.push_back(normalised(element));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = normalised(it.value());
      return out;
    }
    default: return value;
  }
}

}  // namespace

bool isIdentityToken(const Json& value) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  return s.size() >= 8 && s.size() <= 100 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
         });
}

// A draft that fails validation or holds a value of the wrong JSON type counts as not mergeable;
// other exceptions pass through.
Json mergeCalloutDraft(const Json& base, const Json& local, const Json& incoming) {
  try {
    return mergeOrThrow(base, local, incoming);
  } catch (const FormatException&) {
    return nullptr;
  } catch (const nlohmann::json::type_error&) {
    return nullptr;
  }
}

std::string calloutMergeHash(const Json& draft) { return canonicalJsonDigest(normalised(draft)); }

}  // namespace korvel
