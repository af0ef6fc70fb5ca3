#pragma once
// A second device library in a temporary folder, served on 127.0.0.1 the way a linked server
// answers: every request needs the bearer token, "/config" carries the outside back end's keys
// (`server_kind`, `network_sync_version` 3), every request is logged, and any path can be made to
// answer a status, reset the connection, close before the header or wait first.
//
// Header only: it needs the device library, which the test program links (a floor's tests or the App).
//
//   LoopbackKorvelPeer peer;                         // or LoopbackKorvelPeer({.https = true, ...})
//   peer.addProject("p1", "Peer bottle", {png1, png2});
//   auto client = peer.client();                     // a KorvelApi pointed at it with its token
//   peer.inject("POST", "/network/assets/check", LoopbackKorvelPeer::Injection::failing(404));
//   peer.count("GET", "/assets/")                    // images read from it
//   peer.declareFeeds(1);                            // "/config" announces the change feed
//   peer.announce({{"kind", "changed"}, {"project_id", "p1"}});  // held polls answer at once

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/clock.h"
#include "base/completer.h"
#include "base/json.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/network_image_receipt.h"

#include "support/async.h"
#include "support/fake_http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

struct LoopbackPeerOptions {
  bool https = false;
  std::string token = "loopback-peer-token";
  // A folder kept by the caller (a library that outlives this peer); empty: a temporary one.
  QString folder;
  // The `network_sync_version` its "/config" declares; none: the key is left out (an older server).
  std::optional<int> syncVersion = 3;
  // The `server_id` and `server_kind` its "/config" reports.
  std::string serverId = "loopback-korvel";
  std::string serverKind = "mac";
  // The `execution_mode` its "/config" reports; none: the device library's own (none).
  std::optional<std::string> executionMode;
};

class LoopbackKorvelPeer {
 public:
  using Options = LoopbackPeerOptions;

  // What one path does instead of (or before) answering; `times` -1 is every request.
  struct Injection {
    std::optional<int> status;
    bool reset = false;
    bool closeBeforeHeader = false;
    int delayMs = 0;
    int times = -1;

    static Injection failing(int status, int times = -1) { return {status, false, false, 0, times}; }
    static Injection resetting(int times = -1) { return {std::nullopt, true, false, 0, times}; }
    static Injection closing(int times = -1) { return {std::nullopt, false, true, 0, times}; }
    static Injection delayed(int ms, int times = -1) { return {std::nullopt, false, false, ms, times}; }
  };

  LoopbackKorvelPeer() : LoopbackKorvelPeer(Options()) {}
  explicit LoopbackKorvelPeer(Options options)
      : token_(options.token),
        syncVersion_(options.syncVersion),
        identity_(std::make_shared<Identity>(Identity{options.serverId, options.serverKind, options.executionMode})),
        certificate_(options.https ? std::optional<TestCertificate>(TestCertificate::create()) : std::nullopt),
        folder_(options.folder.isEmpty() ? dir_.path() : options.folder),
        library(runTask(MobileKorvel::open(folder_, Json::object()))),
        server_(FakeHttpServer::AsyncHandler([this](FakeRequest request) { return handle(std::move(request)); }),
                certificate_) {
    // An image upload is checked and stored as it arrives, as a linked server takes it.
    server_.setBodyStreamer([this](const FakeRequest& head, qint64 length) -> FakeHttpServer::BodyStream {
      const std::string path = head.path.toStdString();
      if (head.method != "PUT" || !path.starts_with(kImagePrefix) || length < 8 || length > 20'000'000) return nullptr;
      auto receipt = library->networkImageReceipt(path.substr(std::string_view(kImagePrefix).size()));
      if (!receipt) return nullptr;
      receipts_[head.connection] = receipt;
      return [receipt](QByteArray piece) { receipt->append(std::move(piece)); };
    });
  }

  // Requests still being worked on (a delay) end first, so no answer is left half done; held
  // polls get a quiet reply.
  ~LoopbackKorvelPeer() {
    feed_->releaseAll();
    spinUntil([this] { return flight_->now == 0; }, 5000);
  }

