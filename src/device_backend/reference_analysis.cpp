/*
 * Asks a text AI to inspect a project's candidate product photos and turns the reply into the
 * project's chosen references. The project's `reference_analysis` status steers the flow:
 * "complete" returns at once, "running" and "failed" refuse, and otherwise the project is marked
 * running and committed before the request is sent. The photos and listing texts go out as one
 * request; the reply is decoded, checked entry by entry, reduced to a selection and written back.
 * A failure is stored as "failed" and thrown on. The project is looked up again after waits,
 * because references into it must not be held across them.
 */
#include "device_backend/reference_analysis.h"

#include "base/api_exception.h"
#include "base/assets.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "device_backend/caption_rules.h"
#include "device_backend/device_assets.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

namespace {

// A longer list is not cut to this length; the image loses all its component names.
constexpr std::size_t kMaxComponents = 24;
constexpr std::size_t kComponentMaxCodePoints = 96;
// The limit for accepting an entry. A longer description makes the whole entry invalid, while an
// accepted one is cut to the shorter stored length below.
constexpr std::size_t kDescriptionMaxUnits = 500;
constexpr std::size_t kStoredDescriptionUnits = 240;
constexpr std::size_t kFeaturesUnits = 3'000;
constexpr std::size_t kListingContextUnits = 1'500;
constexpr int kInspectionPhotoSide = 1'024;
constexpr std::int64_t kInspectionOutputTokens = 12'000;

// "extra" is also the view given to replaced entries, and it bars an image other than the first
// from selection.
const std::array<const char*, 7> kViews = {"front", "back", "side", "top", "detail", "extra", "component"};
const std::array<const char*, 3> kMatches = {"same", "different", "uncertain"};
const std::array<const char*, 3> kConfidences = {"high", "medium", "low"};

template <std::size_t N>
bool oneOf(const Json& value, const std::array<const char*, N>& set) {
  return value.is_string() && std::any_of(set.begin(), set.end(), [&](const char* v) { return value == Json(v); });
}

// An integer, an integral real number or (when `texts`) a text of an integer; else none.
std::optional<std::int64_t> wholeNumber(const Json& value, bool texts) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The bound lies below 2^53, where doubles still hold each whole number exactly and the cast
    // cannot overflow. So 3.0 gives 3, while 3.5 and infinity give none.
    if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9e15) return std::int64_t(d);
    return std::nullopt;
  }
  if (texts && value.is_string()) {
    // At most 15 digits fit in 64 bits, so the conversion below cannot run out of range.
    static const KorvelRegex& pattern = korvelPattern<R"(^-?\d{1,15}$)">();
    const std::string& s = value.get_ref<const std::string&>();
    if (pattern.test(s)) return std::stoll(s);
  }
  return std::nullopt;
}

// A missing or unknown confidence counts as not confident, the same as "low".
bool confident(const Json& entry) {
  return fieldIsText(entry, "confidence", "high") || fieldIsText(entry, "confidence", "medium");
}

// Makes names comparable: "  blue   cup " becomes "blue cup".
std::string collapsed(const std::string& text) {
  static const KorvelRegex& blanks = korvelPattern<R"(\s+)">();
  return blanks.replaceAll(trimText(text), " ");
}

// Text of a value that should be text: lists of texts joined by line breaks, other values as JSON.
std::string asText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  if (value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); })) {
    std::string joined;
    // The break is added only once something has been joined, so empty texts at the start leave no
    // blank lines.
    for (const Json& v : value) joined += (joined.empty() ? "" : "\n") + v.get<std::string>();
    return joined;
  }
  return writeJson(value);
}

struct SpecCache {
  std::mutex lock;
  std::optional<Json> value;
};

}  // namespace

// The lock covers the first read, so concurrent callers load the file once. A failed read leaves
// the cache empty and the next call tries again. Once set, the value is not replaced, which is why
// the returned reference stays usable after the lock is released.
const Json& ReferenceAnalysis::spec() {
  static SpecCache cache;
  std::lock_guard<std::mutex> guard(cache.lock);
  if (!cache.value) {
    QFile file(assetPath("reference_spec.json"));
    if (!file.open(QIODevice::ReadOnly)) throw ApiException(inspection_text::kSpecUnreadable);
    std::optional<Json> decoded = parseJson(file.readAll().toStdString());
    if (!decoded || !decoded->is_object()) throw ApiException(inspection_text::kSpecUnreadable);
    cache.value = std::move(*decoded);
  }
  return *cache.value;
}

