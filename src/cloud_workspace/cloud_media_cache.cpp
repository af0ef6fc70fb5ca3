/*
 * Finds an account's photos in memory, on disk, on the account's other devices or in the cloud,
 * and serves its stored originals to those devices over the LAN. State lives in one Scope, which
 * start() makes for a matching session and dispose() drops; coroutines hold their own pointer to
 * it and check it again after waiting, since the account can change meanwhile. Reads enter at
 * readOn(), join an equal read in flight or start readOriginal() or view(), and hold a read slot.
 * focusReview() and warmOpenedOn() feed the same paths ahead of need, while maintain() runs the
 * server and its registration.
 */
#include "cloud_workspace/cloud_media_cache.h"

#include "base/api_exception.h"
#include "base/completer.h"
#include "base/event_loop.h"
#include "base/format_exception.h"
#include "base/korvel_regex.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"
#include "base/shared_operation.h"
#include "base/wait_at_most.h"
#include "cloud/cloud_session.h"
#include "base/platform/secure_store.h"
#include "runtime/short_lived_worker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <array>
#include <deque>
#include <exception>

namespace korvel {

namespace {

using namespace std::chrono_literals;

constexpr const char* kMediaWorker = "Korvel media cache";
// Counted in readOriginal() from the disk miss on. The metadata call is not cut off by it but does
// use it up: after a reply that took 200 ms only 25 ms are left, which is below kPeerFloor, so
// both peer routes are skipped and the server is asked.
constexpr Duration kLookupBudget = 225ms;
// With less time than this left of the lookup budget a peer is not tried at all.
constexpr Duration kPeerFloor = 40ms;
constexpr Duration kCloudCallLimit = 2200ms;
constexpr Duration kHeartbeatEvery = 25s;
// Delay from the first newly stored original to the heartbeat that advertises it; originals stored
// in between share that heartbeat.
constexpr Duration kAdvertiseAfter = 750ms;
constexpr Duration kTrimAfter = 2s;
// A view download of at least this length sets the scope's slowViews, which cuts the look-ahead
// from two photos to one and starts it later.
constexpr Duration kSlowView = 900ms;
constexpr Duration kReviewFirstStep = 350ms;
constexpr Duration kReviewFirstStepSlow = 800ms;
constexpr Duration kReviewStepEvery = 350ms;
// The peer warm-up looks ahead once the strip has asked for the pages it builds at the new focus,
// and no further than a wide window's pages on one side and the two after them.
constexpr Duration kPeerAheadAfter = 100ms;
constexpr int kPeerAheadReach = 8;
// The shown photo and the next two: what the first asks of a review can reach.
constexpr int kPeerPrepareReach = 2;
constexpr std::int64_t kHourMicros = 3'600'000'000LL;
// Caps both sides of the exchange: how many ids a heartbeat sends and how many entries of another
// device's list are looked at.
constexpr std::size_t kAdvertisedLimit = 5000;
constexpr Duration kServeWindow = 5s;
// Together with kServeWindow this is a sliding limit: the sixteenth transfer is refused until the
// oldest counted one started more than 5 seconds ago.
constexpr std::size_t kServesPerWindow = 15;
constexpr int kTransfersAtOnce = 3;
constexpr qsizetype kServeChunk = 131'072;
// Bounds one chunk's write and the final flush when serving, and the gap between two events when
// fetching from a device.
constexpr Duration kLongestWrite = 2500ms;
constexpr const char* kKeychainService = "Korvel Account";
constexpr Duration kPeerListKept = 12s;
constexpr std::size_t kPeerListLimit = 20;
constexpr Duration kPeerListWait = 800ms;
// How long nearby() passes over a device after an attempt with it threw.
constexpr std::int64_t kFailingPeerMicros = 30'000'000;
constexpr int kNearbyAtOnce = 2;
constexpr std::int64_t kLargestPeerPhoto = 25'165'824;

std::string withLeadingSlash(std::string path) { return path.starts_with('/') ? path : "/" + path; }

// The id of an original's path in any of its four forms ("" when it is none of them).
std::string photoPathId(const std::string& path) {
  // The character class accepts any 36 hex digits and dashes, wherever the dashes stand, so
  // callers also test the result with isCloudMediaUuid().
  static const KorvelRegex& pattern =
      korvelPattern<"^/(?:assets/(?:assets/)?|api/korvel/assets/(?:assets/)?|api/photos/)([0-9a-f-]{36})$">();
  const auto match = pattern.firstMatch(path);
  return match ? match->group(1) : std::string();
}

// The parts of a view's path: the original's id, the id of its published output and the width.
struct ViewPath {
  std::string id;
  std::string output;
  int width = 0;
};
std::optional<ViewPath> viewPath(const std::string& path) {
  static const KorvelRegex& pattern = korvelPattern<"^/assets/([0-9a-f-]{36})/view/([0-9a-f-]{36})/(1080|1440)$">();
  const auto match = pattern.firstMatch(path);
  if (!match) return std::nullopt;
  // The pattern admits just 1080 and 1440 here, so stoi cannot throw.
  return ViewPath{match->group(1), match->group(2), std::stoi(match->group(3))};
}

CloudMediaSession processSession() {
  const CloudSession& session = CloudSession::instance();
  return {session.accountId(), session.token(), session.origin()};
}

// Returns the function that ends the watch. Deleting the context object disconnects the signal,
// and the QPointer turns null with it, so calling the returned function twice deletes nothing the
// second time.
std::function<void()> watchProcessSession(std::function<void()> changed) {
  auto* context = new QObject;
  QObject::connect(&CloudSession::instance(), &CloudSession::changed, context, std::move(changed));
  QPointer<QObject> guard(context);
  return [guard] { delete guard.data(); };
}

Task<bool> alwaysAllowed() { co_return true; }

[[noreturn]] void throwAccountChanged() { throw ApiException(kMediaAccountChanged); }

// Makes the folder and its missing parents on a worker thread. A folder that exists already counts
// as made; a failure or an exception gives none, and callers then go on without the disk.
Task<std::optional<QString>> openDirectory(QString folder) {
  std::function<bool()> make = [folder] { return QDir().mkpath(folder); };
  try {
    auto making = runInShortLivedWorker<bool>(kMediaWorker, std::move(make));
    const bool made = co_await std::move(making);
    if (made) co_return folder;
  } catch (...) {
  }
  co_return std::nullopt;
}

// Rewrites a viewed file's time at most once an hour: views are trimmed oldest first.
Task<> touchView(QString file, std::int64_t nowMicros) {
  std::function<void()> touch = [file, nowMicros] {
    QFile entry(file);
    const QDateTime modified = QFileInfo(file).lastModified();
    // A missing file has no valid time and ends here, which also keeps the ReadWrite open below
    // from creating an empty one. File times are milliseconds and are scaled to microseconds: a
    // file touched 40 minutes ago gives 2,400,000,000, under the hour's 3,600,000,000, and is left
    // alone.
    if (!modified.isValid() || nowMicros - modified.toMSecsSinceEpoch() * 1000 <= kHourMicros) return;
    // QFile can set a time only on an open file, so it is opened although nothing is written to
    // it.
    if (entry.open(QIODevice::ReadWrite))
      entry.setFileTime(QDateTime::fromMSecsSinceEpoch(nowMicros / 1000), QFileDevice::FileModificationTime);
  };
  // The new time only affects the trimming order, so a failure to set it is dropped.
  try {
    auto touching = runInShortLivedWorker<void>(kMediaWorker, std::move(touch));
    co_await std::move(touching);
  } catch (...) {
  }
}

// Runs `done` once the operation has ended, whether it succeeded or threw. The error is swallowed
// here because the readers waiting on the same operation receive it themselves. The parameter
// keeps the operation alive until then.
template <typename T>
Task<> forget(std::shared_ptr<SharedOperation<T>> operation, std::function<void()> done) {
  try {
    auto waiting = operation->wait();
    co_await std::move(waiting);
  } catch (...) {
  }
  done();
}

}  // namespace

// A device of the account that registered its LAN media server.
struct CloudMediaCache::Peer {
  std::string deviceId;
  std::string certificateSha256;
  QUrl endpoint;
  // Ids of the originals the device registered as stored; nearby() asks a device just for ids
  // found here.
  std::set<std::string> cachedAssets;
  std::int64_t expires = 0;  // microseconds since the epoch

  // Reads one entry of the cloud's device list. A missing or malformed field rejects the whole
  // entry, while a malformed asset id is merely left out of the set.
  static std::optional<Peer> parse(const Json& value) {
    // Must come first: Json::value() throws on anything but an object.
    if (!value.is_object()) return std::nullopt;
    // Absent fields come back as null and then fail the type tests below, so absence and a wrong
    // type are handled alike.
    const Json id = value.value("device_id", Json());
    const Json fingerprint = value.value("certificate_sha256", Json());
    const Json endpoint = value.value("endpoint", Json());
    const Json expires = value.value("expires", Json());
    const Json assets = value.value("cached_assets", Json());
    if (!id.is_string() || !isCloudMediaUuid(id.get<std::string>()) || !fingerprint.is_string() ||
        !isCloudMediaSha(fingerprint.get<std::string>()) || !endpoint.is_string() || !expires.is_string() ||
        !assets.is_array())
      return std::nullopt;
    const std::optional<QUrl> url = korvelLanPeerEndpoint(QString::fromStdString(endpoint.get<std::string>()));
    const std::optional<std::int64_t> until = parseCloudMediaTime(expires.get<std::string>());
    if (!url || !until) return std::nullopt;
    Peer peer{id.get<std::string>(), fingerprint.get<std::string>(), *url, {}, *until};
    std::size_t looked = 0;
    for (const Json& asset : assets) {
      // Counts every entry looked at, including the malformed ones, so a long list of bad ids
      // cannot extend the loop.
      if (++looked > kAdvertisedLimit) break;
      if (asset.is_string() && isCloudMediaUuid(asset.get<std::string>())) peer.cachedAssets.insert(asset.get<std::string>());
    }
    return peer;
  }
};

// What one account's session owns, from start() to dispose(). Tasks may keep a scope alive after
// it was replaced, so holding a pointer to one proves nothing: active() tells whether it is still
// the current one.
struct CloudMediaCache::Scope {
  // An original kept in memory while storeHeld() writes it to disk, with the digest and expiry a
  // later read compares.
  struct Held {
    QByteArray bytes;
    CloudAssetInfo info;
  };

