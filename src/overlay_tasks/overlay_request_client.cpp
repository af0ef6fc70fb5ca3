/*
 * Obtains a text plan for selected photos of a project and keeps a receipt in the preferences, so
 * that an interrupted request is followed up under its old id instead of being started anew.
 * suggest ties the selection to image digests, creates or resumes the receipt, posts or polls the
 * task, and checks the answer against the receipt. adopt writes a receipt for a task record it is
 * given, while complete and startNew remove one. Work that spans awaits captures a CallScope first
 * and compares it again through requireWorkspace, because workspace or preferences may change
 * during a suspension.
 */
#include "overlay_tasks/overlay_request_client.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/korvel_id.h"
#include "base/korvel_path.h"
#include "base/korvel_regex.h"
#include "base/overlay_task_errors.h"
#include "base/text_units.h"
#include "overlay/planning/overlay_model.h"
#include "overlay_tasks/overlay_settings.h"
#include "runtime/json_codecs.h"

#include <QString>

#include <exception>
#include <set>

namespace korvel {
namespace {

namespace t = overlay_request_texts;

constexpr const char* kAlgorithmV1 = "feature_map_v1";
constexpr const char* kAlgorithmV2 = "feature_map_v2";
constexpr std::size_t kMaxPhotos = 20;
// 64 MiB, or 67,108,864 bytes: the most image data identityOn keeps in memory for recognising
// unchanged photos.
constexpr std::int64_t kHeldPhotoBytes = 64 << 20;
constexpr std::size_t kMaxNotes = 650;
constexpr std::size_t kMaxDetail = 800;

// Called on each JSON answer before its members are read, so a list or a text in place of a record
// ends the call with a clear error.
void requireObject(const Json& value, const char* what) {
  if (!value.is_object()) throw RecordTypeError(std::string("The korvel's ") + what + " is not a JSON object.");
}

// An integer member with a default for an absent one; none for a value of another kind, which
// then matches nothing.
std::optional<std::int64_t> intOr(const Json& record, std::string_view key, std::int64_t absent) {
  const Json& value = field(record, key);
  if (value.is_null()) return absent;
  return optionalInteger(record, key);
}

// An optional text member as it is: none when absent, else the value, so that a member of
// another kind never equals a text.
const Json& member(const Json& record, std::string_view key) { return field(record, key); }

// Numbers are compared as doubles, so a list entry of 4 or 4.0 matches 4. A value that is not a
// list contains nothing, which makes an absent configuration list refuse the engine.
bool listContains(const Json& list, std::int64_t wanted) {
  if (!list.is_array()) return false;
  for (const Json& entry : list) {
    if (entry.is_number() && entry.get<double>() == double(wanted)) return true;
  }
  return false;
}

bool inCatalogue(const std::string& id) {
  for (const OverlayModel& model : OverlayModel::list()) {
    if (model.id == id) return true;
  }
  return false;
}

bool knownAlgorithm(const Json& algorithm) {
  return algorithm.is_string() && (algorithm == kAlgorithmV1 || algorithm == kAlgorithmV2);
}

// Decides whether a stored receipt can still be resumed. An absent model or algorithm is fine, but
// a named model must be in the catalogue and an algorithm needs placement version 2: with
// feature_map_v2 and no placement_version, the default of 1 makes the receipt unreadable.
bool readableReceipt(const Json& receipt) {
  if (!receipt.is_object()) return false;
  if (!field(receipt, "request_id").is_string() || !field(receipt, "signature").is_string()) return false;
  if (!field(receipt, "baseline").is_object()) return false;
  if (!supportedEngineReceipt(receipt)) return false;
  const Json& model = field(receipt, "overlay_model");
  if (!model.is_null() && (!model.is_string() || !inCatalogue(model.get<std::string>()))) return false;
  const Json& algorithm = field(receipt, "placement_algorithm");
  if (!algorithm.is_null() && (intOr(receipt, "placement_version", 1) != 2 || !knownAlgorithm(algorithm))) return false;
  return true;
}

// A processor's own failure text, shown to the user: no control characters, at most 800 characters.
std::string cleanDetail(const std::string& detail) {
  // Working on code points keeps the cut at 800 from splitting a surrogate pair. Control
  // characters are dropped without a replacement and do not count, so a line break between "a" and
  // "b" leaves "ab".
  const QList<uint> codePoints = QString::fromStdString(detail).toUcs4();
  QList<uint> kept;
  for (uint c : codePoints) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) continue;
    if (std::size_t(kept.size()) == kMaxDetail) break;
    kept.push_back(c);
  }
  return utf8(QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size()));
}

// A processor that does not know the request: a 404, or the on-device back end's status-less text.
bool unknownTask(const ApiException& error) {
  // A status code, when there is one, decides alone: a 500 whose message says "task not found" is
  // not taken for an unknown task.
  if (error.statusCode()) return *error.statusCode() == 404;
  return QString::fromStdString(error.message()).toLower().contains(QStringLiteral("task not found"));
}

std::string engineLabel(std::int64_t engine) { return OverlayModelSetting::displayVersion(int(engine)); }

