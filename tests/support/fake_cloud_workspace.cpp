/*
 * Answers an app's HTTP requests as its cloud service would, from in-memory maps and lists that a
 * test can fill and inspect. Plain requests go from answer() to workspace() and on to
 * projectRoute() or exportsRoute(), while routes that may have to wait run as coroutines: the
 * change poll, the export list and the rtc signalling. Time comes from the injected clock, so
 * expiries, jobs and held polls move only as that clock does. A coroutine keeps its own copy of
 * the alive_ flag and tests it after a suspension, because the model may have been destroyed
 * meanwhile. The server must still exist when the model is destroyed, since the destructor takes
 * its handlers back out.
 */
#include "support/fake_cloud_workspace.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>

namespace korvel::testing {

namespace {

using Json = FakeCloudWorkspace::Json;

FakeResponse reply(const Json& value, int status = 200) { return FakeResponse::json(value.dump(), status); }
// Error bodies in this model carry their text under "detail", so a new error reply should use the
// same key.
FakeResponse notFound() { return reply(Json{{"detail", "Not found."}}, 404); }

// Starts at index 1 to step over the leading slash: "/projects/abc" gives "projects" and "abc". A
// trailing slash adds an empty last segment, and "/" alone gives one empty segment, so a path with
// a leading slash never yields an empty list.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

std::string percentDecoded(const std::string& s) {
  return QUrl::fromPercentEncoding(QByteArray::fromStdString(s)).toStdString();
}

}  // namespace

// The handlers capture `this`, so the model has to stay at one address while they are installed.
// The fallback takes the requests that no route below claims.
FakeCloudWorkspace::FakeCloudWorkspace(FakeAccountServer& s, Clock& c) : server(s), clock(c) {
  server.fallback([this](const FakeRequest& request) { return answer(request); });
  // The lambda is not itself a coroutine. It passes `this` and the request as arguments, which are
  // copied into the coroutine's frame and so stay valid however long the reply is held.
  server.handleLater("GET", "/api/korvel/changes",
                     [this](FakeRequest request) { return changes(this, std::move(request)); });
  server.handleLater("GET", "/api/korvel/exports",
                     [this](FakeRequest request) { return exportList(this, std::move(request)); });
  for (const char* route : {"/api/korvel/rtc/peers", "/api/korvel/rtc/poll", "/api/korvel/rtc/transfers",
                            "/api/korvel/rtc/signal", "/api/korvel/rtc/consume"}) {
    server.handleLater("POST", route, [this](FakeRequest request) { return rtcRoute(this, std::move(request)); });
  }
  // The peers path is needed under both methods: POST registers a device, GET lists the devices
  // holding an asset.
  server.handleLater("GET", "/api/korvel/rtc/peers",
                     [this](FakeRequest request) { return rtcRoute(this, std::move(request)); });
}

// Gives the clock's present time plus `after`, in UTC with milliseconds. rtcOn() parses the same
// format to decide whether a registration has expired, so the two must change together.
std::string FakeCloudWorkspace::rtcTime(Duration after) const {
  return QDateTime::fromMSecsSinceEpoch(
             clock.epochMillis() + std::chrono::duration_cast<std::chrono::milliseconds>(after).count(), Qt::UTC)
      .toString(Qt::ISODateWithMs)
      .toStdString();
}

// The log keeps the query string as part of the path, so a call matches either exactly or up to
// its "?". Asking for "/api/korvel/rtc/peers" therefore finds both registrations and listings.
std::vector<FakeCloudWorkspace::RtcCall> FakeCloudWorkspace::rtcCalls(const std::string& path) const {
  std::vector<RtcCall> matching;
  for (const RtcCall& call : rtcLog)
    if (call.path == path || call.path.starts_with(path + "?")) matching.push_back(call);
  return matching;
}

Json FakeCloudWorkspace::rtcEnvelope(const RtcTransfer& transfer, const std::string& from, const std::string& to,
                                     const std::string& kind, Json payload) const {
  return Json{{"transfer_id", transfer.id}, {"source_device_id", from}, {"target_device_id", to},
              {"asset_id", transfer.asset}, {"sha256", transfer.sha256},  {"kind", kind},
              {"payload", std::move(payload)}, {"expires", rtcTime(rtcEnvelopeLife)}};
}

// The envelope goes into the inbox before anyone is woken, so a resumed poll finds it. The waiters
// are moved out of the map first, so a poll that registers itself again cannot disturb the list
// being walked. Some may already be completed by their own timeout, hence the check.
void FakeCloudWorkspace::rtcDeliver(const std::string& target, Json envelope) {
  rtcInbox[target].push_back(std::move(envelope));
  auto waiting = std::move(rtcWake_[target]);
  rtcWake_.erase(target);
  for (const Completer<void>& wake : waiting)
    if (!wake.isCompleted()) wake.complete();
}

// Turns an HTTP request into an rtcOn() call and its outcome into a reply: an exception becomes a
// 503 with its text, or a reset connection if the model has gone. `self` must not be read after
// the await until `alive` has been tested.
Task<FakeResponse> FakeCloudWorkspace::rtcRoute(FakeCloudWorkspace* self, FakeRequest request) {
  auto alive = self->alive_;
  std::string path = request.path.toStdString();
  if (!request.query.isEmpty()) path += "?" + request.query.toStdString();
  std::optional<Json> body;
  // Parsing does not throw here. Malformed text gives a discarded value, which is not an object,
  // so rtcOn() refuses it like a missing body.
  if (request.method == "POST") body = Json::parse(request.body.toStdString(), nullptr, false);
  try {
    auto calling = rtcOn(self, path, body);
    Json answer = co_await std::move(calling);
    if (!*alive) co_return FakeResponse::of(FakeResponse::Action::reset);
    co_return reply(answer);
  } catch (const std::exception& e) {
    if (!*alive) co_return FakeResponse::of(FakeResponse::Action::reset);
    co_return reply(Json{{"detail", e.what()}}, 503);
  }
}

// Lets a test act as another device without going through the server. The call is logged, delayed
// and failed like a routed one, but errors reach the awaiting caller as exceptions instead of 503
// replies.
Task<Json> FakeCloudWorkspace::rtcCall(std::string path, std::optional<Json> body) {
  return rtcOn(this, std::move(path), std::move(body));
}

// Each call is logged first, then delayed, then possibly failed, and only then routed. The log
// therefore also shows calls that failed, with the time they arrived rather than the time they
// were answered.
Task<Json> FakeCloudWorkspace::rtcOn(FakeCloudWorkspace* self, std::string path, std::optional<Json> body) {
  auto alive = self->alive_;
  // Refers to the clock itself rather than going through `self`, so it does not depend on the
  // model after a suspension.
  Clock& clock = self->clock;
  self->rtcLog.push_back({clock.monotonic(), path, body ? *body : Json()});
  if (self->rtcLatency > Duration(0)) {
    auto waiting = clock.sleep(self->rtcLatency);
    co_await std::move(waiting);
    if (!*alive) throw std::runtime_error("The model ended.");
  }
  // Counts down one failure per call, after the latency. With rtcFailures at 2, the next two calls
  // throw and the third is routed.
  if (self->rtcFailures > 0) {
    --self->rtcFailures;
    throw std::runtime_error("Nearby signalling unavailable.");
  }
  // A missing or unreadable expiry counts as 0, which is long past, so such an entry is never
  // listed.
  const auto expiry = [](const Json& entry) {
    const QDateTime time = QDateTime::fromString(QString::fromStdString(entry.value("expires", "")), Qt::ISODateWithMs);
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
  };
  // The "?" separates listing from registration, which share a path. Expired peers are left out of
  // the answer but stay in the map, where registering again renews them.
  if (path.starts_with("/api/korvel/rtc/peers?")) {
    const QUrlQuery query(QString::fromStdString(path.substr(path.find('?') + 1)));
    const std::string asset = query.queryItemValue("asset_id").toStdString();
    Json peers = Json::array();
    for (const auto& [id, entry] : self->rtcPeers) {
      const Json& held = entry["cached_assets"];
      if (expiry(entry) > clock.epochMillis() && std::find(held.begin(), held.end(), Json(asset)) != held.end())
        peers.push_back(entry);
    }
    co_return Json{{"peers", peers}};
  }
  // The remaining routes read their arguments from the body. A GET on the peers path without a
  // query also ends here, since it carries none.
  if (!body || !body->is_object()) throw std::runtime_error("A body is required.");
  const std::string device = body->value("device_id", "");
  if (path == "/api/korvel/rtc/peers") {
    Json entry{{"device_id", device}, {"name", body->value("name", "")},
               {"cached_assets", body->value("cached_assets", Json::array())},
               {"expires", self->rtcTime(self->rtcRegistrationLife)}};
    // Keyed by device id, so registering again replaces the name, the assets and the expiry
    // instead of adding a second peer.
    self->rtcPeers[device] = entry;
    co_return Json{{"device_id", device}, {"expires", entry["expires"]}};
  }
  if (path == "/api/korvel/rtc/poll") {
    // The wait is held to 0 to 30 seconds: 45 becomes 30, and 0 or less makes the deadline now, so
    // the loop below is skipped and the inbox is returned as it stands.
    const Duration until = clock.monotonic() + std::chrono::seconds(std::clamp(body->value("wait", 0), 0, 30));
    // A wake only means that something may have changed: a delivery, the deadline or the end of
    // the model. The conditions are therefore tested again each time, with `alive` first because
    // the others read the model. A poll whose messages were taken by another poll of the same
    // device goes back to waiting.
    while (*alive && self->rtcHoldPolls && self->rtcInbox[device].empty() && clock.monotonic() < until) {
      Completer<void> wake;
      self->rtcWake_[device].push_back(wake);
      std::unique_ptr<Timer> timer = clock.createTimer();
      // The timer, the wake list and this coroutine hold copies of one completer, so whichever
      // comes first resumes the poll and the later one must see that it is already completed. The
      // timer is a local, so it lasts until this round of the loop ends.
      timer->start(until - clock.monotonic(), false, [wake] {
        if (!wake.isCompleted()) wake.complete();
      });
      auto waiting = wake.wait();
      co_await std::move(waiting);
    }
    if (!*alive) throw std::runtime_error("The model ended.");
    Json messages = Json::array();
    // Reading empties the inbox, so each envelope is handed out once. Erasing the entry also
    // removes the empty one that the lookups above create for a device without mail.
    for (Json& envelope : self->rtcInbox[device]) messages.push_back(std::move(envelope));
    self->rtcInbox.erase(device);
    co_return Json{{"messages", messages}};
  }
  if (path == "/api/korvel/rtc/transfers") {
    const std::string source = body->value("source_device_id", "");
    const std::string asset = body->value("asset_id", "");
    const auto peer = self->rtcPeers.find(source);
    const auto bytes = self->assets.find(asset);
    // The source must have registered, the asset must have bytes here, and a device cannot fetch
    // from itself. The caller becomes the transfer's fetcher.
    if (peer == self->rtcPeers.end() || bytes == self->assets.end() || source == device)
      throw std::runtime_error("No such source.");
    RtcTransfer transfer{self->newId(), device, source, asset,
                         QCryptographicHash::hash(bytes->second, QCryptographicHash::Sha256).toHex().toStdString()};
    // A digest set by the test replaces the computed one. It is stored in the transfer, so the
    // grant, the later envelopes and the consume reply agree on it even when it does not match the
    // bytes.
    if (auto digest = self->rtcGrantDigests.find(asset); digest != self->rtcGrantDigests.end())
      transfer.sha256 = digest->second;
    self->rtcTransfers[transfer.id] = transfer;
    co_return Json{{"transfer_id", transfer.id}, {"expires", self->rtcTime(std::chrono::minutes(2))},
                   {"sha256", transfer.sha256}};
  }
  // Signalling and consuming both need a known transfer and a caller that is one of its two ends.
  // Any other device gets the same error as for an unknown id.
  const auto transfer = self->rtcTransfers.find(body->value("transfer_id", ""));
  if (transfer == self->rtcTransfers.end() || (device != transfer->second.fetcher && device != transfer->second.source))
    throw std::runtime_error("No such transfer.");
  if (path == "/api/korvel/rtc/signal") {
    const std::string kind = body->value("kind", "");
    if (kind != "offer" && kind != "answer" && kind != "candidate") throw std::runtime_error("Unknown kind.");
    // The receiver is the opposite end of the transfer and is not taken from the body: what the
    // fetcher sends goes to the source, and the reverse.
    const std::string to = device == transfer->second.fetcher ? transfer->second.source : transfer->second.fetcher;
    self->rtcDeliver(to, self->rtcEnvelope(transfer->second, device, to, kind, body->value("payload", Json::object())));
    co_return Json::object();
  }
  if (path == "/api/korvel/rtc/consume") {
    // Only the source can consume, and only once. A second try, or one by the fetcher, still gets
    // the asset and digest but with "allowed" false, and a fetcher's try does not use the transfer
    // up.
    const bool allowed = device == transfer->second.source && !transfer->second.consumed;
    if (allowed) transfer->second.consumed = true;
    co_return Json{{"allowed", allowed}, {"asset_id", transfer->second.asset}, {"sha256", transfer->second.sha256}};
  }
  throw std::runtime_error("Not routed.");
}

// Holds the export list while a test's gate is open, then answers through the ordinary path.
// Because answer() runs after the wait, the reply shows the records, faults and outage flags as
// they are at release, not at arrival.
Task<FakeResponse> FakeCloudWorkspace::exportList(FakeCloudWorkspace* self, FakeRequest request) {
  auto alive = self->alive_;
  if (self->exportListGate && !self->exportListGate->isCompleted()) {
    auto waiting = self->exportListGate->wait();
    co_await std::move(waiting);
  }
  if (!*alive) co_return FakeResponse::of(FakeResponse::Action::reset);
  co_return self->answer(request);
}

FakeResponse FakeCloudWorkspace::exportsRoute(const std::string& method, const std::vector<std::string>& segments,
                                              const Json& body, const QUrlQuery& query) {
  // Detail, create and list requests each have their own queue of faults. A request takes at most
  // one from the front, so queued faults apply to successive requests of that kind and then normal
  // answers resume.
  std::deque<ExportFault>& faults = segments.size() == 2 ? detailFaults : method == "POST" ? postFaults : listFaults;
  std::optional<ExportFault> fault;
  if (!faults.empty()) {
    fault = faults.front();
    faults.pop_front();
  }
  if (fault == ExportFault::conflict) return reply(Json{{"detail", "This export conflicts."}}, 409);
  if (fault == ExportFault::serverError) return reply(Json{{"detail", "Server error."}}, 500);
  if (fault == ExportFault::drop) return FakeResponse::of(FakeResponse::Action::closeBeforeHeader);
  // Returns a pointer into exportRecords, or null when the id is unknown. Inserting a record can
  // invalidate it, so it must not be kept across an insert.
  auto stored = [this](const std::string& id) -> Json* {
    for (Json& record : exportRecords)
      if (record.value("id", "") == id) return &record;
    return nullptr;
  };
  if (method == "POST" && segments.size() == 1) {
    const std::string id = body.value("id", "");
    if (stored(id)) return reply(Json{{"detail", "This export is already recorded."}}, 409);
    Json record = body;
    record["created"] = body.value("exported_at", stampText());
    record["slide_count"] = body.value("slides", Json::array()).size();
    record["available"] = true;
    // New records go to the front, which is what makes the paged list run from newest to oldest.
    exportRecords.insert(exportRecords.begin(), record);
    // The record is already stored when the connection closes, so the client cannot tell success
    // from failure. Sending the same id again then meets the 409 above. This fault matters only
    // here; other requests drop it from their queue and answer normally.
    if (fault == ExportFault::dropAfterStore) return FakeResponse::of(FakeResponse::Action::closeBeforeHeader);
    return reply(Json{{"export", record}});
  }
  if (method == "GET" && segments.size() == 1) {
    // A missing, unreadable or negative number becomes 0, and a limit of 0 gives an empty page.
    // With four records, limit 2 and offset 1, the page holds indexes 1 and 2 while "count" stays
    // 4.
    const std::size_t limit = std::size_t(std::max(0, query.queryItemValue("limit").toInt()));
    const std::size_t offset = std::size_t(std::max(0, query.queryItemValue("offset").toInt()));
    Json page = Json::array();
    for (std::size_t i = offset; i < exportRecords.size() && i < offset + limit; ++i) {
      Json summary = exportRecords[i];
      // The list leaves out the slides to stay a summary. slide_count, set when the record was
      // stored, still gives their number, and the detail route returns them in full.
      summary.erase("slides");
      page.push_back(summary);
    }
    return reply(Json{{"exports", page}, {"count", exportRecords.size()}});
  }
  if (method == "GET" && segments.size() == 2) {
    Json* record = stored(segments[1]);
    return record ? reply(Json{{"export", *record}}) : notFound();
  }
  return notFound();
}

FakeCloudWorkspace::~FakeCloudWorkspace() {
  *alive_ = false;
  // A server that outlives the model answers what arrives later as it would without one.
  server.fallback(nullptr);
  // A null handler removes the route. This comes before the waiters are released, so no new
  // request can enter the model while it is being taken down.
  server.handleLater("GET", "/api/korvel/changes", nullptr);
  server.handleLater("GET", "/api/korvel/exports", nullptr);
  // The alive flag is already false here, so a coroutine resumed by this or the loops below ends
  // without reading the model. Left uncompleted, the held requests would wait on something nobody
  // could complete any more.
  if (exportListGate && !exportListGate->isCompleted()) exportListGate->complete();
  for (const char* route : {"/api/korvel/rtc/peers", "/api/korvel/rtc/poll", "/api/korvel/rtc/transfers",
                            "/api/korvel/rtc/signal", "/api/korvel/rtc/consume"})
    server.handleLater("POST", route, nullptr);
  server.handleLater("GET", "/api/korvel/rtc/peers", nullptr);
  auto rtcHeld = std::move(rtcWake_);
  for (const auto& [device, wakes] : rtcHeld)
    for (const Completer<void>& wake : wakes)
      if (!wake.isCompleted()) wake.complete();
  auto held = std::move(held_);
  for (const auto& [id, wake] : held)
    if (!wake.isCompleted()) wake.complete();
}

// Long poll: answers once the cursor passes `after`, the workspace goes down or the wait runs out.
// The "changed" field tells the first case from the last.
Task<FakeResponse> FakeCloudWorkspace::changes(FakeCloudWorkspace* self, FakeRequest request) {
  auto alive = self->alive_;
  const QUrlQuery query(QString::fromUtf8(request.query));
  const std::int64_t after = query.queryItemValue("after").toLongLong();
  const Duration wait = std::chrono::seconds(std::clamp(query.queryItemValue("wait").toInt(), 0, 30));
  const Duration until = self->clock.monotonic() + wait;
  // Looks again every 100 ms because cursor and workspaceDown are plain fields whose setting wakes
  // nobody. With wait=1, no change and timers firing on time, ten rounds pass before the reply
  // says "changed" is false.
  while (*alive && !self->workspaceDown && self->cursor <= after && self->clock.monotonic() < until) {
    Completer<void> wake;
    const int id = ++self->heldIds_;
    // Listed so that the destructor can wake this request at once instead of leaving it to its
    // timer.
    self->held_.emplace(id, wake);
    std::unique_ptr<Timer> timer = self->clock.createTimer();
    timer->start(std::chrono::milliseconds(100), false, [wake] {
      if (!wake.isCompleted()) wake.complete();
    });
    auto waiting = wake.wait();
    co_await std::move(waiting);
    // Must come before the erase, since held_ belongs to the model and may be gone.
    if (!*alive) break;
    self->held_.erase(id);
  }
  if (!*alive) co_return FakeResponse::of(FakeResponse::Action::reset);
  if (self->workspaceDown) co_return reply(Json{{"detail", "Service unavailable."}}, 503);
  co_return reply(Json{{"cursor", self->cursor}, {"changed", self->cursor > after}});
}

// Ids are predictable and share one counter across photos, projects, jobs and transfers. At 7 the
// result is "00000000-0000-4000-8000-000000000007". They are 36 characters long, a length
// deliveryAssets() relies on when it cuts view keys apart.
std::string FakeCloudWorkspace::newId() {
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++ids_);
  return id;
}