  std::shared_ptr<KorvelApi> api;
  std::string accountId;
  std::string token;
  // The making of the account folder, shared by whoever has to wait for it; it resolves to none
  // when the folder could not be made.
  std::shared_ptr<SharedOperation<std::optional<QString>>> directory;
  std::optional<QString> folder;  // once `directory` resolved with one
  // How views were answered ("cache", "network" or "fallback") since the last heartbeat took them.
  std::vector<std::string> viewEvents;
  std::vector<std::array<int, 3>> reviewFrames;
  // Published views by the original's id. Replaced together with deliveryInfo, and view() needs an
  // entry in both.
  std::map<std::string, CloudViewOutput> viewOutputs;
  std::map<std::string, CloudAssetInfo> deliveryInfo;
  // The project id and asset ids last opened, as text; openedProjectOn() uses it to skip repeats
  // and to notice that a newer call overtook it.
  std::optional<std::string> openedKey;
  // Opened originals still to be fetched ahead, one per warmOpenedOn() call, without duplicates.
  std::deque<std::string> warmQueue;
  std::map<std::string, Held> memory;
  // Reads under way, keyed by the asset id for originals and by the full path for views. Its size
  // therefore counts both kinds, and the look-ahead relies on that to stay behind other reads.
  std::map<std::string, std::shared_ptr<SharedOperation<QByteArray>>> inFlight;
  std::unique_ptr<Timer> heartbeat;
  std::unique_ptr<Timer> advertiseTimer;
  std::unique_ptr<Timer> trimTimer;
  // Raised on each switch between foreground and background. Heartbeat steps and nearby fetches
  // remember the value they began with, so a quick switch away and back still ends the old ones.
  std::int64_t generation = 0;
  // The LAN media server and the heartbeat.
  std::optional<std::string> deviceId;
  std::optional<TlsIdentity> identity;
  // This machine's address as the last heartbeat step found it; while it is none, nearby() does
  // not try any device.
  std::optional<QHostAddress> lanAddress;
  std::shared_ptr<LanMediaServer> server;
  // The ids in the last registration that the cloud accepted for the current server. A request for
  // another id gets 404 even if the file is on disk.
  std::set<std::string> advertised;
  // Monotonic start times of recent transfers, oldest first, for the sliding limit in
  // serveChecked().
  std::deque<Duration> serveTimes;
  int activeServes = 0;
  bool maintaining = false;
  // Set when maintain() is called during a running step, so that one more step follows it; several
  // such calls still lead to one.
  bool maintainAgain = false;
  // The nearby fetch.
  std::vector<Peer> peerList;
  // The device list request under way, shared by the fetches that need it; listPeers() clears it
  // at its end.
  std::shared_ptr<SharedOperation<std::vector<Peer>>> peerListing;
  std::optional<Duration> peerListedAt;  // none: never listed
  // Clients with a fetch under way, kept here so that pausePeers() can close them from outside
  // nearby().
  std::set<std::shared_ptr<HttpClient>> peerClients;
  // Device id to the time, in microseconds since the epoch, until which it is passed over.
  std::map<std::string, std::int64_t> failingPeers;
  // Devices a nearby fetch is using now; a second fetch at the same time picks another one.
  std::set<std::string> peersInUse;
  // The device that last delivered a matching photo; it is chosen before the others when it has
  // the wanted one.
  std::optional<std::string> preferredPeer;
  int activeNearby = 0;
  bool slowViews = false;
  int activeReads = 0;
  std::deque<Completer<void>> foregroundWaiters;
  std::deque<Completer<void>> backgroundWaiters;
  // Set once and not cleared: a scope that was cancelled accepts no further reads.
  bool ended = false;

  // Events past the limit are dropped until a heartbeat empties the list, so it stays bounded
  // while no heartbeat gets through.
  void countView(const char* event) {
    if (viewEvents.size() < kMediaStatisticsLimit) viewEvents.emplace_back(event);
  }

  // Takes a read slot or waits for one, and throws when the scope has ended or ends during the
  // wait. After a normal return the caller owns one slot and must give it back, which ReadSlot
  // does.
  static Task<> acquireRead(std::shared_ptr<Scope> scope, bool background) {
    if (scope->ended) throwAccountChanged();
    if (scope->activeReads < kMediaReadSlots) {
      ++scope->activeReads;
      co_return;
    }
    // The queue gets a copy that shares its state with this one: completing the copy ends the wait
    // below. The count is not raised after the wait, because releaseRead() hands over a slot that
    // is still counted.
    Completer<void> turn;
    (background ? scope->backgroundWaiters : scope->foregroundWaiters).push_back(turn);
    auto waiting = turn.wait();
    co_await std::move(waiting);
  }

  // The slot passes to the first foreground waiter, else the first background one. The waiter
  // resumes on a later turn of the loop, not inside whoever released the slot.
  void releaseRead() {
    // While foreground reads wait, background ones do not advance, so a photo being shown goes
    // before one being preloaded.
    auto& queue = !foregroundWaiters.empty() ? foregroundWaiters : backgroundWaiters;
    if (queue.empty()) {
      // The count drops only when nobody waits. With a waiter it stays as it is, so a newcomer
      // cannot take the slot before the waiter resumes.
      --activeReads;
      return;
    }
    Completer<void> next = queue.front();
    queue.pop_front();
    postToEventLoop([next] { next.complete(); });
  }

  // Ends the scope for readers. The flag is set before anyone is woken, so a reader that tries
  // again gets the error instead of a slot, and the queues are emptied before the first failure is
  // delivered, so nothing that runs in response finds a waiter twice.
  void cancelReads() {
    ended = true;
    std::deque<Completer<void>> waiting;
    for (auto* queue : {&foregroundWaiters, &backgroundWaiters})
      for (Completer<void>& waiter : *queue) waiting.push_back(waiter);
    foregroundWaiters.clear();
    backgroundWaiters.clear();
    for (Completer<void>& waiter : waiting) waiter.fail(std::make_exception_ptr(ApiException(kMediaAccountChanged)));
  }
};

namespace {

// Takes the scope weakly because the scope owns the operation that runs this task; a strong
// pointer would make the two keep each other alive for as long as it runs.
Task<std::optional<QString>> openScopeDirectory(std::weak_ptr<CloudMediaCache::Scope> weakScope, QString path) {
  auto opening = openDirectory(path);
  std::optional<QString> folder = co_await std::move(opening);
  if (auto scope = weakScope.lock()) scope->folder = folder;
  co_return folder;
}

// Holds one read slot until the read ends, however it ends.
class ReadSlot {
 public:
  // Construct it only after acquireRead() has returned. When acquiring threw there is no slot, and
  // releasing one would lower the count below the reads really running.
  explicit ReadSlot(std::shared_ptr<CloudMediaCache::Scope> scope) : scope_(std::move(scope)) {}
  ~ReadSlot() {
    if (scope_) scope_->releaseRead();
  }
  // A copy would release the same slot a second time.
  ReadSlot(const ReadSlot&) = delete;
  ReadSlot& operator=(const ReadSlot&) = delete;