void checkEngine(const Json& config, std::optional<std::int64_t> engine, const std::optional<std::string>& model) {
  // An absent engine and engine 2 need no support from the configuration. Engine 1 can be named in
  // the message but is not among the known ones, so it is refused even if the configuration lists
  // it.
  if (!engine || *engine == 2) return;
  const bool known = *engine == 3 || *engine == 4 || *engine == 11 || *engine == 12;
  // Only an engine this build knows is named; any other number from the request stays out of the sentence.
  const bool named = known || *engine == 1;
  const std::string update = named ? "This processor needs an update to run Text & Arrows V" + engineLabel(*engine) +
                                         ". No AI request was made."
                                   : "This processor needs an update to run Text & Arrows. No AI request was made.";
  if (!known || !listContains(field(config, "overlay_engine_versions"), *engine)) throw ApiException(update);
  // Engines 3 and 4 are bound to one provider. The test runs on the resolved model, so it also
  // covers a call that names no model.
  if ((*engine == 3 || *engine == 4) && OverlayModel::resolve(model).provider != "gemini")
    throw ApiException("Choose a Gemini model for Text & Arrows V" + engineLabel(*engine) + ". No AI request was made.");
}

std::optional<std::string> optionalTextMember(const Json& record, std::string_view key) {
  const Json& value = field(record, key);
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

QString receiptText(const Json& receipt) { return QString::fromStdString(writeJson(receipt)); }

// Makes sure the reply belongs to this receipt before it is used or the receipt is marked
// confirmed. Fields left out count as their defaults, placement version 1 and engine 2, so a reply
// without an engine matches a receipt for engine 2.
void verifyEcho(const Json& reply, const Json& receipt, const std::string& projectId, const std::string& requestId,
                const std::vector<std::string>& slideIds, const Json& sources) {
  if (field(reply, "request_id") != requestId || field(reply, "project_id") != projectId)
    throw ApiException(t::kOtherProject);
  if (intOr(reply, "placement_version", 1) != intOr(receipt, "placement_version", 1))
    throw ApiException(t::kOtherPlacementVersion);
  if (member(reply, "placement_algorithm") != member(receipt, "placement_algorithm")) throw ApiException(t::kOtherAlgorithm);
  if (intOr(reply, "overlay_engine_version", 2) != intOr(receipt, "overlay_engine_version", 2))
    throw ApiException(t::kOtherEngine);
  // The check goes one way: a receipt that asked for direct quality needs it confirmed, while a
  // receipt that did not ask puts no demand on the reply.
  if (integer(receipt, "direct_quality", 0) == 1 && intOr(reply, "direct_quality", 0) != 1)
    throw ApiException(t::kQualityContract);
  const Json& model = field(receipt, "overlay_model");
  if (model.is_string() && field(reply, "overlay_model") != model) throw ApiException(t::kOtherModel);
  const Json& digests = field(reply, "source_digests");
  if (!digests.is_object()) throw ApiException(t::kOtherSources);
  // The sources were computed in this call from the photos as they are now, so a task made for an
  // earlier image of a slide is refused here.
  for (const std::string& id : slideIds) {
    if (field(digests, id) != field(field(sources, id), "digest")) throw ApiException(t::kOtherSources);
  }
}

void checkPlan(const Json& plan, const Json& receipt) {
  if (intOr(plan, "overlay_engine_version", 2) != intOr(receipt, "overlay_engine_version", 2))
    throw ApiException(t::kOtherEngine);
  const Json& model = field(receipt, "overlay_model");
  if (model.is_string() && field(plan, "overlay_model") != model) throw ApiException(t::kPlanOtherModel);
  const Json& algorithm = field(receipt, "placement_algorithm");
  const Json& planned = field(plan, "placement_algorithm");
  // Without an algorithm in the receipt the plan must name none either. With feature_map_v2 the
  // plan must name it too and carry placement version 2, feature_map_version 2 and an object of
  // feature maps.
  bool fits = planned.is_null() || planned == algorithm;
  if (algorithm.is_string()) {
    const std::int64_t mapVersion = algorithm == kAlgorithmV2 ? 2 : 1;
    fits = fits && planned == algorithm && intOr(plan, "placement_version", 1) == 2 &&
           intOr(plan, "feature_map_version", 0) == mapVersion && field(plan, "feature_maps").is_object();
  }
  if (!fits) throw ApiException(t::kPlanOtherAlgorithm);
}

// Builds the request from the receipt, leaving out local bookkeeping such as signature, sources,
// baseline and the progress flags. A version 1 receipt sends its placement_version to the cloud
// but omits it elsewhere. Notes and direct quality go out with withTaskFields, which the legacy
// post leaves off.
Json taskBody(const Json& receipt, bool cloud, bool withTaskFields) {
  Json body = Json::object();
  body["request_id"] = field(receipt, "request_id");
  body["slide_ids"] = field(receipt, "slide_ids");
  const std::int64_t version = intOr(receipt, "placement_version", 1).value_or(1);
  if (version == 2 || cloud) body["placement_version"] = version;
  for (const char* key : {"placement_algorithm", "overlay_engine_version"}) {
    if (!field(receipt, key).is_null()) body[key] = field(receipt, key);
  }
  if (withTaskFields) {
    if (field(receipt, "placement_notes").is_string()) body["placement_notes"] = field(receipt, "placement_notes");
    if (integer(receipt, "direct_quality", 0) == 1) body["direct_quality"] = 1;
  }
  if (field(receipt, "overlay_model").is_string()) body["overlay_model"] = field(receipt, "overlay_model");
  return body;
}

// Confines a path to the /assets/ tree before it is fetched: no parent steps, doubled slashes,
// query, fragment, backslash, colon, at sign, spaces or control characters. "/assets/a.png?x=1" is
// refused; bytes of 0x80 and above pass.
bool validAssetPath(const std::string& path) {
  if (!path.starts_with("/assets/")) return false;
  if (path.find("..") != std::string::npos || path.find("//") != std::string::npos) return false;
  for (unsigned char c : path) {
    if (c < 0x21 || c == 0x7f || c == '?' || c == '#' || c == '\\' || c == ':' || c == '@') return false;
  }
  return true;
}

// Group 1 is the asset's id, which identityOn uses both to read the metadata and as its cache key.
const KorvelRegex& cloudAssetPattern() {
  return korvelPattern<R"(^/assets/([0-9a-fA-F]{8}(?:-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12})$)">();
}
// The file name consists of 64 hex digits, and identityOn takes group 1 as the photo's digest
// without reading the image.
const KorvelRegex& networkAssetPattern() { return korvelPattern<R"(^/assets/network/([a-f0-9]{64})\.png$)">(); }
const KorvelRegex& requestIdPattern() { return korvelPattern<R"(^[a-zA-Z0-9_-]{8,100}$)">(); }
const KorvelRegex& digestPattern() { return korvelPattern<R"(^[0-9a-f]{64}$)">(); }

// The pair is overlay revision, then draft revision, with 0 for a missing one: a slide with
// overlay revision 3 and no draft gives [3, 0].
Json baselineOf(const Json& slide) {
  return Json::array({integer(field(slide, "overlay"), "revision", 0), integer(field(slide, "overlay_draft"), "revision", 0)});
}

bool finishedPhoto(const Json& slide) {
  return field(slide, "asset").is_string() && text(slide, "status") == "complete";
}

// Of two slides with the same id the first is kept, since emplace does not overwrite. Slides whose
// id is not a text are left out and so cannot be selected.
std::map<std::string, Json> slidesById(const Json& project) {
  std::map<std::string, Json> slides;
  for (Json& slide : maps(field(project, "slides"))) {
    const Json& id = field(slide, "id");
    // id points into slide. Its text is copied to the key before emplace moves the record, so the
    // key is not read from an emptied object.
    if (id.is_string()) slides.emplace(id.get<std::string>(), std::move(slide));
  }
  return slides;
}

bool distinctIds(const std::vector<std::string>& ids) {
  return std::set<std::string>(ids.begin(), ids.end()).size() == ids.size();
}

}  // namespace

