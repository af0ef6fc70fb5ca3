// The unified project list and the annotations of each project: locations, sync pending,
// processor and home. Decorated on copies, chunk by chunk in the library-metadata worker.

#include "linked_library/project_library.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/event_loop.h"
#include "base/json_values.h"
#include "base/task_failures.h"
#include "library/dashboard_projection.h"
#include "linked_library/linked_korvel.h"
#include "linked_library/routing_texts.h"
#include "photos/korvel_display_revision.h"
#include "runtime/korvel_compute.h"
#include "sync/project_records.h"

#include <map>
#include <unordered_map>

namespace korvel {

namespace {

namespace rt = routing_texts;

constexpr std::size_t kChunk = 8;
constexpr const char* kThisDevice = "This device";

struct PeerRecord {
  std::string id, kind, name, connection;
  std::unordered_map<std::string, std::vector<const Json*>> byOrigin;
};

std::optional<std::string> textOf(const Json& value) {
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

const PeerRecord* viewWithId(const std::vector<PeerRecord>& peers, const std::string& id) {
  for (const PeerRecord& p : peers)
    if (p.id == id) return &p;
  return nullptr;
}

Json annotated(const Json& project, const std::string& sourceId, const std::vector<PeerRecord>& peers) {
  Json copy = project;
  const std::string origin = networkProjectOrigin(project, sourceId);
  copy["_network_logical_origin"] = origin;
  Json locations = Json::array({kThisDevice});
  bool pending = false, known = false;
  std::string revision;
  for (const PeerRecord& peer : peers) {
    auto found = peer.byOrigin.find(origin);
    if (found == peer.byOrigin.end()) {
      pending = true;
      continue;
    }
    locations.push_back(peer.name);
    if (pending) continue;
    std::vector<const Json*> ready;
    for (const Json* entry : found->second)
      if (!(field(*entry, "assets_ready").is_boolean() && !field(*entry, "assets_ready").get<bool>()))
        ready.push_back(entry);
    if (ready.empty()) {
      pending = true;
      continue;
    }
    if (!known) {
      revision = korvelDisplayRevisions().digest(project, sourceId);
      if (!field(project, "_network_origin").is_null() && fieldIsText(project, "_network_received_hash", revision))
        revision = text(project, "_network_revision");
      known = true;
    }
    bool atRevision = false;
    for (const Json* entry : ready) atRevision = atRevision || fieldIsText(*entry, "revision", revision);
    if (!atRevision) pending = true;
  }
  std::string label;
  for (const Json& name : locations) {
    if (!label.empty()) label += " · ";
    label += name.is_string() ? name.get<std::string>() : std::string();
  }
  if (pending) label += " · sync pending";
  copy["_network_locations"] = std::move(locations);
  copy["_network_sync_pending"] = pending;
  copy["_network_storage_label"] = label;

  const Json& execution = field(project, "_network_execution");
  const Json& executionName = field(execution, "name");
  copy["_network_execution_label"] = executionName.is_null() ? Json() : executionName;
  if (auto executor = textOf(field(execution, "id"))) {
    const PeerRecord* view = viewWithId(peers, *executor);
    if (*executor == sourceId) copy["_network_execution_kind"] = "local";
    else if (view && !view->kind.empty()) copy["_network_execution_kind"] = view->kind;
    copy["_network_execution_connection"] =
        *executor == sourceId ? std::string("connected") : view ? view->connection : std::string("disconnected");
  }

  std::optional<std::string> home;
  const Json& projectHome = field(project, "project_home");
  if (projectHome.is_object()) home = textOf(field(projectHome, "id"));
  else home = origin.substr(0, origin.find(':'));
  const PeerRecord* homeView = home ? viewWithId(peers, *home) : nullptr;
  if (home && *home == sourceId) copy["_project_home_kind"] = "local";
  else if (homeView && !homeView->kind.empty()) copy["_project_home_kind"] = homeView->kind;
  copy["_network_home_connection"] = home && *home == sourceId ? std::string("connected")
                                     : homeView                ? homeView->connection
                                                               : std::string("disconnected");
  return copy;
}

Json reducedEntry(const Json& entry) {
  const Json& ready = field(entry, "assets_ready");
  return Json{{"origin", text(entry, "origin")},
              {"revision", text(entry, "revision")},
              {"assets_ready", ready.is_boolean() ? ready.get<bool>() : true}};
}

void detachTask(Task<> task) { ignoringFailure(std::move(task)); }

void failWhenClosed(const std::function<bool()>& closed) {
  if (closed && closed()) throw ApiException(rt::kLibraryClosed);
}

}  // namespace

std::vector<Json> decorateKorvelProjects(KorvelDecorationInput input) {
  std::vector<PeerRecord> peers;
  peers.reserve(input.views.size());
  for (const Json& view : input.views) {
    PeerRecord record{text(view, "id"), text(view, "kind"), text(view, "name"),
                      text(view, "connection", "disconnected"), {}};
    peers.push_back(std::move(record));
    for (const Json& entry : arr(field(view, "catalog")))
      if (entry.is_object()) peers.back().byOrigin[text(entry, "origin")].push_back(&entry);
  }
  std::vector<Json> out;
  out.reserve(input.projects.size());
  for (const Json& project : input.projects) out.push_back(annotated(project, input.sourceId, peers));
  return out;
}

std::vector<Json> decorateKorvelDashboard(KorvelDecorationInput input) {
  ProjectList projected = dashboardProjectCache(decorateKorvelProjects(std::move(input)));
  std::vector<Json> out;
  out.reserve(projected->size());
  for (const ProjectRef& project : *projected) out.push_back(*project);
  return out;
}

Task<std::vector<Json>> decorateKorvelLibrary(std::shared_ptr<const std::vector<Json>> shared, std::string sourceId,
                                              std::vector<Json> views, bool dashboard, std::function<bool()> closed,
                                              std::function<void(std::size_t)> chunkSent) {
  failWhenClosed(closed);
  const std::vector<Json>& projects = *shared;
  // Entries are reduced once; the index points into `views`, which lives until the end.
  for (Json& view : views)
    if (Json& catalog = view["catalog"]; catalog.is_array())
      for (Json& entry : catalog) entry = reducedEntry(entry);
  std::vector<std::unordered_map<std::string, std::vector<const Json*>>> indexes;
  for (const Json& view : views) {
    auto& index = indexes.emplace_back();
    for (const Json& entry : arr(field(view, "catalog"))) index[text(entry, "origin")].push_back(&entry);
  }
  std::vector<Json> out;
  out.reserve(projects.size());
  for (std::size_t start = 0; start < projects.size(); start += kChunk) {
    failWhenClosed(closed);
    KorvelDecorationInput input;
    input.sourceId = sourceId;
    const std::size_t end = std::min(projects.size(), start + kChunk);
    std::vector<std::string> origins;
    for (std::size_t i = start; i < end; ++i) {
      const std::string origin = networkProjectOrigin(projects[i], sourceId);
      if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(origin);
      input.projects.push_back(projects[i]);
    }
    for (std::size_t v = 0; v < views.size(); ++v) {
      Json trimmed{{"id", field(views[v], "id")},
                   {"kind", field(views[v], "kind")},
                   {"name", field(views[v], "name")},
                   {"connection", field(views[v], "connection")}};
      Json catalog = Json::array();
      for (const std::string& origin : origins)
        if (auto found = indexes[v].find(origin); found != indexes[v].end())
          for (const Json* entry : found->second) catalog.push_back(*entry);
      trimmed["catalog"] = std::move(catalog);
      input.views.push_back(std::move(trimmed));
    }
    if (chunkSent) chunkSent(input.projects.size());
    auto running = KorvelCompute::metadata().run(dashboard ? &decorateKorvelDashboard : &decorateKorvelProjects,
                                                  std::move(input));
    std::vector<Json> decorated = co_await std::move(running);
    failWhenClosed(closed);
    for (Json& project : decorated) out.push_back(std::move(project));
    if (end < projects.size()) co_await yieldToEventLoop();
  }
  co_return out;
}

// ---- The router's side ----

std::vector<Json> LinkedKorvel::peerCatalogs_() const {
  std::vector<Json> views;
  for (const auto& p : peers) {
    Json catalog = Json::array();
    for (const Json& entry : p->catalog) catalog.push_back(entry);
    views.push_back(Json{{"id", p->id()},
                         {"kind", p->nas ? "nas" : "pc"},
                         {"name", p->nas ? std::string("NAS") : p->name},
                         {"catalog", std::move(catalog)},
                         {"connection", !p->online ? "disconnected" : p->issue ? "checking" : "connected"}});
  }
  return views;
}

Json LinkedKorvel::decorate(const Json& project) const {
  KorvelDecorationInput input{{project}, sourceId, peerCatalogs_()};
  return decorateKorvelProjects(std::move(input)).front();
}

std::string LinkedKorvel::libraryReadScope_() const {
  return std::to_string(libraryRevision) + ":" + std::to_string(mutations) + ":" + (active ? "1" : "0");
}

namespace {

Task<> readDevice(std::shared_ptr<LinkedKorvel> self, std::string scope, Completer<LinkedKorvel::DecoratedList> done) {
  try {
    auto reading = self->device->get("/projects");
    Json reply = co_await std::move(reading);
    if (self->disposed) throw ApiException(rt::kLibraryClosed);
    done.complete(std::make_shared<const std::vector<Json>>(maps(std::move(reply))));
  } catch (...) {
    done.fail(std::current_exception());
  }
  if (auto it = self->libraryReads.find(scope); it != self->libraryReads.end() && it->second.isCompleted())
    self->libraryReads.erase(it);
}

Task<> readDecorated(std::shared_ptr<LinkedKorvel> self, std::string scope, std::string key, std::vector<Json> views,
                     bool dashboard, Completer<LinkedKorvel::DecoratedList> done) {
  try {
    Completer<LinkedKorvel::DecoratedList> device;
    if (auto running = self->libraryReads.find(scope); running != self->libraryReads.end()) {
      device = running->second;
    } else {
      self->libraryReads.emplace(scope, device);
      detachTask(readDevice(self, scope, device));
    }
    auto waiting = device.wait();
    LinkedKorvel::DecoratedList projects = co_await std::move(waiting);
    std::weak_ptr<LinkedKorvel> weak = self;
    std::function<bool()> closed = [weak] {
      auto library = weak.lock();
      return !library || library->disposed;
    };
    auto decorating = decorateKorvelLibrary(projects, self->sourceId, std::move(views), dashboard, closed,
                                            self->chunkSent_);
    std::vector<Json> decorated = co_await std::move(decorating);
    done.complete(std::make_shared<const std::vector<Json>>(std::move(decorated)));
  } catch (...) {
    done.fail(std::current_exception());
  }
  if (auto it = self->decoratedReads.find(key); it != self->decoratedReads.end() && it->second.isCompleted())
    self->decoratedReads.erase(it);
}

}  // namespace

Task<Json> LinkedKorvel::projectLibrary_(bool dashboard) {
  auto self = shared_from_this();
  if (disposed) throw ApiException(rt::kLibraryClosed);
  const std::string scope = libraryReadScope_();
  // The views carry the catalogs as they are (the worker's side reduces them); the key names every
  // value a decoration reads, each text with its length so that no two scopes read alike.
  std::vector<Json> views = peerCatalogs_();
  std::string scopeText = scope + "\n" + (dashboard ? "1" : "0");
  const auto put = [&scopeText](const std::string& value) {
    scopeText += std::to_string(value.size());
    scopeText += ':';
    scopeText += value;
  };
  for (const auto& p : peers) {
    const Json settings = Json::array({p->id(), p->name, p->nas, p->online, p->issue ? Json(*p->issue) : Json(),
                                       p->api->fingerprint ? Json(*p->api->fingerprint) : Json(),
                                       p->api->workspace ? Json(*p->api->workspace) : Json(),
                                       reinterpret_cast<std::uintptr_t>(p->api->localStore.get()),
                                       p->api->remoteWorkspace});
    put(p->configuredId);
    put(p->api->base);
    put(p->api->token);
    put(writeJson(settings));
    for (const Json& entry : p->catalog) {
      const Json& ready = field(entry, "assets_ready");
      put(text(entry, "origin"));
      put(text(entry, "revision"));
      scopeText += ready.is_boolean() && !ready.get<bool>() ? '0' : '1';
    }
  }
  // The catalog scope holds bearer tokens: only its digest is kept as a key.
  const std::string key = sha256Hex(scopeText);
  const std::string scopeKey = sha256Hex(scope);

  Completer<DecoratedList> list;
  if (auto running = decoratedReads.find(key); running != decoratedReads.end()) {
    list = running->second;
  } else {
    decoratedReads.emplace(key, list);
    detachTask(readDecorated(self, scopeKey, key, std::move(views), dashboard, list));
  }
  auto waiting = list.wait();
  DecoratedList decorated = co_await std::move(waiting);
  Json copy = Json::array();
  for (std::size_t i = 0; i < decorated->size(); ++i) {
    if (disposed) throw ApiException(rt::kLibraryClosed);
    copy.push_back(cloneKorvelValue((*decorated)[i]));
    if ((i + 1) % kChunk == 0 && i + 1 < decorated->size()) co_await yieldToEventLoop();
  }
  if (disposed) throw ApiException(rt::kLibraryClosed);
  co_return copy;
}

}  // namespace korvel