  LoopbackKorvelPeer(const LoopbackKorvelPeer&) = delete;
  LoopbackKorvelPeer& operator=(const LoopbackKorvelPeer&) = delete;

 private:
  struct Identity {
    std::string serverId;
    std::string serverKind;
    std::optional<std::string> executionMode;
  };
  std::string token_;
  std::optional<int> syncVersion_;
  std::shared_ptr<Identity> identity_;
  std::optional<TestCertificate> certificate_;
  QTemporaryDir dir_;
  QString folder_;

 public:
  std::shared_ptr<MobileKorvel> library;
  // Paths this peer answers itself instead of its library (the computer's own sharing routes).
  std::map<std::string, std::function<FakeResponse(const FakeRequest&)>> routes;
  // The same, answered without the bearer token (a NAS's sign-in routes).
  std::map<std::string, std::function<FakeResponse(const FakeRequest&)>> openRoutes;

  // Serves on another address (one of a private network namespace) instead of 127.0.0.1.
  bool listenAt(const QHostAddress& address) { return server_.listenAt(address); }
  // The server goes away: no new connection is accepted and every request on an open one is reset.
  void stop() {
    resetAfter_ = 0;
    server_.close();
  }

  std::string base() const { return server_.base(); }
  const std::string& token() const { return token_; }
  std::optional<std::string> fingerprint() const {
    return certificate_ ? std::optional<std::string>(certificate_->fingerprint) : std::nullopt;
  }
  // A client of this peer, as the linked library makes one for a server.
  std::shared_ptr<KorvelApi> client() const {
    return KorvelApi::create(KorvelApiOptions{base(), token_, fingerprint(), nullptr});
  }

  // As if the owner issued a new connection token: the old one is refused from now on.
  void setToken(std::string token) { token_ = std::move(token); }
  // As if the server restarted under another identity.
  void setServerId(std::string id) { identity_->serverId = std::move(id); }
  void setServerKind(std::string kind) { identity_->serverKind = std::move(kind); }
  // Connections accepted so far: a client that was closed opens a new one.
  int connections() const { return server_.connections(); }
  // Bytes it has taken in and sent so far.
  qint64 bytesIn() const { return server_.bytesIn(); }
  qint64 bytesOut() const { return server_.bytesOut(); }

  void inject(const std::string& method, const std::string& path, Injection injection) {
    injections_[{method, path}] = injection;
  }
  void clearInjections() { injections_.clear(); }
  // After `n` more requests, every request has its connection reset (a peer going away mid-sync);
  // none cancels it.
  void resetAfter(std::optional<int> n) { resetAfter_ = n; }
  // Off: its "/config" leaves out `callout_identity_version` (a device from before callout ids).
  void declareCalloutIds(bool declare) { calloutIds_ = declare; }
  // Off for large uploads: the log then keeps no bodies.
  void keepBodies(bool keep) { server_.setKeepBodies(keep); }
  // On: a catalog read asked for one origin answers the whole catalog (a server that ignores it).
  void ignoreCatalogOrigin(bool ignore) { ignoreOrigin_ = ignore; }