 private:
  std::shared_ptr<CloudMediaCache::Scope> scope_;
};

}  // namespace

// The cache has to be owned by a shared_ptr from the start, since its methods call
// shared_from_this() and weak_from_this().
std::shared_ptr<CloudMediaCache> CloudMediaCache::create(CloudMediaOptions options) {
  return std::make_shared<CloudMediaCache>(Token{}, std::move(options));
}

// Fills in the process-wide session, request, identity watch and interface list wherever the
// options leave them empty, so the rest of the code calls them without testing.
CloudMediaCache::CloudMediaCache(Token, CloudMediaOptions options) : options_(std::move(options)) {
  if (!options_.session) options_.session = processSession;
  if (!options_.request)
    options_.request = [](std::string path, std::optional<Json> body) {
      return CloudSession::instance().request(std::move(path), std::move(body));
    };
  if (!options_.watchIdentity) options_.watchIdentity = watchProcessSession;
  if (!options_.interfaces) options_.interfaces = systemLanInterfaces;
}

// Does its cleanup directly instead of through dispose(): shared_from_this() throws once
// destruction has begun. Waiting readers are failed here, so none is left waiting for a slot.
CloudMediaCache::~CloudMediaCache() {
  if (stopWatching_) stopWatching_();
  if (scope_) {
    scope_->cancelReads();
    if (scope_->api) scope_->api->reviewFrameHook = nullptr;
  }
}

std::int64_t CloudMediaCache::now() const { return appClock().epochMicros(); }

// True while the scope is the current one, has not ended, and the session and the api still agree
// with the account, token and origin it was made for. A null scope gives false, so the result of a
// weak pointer's lock() can be passed straight in.
bool CloudMediaCache::active(const std::shared_ptr<Scope>& scope) const {
  if (!scope || scope != scope_ || scope->ended) return false;
  const CloudMediaSession session = options_.session();
  return session.accountId == scope->accountId && session.token == scope->token &&
         scope->api->base == session.origin + "/api/korvel" && scope->api->token == scope->token;
}

void CloudMediaCache::requireActive(const std::shared_ptr<Scope>& scope) const {
  if (!active(scope)) throwAccountChanged();
}

// A test that file operations can carry along without extending the life of the cache or the
// scope; it turns false when either is gone.
std::function<bool()> CloudMediaCache::stillActive(const std::shared_ptr<Scope>& scope) const {
  std::weak_ptr<const CloudMediaCache> weakSelf = weak_from_this();
  std::weak_ptr<Scope> weakScope = scope;
  return [weakSelf, weakScope] {
    auto self = weakSelf.lock();
    return self && self->active(weakScope.lock());
  };
}

// Binds the cache to an api. The api must belong to the signed-in session by origin and token, or
// the call throws before anything is changed. Repeating it with the api in use just waits for the
// folder; a different one replaces the scope and all that hangs on it.
Task<> CloudMediaCache::start(std::shared_ptr<KorvelApi> api) {
  auto self = shared_from_this();
  const CloudMediaSession session = options_.session();
  const bool belongs = api && session.accountId && isCloudMediaSha(*session.accountId) && session.token &&
                       api->base == session.origin + "/api/korvel" && api->token == *session.token;
  if (!belongs) throwAccountChanged();
  if (scope_ && scope_->api == api && active(scope_)) {
    auto folder = scope_->directory;
    auto waiting = folder->wait();
    co_await std::move(waiting);
    co_return;
  }
  auto disposing = dispose();
  co_await std::move(disposing);

  const QString support = options_.supportFolder.isEmpty()
                              ? PlatformPlugins::instance().folders()->applicationSupport()
                              : options_.supportFolder;
  // The timers and the directory are set before scope_ is assigned, so code that finds a current
  // scope can use them without null tests.
  auto scope = std::make_shared<Scope>();
  scope->api = api;
  scope->accountId = *session.accountId;
  scope->token = *session.token;
  // Every account gets its own folder below the support folder, so one account's files are not
  // found under another's scope.
  scope->directory = std::make_shared<SharedOperation<std::optional<QString>>>(openScopeDirectory(
      scope, support + QStringLiteral("/cloud-media-v1/") + QString::fromStdString(scope->accountId)));
  scope->heartbeat = appClock().createTimer();
  scope->advertiseTimer = appClock().createTimer();
  scope->trimTimer = appClock().createTimer();
  scope_ = scope;

  std::weak_ptr<CloudMediaCache> weakSelf = self;
  std::weak_ptr<Scope> weakScope = scope;
  // The scope holds the api and the api holds this hook, so capturing the scope strongly would
  // close a cycle.
  api->reviewFrameHook = [weakSelf, weakScope](int before, int fetch, int decode) {
    auto cache = weakSelf.lock();
    auto scope = weakScope.lock();
    if (!cache || !cache->active(scope) || scope->reviewFrames.size() >= kMediaStatisticsLimit) return;
    scope->reviewFrames.push_back({before, fetch, decode});
  };
  if (stopWatching_) stopWatching_();
  stopWatching_ = options_.watchIdentity([weakSelf] {
    if (auto cache = weakSelf.lock()) cache->accountChanged();
  });
  scheduleHeartbeat();
  // Does not wait for the first 25 second tick, so the server and the registration come up right
  // after the start.
  maintain();

  auto folderWait = scope->directory->wait();
  const std::optional<QString> folder = co_await std::move(folderWait);
  // The account can change while the folder is being made; trimming then belongs to nobody and is
  // left out.
  if (folder && active(scope)) {
    // Trimming runs on without the start waiting for it.
    [[maybe_unused]] auto trimming = originalFiles_.maintain(*folder, stillActive(scope));
  }
}

// A change signal that leaves account, token and origin as they were keeps the scope and its work.
void CloudMediaCache::accountChanged() {
  if (scope_ && !active(scope_)) {
    [[maybe_unused]] auto disposing = dispose();
  }
}

// Takes the scope out of service: no more hooks, timers, waiting reads, peer clients or server. It
// does not delete files. It never suspends, so the whole teardown happens in one go and no other
// coroutine sees it half done.
Task<> CloudMediaCache::dispose() {
  auto self = shared_from_this();
  if (!scope_) co_return;
  // Has to run while scope_ is still set, because it reaches the api's reviewFocusPath through it.
  stopReview();
  // From here on active() is false for this scope, so whatever the cancellations below wake up
  // ends instead of going on with the old account.
  std::shared_ptr<Scope> scope = std::move(scope_);
  scope_.reset();
  if (scope->api) scope->api->reviewFrameHook = nullptr;
  if (stopWatching_) stopWatching_();
  stopWatching_ = nullptr;
  scope->heartbeat->stop();
  scope->advertiseTimer->stop();
  scope->trimTimer->stop();
  scope->cancelReads();
  pausePeers(scope);
  co_return;
}

void CloudMediaCache::scheduleHeartbeat() {
  // A heartbeat already running is left alone, since starting it again would push its next tick
  // back by up to 25 seconds.
  if (!scope_ || !foreground_ || scope_->heartbeat->isActive()) return;
  std::weak_ptr<CloudMediaCache> weakSelf = weak_from_this();
  scope_->heartbeat->start(kHeartbeatEvery, true, [weakSelf] {
    if (auto cache = weakSelf.lock()) cache->maintain();
  });
}

void CloudMediaCache::setForeground(bool foreground) {
  if (foreground == foreground_) return;
  foreground_ = foreground;
  if (!scope_) return;
  if (!foreground) stopReview();
  // Raised on both switches, so a step or fetch begun earlier stops applying its result even if
  // the app is in front again by the time it checks.
  ++scope_->generation;
  if (foreground) {
    scheduleHeartbeat();
    maintain();
  } else {
    // Stops the heartbeat, the server and the nearby fetches; reads from disk and from the cloud
    // stay possible in the background.
    pausePeers(scope_);
  }
}

void CloudMediaCache::setOpenedDelivery_(std::map<std::string, CloudAssetInfo> deliveryInfo,
                                         std::map<std::string, CloudViewOutput> viewOutputs) {
  if (!scope_) return;
  scope_->deliveryInfo = std::move(deliveryInfo);
  scope_->viewOutputs = std::move(viewOutputs);
}

std::optional<QString> CloudMediaCache::accountFolder() const {
  return scope_ ? scope_->folder : std::nullopt;
}

std::vector<std::string> CloudMediaCache::viewEvents() const {
  return scope_ ? scope_->viewEvents : std::vector<std::string>{};
}
std::vector<std::array<int, 3>> CloudMediaCache::reviewFrames() const {
  return scope_ ? scope_->reviewFrames : std::vector<std::array<int, 3>>{};
}
int CloudMediaCache::activeReads() const { return scope_ ? scope_->activeReads : 0; }
std::size_t CloudMediaCache::waitingReads() const {
  return scope_ ? scope_->foregroundWaiters.size() + scope_->backgroundWaiters.size() : 0;
}

KorvelAssetHook CloudMediaCache::assetHook() {
  std::weak_ptr<CloudMediaCache> weakSelf = weak_from_this();
  // This lambda is not a coroutine, it merely passes on the task from read(). A missing cache is
  // thus reported by the call itself and not by awaiting its result, and the captured pointer is
  // not needed after the return.
  return [weakSelf](std::string path) -> Task<QByteArray> {
    auto cache = weakSelf.lock();
    if (!cache) throwAccountChanged();
    return cache->read(std::move(path));
  };
}

Task<QByteArray> CloudMediaCache::read(std::string path) { return readOn(shared_from_this(), std::move(path)); }

// Takes the cache as a counted pointer so that it outlives the waits below. View paths go to
// sharedView(), paths of originals to memory or a shared readOriginal(), and other paths straight
// to the network without being stored.
Task<QByteArray> CloudMediaCache::readOn(std::shared_ptr<CloudMediaCache> self, std::string path) {
  path = withLeadingSlash(std::move(path));
  std::shared_ptr<Scope> scope = self->scope_;
  if (!scope) throwAccountChanged();
  self->requireActive(scope);

  if (auto wanted = viewPath(path); wanted && isCloudMediaUuid(wanted->id) && isCloudMediaUuid(wanted->output)) {
    // Remembers the failure past the handlers, because co_await is not permitted inside a catch
    // block.
    bool fallBack = false;
    try {
      auto viewing = sharedView(self, scope, path, wanted->id, wanted->output, wanted->width, nullptr);
      QByteArray bytes = co_await std::move(viewing);
      co_return bytes;
    } catch (const ApiException& failure) {
      // If the account changed, that error replaces the one just caught, and no fallback is tried
      // for the old account.
      self->requireActive(scope);
      // A refused sign-in or a cancelled request would not be helped by asking for the original,
      // so these go to the caller. Other failures, such as an outdated view or a digest mismatch,
      // fall back to the original.
      const bool passOn = failure.statusCode() == 401 || failure.statusCode() == 403 ||
                          failure.transportFailure() == KorvelTransportFailure::cancelled;
      if (passOn) throw;
      fallBack = true;
    } catch (...) {
      self->requireActive(scope);
      fallBack = true;
    }
    if (fallBack) {
      scope->countView("fallback");
      // Recurses one level at most: "/assets/<id>" does not match the view pattern.
      auto reading = readOn(self, "/assets/" + wanted->id);
      QByteArray bytes = co_await std::move(reading);
      co_return bytes;
    }
  }

  const std::string id = photoPathId(path);
  if (!id.empty() && isCloudMediaUuid(id)) {
    if (auto held = scope->memory.find(id); held != scope->memory.end()) {
      const auto delivery = scope->deliveryInfo.find(id);
      // With no delivery entry there is nothing to contradict the held copy, so it counts as the
      // same; an entry with another digest means the photo was replaced and the copy must not be
      // used.
      const bool sameDigest = delivery == scope->deliveryInfo.end() || delivery->second.sha256 == held->second.info.sha256;
      if (held->second.info.expires > self->now() && sameDigest) {
        QByteArray bytes = held->second.bytes;
        co_return bytes;
      }
    }
    std::shared_ptr<SharedOperation<QByteArray>> operation;
    if (auto running = scope->inFlight.find(id); running != scope->inFlight.end()) {
      operation = running->second;
    } else {
      // Further readers of the same id join this operation, so two callers cost one disk read or
      // download and receive the same bytes or the same error.
      operation = std::make_shared<SharedOperation<QByteArray>>(readOriginal(self, scope, id));
      // An operation that finished at once has nobody left to join it, so it is not listed.
      if (!operation->done()) {
        scope->inFlight[id] = operation;
        std::weak_ptr<Scope> weakScope = scope;
        std::function<void()> done = [weakScope, id, operation] {
          auto owner = weakScope.lock();
          if (!owner) return;
          auto it = owner->inFlight.find(id);
          // Erases the entry only while it is still this operation, so a newer read listed under
          // the same id is not removed by the end of an old one.
          if (it != owner->inFlight.end() && it->second == operation) owner->inFlight.erase(it);
        };
        [[maybe_unused]] auto forgetting = forget(operation, std::move(done));
      }
    }
    auto waiting = operation->wait();
    QByteArray bytes = co_await std::move(waiting);
    co_return bytes;
  }

  auto fetching = scope->api->networkBytes(path);
  QByteArray bytes = co_await std::move(fetching);
  // Bytes that arrive after the account changed are thrown away.
  self->requireActive(scope);
  co_return bytes;
}

// Gets one original, trying the disk, a nearby device, the peer receiver and the server in that
// order. The read slot is held from before the disk read to the end, including downloads and an
// awaited store, so kMediaReadSlots also bounds those.
Task<QByteArray> CloudMediaCache::readOriginal(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                                               std::string id) {
  auto acquiring = Scope::acquireRead(scope, false);
  co_await std::move(acquiring);
  ReadSlot slot(scope);

  auto folderWait = scope->directory->wait();
  const std::optional<QString> folder = co_await std::move(folderWait);
  self->requireActive(scope);
  std::optional<CloudAssetInfo> info;
  // An expired entry is treated as unknown, and metadata() is asked for a current one if the disk
  // has no copy.
  if (auto delivery = scope->deliveryInfo.find(id);
      delivery != scope->deliveryInfo.end() && delivery->second.expires > self->now())
    info = delivery->second;

  if (folder) {
    auto reading = readCloudMedia(*folder, id, info, self->now());
    std::optional<CloudMediaHit> hit = co_await std::move(reading);
    if (hit) {
      self->requireActive(scope);
      co_return hit->bytes;
    }
  }

  // Started after the disk miss, so waiting for a slot or a slow disk does not shorten the time
  // for the peers.
  const Duration started = appClock().monotonic();
  auto remaining = [started] { return kLookupBudget - (appClock().monotonic() - started); };
  // Without delivery info the cloud is asked once. If that gives none, peers are skipped, as there
  // is no digest to judge their bytes by, and the server's bytes are returned without being
  // stored.
  if (!info) {
    auto asking = metadata(self, scope, id);
    info = co_await std::move(asking);
    self->requireActive(scope);
  }
  std::optional<QByteArray> bytes;
  if (info) {
    // A device of the account on this network first, then the WebRTC transfer.
    auto fetchingNearby = nearby(self, scope, *info, remaining);
    bytes = co_await std::move(fetchingNearby);
    self->requireActive(scope);
    if (!bytes) {
      // The time left is computed again here, so what the nearby attempt used is gone: after 150
      // ms, 75 ms remain of the 225.
      auto receiving = fromPeer(self, scope, *info, remaining());
      bytes = co_await std::move(receiving);
      self->requireActive(scope);
    }
  }
  // Peer bytes were hashed inside nearby() or fromPeer(), so only the server's are checked below.
  bool fromServer = false;
  if (!bytes) {
    auto fetching = scope->api->networkBytes("/assets/" + id);
    bytes = co_await std::move(fetching);
    self->requireActive(scope);
    fromServer = true;
  }
  // The expiry was checked before the fetch, but a slow transfer can outlast it.
  if (info && info->expires <= self->now()) throw ApiException(kMediaExpired);
  if (info && fromServer) {
    auto checking = cloudMediaMatches(*info, *bytes);
    const bool matches = co_await std::move(checking);
    if (!matches) throw ApiException(kMediaChecksum);
    self->requireActive(scope);
  }
  if (info && folder) {
    // The size test runs before the insert, so at most two originals are held in memory at once;
    // further ones take the path that waits for the file.
    if (scope->api->reviewFocusPath && scope->memory.size() <= 1) {
      // The review screen's next read is served from memory while the file is written.
      scope->memory[id] = Scope::Held{*bytes, *info};
      // Not awaited: the photo goes to the caller now, and storeHeld() drops the memory entry
      // after the write.
      [[maybe_unused]] auto storing = storeHeld(self, scope, *folder, *info, *bytes);
    } else {
      auto storing = store(self, scope, *folder, *info, *bytes, false);
      co_await std::move(storing);
      self->requireActive(scope);
    }
  }
  co_return *bytes;
}

Task<> CloudMediaCache::storeHeld(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope, QString folder,
                                  CloudAssetInfo info, QByteArray bytes) {
  // Taken before `info` is moved into the store call.
  const std::string id = info.id;
  auto storing = store(self, scope, std::move(folder), std::move(info), std::move(bytes), false);
  co_await std::move(storing);
  // Dropped whether or not the file was stored; a later read then looks on the disk and beyond.
  scope->memory.erase(id);
}

// Asks the cloud for an asset's digest, type and expiry. Failures of any kind, a time-out and an
// account change included, give none; the caller checks the scope itself right afterwards to tell
// an account change apart.
Task<std::optional<CloudAssetInfo>> CloudMediaCache::metadata(std::shared_ptr<CloudMediaCache> self,
                                                              std::shared_ptr<Scope> scope, std::string id) {
  try {
    self->requireActive(scope);
    auto asking = waitAtMost(self->options_.request("/api/korvel/assets/" + id + "/meta", std::nullopt),
                             kCloudCallLimit, "asset meta");
    const Json reply = co_await std::move(asking);
    self->requireActive(scope);
    co_return CloudAssetInfo::parse(reply, id, self->now());
  } catch (...) {
    co_return std::nullopt;
  }
}

Task<std::optional<QByteArray>> CloudMediaCache::fromPeer(std::shared_ptr<CloudMediaCache> self,
                                                          std::shared_ptr<Scope> scope, CloudAssetInfo info,
                                                          Duration remaining) {
  // The receiver works only in the foreground and needs at least kPeerFloor; 40 ms exactly is
  // still enough.
  if (!self->peerReceiver || !self->foreground_ || !self->active(scope) || remaining < kPeerFloor)
    co_return std::nullopt;
  try {
    auto receiver = self->peerReceiver;
    auto receiving = receiver(info.id, info.sha256, info.contentType, info.expires, remaining);
    std::optional<QByteArray> bytes = co_await std::move(receiving);
    if (!bytes || !self->active(scope)) co_return std::nullopt;
    auto checking = cloudMediaMatches(info, *bytes);
    const bool matches = co_await std::move(checking);
    // Bytes with another digest count as no answer, so readOriginal() goes on to the server
    // instead of failing.
    if (!matches) co_return std::nullopt;
    co_return bytes;
  } catch (...) {
    co_return std::nullopt;
  }
}

// Writes a photo and arranges what follows from it. Returns false when nothing was stored or the
// account changed meanwhile. Views are trimmed at once in their own folder and not advertised;
// originals start the trim and advertise timers.
Task<bool> CloudMediaCache::store(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope, QString folder,
                                  CloudAssetInfo info, QByteArray bytes, bool viewing) {
  auto storing = storeCloudMedia(folder, std::move(info), std::move(bytes), self->stillActive(scope));
  const bool stored = co_await std::move(storing);
  if (!stored || !self->active(scope)) co_return false;
  if (viewing) {
    [[maybe_unused]] auto trimming = self->viewFiles_.maintain(folder, self->stillActive(scope));
    co_return true;
  }
  std::weak_ptr<CloudMediaCache> weakSelf = self;
  std::weak_ptr<Scope> weakScope = scope;
  // A timer already running is not restarted. If ten originals arrive within 2 seconds, one trim
  // follows 2 seconds after the first, and a steady stream cannot postpone it forever.
  if (!scope->trimTimer->isActive()) {
    scope->trimTimer->start(kTrimAfter, false, [weakSelf, weakScope, folder] {
      auto cache = weakSelf.lock();
      auto owner = weakScope.lock();
      if (!cache || !cache->active(owner)) return;
      [[maybe_unused]] auto trimming = cache->originalFiles_.maintain(folder, cache->stillActive(owner));
    });
  }
  if (!scope->advertiseTimer->isActive()) {
    scope->advertiseTimer->start(kAdvertiseAfter, false, [weakSelf, weakScope] {
      auto cache = weakSelf.lock();
      if (cache && cache->active(weakScope.lock())) cache->maintain();
    });
  }
  co_return true;
}

// Lets readers of the same view share one view() call, keyed by the full path so that two widths
// of a photo stay separate. A reader that joins does not bring its own `wanted`: the test of
// whoever started the operation applies.
Task<QByteArray> CloudMediaCache::sharedView(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                                             std::string path, std::string id, std::string output, int width,
                                             std::function<bool()> wanted) {
  std::shared_ptr<SharedOperation<QByteArray>> operation;
  if (auto running = scope->inFlight.find(path); running != scope->inFlight.end()) {
    operation = running->second;
  } else {
    operation = std::make_shared<SharedOperation<QByteArray>>(view(self, scope, path, id, output, width, wanted));
    if (!operation->done()) {
      scope->inFlight[path] = operation;
      std::weak_ptr<Scope> weakScope = scope;
      std::function<void()> done = [weakScope, path, operation] {
        auto owner = weakScope.lock();
        if (!owner) return;
        auto it = owner->inFlight.find(path);
        if (it != owner->inFlight.end() && it->second == operation) owner->inFlight.erase(it);
      };
      [[maybe_unused]] auto forgetting = forget(operation, std::move(done));
    }
  }
  auto waiting = operation->wait();
  QByteArray bytes = co_await std::move(waiting);
  co_return bytes;
}

// Gets one view: its stored file, else the stored original, else a download that is checked and
// stored. `wanted` is set for preloads only; it puts the read in the background queue and lets it
// give up before the download.
Task<QByteArray> CloudMediaCache::view(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                                       std::string path, std::string id, std::string output, int width,
                                       std::function<bool()> wanted) {
  const auto delivery = scope->deliveryInfo.find(id);
  const auto outputs = scope->viewOutputs.find(id);
  // The path must name exactly the output and width published now. A path kept from an earlier
  // opening of the project fails here, and readOn() answers with the original instead.
  if (delivery == scope->deliveryInfo.end() || delivery->second.expires <= self->now() ||
      outputs == scope->viewOutputs.end() || outputs->second.output != output || !outputs->second.widths.contains(width))
    throw FormatException(kMediaOutdatedView);
  // Copied, because opening a project clears the map and can do so during any wait below.
  const CloudAssetInfo original = delivery->second;

  auto folderWait = scope->directory->wait();
  const std::optional<QString> folder = co_await std::move(folderWait);
  self->requireActive(scope);
  // Each width has its own folder, such as views-1080, with files named by the output id.
  const QString views =
      folder ? *folder + QStringLiteral("/views-") + QString::number(width) : QString();

  auto acquiring = Scope::acquireRead(scope, wanted != nullptr);
  co_await std::move(acquiring);
  ReadSlot slot(scope);

  if (folder) {
    auto reading = readCloudMedia(views, output, std::nullopt, self->now());
    std::optional<CloudMediaHit> hit = co_await std::move(reading);
    self->requireActive(scope);
    if (hit) {
      // Only views asked for by a reader are marked as used; a preload does not save a view from
      // being trimmed.
      if (!wanted) {
        [[maybe_unused]] auto touching =
            touchView(views + QLatin1Char('/') + QString::fromStdString(output) + QStringLiteral(".media"), self->now());
      }
      scope->countView("cache");
      co_return hit->bytes;
    }
    // The full original serves just as well as the view and saves the download, so it is returned
    // in its place.
    auto readingOriginal = readCloudMedia(*folder, id, original, self->now());
    std::optional<CloudMediaHit> full = co_await std::move(readingOriginal);
    self->requireActive(scope);
    if (full) {
      scope->countView("cache");
      co_return full->bytes;
    }
  }

  // The wait for a slot may have been long, so a preload asks again before using the network. This
  // view's own entry is one of those in flight; more than one means another read is running, and
  // the preload makes way for it.
  if (wanted && (!wanted() || scope->inFlight.size() > 1)) throw FormatException(kMediaPreloadSuperseded);
  const Duration started = appClock().monotonic();
  auto downloading = scope->api->viewingBytes(path);
  ViewingImage image = co_await std::move(downloading);
  // Follows the latest download in both directions: one of 950 ms sets it, the next of 300 ms
  // clears it.
  scope->slowViews = appClock().monotonic() - started >= kSlowView;
  self->requireActive(scope);
  // The digest comes with the response itself, so the check below compares the bytes with what the
  // response declared; the expiry is taken over from the original.
  const CloudAssetInfo info{output, image.digest, "image/webp", original.expires};
  // The digest's form is tested first, so a malformed one fails without hashing the image.
  bool valid = isCloudMediaSha(image.digest);
  if (valid) {
    auto checking = cloudMediaMatches(info, image.bytes);
    valid = co_await std::move(checking);
    self->requireActive(scope);
  }
  if (!valid || info.expires <= self->now()) throw FormatException(kMediaInvalidView);
  if (folder) {
    // A view that cannot be stored is still shown. ApiException is passed on because
    // requireActive() reports an account change with it.
    try {
      auto making = openDirectory(views);
      const std::optional<QString> made = co_await std::move(making);
      self->requireActive(scope);
      if (made) {
        auto storing = store(self, scope, views, info, image.bytes, true);
        co_await std::move(storing);
        self->requireActive(scope);
      }
    } catch (const ApiException&) {
      throw;
    } catch (...) {
    }
  }
  scope->countView("network");
  co_return image.bytes;
}

Task<std::optional<CloudCachedOriginal>> CloudMediaCache::readCached(std::string assetId) {
  return readCachedOn(shared_from_this(), std::move(assetId));
}

// Reads an original from disk alone and asks neither peers nor the cloud. It takes a background
// slot, and each failure it handles, from a bad id to a changed account, is reported as none.
Task<std::optional<CloudCachedOriginal>> CloudMediaCache::readCachedOn(std::shared_ptr<CloudMediaCache> self,
                                                                       std::string assetId) {
  std::shared_ptr<Scope> scope = self->scope_;
  if (!isCloudMediaUuid(assetId) || !self->active(scope)) co_return std::nullopt;
  try {
    auto acquiring = Scope::acquireRead(scope, true);
    co_await std::move(acquiring);
  } catch (...) {
    co_return std::nullopt;
  }
  ReadSlot slot(scope);
  auto folderWait = scope->directory->wait();
  const std::optional<QString> folder = co_await std::move(folderWait);
  if (!folder || !self->active(scope)) co_return std::nullopt;
  auto reading = readCloudMedia(*folder, assetId, std::nullopt, self->now());
  std::optional<CloudMediaHit> hit = co_await std::move(reading);
  if (!hit || !self->active(scope)) co_return std::nullopt;
  co_return CloudCachedOriginal{hit->bytes, hit->info.sha256, hit->info.contentType, hit->info.expires};
}

Task<std::set<std::string>> CloudMediaCache::cachedAssetIds() { return cachedAssetIdsOn(shared_from_this()); }

// Lists the originals on disk, or an empty set when the folder is missing or the account changed
// during the listing. It takes no read slot, so it does not queue behind reads.
Task<std::set<std::string>> CloudMediaCache::cachedAssetIdsOn(std::shared_ptr<CloudMediaCache> self) {
  std::shared_ptr<Scope> scope = self->scope_;
  if (!self->active(scope)) co_return std::set<std::string>{};
  auto folderWait = scope->directory->wait();
  const std::optional<QString> folder = co_await std::move(folderWait);
  if (!folder || !self->active(scope)) co_return std::set<std::string>{};
  auto listing = cloudMediaInventory(*folder, self->now());
  std::set<std::string> ids = co_await std::move(listing);
  if (!self->active(scope)) co_return std::set<std::string>{};
  co_return ids;
}

// The review focus, as one prefetch run captured it.
struct CloudMediaCache::ReviewFocus {
  // Weak, so a pending timer that holds the focus does not keep a dropped account's scope alive.
  std::weak_ptr<Scope> scope;
  // The value of reviewGeneration_ at the time; once stopReview() raises that, this focus is out
  // of date.
  std::int64_t generation = 0;
  std::vector<std::optional<std::string>> paths;
  int index = 0;
  int direction = 1;
  int nearest = 1;  // the first photo fetched ahead: the next one past the screen
  std::function<Task<bool>()> allowed;
};

// Sets the photo the user looks at and plans what to fetch ahead. The same focus again changes
// nothing. A new one cancels the old plan, then starts a timer for the preload steps and, if there
// is a peer warmer, another for the peers. An index outside the list ends the review.
void CloudMediaCache::focusReview(std::vector<std::optional<std::string>> paths, int index,
                                  std::function<Task<bool>()> allowed, std::optional<std::pair<int, int>> onScreen) {
  if (!foreground_ || !active(scope_)) return;
  if (index < 0 || index >= int(paths.size())) {
    stopReview();
    return;
  }
  Json list = Json::array();
  for (const auto& path : paths) list.push_back(path ? Json(*path) : Json());
  // Missing paths are written as null, so the text also captures positions and two lists with a
  // gap in different places differ.
  const std::string pathsText = list.dump();
  const std::string place = std::to_string(index) + ":" + (wideDisplay ? "true" : "false") + ":" + pathsText;
  // Another width of the strip is another focus: what it shows moved.
  std::string key = place;
  if (onScreen) key += ":" + std::to_string(onScreen->first) + "-" + std::to_string(onScreen->second);
  if (reviewKey_ == key) return;
  // The same photo in a strip that only changed width: the user did not move.
  const bool stripOnly = reviewKey_ && reviewPlace_ == place;
  // Backward only when the list is unchanged and the index fell: from 5 to 4 gives -1, from 5 to 6
  // gives 1, and a new list starts forward. A mere change of width keeps the direction.
  const int direction = stripOnly ? reviewDirection_ : reviewPaths_ == pathsText && index < reviewIndex_ ? -1 : 1;
  stopReview();
  reviewIndex_ = index;
  reviewPaths_ = pathsText;
  reviewKey_ = key;
  reviewPlace_ = place;
  reviewDirection_ = direction;

  auto focus = std::make_shared<ReviewFocus>();
  focus->scope = scope_;
  focus->generation = reviewGeneration_;
  focus->index = index;
  focus->direction = direction;
  // A wide strip shows several photos beside the one in view, and they load as they show: what
  // is fetched ahead starts past the screen's edge in the direction of the move.
  focus->nearest = index + direction;
  // With photo 5 in view and 4 to 7 on screen, a forward move starts at 8 and a backward one at 3.
  // A range that does not contain the index is ignored and the direct neighbour is used.
  if (onScreen && onScreen->first <= index && index <= onScreen->second)
    focus->nearest = direction > 0 ? onScreen->second + 1 : onScreen->first - 1;
  focus->allowed = std::move(allowed);
  // Copied before the list is moved into the focus.
  const std::optional<std::string> shown = paths[std::size_t(index)];
  focus->paths = std::move(paths);
  if (!shown) return;
  // A strip that just changed width shows the same photo, for which the preparer was called
  // already.
  if (peerPreparer && !stripOnly) {
    // The shown photo and the next ones, as originals not on disk: views never ask the peer.
    std::vector<std::string> originals;
    for (int step = 0; step <= kPeerPrepareReach; ++step) {
      const int target = index + direction * step;
      if (target < 0 || target >= int(focus->paths.size())) break;
      const auto& path = focus->paths[std::size_t(target)];
      const std::string id = path ? photoPathId(withLeadingSlash(*path)) : std::string();
      if (isCloudMediaUuid(id) && !scope_->viewOutputs.contains(id) && !originalOnDisk(scope_, id))
        originals.push_back(id);
    }
    if (!originals.empty()) {
      // Called through a copy, so the function stays alive even if the call replaces the member.
      PeerPreparer preparer = peerPreparer;
      preparer(std::move(originals));
    }
  }
  const int largest = scope_->slowViews ? 1 : 2;
  for (int step = 1; step <= largest; ++step)
    if (const int target = focus->nearest + direction * (step - 1); target >= 0 && target < int(focus->paths.size()))
      reviewAhead_.push_back(target);
  // Set after stopReview() has cleared it. While it is set, readOriginal() also keeps a fetched
  // original in memory during its write.
  scope_->api->reviewFocusPath = reviewPath(withLeadingSlash(*shown));
  scheduleReviewStep(focus, 1, scope_->slowViews ? kReviewFirstStepSlow : kReviewFirstStep);
  if (peerWarmer) {
    // Made on first use and then reused: each new focus restarts it, so quick moves lead to one
    // warm-up at the place where they end.
    if (!peerAheadTimer_) peerAheadTimer_ = appClock().createTimer();
    std::weak_ptr<CloudMediaCache> weakSelf = weak_from_this();
    std::shared_ptr<const ReviewFocus> captured = focus;
    peerAheadTimer_->start(kPeerAheadAfter, false, [weakSelf, captured] {
      // stopReview() stops this timer, but the state is still compared when it fires, since the
      // scope may have ended in the meantime.
      auto cache = weakSelf.lock();
      if (cache && captured->generation == cache->reviewGeneration_ && cache->foreground_ &&
          cache->active(captured->scope.lock()))
        cache->warmPeerAhead(*captured);
    });
  }
}

void CloudMediaCache::warmPeerAhead(const ReviewFocus& focus) {
  if (!peerWarmer) return;
  // A peer connection takes longer to come up than the lookup budget, so the warm-up is for the
  // photos the next moves will bring into view: the first ones in the direction of the move that
  // nothing is reading yet. The pages the strip shows, and the one beyond its edge, are being read
  // already (or are on disk); a wide window shows several. Only originals with a published digest
  // qualify: a photo shown as a view never asks the peer.
  std::vector<CloudAssetInfo> ahead;
  const int largest = scope_->slowViews ? 1 : 2;
  // Photos that do not qualify are stepped over without using up the one or two places, but the
  // search ends 8 photos away or at the end of the list.
  for (int step = 1; step <= kPeerAheadReach && int(ahead.size()) < largest; ++step) {
    const int target = focus.index + focus.direction * step;
    if (target < 0 || target >= int(focus.paths.size())) break;
    const auto& path = focus.paths[std::size_t(target)];
    const std::string id = path ? photoPathId(withLeadingSlash(*path)) : std::string();
    // Until the folder is known it cannot be told which originals are on disk, so none is warmed.
    if (!isCloudMediaUuid(id) || scope_->viewOutputs.contains(id) || !scope_->folder ||
        scope_->inFlight.contains(id) || originalOnDisk(scope_, id))
      continue;
    const auto delivery = scope_->deliveryInfo.find(id);
    if (delivery == scope_->deliveryInfo.end() || delivery->second.expires <= now()) continue;
    ahead.push_back(delivery->second);
  }
  if (ahead.empty()) return;
  PeerWarmer warmer = peerWarmer;
  warmer(std::move(ahead));
}

// There is one review timer, so scheduling a step replaces the one pending. The callback holds the
// cache weakly and does nothing if it is gone.
void CloudMediaCache::scheduleReviewStep(std::shared_ptr<const ReviewFocus> focus, int step, Duration delay) {
  if (!reviewTimer_) reviewTimer_ = appClock().createTimer();
  std::weak_ptr<CloudMediaCache> weakSelf = weak_from_this();
  reviewTimer_->start(delay, false, [weakSelf, focus, step] {
    if (auto cache = weakSelf.lock()) {
      [[maybe_unused]] auto stepping = reviewStep(cache, focus, step);
    }
  });
}

// Fetches one photo ahead, then schedules the next step. The chain ends when the focus is out of
// date, the step or the list is used up, or `allowed` says no. A failed fetch does not end it.
Task<> CloudMediaCache::reviewStep(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<const ReviewFocus> focus,
                                   int step) {
  std::shared_ptr<Scope> scope = focus->scope.lock();
  std::weak_ptr<CloudMediaCache> weakSelf = self;
  const std::int64_t generation = focus->generation;
  // Asked again after each wait, since a new focus, the background or another account makes the
  // rest of the step pointless.
  std::function<bool()> valid = [weakSelf, weakScope = focus->scope, generation] {
    auto cache = weakSelf.lock();
    return cache && generation == cache->reviewGeneration_ && cache->foreground_ && cache->active(weakScope.lock());
  };
  // Must precede any use of `scope`: the lock above may have given null, and in that case the test
  // is false.
  if (!valid()) co_return;
  const int largest = scope->slowViews ? 1 : 2;
  // Step 1 is the nearest photo itself: from 8 going forward the steps give 8 and 9, from 3 going
  // backward 3 and 2.
  const int target = focus->nearest + focus->direction * (step - 1);
  if (step > largest || target < 0 || target >= int(focus->paths.size())) co_return;
  // Preloading waits for other reads: the same step is tried again 350 ms later and not skipped.
  if (self->prefetchBusy_ || !scope->inFlight.empty()) {
    self->scheduleReviewStep(focus, step, kReviewStepEvery);
    co_return;
  }
  // Belongs to the cache and not to one focus, so a step still running for an old focus holds back
  // the new one's. Each way out below has to clear it, or preloading would stop for good.
  self->prefetchBusy_ = true;
  try {
    auto asking = focus->allowed ? focus->allowed() : alwaysAllowed();
    const bool allowed = co_await std::move(asking);
    if (!allowed || !valid()) {
      self->prefetchBusy_ = false;
      co_return;
    }
    const auto& path = focus->paths[std::size_t(target)];
    const std::string id = path ? photoPathId(withLeadingSlash(*path)) : std::string();
    // Reads may have started while `allowed` was being asked, so the quiet state is tested a
    // second time.
    if (!id.empty() && isCloudMediaUuid(id) && scope->folder && !self->originalOnDisk(scope, id) && valid() &&
        scope->inFlight.empty()) {
      auto warming = warmView(self, scope, id, valid);
      co_await std::move(warming);
    }
  } catch (...) {
  }
  self->prefetchBusy_ = false;
  if (valid()) self->scheduleReviewStep(focus, step + 1, kReviewStepEvery);
}

// Turns a photo's path into that of the view fitting the display, or returns it unchanged when
// none is published. With widths 1080 and 1440 a wide display gets 1440; with 1080 alone it gets
// 1080, the smallest being the default.
std::string CloudMediaCache::reviewPath(const std::string& path) const {
  if (!scope_) return path;
  const std::string id = photoPathId(withLeadingSlash(path));
  const auto outputs = id.empty() ? scope_->viewOutputs.end() : scope_->viewOutputs.find(id);
  if (outputs == scope_->viewOutputs.end() || outputs->second.widths.empty()) return path;
  const std::set<int>& widths = outputs->second.widths;
  int width = *widths.begin();
  if (wideDisplay && widths.contains(1440)) width = 1440;
  if (!wideDisplay && widths.contains(1080)) width = 1080;
  return "/assets/" + id + "/view/" + outputs->second.output + "/" + std::to_string(width);
}

// Cancels the plan and forgets the focus, so the same focus given again is taken as new. Stopping
// the timers does not reach a step that is already waiting for something; raising the generation
// does.
void CloudMediaCache::stopReview() {
  if (reviewTimer_) reviewTimer_->stop();
  if (peerAheadTimer_) peerAheadTimer_->stop();
  reviewKey_.reset();
  reviewPlace_.reset();
  reviewPaths_.reset();
  reviewAhead_.clear();
  ++reviewGeneration_;
  if (scope_ && scope_->api) scope_->api->reviewFocusPath.reset();
}

bool CloudMediaCache::originalOnDisk(const std::shared_ptr<Scope>& scope, const std::string& id) const {
  // An original held in memory is being written: it counts as on disk already.
  if (scope->memory.contains(id)) return true;
  // Tests just that the file exists, not its expiry or digest; those are checked when the photo is
  // read.
  return scope->folder && QFileInfo::exists(*scope->folder + QLatin1Char('/') + QString::fromStdString(id) +
                                            QStringLiteral(".media"));
}

// Fetches a photo the way a reader would, so that it ends up on disk: the view where one is
// published, otherwise the original. `wanted` is handed on for a view only; an original once begun
// runs to its end.
Task<> CloudMediaCache::warmView(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope, std::string id,
                                 std::function<bool()> wanted) {
  if (!wanted() || !self->active(scope)) co_return;
  if (scope->viewOutputs.contains(id)) {
    const std::string path = self->reviewPath("/assets/" + id);
    const auto wantedView = viewPath(path);
    // reviewPath() hands back the plain path when the view has gone from the map, and then there
    // is nothing to warm.
    if (!wantedView) co_return;
    auto viewing = sharedView(self, scope, path, id, wantedView->output, wantedView->width, std::move(wanted));
    co_await std::move(viewing);
  } else {
    auto reading = readOn(self, "/assets/" + id);
    co_await std::move(reading);
  }
}

Task<> CloudMediaCache::openedProject(Json project, bool changed) {
  return openedProjectOn(shared_from_this(), std::move(project), changed);
}

// Takes over an opened project's delivery data, queues its originals for warming and has the
// storage maintained with that project's assets. The delivery data is replaced on each call with a
// usable project; the queue and the upkeep only when the project or its assets changed or
// `changed` is set.
Task<> CloudMediaCache::openedProjectOn(std::shared_ptr<CloudMediaCache> self, Json project, bool changed) {
  std::shared_ptr<Scope> scope = self->scope_;
  if (!scope || !project.is_object()) co_return;
  const std::string projectId = text(project, "id");
  const Json* slides = project.contains("slides") ? &project["slides"] : nullptr;
  if (projectId.empty() || !slides || !slides->is_array()) co_return;

  // Assets come as a bare id or as one of the known paths; anything else gives an empty text and
  // is left out.
  auto idOf = [](const Json& value) -> std::string {
    if (!value.is_string()) return {};
    const std::string text = value.get<std::string>();
    if (isCloudMediaUuid(text)) return text;
    const std::string id = photoPathId(withLeadingSlash(text));
    return isCloudMediaUuid(id) ? id : std::string();
  };
  std::vector<std::string> ids;
  for (const Json& slide : *slides) {
    if (!slide.is_object()) continue;
    const Json asset = slide.value("asset", Json());
    if (const std::string id = idOf(asset); !id.empty()) ids.push_back(id);
    // A rendered overlay counts only when it was made from the slide's present asset; one left
    // from an earlier photo is ignored.
    const auto overlay = slide.find("overlay");
    if (overlay != slide.end() && overlay->is_object() && overlay->contains("source_asset") &&
        (*overlay)["source_asset"] == asset) {
      if (const std::string id = idOf(overlay->value("rendered_asset", Json())); !id.empty()) ids.push_back(id);
    }
  }

  // Cleared before the key is compared, since the same project can come with new expiry times or
  // views.
  scope->deliveryInfo.clear();
  scope->viewOutputs.clear();
  const auto delivery = project.find("delivery_assets");
  if (delivery != project.end() && delivery->is_object()) {
    for (const std::string& id : ids) {
      const auto entry = delivery->find(id);
      if (entry == delivery->end()) continue;
      std::optional<CloudAssetInfo> info = CloudAssetInfo::parse(*entry, id, self->now());
      if (!info) continue;
      scope->deliveryInfo[id] = *info;
      // An entry that is no object is given the end iterator, so it takes the same way out as one
      // without a view.
      const auto view = entry->is_object() ? entry->find("view") : entry->end();
      if (view == entry->end() || !view->is_object()) continue;
      const Json output = view->value("output", Json());
      const Json widths = view->value("widths", Json());
      if (!output.is_string() || !isCloudMediaUuid(output.get<std::string>()) || !widths.is_array()) continue;
      std::set<int> published;
      // Keeps the two widths that the view path pattern can express; a view without either is not
      // recorded, and its photo is read as an original.
      for (const Json& width : widths)
        if (width.is_number_integer() && (width.get<std::int64_t>() == 1080 || width.get<std::int64_t>() == 1440))
          published.insert(int(width.get<std::int64_t>()));
      if (!published.empty()) scope->viewOutputs[id] = CloudViewOutput{output.get<std::string>(), published};
    }
  }

  Json keyValue = Json::array({projectId, Json(ids)});
  const std::string key = keyValue.dump();
  if (!changed && scope->openedKey == key) co_return;
  // Set before the wait, so a later call for another project changes it and this one stops below
  // without overwriting the newer queue.
  scope->openedKey = key;

  auto folderWait = scope->directory->wait();
  const std::optional<QString> folder = co_await std::move(folderWait);
  if (!folder || !self->active(scope) || scope->openedKey != key) co_return;
  scope->warmQueue.clear();
  std::set<std::string> seen;
  QStringList assets;
  for (const std::string& id : ids) {
    assets.push_back(QString::fromStdString(id));
    // The queue holds each id once while the list for the storage keeps repeats: ids a, b, a queue
    // a and b but are listed as a, b, a.
    if (seen.insert(id).second) scope->warmQueue.push_back(id);
  }
  auto maintaining =
      self->originalFiles_.maintain(*folder, self->stillActive(scope), assets, QString::fromStdString(projectId));
  co_await std::move(maintaining);
}

bool CloudMediaCache::hasOpenedWork() const { return scope_ && !scope_->warmQueue.empty(); }

Task<> CloudMediaCache::warmOpened(std::function<bool()> idle) { return warmOpenedOn(shared_from_this(), std::move(idle)); }

// Fetches one queued original per call, and only when nothing else is being read, the app is in
// front and the caller says it is idle. The caller repeats it while hasOpenedWork() is true.
Task<> CloudMediaCache::warmOpenedOn(std::shared_ptr<CloudMediaCache> self, std::function<bool()> idle) {
  std::shared_ptr<Scope> scope = self->scope_;
  if (!scope || scope->warmQueue.empty() || !self->foreground_ || !scope->inFlight.empty() || !self->active(scope) ||
      !idle())
    co_return;
  const std::string id = scope->warmQueue.front();
  // Removed before the attempt, so a photo that fails is not tried over and over and cannot block
  // those behind it.
  scope->warmQueue.pop_front();
  if (!scope->folder || self->originalOnDisk(scope, id) || !self->active(scope) || !idle()) co_return;
  std::weak_ptr<CloudMediaCache> weakSelf = self;
  std::function<bool()> wanted = [weakSelf, idle] {
    auto cache = weakSelf.lock();
    // Opening a review sets the key, which makes the warm-up yield to the review's own look-ahead.
    return cache && cache->foreground_ && idle() && !cache->reviewKey_;
  };
  try {
    auto warming = warmView(self, scope, id, std::move(wanted));
    co_await std::move(warming);
  } catch (...) {
  }
}

// ---- The LAN media server and the heartbeat

void CloudMediaCache::pausePeers(const std::shared_ptr<Scope>& scope) {
  scope->heartbeat->stop();
  scope->lanAddress.reset();
  // Moved out of the scope first: closing a client can end its fetch, and nearby() then erases
  // from peerClients, which must not happen during this loop.
  const std::set<std::shared_ptr<HttpClient>> clients = std::move(scope->peerClients);
  scope->peerClients.clear();
  for (const auto& client : clients) client->close();
  stopServer(scope);
}

// Takes the server out of the scope before closing it. The close may call onClosed, whose handler
// compares against scope->server; finding another or none, it does not start a replacement. The
// ids are cleared too, since they were registered for that server.
void CloudMediaCache::stopServer(const std::shared_ptr<Scope>& scope) {
  std::shared_ptr<LanMediaServer> server = std::move(scope->server);
  scope->server.reset();
  scope->advertised.clear();
  if (server) server->close();
}

std::optional<QUrl> CloudMediaCache::lanEndpoint() const {
  if (!scope_ || !scope_->server) return std::nullopt;
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(scope_->server->address().toString());
  url.setPort(scope_->server->port());
  return url;
}

std::optional<std::string> CloudMediaCache::lanCertificateSha256() const {
  if (!scope_ || !scope_->server || !scope_->identity) return std::nullopt;
  return scope_->identity->certificateSha256;
}

std::set<std::string> CloudMediaCache::advertised() const { return scope_ ? scope_->advertised : std::set<std::string>{}; }

// Starts a heartbeat step and returns without waiting for it; without a scope it does nothing.
void CloudMediaCache::maintain() {
  if (!scope_) return;
  [[maybe_unused]] auto running = maintainOn(shared_from_this(), scope_);
}

// Lets one step run at a time for a scope. Calls during a step are remembered, and a further step
// follows for them or when the app came to the front meanwhile, because the running step then
// worked with an old generation.
Task<> CloudMediaCache::maintainOn(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope) {
  if (!self->active(scope)) co_return;
  if (scope->maintaining) {
    scope->maintainAgain = true;
    co_return;
  }
  scope->maintaining = true;
  // Cleared before the step begins, so just the calls made from now on ask for another.
  scope->maintainAgain = false;
  const std::int64_t generation = scope->generation;
  try {
    auto stepping = maintainStep(self, scope, generation);
    co_await std::move(stepping);
  } catch (...) {
    // A failed step ends here; the next one runs 25 seconds later.
  }
  scope->maintaining = false;
  if (self->active(scope) && (scope->maintainAgain || (self->foreground_ && scope->generation != generation))) {
    auto again = maintainOn(self, scope);
    co_await std::move(again);
  }
}

// One heartbeat: makes sure a server listens on the present LAN address with a valid identity,
// then registers it and the stored originals with the cloud. Each wait is followed by a test of
// whether the step still applies.
Task<> CloudMediaCache::maintainStep(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                                     std::int64_t generation) {
  auto folderWait = scope->directory->wait();
  const std::optional<QString> folder = co_await std::move(folderWait);
  if (!folder || !self->active(scope)) co_return;
  auto listing = cloudMediaInventory(*folder, self->now());
  const std::set<std::string> inventory = co_await std::move(listing);
  const auto advertise = [self, scope, generation] {
    return self->foreground_ && self->active(scope) && scope->generation == generation;
  };
  if (!advertise()) co_return;

  const std::optional<QHostAddress> address = korvelLocalAddress(self->options_.interfaces());
  // Stored even when none, which also stops nearby() from trying devices until a network is back.
  scope->lanAddress = address;
  if (!address) {
    self->stopServer(scope);
    co_return;
  }
  // Looked up once per scope; later heartbeats use the same id, so the registration is renewed and
  // not added to.
  if (!scope->deviceId) {
    auto asking = deviceIdOf(self, scope);
    std::string id = co_await std::move(asking);
    if (!advertise()) co_return;
    scope->deviceId = std::move(id);
  }
  const bool renew = tlsIdentityNeedsRenewal(scope->identity, self->now());
  // A listener is bound to one address and one certificate, so a change of either needs a new
  // server, as does a listener that has ended.
  if (!scope->server || !scope->server->listening() || scope->server->address() != *address || renew) {
    self->stopServer(scope);
    if (renew) {
      const std::int64_t now = self->now();
      // Making the identity runs on a worker thread, away from the event loop.
      std::function<TlsIdentity()> make = [now] { return newTlsIdentity(now); };
      auto making = runInShortLivedWorker<TlsIdentity>(kMediaWorker, std::move(make));
      TlsIdentity identity = co_await std::move(making);
      if (!self->active(scope)) co_return;
      scope->identity = std::move(identity);
    }
    std::shared_ptr<LanMediaServer> server = LanMediaServer::listen(*scope->identity, *address);
    // When the address cannot be bound nothing is registered; the next heartbeat tries again.
    if (!server) co_return;
    // The app may have gone to the background while the identity was made, and pausePeers() could
    // not stop a server that was not yet in the scope.
    if (!advertise()) {
      server->close();
      co_return;
    }
    std::weak_ptr<CloudMediaCache> weakSelf = self;
    std::weak_ptr<Scope> weakScope = scope;
    // The handlers are stored in the server itself, so a strong pointer to it in them would keep
    // it alive forever.
    std::weak_ptr<LanMediaServer> weakServer = server;
    server->onRequest = [weakSelf, weakScope, weakServer](std::shared_ptr<LanMediaExchange> exchange) {
      auto cache = weakSelf.lock();
      auto owner = weakScope.lock();
      auto listening = weakServer.lock();
      if (!cache || !owner || !listening) return;
      [[maybe_unused]] auto serving = serve(cache, owner, listening, std::move(exchange));
    };
    // A server that ended on its own is replaced at once, so that the registration never names
    // a server that no longer accepts.
    // Handled from the event loop: the server reports its end from inside its own calls.
    server->onClosed = [weakSelf, weakScope, weakServer] {
      postToEventLoop([weakSelf, weakScope, weakServer] {
        auto owner = weakScope.lock();
        // Acts only if the server that ended is still the scope's. One that stopServer() took out,
        // or that was replaced before this ran, needs nothing.
        if (!owner || !owner->server || owner->server != weakServer.lock()) return;
        owner->server.reset();
        owner->advertised.clear();
        if (auto cache = weakSelf.lock(); cache && cache->active(owner)) cache->maintain();
      });
    };
    scope->server = server;
  }
  if (!scope->server || !scope->identity) co_return;

  // Kept to compare after the request: by then the scope may have another server.
  const std::shared_ptr<LanMediaServer> server = scope->server;
  const std::string endpoint =
      "https://" + server->address().toString().toStdString() + ":" + std::to_string(server->port());
  // Taken out before the request, so events counted while it runs go into the next heartbeat and
  // none is sent twice. A failed request does not put them back.
  const std::vector<std::string> events = std::move(scope->viewEvents);
  const std::vector<std::array<int, 3>> frames = std::move(scope->reviewFrames);
  scope->viewEvents.clear();
  scope->reviewFrames.clear();
  Json cached = Json::array();
  for (const std::string& id : inventory) {
    // The inventory is an ordered set, so above the limit the ids that sort first are sent.
    if (cached.size() >= kAdvertisedLimit) break;
    cached.push_back(id);
  }
  Json body{{"device_id", *scope->deviceId},
            {"name", "Mac"},
            {"endpoint", endpoint},
            {"certificate_sha256", scope->identity->certificateSha256},
            {"cached_assets", cached}};
  if (!events.empty()) body["view_events"] = events;
  if (!frames.empty()) {
    Json list = Json::array();
    for (const auto& frame : frames) list.push_back(Json::array({frame[0], frame[1], frame[2]}));
    body["review_frames"] = list;
  }
  auto posting = waitAtMost(self->options_.request("/api/korvel/devices", std::move(body)), kCloudCallLimit,
                            "device heartbeat");
  co_await std::move(posting);
  // Ids become available to other devices only after the cloud accepted the registration, and only
  // if it names the server still in use.
  if (advertise() && scope->server == server) {
    scope->advertised.clear();
    for (const Json& id : cached) scope->advertised.insert(id.get<std::string>());
  }
}

// Returns the id stored for this account, or stores and returns a fresh one. With no store or a
// failing one the fresh id is used, and since the scope remembers it, it stays the same until the
// account is started again.
Task<std::string> CloudMediaCache::deviceIdOf(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope) {
  const std::string candidate = CloudSession::requestId();
  const QString account = QStringLiteral("korvel_cloud_media_device_") + QString::fromStdString(scope->accountId);
  try {
    std::shared_ptr<SecureStore> store =
        self->options_.secureStore ? self->options_.secureStore : PlatformPlugins::instance().secureStore();
    if (!store) co_return candidate;
    // Prompts are turned off because this runs from a background heartbeat, where a dialog would
    // appear without the user having done anything.
    auto reading = store->read(QString::fromLatin1(kKeychainService), account, SecureReadOptions{.allowPrompt = false});
    const std::optional<QByteArray> stored = co_await std::move(reading);
    if (stored && isCloudMediaUuid(stored->toStdString())) co_return stored->toStdString();
    // The id is filed under the account's name, so it is not written once that account is no
    // longer active.
    if (self->active(scope)) {
      auto writing = store->write(QString::fromLatin1(kKeychainService), account, QByteArray::fromStdString(candidate));
      co_await std::move(writing);
    }
  } catch (...) {
    // The device keeps this run's fresh id.
  }
  co_return candidate;
}

namespace {

// Takes one transfer off the count however the response ends.
struct CountedServe {
  // Holds the scope strongly, so the count can still be lowered when the scope was dropped during
  // the transfer.
  std::shared_ptr<CloudMediaCache::Scope> scope;
  ~CountedServe();
};

bool isTicket(const QByteArray& text) {
  static const KorvelRegex& pattern = korvelPattern<"^[A-Za-z0-9_-]{43}$">();
  return pattern.test(text.toStdString());
}

}  // namespace

CountedServe::~CountedServe() {
  if (scope) --scope->activeServes;
}

Task<> CloudMediaCache::serve(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                              std::shared_ptr<LanMediaServer> server, std::shared_ptr<LanMediaExchange> exchange) {
  // Zero means that the response was already sent, or begun, by serveChecked(); other values are
  // sent as an empty reply.
  int status = 0;
  try {
    auto checking = serveChecked(self, scope, server, exchange);
    status = co_await std::move(checking);
  } catch (...) {
    // A failure or time-out of the cloud call ends up here and is answered as a passing condition.
    status = 503;
  }
  // The status goes only where the head has not gone yet; a cut transfer just closes.
  if (status != 0 && !exchange->headersSent()) exchange->sendHead(status, {});
  // Runs on each path, since a connection carries one request.
  auto closing = exchange->close(kLongestWrite);
  co_await std::move(closing);
}

// Decides on one request and sends the photo. The cheap tests on the path, method, address and
// ticket form come first, then the limits, then the file's header, then the cloud's word on the
// ticket; the photo is read last. Returns the status to send, or 0 when the head was sent here.
Task<int> CloudMediaCache::serveChecked(std::shared_ptr<CloudMediaCache> self, std::shared_ptr<Scope> scope,
                                        std::shared_ptr<LanMediaServer> server,
                                        std::shared_ptr<LanMediaExchange> exchange) {
  // False as well once the server was replaced, so a connection of an old server is not served
  // under a newer registration.
  const auto current = [self, scope, server] { return self->active(scope) && scope->server == server; };
  if (!current()) co_return 503;
  // "/media/<id>" splits into an empty part, "media" and the id; a further slash anywhere gives
  // more parts and a 404.
  const QList<QByteArray> segments = exchange->path.split('/');
  if (segments.size() != 3 || !segments[0].isEmpty() || segments[1] != "media") co_return 404;
  const std::string id = segments[2].toStdString();
  if (!isCloudMediaUuid(id)) co_return 404;
  // A GET with "content-length: 0" has no body and passes; another value, or any
  // transfer-encoding, is refused.
  const auto lengths = exchange->headerValues("content-length");
  const bool body = std::any_of(lengths.begin(), lengths.end(), [](const QByteArray& v) { return v != "0"; });
  if (exchange->method != "GET" || exchange->hasQuery || exchange->hasFragment || body ||
      !exchange->headerValues("transfer-encoding").empty())
    co_return 404;
  if (!isKorvelLanAddress(exchange->remote)) co_return 404;
  if (!scope->advertised.contains(id)) co_return 404;
  const auto tickets = exchange->headerValues("x-korvel-peer-ticket");
  // The head keeps repeated headers apart, so two tickets are seen as two and refused.
  if (tickets.size() != 1 || !isTicket(tickets.front())) co_return 403;
  const std::string ticket = tickets.front().toStdString();

  const Duration now = appClock().monotonic();
  while (!scope->serveTimes.empty() && now - scope->serveTimes.front() > kServeWindow) scope->serveTimes.pop_front();
  // A refused request adds nothing to serveTimes, so repeated refusals do not prolong the wait for
  // the next transfer.
  if (scope->activeServes >= kTransfersAtOnce || scope->serveTimes.size() >= kServesPerWindow) co_return 429;
  scope->serveTimes.push_back(now);
  // No wait lies between the test and this line, so two requests cannot both take the last place.
  // The guard right after it gives the place back on every way out.
  ++scope->activeServes;
  CountedServe counted{scope};

  // Only the header before the ticket is checked: the bytes are read and hashed for an allowed
  // request alone.
  auto folderWait = scope->directory->wait();
  const std::optional<QString> folder = co_await std::move(folderWait);
  if (!folder || !current()) co_return 404;
  auto heading = readCloudMediaHeader(*folder, id, self->now());
  const std::optional<CloudAssetInfo> header = co_await std::move(heading);
  if (!header || !current()) co_return 404;

  Json consume{{"device_id", scope->deviceId.value_or("")}, {"asset_id", id}, {"ticket", ticket}};
  auto asking = waitAtMost(self->options_.request("/api/korvel/devices/consume", std::move(consume)),
                           kCloudCallLimit, "ticket check");
  const Json reply = co_await std::move(asking);
  const Json allowed = reply.is_object() ? reply.value("allowed", Json()) : Json();
  // The digest in the reply must equal that of the file on disk, so a ticket for a newer version
  // of the photo does not release an older copy.
  const bool granted = allowed.is_boolean() && allowed.get<bool>() && text(reply, "sha256") == header->sha256 &&
                       header->expires > self->now() && current();
  if (!granted) co_return 403;

  // Read against the header just approved, so the bytes sent are those the ticket was checked for.
  auto reading = readCloudMedia(*folder, id, *header, self->now());
  const std::optional<CloudMediaHit> hit = co_await std::move(reading);
  if (!hit || !current()) co_return 404;

  const QByteArray& bytes = hit->bytes;
  exchange->sendHead(200, {{"cache-control", "private, no-store"},
                           {"content-type", QByteArray::fromStdString(hit->info.contentType)},
                           {"content-length", QByteArray::number(bytes.size())}});
  // The time for the whole transfer depends on its size and starts here, after the disk read.
  const Duration budget = cloudPeerTransferBudget(bytes.size());
  const Duration started = appClock().monotonic();
  // A photo of 300,000 bytes goes out as 131,072, 131,072 and 37,856; mid() shortens the last one
  // by itself.
  for (qsizetype offset = 0; offset < bytes.size(); offset += kServeChunk) {
    if (!current()) break;
    // Whichever is shorter applies: the rest of the budget or the limit for one write. A receiver
    // that takes each chunk slowly thus still runs out of time.
    auto writing = exchange->write(bytes.mid(offset, kServeChunk), std::min(budget - (appClock().monotonic() - started),
                                                                          Duration(kLongestWrite)));
    if (!co_await std::move(writing)) break;
  }
  // Also reached after a break. The connection then closes short of the declared content-length,
  // by which the receiver can tell.
  co_return 0;
}

// ---- The nearby fetch

Task<std::vector<CloudMediaCache::Peer>> CloudMediaCache::peers(std::shared_ptr<CloudMediaCache> self,
                                                                std::shared_ptr<Scope> scope) {
  // Within 12 seconds the kept list answers, even an empty one.
  if (scope->peerListedAt && appClock().monotonic() - *scope->peerListedAt < kPeerListKept)
    co_return std::as_const(scope->peerList);  // a plain member would be moved out
  if (!scope->peerListing) {
    auto listing = std::make_shared<SharedOperation<std::vector<Peer>>>(listPeers(self, scope));
    // listPeers() clears peerListing when it ends. If it ended during the call above, storing it
    // now would leave a finished listing in place for good.
    if (!listing->done()) scope->peerListing = listing;
  }
  std::shared_ptr<SharedOperation<std::vector<Peer>>> listing = scope->peerListing;
  // None here means that the listing finished at once, so peerList is already the new one.
  if (!listing) co_return std::as_const(scope->peerList);
  auto waiting = listing->wait();
  std::vector<Peer> list = co_await std::move(waiting);
  co_return list;
}

Task<std::vector<CloudMediaCache::Peer>> CloudMediaCache::listPeers(std::shared_ptr<CloudMediaCache> self,
                                                                    std::shared_ptr<Scope> scope) {
  std::vector<Peer> list;
  try {
    auto asking = waitAtMost(self->options_.request("/api/korvel/devices", std::nullopt), kCloudCallLimit,
                             "device list");
    const Json reply = co_await std::move(asking);
    const Json devices = reply.is_object() ? reply.value("devices", Json()) : Json();
    if (devices.is_array()) {
      // Looks at the first 20 entries; malformed ones among them are skipped and not made up for
      // by later ones.
      for (std::size_t i = 0; i < devices.size() && i < kPeerListLimit; ++i)
        if (std::optional<Peer> peer = Peer::parse(devices[i])) list.push_back(std::move(*peer));
    }
  } catch (...) {
    // A failure is kept as an empty list for the same 12 seconds, so photos read in that time do
    // not each repeat a failing request.
    list.clear();
  }
  scope->peerList = list;
  scope->peerListedAt = appClock().monotonic();
  scope->peerListing.reset();
  co_return list;
}

namespace {

// One peer GET as it arrives: each event wakes whoever waits for the next one.
struct PeerTransfer {
  std::optional<HttpHead> head;
  std::int64_t received = 0;
  bool ended = false;
  bool overflow = false;
  std::exception_ptr error;
  Completer<void> signal;
  // The new signal is in place before the old one completes, so a waiter that resumes at once and
  // waits again does so on the new one and cannot be woken by the event it has just seen.
  void poke() {
    Completer<void> fired = signal;
    signal = Completer<void>();
    fired.complete();
  }
};

[[noreturn]] void peerFormat(const char* text) { throw FormatException(text); }

// Waits for the transfer's next event, at most `limit`.
Task<> nextEvent(std::shared_ptr<PeerTransfer> state, Duration limit) {
  // With the time already used up it throws at once instead of starting a wait.
  if (limit <= Duration::zero()) throw WaitTimeout("peer photo");
  auto waiting = waitAtMost(state->signal.wait(), limit, "peer photo");
  co_await std::move(waiting);
}

// The bytes of one original from a device, within the lookup's `remaining` until the first
// bytes and the transfer budget after them.
Task<QByteArray> fetchPeer(std::shared_ptr<HttpClient> client, std::string url, std::string ticket,
                           CloudAssetInfo info, std::function<bool()> valid, std::function<Duration()> remaining) {
  auto state = std::make_shared<PeerTransfer>();
  HttpTransferEvents events;
  // The client owns the callbacks and may call them after this function has ended; they then find
  // nothing to update.
  std::weak_ptr<PeerTransfer> weak = state;
  events.head = [weak](const HttpHead& head) {
    if (auto s = weak.lock()) {
      s->head = head;
      s->poke();
    }
  };
  events.progress = [weak](std::int64_t total) {
    if (auto s = weak.lock()) {
      s->received = total;
      s->poke();
    }
  };
  events.overflow = [weak] {
    if (auto s = weak.lock()) {
      s->overflow = true;
      s->poke();
    }
  };
  events.end = [weak](std::exception_ptr error) {
    if (auto s = weak.lock()) {
      s->ended = true;
      s->error = error;
      s->poke();
    }
  };
  // Asking for an unencoded body lets the bytes received be compared with the declared length and
  // the photo's digest.
  HttpRequest request{"GET", url, {{"x-korvel-peer-ticket", ticket}, {"accept-encoding", "identity"}}, std::nullopt, true};
  // The limit is one above the largest length accepted, so a photo of exactly that size does not
  // reach it.
  std::shared_ptr<HttpTransfer> transfer = client->start(std::move(request), kLargestPeerPhoto + 1, std::move(events));
  // Aborts the transfer on every way out, exceptions included, so a fetch given up on does not go
  // on receiving.
  struct Cancel {
    std::shared_ptr<HttpTransfer> transfer;
    ~Cancel() {
      if (transfer) transfer->abort();
    }
  } cancel{transfer};

  while (!state->head && !state->ended) {
    auto waiting = nextEvent(state, remaining());
    co_await std::move(waiting);
  }
  if (state->error && !state->head) std::rethrow_exception(state->error);
  if (!valid()) peerFormat("The peer certificate did not match its registration.");
  const HttpHead head = *state->head;
  const std::optional<std::int64_t> declared = head.contentLength();
  const std::string type = head.header("content-type").value_or("");
  // Parameters after a semicolon are cut off: "Image/JPEG; q=1" becomes "image/jpeg" before the
  // comparison.
  const std::string mediaType = QString::fromStdString(type.substr(0, type.find(';'))).trimmed().toLower().toStdString();
  if (head.statusCode != 200 || !declared || *declared < 1 || *declared > kLargestPeerPhoto || mediaType != info.contentType)
    peerFormat("Invalid peer photo response.");

  const Duration budget = cloudPeerTransferBudget(*declared);
  // Set when the first body bytes are seen. Up to then the lookup's remaining time applies;
  // afterwards the size-dependent budget, so a photo that has begun to arrive is not cut off by
  // the short lookup limit.
  std::optional<Duration> flowing;
  while (!state->ended) {
    if (state->overflow || state->received > *declared) peerFormat("The peer photo exceeded its declared size.");
    if (!flowing && state->received > 0) flowing = appClock().monotonic();
    const Duration limit =
        flowing ? std::min(budget - (appClock().monotonic() - *flowing), Duration(kLongestWrite)) : remaining();
    auto waiting = nextEvent(state, limit);
    co_await std::move(waiting);
  }
  // Tested again because the last bytes and the end can both arrive before the loop runs once
  // more.
  if (state->overflow || state->received > *declared) peerFormat("The peer photo exceeded its declared size.");
  if (state->error) std::rethrow_exception(state->error);
  QByteArray bytes = transfer->takeBody();
  if (bytes.size() != *declared) peerFormat("The peer photo was incomplete.");
  co_return bytes;
}

}  // namespace

// Fetches an original from another device of the account on this network. It chooses a device,
// gets a ticket from the cloud, downloads over a connection pinned to the registered certificate
// and checks the digest. Each failure inside gives none, so readOriginal() can go on to the next
// source.
Task<std::optional<QByteArray>> CloudMediaCache::nearby(std::shared_ptr<CloudMediaCache> self,
                                                        std::shared_ptr<Scope> scope, CloudAssetInfo info,
                                                        std::function<Duration()> remaining) {
  if (!self->foreground_ || !scope->lanAddress || scope->activeNearby >= kNearbyAtOnce || remaining() < kPeerFloor)
    co_return std::nullopt;
  // A switch to the background and back raises it, so a fetch that pausePeers() cut off does not
  // count its result as current.
  const std::int64_t generation = scope->generation;
  ++scope->activeNearby;
  // Devices whose 30 seconds are over are forgotten here, so they can be chosen again.
  for (auto it = scope->failingPeers.begin(); it != scope->failingPeers.end();)
    it = it->second <= self->now() ? scope->failingPeers.erase(it) : std::next(it);
  const auto current = [self, scope, generation] {
    return self->foreground_ && self->active(scope) && scope->generation == generation;
  };
  // Takes the preferred device if it qualifies, else the first that does in list order. Out of the
  // question are this device, expired registrations, devices without the photo, recently failing
  // ones and those in use.
  const auto choose = [self, scope, &info](const std::vector<Peer>& list) -> std::optional<Peer> {
    std::optional<Peer> first;
    for (const Peer& peer : list) {
      if (peer.deviceId == scope->deviceId || peer.expires <= self->now() || !peer.cachedAssets.contains(info.id) ||
          scope->failingPeers.contains(peer.deviceId) || scope->peersInUse.contains(peer.deviceId))
        continue;
      if (peer.deviceId == scope->preferredPeer) return peer;
      if (!first) first = peer;
    }
    return first;
  };

  std::optional<Peer> chosen;
  // Declared outside the try block so that the client is closed below after a failure too.
  std::shared_ptr<HttpClient> client;
  std::optional<QByteArray> result;
  try {
    // The kept list answers while it is fresh; an older one is read again.
    if (scope->peerListedAt && appClock().monotonic() - *scope->peerListedAt < kPeerListKept)
      chosen = choose(scope->peerList);
    if (!chosen) {
      // The wait for the list is capped separately, so that a slow list cannot run on past the
      // lookup's time.
      auto listing = waitAtMost(peers(self, scope), shorterPeerWait(remaining(), kPeerListWait), "device list");
      const std::vector<Peer> list = co_await std::move(listing);
      chosen = choose(list);
    }
    if (chosen && current() && remaining() >= 1us) {
      // Reserves the device before the first wait that follows, so a second fetch running
      // alongside chooses another.
      scope->peersInUse.insert(chosen->deviceId);
      Json body{{"source_device_id", chosen->deviceId}, {"asset_id", info.id}};
      // Two limits apply, the general one for cloud calls and the lookup's remaining time;
      // whichever ends first ends the wait.
      auto asking = waitAtMost(waitAtMost(self->options_.request("/api/korvel/devices/tickets", std::move(body)),
                                          kCloudCallLimit, "ticket"),
                               remaining(), "ticket");
      const Json reply = co_await std::move(asking);
      const std::string ticket = text(reply, "ticket");
      static const KorvelRegex& ticketPattern = korvelPattern<"^[A-Za-z0-9_-]{43}$">();
      const std::optional<std::int64_t> ticketExpires = parseCloudMediaTime(text(reply, "expires"));
      // The ticket must be unexpired and issued for the same digest, so a device is not asked for
      // a different version of the photo than the one wanted.
      const bool usable = current() && ticketPattern.test(ticket) && text(reply, "sha256") == info.sha256 &&
                          ticketExpires && *ticketExpires > self->now();
      if (usable) {
        QUrl url = chosen->endpoint;
        url.setPath(QStringLiteral("/media/") + QString::fromStdString(info.id));
        HttpClientOptions options;
        // The device is recognised by the certificate it registered with the cloud, and host and
        // port are pinned to the chosen endpoint along with it.
        options.fingerprint = chosen->certificateSha256;
        options.pinnedHost = url.host().toStdString();
        options.pinnedPort = url.port();
        options.pinnedValidity = true;
        options.connectTimeout = std::chrono::milliseconds(700);
        options.idleTimeout = std::chrono::seconds(2);
        options.connectionsPerHost = 1;
        client = HttpClient::create(std::move(options));
        // Listed while the fetch runs, so going to the background or changing the account closes
        // it.
        scope->peerClients.insert(client);
        std::function<bool()> valid = current;
        auto fetching = fetchPeer(client, url.toString(QUrl::FullyEncoded).toStdString(), ticket, info, valid, remaining);
        QByteArray bytes = co_await std::move(fetching);
        if (current()) {
          auto checking = cloudMediaMatches(info, bytes);
          const bool matches = co_await std::move(checking);
          if (matches && current()) {
            // Set only after the digest matched, so a device earns preference by a photo that
            // could be used.
            scope->preferredPeer = chosen->deviceId;
            result = std::move(bytes);
          }
        }
      }
    }
  } catch (...) {
    // Covers ticket errors, time-outs and broken transfers alike. When the device list itself
    // failed no device was chosen, and none is marked.
    if (chosen) scope->failingPeers[chosen->deviceId] = self->now() + kFailingPeerMicros;
    result.reset();
  }
  // The handler above swallows what was thrown, so this cleanup is reached after success and
  // failure alike: the device, the place among the two fetches and the client are all given back.
  if (chosen) scope->peersInUse.erase(chosen->deviceId);
  --scope->activeNearby;
  if (client) {
    scope->peerClients.erase(client);
    client->close();
  }
  co_return result;
}

}  // namespace korvel
