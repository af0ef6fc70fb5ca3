// Recorded text-plan requests: a request id reaches a provider at most once. Its record is written and
// committed before the run; the plan is stored as the layout receipt after it, and later calls with the
// same id answer from the receipt (checked against its digest) without a new AI request.

#include "device_backend/recorded_layouts.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/task_completion.h"
#include "overlay/landmarks/engine_gate.h"
#include "overlay/planning/gemini_text.h"
#include "overlay/planning/overlay_model.h"
#include "runtime/json_codecs.h"

#include <QFile>

#include <set>
#include <utility>

namespace korvel {

namespace {

using namespace recorded_layout_text;

std::string receiptPath(const std::string& requestId) { return "receipts/layouts/" + requestId + ".json"; }

// The engine of a record or plan request; absent (or null) counts as 2.
Json engineOf(const Json& value) { return value.is_null() ? Json(2) : value; }

// The outcome of the stateless checks, holding all that is needed to look up, compare or create a
// record. It owns its values, so nothing in it points into the caller's project.
struct Prepared {
  std::string requestId;
  std::string projectId;
  OverlayModel model;
  Json plan;
  // JSON text of the [slide id, asset] pairs in the order the plan lists them. The same photos
  // listed in another order, or a slide whose asset was replaced, therefore give a different
  // fingerprint.
  std::string fingerprint;
  // Ids of all the project's slides in slideshow order, not just the requested ones.
  Json photoOrder;
};

// Steps 1 to 4: checks that need no state.
Prepared prepare(const Json& project, Json plan) {
  const Json& modelField = field(plan, "overlay_model");
  // This view points into `plan`, so `plan` must stay unmoved until the model is resolved. An
  // absent model leaves it empty and the choice to resolve().
  std::optional<std::string_view> requested;
  if (!modelField.is_null()) {
    if (!modelField.is_string()) throw ApiException(kUnsupportedOverlayModel);
    requested = modelField.get_ref<const std::string&>();
  }
  const OverlayModel model = OverlayModel::resolve(requested);
  validateNativeOverlayEngine(plan, model.provider);

  const Json& algorithm = field(plan, "placement_algorithm");
  const Json& versionField = field(plan, "placement_version");
  const Json version = versionField.is_null() ? Json(1) : versionField;
  // A named algorithm needs version 2 stated in the plan: an absent version counts as 1 and is
  // refused here. Without an algorithm, the check below accepts 1 or 2. Comparing as doubles lets
  // 2.0 pass as 2.
  if (!algorithm.is_null()) {
    const bool known = fieldIsText(plan, "placement_algorithm", "feature_map_v1") ||
                       fieldIsText(plan, "placement_algorithm", "feature_map_v2");
    if (!known || !version.is_number() || version.get<double>() != 2) throw ApiException(kUnsupportedPlacement);
  }
  if (!version.is_number() || (version.get<double>() != 1 && version.get<double>() != 2)) {
    throw ApiException(kUnsupportedPlacementVersion);
  }

  // The id later becomes a file name in receiptPath, so the pattern leaves out dots and slashes.
  static const KorvelRegex& idPattern = korvelPattern<"^[a-zA-Z0-9_-]{8,100}$">();
  const Json& requestId = field(plan, "request_id");
  if (!requestId.is_string() || !idPattern.test(requestId.get_ref<const std::string&>())) throw ApiException(kChooseRequest);
  const Json& ids = field(plan, "slide_ids");
  if (!ids.is_array() || ids.empty() || ids.size() > 20) throw ApiException(kChooseRequest);
  // Insertion fails for an id already seen, so a list that names one slide twice is refused rather
  // than shortened.
  std::set<std::string> seen;
  Json pairs = Json::array();
  const Json& slides = arr(field(project, "slides"));
  for (const Json& id : ids) {
    if (!id.is_string() || !seen.insert(id.get<std::string>()).second) throw ApiException(kChooseRequest);
    const Json* found = nullptr;
    for (const Json& slide : slides) {
      if (fieldIsText(slide, "id", id.get_ref<const std::string&>())) {
        found = &slide;
        break;
      }
    }
    // The conditional yields a temporary copy, which this reference keeps alive; a slide that was
    // not found gives null and is refused below.
    const Json& asset = found ? field(*found, "asset") : Json();
    if (!found || !asset.is_string() || asset.get_ref<const std::string&>().empty() ||
        !fieldIsText(*found, "status", "complete")) {
      throw ApiException(kChooseRequest);
    }
    pairs.push_back(Json::array({id, asset}));
  }
  Json order = Json::array();
  for (const Json& slide : slides) order.push_back(field(slide, "id"));
  // The initialisers run left to right, and `requestId` refers into `plan`. Its text must be
  // copied before the plan is moved, so the order of these members matters.
  return Prepared{requestId.get<std::string>(), text(project, "id"), model, std::move(plan), writeJson(pairs),
                  std::move(order)};
}

// Writes the fields that matches() later compares. A model or engine the plan left out stays out
// of the record too, and matches() reads the gap as the default.
Json newRecord(const Prepared& p) {
  const Json& plan = p.plan;
  Json record{{"project_id", p.projectId}, {"ai_provider", std::string(p.model.provider)}};
  for (const char* key : {"overlay_model", "overlay_engine_version"}) {
    if (plan.contains(key) && !plan[key].is_null()) record[key] = plan[key];
  }
  record["placement_version"] = field(plan, "placement_version").is_null() ? Json(1) : plan["placement_version"];
  if (!field(plan, "placement_algorithm").is_null()) {
    record["placement_algorithm"] = plan["placement_algorithm"];
    record["feature_map_version"] = fieldIsText(plan, "placement_algorithm", "feature_map_v2") ? 2 : 1;
  }
  record["fingerprint"] = p.fingerprint;
  // Only feature_map_v2 records hold the order, so only they are refused after the slideshow has
  // been reordered; matches() skips the order check when the field is not an array.
  if (fieldIsText(plan, "placement_algorithm", "feature_map_v2")) record["photo_order"] = p.photoOrder;
  // Until this changes, the same id is told to wait and other new ids of the project are refused.
  record["status"] = "running";
  return record;
}

// Numbers compare by value, so an integer 2 and a real 2.0 agree; a pair that is not both numbers
// goes to the general comparison.
bool sameNumber(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  return korvelValuesEqual(a, b);
}

// Whether the existing record was made for this project, these photos, model, engine and placement, and
// (with `checkOrder`) for the slideshow in this order.
bool matches(const Json& record, const Prepared& p, bool checkOrder = true) {
  if (!fieldIsText(record, "project_id", p.projectId)) return false;
  if (!fieldIsText(record, "fingerprint", p.fingerprint)) return false;
  const Json& order = field(record, "photo_order");
  if (checkOrder && order.is_array() && writeJson(order) != writeJson(p.photoOrder)) return false;
  const Json& model = field(record, "overlay_model");
  // The resolved model id is compared, not the plan's own text. A plan that names the default
  // model thus matches a record that has no model.
  if (model.is_null() ? p.model.id != kDefaultGeminiTextModel
                      : !(model.is_string() && model.get_ref<const std::string&>() == p.model.id)) {
    return false;
  }
  if (!sameNumber(engineOf(field(record, "overlay_engine_version")), engineOf(field(p.plan, "overlay_engine_version")))) {
    return false;
  }
  if (!korvelValuesEqual(field(record, "placement_algorithm"), field(p.plan, "placement_algorithm"))) return false;
  const Json& version = field(record, "placement_version");
  const Json& asked = field(p.plan, "placement_version");
  return sameNumber(version.is_null() ? Json(1) : version, asked.is_null() ? Json(1) : asked);
}

}  // namespace

RecordedStart beginRecordedPhotoCallouts(MobileKorvel& library, const Json& project, Json plan) {
  Prepared p = prepare(project, std::move(plan));
  library.mutableSection(device_section::kRequests);  // created here, so no later insertion moves a held record
  const Json& requests = library.section(device_section::kRequests);
  const auto existing = requests.find(p.requestId);
  if (existing != requests.end()) {
    // Checked before the status, so an id reused for other photos gets this refusal even when its
    // record is complete.
    if (!existing->is_object() || !matches(*existing, p)) throw ApiException(kDifferentPhotos);
    if (fieldIsText(*existing, "status", "complete")) {
      RecordedStart answer{RecordedStart::Kind::stored, p.requestId, p.projectId, std::move(p.plan), std::nullopt, {}};
      if (field(*existing, "result").is_object()) answer.result = (*existing)["result"];
      answer.digest = text(*existing, "result_digest");
      return answer;
    }
    if (fieldIsText(*existing, "status", "running")) throw ApiException(kStillProcessing);
    // Any other status, such as "uncertain", ends here: a request whose outcome is unknown is not
    // sent again under its id.
    throw ApiException(kNotConfirmed);
  }
  // One project may have only one running request. With this id absent from the map, a hit is a
  // request made under another id.
  for (auto it = requests.begin(); it != requests.end(); ++it) {
    if (fieldIsText(it.value(), "project_id", p.projectId) && fieldIsText(it.value(), "status", "running")) {
      throw ApiException(kAlreadyProcessing);
    }
  }
  // Done before the insertion: if the project lookup or this call throws, no "running" record is
  // left behind to block the project.
  startProjectTaskWork(library.project(p.projectId), p.requestId);
  library.mutableSection(device_section::kRequests)[p.requestId] = newRecord(p);
  return RecordedStart{RecordedStart::Kind::run, p.requestId, p.projectId, std::move(p.plan), std::nullopt, {}};
}

namespace {

Task<Json> answerFromReceipt(std::shared_ptr<MobileKorvel> self, RecordedStart start) {
  // A record that carries its own result needs neither the file nor the digest.
  if (start.result) co_return cloneKorvelValue(*start.result);
  try {
    const QString file = self->responseFile(receiptPath(start.requestId));
    QFile receipt(file);
    if (!receipt.open(QIODevice::ReadOnly)) throw ApiException(kReceiptUnavailable);
    QByteArray bytes = receipt.readAll();
    receipt.close();
    // The digest is taken of the raw bytes, as it was when the receipt was stored, and before they
    // are moved into the decoder.
    const std::string digest = co_await korvelImageDigest(bytes);
    if (digest != start.digest) throw ApiException("Saved response checksum mismatch.");
    Json plan = co_await decodeKorvelJsonBytes(std::move(bytes));
    if (!plan.is_object()) throw ApiException(kReceiptUnavailable);
    co_return plan;
  } catch (const std::exception&) {
    throw ApiException(kReceiptUnavailable);
  }
}

Task<Json> runRecorded(std::shared_ptr<MobileKorvel> self, Json project, bool stored, RecordedStart start) {
  const std::string id = start.requestId;
  const std::string projectId = start.projectId;
  std::vector<std::string> scope;  // named: a braced list spanning an await would need its array in the frame
  scope.push_back(projectId);
  try {
    // Committed before anything is sent, so a restart during the request still finds the id
    // recorded.
    co_await self->persistWorkProjects(scope);
  } catch (...) {
    // Nothing was sent yet, so the record is removed and the same id can be used again.
    self->mutableSection(device_section::kRequests).erase(id);
    throw;
  }
  try {
    const Json& plan = start.plan;
    Json result;
    // A version-2 run works on copies; other runs see the stored project itself.
    if (stored && !fieldIsText(plan, "placement_algorithm", "feature_map_v2")) {
      result = co_await self->suggestStoredPhotoCallouts(projectId, plan);
    } else {
      result = co_await self->suggestPhotoCallouts(cloneKorvelValue(project), plan);
    }
    if (usesLandmarkOverlayEngine(field(plan, "overlay_engine_version"))) {
      result["overlay_engine_version"] = plan["overlay_engine_version"];
    }
    // Names the resolved model in the plan only when the request named one; otherwise the result
    // keeps what the run returned.
    if (field(plan, "overlay_model").is_string()) {
      const OverlayModel model = OverlayModel::resolve(plan["overlay_model"].get_ref<const std::string&>());
      result["overlay_model"] = std::string(model.id);
      result["model"] = std::string(model.id);
      result["reasoning_effort"] = std::string(model.effort);
    }
    // Encoded once: these bytes are the receipt and its digest.
    const std::string encoded = writeJson(result);
    QByteArray bytes(encoded.data(), static_cast<qsizetype>(encoded.size()));
    // Receipt first, then digest, then the "complete" mark. In any other order a record could be
    // complete while its receipt is not yet stored.
    co_await self->storeResponse(receiptPath(id), bytes);
    const std::string digest = co_await korvelImageDigest(bytes);
    // Looked up again after the waits, since the section may have changed meanwhile.
    Json& record = self->mutableSection(device_section::kRequests)[id];
    record["status"] = "complete";
    record["result_saved"] = true;
    record["result_digest"] = digest;
    co_await self->persistWorkProjects(scope);
    co_return result;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    Json& requests = self->mutableSection(device_section::kRequests);
    // A complete record already has its stored receipt, so a failure of the last commit does not
    // downgrade it. The contains() test comes first because indexing a missing id would insert it.
    if (requests.contains(id) && requests[id].is_object() && !fieldIsText(requests[id], "status", "complete")) {
      requests[id]["status"] = "uncertain";
    }
    std::rethrow_exception(error);
  }
}

// Runs the request and, on failure, commits the status runRecorded left. That commit stands
// outside the handler because a coroutine cannot await inside a catch block.
Task<Json> markedUncertain(std::shared_ptr<MobileKorvel> self, Json project, bool stored, RecordedStart start) {
  const std::string projectId = start.projectId;
  const std::string id = start.requestId;
  std::exception_ptr failure;
  bool recorded = true;
  std::vector<std::string> scope;
  scope.push_back(projectId);
  try {
    co_return co_await runRecorded(self, std::move(project), stored, std::move(start));
  } catch (...) {
    failure = std::current_exception();
    // False when the first commit failed and the record was erased; then there is nothing to
    // write.
    recorded = self->section(device_section::kRequests).contains(id);
  }
  if (recorded) {
    try {
      co_await self->persistWorkProjects(scope);
    } catch (...) {
      // The record stays "uncertain" in memory; the next commit writes it.
    }
  }
  // The caller gets the run's own failure, even if the commit above failed as well.
  std::rethrow_exception(failure);
}

Task<Json> recordedOn(std::shared_ptr<MobileKorvel> self, Json project, bool stored, Json plan) {
  // Lookup, running check and insertion: one synchronous call, so two calls cannot both send.
  RecordedStart start = beginRecordedPhotoCallouts(*self, project, std::move(plan));
  if (start.kind == RecordedStart::Kind::stored) co_return co_await answerFromReceipt(self, std::move(start));
  co_return co_await markedUncertain(self, std::move(project), stored, std::move(start));
}

// Read-only counterpart of recordedOn: it inserts no record and starts no run, so a missing record
// is an error here and not a new request.
Task<Json> taskResultOn(std::shared_ptr<MobileKorvel> self, Json snapshot, Json plan) {
  RecordedStart start;
  {
    Prepared p = prepare(snapshot, std::move(plan));
    // This reference into the library is used only inside the block, before the first wait; what
    // the answer needs is copied into `start`.
    const Json& record = field(self->section(device_section::kRequests), p.requestId);
    if (!record.is_object()) throw ApiException(kReceiptUnavailable);
    if (!matches(record, p, false)) throw ApiException(kDifferentPhotos);
    if (fieldIsText(record, "status", "running")) throw ApiException(kStillProcessing);
    if (!fieldIsText(record, "status", "complete")) throw ApiException(kNotConfirmed);
    start = RecordedStart{RecordedStart::Kind::stored, p.requestId, p.projectId, std::move(p.plan), std::nullopt,
                          text(record, "result_digest")};
    if (field(record, "result").is_object()) start.result = record["result"];
  }
  co_return co_await answerFromReceipt(self, std::move(start));
}

}  // namespace

Task<Json> recordedLayoutTaskResult(std::shared_ptr<MobileKorvel> library, Json snapshot, Json plan) {
  return taskResultOn(std::move(library), std::move(snapshot), std::move(plan));
}

Task<Json> MobileKorvel::recordedPhotoCallouts(Json project, Json plan) {
  return recordedOn(shared_from_this(), std::move(project), false, std::move(plan));
}

Task<Json> MobileKorvel::recordedStoredPhotoCallouts(std::string projectId, Json plan) {
  // The copy serves the checks and a feature_map_v2 run, and stays the same if the project changes
  // during the waits. Other runs read the stored project by its id.
  Json snapshot = copy(project(projectId));
  return recordedOn(shared_from_this(), std::move(snapshot), true, std::move(plan));
}

}  // namespace korvel