bool validOverlayRequestId(std::string_view requestId) { return requestIdPattern().test(std::string(requestId)); }

// Names the workspace the API object currently speaks for. Without a workspace or local store, a
// change of base or fingerprint counts as a different workspace.
std::string overlayWorkspaceKey(const KorvelApi& api) {
  if (api.workspace) return *api.workspace;
  if (api.localStore) return "device-local";
  return api.base + "|" + (api.fingerprint ? *api.fingerprint : std::string("null"));
}

// Tells whether an engine and its placement fit together. No engine and engine 2 pass. At
// placement version 1 without an algorithm 4, 11 and 12 pass; with feature_map_v2 only 3 and 4 do.
// So engine 3 without an algorithm is refused, and so is 11 with one.
bool supportedEngineReceipt(const Json& record) {
  const Json& engineValue = field(record, "overlay_engine_version");
  if (engineValue.is_null()) return true;
  const auto engine = optionalInteger(record, "overlay_engine_version");
  if (!engine) return false;
  if (*engine == 2) return true;
  const Json& algorithm = field(record, "placement_algorithm");
  if (intOr(record, "placement_version", 1) == 1 && (*engine == 4 || *engine == 11 || *engine == 12) && algorithm.is_null())
    return true;
  return (*engine == 3 || *engine == 4) && algorithm == kAlgorithmV2;
}

// Clients have to be owned by a shared_ptr, because the public coroutine methods call
// shared_from_this, which throws on an object that has no such owner.
std::shared_ptr<OverlayRequestClient> OverlayRequestClient::create(std::shared_ptr<KorvelApi> api, std::string projectId,
                                                                   KorvelPreferencesOpener opener, IdGenerator newId) {
  return std::make_shared<OverlayRequestClient>(Token{}, std::move(api), std::move(projectId), std::move(opener),
                                                std::move(newId));
}

// The preference generation is recorded here, so requireWorkspace refuses a client made under one
// generation once another is in force.
OverlayRequestClient::OverlayRequestClient(Token, std::shared_ptr<KorvelApi> api, std::string projectId,
                                           KorvelPreferencesOpener opener, IdGenerator newId)
    : api_(std::move(api)),
      projectId_(std::move(projectId)),
      opener_(std::move(opener)),
      newId_(newId ? std::move(newId) : IdGenerator(&newKorvelId)),
      generation_(KorvelPreferenceScope::generation()) {}

// One receipt exists per workspace and project. The fingerprint is not part of this key, unlike in
// overlayWorkspaceKey, so two scopes can share a receipt key; that is why requireWorkspace
// compares both values.
std::string OverlayRequestClient::key() const {
  const std::string workspace = api_->workspace ? *api_->workspace : api_->base;
  return "overlay_pending_" + sha256Hex(workspace + "|" + projectId_);
}

