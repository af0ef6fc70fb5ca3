// The unified project list and the annotations of each project: locations, sync pending,
// processor and home. Decorated chunk by chunk in the library-metadata worker, which reads the
// device's list and the peers' index in place and answers only the annotations.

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

#include <QThreadPool>

#include <deque>
#include <map>
#include <unordered_map>

namespace korvel {

namespace {

namespace rt = routing_texts;

constexpr std::size_t kChunk = 8;
// Chunks sent ahead of the one awaited, so that the worker never waits for the UI thread's turn.
constexpr std::size_t kChunksInFlight = 4;
constexpr const char* kThisDevice = "This device";

// One copy a peer's catalog lists: its revision when that is text, and whether its images are all there.
struct CatalogCopy {
  std::optional<std::string> revision;
  bool ready = true;
};

struct PeerRecord {
  std::string id, kind, name, connection;
  std::unordered_map<std::string, std::vector<CatalogCopy>> byOrigin;
};
using PeerRecords = std::vector<PeerRecord>;

std::optional<std::string> textOf(const Json& value) {
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

// A catalog entry as a view holds it: a non-map is skipped, a revision counts only as text.
void addViewEntry(PeerRecord& peer, const Json& entry) {
  if (!entry.is_object()) return;
  const Json& ready = field(entry, "assets_ready");
  peer.byOrigin[text(entry, "origin")].push_back(
      CatalogCopy{textOf(field(entry, "revision")), !(ready.is_boolean() && !ready.get<bool>())});
}

// A catalog entry as its reduced form carries it into a library read: origin and revision as text,
// ready unless it says false.
void addReducedEntry(PeerRecord& peer, const Json& entry) {
  const Json& ready = field(entry, "assets_ready");
  peer.byOrigin[text(entry, "origin")].push_back(
      CatalogCopy{text(entry, "revision"), ready.is_boolean() ? ready.get<bool>() : true});
}

PeerRecord recordOf(const Json& view) {
  return PeerRecord{text(view, "id"), text(view, "kind"), text(view, "name"), text(view, "connection", "disconnected"), {}};
}

PeerRecord recordOf(const LinkedPeer& p) {
  return PeerRecord{p.id(), p.nas ? "nas" : "pc", p.nas ? std::string("NAS") : p.name,
                    !p.online ? "disconnected" : p.issue ? "checking" : "connected", {}};
}

const PeerRecord* viewWithId(const PeerRecords& peers, const std::string& id) {
  for (const PeerRecord& p : peers)
    if (p.id == id) return &p;
  return nullptr;
}

// The annotation keys of one project, in the order they are written into its copy.
Json annotationsOf(const Json& project, const std::string& sourceId, const PeerRecords& peers) {
  Json notes = Json::object();
  const std::string origin = networkProjectOrigin(project, sourceId);
  notes["_network_logical_origin"] = origin;
  Json locations = Json::array({kThisDevice});
  bool pending = false, known = false;
  std::string revision;
  std::string label = kThisDevice;
  for (const PeerRecord& peer : peers) {
    auto found = peer.byOrigin.find(origin);
    if (found == peer.byOrigin.end()) {
      pending = true;
      continue;
    }
    locations.push_back(peer.name);
    label += " · ";
    label += peer.name;
    if (pending) continue;
    bool anyReady = false, atRevision = false;
    for (const CatalogCopy& copy : found->second) {
      if (!copy.ready) continue;
      if (!anyReady) {
        anyReady = true;
        if (!known) {
          revision = korvelDisplayRevisions().digest(project, sourceId);
          if (!field(project, "_network_origin").is_null() && fieldIsText(project, "_network_received_hash", revision))
            revision = text(project, "_network_revision");
          known = true;
        }
      }
      atRevision = atRevision || copy.revision == revision;
    }
    if (!anyReady || !atRevision) pending = true;
  }
  if (pending) label += " · sync pending";
  notes["_network_locations"] = std::move(locations);
  notes["_network_sync_pending"] = pending;
  notes["_network_storage_label"] = std::move(label);

  const Json& execution = field(project, "_network_execution");
  const Json& executionName = field(execution, "name");
  notes["_network_execution_label"] = executionName.is_null() ? Json() : executionName;
  if (auto executor = textOf(field(execution, "id"))) {
    const PeerRecord* view = viewWithId(peers, *executor);
    if (*executor == sourceId) notes["_network_execution_kind"] = "local";
    else if (view && !view->kind.empty()) notes["_network_execution_kind"] = view->kind;
    notes["_network_execution_connection"] =
        *executor == sourceId ? std::string("connected") : view ? view->connection : std::string("disconnected");
  }

  std::optional<std::string> home;
  const Json& projectHome = field(project, "project_home");
  if (projectHome.is_object()) home = textOf(field(projectHome, "id"));
  else home = origin.substr(0, origin.find(':'));
  const PeerRecord* homeView = home ? viewWithId(peers, *home) : nullptr;
  if (home && *home == sourceId) notes["_project_home_kind"] = "local";
  else if (homeView && !homeView->kind.empty()) notes["_project_home_kind"] = homeView->kind;
  notes["_network_home_connection"] = home && *home == sourceId ? std::string("connected")
                                      : homeView                ? homeView->connection
                                                                : std::string("disconnected");
  return notes;
}

// The project's own keys keep their places (an annotation it held takes the new value there);
// annotations it lacked follow in order. Built member by member: a replaced value is never copied.
Json annotatedWith(const Json& project, const Json& notes) {
  if (!project.is_object()) {
    Json copy = project;
    for (auto it = notes.begin(); it != notes.end(); ++it) copy[it.key()] = it.value();
    return copy;
  }
  const auto& annotations = notes.get_ref<const Json::object_t&>();
  std::vector<bool> placed(annotations.size(), false);
  Json copy = Json::object();
  auto& members = copy.get_ref<Json::object_t&>();
  members.reserve(project.size() + annotations.size());
  for (const auto& [key, value] : project.get_ref<const Json::object_t&>()) {
    const Json* replaced = nullptr;
    if (key.starts_with('_'))
      for (std::size_t j = 0; j < annotations.size() && !replaced; ++j)
        if (const auto& note = *(annotations.begin() + j); note.first == key) {
          replaced = &note.second;
          placed[j] = true;
        }
    members.emplace_back(key, replaced ? *replaced : value);
  }
  for (std::size_t j = 0; j < annotations.size(); ++j)
    if (const auto& note = *(annotations.begin() + j); !placed[j]) members.emplace_back(note.first, note.second);
  return copy;
}

Json annotated(const Json& project, const std::string& sourceId, const PeerRecords& peers) {
  return annotatedWith(project, annotationsOf(project, sourceId, peers));
}

// The dashboard cache's projection of each record, made in place of a shared cache entry that
// would only be copied out again.
std::vector<Json> dashboardRecords(std::vector<Json> decorated) {
  std::vector<Json> out;
  out.reserve(decorated.size());
  for (Json& project : decorated) out.push_back(dashboardProjection(std::move(project)));
  return out;
}

// One worker call: the chunk's annotations (or dashboard records) read from the shared list and index.
struct LibraryChunk {
  std::shared_ptr<const std::vector<Json>> projects;
  std::size_t start = 0, end = 0;
  std::string sourceId;
  std::shared_ptr<const PeerRecords> peers;
  bool dashboard = false;
};

std::vector<Json> decorateChunk(LibraryChunk chunk) {
  // The worker's memo holds the whole list, so that the next read of it finds every digest.
  korvelDisplayRevisions().holdList(chunk.projects->size());
  std::vector<Json> out;
  out.reserve(chunk.end - chunk.start);
  for (std::size_t i = chunk.start; i < chunk.end; ++i) {
    const Json& project = (*chunk.projects)[i];
    if (chunk.dashboard) out.push_back(dashboardProjection(annotated(project, chunk.sourceId, *chunk.peers)));
    else out.push_back(annotationsOf(project, chunk.sourceId, *chunk.peers));
  }
  return out;
}

void detachTask(Task<> task) { ignoringFailure(std::move(task)); }

// Freeing a thousand full records holds a thread for milliseconds: whichever holder lets go last,
// a pool thread frees them.
template <typename T>
std::shared_ptr<const T> freedOffThread(T value) {
  return std::shared_ptr<const T>(new T(std::move(value)), [](const T* held) {
    if (QThreadPool* pool = QThreadPool::globalInstance()) pool->start([held] { delete held; });
    else delete held;
  });
}

void failWhenClosed(const std::function<bool()>& closed) {
  if (closed && closed()) throw ApiException(rt::kLibraryClosed);
}

Task<std::shared_ptr<const KorvelDecoratedLibrary>> decorateShared(std::shared_ptr<const std::vector<Json>> projects,
                                                                   std::string sourceId,
                                                                   std::shared_ptr<const PeerRecords> peers,
                                                                   bool dashboard, std::function<bool()> closed,
                                                                   std::function<void(std::size_t)> chunkSent) {
  failWhenClosed(closed);
  KorvelDecoratedLibrary library;
  library.projects = projects;
  library.dashboard = dashboard;
  library.items.reserve(projects->size());
  const std::size_t count = projects->size();
  std::deque<Task<std::vector<Json>>> inFlight;
  std::size_t next = 0;
  const auto send = [&] {
    failWhenClosed(closed);
    const std::size_t end = std::min(count, next + kChunk);
    if (chunkSent) chunkSent(end - next);
    inFlight.push_back(KorvelCompute::metadata().run(&decorateChunk,
                                                     LibraryChunk{projects, next, end, sourceId, peers, dashboard}));
    next = end;
  };
  while (next < count && inFlight.size() < kChunksInFlight) send();
  while (!inFlight.empty()) {
    Task<std::vector<Json>> running = std::move(inFlight.front());
    inFlight.pop_front();
    std::vector<Json> decorated = co_await std::move(running);
    failWhenClosed(closed);
    for (Json& item : decorated) library.items.push_back(std::move(item));
    if (next < count) {
      co_await yieldToEventLoop();
      send();
    }
  }
  co_return freedOffThread(std::move(library));
}

}  // namespace

Json KorvelDecoratedLibrary::copyOf(std::size_t i) const {
  return dashboard ? items[i] : annotatedWith((*projects)[i], items[i]);
}

std::vector<Json> decorateKorvelProjects(KorvelDecorationInput input) {
  PeerRecords peers;
  peers.reserve(input.views.size());
  for (const Json& view : input.views) {
    peers.push_back(recordOf(view));
    for (const Json& entry : arr(field(view, "catalog"))) addViewEntry(peers.back(), entry);
  }
  std::vector<Json> out;
  out.reserve(input.projects.size());
  for (const Json& project : input.projects) out.push_back(annotated(project, input.sourceId, peers));
  return out;
}

std::vector<Json> decorateKorvelDashboard(KorvelDecorationInput input) {
  return dashboardRecords(decorateKorvelProjects(std::move(input)));
}

Task<std::vector<Json>> decorateKorvelLibrary(std::shared_ptr<const std::vector<Json>> shared, std::string sourceId,
                                              std::vector<Json> views, bool dashboard, std::function<bool()> closed,
                                              std::function<void(std::size_t)> chunkSent) {
  failWhenClosed(closed);
  auto peers = std::make_shared<PeerRecords>();
  for (const Json& view : views) {
    peers->push_back(recordOf(view));
    for (const Json& entry : arr(field(view, "catalog"))) addReducedEntry(peers->back(), entry);
  }
  auto decorating = decorateShared(std::move(shared), std::move(sourceId), std::move(peers), dashboard,
                                   std::move(closed), std::move(chunkSent));
  std::shared_ptr<const KorvelDecoratedLibrary> library = co_await std::move(decorating);
  std::vector<Json> out;
  out.reserve(library->size());
  for (std::size_t i = 0; i < library->size(); ++i) out.push_back(library->copyOf(i));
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
  // Only the entries of this project's origin matter, so the catalogs are searched, not copied.
  const std::string origin = networkProjectOrigin(project, sourceId);
  PeerRecords records;
  records.reserve(peers.size());
  for (const auto& p : peers) {
    records.push_back(recordOf(*p));
    for (const Json& entry : p->catalog) {
      const Json& held = field(entry, "origin");
      if (held.is_string() ? held.get_ref<const std::string&>() == origin : origin.empty())
        addViewEntry(records.back(), entry);
    }
  }
  return annotated(project, sourceId, records);
}

std::string LinkedKorvel::libraryReadScope_() const {
  return std::to_string(libraryRevision) + ":" + std::to_string(mutations) + ":" + (active ? "1" : "0");
}

namespace {

Task<> readDevice(std::shared_ptr<LinkedKorvel> self, std::string scope, Completer<LinkedKorvel::DeviceList> done) {
  try {
    auto reading = self->device->get("/projects");
    Json reply = co_await std::move(reading);
    if (self->disposed) throw ApiException(rt::kLibraryClosed);
    done.complete(freedOffThread(maps(std::move(reply))));
  } catch (...) {
    done.fail(std::current_exception());
  }
  if (auto it = self->libraryReads.find(scope); it != self->libraryReads.end() && it->second.isCompleted())
    self->libraryReads.erase(it);
}

Task<> readDecorated(std::shared_ptr<LinkedKorvel> self, std::string scope, std::string key,
                     std::shared_ptr<const PeerRecords> peers, bool dashboard,
                     Completer<LinkedKorvel::DecoratedList> done) {
  try {
    Completer<LinkedKorvel::DeviceList> device;
    if (auto running = self->libraryReads.find(scope); running != self->libraryReads.end()) {
      device = running->second;
    } else {
      self->libraryReads.emplace(scope, device);
      detachTask(readDevice(self, scope, device));
    }
    auto waiting = device.wait();
    LinkedKorvel::DeviceList projects = co_await std::move(waiting);
    std::weak_ptr<LinkedKorvel> weak = self;
    std::function<bool()> closed = [weak] {
      auto library = weak.lock();
      return !library || library->disposed;
    };
    auto decorating = decorateShared(projects, self->sourceId, std::move(peers), dashboard, closed, self->chunkSent_);
    LinkedKorvel::DecoratedList decorated = co_await std::move(decorating);
    done.complete(std::move(decorated));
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
  // One pass over the peers builds the index the worker reads (reduced entries, by origin) and the
  // key, which names every value a decoration reads, each text with its length so that no two
  // scopes read alike.
  auto records = std::make_shared<PeerRecords>();
  records->reserve(peers.size());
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
    PeerRecord& record = records->emplace_back(recordOf(*p));
    record.byOrigin.reserve(p->catalog.size());
    for (const Json& entry : p->catalog) {
      const Json& ready = field(entry, "assets_ready");
      put(text(entry, "origin"));
      put(text(entry, "revision"));
      scopeText += ready.is_boolean() && !ready.get<bool>() ? '0' : '1';
      addReducedEntry(record, entry);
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
    detachTask(readDecorated(self, scopeKey, key, std::move(records), dashboard, list));
  }
  auto waiting = list.wait();
  DecoratedList decorated = co_await std::move(waiting);
  Json copy = Json::array();
  copy.get_ref<Json::array_t&>().reserve(decorated->size());
  for (std::size_t i = 0; i < decorated->size(); ++i) {
    if (disposed) throw ApiException(rt::kLibraryClosed);
    copy.push_back(decorated->copyOf(i));
    if ((i + 1) % kChunk == 0 && i + 1 < decorated->size()) co_await yieldToEventLoop();
  }
  if (disposed) throw ApiException(rt::kLibraryClosed);
  co_return copy;
}

}  // namespace korvel