std::string FakeCloudWorkspace::addPhoto(QByteArray bytes) {
  const std::string id = newId();
  assets[id] = std::move(bytes);
  return id;
}

std::string FakeCloudWorkspace::stampText() const {
  return QDateTime::fromMSecsSinceEpoch(clock.epochMillis(), Qt::UTC)
      .toString(Qt::ISODateWithMs)
      .toStdString();
}

// A row without a revision counts as 0 and becomes 1. Each change to a project goes through here,
// so that stale() can notice an edit based on an older copy.
void FakeCloudWorkspace::touch(Json& row) {
  row["revision"] = row.value("revision", 0) + 1;
  row["updated"] = stampText();
}

// Describes the photos used by a row's slides, keyed by asset id. Slides whose asset is absent or
// has no bytes here are passed over, and an asset used twice appears once.
Json FakeCloudWorkspace::deliveryAssets(const Json& row) const {
  Json published = Json::object();
  const QDateTime expires = QDateTime::fromMSecsSinceEpoch(
      clock.epochMillis() + std::chrono::duration_cast<std::chrono::milliseconds>(assetLife).count(), Qt::UTC);
  for (const Json& slide : row.value("slides", Json::array())) {
    const std::string id = slide.value("asset", "");
    const auto bytes = assets.find(id);
    if (bytes == assets.end()) continue;
    Json entry{{"id", id},
               {"sha256", QCryptographicHash::hash(bytes->second, QCryptographicHash::Sha256).toHex().toStdString()},
               {"content_type", "image/png"},
               {"expires", expires.toString(Qt::ISODateWithMs).toStdString()}};
    Json widths = Json::array();
    std::string output;
    for (const auto& [key, view] : views) {
      if (!key.starts_with(id + "/")) continue;
      // View keys read asset/output/width. After the asset id come one slash, a 36-character
      // output id, another slash and the width, hence the offsets 1 and 38. For a 36-character
      // asset id, the output starts at 37 and the width at 74. An output id of another length
      // would be cut wrongly, and a width that is not a number makes stoi throw.
      output = key.substr(id.size() + 1, 36);
      widths.push_back(std::stoi(key.substr(id.size() + 38)));
    }
    if (!output.empty()) entry["view"] = Json{{"output", output}, {"widths", widths}};
    published[id] = entry;
  }
  return published;
}