OverlayRequestClient::CallScope OverlayRequestClient::scopeNow() const { return {overlayWorkspaceKey(*api_), key()}; }

// To be called after an await and before its result is used or stored. Without it, an answer
// fetched for one workspace could be written to the receipt of another after a switch.
void OverlayRequestClient::requireWorkspace(const CallScope& scope) const {
  if (closed_ || generation_ != KorvelPreferenceScope::generation() || overlayWorkspaceKey(*api_) != scope.workspaceKey ||
      key() != scope.receiptKey)
    throw ApiException(t::kPaused);
}

std::optional<Json> OverlayRequestClient::pending() { return pendingUnder(key()); }

std::optional<Json> OverlayRequestClient::pendingUnder(const std::string& receiptKey) {
  const QVariant stored = opener_()->get(QString::fromStdString(receiptKey));
  // Nothing stored means no pending request. A stored value that cannot be read throws instead, so
  // suggest does not start a second request over a receipt that may belong to a running task.
  if (!stored.isValid()) return std::nullopt;
  std::optional<Json> receipt;
  if (stored.typeId() == QMetaType::QString) receipt = parseJson(utf8(stored.toString()));
  if (!receipt || !readableReceipt(*receipt)) throw ApiException(t::kUnreadableReceipt);
  // A side effect later calls rely on: complete removes a receipt only if its id equals this
  // member.
  requestId = text(*receipt, "request_id");
  return receipt;
}

Task<Json> OverlayRequestClient::suggest(std::vector<std::string> slideIds, Progress progress, std::optional<int> engine,
                                         std::optional<std::string> model, std::optional<std::string> notes,
                                         int placementVersion, bool recoverOnly) {
  // The static coroutine takes the client as a by-value shared_ptr, which keeps it alive in the
  // frame even if the caller lets go of it during the call.
  return suggestOn(shared_from_this(), std::move(slideIds), std::move(progress), engine, std::move(model), std::move(notes),
                   placementVersion, recoverOnly);
}

