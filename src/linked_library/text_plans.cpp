// Text & Arrows plan requests in the unified library: each plan goes to one processor, stays
// there for every later read, and comes back in an envelope that says where it runs. Discovery
// lists the plans that run on linked servers, so that plans started elsewhere can be followed.

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/overlay_task_errors.h"
#include "linked_library/linked_korvel.h"
#include "linked_library/routing_texts.h"
#include "linked_library/routing_values.h"
#include "overlay/planning/overlay_model.h"

namespace korvel {

namespace {

namespace rt = routing_texts;
using R = KorvelExecutionRequirements;
using routing_values::idText;
using routing_values::savedText;
using routing_values::version;

// Accepts 8 to 100 ASCII letters, digits, '_' or '-'. The id becomes the end of a colon-separated
// key in layoutKey, and since ':' is refused here, an accepted id cannot run into the ":server"
// and ":project" suffixes. A 7-character id or a JSON number is refused.
bool validRequestId(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& id = value.get_ref<const std::string&>();
  if (id.size() < 8 || id.size() > 100) return false;
  for (const char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

// The view points into the string held by `body`, so `body` must outlive it. A model that is not a
// string gives the same empty result as none at all.
std::optional<std::string_view> modelOf(const Json& body) {
  const Json& model = field(body, "overlay_model");
  if (model.is_string()) return std::string_view(model.get_ref<const std::string&>());
  return std::nullopt;
}

// Before a plan is assigned to this device: a device that cannot plan text leaves it unassigned.
Task<> checkDevice(std::shared_ptr<LinkedKorvel> self, Json project, Json body) {
  // A demo project is let through before the configuration is even read.
  if (fieldIsTrue(project, "demo")) co_return;
  auto reading = self->device->get("/config");
  const Json config = co_await std::move(reading);
  bool refused = false;
  // With no model named, the device's caption_ready flag decides alone; a named model is judged by
  // OverlayModel::missing.
  if (field(body, "overlay_model").is_null()) {
    refused = !fieldIsTrue(config, "caption_ready");
  } else {
    try {
      refused = OverlayModel::missing(config, modelOf(body)).has_value();
    } catch (const ApiException&) {
      // An ApiException from the model check counts as a refusal, so the caller gets the one "not
      // submitted" error below. Other exceptions pass through unchanged.
      refused = true;
    }
  }
  if (refused) throw OverlayTaskNotSubmitted(rt::kDeviceNotConfigured);
}

}  // namespace

// Project "p1" and request "abcd1234" give "overlay-task:p1:abcd1234". The saved value is the
// plan's processor; ":server" and ":project" are appended for the identity and project id there.
// Changing the format would cut existing plans off from their saved destinations.
std::string LinkedKorvel::layoutKey(const std::string& projectId, const std::string& requestId) {
  return "overlay-task:" + projectId + ":" + requestId;
}

// Checks the request, settles the processor through destination(), sends the call there under the
// plan's key and wraps the reply. A POST starts or resends a plan; any other method reads one
// whose destination is already saved. `parts` must not be empty: for a read its last element is
// the request id.
Task<Json> LinkedKorvel::layoutRequest(std::string method, std::string projectId, std::string path,
                                       std::vector<std::string> parts, Json body) {
  auto self = shared_from_this();
  const bool post = method == "POST";
  // Tested before anything is read or assigned, so a refused request leaves no saved destination.
  // Both algorithm names need placement_version 2: "feature_map_v1" with version 1 is refused as
  // well.
  if (post && !field(body, "placement_algorithm").is_null()) {
    const bool known = fieldIsText(body, "placement_algorithm", "feature_map_v1") ||
                       fieldIsText(body, "placement_algorithm", "feature_map_v2");
    if (!known || !fieldEquals(body, "placement_version", Json(2))) throw ApiException(rt::kUnsupportedAlgorithm);
  }
  const Json requestIdValue = post ? field(body, "request_id") : Json(parts.back());
  if (!validRequestId(requestIdValue)) throw ApiException(rt::kInvalidPlanRequest);
  const std::string requestId = requestIdValue.get<std::string>();
  const std::string key = layoutKey(projectId, requestId);
  // A saved destination makes a POST a resend. No hint is worked out then, not even from an
  // explicit target, because the plan has to stay where it first went.
  const bool resend = savedText(operations, key).has_value();
  // A read never chooses a processor: without a saved destination it stops here.
  if (!post && field(operations, key).is_null()) throw ApiException(rt::kNoSavedDestination);

  auto reading = device->get(korvelPath({"projects", projectId}));
  const Json project = co_await std::move(reading);

  const std::optional<std::string> explicitTarget = routing_values::takeTarget(body);
  const R requirements = R::forRequest(path, body, project);
  std::optional<std::string> hint;
  // An explicit target is passed on as it is. The project's own preference is weaker: it stays a
  // hint only if its server is known, connects and meets the requirements.
  if (!resend && explicitTarget) {
    hint = explicitTarget;
  } else if (!resend) {
    try {
      hint = projectDestinationHint(project, key, std::nullopt);
    } catch (const ApiException&) {
      // A preference that cannot be worked out is no error; destination() then chooses without a
      // hint.
      hint.reset();
    }
    if (hint && *hint != policy_texts::kDevice) {
      auto server = peer(*hint);
      bool usable = false;
      if (server) {
        auto connecting = connectPeer(server, true);
        usable = co_await std::move(connecting);
      }
      if (usable) {
        try {
          usable = !requirements.missing(server->config);
        } catch (...) {
          usable = false;
        }
      }
      if (!usable) hint.reset();
    }
  }

  // Handed over as a function because only destination() finds out whether the device is chosen.
  // It holds its own copies of the project and body.
  std::function<Task<>()> beforeDevice = [self, project, body] { return checkDevice(self, project, body); };
  auto choosing = destination(key, hint, requirements, beforeDevice);
  auto server = co_await std::move(choosing);

  // A resend cannot move to another processor, so a version 2 plan is checked against the
  // configuration of the one that already has it.
  if (post && resend && fieldEquals(body, "placement_version", Json(2))) {
    auto configuring = savedPlanConfig_(server, key);
    const Json config = co_await std::move(configuring);
    if (!routing_values::savedPlanSupported(config, body)) throw ApiException(rt::kSavedPlanUnsupported);
  }

  // Checked against the processor actually chosen, where a null `server` means this device. It
  // comes before any sending, so the error can add that no AI request was made.
  if (post && !field(body, "overlay_model").is_null()) {
    Json config;
    if (!server) {
      auto configuring = device->get("/config");
      config = co_await std::move(configuring);
    } else {
      config = server->config;
    }
    if (auto lacking = OverlayModel::missing(config, modelOf(body))) throw ApiException(*lacking + rt::kNoAiRequestMade);
  }

  // On this device both sides share one project id, which is why projectId is passed twice to
  // layoutEnvelope.
  if (!server) {
    std::function<Task<Json>()> action = [self, method, path, body] {
      return self->call(self->device, method, path, body);
    };
    auto sending = executing(key, policy_texts::kDevice, action);
    const Json reply = co_await std::move(sending);
    auto wrapping = layoutEnvelope(nullptr, projectId, requestId, projectId, reply);
    co_return co_await std::move(wrapping);
  }

  // Lowered only when it was raised: a refusal before the increment leaves it as it was.
  bool raised = false;
  // The failure is held instead of thrown at once, so that the counter is lowered and a POST calls
  // schedule() on success and failure alike.
  std::exception_ptr failure;
  Json envelope;
  try {
    // assign() gives back the identity that holds for this key. If it differs from the server now
    // connected, the request stops before the counter is raised or the plan is sent.
    auto identifying = assign(key + ":server", server->id());
    const std::string identity = co_await std::move(identifying);
    if (identity != server->id()) throw ApiException(rt::kIdentityChanged);
    ++remoteOperations;
    raised = true;
    auto binding = boundRemoteProject(server, projectId, key, !post, resend);
    const std::string remoteId = co_await std::move(binding);
    std::string serverPath = korvelPath({"projects", remoteId});
    // The first three parts give way to the project's path on the server, whose id can differ from
    // the local one. With five parts, those at index 3 and 4 are appended.
    for (std::size_t i = 3; i < parts.size(); ++i) serverPath += "/" + parts[i];
    auto control = server->control();
    std::function<Task<Json>()> action = [self, control, method, serverPath, body] {
      return self->call(control, method, serverPath, body);
    };
    auto sending = executing(key, server->configuredId, action);
    const Json reply = co_await std::move(sending);
    auto wrapping = layoutEnvelope(server, projectId, requestId, remoteId, reply);
    envelope = co_await std::move(wrapping);
  } catch (...) {
    failure = std::current_exception();
  }
  if (raised) --remoteOperations;
  if (post) schedule();
  if (failure) std::rethrow_exception(failure);
  co_return envelope;
}

// The reply must carry this request id and the project id used by the processor; otherwise it
// belongs to another task. The project id is then translated back: for device project "7" kept as
// "42" on a server, a reply with "42" passes and leaves with project_id "7" and remote_project_id
// "42".
Task<Json> LinkedKorvel::layoutEnvelope(std::shared_ptr<LinkedPeer> server, std::string projectId,
                                        std::string requestId, std::string processorProjectId, Json reply) {
  if (!reply.is_object() || !fieldIsText(reply, "request_id", requestId) ||
      idText(field(reply, "project_id")) != processorProjectId)
    throw ApiException(rt::kOtherTask);
  Json envelope = reply;
  envelope["project_id"] = projectId;
  if (server) envelope["remote_project_id"] = processorProjectId;
  else envelope.erase("remote_project_id");
  envelope["execution_target"] = server ? server->name : std::string(policy_texts::kThisDevice);
  envelope["execution_kind"] = !server ? "local" : server->nas ? "nas" : "pc";
  envelope["runs_remotely"] = server != nullptr;
  co_return envelope;
}

// Lists the device's plans, then each server's, saving a destination for every plan it returns so
// that a later layoutRequest read finds it. A failure in one source does not stop the others.
Task<Json> LinkedKorvel::discoverLayouts() {
  auto self = shared_from_this();
  Json tasks = Json::array();
  // This device's own plans first: without them a plan interrupted by a restart would not be
  // found again, and the screen would pay for a second request instead of recovering the first.
  try {
    auto listing = device->get("/overlays/tasks");
    const Json listed = co_await std::move(listing);
    const Json& own = field(listed, "tasks");
    for (const Json& task : maps(own.is_null() ? Json::array() : own)) {
      const Json& requestId = field(task, "request_id");
      const std::string projectId = idText(field(task, "project_id"));
      if (!validRequestId(requestId) || projectId.empty()) continue;
      const std::string key = layoutKey(projectId, requestId.get<std::string>());
      // A plan recorded as running elsewhere is skipped. The value is tested again after assign(),
      // which may give back a destination saved earlier.
      if (auto saved = savedText(operations, key); saved && *saved != policy_texts::kDevice) continue;
      auto saving = assign(key, policy_texts::kDevice);
      if (co_await std::move(saving) != policy_texts::kDevice) continue;
      auto wrapping = layoutEnvelope(nullptr, projectId, requestId.get<std::string>(), projectId, task);
      tasks.push_back(co_await std::move(wrapping));
    }
  } catch (...) {
    // The linked servers' plans are still listed.
  }
  // Fetched when the first server plan needs matching, then reused for the remaining plans and
  // servers.
  std::optional<std::vector<Json>> deviceCatalog;
  // Walks a copy, since `peers` may change while this coroutine is suspended.
  for (const auto& server : std::vector(peers)) {
    try {
      auto connecting = connectPeer(server, false);
      if (!co_await std::move(connecting)) continue;
      if (version(server->config, "overlay_tasks_version") < 1) continue;
      auto listing = server->api->get("/overlays/tasks");
      const Json listed = co_await std::move(listing);
      const std::vector<Json> found = maps(field(listed, "tasks").is_null() ? Json::array() : field(listed, "tasks"));
      if (found.empty()) continue;
      auto cataloguing = server->api->get("/network/catalog");
      const std::vector<Json> catalog = maps(co_await std::move(cataloguing));
      for (const Json& task : found) {
        const std::string remoteId = idText(field(task, "project_id"));
        const Json* entry = nullptr;
        for (const Json& e : catalog)
          if (!remoteId.empty() && idText(field(e, "id")) == remoteId) {
            entry = &e;
            break;
          }
        if (!entry) continue;
        if (!deviceCatalog) {
          auto reading = device->get("/network/catalog");
          deviceCatalog = maps(co_await std::move(reading));
        }
        const std::string origin = text(*entry, "origin");
        std::vector<const Json*> sameOrigin, sameRevision;
        for (const Json& d : *deviceCatalog) {
          if (!fieldIsText(d, "origin", origin)) continue;
          sameOrigin.push_back(&d);
          if (fieldIsText(d, "revision", text(*entry, "revision"))) sameRevision.push_back(&d);
        }
        // Picks a local project only when the match is unambiguous. Two copies of one origin at
        // revisions r1 and r2 resolve to r2 if the server has r2; if both are at r2, neither is
        // chosen and the plan is skipped. A lone copy is taken whatever its revision.
        const Json* local = sameRevision.size() == 1 ? sameRevision.front() : sameOrigin.size() == 1 ? sameOrigin.front() : nullptr;
        if (!local) continue;
        const std::string deviceId = idText(field(*local, "id"));
        const Json& requestId = field(task, "request_id");
        if (!requestId.is_string()) continue;
        const std::string key = layoutKey(deviceId, requestId.get<std::string>());
        if (auto saved = savedText(operations, key); saved && *saved != server->configuredId) continue;
        // Destination, server identity and remote project id are all saved before the plan is
        // added to the list.
        auto saving = assign(key, server->configuredId);
        co_await std::move(saving);
        const std::string serverId = idText(field(server->config, "server_id"));
        auto identifying = assign(key + ":server", serverId.empty() ? server->configuredId : serverId);
        co_await std::move(identifying);
        auto binding = assign(key + ":project", remoteId);
        co_await std::move(binding);
        auto wrapping = layoutEnvelope(server, deviceId, requestId.get<std::string>(), remoteId, task);
        tasks.push_back(co_await std::move(wrapping));
      }
    } catch (...) {
      // This server's handling ends here; what it already gave stays.
    }
  }
  co_return Json{{"tasks", std::move(tasks)}, {"overlay_tasks_version", 1}};
}

}  // namespace korvel