// Joins the text parts in order before decoding, as one JSON document may be spread over several.
// A refusal in any part reached ends the inspection, even after usable text.
Json ReferenceAnalysis::response(const Json& reply) {
  std::string text;
  for (const Json& item : arr(field(reply, "output"))) {
    for (const Json& part : arr(field(item, "content"))) {
      if (fieldIsText(part, "type", "refusal")) throw ApiException(inspection_text::kUnusable);
      if (fieldIsText(part, "type", "output_text") && field(part, "text").is_string()) {
        text += part["text"].get_ref<const std::string&>();
      }
    }
  }
  std::optional<Json> decoded = parseJson(text);
  if (!decoded) throw ApiException(inspection_text::kUnusable);
  // JSON of another kind becomes an empty object, which parse() then refuses for having no image
  // list.
  return decoded->is_object() ? std::move(*decoded) : Json::object();
}

// Works in three stages: put the entries in candidate order, repair each one, then choose images
// and build the project fields. A wrong numbering fails the whole reply, while a bad entry is only
// replaced and counted.
Json ReferenceAnalysis::parse(const Json& reply, const Json& candidates) {
  const std::size_t n = arr(candidates).size();
  const Json& images = field(reply, "images");
  if (!images.is_array() || images.size() != n) throw ApiException(inspection_text::kIncomplete);
  // A null slot means that image has not been reported yet.
  std::vector<Json> byNumber(n);
  for (const Json& entry : images) {
    if (!entry.is_object()) throw ApiException(inspection_text::kIncomplete);
    const std::optional<std::int64_t> number = wholeNumber(field(entry, "image"), true);
    // With exactly n entries, numbers within 1 to n and no slot filled twice, no image can be
    // missing. For n = 3, the numbers 1, 3, 3 fail at the second 3.
    if (!number || *number < 1 || *number > std::int64_t(n) || !byNumber[std::size_t(*number - 1)].is_null()) {
      throw ApiException(inspection_text::kIncomplete);
    }
    Json copy = entry;
    // The reply may give the number as a text such as "2"; it is stored as an integer.
    copy["image"] = *number;
    byNumber[std::size_t(*number - 1)] = std::move(copy);
  }
  // No candidates and an empty image list pass the count check, so this must come before the first
  // slot is read.
  if (n == 0) throw ApiException(inspection_text::kIncomplete);
  // Image 1 stands for the product itself, so a mismatch there fails everything; "uncertain" is
  // allowed to go on.
  if (fieldIsText(byNumber[0], "match", "different")) throw ApiException(inspection_text::kMainMismatch);

  std::int64_t recoveredEntries = 0;
  std::int64_t recoveredDuplicates = 0;
  std::vector<Json> checked;
  checked.reserve(n);
  // Goes in image order because a duplicate claim is judged against earlier entries that are
  // already checked.
  for (std::size_t i = 0; i < n; ++i) {
    Json entry = byNumber[i];
    const std::int64_t number = std::int64_t(i + 1);
    // Turns a real such as 2.0 into the integer 2, since the check below accepts integers only.
    if (const std::optional<std::int64_t> dup = wholeNumber(field(entry, "duplicate_of"), false);
        dup && field(entry, "duplicate_of").is_number_float()) {
      entry["duplicate_of"] = *dup;
    }
    const Json& dup = field(entry, "duplicate_of");
    const Json& description = field(entry, "description");
    // `i` counts from zero, so the upper bound admits earlier images only: image 3 has i = 2 and
    // may name 1 or 2, or 0 for no duplicate.
    const bool valid = oneOf(field(entry, "view"), kViews) && oneOf(field(entry, "match"), kMatches) &&
                       oneOf(field(entry, "confidence"), kConfidences) && dup.is_number_integer() &&
                       dup.get<std::int64_t>() >= 0 && dup.get<std::int64_t>() <= std::int64_t(i) &&
                       description.is_string() &&
                       utf16Length(description.get_ref<const std::string&>()) <= kDescriptionMaxUnits;
    if (!valid) {
      // These values keep a replaced optional image out of the selection; image 1 is chosen
      // regardless. The assignment also ends the use of `dup` and `description`, which referred
      // into the old entry.
      entry = Json{{"image", number},
                   {"view", "extra"},
                   {"match", "uncertain"},
                   {"confidence", "low"},
                   {"duplicate_of", 0},
                   {"description", i == 0 ? "Selected product identity photo" : "Unverified optional reference excluded"}};
      ++recoveredEntries;
    }
    const Json& componentMatch = field(entry, "component_match");
    if (!(componentMatch == Json("same") || componentMatch == Json("uncertain") || componentMatch == Json("none"))) {
      entry["component_match"] = "none";
    }
    // Decides only whether the component names are kept. Image 1 gets more leeway: an uncertain
    // match still counts if its component match is "same".
    const bool usable = fieldIsText(entry, "match", "same") ||
                        (i == 0 && fieldIsText(entry, "match", "uncertain") &&
                         fieldIsText(entry, "component_match", "same"));

    Json kept = Json::array();
    // Absent or null components are acceptable and simply mean none. An entry replaced above has
    // no such field, so it is not counted as recovered twice.
    const bool present = entry.contains("components") && !entry["components"].is_null();
    const Json& components = field(entry, "components");
    bool wellFormed = !present || (components.is_array() && components.size() <= kMaxComponents);
    if (wellFormed && present) {
      for (const Json& c : components) {
        if (!c.is_string()) {
          // One empty, overlong or non-text name discards the whole list, not just that name.
          wellFormed = false;
          break;
        }
        const std::string name = trimText(c.get_ref<const std::string&>());
        if (name.empty() || codePointLength(name) > kComponentMaxCodePoints) {
          wellFormed = false;
          break;
        }
      }
    }
    if (!wellFormed) {
      ++recoveredEntries;
    } else if (usable && confident(entry) && present) {
      std::set<std::string> seen;
      for (const Json& c : components) {
        std::string name = collapsed(c.get<std::string>());
        // Compared after collapsing, so names that differ only in spacing are kept once.
        if (seen.insert(name).second) kept.push_back(std::move(name));
      }
    }

    const std::int64_t k = field(entry, "duplicate_of").is_number_integer() ? entry["duplicate_of"].get<std::int64_t>() : 0;
    if (k > 0) {
      // In range because the claim was checked to be at most `i`, the number of entries already in
      // `checked`.
      const Json& earlier = checked[std::size_t(k - 1)];
      auto strong = [](const Json& e) {
        return fieldIsText(e, "match", "same") && confident(e) && !fieldIsText(e, "view", "extra");
      };
      if (strong(entry) && strong(earlier)) {
        const Json& earlierComponents = earlier["components"];
        const bool addsNothing = std::all_of(kept.begin(), kept.end(), [&](const Json& c) {
          return std::find(earlierComponents.begin(), earlierComponents.end(), c) != earlierComponents.end();
        });
        // A duplicate claim stands only if the view is the same and no component is new. If image
        // 3 calls itself a duplicate of image 1 but shows "back" against "front", the claim is
        // reset to 0 and the image can be selected. When either entry is weak, the claim is left
        // as it is.
        if (!(field(entry, "view") == field(earlier, "view") && addsNothing)) {
          entry["duplicate_of"] = 0;
          ++recoveredDuplicates;
        }
      }
    }
    entry["components"] = std::move(kept);
    entry["description"] = firstUtf16Units(text(entry, "description"), kStoredDescriptionUnits);
    checked.push_back(std::move(entry));
  }

  // Selection: image 1, then the eligible images by what they add.
  const Json& list = arr(candidates);
  // The user's choice is read from the candidate, not from the reply; both lists share the same
  // index.
  auto userSelected = [&](std::size_t index) { return fieldIsTrue(list[index], "user_selected"); };
  std::vector<std::size_t> eligible;
  for (std::size_t i = 1; i < n; ++i) {
    const Json& e = checked[i];
    // A duplicate is normally left out, but one the user picked stays eligible. The user's choice
    // does not override a poor match, low confidence or an "extra" view.
    if (fieldIsText(e, "match", "same") && confident(e) && !fieldIsText(e, "view", "extra") &&
        (e["duplicate_of"] == Json(0) || userSelected(i))) {
      eligible.push_back(i);
    }
  }
  std::vector<std::size_t> chosen = {0};
  std::set<std::string> coveredViews = {text(checked[0], "view")};
  // Starts empty, without the components of image 1, so a separate photo of a part still counts as
  // adding something.
  std::set<std::string> coveredComponents;
  auto newComponents = [&](std::size_t i) {
    std::vector<std::string> out;
    const Json& e = checked[i];
    // Only a component view or an image with a single component earns credit for components; a
    // wide shot listing several parts earns none.
    if (!(fieldIsText(e, "view", "component") || e["components"].size() == 1)) return out;
    for (const Json& c : e["components"]) {
      if (!coveredComponents.count(c.get<std::string>())) out.push_back(c.get<std::string>());
    }
    return out;
  };
  // Picks one image per round and ranks afresh each time, because every pick changes which views
  // and components are still new.
  while (!eligible.empty() && chosen.size() < rules.max_selected_references) {
    // Order of preference: user's choice, more new components, a new view, high confidence, lower
    // number. With image 1 showing "front" and no new components, image 3 ("back", medium) beats
    // image 2 ("front", high), because the view is compared before confidence. The final index
    // comparison breaks all ties and keeps the result repeatable.
    auto better = [&](std::size_t a, std::size_t b) {
      if (userSelected(a) != userSelected(b)) return userSelected(a);
      const std::size_t na = newComponents(a).size();
      const std::size_t nb = newComponents(b).size();
      if (na != nb) return na > nb;
      const bool va = !coveredViews.count(text(checked[a], "view"));
      const bool vb = !coveredViews.count(text(checked[b], "view"));
      if (va != vb) return va;
      const bool ha = fieldIsText(checked[a], "confidence", "high");
      const bool hb = fieldIsText(checked[b], "confidence", "high");
      if (ha != hb) return ha;
      return a < b;
    };
    auto pick = std::min_element(eligible.begin(), eligible.end(), better);
    // Read before the erase, which invalidates the iterator.
    const std::size_t next = *pick;
    eligible.erase(pick);
    for (const std::string& c : newComponents(next)) coveredComponents.insert(c);
    coveredViews.insert(text(checked[next], "view"));
    chosen.push_back(next);
  }

  // Counts the user's photos left out for whatever reason, a failed check as well as a full
  // selection.
  std::int64_t userExcluded = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (userSelected(i) && std::find(chosen.begin(), chosen.end(), i) == chosen.end()) ++userExcluded;
  }

  Json references = Json::array();
  Json views = Json::array();
  Json selected = Json::array();
  for (std::size_t i : chosen) {
    const Json& e = checked[i];
    // Starts from the candidate, so its path and other fields are carried along and only the
    // inspected ones are overwritten.
    Json view = obj(list[i]);
    const std::string viewName = text(e, "view");
    // Image 1 is the identity whatever its view. Another "front" photo gets the role "extra",
    // while its `view` field still says "front".
    view["role"] = i == 0 ? std::string("identity") : viewName == "front" ? std::string("extra") : viewName;
    view["view"] = viewName;
    view["description"] = e["description"];
    view["confidence"] = e["confidence"];
    view["match"] = e["match"];
    view["component_match"] = e["component_match"];
    view["components"] = e["components"];
    view["source"] = "ai";
    references.push_back(field(view, "path"));
    views.push_back(std::move(view));
    // Numbers count from 1 and follow the order of choice, so the list may read 1, 3, 2.
    selected.push_back(std::int64_t(i + 1));
  }

  // `images` keeps all checked entries, including those not chosen. With 5 candidates and 3
  // chosen, the excluded count is 2.
  Json analysis{{"status", "complete"},
                {"version", rules.version},
                {"model", rules.model},
                {"images", Json(checked)},
                {"selected_images", std::move(selected)},
                {"excluded_count", std::int64_t(n) - std::int64_t(chosen.size())}};
  if (userExcluded > 0) {
    analysis["user_selected_excluded_count"] = userExcluded;
    analysis["selection_warning"] = inspection_text::kSelectionWarning;
  }
  if (recoveredDuplicates > 0) analysis["recovered_duplicate_entries"] = recoveredDuplicates;
  if (recoveredEntries > 0) {
    analysis["recovered_entries"] = recoveredEntries;
    analysis["warning"] = inspection_text::kRecoveredWarning;
  }
  return Json{{"references", std::move(references)},
              {"reference_views", std::move(views)},
              {"reference_analysis", std::move(analysis)}};
}