Task<Json> OverlayRequestClient::suggestOn(std::shared_ptr<OverlayRequestClient> self, std::vector<std::string> slideIds,
                                           Progress progress, std::optional<int> engine, std::optional<std::string> model,
                                           std::optional<std::string> notes, int placementVersion, bool recoverOnly) {
  const CallScope scope = self->scopeNow();
  const std::shared_ptr<PreferenceStore> prefs = self->opener_();
  self->requireWorkspace(scope);
  const std::shared_ptr<KorvelApi> api = self->api_;
  const std::string projectId = self->projectId_;
  const QString receiptKey = QString::fromStdString(scope.receiptKey);

  auto reading = api->get(korvelPath({"projects", projectId}));
  const Json project = co_await std::move(reading);
  self->requireWorkspace(scope);
  requireObject(project, "project");
  const std::map<std::string, Json> slides = slidesById(project);

  // From 1 to 20 different ids, each a finished photo of this project. Passing this test is also
  // what lets the later slides.at(id) calls succeed.
  bool selectionOk = !slideIds.empty() && slideIds.size() <= kMaxPhotos && distinctIds(slideIds);
  for (const std::string& id : slideIds) {
    const auto found = slides.find(id);
    selectionOk = selectionOk && found != slides.end() && finishedPhoto(found->second);
  }
  if (!selectionOk) throw ApiException(t::kChooseDistinct);

  std::optional<Json> receipt = self->pendingUnder(scope.receiptKey);

  std::optional<Json> reply;
  // Recovery starts from a reply that is already there, so nothing is posted: the loop confirms
  // the receipt before its first poll, and a confirmed task that is then unknown ends in
  // kForgotten. Without a task_v1 receipt there is nothing to recover.
  if (recoverOnly) {
    if (!receipt || text(*receipt, "protocol") != "task_v1") throw MissingCloudTextPlan();
    auto saved = readSavedOn(self, scope, text(*receipt, "request_id"));
    reply = co_await std::move(saved);
  }

  Json sources = Json::object();
  Json pairs = Json::array();
  for (const std::string& id : slideIds) {
    const std::string asset = text(slides.at(id), "asset");
    auto identifying = identityOn(self, scope, asset);
    const std::string digest = co_await std::move(identifying);
    sources[id] = Json{{"asset", asset}, {"digest", digest}};
    pairs.push_back(Json::array({id, digest}));
  }
  // The signature covers ids and image digests in selection order, for example
  // [["a","d1"],["b","d2"]]. The same photos in another order, or one changed image, give a
  // different signature, while a new asset path to the same image does not.
  const std::string signature = orderedJsonText(pairs);

  // The configuration checks below belong to a new request. With an existing receipt they are
  // skipped, and the receipt's own values decide how the call goes on.
  if (!receipt) {
    auto configuring = api->get("/config");
    const Json config = co_await std::move(configuring);
    self->requireWorkspace(scope);
    requireObject(config, "configuration");
    checkEngine(config, engine, model);

    // Notes are trimmed first, so blank notes count as none. Others need the cloud, engine 11 or
    // 12, placement version 1 and at most 650 code points; a single unmet condition refuses the
    // request.
    const std::string trimmed = notes ? trimText(*notes) : std::string();
    const bool cloud = api->korvelCloud();
    const bool notesEngine = engine && (*engine == 11 || *engine == 12);
    if (!trimmed.empty() && !(cloud && notesEngine && placementVersion == 1 && codePointLength(trimmed) <= kMaxNotes))
      throw ApiException(t::kNotesRule);
    const bool directQuality = cloud && placementVersion == 1 && engine == 4;
    if (directQuality && integer(config, "overlay_direct_quality", 0) != 1) throw ApiException(t::kDirectQualityNotLive);
    if (cloud && placementVersion == 1 && !listContains(field(config, "overlay_engine_versions"), 1))
      throw ApiException(t::kCloudNeedsV1);
    // Demo projects skip the test for what the chosen model lacks.
    if (model && !truth(project, "demo")) {
      if (auto missing = OverlayModel::missing(config, *model)) throw ApiException(*missing + ". No AI request was made.");
    }
    if (placementVersion != 1 && placementVersion != 2) throw ApiException(t::kUnsupportedPlacementVersion);
    if (placementVersion == 2) {
      if (number(config, "overlay_placement_version", 0) < 2) throw ApiException(t::kNoV2);
      if (number(config, "feature_map_version", 0) < 2) throw ApiException(t::kNoFeatureMaps);
    }

    Json fresh = Json::object();
    fresh["placement_version"] = placementVersion;
    if (model) fresh["overlay_model"] = *model;
    if (engine) fresh["overlay_engine_version"] = *engine;
    if (!trimmed.empty()) fresh["placement_notes"] = trimmed;
    if (directQuality) fresh["direct_quality"] = 1;
    if (placementVersion == 2) {
      fresh["placement_algorithm"] = kAlgorithmV2;
      fresh["feature_map_version"] = 2;
    }
    // The id is made here and saved before any post, so a restart can ask for the task, or post it
    // again, under the same id.
    fresh["request_id"] = self->newId_();
    fresh["signature"] = signature;
    fresh["sources"] = sources;
    fresh["slide_ids"] = slideIds;
    // The protocol is fixed when the receipt is made; a resumed request keeps it even if the
    // configuration has changed. An absent version counts as 0 and gives legacy.
    fresh["protocol"] = number(config, "overlay_tasks_version", 0) >= 1 ? "task_v1" : "legacy";
    Json baseline = Json::object();
    for (const std::string& id : slideIds) baseline[id] = baselineOf(slides.at(id));
    fresh["baseline"] = std::move(baseline);
    // If the receipt cannot be saved, the call ends before anything is sent, since a task without
    // a receipt could not be found again.
    auto storing = prefs->setString(receiptKey, receiptText(fresh));
    if (!co_await std::move(storing)) throw ApiException(t::kReceiptNotSaved);
    receipt = std::move(fresh);
  } else if (text(*receipt, "signature") != signature) {
    // A receipt without sources may carry an older kind of signature, with asset paths where
    // digests now stand, and gets a second comparison. A receipt with sources has to match
    // exactly.
    bool matches = false;
    if (!receipt->contains("sources")) {
      std::vector<std::string> digests;
      for (const std::string& id : slideIds) digests.push_back(text(field(sources, id), "digest"));
      auto matching = legacySignatureMatches(self, scope, text(*receipt, "signature"), slideIds, std::move(digests));
      matches = co_await std::move(matching);
    }
    if (!matches) throw ApiException(t::kDifferentSelection);
  }

  Json& r = *receipt;
  const auto version = intOr(r, "placement_version", 1);
  const Json algorithm = field(r, "placement_algorithm");
  OverlayModel::resolve(optionalTextMember(r, "overlay_model"));
  if (version != 1 && version != 2) throw ApiException(t::kUnsupportedPlacementVersion);
  if (!algorithm.is_null() && (version != 2 || !knownAlgorithm(algorithm))) throw ApiException(t::kUnsupportedAlgorithm);
  const std::string requestId = text(r, "request_id");
  self->requestId = requestId;

  Json plan;
  // The legacy protocol has no task to poll: the post itself returns the plan. No submitted flag
  // is kept, so repeating an interrupted call posts again under the same request id.
  if (text(r, "protocol") == "legacy") {
    if (progress) progress(Json{{"status", "running"}, {"project_id", projectId}, {"request_id", requestId}});
    self->requireWorkspace(scope);
    auto posting = api->post(korvelPath({"projects", projectId, "overlays", "suggest"}), taskBody(r, api->korvelCloud(), false));
    plan = co_await std::move(posting);
    self->requireWorkspace(scope);
    requireObject(plan, "text plan");
  } else {
    const std::string taskPath = korvelPath({"projects", projectId, "overlays", "tasks", requestId});
    bool submit = false;
    if (!reply) {
      // An earlier call may have ended before its post was answered, so the processor is asked
      // first. If it does not know the id and never confirmed it, the same request is posted
      // again; once confirmed, an unknown task is an error.
      if (truth(r, "submitted")) {
        self->requireWorkspace(scope);
        try {
          auto following = api->get(taskPath);
          reply = co_await std::move(following);
        } catch (const ApiException& error) {
          if (!unknownTask(error)) throw;
          if (truth(r, "confirmed")) throw ApiException(t::kForgotten);
          submit = true;
        }
      } else {
        // Saved before the post goes out. If the program stops in between, the next call asks for
        // the task first instead of posting blindly.
        r["submitted"] = true;
        auto storing = prefs->setString(receiptKey, receiptText(r));
        if (!co_await std::move(storing)) throw ApiException(t::kRecoveryNotSaved);
        submit = true;
      }
    }
    const Duration followStart = appClock().monotonic();
    while (true) {
      // Posting at the head of the loop sends the first reply through the same checks as a polled
      // one.
      if (submit) {
        submit = false;
        auto submitting = submitOn(self, scope, r, prefs);
        reply = co_await std::move(submitting);
      }
      self->requireWorkspace(scope);
      requireObject(*reply, "task");
      verifyEcho(*reply, r, projectId, requestId, slideIds, sources);
      if (!truth(r, "confirmed")) {
        // From now on a processor that says it does not know the task has lost it: never post again.
        r["confirmed"] = true;
        // The result of saving is not tested: if it fails, this call goes on with the flag in
        // memory, and a later one finds the task unconfirmed.
        auto storing = prefs->setString(receiptKey, receiptText(r));
        co_await std::move(storing);
      }
      if (progress) progress(*reply);
      const std::string status = text(*reply, "status");
      if (status == "completed") {
        plan = field(*reply, "result");
        requireObject(plan, "completed task result");
        break;
      }
      // A status other than completed, queued or running ends the call with the processor's
      // cleaned text, or with kUnconfirmed when nothing is left after cleaning.
      if (status != "queued" && status != "running") {
        const Json& detail = field(*reply, "detail");
        const std::string shown = detail.is_string() ? cleanDetail(detail.get<std::string>()) : std::string();
        throw ApiException(shown.empty() ? std::string(t::kUnconfirmed) : shown);
      }
      // The limit is tested after a reply has been looked at, so a task that finished late is
      // still accepted. Giving up leaves the receipt in place, and a later call can follow the
      // same task.
      if (appClock().monotonic() - followStart >= kFollowLimit) throw ApiException(t::kStillWorking);
      auto waiting = appClock().sleep(kPollInterval);
      co_await std::move(waiting);
      self->requireWorkspace(scope);
      try {
        auto polling = api->get(taskPath);
        reply = co_await std::move(polling);
      } catch (const ApiException& error) {
        if (!unknownTask(error)) throw;
        if (truth(r, "confirmed")) throw ApiException(t::kForgotten);
        submit = true;
      }
    }
  }

  checkPlan(plan, r);
  // The added members tell the user of the plan what it was made for. The source digests come from
  // this call, but the baseline comes from the receipt and so holds the revisions of the time the
  // request was made.
  Json result = plan;
  result["_placement_version"] = *version;
  result["_source_identities"] = sources;
  result["_baseline"] = field(r, "baseline");
  co_return result;
}

