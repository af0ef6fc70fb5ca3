// The execution policy and the choice of a processor for a new request: what the policy admits,
// the order of the linked servers, a project's hint, the probing choice and its request-free preview.

#include "linked_library/execution_policy.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "linked_library/execution_requirements.h"
#include "linked_library/linked_korvel.h"

#include <algorithm>

namespace korvel {

namespace {

namespace t = policy_texts;

// Gives "a · b" for two reasons, the bare reason for one and an empty text for none.
std::string joined(const std::vector<std::string>& reasons) {
  std::string out;
  for (std::size_t i = 0; i < reasons.size(); ++i) out += (i ? t::kReasonJoin : "") + reasons[i];
  return out;
}

std::optional<std::string> joinedOrNone(const std::vector<std::string>& reasons) {
  return reasons.empty() ? std::nullopt : std::optional<std::string>(joined(reasons));
}

// Changes ASCII capitals and leaves other bytes alone, so multi-byte UTF-8 characters survive.
// selectNew uses it to place a requirement label in mid-sentence: "Image generation" becomes
// "image generation".
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// For labels only: a check that cannot be made reads as its own reason.
std::optional<std::string> missingForLabel(const KorvelExecutionRequirements& requirements, const Json& config) {
  try {
    return requirements.missing(config);
  } catch (const ApiException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

// The sentences missing() returns have no full stop, but the exception messages missingForLabel
// passes on can end with one. Testing for it avoids a doubled stop, and both forms end with the
// space the next sentence needs.
std::string detailWithMissing(const std::string& missing) {
  return missing.ends_with(".") ? missing + " " : missing + ". ";
}

}  // namespace

// These names are what setExecutionPolicy stores and executionPolicyNamed compares against.
// Changing one makes a policy saved under the old name read back as automatic.
std::string toString(KorvelExecutionPolicy policy) {
  switch (policy) {
    case KorvelExecutionPolicy::remoteOnly: return "remoteOnly";
    case KorvelExecutionPolicy::localOnly: return "localOnly";
    case KorvelExecutionPolicy::automatic: break;
  }
  return "automatic";
}

KorvelExecutionPolicy executionPolicyNamed(const std::optional<std::string>& name) {
  // Comparing through toString keeps reading and writing in step. The match is exact, so
  // "RemoteOnly" gives automatic.
  for (auto policy : {KorvelExecutionPolicy::automatic, KorvelExecutionPolicy::remoteOnly, KorvelExecutionPolicy::localOnly})
    if (name && *name == toString(policy)) return policy;
  return KorvelExecutionPolicy::automatic;
}

std::string policySummary(KorvelExecutionPolicy policy) {
  switch (policy) {
    case KorvelExecutionPolicy::remoteOnly: return t::kRemoteSummary;
    case KorvelExecutionPolicy::localOnly: return t::kLocalSummary;
    case KorvelExecutionPolicy::automatic: break;
  }
  return t::kAutomaticSummary;
}

std::map<std::string, bool> korvelCapabilities(const Json& config) {
  std::map<std::string, bool> out;
  out["text"] = fieldIsText(config, "ai_provider", "gemini") && fieldIsTrue(config, "caption_ready");
  out["scrape"] = fieldIsTrue(config, "scrape_ready");
  for (const char* provider : {"gemini"}) {
    try {
      // The image entry goes through the same missing() check that selectNew applies, so besides
      // image readiness it needs the "gemini" provider and an "ai_policy_version" of at least 1.
      out[provider] = !KorvelExecutionRequirements::imageOnly(provider).missing(config);
    } catch (...) {
      // A version field that is not a number makes missing() throw. Catching it here costs this
      // one entry, not the whole list of rows.
      out[provider] = false;
    }
  }
  return out;
}

// ---- On the library ----

Task<> LinkedKorvel::setExecutionPolicy(KorvelExecutionPolicy policy) {
  // Held so that the library outlives the suspension below, after which its members are written.
  auto self = shared_from_this();
  auto store = openedPreferences();
  bool saved = false;
  if (store) {
    auto saving = store->setString(QStringLiteral("korvel_execution_policy"), QString::fromStdString(toString(policy)));
    saved = co_await std::move(saving);
  }
  // Without a store, or when saving fails, this throws before the member changes, so the policy in
  // memory never runs ahead of the saved one.
  if (!saved) throw ApiException(linked_texts::kPolicyPreference);
  executionPolicy = policy;
  // The reason described a choice made under the former policy.
  processingFallbackReason.reset();
  notify();
}

// Judges by where the server runs, not by whether it is online or able; callers check those
// separately.
bool LinkedKorvel::policyAllows(const LinkedPeer& server) const {
  switch (executionPolicy) {
    case KorvelExecutionPolicy::remoteOnly: return !isLocalPeer(server);
    case KorvelExecutionPolicy::localOnly: return isLocalPeer(server);
    case KorvelExecutionPolicy::automatic: break;
  }
  return true;
}

// Sorts a copy, NAS first and then by configuredId: NAS "c", other "a" and NAS "b" come out as b,
// c, a. selectNew walks this copy across suspensions, so a change to `peers` meanwhile cannot
// invalidate its loop.
std::vector<std::shared_ptr<LinkedPeer>> LinkedKorvel::orderedExecutionPeers() const {
  auto order = peers;
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a->nas != b->nas) return a->nas;
    return a->configuredId < b->configuredId;
  });
  return order;
}