// Fills in only the fields the row lacks, so a test can fix any of them itself. The returned
// reference is the stored row, and editing it changes what later requests see. Duplicate ids are
// not looked for here; the create route does that first.
Json& FakeCloudWorkspace::addProject(Json row) {
  if (!row.contains("id")) row["id"] = newId();
  if (!row.contains("slides")) row["slides"] = Json::array();
  if (!row.contains("revision")) row["revision"] = 1;
  if (!row.contains("created")) row["created"] = stampText();
  if (!row.contains("updated")) row["updated"] = stampText();
  projects.push_back(std::move(row));
  return projects.back();
}

// Gives the stored row itself, not a copy, or null when no project has this id. Routes edit
// through the pointer.
Json* FakeCloudWorkspace::project(const std::string& id) {
  for (Json& row : projects)
    if (row.value("id", "") == id) return &row;
  return nullptr;
}

std::vector<FakeRequest> FakeCloudWorkspace::sent(const QByteArray& method, const QByteArray& prefix) const {
  std::vector<FakeRequest> matching;
  for (const FakeRequest& r : server.requests())
    if (r.method == method && r.path.startsWith(prefix)) matching.push_back(r);
  return matching;
}

// A null result means the path or body was not accepted, and answer() turns it into a 404. An
// empty object is a success without content, so the two must not be swapped.
Json FakeCloudWorkspace::deviceCall(const std::string& path, const std::optional<Json>& body) {
  const auto sha = [this](const std::string& id) {
    const auto bytes = assets.find(id);
    return bytes == assets.end() ? std::string()
                                 : QCryptographicHash::hash(bytes->second, QCryptographicHash::Sha256).toHex().toStdString();
  };
  const auto time = [this](Duration after) {
    return QDateTime::fromMSecsSinceEpoch(
               clock.epochMillis() + std::chrono::duration_cast<std::chrono::milliseconds>(after).count(), Qt::UTC)
        .toString(Qt::ISODateWithMs)
        .toStdString();
  };
  if (path == "/api/korvel/devices" && !body) {
    // Works on a copy, so the registered devices appended here do not pile up in the test's own
    // list.
    Json listed = devices;
    for (const auto& [id, entry] : registrations) listed.push_back(entry);
    return Json{{"devices", listed}};
  }
  if (!body || !body->is_object()) return Json();
  if (path == "/api/korvel/devices") {
    Json entry = *body;
    entry["expires"] = time(std::chrono::hours(1));
    registrations[body->value("device_id", "")] = entry;
    return Json::object();
  }
  if (path == "/api/korvel/devices/tickets") {
    ++ticketsAsked;
    const std::string id = body->value("asset_id", "");
    // The counter is padded on the left with "k" to 43 characters, which keeps tickets distinct
    // and of equal length: number 12 gives 41 of them followed by "12".
    const std::string ticket = QByteArray::number(ticketsAsked).rightJustified(43, 'k').toStdString();
    tickets[ticket] = id;
    return Json{{"ticket", ticket}, {"expires", time(std::chrono::minutes(1))}, {"sha256", sha(id)}};
  }
  if (path == "/api/korvel/devices/consume") {
    const std::string id = body->value("asset_id", "");
    const auto it = tickets.find(body->value("ticket", ""));
    // A ticket counts only for the asset it was issued for, and a successful use removes it, so a
    // second use is refused. Offering it for the wrong asset leaves it usable.
    const bool allowed = it != tickets.end() && it->second == id;
    if (allowed) {
      tickets.erase(it);
      ++ticketsConsumed;
    }
    return Json{{"allowed", allowed}, {"sha256", sha(id)}};
  }
  return Json();
}