Task<Json> OverlayRequestClient::submitOn(std::shared_ptr<OverlayRequestClient> self, CallScope scope, Json receipt,
                                          std::shared_ptr<PreferenceStore> prefs) {
  const std::shared_ptr<KorvelApi> api = self->api_;
  // The receipt may have been written in an earlier session, so support for version 2 is read
  // afresh just before posting. Algorithm feature_map_v2 needs map version 2 or higher,
  // feature_map_v1 at least 1.
  if (intOr(receipt, "placement_version", 1) == 2) {
    auto configuring = api->get("/config");
    const Json config = co_await std::move(configuring);
    self->requireWorkspace(scope);
    requireObject(config, "configuration");
    checkEngine(config, optionalInteger(receipt, "overlay_engine_version"), optionalTextMember(receipt, "overlay_model"));
    const Json& algorithm = field(receipt, "placement_algorithm");
    const double maps = number(config, "feature_map_version", 0);
    if (number(config, "overlay_placement_version", 0) < 2 || (algorithm == kAlgorithmV2 && maps < 2) ||
        (algorithm == kAlgorithmV1 && maps < 1))
      throw ApiException(t::kBetaUnsupported);
  }
  self->requireWorkspace(scope);
  std::exception_ptr notSubmitted;
  try {
    auto posting = api->post(korvelPath({"projects", self->projectId_, "overlays", "tasks"}),
                             taskBody(receipt, api->korvelCloud(), true));
    Json reply = co_await std::move(posting);
    co_return reply;
  } catch (const OverlayTaskNotSubmitted&) {
    // A handler cannot contain co_await, so the exception is kept, the receipt is put back below,
    // and then it is thrown again. Other failures leave submitted set, since the post may have
    // arrived.
    notSubmitted = std::current_exception();
  }
  // Lets the next call post directly instead of asking for a task that was never created.
  receipt["submitted"] = false;
  auto storing = prefs->setString(QString::fromStdString(scope.receiptKey), receiptText(receipt));
  if (!co_await std::move(storing)) throw ApiException(t::kNotSubmittedUnsaved);
  std::rethrow_exception(notSubmitted);
}

Task<bool> OverlayRequestClient::legacySignatureMatches(std::shared_ptr<OverlayRequestClient> self, CallScope scope,
                                                        std::string signature, std::vector<std::string> slideIds,
                                                        std::vector<std::string> digests) {
  // Expects [id, asset path] pairs in the order of the selection. Each old path is turned into a
  // digest now: [["s1","/assets/a.png"]] matches if that image equals s1's current one, even when
  // the slide has since been given another path.
  const std::optional<Json> decoded = parseJson(signature);
  if (!decoded || !decoded->is_array() || decoded->size() != slideIds.size()) co_return false;
  for (std::size_t i = 0; i < slideIds.size(); ++i) {
    const Json& entry = (*decoded)[i];
    if (!entry.is_array() || entry.size() != 2 || entry[0] != slideIds[i] || !entry[1].is_string()) co_return false;
    std::string digest;
    try {
      auto identifying = identityOn(self, scope, entry[1].get<std::string>());
      digest = co_await std::move(identifying);
    } catch (const std::exception&) {
      // An old photo that can no longer be read counts as a mismatch, not as a failure of the
      // call.
      co_return false;
    }
    if (digest != digests[i]) co_return false;
  }
  co_return true;
}

