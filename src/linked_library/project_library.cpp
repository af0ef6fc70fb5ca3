// The unified project list and the annotations of each project: locations, sync pending,
// processor and home. Decorated chunk by chunk on the calling thread, a chunk a turn, reading the
// peers' index in place and annotating the device's list where it lies when one read alone holds it.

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
#include "sync/project_records.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace korvel {

// A peer catalog's entries by origin, in catalog order: one copy's revision when that is text, and
// whether its images are all there. Shared read-only between the reads.
struct KorvelCatalogIndex {
  struct Copy {
    std::optional<std::string> revision;
    bool ready = true;
  };
  std::unordered_map<std::string, std::vector<Copy>> byOrigin;
};

namespace {

namespace rt = routing_texts;

// How long one turn of the event loop digests and annotates projects: a project takes from a few
// microseconds to over a tenth of a millisecond on a loaded machine, so a fixed count held the UI
// thread for 8 ms a turn over a busy library.
constexpr qint64 kDecorationSliceNs = 2'000'000;
// Records a second caller of one read copies in a turn.
constexpr std::size_t kCopiesPerTurn = 8;
constexpr const char* kThisDevice = "This device";
// The most annotations one project is given.
constexpr std::size_t kAnnotationKeys = 9;

using CatalogCopy = KorvelCatalogIndex::Copy;

struct PeerRecord {
  std::string id, kind, name, connection;
  std::shared_ptr<const KorvelCatalogIndex> index;
};
using PeerRecords = std::vector<PeerRecord>;

std::optional<std::string> textOf(const Json& value) {
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

// A catalog entry as a view holds it: a non-map is skipped, a revision counts only as text.
void addViewEntry(KorvelCatalogIndex& index, const Json& entry) {
  if (!entry.is_object()) return;
  const Json& ready = field(entry, "assets_ready");
  index.byOrigin[text(entry, "origin")].push_back(
      CatalogCopy{textOf(field(entry, "revision")), !(ready.is_boolean() && !ready.get<bool>())});
}

// A catalog entry as its reduced form carries it into a library read: origin and revision as text,
// ready unless it says false.
void addReducedEntry(KorvelCatalogIndex& index, const Json& entry) {
  const Json& ready = field(entry, "assets_ready");
  index.byOrigin[text(entry, "origin")].push_back(
      CatalogCopy{text(entry, "revision"), ready.is_boolean() ? ready.get<bool>() : true});
}

// The index of a view's catalog, or of its reduced entries.
template <typename Entries>
std::shared_ptr<const KorvelCatalogIndex> catalogIndexOfView(const Entries& entries, bool reduced) {
  auto index = std::make_shared<KorvelCatalogIndex>();
  index->byOrigin.reserve(entries.size());
  for (const Json& entry : entries) reduced ? addReducedEntry(*index, entry) : addViewEntry(*index, entry);
  return index;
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

// Hands `put` the annotation keys of one project with their values, in the order they are written
// into its copy. Reads only keys it never writes, so `put` may write into the project itself; the
// project is digested before the first of them, only when a peer's ready copies must be compared,
// and at most once.
template <typename Put>
void writeAnnotations(const Json& project, const std::string& sourceId, const PeerRecords& peers, Put&& put) {
  const std::string origin = networkProjectOrigin(project, sourceId);
  Json locations = Json::array({kThisDevice});
  std::string label = kThisDevice;
  // Pending while some peer lacks the project, holds no ready copy of it, or none at its revision.
  bool pending = false, known = false;
  std::string revision;
  for (const PeerRecord& peer : peers) {
    auto found = peer.index->byOrigin.find(origin);
    if (found == peer.index->byOrigin.end()) {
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
  put("_network_logical_origin", origin);
  put("_network_locations", std::move(locations));
  put("_network_sync_pending", pending);
  put("_network_storage_label", std::move(label));

  const Json& execution = field(project, "_network_execution");
  const Json& executionName = field(execution, "name");
  put("_network_execution_label", executionName.is_null() ? Json() : executionName);
  if (auto executor = textOf(field(execution, "id"))) {
    const PeerRecord* view = viewWithId(peers, *executor);
    if (*executor == sourceId) put("_network_execution_kind", "local");
    else if (view && !view->kind.empty()) put("_network_execution_kind", view->kind);
    put("_network_execution_connection",
        *executor == sourceId ? std::string("connected") : view ? view->connection : std::string("disconnected"));
  }

  std::optional<std::string> home;
  const Json& projectHome = field(project, "project_home");
  if (projectHome.is_object()) home = textOf(field(projectHome, "id"));
  else home = origin.substr(0, origin.find(':'));
  const PeerRecord* homeView = home ? viewWithId(peers, *home) : nullptr;
  if (home && *home == sourceId) put("_project_home_kind", "local");
  else if (homeView && !homeView->kind.empty()) put("_project_home_kind", homeView->kind);
  put("_network_home_connection", home && *home == sourceId ? std::string("connected")
                                 : homeView                ? homeView->connection
                                                           : std::string("disconnected"));
}

Json annotationsOf(const Json& project, const std::string& sourceId, const PeerRecords& peers) {
  Json notes = Json::object();
  auto& members = notes.get_ref<Json::object_t&>();
  writeAnnotations(project, sourceId, peers, [&members](const char* key, Json value) {
    members.emplace_back(key, std::move(value));
  });
  return notes;
}

// The annotations written straight into a record: one it held takes the new value in its place,
// the others follow in order, as annotatedWith places them.
void annotateMapInPlace(Json& project, const std::string& sourceId, const PeerRecords& peers) {
  auto& members = project.get_ref<Json::object_t&>();
  // Room for every annotation first: no member moves while the writer holds references into it.
  // A member's key is const, so the vector would grow by copying every value: the values are moved
  // into a larger one instead.
  if (members.capacity() < members.size() + kAnnotationKeys) {
    Json::object_t larger;
    larger.reserve(members.size() + kAnnotationKeys);
    for (auto& [key, value] : members) larger.emplace_back(key, std::move(value));
    members = std::move(larger);
  }
  const std::size_t own = members.size();
  writeAnnotations(project, sourceId, peers, [&members, own](const char* key, Json value) {
    for (auto held = members.begin(); held != members.begin() + std::ptrdiff_t(own); ++held)
      if (held->first == key) {
        held->second = std::move(value);
        return;
      }
    members.emplace_back(key, std::move(value));
  });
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

// A record that is not a map takes its annotations as annotatedWith gives them to a copy.
void annotateInPlace(Json& project, Json notes) {
  for (auto& [key, value] : notes.get_ref<Json::object_t&>()) project[key] = std::move(value);
}

// The dashboard cache's projection of each record, made in place of a shared cache entry that
// would only be copied out again.
std::vector<Json> dashboardRecords(std::vector<Json> decorated) {
  std::vector<Json> out;
  out.reserve(decorated.size());
  for (Json& project : decorated) out.push_back(dashboardProjection(std::move(project)));
  return out;
}

void detachTask(Task<> task) { ignoringFailure(std::move(task)); }

// Freeing a thousand full records holds a thread for milliseconds: whichever holder lets go last,
// a pool thread frees them.
template <typename T>
std::shared_ptr<T> freedOffThread(T value) {
  return std::shared_ptr<T>(new T(std::move(value)), [](const T* held) {
    if (QThreadPool* pool = QThreadPool::globalInstance()) pool->start([held] { delete held; });
    else delete held;
  });
}

// The index of a peer's reduced entries, freed off the UI thread once no read or chunk holds it.
std::shared_ptr<const KorvelCatalogIndex> catalogIndexOf(const PeerCatalog& catalog) {
  KorvelCatalogIndex index;
  index.byOrigin.reserve(catalog.size());
  for (const Json& entry : catalog) addReducedEntry(index, entry);
  return freedOffThread(std::move(index));
}

void failWhenClosed(const std::function<bool()>& closed) {
  if (closed && closed()) throw ApiException(rt::kLibraryClosed);
}

// `owned` is the same list as `projects` when this read alone holds it: its records are then
// annotated in place and become the result, with no copy made. The digests are taken on this
// thread, a chunk a turn: a worker reading every record to compare it with its memo costs this
// thread, which frees the records later, several times what the reading saves.
Task<std::shared_ptr<KorvelDecoratedLibrary>> decorateShared(std::shared_ptr<const std::vector<Json>> projects,
                                                             std::shared_ptr<std::vector<Json>> owned,
                                                             std::string sourceId,
                                                             std::shared_ptr<const PeerRecords> peers,
                                                             bool dashboard, std::function<bool()> closed,
                                                             std::function<void(std::size_t)> chunkSent) {
  failWhenClosed(closed);
  KorvelDecoratedLibrary library;
  if (!owned) library.items.reserve(projects->size());
  const std::size_t count = projects->size();
  korvelDisplayRevisions().holdList(count);
  QElapsedTimer slice;
  for (std::size_t start = 0; start < count;) {
    failWhenClosed(closed);
    slice.start();
    std::size_t i = start;
    for (; i < count && (i == start || slice.nsecsElapsed() < kDecorationSliceNs); ++i) {
      const Json& source = (*projects)[i];
      if (dashboard && source.is_object()) {
        // Projected with its annotations beside it, rather than written into the record first.
        DashboardAnnotations notes;
        notes.reserve(kAnnotationKeys);
        writeAnnotations(source, sourceId, *peers,
                         [&notes](const char* key, Json value) { notes.emplace_back(key, std::move(value)); });
        if (owned) (*owned)[i] = dashboardProjection(std::move((*owned)[i]), std::move(notes));
        else library.items.push_back(dashboardProjection(source, std::move(notes)));
      } else if (owned) {
        Json& project = (*owned)[i];
        if (project.is_object()) annotateMapInPlace(project, sourceId, *peers);
        else annotateInPlace(project, annotationsOf(project, sourceId, *peers));
        if (dashboard) project = dashboardProjection(std::move(project));
      } else {
        Json decorated = annotated(source, sourceId, *peers);
        library.items.push_back(dashboard ? dashboardProjection(std::move(decorated)) : std::move(decorated));
      }
    }
    if (chunkSent) chunkSent(i - start);
    start = i;
    if (start < count) co_await yieldToEventLoop();
  }
  if (owned) library.items = std::move(*owned);
  co_return freedOffThread(std::move(library));
}

}  // namespace

std::vector<Json> decorateKorvelProjects(KorvelDecorationInput input) {
  PeerRecords peers;
  peers.reserve(input.views.size());
  for (const Json& view : input.views) {
    peers.push_back(recordOf(view));
    peers.back().index = catalogIndexOfView(arr(field(view, "catalog")), false);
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
    peers->back().index = catalogIndexOfView(arr(field(view, "catalog")), true);
  }
  auto decorating = decorateShared(std::move(shared), nullptr, std::move(sourceId), std::move(peers), dashboard,
                                   std::move(closed), std::move(chunkSent));
  std::shared_ptr<KorvelDecoratedLibrary> library = co_await std::move(decorating);
  co_return std::move(library->items);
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
    auto index = std::make_shared<KorvelCatalogIndex>();
    for (const Json& entry : p->catalog) {
      const Json& held = field(entry, "origin");
      if (held.is_string() ? held.get_ref<const std::string&>() == origin : origin.empty()) addViewEntry(*index, entry);
    }
    records.push_back(recordOf(*p));
    records.back().index = std::move(index);
  }
  return annotated(project, sourceId, records);
}

std::string LinkedKorvel::libraryReadScope_() const {
  return std::to_string(libraryRevision) + ":" + std::to_string(mutations) + ":" + (active ? "1" : "0");
}

namespace {

// Each read leaves the in-flight map before its callers hear the outcome, so that nobody joins a
// read whose readers (or takers) are already counted.
Task<> readDevice(std::shared_ptr<LinkedKorvel> self, std::string scope, LinkedKorvel::LibraryRead read) {
  const Completer<LinkedKorvel::DeviceList> done = read.list;
  const auto leave = [&] {
    if (auto it = self->libraryReads.find(scope); it != self->libraryReads.end() && it->second.readers == read.readers)
      self->libraryReads.erase(it);
  };
  try {
    auto reading = self->device->get("/projects");
    Json reply = co_await std::move(reading);
    if (self->disposed) throw ApiException(rt::kLibraryClosed);
    LinkedKorvel::DeviceList list = freedOffThread(maps(std::move(reply)));
    leave();
    done.complete(std::move(list));
  } catch (...) {
    leave();
    done.fail(std::current_exception());
  }
}

Task<> readDecorated(std::shared_ptr<LinkedKorvel> self, std::string scope, std::string key,
                     std::shared_ptr<const PeerRecords> peers, bool dashboard, LinkedKorvel::DecoratedRead read) {
  const Completer<LinkedKorvel::DecoratedList> done = read.list;
  const auto leave = [&] {
    if (auto it = self->decoratedReads.find(key); it != self->decoratedReads.end() && it->second.takers == read.takers)
      self->decoratedReads.erase(it);
  };
  try {
    LinkedKorvel::LibraryRead device;
    if (auto running = self->libraryReads.find(scope); running != self->libraryReads.end()) {
      device = running->second;
      ++*device.readers;
    } else {
      device = LinkedKorvel::LibraryRead{{}, std::make_shared<std::size_t>(1)};
      self->libraryReads.emplace(scope, device);
      detachTask(readDevice(self, scope, device));
    }
    auto waiting = device.list.wait();
    LinkedKorvel::DeviceList projects = co_await std::move(waiting);
    // The read has left the map, so its readers are all counted: a list read by this decoration
    // alone is annotated in place.
    LinkedKorvel::DeviceList owned = *device.readers == 1 ? projects : nullptr;
    std::weak_ptr<LinkedKorvel> weak = self;
    std::function<bool()> closed = [weak] {
      auto library = weak.lock();
      return !library || library->disposed;
    };
    auto decorating = decorateShared(projects, std::move(owned), self->sourceId, std::move(peers), dashboard, closed,
                                     self->chunkSent_);
    LinkedKorvel::DecoratedList decorated = co_await std::move(decorating);
    leave();
    done.complete(std::move(decorated));
  } catch (...) {
    leave();
    done.fail(std::current_exception());
  }
}

// Counts a caller out of a decorated read when it is done with the list, or is destroyed waiting.
struct DecoratedTaker {
  std::shared_ptr<std::size_t> takers;
  explicit DecoratedTaker(std::shared_ptr<std::size_t> count) : takers(std::move(count)) { ++*takers; }
  ~DecoratedTaker() { --*takers; }
  DecoratedTaker(const DecoratedTaker&) = delete;
  DecoratedTaker& operator=(const DecoratedTaker&) = delete;
};

}  // namespace

Task<Json> LinkedKorvel::projectLibrary_(bool dashboard) {
  auto self = shared_from_this();
  if (disposed) throw ApiException(rt::kLibraryClosed);
  const std::string scope = libraryReadScope_();
  // The key names every value a decoration reads, each text with its length so that no two scopes
  // read alike; a peer's catalog is named by its generation, and its index is built again only
  // when that moved.
  auto records = std::make_shared<PeerRecords>();
  records->reserve(peers.size());
  std::string scopeText = scope + "\n" + (dashboard ? "1" : "0");
  const auto put = [&scopeText](const std::string& value) {
    scopeText += std::to_string(value.size());
    scopeText += ':';
    scopeText += value;
  };
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const KorvelCatalogIndex>>> indexes;
  indexes.reserve(peers.size());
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
    const std::uint64_t generation = p->catalog.generation();
    put(std::to_string(generation));
    std::shared_ptr<const KorvelCatalogIndex> index;
    for (const auto& [held, kept] : catalogIndexes_)
      if (held == generation) index = kept;
    if (!index) index = catalogIndexOf(p->catalog);
    indexes.emplace_back(generation, index);
    records->emplace_back(recordOf(*p)).index = std::move(index);
  }
  catalogIndexes_ = std::move(indexes);
  // The catalog scope holds bearer tokens: only its digest is kept as a key.
  const std::string key = sha256Hex(scopeText);
  const std::string scopeKey = sha256Hex(scope);

  DecoratedRead read;
  const auto running = decoratedReads.find(key);
  const bool joined = running != decoratedReads.end();
  if (joined) read = running->second;
  else read = DecoratedRead{{}, std::make_shared<std::size_t>(0)};
  DecoratedTaker taker(read.takers);
  if (!joined) {
    decoratedReads.emplace(key, read);
    detachTask(readDecorated(self, scopeKey, key, std::move(records), dashboard, read));
  }
  auto waiting = read.list.wait();
  DecoratedList decorated = co_await std::move(waiting);
  if (disposed) throw ApiException(rt::kLibraryClosed);
  Json copy = Json::array();
  auto& items = copy.get_ref<Json::array_t&>();
  // The last caller still to take the list, with nobody else copying from it, takes the records
  // themselves; any other caller gets its own copy, a few records a turn.
  if (*read.takers == 1) {
    items = std::move(decorated->items);
    co_return copy;
  }
  items.reserve(decorated->size());
  for (std::size_t i = 0; i < decorated->size(); ++i) {
    if (disposed) throw ApiException(rt::kLibraryClosed);
    items.push_back(decorated->items[i]);
    if ((i + 1) % kCopiesPerTurn == 0 && i + 1 < decorated->size()) co_await yieldToEventLoop();
  }
  if (disposed) throw ApiException(rt::kLibraryClosed);
  co_return copy;
}

}  // namespace korvel