// Goes by the last known online flag and contacts no server. It ignores what a request needs, and
// null means that no allowed server is online.
std::shared_ptr<LinkedPeer> LinkedKorvel::executionPeer() const {
  for (const auto& p : orderedExecutionPeers())
    if (p->online && policyAllows(*p)) return p;
  return nullptr;
}

std::string LinkedKorvel::processorLabel(const std::string& processorId) const {
  if (processorId == t::kDevice) return "Local";
  auto server = peer(processorId);
  return server && server->nas ? "NAS" : "PC";
}

std::vector<KorvelProcessorStatus> LinkedKorvel::processors() const {
  std::vector<KorvelProcessorStatus> rows;
  // Servers the policy forbids are listed too, with `allowed` false, so the rows show the whole
  // set.
  for (const auto& p : orderedExecutionPeers())
    rows.push_back({p->configuredId, p->name, p->nas ? "nas" : "mac", p->online, policyAllows(*p), isLocalPeer(*p),
                    p->issue, korvelCapabilities(p->config)});
  // An empty configuration counts as not yet read. The device row then carries the "checking" text
  // as its issue, while `connected` stays true.
  const bool unread = !deviceConfig.is_object() || deviceConfig.empty();
  rows.push_back({t::kDevice, t::kThisDevice, "device", true, executionPolicy != KorvelExecutionPolicy::remoteOnly, true,
                  unread ? std::optional<std::string>(t::kCheckingDevice) : std::nullopt,
                  korvelCapabilities(deviceConfig)});
  return rows;
}

// Finds the processor a project is bound to. None leaves the choice open, "device" means this
// device, and other results are a server's configuredId, unless the caller gave an explicit
// target, which is returned as it is. It throws when the bound server is not linked and the policy
// would still allow linked ones.
std::optional<std::string> LinkedKorvel::projectDestinationHint(const Json& project, const std::string& requestKey,
                                                                const std::optional<std::string>& explicitTarget) const {
  // A text already held for this request key wins even over an explicit target.
  if (field(operations, requestKey).is_string()) return std::nullopt;
  if (explicitTarget) return explicitTarget;
  // The sources are tried in order: the execution record, then the project's home, then the
  // origin. From an origin such as "srv1:42" the part before the first colon, "srv1", is taken; an
  // origin without a colon binds nothing.
  std::optional<std::string> bound = optionalText(field(project, "_network_execution"), "id");
  if (!bound) bound = optionalText(field(project, "project_home"), "id");
  if (!bound) {
    if (auto origin = optionalText(project, "_network_origin"); origin && origin->find(':') != std::string::npos)
      bound = origin->substr(0, origin->find(':'));
  }
  if (!bound) return std::nullopt;
  // The project is bound to this device itself. Under remoteOnly that binding is dropped, not
  // reported, so the ordinary order decides.
  if (*bound == sourceId) {
    if (executionPolicy == KorvelExecutionPolicy::remoteOnly) return std::nullopt;
    return std::string(t::kDevice);
  }
  // A server is recognised by its current or its expected id, but the result is its configuredId,
  // the form selectNew and previewAction hand to peer().
  for (const auto& p : peers) {
    if (p->id() == *bound || p->expectedServerId == *bound)
      return policyAllows(*p) ? std::optional<std::string>(p->configuredId) : std::nullopt;
  }
  if (executionPolicy == KorvelExecutionPolicy::localOnly) return std::nullopt;
  const std::string home = text(field(project, "project_home"), "name");
  throw ApiException(t::kStartedOn + (home.empty() ? std::string(t::kAnotherDevice) : home) + t::kStartedOnTail);
}