  // ---- The change feed of an outside back end ----
  // The `network_changes_version` its "/config" declares (none: left out), and its
  // `network_completions_version` (none: left out; the device library declares 1).
  void declareFeeds(std::optional<int> changes, std::optional<int> completions = 1) {
    changesVersion_ = changes;
    completionsVersion_ = completions;
    feedsDeclared_ = true;
  }
  // A new event at the next cursor; polls held for news answer at once.
  void announce(Json change) {
    feed_->events.emplace_back(++feed_->cursor, std::move(change));
    feed_->wake();
  }
  // The peer forgets its history: every poll from before gets `reset` true.
  void resetFeed() {
    feed_->resetAt = ++feed_->cursor;
    feed_->wake();
  }
  // The next poll (or one held now) gets exactly `reply`, once.
  void scriptFeed(Json reply) {
    feed_->scripted.push_back(std::move(reply));
    feed_->wake();
  }
  // Polls waiting for news; each answers a quiet reply once its `wait` passed on the app's clock.
  int heldFeeds() const { return int(feed_->held.size()); }
  std::int64_t feedCursor() const { return feed_->cursor; }
  // The `after` of every poll so far, in order.
  std::vector<std::string> feedAfters() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests())
      if (r.method == "GET" && r.path == "/network/changes")
        out.push_back(QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(QStringLiteral("after")).toStdString());
    return out;
  }

  const std::vector<FakeRequest>& requests() const { return server_.requests(); }
  // Requests of `method` whose path starts with `prefix`.
  int count(const std::string& method, const std::string& prefix) const {
    int n = 0;
    for (const auto& r : server_.requests())
      if (r.method.toStdString() == method && r.path.toStdString().starts_with(prefix)) ++n;
    return n;
  }
  // The most requests it was working on at once since the last reset (refusals and injected
  // answers excluded).
  int mostInFlight() const { return flight_->most; }
  // The bytes of the request and reply bodies it served so far.
  std::int64_t servedBytes() const { return flight_->bytes; }
  int inFlight() const { return flight_->now; }
  void resetMostInFlight() { flight_->most = flight_->now; }
  std::size_t logSize() const { return server_.requests().size(); }
  // Requests from the log position `from` on, as "METHOD path" lines.
  std::vector<std::string> lines(std::size_t from = 0) const {
    std::vector<std::string> out;
    const auto& all = server_.requests();
    for (std::size_t i = from; i < all.size(); ++i) out.push_back((all[i].method + " " + all[i].path).toStdString());
    return out;
  }

  // Writes the images under "assets/<id>/" and stores a complete slideshow with one slide per
  // image, the first also its reference photo; saved before it returns.
  Json& addProject(const std::string& id, const std::string& name, const std::vector<QByteArray>& photos) {
    Json slides = Json::array();
    for (std::size_t i = 0; i < photos.size(); ++i) {
      const std::string path = "assets/" + id + "/s" + std::to_string(i + 1) + ".png";
      writeAsset(path, photos[i]);
      slides.push_back(Json{{"id", "s" + std::to_string(i + 1)},
                            {"title", "Photo " + std::to_string(i + 1)},
                            {"status", "complete"},
                            {"asset", path}});
    }
    Json project = {{"id", id},
                    {"name", name},
                    {"updated", 1.0},
                    {"created", 1.0},
                    {"product", {{"title", name}}},
                    {"variant", {{"name", "Standard"}}},
                    {"references", Json::array({"assets/" + id + "/s1.png"})},
                    {"slides", slides}};
    library->storeProject(id, std::move(project));
    runTask(library->persistProjects({id}));
    return library->project(id);
  }

  void writeAsset(const std::string& path, const QByteArray& bytes) {
    const QString file = library->asset(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
  }

 private:
  static constexpr const char* kImagePrefix = "/network/assets/";

  // The answer worked out before any wait, so that nothing after a wait touches this object.
  Task<FakeResponse> handle(FakeRequest request) {
    // Taken whatever the answer: an upload refused before the library sees it is dropped unstored.
    std::shared_ptr<NetworkImageReceipt> receipt;
    if (auto taken = receipts_.find(request.connection); taken != receipts_.end()) {
      receipt = std::move(taken->second);
      receipts_.erase(taken);
    }
    const std::string method = request.method.toStdString();
    const std::string path = request.path.toStdString();
    if (auto open = openRoutes.find(path); open != openRoutes.end() && !(resetAfter_ && *resetAfter_ == 0))
      return answered(open->second(request));
    if (request.header("authorization") != QByteArray::fromStdString("Bearer " + token_))
      return answered(FakeResponse::json(R"({"detail":"Invalid connection token."})", 401));
    if (resetAfter_) {
      if (*resetAfter_ == 0) return answered(FakeResponse::of(FakeResponse::Action::reset));
      --*resetAfter_;
    }
    if (auto route = routes.find(path); route != routes.end()) return answered(route->second(request));
    int delayMs = 0;
    if (auto it = injections_.find({method, path}); it != injections_.end() && it->second.times != 0) {
      Injection injection = it->second;
      if (it->second.times > 0) --it->second.times;
      if (injection.reset) return answered(FakeResponse::of(FakeResponse::Action::reset));
      if (injection.closeBeforeHeader) return answered(FakeResponse::of(FakeResponse::Action::closeBeforeHeader));
      if (injection.status) return answered(FakeResponse::json("{}", *injection.status));
      delayMs = injection.delayMs;
    }
    // Only a server that declares the feed serves it; the device library does not.
    if (changesVersion_ && method == "GET" && path == "/network/changes") return poll(feed_, request);
    if (ignoreOrigin_ && method == "GET" && path == "/network/catalog") request.query.clear();
    flight_->bytes += request.body.size();
    return counted(flight_, serve(library, std::move(request), std::move(receipt), delayMs, syncVersion_, *identity_,
                                  calloutIds_, feedsDeclared_, changesVersion_, completionsVersion_));
  }

  // The feed's state, shared with the polls it holds (they may outlive a wait on this object).
  struct Feed {
    struct Hold {
      std::int64_t after = 0;
      Completer<Json> reply;
      std::unique_ptr<Timer> timer;
    };
    std::int64_t cursor = 0;
    std::vector<std::pair<std::int64_t, Json>> events;
    std::optional<std::int64_t> resetAt;
    std::deque<Json> scripted;
    std::vector<std::shared_ptr<Hold>> held;

    bool news(std::int64_t after) const { return after < cursor; }
    Json replyAfter(std::int64_t after) const {
      Json changes = Json::array();
      for (const auto& [at, change] : events)
        if (at > after) changes.push_back(change);
      Json reply = {{"cursor", cursor}, {"changes", changes}};
      if (resetAt && after < *resetAt) reply["reset"] = true;
      return reply;
    }
    void answer(const std::shared_ptr<Hold>& hold, Json reply) {
      std::erase(held, hold);
      hold->timer.reset();
      hold->reply.complete(std::move(reply));
    }
    void wake() {
      for (const auto& hold : std::vector(held)) {
        if (!scripted.empty()) {
          Json reply = std::move(scripted.front());
          scripted.pop_front();
          answer(hold, std::move(reply));
        } else if (news(hold->after)) {
          answer(hold, replyAfter(hold->after));
        }
      }
    }
    void releaseAll() {
      for (const auto& hold : std::vector(held)) answer(hold, Json{{"cursor", cursor}, {"changes", Json::array()}});
    }
  };

  // A poll answers at once when there is news (or a scripted reply), else it is held up to `wait` s.
  static Task<FakeResponse> poll(std::shared_ptr<Feed> feed, const FakeRequest& request) {
    const QUrlQuery query(QString::fromUtf8(request.query));
    bool parsed = false;
    const std::int64_t after = query.queryItemValue(QStringLiteral("after")).toLongLong(&parsed);
    if (!parsed || after < 0) return answered(FakeResponse::json(R"({"detail":"Invalid change cursor."})", 422));
    if (!feed->scripted.empty()) {
      Json reply = std::move(feed->scripted.front());
      feed->scripted.pop_front();
      return answered(FakeResponse::json(reply.dump()));
    }
    if (feed->news(after)) return answered(FakeResponse::json(feed->replyAfter(after).dump()));
    const int wait = query.queryItemValue(QStringLiteral("wait")).toInt();
    auto hold = std::make_shared<Feed::Hold>();
    hold->after = after;
    hold->timer = appClock().createTimer();
    std::weak_ptr<Feed> weakFeed = feed;
    std::weak_ptr<Feed::Hold> weakHold = hold;
    hold->timer->start(std::chrono::seconds(wait), false, [weakFeed, weakHold] {
      auto f = weakFeed.lock();
      auto h = weakHold.lock();
      if (f && h) f->answer(h, Json{{"cursor", f->cursor}, {"changes", Json::array()}});
    });
    feed->held.push_back(hold);
    return held(hold->reply);
  }
  static Task<FakeResponse> held(Completer<Json> reply) {
    auto waiting = reply.wait();
    const Json answer = co_await std::move(waiting);
    co_return FakeResponse::json(answer.dump());
  }

  struct Flight {
    int now = 0;
    int most = 0;
    std::int64_t bytes = 0;  // request and reply bodies of the requests served
  };
  static Task<FakeResponse> counted(std::shared_ptr<Flight> flight, Task<FakeResponse> serving) {
    flight->most = std::max(flight->most, ++flight->now);
    FakeResponse response = co_await std::move(serving);
    --flight->now;
    flight->bytes += response.body.size();
    co_return response;
  }

  static Task<FakeResponse> answered(FakeResponse response) { co_return response; }

  static Task<FakeResponse> serve(std::shared_ptr<MobileKorvel> library, FakeRequest request,
                                  std::shared_ptr<NetworkImageReceipt> receipt, int delayMs,
                                  std::optional<int> syncVersion, Identity identity, bool calloutIds,
                                  bool feedsDeclared, std::optional<int> changesVersion,
                                  std::optional<int> completionsVersion) {
    if (delayMs > 0) {
      Completer<void> waited;
      QTimer::singleShot(delayMs, [waited] { waited.complete(); });
      co_await waited.wait();
    }
    const std::string method = request.method.toStdString();
    const std::string path = request.path.toStdString();
    FakeResponse response;
    std::optional<std::pair<int, std::string>> refusal;
    try {
      if (receipt && method == "PUT") {
        auto storing = library->storeNetworkImage(path.substr(std::string_view(kImagePrefix).size()), std::move(receipt));
        const Json stored = co_await std::move(storing);
        response = FakeResponse::json(stored.dump());
      } else if (method == "GET" && path.starts_with("/assets/")) {
        auto reading = library->bytes(path);
        response.body = co_await std::move(reading);
        response.headers.emplace_back("Content-Type", "image/png");
      } else {
        std::optional<KorvelQuery> query;
        if (!request.query.isEmpty()) {
          query.emplace();
          for (const auto& [key, value] : QUrlQuery(QString::fromUtf8(request.query)).queryItems(QUrl::FullyDecoded))
            query->emplace_back(key.toStdString(), value.toStdString());
        }
        LocalImageStore::Body body = Json::object();
        if (method == "PUT") {
          body = request.body;
        } else if (!request.body.isEmpty()) {
          body = Json::parse(request.body.toStdString());
        }
        auto answering = library->request(method, path, std::move(body), std::move(query));
        Json reply = co_await std::move(answering);
        if (method == "GET" && path == "/config" && reply.is_object()) {
          reply["server_kind"] = identity.serverKind;
          reply["server_id"] = identity.serverId;
          if (identity.executionMode) reply["execution_mode"] = *identity.executionMode;
          if (syncVersion) reply["network_sync_version"] = *syncVersion;
          if (!calloutIds) reply.erase("callout_identity_version");
          if (feedsDeclared) {
            reply.erase("network_changes_version");
            reply.erase("network_completions_version");
            if (changesVersion) reply["network_changes_version"] = *changesVersion;
            if (completionsVersion) reply["network_completions_version"] = *completionsVersion;
          }
        }
        response = FakeResponse::json(reply.dump());
      }
    } catch (const ApiException& e) {
      refusal.emplace(e.statusCode().value_or(400), e.message());
    } catch (const std::exception& e) {
      refusal.emplace(500, e.what());
    }
    if (refusal) response = FakeResponse::json(Json{{"detail", refusal->second}}.dump(), refusal->first);
    co_return response;
  }

  std::map<std::pair<std::string, std::string>, Injection> injections_;
  // Image uploads taken in as they arrive, by connection, until their request is handled.
  std::map<int, std::shared_ptr<NetworkImageReceipt>> receipts_;
  std::optional<int> resetAfter_;
  bool calloutIds_ = true;
  bool ignoreOrigin_ = false;
  bool feedsDeclared_ = false;
  std::optional<int> changesVersion_;
  std::optional<int> completionsVersion_;
  std::shared_ptr<Feed> feed_ = std::make_shared<Feed>();
  std::shared_ptr<Flight> flight_ = std::make_shared<Flight>();
  FakeHttpServer server_;
};

}  // namespace korvel::testing