FakeResponse FakeCloudWorkspace::answer(const FakeRequest& request) {
  const std::string method = request.method.toStdString();
  const std::string path = request.path.toStdString();
  // Comes before the routes so that it fails every request that gets here, account calls included.
  // workspaceDown is narrower and tested further down, after the settings and device routes, which
  // therefore keep working during such an outage.
  if (unreachable) return FakeResponse::json(R"({"detail":"unreachable"})", 503);
  if (method == "GET" && path == "/api/account")
    return reply(Json{{"account_id", accountId}, {"name", "Mara"}, {"credits", credits}, {"test_credits", credits},
                      {"application", {{"status", "approved"}}}});
  if (method == "POST" && path == "/api/account/password/login")
    return reply(Json{{"token", token}, {"account_id", accountId}, {"name", "Mara"}, {"credits", credits},
                      {"application", {{"status", "approved"}}}});
  if (method == "POST" && (path == "/api/account/password/register" || path == "/api/account/link-device"))
    return reply(Json{{"token", token}});
  if (method == "POST" && path == "/api/account/logout") return reply(Json::object());
  if (path == "/api/account/beta") return method == "GET" ? reply(beta) : reply(Json::object(), 202);
  if (method == "GET" && path == "/api/photos") return reply(cloudPhotos);
  if (method == "GET" && path.starts_with("/api/photos/")) {
    auto it = cloudPhotoBytes.find(percentDecoded(path.substr(std::string("/api/photos/").size())));
    if (it == cloudPhotoBytes.end()) return notFound();
    FakeResponse bytes;
    bytes.headers.emplace_back("Content-Type", "image/png");
    bytes.body = it->second;
    return bytes;
  }
  if (path == "/api/korvel/settings") return reply(Json{{"settings", Json::object()}, {"revision", 0}});
  // Has to precede the general "/api/korvel/" branch, which would otherwise take these paths. Only
  // a POST supplies a body, and deviceCall() reads its absence as a request for the list.
  if (path.starts_with("/api/korvel/devices")) {
    std::optional<Json> body;
    if (method == "POST") body = Json::parse(request.body.toStdString(), nullptr, false);
    const Json answer = deviceCall(path, body);
    return answer.is_null() ? notFound() : reply(answer);
  }
  if (path.starts_with("/api/korvel/")) {
    if (workspaceDown) return reply(Json{{"detail", "Service unavailable."}}, 503);
    std::vector<std::string> segments = split(path.substr(std::string("/api/korvel").size()));
    // Decoding follows splitting, so an encoded slash stays inside its segment instead of creating
    // a new one.
    for (std::string& s : segments) s = percentDecoded(s);
    return workspace(method, segments, request);
  }
  return notFound();
}