// ---- The inspection on the library ----

namespace {

// A candidate that cannot be read is not the provider's failure: it ends with the generic text.
Task<Json> candidateParts(std::shared_ptr<MobileKorvel> self, Json candidates) {
  std::vector<std::string> paths;
  for (const Json& c : candidates) {
    const Json& path = field(c, "path");
    if (!path.is_string()) throw std::invalid_argument("A reference candidate has no path.");
    paths.push_back(path.get<std::string>());
  }
  // The call itself and the later wait can each throw, so each has its own handler. Both turn an
  // ApiException into a plain error, which inspectReferencesOn reports with its generic text.
  std::optional<Task<Json>> reading;
  try {
    reading.emplace(self->imageParts(std::move(paths), kInspectionPhotoSide, std::string("high")));
  } catch (const ApiException& e) {
    throw std::runtime_error(e.message());
  }
  std::optional<Json> parts;
  std::optional<std::string> failed;
  try {
    parts = co_await std::move(*reading);
  } catch (const ApiException& e) {
    failed = e.message();
  }
  if (failed) throw std::runtime_error(*failed);
  co_return std::move(*parts);
}

// Where the inspection keeps the text AI's raw reply before using it: the one its record names
// (a reply kept before a restart), else a new one; none for a project id the receipt rule refuses.
std::optional<std::string> inspectionReceipt(const std::string& projectId, const Json& entry) {
  // Reusing the recorded path lets a reply kept there be found again; a name that fails the path
  // rule is replaced by a new one.
  const Json& named = field(entry, "response_asset");
  if (named.is_string() && korvelReceiptPathValid(named.get_ref<const std::string&>()))
    return named.get<std::string>();
  std::string path = "receipts/" + projectId + "/inspection-" + newKorvelRecordId() + "-response.json";
  if (!korvelReceiptPathValid(path)) return std::nullopt;
  return path;
}

// Steps 3 to 8, on the stored project looked up by id after every wait.
Task<> inspectStored(std::shared_ptr<MobileKorvel> self, std::string projectId, Json requestId,
                     std::optional<std::string> receipt) {
  const Json& spec = ReferenceAnalysis::spec();
  Json candidates;
  Json context;
  {
    const Json& project = self->project(projectId);
    const Json& stored = field(project, "reference_candidates");
    // An empty or missing candidate list falls back to the project's existing reference views. The
    // list is copied, so later changes to the project do not alter what is inspected.
    candidates = stored.is_array() && !stored.empty() ? stored : arr(field(project, "reference_views"));
    const double limit = number(spec, "max_candidates", double(ReferenceAnalysis::rules.max_candidates));
    if (candidates.empty() || double(candidates.size()) > limit) throw ApiException(inspection_text::kNoInventory);
    const Json& product = field(project, "product");
    const Json& variant = field(project, "variant");
    context = Json{{"product", text(product, "title")},
                   {"selected_variant", text(variant, "name")},
                   {"image_count", candidates.size()},
                   {"listing_features", firstUtf16Units(asText(field(product, "features")), kFeaturesUnits)},
                   {"selected_variant_features", firstUtf16Units(asText(field(variant, "features")), kFeaturesUnits)},
                   {"listing_context", firstUtf16Units(asText(field(product, "description")), kListingContextUnits)}};
  }
  Json input = Json::array({Json{{"type", "input_text"}, {"text", writeJson(context)}}});
  Task<Json> reading = candidateParts(self, candidates);
  Json parts = co_await std::move(reading);
  // Each photo follows a label with its number, which is how the reply's `image` values refer back
  // to the candidates. Three candidates give 7 items: the context, then three pairs.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    input.push_back(Json{{"type", "input_text"}, {"text", "Image " + std::to_string(i + 1)}});
    input.push_back(std::move(parts[i]));
  }
  // Drops the emptied list, which would otherwise stay in the coroutine's frame during the long
  // request.
  parts = Json();
  Json request = CaptionRules::payload(text(spec, "instructions"), std::move(input), obj(field(spec, "schema")),
                                       "product_reference_inventory", self->textModel());
  request["max_output_tokens"] = kInspectionOutputTokens;
  Task<Json> asking = self->completeText(std::move(request), std::move(receipt));
  const Json reply = co_await std::move(asking);
  // A reply that ended early could still hold decodable text, so the status is checked before it
  // is parsed.
  if (!fieldIsText(reply, "status", "completed")) throw ApiException(inspection_text::kIncomplete);