Task<Json> OverlayRequestClient::readSaved(std::string requestId) {
  return readSavedOn(shared_from_this(), scopeNow(), std::move(requestId));
}

Task<Json> OverlayRequestClient::readSavedOn(std::shared_ptr<OverlayRequestClient> self, CallScope scope,
                                             std::string requestId) {
  self->requireWorkspace(scope);
  const std::shared_ptr<KorvelApi> api = self->api_;
  Json record;
  bool missing = false;
  try {
    auto reading = api->get(korvelPath({"projects", self->projectId_, "overlays", "tasks", requestId}));
    record = co_await std::move(reading);
  } catch (const ApiException& error) {
    // On the cloud a 404 means no plan is saved, which gets its own exception type. Elsewhere, and
    // for other errors, the original exception goes on to the caller.
    if (error.statusCode() != 404 || !api->korvelCloud()) throw;
    missing = true;
  }
  if (missing) throw MissingCloudTextPlan();
  self->requireWorkspace(scope);
  requireObject(record, "task");
  co_return record;
}

Task<bool> OverlayRequestClient::adopt(Json record, bool persist) {
  return adoptOn(shared_from_this(), std::move(record), persist);
}

// False means the record does not fit this project, its photos or the pending receipt. Failed
// requests, a changed workspace and an unsaved receipt throw instead. The record's shape is
// checked before anything is fetched.
Task<bool> OverlayRequestClient::adoptOn(std::shared_ptr<OverlayRequestClient> self, Json record, bool persist) {
  const CallScope scope = self->scopeNow();
  const std::string& projectId = self->projectId_;
  const Json& requestIdValue = field(record, "request_id");
  if (!supportedEngineReceipt(record) || field(record, "project_id") != projectId || !requestIdValue.is_string() ||
      !requestIdPattern().test(requestIdValue.get<std::string>()) || !field(record, "source_digests").is_object() ||
      !field(record, "baseline_revisions").is_object() || !field(record, "slide_ids").is_array())
    co_return false;
  const Json& algorithm = field(record, "placement_algorithm");
  if (!algorithm.is_null()) {
    const std::int64_t mapVersion = algorithm == kAlgorithmV2 ? 2 : 1;
    if (!knownAlgorithm(algorithm) || intOr(record, "placement_version", 1) != 2 ||
        intOr(record, "feature_map_version", 0) != mapVersion)
      co_return false;
  }
  // A pending receipt is not overwritten: the answer is true if it is for this very request and
  // false if it is for another.
  if (const std::optional<Json> receipt = self->pendingUnder(scope.receiptKey))
    co_return field(*receipt, "request_id") == requestIdValue;

  std::vector<std::string> slideIds;
  for (const Json& id : field(record, "slide_ids")) {
    if (!id.is_string()) co_return false;
    slideIds.push_back(id.get<std::string>());
  }
  if (slideIds.empty() || slideIds.size() > kMaxPhotos || !distinctIds(slideIds)) co_return false;

  self->requireWorkspace(scope);
  auto reading = self->api_->get(korvelPath({"projects", projectId}));
  const Json project = co_await std::move(reading);
  self->requireWorkspace(scope);
  requireObject(project, "project");
  const std::map<std::string, Json> slides = slidesById(project);
  const Json& digests = field(record, "source_digests");
  Json sources = Json::object();
  Json pairs = Json::array();
  for (const std::string& id : slideIds) {
    const auto found = slides.find(id);
    if (found == slides.end() || !finishedPhoto(found->second)) co_return false;
    const std::string asset = text(found->second, "asset");
    auto identifying = identityOn(self, scope, asset);
    const std::string digest = co_await std::move(identifying);
    // The photo must still be the image the task was made from, and the record must hold its
    // baseline pair; one failing photo rejects the whole record.
    if (field(digests, id) != digest || !field(field(record, "baseline_revisions"), id).is_array()) co_return false;
    sources[id] = Json{{"asset", asset}, {"digest", digest}};
    pairs.push_back(Json::array({id, digest}));
  }

  // Without persist this is purely a test, and no receipt is stored. The signature is built as in
  // suggest, so a later call with the same ids in the same order resumes this task.
  if (persist) {
    Json receipt = Json::object();
    receipt["request_id"] = requestIdValue;
    receipt["signature"] = orderedJsonText(pairs);
    receipt["sources"] = sources;
    receipt["slide_ids"] = slideIds;
    receipt["placement_version"] = intOr(record, "placement_version", 1).value_or(1);
    for (const char* key : {"overlay_model", "overlay_engine_version"}) {
      if (!field(record, key).is_null()) receipt[key] = field(record, key);
    }
    if (integer(record, "direct_quality", 0) == 1) receipt["direct_quality"] = 1;
    for (const char* key : {"placement_algorithm", "feature_map_version"}) {
      if (!field(record, key).is_null()) receipt[key] = field(record, key);
    }
    receipt["protocol"] = "task_v1";
    // The record shows that the processor knows the task, so both flags are set. suggest then
    // polls it and does not post it again if it disappears.
    receipt["submitted"] = true;
    receipt["confirmed"] = true;
    receipt["baseline"] = field(record, "baseline_revisions");
    auto storing = self->opener_()->setString(QString::fromStdString(scope.receiptKey), receiptText(receipt));
    if (!co_await std::move(storing)) throw ApiException(t::kDiscoveredNotSaved);
    self->requestId = requestIdValue.get<std::string>();
  }
  co_return true;
}