// No timer is involved: the state follows from comparing the clock with readyAt. A job made at 10
// s with a jobTime of 2 s is running until 12 s and ready from then on. The id must exist, or at()
// throws.
Json FakeCloudWorkspace::jobReply(const std::string& id) {
  const Job& job = jobs_.at(id);
  if (clock.monotonic() < job.readyAt) return Json{{"job", {{"id", id}, {"state", "running"}}}};
  return Json{{"job", {{"id", id}, {"state", "ready"}, {"result", job.result}}}};
}

// A queued task is finished by the first read at or after its ready time, and the outcome is
// stored, so taskResult runs once per task. A task in any other status is returned untouched. Each
// key in `tasks` needs a partner in taskReady_, or at() throws.
Json FakeCloudWorkspace::taskReply(const std::string& key) {
  Json task = tasks.at(key);
  if (clock.monotonic() >= taskReady_.at(key) && task.value("status", "") == "queued") {
    task["status"] = "completed";
    Json* row = project(task.value("project_id", ""));
    task["result"] = taskResult && row ? taskResult(*row, task["request"]) : Json::object();
    tasks[key] = task;
  }
  return task;
}

FakeResponse FakeCloudWorkspace::workspace(const std::string& method, const std::vector<std::string>& segments,
                                           const FakeRequest& request) {
  // An empty body becomes an empty object, so routes can read fields with defaults without first
  // asking whether a body was sent.
  const Json body = request.body.isEmpty() ? Json::object() : Json::parse(request.body.toStdString(), nullptr, false);
  const QUrlQuery query(QString::fromUtf8(request.query));
  const std::size_t n = segments.size();
  if (method == "GET" && n == 1 && segments[0] == "config") return reply(config);
  if (method == "GET" && n == 2 && segments[0] == "jobs") {
    if (!jobs_.contains(segments[1])) return notFound();
    return reply(jobReply(segments[1]));
  }
  if (n >= 2 && segments[0] == "products") {
    if (segments[1] == "cached" && n == 3) {
      auto it = products.find(segments[2]);
      return it == products.end() ? notFound() : reply(Json{{"product", it->second}});
    }
    if (segments[1] == "detail") {
      const std::string id = query.queryItemValue("product_id").toStdString();
      const std::string url = query.queryItemValue("url", QUrl::FullyDecoded).toStdString();
      auto it = products.find(id);
      // The url is tried only when the id found nothing, and the loop stops at the first product
      // that matches. An empty url matches none, so products without one are not picked by
      // accident.
      for (auto p = products.begin(); it == products.end() && p != products.end(); ++p)
        if (!url.empty() && p->second.value("url", "") == url) it = p;
      if (it == products.end()) return notFound();
      const std::string job = newId();
      // The product is copied into the job now, so later edits to `products` do not change what
      // the job delivers. The client gets only the job id here and must ask the jobs route for the
      // result.
      jobs_[job] = Job{clock.monotonic() + jobTime, Json{{"product", it->second}}};
      return reply(Json{{"job", {{"id", job}, {"state", "queued"}}}});
    }
    if (segments[1] == "search") {
      // Returns every product whatever the search text, which is merely echoed back.
      Json found = Json::array();
      for (const auto& [id, product] : products) found.push_back(product);
      return reply(Json{{"products", found}, {"q", query.queryItemValue("q").toStdString()}});
    }
  }
  if (n == 2 && segments[0] == "assets" && method == "GET") {
    auto it = assets.find(segments[1]);
    if (it == assets.end()) return notFound();
    FakeResponse r;
    r.headers.emplace_back("Content-Type", "image/png");
    r.body = it->second;
    return r;
  }
  if (n == 3 && segments[0] == "assets" && segments[2] == "meta" && method == "GET") {
    auto it = assets.find(segments[1]);
    if (it == assets.end()) return notFound();
    // Assets named in wrongDigests report 64 zeros, the length of a SHA-256 in hex, so a client
    // that checks the bytes it downloaded sees a mismatch.
    const std::string digest = wrongDigests.contains(it->first)
                                   ? std::string(64, '0')
                                   : QCryptographicHash::hash(it->second, QCryptographicHash::Sha256).toHex().toStdString();
    const QDateTime expires = QDateTime::fromMSecsSinceEpoch(
        clock.epochMillis() + std::chrono::duration_cast<std::chrono::milliseconds>(assetLife).count(), Qt::UTC);
    return reply(Json{{"id", it->first},
                      {"sha256", digest},
                      {"content_type", "image/png"},
                      {"expires", expires.toString(Qt::ISODateWithMs).toStdString()}});
  }
  if (n == 5 && segments[0] == "assets" && segments[2] == "view" && method == "GET") {
    // Rebuilds the asset/output/width key that deliveryAssets() takes apart, so both depend on the
    // same layout.
    auto it = views.find(segments[1] + "/" + segments[3] + "/" + segments[4]);
    if (it == views.end()) return notFound();
    FakeResponse r;
    r.headers.emplace_back("Content-Type", "image/webp");
    r.headers.emplace_back("x-view-sha256",
                           QCryptographicHash::hash(it->second, QCryptographicHash::Sha256).toHex());
    r.body = it->second;
    return r;
  }
  if (n == 3 && segments[0] == "assets" && segments[1] == "source" && method == "GET") {
    auto it = sources.find(segments[2]);
    return it == sources.end() ? notFound() : reply(Json{{"id", it->second}});
  }
  if (n == 3 && segments[0] == "network" && segments[1] == "assets" && method == "PUT") {
    const std::string digest =
        QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex().toStdString();
    // The path must name the body's SHA-256 in lower-case hex, since the texts are compared as
    // they are.
    if (digest != segments[2]) return reply(Json{{"detail", "The photo checksum does not match."}}, 400);
    const std::string id = newId();
    // Uploads are kept apart from `assets`, so the new id cannot be fetched through the asset
    // routes unless a test adds it there. The hook runs after storing and before the reply, so it
    // can already see the upload. Repeated bytes get a fresh id each time.
    uploads[id] = request.body;
    if (onUpload) onUpload();
    return reply(Json{{"id", id}});
  }
  if (segments[0] == "exports") return exportsRoute(method, segments, body, query);
  if (segments[0] != "projects") return notFound();
  if (n == 1 && method == "GET") return reply(Json{{"projects", projects}});
  if (n == 1 && method == "POST") {
    if (project(body.value("id", ""))) return reply(Json{{"detail", "This slideshow already exists."}}, 409);
    Json row = body;
    Json slides = Json::array();
    for (Json slide : row.value("slides", Json::array())) {
      // A slide sent without a status is given one: "complete" if it has an asset, otherwise
      // "pending".
      if (!slide.contains("status")) slide["status"] = slide.contains("asset") ? "complete" : "pending";
      slides.push_back(slide);
    }
    row["slides"] = slides;
    const Json& made = addProject(std::move(row));
    // Works once, and only after the project is stored, so the client loses the reply to a create
    // that succeeded. Trying again with the same id gets the 409 above.
    if (dropNextCreateReply) {
      dropNextCreateReply = false;
      return FakeResponse::of(FakeResponse::Action::closeBeforeHeader);
    }
    return reply(made);
  }
  // Must stand before the lookup below, which would take "sample" for a project id and answer 404.
  if (n == 2 && segments[1] == "sample" && method == "POST") {
    Json row = {{"id", body.value("id", newId())},
                {"origin_request_id", body.value("origin_request_id", "")},
                {"name", "Demo slideshow"}};
    return reply(addProject(std::move(row)));
  }
  Json* row = project(segments[1]);
  if (!row) return notFound();
  // Passes on the stored row, so the edits made there are kept, along with only the segments after
  // the project id.
  return projectRoute(method, *row, std::vector<std::string>(segments.begin() + 2, segments.end()), body);
}