  // Uses the same copy of the candidates that was sent, so the numbers still fit if the project
  // changed during the wait.
  Json result = ReferenceAnalysis::parse(ReferenceAnalysis::response(reply), candidates);
  result["reference_analysis"]["usage"] = field(reply, "usage");
  result["reference_analysis"]["request_id"] = requestId;
  {
    // A fresh lookup after the waits, with no wait inside the block, so the fields change
    // together. Replacing the analysis whole also drops the receipt name stored with the running
    // mark.
    Json& project = self->project(projectId);
    project["references"] = std::move(result["references"]);
    project["reference_views"] = std::move(result["reference_views"]);
    project["reference_analysis"] = std::move(result["reference_analysis"]);
    project["updated"] = appClock().epochSeconds();
  }
  // New references make a finished shot plan stale; the marker may await, so no reference into the
  // project is held across it.
  Task<bool> marking = self->markScenarioStale(projectId);
  co_await std::move(marking);
  // Committed after the marking, so the new references and the stale marker are saved together.
  const std::vector<std::string> ids = {projectId};
  Task<> committing1 = self->persistWorkProjects(ids);
  co_await std::move(committing1);
}

Task<> inspectReferencesOn(std::shared_ptr<MobileKorvel> self, std::string projectId) {
  Json entry;
  std::optional<std::string> receipt;
  {
    Json& project = self->project(projectId);
    if (!fieldIsTrue(project, "auto_reference_views") || fieldIsTrue(project, "demo")) co_return;
    entry = obj(field(project, "reference_analysis"));
    if (fieldIsText(entry, "status", "complete")) co_return;
    // Neither a second call during a run nor a plain repeat after a failure sends another request
    // from here.
    if (fieldIsText(entry, "status", "running") || fieldIsText(entry, "status", "failed")) {
      throw ApiException(inspection_text::kNeedsAttention);
    }
    receipt = inspectionReceipt(projectId, entry);
    // `entry` is the base of a later "failed" record, which must not name a receipt that is
    // deleted below. Only the running mark carries the name.
    entry.erase("response_asset");
    Json running = entry;
    running["status"] = "running";
    running["error"] = nullptr;
    // Saved with the running mark, so that an open after a crash finds the kept reply.
    if (receipt) running["response_asset"] = *receipt;
    project["reference_analysis"] = std::move(running);
  }
  const std::vector<std::string> ids = {projectId};
  Task<> committing2 = self->persistWorkProjects(ids);
  co_await std::move(committing2);

  // Kept as text because the failure has to be committed, and a coroutine cannot await inside a
  // handler.
  std::optional<std::string> failure;
  try {
    Task<> inspecting = inspectStored(self, projectId, field(entry, "request_id"), receipt);
    co_await std::move(inspecting);
  } catch (const ApiException& e) {
    failure = e.message();
  } catch (...) {
    failure = inspection_text::kUnconfirmed;
  }
  if (!failure) {
    // The settled inspection never reads its reply again.
    if (receipt) removeKorvelReceipt(self->directory(), *receipt);
    co_return;
  }
  // With a zero incarnation there is no project to write to, so the failure is not stored; the
  // receipt is still removed and the error thrown.
  if (self->incarnation(projectId) != 0) {
    // Built from the entry as it was before the run, so earlier fields such as `request_id` are
    // kept.
    Json failed = entry;
    failed["status"] = "failed";
    failed["error"] = *failure;
    self->project(projectId)["reference_analysis"] = std::move(failed);
    Task<> committing3 = self->persistWorkProjects(ids);
    co_await std::move(committing3);
  }
  if (receipt) removeKorvelReceipt(self->directory(), *receipt);
  throw ApiException(*failure);
}

}  // namespace

// The shared pointer becomes a parameter of the coroutine and keeps the library alive through its
// waits.
Task<> MobileKorvel::inspectReferences(std::string projectId) {
  return inspectReferencesOn(shared_from_this(), std::move(projectId));
}

}  // namespace korvel