// Picks the processor for a new request: a server, or null for this device. A hinted server is
// tried alone, without falling back to another. Otherwise the allowed servers are tried in order
// and this device comes last. The parameters are taken by value because they must outlive the
// suspensions.
Task<std::shared_ptr<LinkedPeer>> LinkedKorvel::selectNew(KorvelExecutionRequirements requirements,
                                                          std::optional<std::string> hint) {
  auto self = shared_from_this();
  const bool remoteOnly = executionPolicy == KorvelExecutionPolicy::remoteOnly;
  const auto notSent = [](const std::string& head) { return ApiException(head + " " + t::kNotSent); };
  if (hint == t::kDevice && remoteOnly) throw ApiException(t::kLocalConflict);
  if (hint && *hint != t::kDevice) {
    auto server = peer(*hint);
    // Tested before connecting, so a server the policy forbids is not contacted.
    if (server && !policyAllows(*server)) throw ApiException(t::kSelectedConflict);
    if (server) {
      auto connecting = connectPeer(server, true);
      if (co_await std::move(connecting)) {
        if (auto lacking = requirements.missing(server->config)) throw notSent(server->name + ": " + *lacking + ".");
        co_return server;
      }
    }
    // Reached when the hinted server is no longer known or did not connect; without an issue of
    // its own the general advice stands in.
    const std::string issue = server && server->issue ? *server->issue : t::kReconnectSaved;
    throw notSent(t::kSelectedUnavailable + issue);
  }
  std::vector<std::string> reasons;
  // A "device" hint skips the servers: this device is asked directly.
  for (const auto& server : hint ? std::vector<std::shared_ptr<LinkedPeer>>() : orderedExecutionPeers()) {
    // Skipped without a reason, so the reasons name just the servers that were tried.
    if (!policyAllows(*server)) continue;
    auto connecting = connectPeer(server, true);
    const bool connected = co_await std::move(connecting);
    // The library may have been disposed during the wait, so this is tested before more of its
    // state is used.
    if (disposed) throw ApiException(t::kNotSent);
    if (connected) {
      auto lacking = requirements.missing(server->config);
      if (!lacking) {
        // Keeps why earlier servers were passed over. If the first one tried fits, the list is
        // empty and an older reason is cleared.
        processingFallbackReason = joinedOrNone(reasons);
        co_return server;
      }
      reasons.push_back(server->name + ": " + *lacking);
    } else {
      reasons.push_back(server->name + ": " + server->issue.value_or(t::kUnavailable));
    }
  }
  if (hint == t::kDevice || !remoteOnly) {
    auto reading = device->get("/config");
    Json config = co_await std::move(reading);
    // A reply that is not an object is stored as an empty one, which processors() shows as still
    // being checked. previewAction reads the same stored configuration.
    deviceConfig = config.is_object() ? std::move(config) : Json::object();
    auto lacking = requirements.missing(deviceConfig);
    if (!lacking) {
      processingFallbackReason = joinedOrNone(reasons);
      co_return std::shared_ptr<LinkedPeer>();
    }
    throw notSent(t::kThisDevicePrefix + *lacking + ". " + (reasons.empty() ? std::string(t::kConnectOrConfigure) : joined(reasons)));
  }
  throw notSent(t::kNoLinkedReady + lower(requirements.label) + ". " +
                (reasons.empty() ? std::string(t::kConnectNasOrMac) : joined(reasons)));
}

// Foretells the choice from the last known online flags and configurations, without connecting.
// Failures become a label instead of an exception, so the real choice in selectNew can still
// differ.
KorvelActionDestination LinkedKorvel::previewAction(const std::string& path, const Json& body, const Json& project) const {
  const Json requestBody = body.is_object() ? body : Json::object();
  KorvelExecutionRequirements requirements;
  try {
    requirements = KorvelExecutionRequirements::forRequest(path, requestBody, project, fieldIsTrue(project, "demo"));
  } catch (...) {
    return {QString::fromUtf8(t::kChecking), QString::fromUtf8(t::kNoVerified)};
  }
  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  std::optional<std::string> hint;
  if (project.is_object()) {
    // Text plans are not tied to the project's processor: a binding that fails or cannot serve
    // them is dropped, and the ordinary order below answers.
    const bool plan = path.ends_with("/overlays/tasks");
    try {
      hint = projectDestinationHint(project, "preview:" + path, std::nullopt);
    } catch (...) {
      if (!plan) {
        const std::string kind = text(field(project, "project_home"), "kind");
        const char* label = kind == "nas" ? "NAS" : kind == "pc" ? "PC" : t::kSavedDevice;
        return {QString::fromUtf8(label), QString::fromUtf8(t::kKeepsOriginalReconnect)};
      }
    }
    if (plan && hint && *hint != t::kDevice) {
      auto server = peer(*hint);
      if (!server || !server->online || missingForLabel(requirements, server->config)) hint.reset();
    }
  }
  if (hint) {
    const std::string label = processorLabel(*hint);
    auto server = *hint == t::kDevice ? nullptr : peer(*hint);
    const Json& config = server ? server->config : deviceConfig;
    // For an offline NAS lacking a key this reads "Planned on NAS: this slideshow keeps its
    // original processor. Reconnect this korvel. Missing Gemini key. The connection is verified
    // before sending."
    std::string detail = t::kPlannedOn + label + t::kKeepsOriginal;
    if (server && !server->online) detail += t::kReconnectThis;
    if (auto lacking = missingForLabel(requirements, config)) detail += detailWithMissing(*lacking);
    detail += t::kVerifiedBeforeSending;
    return {q(label), q(detail)};
  }
  for (const auto& server : orderedExecutionPeers()) {
    // The same order and tests as in selectNew, but a server that is offline now is passed over
    // instead of being connected.
    if (!policyAllows(*server) || !server->online || missingForLabel(requirements, server->config)) continue;
    const std::string label = processorLabel(server->configuredId);
    return {q(label), q(t::kPlannedOn + label + t::kAutomaticNext)};
  }
  if (executionPolicy != KorvelExecutionPolicy::remoteOnly && !missingForLabel(requirements, deviceConfig))
    return {QStringLiteral("Local"), QString::fromUtf8(t::kPlannedHere)};
  return {QString::fromUtf8(t::kChecking), QString::fromUtf8(t::kNoVerified)};
}

}  // namespace korvel
