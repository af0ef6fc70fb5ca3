// The route switch behind the unified library's entry: where each Korvel API call runs (the
// device, the processor of an AI request, or the library itself), the sync work a local write
// leaves behind, and the unified "/config".

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "linked_library/linked_korvel.h"
#include "linked_library/request_destinations.h"
#include "linked_library/routing_texts.h"
#include "linked_library/routing_values.h"
#include "overlay/planning/overlay_model.h"

#include <stdexcept>

namespace korvel {

namespace {

namespace rt = routing_texts;
using R = KorvelExecutionRequirements;
using routing_values::idText;
using routing_values::savedText;
using routing_values::takeTarget;
using routing_values::version;

// Keeps empty parts, so a leading slash yields an empty first part: "/projects/7/queue" gives "",
// "projects", "7", "queue". The index tests below rely on this: part 1 is the resource, part 2 the
// project id and part 3 the start of the operation.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The inverse of splitPath from a given part on: "/projects/7/overlays/suggest" from part 3 gives
// "overlays/suggest". A start beyond the last part gives empty text.
std::string joined(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

// A body where a JSON map is needed; anything else is a type error before anything is sent.
Json mapBody(const LocalImageStore::Body& body) {
  // A body that holds no Json at all counts as an empty map, as JSON null does; a JSON array, text
  // or number throws.
  const Json* json = std::get_if<Json>(&body);
  if (!json || json->is_null()) return Json::object();
  if (!json->is_object()) throw std::invalid_argument("The request body must be a JSON map.");
  return *json;
}

// A configuration that makes the check throw counts as not meeting the requirements, so one
// malformed candidate cannot fail the whole "/config" reply.
bool meets(const R& requirements, const Json& config) {
  try {
    return !requirements.missing(config);
  } catch (...) {
    return false;
  }
}

bool isSlideshow(const Json& reply) { return reply.is_object() && field(reply, "slides").is_array(); }

}  // namespace

// The tests run from special to general, and their order decides the route. Paths that need a
// processor choice or special handling leave early; what remains runs on the device unless it
// starts with "/products". The parameters are taken by value because the coroutine still uses them
// after it suspends.
Task<Json> LinkedKorvel::request_(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) {
  auto self = shared_from_this();
  const std::vector<std::string> parts = splitPath(path);
  // "/projects" alone splits into two parts and is no project path; "/projects/7" has three.
  const bool projectPath = parts.size() >= 3 && parts[1] == "projects";
  const std::string projectId = projectPath ? parts[2] : std::string();
  const bool tasksPath = projectPath && parts.size() >= 5 && parts[3] == "overlays" && parts[4] == "tasks";

  if (path == "/config") co_return co_await unifiedConfig_();
  if (method == "GET" && path == "/overlays/tasks") co_return co_await discoverLayouts();
  if (method == "GET" && path == "/projects") {
    // Without a query the flag stays false. If the key occurs more than once, the last value
    // decides, and just "1" turns it on.
    bool dashboard = false;
    if (query)
      for (const auto& [k, v] : *query)
        if (k == "dashboard") dashboard = v == "1";
    co_return co_await projectLibrary_(dashboard);
  }
  // Must come before the general device branch: there "import-photos" would be read as a project
  // id and scheduled for sync. Here the id of the new project comes from the reply instead.
  if (method == "POST" && path == "/projects/import-photos") {
    auto importing = call(device, method, path, std::move(body), std::move(query));
    const Json reply = co_await std::move(importing);
    scheduleProjectSync(idText(field(reply, "id")));
    schedule();
    co_return decorate(obj(reply));
  }
  if (method == "POST" && path == "/projects") co_return co_await create_(mapBody(body));
  // Starting a task has five parts ("/projects/7/overlays/tasks") and reading one has six, with
  // the task id last. Other methods or lengths fall through to the routes below. A body that is no
  // map becomes an empty plan here instead of throwing.
  if (tasksPath && ((method == "POST" && parts.size() == 5) || (method == "GET" && parts.size() == 6))) {
    const Json* json = std::get_if<Json>(&body);
    Json plan = json && json->is_object() ? *json : Json::object();
    co_return co_await layoutRequest(method, projectId, path, parts, std::move(plan));
  }
  if (method == "POST" && projectPath && parts.size() >= 4 &&
      (R::executionOperation(path) || path.ends_with("/queue")))
    co_return co_await operation_(method, path, projectId, mapBody(body), std::move(query));
  if (!path.starts_with("/products")) {
    auto sending = call(device, method, path, std::move(body), std::move(query));
    Json reply = co_await std::move(sending);
    // Reads and "/network/" calls leave no sync work. A DELETE skips the project sync, since its
    // project part may no longer exist, but still reaches schedule().
    if (method != "GET" && !path.starts_with("/network/")) {
      if (projectPath && method != "DELETE") {
        // Overlay changes and a PATCH under "slides" are passed on as background syncs; other
        // project writes are not.
        const bool background =
            path.find("/overlays/") != std::string::npos || (parts.size() >= 4 && parts[3] == "slides" && method == "PATCH");
        scheduleProjectSync(projectId, background);
      }
      schedule();
    }
    co_return isSlideshow(reply) ? decorate(reply) : reply;
  }
  // The demo product stays on the device, so it has to be caught before product_ selects a
  // processor.
  if (path == "/products/demo") co_return co_await call(device, method, path, std::move(body), std::move(query));
  co_return co_await product_(method, path, std::move(body), std::move(query));
}

// ---- Creating a project ----

Task<Json> LinkedKorvel::create_(Json body) {
  auto self = shared_from_this();
  // An integer id and the same digits as text share a key: 42 and "42" both give "create:42".
  const std::string requestKey = "create:" + idText(field(body, "request_id"));
  const bool demo = fieldIsText(body, "product_id", "demo-bottle");
  auto requirements = R::forRequest("/projects", body, Json(), demo);
  // Takes the processor choice out before the actions below copy the body, so neither the device
  // nor a server receives that field.
  auto hint = takeTarget(body);
  auto choosing = destination(requestKey, hint, requirements);
  auto server = co_await std::move(choosing);
  // A null server means the device was chosen. The action owns copies of what it uses, so it does
  // not depend on this frame's locals.
  if (!server) {
    std::function<Task<Json>()> action = [self, body] { return self->device->post("/projects", body); };
    auto sending = executing(requestKey, policy_texts::kDevice, action);
    const Json reply = co_await std::move(sending);
    schedule();
    co_return decorate(obj(reply));
  }
  // Lowered only when raised here, so a refusal before this line cannot leave it below zero.
  ++remoteOperations;
  notify();
  // Holds a failure until the count is lowered, work is scheduled and listeners are notified; only
  // then is it rethrown. Leaving early would keep remoteOperations raised.
  std::exception_ptr failure;
  Json result;
  try {
    // Runs before the project is posted: the project refers to the product by id, and a failure
    // here means no create request goes out.
    auto producing = ensureProduct(server, idText(field(body, "product_id")));
    co_await std::move(producing);
    std::function<Task<Json>()> action = [server, body] { return server->api->post("/projects", body); };
    auto sending = executing(requestKey, server->configuredId, action);
    const Json reply = co_await std::move(sending);
    const Json& id = field(reply, "id");
    // The id is needed to pull the new project, so a reply without a text id is refused first. The
    // caller gets the pulled project, not the server's reply.
    if (!id.is_string()) throw ApiException(rt::kNoNewSlideshowId);
    auto pulling = pull(server, id.get<std::string>());
    result = co_await std::move(pulling);
  } catch (...) {
    failure = std::current_exception();
  }
  --remoteOperations;
  schedule();
  notify();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// ---- Operations and queue control ----

Task<Json> LinkedKorvel::operation_(std::string method, std::string path, std::string projectId, Json body,
                                    std::optional<KorvelQuery> query) {
  auto self = shared_from_this();
  const std::vector<std::string> parts = splitPath(path);
  const std::string suffix = joined(parts, 3);
  const bool queue = path.ends_with("/queue");
  // Without a request id the project id stands in, so repeating the same operation on a project
  // gives the same key.
  const std::string r = field(body, "request_id").is_null() ? projectId : idText(field(body, "request_id"));
  // For "overlays/suggest", project 7 and request r1 the legacy key is "overlays/suggest:r1" and
  // the full key "overlays/suggest:7:r1". The legacy key is used when a destination is already
  // saved under it, so an older request keeps its assignment; otherwise the full key is used.
  const std::string legacyKey = suffix + ":" + r;
  const std::string fullKey = suffix + ":" + projectId + ":" + r;
  const bool legacy = savedText(operations, legacyKey).has_value();
  const std::string requestKey = legacy ? legacyKey : fullKey;
  // Read before destination() runs, so it tells whether the request had a saved destination when
  // this call began. boundRemoteProject receives it later.
  const bool assigned = savedText(operations, requestKey).has_value();

  auto reading = device->get(korvelPath({"projects", projectId}));
  const Json project = co_await std::move(reading);
  const std::optional<std::string> executionId = optionalText(field(project, "_network_execution"), "id");
  // Stays null when the project names no execution id or when no known peer has that id.
  std::shared_ptr<LinkedPeer> bound;
  if (executionId)
    for (const auto& p : peers)
      if (p->id() == *executionId) {
        bound = p;
        break;
      }

  std::shared_ptr<LinkedPeer> server;
  // Queue control must reach the processor that already runs the project, so it never goes through
  // destination(). It takes the bound peer, or the device when the project has no execution id or
  // carries this library's own.
  if (!queue) {
    auto explicitTarget = takeTarget(body);
    auto hint = projectDestinationHint(project, requestKey, explicitTarget);
    auto choosing = destination(requestKey, hint, R::forRequest(path, body, project));
    server = co_await std::move(choosing);
  } else if (executionId && *executionId != sourceId) {
    server = bound;
  }

  // A version 2 placement is checked against the configuration of the processor that will run it,
  // before any request is sent. An absent algorithm passes the name test; a name other than the
  // two listed is refused.
  if (path.ends_with("/overlays/suggest") && fieldEquals(body, "placement_version", Json(2))) {
    auto configuring = savedPlanConfig_(server, requestKey);
    const Json config = co_await std::move(configuring);
    const bool hasAlgorithm = !field(body, "placement_algorithm").is_null();
    const auto algorithm = optionalText(body, "placement_algorithm");
    if (hasAlgorithm && algorithm != "feature_map_v1" && algorithm != "feature_map_v2")
      throw ApiException(rt::kUnsupportedSavedAlgorithm);
    if (!routing_values::savedPlanSupported(config, body)) throw ApiException(rt::kSavedPlanUnsupported);
  }

  // An unknown peer leaves server null, which the next block would take to mean the device. This
  // refusal keeps a pause or resume meant for another processor from running here. canUsePeer is
  // asked only when the peer is known and online.
  if (queue && executionId && *executionId != sourceId) {
    bool usable = bound && bound->online;
    if (usable) {
      auto checking = canUsePeer(bound);
      usable = co_await std::move(checking);
    }
    if (!usable) throw ApiException(rt::kQueueAway);
  }

  if (!server) {
    std::function<Task<Json>()> action = [self, method, path, body, query] {
      return self->call(self->device, method, path, body, query);
    };
    auto sending = executing(requestKey, policy_texts::kDevice, action);
    Json reply = co_await std::move(sending);
    schedule();
    co_return isSlideshow(reply) ? decorate(reply) : reply;
  }

  // Raised just before the try block, as in create_, so each raise is matched by the one decrement
  // after it.
  ++remoteOperations;
  notify();
  std::exception_ptr failure;
  Json result;
  try {
    auto binding = boundRemoteProject(server, projectId, requestKey, legacy, assigned);
    const std::string remoteId = co_await std::move(binding);
    // The server knows the project by its own id: local "/projects/7/overlays/suggest" with remote
    // id 9 becomes "/projects/9/overlays/suggest".
    const std::string remotePath = korvelPath({"projects", remoteId}) + "/" + suffix;
    std::function<Task<Json>()> action = [self, server, method, remotePath, body, query] {
      return self->call(server->api, method, remotePath, body, query);
    };
    auto sending = executing(requestKey, server->configuredId, action);
    const Json reply = co_await std::move(sending);
    const bool slideshow = isSlideshow(reply) && field(reply, "id").is_string();
    // A reply that is no slideshow with a text id is taken to concern the remote project that was
    // addressed.
    const std::string returned = slideshow ? text(reply, "id") : remoteId;
    const bool copy = path.ends_with("/regenerate-copy");
    // A regenerated copy is a new project whose id is the request id; other operations must answer
    // with the addressed project. With remote project 9 and request c1, the copy has to come back
    // as id "c1" with source_project_id "9". The check precedes pull(), so a mismatched project is
    // not pulled.
    const std::string expected = copy ? idText(field(body, "request_id")) : remoteId;
    if (returned != expected || (copy && reply.is_object() && !fieldIsText(reply, "source_project_id", remoteId)))
      throw ApiException(rt::kDifferentSlideshow);
    auto pulling = pull(server, returned);
    Json local = co_await std::move(pulling);
    // The pull happens for either kind of reply. A slideshow is answered with the pulled project,
    // while another reply, such as a status, is returned as the server sent it.
    result = isSlideshow(reply) ? std::move(local) : reply;
  } catch (...) {
    failure = std::current_exception();
  }
  --remoteOperations;
  schedule();
  notify();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// ---- Product requests ----

Task<Json> LinkedKorvel::product_(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) {
  auto self = shared_from_this();
  // The map serves to work out the requirements; the original body is what gets sent.
  const Json map = mapBody(body);
  auto choosing = selectNew(R::forRequest(path, map));
  auto server = co_await std::move(choosing);
  // The running number gives successive product requests different keys, "products:0" then
  // "products:1", so two equal requests are not treated as one saved request.
  const std::string requestKey = "products:" + std::to_string(productRequests++);
  auto client = server ? server->api : device;
  std::function<Task<Json>()> action = [self, client, method, path, body, query] {
    return self->call(client, method, path, body, query);
  };
  auto sending = executing(requestKey, server ? server->configuredId : std::string(policy_texts::kDevice), action);
  Json reply = co_await std::move(sending);
  // Details fetched by a server are stored on the device as well. The store is awaited, so its
  // failure fails the request.
  if (server && path == "/products/detail" && reply.is_object()) {
    auto storing = device->post("/network/products", Json{{"product", reply}});
    co_await std::move(storing);
  }
  co_return reply;
}

// ---- The unified configuration ----

Task<Json> LinkedKorvel::unifiedConfig_() {
  auto self = shared_from_this();
  auto reading = device->get("/config");
  Json deviceReply = co_await std::move(reading);
  // Replaced only after the read succeeds; a failed read throws and leaves the previous value.
  deviceConfig = deviceReply;

  // Order is preference: usable peers first, in their execution order, and the device last unless
  // the policy is remoteOnly. The "_target" name added to these copies feeds execution_targets
  // below.
  std::vector<Json> candidates;
  for (const auto& p : orderedExecutionPeers()) {
    if (!p->online || !policyAllows(*p)) continue;
    Json candidate = obj(p->config);
    candidate["_target"] = p->name;
    candidates.push_back(std::move(candidate));
  }
  if (executionPolicy != KorvelExecutionPolicy::remoteOnly) {
    Json candidate = obj(deviceConfig);
    candidate["_target"] = policy_texts::kThisDevice;
    candidates.push_back(std::move(candidate));
  }
  // Returns a pointer into candidates, so the vector must not grow or shrink once this has been
  // used. Null means no candidate qualifies. Text, scraping and images are looked up separately
  // and may land on different candidates.
  const auto first = [&](const R& requirements) -> const Json* {
    for (const Json& c : candidates)
      if (meets(requirements, c)) return &c;
    return nullptr;
  };
  const Json* textCandidate = first(R::textOnly());
  const Json* scrapeCandidate = first(R::productOnly());
  const Json* imageCandidate = first(R::imageOnly("gemini"));
  const auto server = executionPeer();

  // Built in layers: the device's values, then the execution peer's over them, then the computed
  // keys below. Moving a computed key above the merge would let a peer's value replace it.
  Json reply = obj(deviceConfig);
  if (server) {
    const Json overlay = obj(server->config);
    for (const auto& [k, v] : overlay.items()) reply[k] = v;
  }

  reply["ai_provider"] = "gemini";
  reply["ai_policy_version"] = 1;
  reply["caption_ready"] = textCandidate != nullptr;
  reply["scrape_ready"] = scrapeCandidate != nullptr;
  reply["image_ready"] = imageCandidate != nullptr;
  // Keeps the chosen candidate's gemini details but sets "ready" from the lookup. The whole
  // image_providers map is replaced, so other providers from the merged configurations disappear.
  Json gemini = imageCandidate ? obj(field(field(*imageCandidate, "image_providers"), "gemini")) : Json::object();
  gemini["ready"] = imageCandidate != nullptr;
  reply["image_providers"] = Json{{"gemini", std::move(gemini)}};
  reply["phone_local"] = server == nullptr;
  reply["unified_library"] = true;
  reply["overlay_model_selection_version"] = 1;
  Json models = Json::object();
  for (const OverlayModel& model : OverlayModel::list()) {
    // One capable candidate is enough. A candidate whose check throws is passed over and the next
    // is still tried.
    bool ready = false;
    for (const Json& c : candidates) {
      try {
        ready = ready || !OverlayModel::missing(c, model.id);
      } catch (...) {
      }
    }
    models[std::string(model.id)] = Json{{"id", model.id}, {"provider", model.provider}, {"effort", model.effort}, {"ready", ready}};
  }
  reply["overlay_models"] = std::move(models);
  // Taken from the candidate that would run text work, then from the device, and 0 when neither
  // names a version.
  if (textCandidate && !field(*textCandidate, "overlay_tasks_version").is_null())
    reply["overlay_tasks_version"] = field(*textCandidate, "overlay_tasks_version");
  else if (!field(deviceConfig, "overlay_tasks_version").is_null())
    reply["overlay_tasks_version"] = field(deviceConfig, "overlay_tasks_version");
  else
    reply["overlay_tasks_version"] = 0;
  const auto highest = [&](std::string_view key) {
    double best = 0;
    for (const Json& c : candidates) best = std::max(best, version(c, key));
    return best;
  };
  // Versions are lowered to the levels reported here: a highest placement version of 3 becomes 2,
  // and 1 becomes 0. The feature map also keeps level 1.
  reply["overlay_placement_version"] = highest("overlay_placement_version") >= 2 ? 2 : 0;
  const double featureMap = highest("feature_map_version");
  reply["feature_map_version"] = featureMap >= 2 ? 2 : featureMap >= 1 ? 1 : 0;
  reply["callout_composition_version"] = highest("callout_composition_version") >= 2 ? 2 : 0;
  bool nasOnline = false;
  // Counts an online NAS even when the policy keeps it out of the candidates.
  for (const auto& p : peers) nasOnline = nasOnline || (p->nas && p->online);
  reply["nas_connected"] = nasOnline;
  reply["execution_target"] = server ? server->name : std::string(policy_texts::kThisDevice);
  reply["execution_kind"] = !server ? "local" : server->nas ? "nas" : "pc";
  reply["execution_policy"] = toString(executionPolicy);
  reply["execution_summary"] = policySummary(executionPolicy);
  const auto target = [](const Json* c) { return c ? field(*c, "_target") : Json(); };
  reply["execution_targets"] =
      Json{{"text", target(textCandidate)}, {"scrape", target(scrapeCandidate)}, {"gemini", target(imageCandidate)}};
  reply["processing_fallback_reason"] = processingFallbackReason ? Json(*processingFallbackReason) : Json();
  reply["sync_status"] = syncStatus;
  // Keeps the helper key out of the reply should a merged configuration carry it.
  reply.erase("_target");
  co_return reply;
}

}  // namespace korvel