Task<> OverlayRequestClient::complete() { return completeOn(shared_from_this()); }

Task<> OverlayRequestClient::completeOn(std::shared_ptr<OverlayRequestClient> self) {
  // Removes the receipt only while it still carries this client's request id, so one written for
  // another request survives. If removal fails the id is kept and complete can be called again.
  if (self->requestId) {
    const std::shared_ptr<PreferenceStore> prefs = self->opener_();
    const QString receiptKey = QString::fromStdString(self->key());
    const std::optional<QString> stored = prefs->getString(receiptKey);
    const std::optional<Json> receipt = stored ? parseJson(utf8(*stored)) : std::nullopt;
    if (receipt && receipt->is_object() && field(*receipt, "request_id") == *self->requestId) {
      auto removing = prefs->remove(receiptKey);
      if (!co_await std::move(removing)) throw ApiException(t::kNotCleared);
    }
  }
  self->requestId.reset();
}

Task<> OverlayRequestClient::startNew() { return startNewOn(shared_from_this()); }

Task<> OverlayRequestClient::startNewOn(std::shared_ptr<OverlayRequestClient> self) {
  // Removes the receipt without reading it, so this also clears one that pendingUnder refuses as
  // unreadable.
  auto removing = self->opener_()->remove(QString::fromStdString(self->key()));
  if (!co_await std::move(removing)) throw ApiException(t::kPreviousNotCleared);
  self->requestId.reset();
}

Task<std::string> OverlayRequestClient::photoIdentity(std::string path) {
  return identityOn(shared_from_this(), scopeNow(), std::move(path));
}

// Finds a photo's digest by one of three routes: cloud assets through their metadata, network
// assets from the file name, and others by hashing the bytes. The leading slash is added first
// because the path patterns expect it.
Task<std::string> OverlayRequestClient::identityOn(std::shared_ptr<OverlayRequestClient> self, CallScope scope,
                                                   std::string path) {
  if (!path.starts_with("/")) path.insert(0, "/");
  if (!validAssetPath(path)) throw ApiException(t::kBadImagePath);
  const std::shared_ptr<KorvelApi> api = self->api_;
  const std::optional<RegexMatch> cloudAsset = api->korvelCloud() ? cloudAssetPattern().firstMatch(path) : std::nullopt;
  if (!cloudAsset) {
    if (const auto network = networkAssetPattern().firstMatch(path)) co_return network->group(1);
    auto reading = api->bytes(path);
    const QByteArray bytes = co_await std::move(reading);
    // A run reads every photo twice, for the request's sources and again before its fit; the same
    // bytes need no second hash. Only equal bytes reuse a digest, so a changed photo is still seen.
    if (const auto held = self->hashed_.find(path); held != self->hashed_.end() && held->second.bytes == bytes) {
      std::string digest = held->second.digest;
      co_return digest;
    }
    auto hashing = korvelImageDigest(bytes);
    std::string digest = co_await std::move(hashing);
    // The old bytes are subtracted before the new ones are counted. With 60 MiB held, 10 of them
    // for this path, a 12 MiB version makes 62 and is kept; on a new path it would make 72, so it
    // is not held, and other entries stay. No await follows, so the reference remains valid.
    HashedPhoto& held = self->hashed_[path];
    self->hashedBytes_ -= held.bytes.size();
    if (self->hashedBytes_ + bytes.size() <= kHeldPhotoBytes) {
      held = HashedPhoto{bytes, digest};
      self->hashedBytes_ += bytes.size();
    } else {
      self->hashed_.erase(path);
    }
    co_return digest;
  }
  const std::string uuid = cloudAsset->group(1);
  // Comes before the cache lookup, so a cached digest is not handed out after the workspace has
  // changed.
  self->requireWorkspace(scope);
  if (const auto cached = self->identities_.find(uuid); cached != self->identities_.end()) {
    // A copy: the task's return_value moves from an lvalue it is given, which would empty the cache.
    std::string identity = cached->second;
    co_return identity;
  }
  auto reading = api->get(korvelPath({"assets", uuid, "meta"}));
  const Json meta = co_await std::move(reading);
  self->requireWorkspace(scope);
  const Json& sha = field(meta, "sha256");
  // The answer must name the asset that was asked for and hold 64 lower-case hex digits. It enters
  // the cache after this test, so a bad answer is not remembered and the next call asks again.
  if (!meta.is_object() || field(meta, "id") != uuid || !sha.is_string() || !digestPattern().test(sha.get<std::string>()))
    throw ApiException(t::kCloudUnverified);
  self->identities_[uuid] = sha.get<std::string>();
  co_return sha.get<std::string>();
}

}  // namespace korvel