FakeResponse FakeCloudWorkspace::projectRoute(const std::string& method, Json& row,
                                              const std::vector<std::string>& rest, const Json& body) {
  const std::string pid = row.value("id", "");
  // An edit without a revision is accepted unconditionally. With the row at 4, a body saying 3 is
  // refused, while one saying 4 passes and a PATCH then moves the row to 5.
  auto stale = [&] {
    return body.contains("revision") && body["revision"] != row["revision"];
  };
  if (rest.empty() && method == "GET") return reply(row);
  if (rest.empty() && method == "PATCH") {
    if (stale()) return reply(Json{{"detail", "The slideshow changed on another device."}}, 409);
    // Each field sent replaces the stored value whole; lists and objects are not merged. The
    // revision is skipped because it only states what the client last saw, and touch() runs last
    // so that a sent "updated" cannot stand.
    for (const auto& [key, value] : body.items())
      if (key != "revision") row[key] = value;
    touch(row);
    return reply(row);
  }
  if (rest.size() == 1 && rest[0] == "media" && method == "GET")
    return reply(Json{{"project", row}, {"media_size_bytes", 1234}});
  if (rest.size() >= 2 && rest[0] == "overlays" && rest[1] == "tasks") {
    if (rest.size() == 3 && method == "GET") {
      const std::string key = pid + "/" + rest[2];
      if (!tasks.contains(key)) return notFound();
      return reply(taskReply(key));
    }
    if (rest.size() == 2 && method == "POST") {
      if (stale()) return reply(Json{{"detail", "The slideshow changed on another device."}}, 409);
      // Joined with the project id, so two projects may use the same request id. Repeating one
      // within a project replaces its task and starts the wait again.
      const std::string key = pid + "/" + body.value("request_id", "");
      Json sources = Json::object(), digests = Json::object();
      // Records which asset each slide holds at the time of asking, so later slide edits do not
      // alter the task. Unknown slide ids get no entry, and an asset without bytes gets a source
      // but no digest.
      for (const Json& id : body.value("slide_ids", Json::array()))
        for (const Json& slide : row["slides"])
          if (slide.value("id", "") == id) {
            const std::string asset = slide.value("asset", "");
            sources[id.get<std::string>()] = asset;
            if (assets.contains(asset))
              digests[id.get<std::string>()] =
                  QCryptographicHash::hash(assets[asset], QCryptographicHash::Sha256).toHex().toStdString();
          }
      Json task{{"request_id", body.value("request_id", "")},
                {"project_id", pid},
                {"status", "queued"},
                {"slide_ids", body.value("slide_ids", Json::array())},
                {"source_assets", sources},
                {"source_digests", digests}};
      // The task names the plan it runs as it was asked.
      for (const char* echoed : {"placement_version", "placement_algorithm", "overlay_engine_version", "direct_quality",
                                 "overlay_model"})
        if (body.contains(echoed)) task[echoed] = body[echoed];
      // The full request is kept because taskReply() hands it to taskResult when the task
      // completes.
      task["request"] = body;
      tasks[key] = task;
      taskReady_[key] = clock.monotonic() + jobTime;
      return reply(tasks[key]);
    }
    if (rest.size() == 2 && method == "GET") {
      // Returns the tasks as stored. Only reading a single task moves it on, so one that is due
      // still shows as queued here until then.
      Json list = Json::array();
      for (const auto& [key, task] : tasks)
        if (task.value("project_id", "") == pid) list.push_back(task);
      return reply(Json{{"tasks", list}});
    }
  }
  if (rest.size() == 2 && rest[0] == "overlays" && rest[1] == "drafts" && method == "POST") {
    // Kept as the server keeps a draft: its revision one past the expected one, its photo and layers.
    for (const Json& draft : body.value("drafts", Json::array()))
      for (Json& slide : row["slides"])
        if (slide.value("id", "") == draft.value("slide_id", ""))
          slide["overlay_draft"] = Json{{"version", 1},
                                        {"revision", draft.value("expected_draft_revision", 0) + 1},
                                        {"base_revision", draft.value("expected_revision", 0)},
                                        {"request_id", body.value("request_id", Json())},
                                        {"source_asset", draft.value("source_asset", Json())},
                                        {"layers", draft.value("layers", Json::array())}};
    // Counts as one change to the project however many drafts were in the request, and even if
    // none matched a slide.
    touch(row);
    return reply(row);
  }
  // Accepts any other POST below a project and counts it as a change. It has to stay after the
  // specific POST routes, or it would answer in their place.
  if (method == "POST" && !rest.empty()) {
    touch(row);
    return reply(Json{{"ok", true}});
  }
  return notFound();
}

}  // namespace korvel::testing
