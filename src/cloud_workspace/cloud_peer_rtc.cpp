/*
 * Moves cached photos between devices over WebRTC data channels, while the server carries
 * registrations, look-ups, grants and signals. start() builds a Scope for the signed-in session
 * and puts three hooks on the media cache; a timer-driven poll() then renews the registration and
 * feeds incoming signals to the single Job a scope holds at a time. A fetch passes through
 * receiveOn, startWarming, fetch and offer, and yields bytes only once verifyReceived has matched
 * their digest. A source passes through signalReceived, respond and send. Coroutines check
 * active(), online() or valid() again after waiting, because finish() or dispose() may have run
 * meanwhile.
 */
#include "cloud_workspace/cloud_peer_rtc.h"

#include "base/api_exception.h"
#include "base/completer.h"
#include "base/korvel_regex.h"
#include "base/shared_operation.h"
#include "base/text_units.h"
#include "base/wait_at_most.h"
#include "cloud/cloud_session.h"
#include "cloud_workspace/cloud_lan_rules.h"
#include "cloud_workspace/cloud_media_files.h"
#include "runtime/short_lived_worker.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace korvel {

namespace {

using namespace std::chrono_literals;

constexpr const char* kRtcWorker = "Korvel peer transfer";
// Upper limit for one signalling request other than the long poll; fetch() shortens it further
// when less of its own budget is left.
constexpr Duration kCallLimit = 2200ms;
constexpr Duration kPollLimit = 20s;
constexpr int kPollWait = 18;
// registerOn() does nothing within this time of the last accepted registration, so calling it
// before each poll and each fetch is cheap.
constexpr Duration kRegistrationKept = 25s;
constexpr std::size_t kAdvertisedLimit = 5000;
constexpr std::size_t kEnvelopesPerPoll = 24;
// The five pauses below are chosen in poll(): after signals or a held poll, when idle, while a job
// runs, with nothing to advertise, and after an error.
constexpr Duration kSoonAfter = 100ms;
constexpr Duration kIdleAfter = 2200ms;
constexpr Duration kBusyAfter = 450ms;
constexpr Duration kNothingAfter = 6s;
constexpr Duration kFailedAfter = 5s;
constexpr Duration kLongPoll = 1s;
// How long fetch() leaves a device alone after a transfer from it failed.
constexpr Duration kSkippedFor = 30s;
// Longest gap between two chunks before progress() lets the job's timer end it.
constexpr Duration kStall = 2500ms;
constexpr Duration kBufferCheck = 25ms;
// Limits the other side's candidates held until its description is set; later ones are dropped.
// The next constant limits our own, whether queued or posted.
constexpr std::size_t kMaxQueuedCandidates = 16;
constexpr std::int64_t kMaxSentCandidates = 16;
// The source cuts the photo into messages of this size and the fetcher ends the job on a larger
// one, so both ends have to agree on it.
constexpr qsizetype kMessageBytes = 16'384;
// Has to stay a multiple of kMessageBytes: send() checks for room where the offset divides by it,
// which is once per 8 messages (8 x 16,384 = 131,072).
constexpr qsizetype kFlowEvery = 131'072;
// Twice kFlowEvery, so one run of chunks can be queued while the previous one is still draining.
constexpr std::int64_t kBufferedLimit = 262'144;
// The largest size an asset message may announce: 24 MiB, or 1,536 full messages.
constexpr std::int64_t kLargestOriginal = 25'165'824;
constexpr std::size_t kLongestFrame = 1400;
constexpr std::size_t kLongestCandidate = 8192;
constexpr std::size_t kLongestSdp = 65'000;
// Verified bytes fetched ahead wait this long for their ask, at most this many at a time.
constexpr Duration kWarmedKept = 60s;
// Together with the 24 MiB limit per photo this bounds the bytes held ahead to 72 MiB.
constexpr std::size_t kWarmedHeld = 3;
// Pause between one finished fetch ahead and the next, see afterWarm().
constexpr Duration kWarmPause = 25ms;
// A look-up reply lists every holding device with all it advertised: it answers later asks for a
// while. Registrations are renewed every 25 s, so what it lists is at most that much older anyway.
constexpr Duration kLookupKept = 20s;
// A connection made ahead waits this long for a fetch; then it is made again at the next review.
constexpr Duration kSpareKept = 60s;

bool isUuid(const Json& value) { return value.is_string() && isCloudMediaUuid(value.get<std::string>()); }
bool isSha(const Json& value) { return value.is_string() && isCloudMediaSha(value.get<std::string>()); }
bool photoType(const std::string& type) { return type == "image/jpeg" || type == "image/png" || type == "image/webp"; }

std::int64_t nowMicros() { return appClock().epochMicros(); }

// A text that parses as an ISO-8601 time later than now.
bool laterThanNow(const Json& value) {
  if (!value.is_string()) return false;
  const std::optional<std::int64_t> time = parseCloudMediaTime(value.get<std::string>());
  return time && *time > nowMicros();
}

// A strict IP address: dotted quad or an IPv6 text (no shortened IPv4 forms).
std::optional<QHostAddress> ipAddress(const std::string& text) {
  // The pattern fixes only the shape. A part such as 999 gets through here and is then refused by
  // setAddress.
  static const KorvelRegex& quad = korvelPattern<"^\\d{1,3}(?:\\.\\d{1,3}){3}$">();
  const QString value = QString::fromStdString(text);
  if (!value.contains(':') && !quad.test(value)) return std::nullopt;
  QHostAddress address;
  if (!address.setAddress(value)) return std::nullopt;
  return address;
}

CloudMediaSession processSession() {
  const CloudSession& session = CloudSession::instance();
  return {session.accountId(), session.token(), session.origin()};
}

// Both connections hang on one context object, so deleting it ends them together. The QPointer
// turns null once the object is gone, which makes a second call of the returned function a delete
// of null, which does nothing.
std::function<void()> watchProcessSession(std::function<void()> changed) {
  auto* context = new QObject;
  CloudSession& session = CloudSession::instance();
  QObject::connect(&session, &CloudSession::changed, context, changed);
  QObject::connect(&session.accountIdChanges(), &AccountIdValue::changed, context, changed);
  QPointer<QObject> guard(context);
  return [guard] { delete guard.data(); };
}

// toHex() gives lowercase digits, the same form isCloudMediaSha demands, so digests can be
// compared as plain text.
std::string sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// A missing mid or line index becomes JSON null rather than a missing key; signalReceived() reads
// null back as "not given".
Json candidateJson(const RtcIceCandidate& candidate) {
  return Json{{"candidate", candidate.candidate},
              {"sdpMid", candidate.sdpMid ? Json(*candidate.sdpMid) : Json()},
              {"sdpMLineIndex", candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json()}};
}

}  // namespace

bool korvelRtcLocalCandidate(const std::string& line) { return korvelRtcLocalCandidate(Json(line)); }

// Accepts only host candidates whose address is an mDNS name or lies in the local network, so
// relayed and reflexive routes are never offered or taken. It filters both directions: what we
// gather and what the other side sends.
bool korvelRtcLocalCandidate(const Json& line) {
  if (!line.is_string()) return false;
  const std::string& text = line.get_ref<const std::string&>();
  if (codePointLength(text) > kLongestCandidate) return false;
  static const KorvelRegex& spaces = korvelPattern<"\\s+">();
  const QString trimmed = QString::fromStdString(trimText(text));
  // Split on white space, "candidate:1 1 udp 99 abc.local 5000 typ host" gives "abc.local" as
  // field 4, "typ" as field 6 and "host" as field 7. Fewer than 8 fields cannot hold the type, and
  // that check has to come before the indexing.
  const QStringList fields = trimmed.split(spaces.qt(), Qt::SkipEmptyParts);
  if (fields.size() < 8 || !fields[0].startsWith(QStringLiteral("candidate:")) || fields[6] != QStringLiteral("typ") ||
      fields[7] != QStringLiteral("host"))
    return false;
  static const KorvelRegex& mdns = korvelPattern<"^[a-z0-9-]{1,63}\\.local$", RegexFlag::CaseInsensitive>();
  // An mDNS name is accepted by its form alone; it is not resolved here.
  if (mdns.test(fields[4])) return true;
  const std::optional<QHostAddress> address = ipAddress(fields[4].toStdString());
  return address && isKorvelLanAddress(*address);
}

// Checks a session description and rebuilds it without its candidates. Exactly one media line, a
// data channel over DTLS, and at least one SHA-256 fingerprint are required; otherwise there is no
// result. Used on local and remote descriptions alike, with `expected` being the type the caller's
// step calls for.
std::optional<std::string> korvelRtcDataSdp(const Json& type, const Json& sdp, const std::string& expected) {
  if (!type.is_string() || type.get<std::string>() != expected || !sdp.is_string()) return std::nullopt;
  const std::string& text = sdp.get_ref<const std::string&>();
  if (codePointLength(text) > kLongestSdp || !text.starts_with("v=0")) return std::nullopt;
  static const KorvelRegex& media = korvelPattern<"^m=application \\d+ UDP/DTLS/SCTP webrtc-datachannel$">();
  static const KorvelRegex& fingerprint =
      korvelPattern<"^a=fingerprint:sha-256 (?:[a-f0-9]{2}:){31}[a-f0-9]{2}$", RegexFlag::CaseInsensitive>();
  std::vector<std::string> kept;
  int mediaLines = 0;
  bool fingerprinted = false;
  std::size_t start = 0;
  // Walks the text line by line and accepts "\n" as well as "\r\n". A text ending in a line break
  // yields an empty last piece, which is kept so that the joined text ends in "\r\n" too.
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && line.ends_with('\r')) line.pop_back();
    // Candidates travel as signals of their own and pass korvelRtcLocalCandidate there. Left in
    // the description, they would get round that filter.
    if (!line.starts_with("a=candidate:") && line != "a=end-of-candidates") {
      if (line.starts_with("m=")) {
        // A second media line fails at once, even if it is another data channel: ++mediaLines
        // makes it 2.
        if (++mediaLines > 1 || !media.test(line)) return std::nullopt;
      }
      if (fingerprint.test(line)) fingerprinted = true;
      kept.push_back(std::move(line));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (mediaLines != 1 || !fingerprinted) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) joined += "\r\n";
    joined += kept[i];
  }
  return joined;
}

// Reads a control message from the data channel. The length is checked before parsing, so an
// oversized text costs no parse, and anything but a JSON object counts as unreadable.
std::optional<Json> cloudRtcFrame(const std::string& text) {
  if (codePointLength(text) > kLongestFrame) return std::nullopt;
  std::optional<Json> value = parseJson(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

// Turns one polled message into an envelope, or nothing if an id, the digest, the kind, the
// payload or the expiry does not hold. The payload's own content is checked later, by the step
// that uses it.
std::optional<CloudRtcEnvelope> parseCloudRtcEnvelope(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json& kind = field(value, "kind");
  const Json& payload = field(value, "payload");
  if (!isUuid(field(value, "transfer_id")) || !isUuid(field(value, "source_device_id")) ||
      !isUuid(field(value, "target_device_id")) || !isUuid(field(value, "asset_id")) ||
      !isSha(field(value, "sha256")) || !kind.is_string() || !payload.is_object() ||
      !laterThanNow(field(value, "expires")))
    return std::nullopt;
  const std::string k = kind.get<std::string>();
  // An unknown kind is refused here, which lets signalReceived() treat whatever is not an offer,
  // answer or close as a candidate.
  if (k != "offer" && k != "answer" && k != "candidate" && k != "close") return std::nullopt;
  return CloudRtcEnvelope{text(value, "transfer_id"), text(value, "source_device_id"), text(value, "target_device_id"),
                          text(value, "asset_id"),    text(value, "sha256"),           k,
                          payload};
}

// One transfer, in either role. It ends exactly once, through finish() or the destructor, and
// `ended` is what the many callbacks and suspended coroutines look at to see that.
struct CloudPeerRtc::Job {
  // Weak because the scope owns the job; a strong pointer back would keep both alive for good.
  std::weak_ptr<Scope> scope;
  std::string transferId;
  std::string deviceId;
  std::string assetId;
  std::string sha256;
  // Set only on the fetching side, to the content type asked for. Its presence tells the roles
  // apart: an answer is accepted only by a job that has it.
  std::optional<std::string> mime;
  // Completed with the verified bytes on success and with none otherwise. A source's job completes
  // with none even when the photo arrived.
  Completer<std::optional<QByteArray>> done;
  bool ended = false;
  QByteArray received;
  std::vector<Json> localCandidates;
  std::vector<RtcIceCandidate> remoteCandidates;
  Completer<void> signals;  // the tail of the signal chain
  // Monotonic time of the first chunk sent or received. While it is empty the connection counts as
  // still being set up, which poll() and join() rely on.
  std::optional<Duration> clock;
  // True once our description was posted; until then our candidates wait in localCandidates.
  bool localPosted = false;
  // True once the other side's description is applied; until then its candidates wait in
  // remoteCandidates.
  bool remoteSet = false;
  // Keeps send() from running twice, as the open event and the check of an already open channel
  // can both start it.
  bool sending = false;
  bool endSent = false;
  // All bytes are in and being hashed: a channel that closes now no longer ends the job, and
  // further messages are ignored.
  bool verifying = false;
  // Counts queued and posted candidates together, including those a spare gathered before the job
  // existed.
  std::int64_t candidatesSent = 0;
  // The photo's size from the asset message, on the fetching side. A chunk that arrives before it
  // is set ends the job.
  std::optional<std::int64_t> size;
  // First holds the limit up to the first byte, then is started anew by progress() for each chunk.
  std::unique_ptr<Timer> timer;
  std::shared_ptr<RtcPeerConnection> peer;
  std::shared_ptr<RtcDataChannel> channel;
  // Source side: the original read and the grant consumed while the connection comes up.
  std::shared_ptr<SharedOperation<std::optional<CloudCachedOriginal>>> original;
};

// A fetcher's connection made before any grant: the offer names no asset, so it is made when a
// review opens and the next fetch posts it at once.
struct CloudPeerRtc::Spare {
  std::shared_ptr<RtcPeerConnection> peer;
  std::shared_ptr<RtcDataChannel> channel;
  std::string offer;            // the cleaned local description, set already
  std::vector<Json> candidates;  // gathered meanwhile, filtered, at most 16
  // Set last in makeSpare(), after the offer is stored; fetch() closes a spare it finds without
  // it.
  bool ready = false;
  // Set when the connection failed or the spare was dropped. makeSpare() checks it after its waits
  // and fetch() before use.
  bool broken = false;
  Duration made{0};  // monotonic
};

// One fetch ahead: its asset and digest and the fetch every ask of that asset joins.
struct CloudPeerRtc::Warming {
  std::string assetId;
  std::string sha256;
  std::shared_ptr<SharedOperation<std::optional<QByteArray>>> result;
  bool claimed = false;  // an ask took the bytes; they are not held
  Duration started{0};   // monotonic
};

// Everything that belongs to one session on one cache. A new session gets a new Scope instead of a
// reset one, so a coroutine still holding the old pointer sees that it differs from scope_ and
// stops.
struct CloudPeerRtc::Scope {
  struct Warmed {
    std::string sha256;
    QByteArray bytes;
    Duration until;  // monotonic
  };
  std::string accountId;
  std::string token;
  std::string deviceId;
  std::shared_ptr<CloudMediaCache> cache;
  std::map<std::string, Duration> skipped;  // device id -> monotonic time until which it is left alone
  // The device the last successful fetch came from; chosen again as long as it holds the asset and
  // is not skipped.
  std::optional<std::string> preferredSource;
  // Empty until the server has accepted a registration, and emptied on return to the foreground to
  // force a new one.
  std::optional<Duration> registeredAt;
  std::shared_ptr<SharedOperation<void>> registering;
  std::unique_ptr<Timer> pollTimer;
  // Lets finish() tell a short pause after signals, which it cuts off, from a longer idle one,
  // which it leaves alone.
  Duration pollPause{0};      // the delay the poll timer was started with
  // Lets poll() recognise late signals of a transfer that is already over.
  std::string endedTransfer;  // the transfer id of the job that ended last
  bool polling = false;
  // True for the whole of fetch(), also before it has a job. Offers are ignored meanwhile, so the
  // single job slot stays free for the fetch.
  bool fetching = false;
  // The ids the server last accepted from us. Only an offer for one of these is answered.
  std::set<std::string> advertised;
  std::shared_ptr<Job> job;
  std::vector<CloudAssetInfo> ahead;     // originals still to fetch ahead, in order
  std::shared_ptr<Warming> warming;       // the fetch ahead under way
  std::map<std::string, Warmed> warmed;   // asset id -> verified bytes fetched ahead
  // Starts below zero so that no fetch ahead can take it for a skip that happened during its own
  // time.
  Duration lastSkip{-1};                  // when a fetch last put its source in `skipped`
  Json lookedPeers = Json::array();       // the last look-up's `peers`
  std::optional<Duration> lookedAt;       // monotonic
  std::shared_ptr<SharedOperation<void>> lookingAhead;  // the look-up ahead in flight
  std::shared_ptr<Spare> spare;
  std::shared_ptr<SharedOperation<void>> sparing;        // the spare being made
  std::unique_ptr<Timer> spareTimer;                     // closes a spare no fetch took
  std::optional<Duration> preparedAt;     // monotonic: when a review last asked to prepare
};

// The object has to be owned by a shared_ptr, since timers and callbacks reach it through
// weak_from_this().
std::shared_ptr<CloudPeerRtc> CloudPeerRtc::create(CloudPeerRtcOptions options) {
  return std::make_shared<CloudPeerRtc>(Token{}, std::move(options));
}

CloudPeerRtc::CloudPeerRtc(Token, CloudPeerRtcOptions options) : options_(std::move(options)) {
  if (!options_.session) options_.session = processSession;
  if (!options_.request)
    options_.request = [](std::string path, std::optional<Json> body) {
      return CloudSession::instance().request(std::move(path), std::move(body));
    };
  if (!options_.watchIdentity) options_.watchIdentity = watchProcessSession;
}

// Ends the job by hand instead of through finish(): the last shared_ptr is gone here, so nothing
// may ask for a new one. Coroutines take `self` as a shared_ptr, so while one of them is suspended
// the object lives on and this does not run.
CloudPeerRtc::~CloudPeerRtc() {
  if (stopWatching_) stopWatching_();
  if (scope_) {
    if (scope_->cache) scope_->cache->peerReceiver = nullptr;
    if (scope_->cache) scope_->cache->peerWarmer = nullptr;
    if (scope_->cache) scope_->cache->peerPreparer = nullptr;
    dropSpare(scope_);
    if (scope_->job) {
      std::shared_ptr<Job> job = scope_->job;
      // Set before the connection closes, so that a late caller holding the job finds it over.
      job->ended = true;
      if (job->timer) job->timer->stop();
      [[maybe_unused]] auto closing = closePeer(job->peer, job->channel);
      job->done.complete(std::nullopt);
    }
  }
}

std::optional<std::string> CloudPeerRtc::deviceId() const {
  return scope_ ? std::optional<std::string>(scope_->deviceId) : std::nullopt;
}
std::set<std::string> CloudPeerRtc::advertised() const { return scope_ ? scope_->advertised : std::set<std::string>{}; }
bool CloudPeerRtc::hasJob() const { return scope_ && scope_->job; }
std::optional<std::string> CloudPeerRtc::warming() const {
  return scope_ && scope_->warming ? std::optional<std::string>(scope_->warming->assetId) : std::nullopt;
}
// Entries are pruned when the next fetch ahead starts or their asset is asked for, so an id can
// still show here after its 60 seconds have run out.
std::set<std::string> CloudPeerRtc::warmed() const {
  std::set<std::string> ids;
  if (scope_)
    for (const auto& [id, held] : scope_->warmed) ids.insert(id);
  return ids;
}

bool CloudPeerRtc::spareReady() const { return scope_ && scope_->spare && scope_->spare->ready && !scope_->spare->broken; }

// The scope is the current one and the session still has its account and token. The session is
// read anew on each call, so a sign-out counts at once, even before the change signal arrives.
bool CloudPeerRtc::active(const std::shared_ptr<Scope>& scope) const {
  if (!scope || scope != scope_) return false;
  const CloudMediaSession session = options_.session();
  return session.accountId == scope->accountId && session.token == scope->token;
}

// Active and in the foreground. Requests, polls and transfers need this stronger test.
bool CloudPeerRtc::online(const std::shared_ptr<Scope>& scope) const { return foreground_ && active(scope); }

bool CloudPeerRtc::valid(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job) const {
  return online(scope) && job && !job->ended;
}

// Starts serving the given cache for the session signed in now. Nothing happens without a full
// session, and a repeated call with the same cache and session leaves running work alone; any
// other call first disposes the old scope.
void CloudPeerRtc::start(std::shared_ptr<CloudMediaCache> cache) {
  if (!cache) return;
  const CloudMediaSession session = options_.session();
  if (!session.accountId || !session.token || !isCloudMediaSha(*session.accountId)) return;
  if (active(scope_) && scope_->cache == cache) return;
  dispose();
  auto scope = std::make_shared<Scope>();
  scope->accountId = *session.accountId;
  scope->token = *session.token;
  // The device id is made anew for each scope, so it lasts no longer than the session it
  // registered under.
  scope->deviceId = CloudSession::requestId();
  scope->cache = cache;
  // Set before the watcher and the hooks are installed, since both work on scope_.
  scope_ = scope;
  std::weak_ptr<CloudPeerRtc> weak = weak_from_this();
  stopWatching_ = options_.watchIdentity([weak] {
    if (auto self = weak.lock()) self->identityChanged();
  });
  // The hooks hold only weak pointers. The scope owns the cache, so strong ones would make a ring
  // that is never freed.
  cache->peerReceiver = [weak](std::string assetId, std::string sha256, std::string contentType,
                               std::int64_t expires, Duration firstByteTimeout) -> Task<std::optional<QByteArray>> {
    auto self = weak.lock();
    // This inner lambda captures nothing and is called at once. Captures live in the lambda
    // object, not in the coroutine's frame, so a capturing coroutine lambda could outlive what it
    // reads.
    if (!self) return []() -> Task<std::optional<QByteArray>> { co_return std::nullopt; }();
    return self->receive(std::move(assetId), std::move(sha256), std::move(contentType), expires, firstByteTimeout);
  };
  cache->peerWarmer = [weak](std::vector<CloudAssetInfo> ahead) {
    if (auto self = weak.lock()) self->warm(std::move(ahead));
  };
  cache->peerPreparer = [weak](std::vector<std::string> assetIds) {
    if (auto self = weak.lock()) self->prepare(std::move(assetIds));
  };
  if (options_.prepareEngine) options_.prepareEngine();
  // The first poll goes out at once and registers the device before it asks for signals.
  schedule(scope, Duration(0));
}

// A change signal alone is no reason to stop: the scope is disposed only if the account or token
// really differs. No new scope is made here; that takes another start().
void CloudPeerRtc::identityChanged() {
  if (scope_ && !active(scope_)) dispose();
}

// Going to the background drops what was fetched or connected ahead and ends the running job, but
// keeps the scope, so returning needs no new start().
void CloudPeerRtc::setForeground(bool foreground) {
  if (foreground == foreground_) return;
  foreground_ = foreground;
  std::shared_ptr<Scope> scope = scope_;
  if (!scope) return;
  if (foreground) {
    // The registration may have lapsed in the background, so the next poll renews it whatever its
    // age.
    scope->registeredAt.reset();
    schedule(scope, Duration(0));
  } else {
    // foreground_ is already false here, so the schedule() inside finish() refuses and no new poll
    // slips in.
    cancelPoll(scope);
    scope->ahead.clear();
    scope->warmed.clear();
    dropSpare(scope);
    if (scope->job) finish(scope->job, std::nullopt);
  }
}

// Takes the scope out of scope_ first. From then on active() is false for whatever is still in
// flight, and the clean-up below cannot start new work on it.
void CloudPeerRtc::dispose() {
  std::shared_ptr<Scope> scope = std::move(scope_);
  scope_.reset();
  if (!scope) return;
  if (stopWatching_) stopWatching_();
  stopWatching_ = nullptr;
  if (scope->cache) scope->cache->peerReceiver = nullptr;
  if (scope->cache) scope->cache->peerWarmer = nullptr;
  if (scope->cache) scope->cache->peerPreparer = nullptr;
  dropSpare(scope);
  cancelPoll(scope);
  if (scope->job) finish(scope->job, std::nullopt);
}

// Sends one signalling request and throws when the scope is not online. The second check comes
// after the reply, so an answer that arrives after a sign-out or in the background is not acted
// on.
Task<Json> CloudPeerRtc::call(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::string path,
                              std::optional<Json> body, Duration limit) {
  if (!self->online(scope)) throw ApiException(kRtcPaused);
  auto asking = waitAtMost(self->options_.request(std::move(path), std::move(body)), limit, "nearby signalling");
  Json reply = co_await std::move(asking);
  if (!self->online(scope)) throw ApiException(kRtcPaused);
  co_return reply;
}

// Registration

Task<> CloudPeerRtc::registerOn(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope) {
  if (scope->registeredAt && appClock().monotonic() - *scope->registeredAt < kRegistrationKept) co_return;
  std::shared_ptr<SharedOperation<void>> registering = scope->registering;
  if (!registering) {
    registering = std::make_shared<SharedOperation<void>>(registerNow(self, scope));
    // The operation may have finished while it was being made; only one still running is worth
    // sharing.
    if (!registering->done()) scope->registering = registering;
  }
  try {
    auto waiting = registering->wait();
    co_await std::move(waiting);
  } catch (...) {
    // A failed attempt is forgotten so that the next caller tries again. The comparison protects a
    // newer operation that may have taken the place meanwhile.
    if (scope->registering == registering) scope->registering.reset();
    throw;
  }
  if (scope->registering == registering) scope->registering.reset();
}

// Tells the server which photos this device holds. The ids come from an ordered set, so with 6,200
// cached photos the 5,000 lowest ids are listed and the other 1,200 are not.
Task<> CloudPeerRtc::registerNow(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope) {
  if (!self->online(scope)) throw ApiException(kRtcPaused);
  auto listing = scope->cache->cachedAssetIds();
  const std::set<std::string> held = co_await std::move(listing);
  std::set<std::string> ids;
  Json list = Json::array();
  for (const std::string& id : held) {
    if (ids.size() >= kAdvertisedLimit) break;
    ids.insert(id);
    list.push_back(id);
  }
  Json body{{"device_id", scope->deviceId}, {"name", "Mac"}, {"cached_assets", list}};
  auto registering = call(self, scope, "/api/korvel/rtc/peers", std::move(body), kCallLimit);
  const Json reply = co_await std::move(registering);
  if (text(reply, "device_id") != scope->deviceId) throw ApiException(kRtcRegistrationUnavailable);
  // Taken over only after the server confirmed our device id, so offers are measured against what
  // it was really told.
  scope->advertised = std::move(ids);
  scope->registeredAt = appClock().monotonic();
}

// Polling

void CloudPeerRtc::schedule(const std::shared_ptr<Scope>& scope, Duration delay) {
  if (!online(scope) || scope->polling || (scope->pollTimer && scope->pollTimer->isActive())) return;
  if (!scope->pollTimer) scope->pollTimer = appClock().createTimer();
  scope->pollPause = delay;
  std::weak_ptr<CloudPeerRtc> weak = weak_from_this();
  std::weak_ptr<Scope> weakScope = scope;
  scope->pollTimer->start(delay, false, [weak, weakScope] {
    auto self = weak.lock();
    auto scope = weakScope.lock();
    if (self && scope) [[maybe_unused]] auto polling = poll(self, scope);
  });
}

// Stops a waiting poll only. One that has already left goes on.
void CloudPeerRtc::cancelPoll(const std::shared_ptr<Scope>& scope) {
  if (scope->pollTimer) scope->pollTimer->stop();
}

// One round: register if due, ask for signals, handle them in order, schedule the next round. An
// error anywhere is swallowed and costs a pause of 5 s.
Task<> CloudPeerRtc::poll(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope) {
  if (!self->online(scope) || scope->polling) co_return;
  // Set before the first wait, so that a second poll cannot start while this one is suspended.
  scope->polling = true;
  Duration delay = kFailedAfter;
  try {
    auto registering = registerOn(self, scope);
    co_await std::move(registering);
    // With nothing to offer and no transfer under way no signal can matter, so the long poll is
    // left out.
    if (scope->advertised.empty() && !scope->job) {
      delay = kNothingAfter;
    } else {
      const Duration started = appClock().monotonic();
      Json body{{"device_id", scope->deviceId}, {"wait", kPollWait}};
      auto polling = call(self, scope, "/api/korvel/rtc/poll", std::move(body), kPollLimit);
      const Json reply = co_await std::move(polling);
      const Duration took = appClock().monotonic() - started;
      const Json& messages = field(reply, "messages");
      const bool some = messages.is_array() && !messages.empty();
      // An empty reply after 1.2 s means the server held the poll, so the next follows after 100
      // ms. An empty reply after 50 ms means it did not, so the pause is 450 ms with a job and 2.2
      // s without, to keep from asking in a tight loop.
      delay = took >= kLongPoll || some ? kSoonAfter : scope->job ? kBusyAfter : kIdleAfter;
      // Whether every message belongs to the transfer that ended last (the other side's late
      // candidates): they are no signals to pause for.
      bool onlyEnded = some && !scope->endedTransfer.empty();
      if (messages.is_array()) {
        const std::size_t count = std::min(messages.size(), kEnvelopesPerPoll);
        for (std::size_t i = 0; i < count; ++i) {
          std::optional<Envelope> envelope = parseCloudRtcEnvelope(messages[i]);
          // One unreadable message or one of another transfer is enough to bring the normal pause
          // back.
          if (!envelope || envelope->transferId != scope->endedTransfer) onlyEnded = false;
          if (!self->foreground_ || !self->active(scope)) break;
          if (!envelope) continue;
          // Handled one after another: an offer is answered before the candidates that follow it
          // in the same reply, so these find the job they belong to.
          auto handling = signalReceived(self, scope, std::move(*envelope));
          co_await std::move(handling);
        }
      }
      // While a connection is being set up (also one that these signals just started, an offer
      // answered) the other side's next signals are on their way: a poll at once is held by the
      // server until they arrive. Waiting 100 ms instead left a source's poll away from the server
      // when the fetcher's candidates came, and again when the next offer came after them.
      if (some && scope->job && !scope->job->clock) delay = Duration(0);
      // A pause for them would leave the poll away from the server when the next offer comes; the
      // other side sends a transfer at most 16 candidates, so this cannot turn into a busy loop.
      if (onlyEnded && !scope->job) delay = Duration(0);
    }
  } catch (...) {
    delay = kFailedAfter;
  }
  // Has to be cleared before schedule(), which refuses while a poll is running; the other way
  // round polling would stop for good.
  scope->polling = false;
  self->schedule(scope, delay);
}

// Signals

Task<> CloudPeerRtc::signalReceived(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                                    Envelope envelope) {
  if (envelope.targetDeviceId != scope->deviceId) co_return;
  if (envelope.kind == "offer") {
    // A busy device or one without the asset sends no refusal: the fetcher's own time limit ends
    // its attempt.
    if (scope->job || scope->fetching || !scope->advertised.contains(envelope.assetId)) co_return;
    // No content type is passed, which marks the job as the sending side.
    std::shared_ptr<Job> job = self->newJob(scope, envelope.transferId, envelope.sourceDeviceId, envelope.assetId,
                                            envelope.sha256, std::nullopt, self->options_.firstByteCap);
    // Reading the photo and using up the grant begin now, side by side with the connection; send()
    // later waits for the same operation.
    job->original = std::make_shared<SharedOperation<std::optional<CloudCachedOriginal>>>(prepareSend(self, scope, job));
    auto responding = respond(self, scope, job, std::move(envelope));
    co_await std::move(responding);
    co_return;
  }
  std::shared_ptr<Job> job = scope->job;
  if (!self->valid(scope, job) || envelope.transferId != job->transferId ||
      envelope.sourceDeviceId != job->deviceId || envelope.assetId != job->assetId || envelope.sha256 != job->sha256)
    co_return;
  if (envelope.kind == "close") {
    self->finish(job, std::nullopt);
    co_return;
  }
  try {
    if (envelope.kind == "answer") {
      // Only a fetcher expects an answer, and only one; a repeated answer is dropped without
      // ending the job.
      if (!job->mime || job->remoteSet) co_return;
      auto applying = setRemote(self, scope, job, std::move(envelope));
      co_await std::move(applying);
      co_return;
    }
    // "candidate"
    const Json& line = field(envelope.payload, "candidate");
    const Json& mid = field(envelope.payload, "sdpMid");
    const Json& index = field(envelope.payload, "sdpMLineIndex");
    // A candidate that is no local one or is badly formed is left out, and the transfer goes on
    // with the others.
    if (!korvelRtcLocalCandidate(line) || !(mid.is_null() || mid.is_string()) ||
        !(index.is_null() || index.is_number_integer()))
      co_return;
    RtcIceCandidate candidate{line.get<std::string>(),
                              mid.is_string() ? std::optional<std::string>(mid.get<std::string>()) : std::nullopt,
                              index.is_number_integer() ? std::optional<std::int64_t>(index.get<std::int64_t>())
                                                        : std::nullopt};
    // A peer connection takes candidates only after the remote description, so early ones are kept
    // for setRemote(), up to 16.
    if (job->remoteSet) {
      auto adding = job->peer->addCandidate(std::move(candidate));
      co_await std::move(adding);
    } else if (job->remoteCandidates.size() < kMaxQueuedCandidates) {
      job->remoteCandidates.push_back(std::move(candidate));
    }
  } catch (...) {
    self->finish(job, std::nullopt);
  }
}

// Jobs

std::shared_ptr<CloudPeerRtc::Job> CloudPeerRtc::newJob(const std::shared_ptr<Scope>& scope, std::string transferId,
                                                        std::string deviceId, std::string assetId, std::string sha256,
                                                        std::optional<std::string> mime, Duration firstByteLimit) {
  auto job = std::make_shared<Job>();
  job->scope = scope;
  job->transferId = std::move(transferId);
  job->deviceId = std::move(deviceId);
  job->assetId = std::move(assetId);
  job->sha256 = std::move(sha256);
  job->mime = std::move(mime);
  // The chain starts with a completed link, so the first post() has nothing to wait for.
  job->signals.complete();
  job->timer = appClock().createTimer();
  std::weak_ptr<CloudPeerRtc> weak = weak_from_this();
  std::weak_ptr<Job> weakJob = job;
  // Ends the job if no chunk has moved it on by then. The job owns this timer, so the callback
  // holds it weakly.
  job->timer->start(firstByteLimit, false, [weak, weakJob] {
    auto self = weak.lock();
    auto job = weakJob.lock();
    if (self && job) self->finish(job, std::nullopt);
  });
  scope->job = job;
  return job;
}

// Called for each chunk on both sides. It starts the timer anew with the smaller of 2.5 s and what
// is left of the size's whole budget: with a budget of 6 s and the first chunk 5 s ago, the next
// chunk has 1 s.
void CloudPeerRtc::progress(const std::shared_ptr<Scope>&, const std::shared_ptr<Job>& job, std::int64_t size) {
  const Duration now = appClock().monotonic();
  if (!job->clock) job->clock = now;
  const Duration limit = std::min<Duration>(kStall, cloudPeerTransferBudget(size) - (now - *job->clock));
  std::weak_ptr<CloudPeerRtc> weak = weak_from_this();
  std::weak_ptr<Job> weakJob = job;
  // A budget already used up gives a negative rest, which becomes a delay of zero: the job then
  // ends through the timer rather than inside this call.
  job->timer->start(std::max(limit, Duration(0)), false, [weak, weakJob] {
    auto self = weak.lock();
    auto job = weakJob.lock();
    if (self && job) self->finish(job, std::nullopt);
  });
}

// The one way a job ends in normal running, for success and failure alike. Calls after the first
// do nothing, so callbacks may report the same end several times.
void CloudPeerRtc::finish(std::shared_ptr<Job> job, std::optional<QByteArray> bytes) {
  if (!job || job->ended) return;
  // Set before anything is closed, because closing can itself lead back here.
  job->ended = true;
  if (job->timer) job->timer->stop();
  // The slot is cleared only if this job still holds it, so a late end cannot remove its
  // successor.
  if (auto scope = job->scope.lock(); scope && scope->job == job) {
    scope->job.reset();
    scope->endedTransfer = job->transferId;
    // Free for the next offer: a poll that waits out its short pause after signals (most often a
    // candidate that came after the connection was up) goes now, so that it is held by the server
    // when the next offer arrives instead of still pausing.
    if (scope->pollTimer && scope->pollTimer->isActive() && scope->pollPause <= kBusyAfter) {
      cancelPoll(scope);
      schedule(scope, Duration(0));
    }
  }
  // Taken out of the job before closing, so suspended coroutines that look at job->channel find
  // none.
  std::shared_ptr<RtcPeerConnection> peer = std::move(job->peer);
  std::shared_ptr<RtcDataChannel> channel = std::move(job->channel);
  job->peer.reset();
  job->channel.reset();
  [[maybe_unused]] auto closing = closePeer(std::move(peer), std::move(channel));
  // Last: whoever waits for the job may start another one at once.
  job->done.complete(std::move(bytes));
}

// Closes the channel and then the connection. The handlers go first, so that closing does not
// report back into a job, and each step has its own try block, so that one failure does not keep
// the next from running. The arguments are held by value until dispose() is done.
Task<> CloudPeerRtc::closePeer(std::shared_ptr<RtcPeerConnection> peer, std::shared_ptr<RtcDataChannel> channel) {
  if (channel) {
    channel->onState = nullptr;
    channel->onText = nullptr;
    channel->onBinary = nullptr;
    try {
      channel->close();
    } catch (...) {
    }
  }
  if (!peer) co_return;
  peer->onIceCandidate = nullptr;
  peer->onConnectionState = nullptr;
  peer->onDataChannel = nullptr;
  try {
    peer->close();
  } catch (...) {
  }
  try {
    auto disposing = peer->dispose();
    co_await std::move(disposing);
  } catch (...) {
  }
}

// The connection

Task<> CloudPeerRtc::create(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                            std::shared_ptr<Job> job) {
  if (!self->options_.peerConnectionFactory) throw std::runtime_error(kRtcEnded);
  auto creating = self->options_.peerConnectionFactory(RtcConfiguration{}, Json::object());
  std::shared_ptr<RtcPeerConnection> peer = co_await std::move(creating);
  if (!self->valid(scope, job)) {
    [[maybe_unused]] auto closing = closePeer(std::move(peer), nullptr);
    throw std::runtime_error(kRtcEnded);
  }
  job->peer = peer;
  self->listenTo(scope, job, peer);
}

// Ties the connection's events to the job. On a spare it replaces the handlers that only collected
// candidates. A failed or closed connection ends the job; other states are left to the timer.
void CloudPeerRtc::listenTo(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job,
                            const std::shared_ptr<RtcPeerConnection>& peer) {
  std::weak_ptr<CloudPeerRtc> weak = weak_from_this();
  std::weak_ptr<Scope> weakScope = scope;
  std::weak_ptr<Job> weakJob = job;
  peer->onIceCandidate = [weak, weakScope, weakJob](RtcIceCandidate candidate) {
    auto self = weak.lock();
    if (self) self->localCandidate(weakScope.lock(), weakJob.lock(), std::move(candidate));
  };
  peer->onConnectionState = [weak, weakJob](RtcConnectionState state) {
    auto self = weak.lock();
    if (self && (state == RtcConnectionState::failed || state == RtcConnectionState::closed))
      self->finish(weakJob.lock(), std::nullopt);
  };
}

// Filters, counts and sends or queues a candidate gathered here. The limit covers both ways: after
// 16 the rest is dropped.
void CloudPeerRtc::localCandidate(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job,
                                  RtcIceCandidate candidate) {
  if (!valid(scope, job) || !korvelRtcLocalCandidate(candidate.candidate) || job->candidatesSent >= kMaxSentCandidates)
    return;
  ++job->candidatesSent;
  Json value = candidateJson(candidate);
  // Candidates follow the description: the source drops what comes before the offer, and a
  // source's candidate that overtook its answer would end the fetcher's held poll without the
  // answer, which then waited for the next poll to reach the server.
  if (job->localPosted) {
    [[maybe_unused]] auto posting = postCandidate(shared_from_this(), scope, job, std::move(value));
  } else {
    job->localCandidates.push_back(std::move(value));
  }
}

// Sends a signal in its turn: it waits for the link that was last in the chain and becomes the
// last link itself.
Task<> CloudPeerRtc::post(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                          std::shared_ptr<Job> job, std::string kind, Json payload) {
  Completer<void> previous = job->signals;
  Completer<void> mine;
  job->signals = mine;
  auto turn = previous.wait();
  co_await std::move(turn);
  try {
    // Checked only when its turn has come, as the job may have ended during the wait.
    if (self->valid(scope, job)) {
      Json body{{"device_id", scope->deviceId}, {"transfer_id", job->transferId}, {"id", CloudSession::requestId()},
                {"kind", kind},                {"payload", std::move(payload)}};
      auto sending = call(self, scope, "/api/korvel/rtc/signal", std::move(body), kCallLimit);
      co_await std::move(sending);
    }
  } catch (...) {
    // Completed on failure too; otherwise a signal queued behind this one would wait forever.
    mine.complete();
    self->finish(job, std::nullopt);
    throw;
  }
  mine.complete();
}

// Candidates leave side by side rather than one after another: once the description is on its way
// their order does not matter, and each waiting for the one before held the connection up.
Task<> CloudPeerRtc::postCandidate(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                                   std::shared_ptr<Job> job, Json candidate) {
  try {
    // No turn is taken in the signal chain here. One failed candidate ends the whole job, as a
    // failed description does.
    if (!self->valid(scope, job)) co_return;
    Json body{{"device_id", scope->deviceId}, {"transfer_id", job->transferId}, {"id", CloudSession::requestId()},
              {"kind", "candidate"},         {"payload", std::move(candidate)}};
    auto sending = call(self, scope, "/api/korvel/rtc/signal", std::move(body), kCallLimit);
    co_await std::move(sending);
  } catch (...) {
    self->finish(job, std::nullopt);
  }
}

// Sets our description in its cleaned form and returns that same text, so that what is posted is
// what the connection works with.
Task<std::string> CloudPeerRtc::applyLocal(std::shared_ptr<Job> job, std::string kind,
                                           RtcSessionDescription description) {
  const std::optional<std::string> cleaned = korvelRtcDataSdp(Json(description.type), Json(description.sdp), kind);
  if (!cleaned) throw std::runtime_error(kRtcInvalidLocal);
  auto setting = job->peer->setLocalDescription(RtcSessionDescription{kind, *cleaned});
  co_await std::move(setting);
  co_return *cleaned;
}

Task<> CloudPeerRtc::setLocal(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                              std::shared_ptr<Job> job, std::string kind, RtcSessionDescription description) {
  auto setting = applyLocal(job, kind, std::move(description));
  std::string cleaned = co_await std::move(setting);
  auto posting = postLocal(self, scope, job, kind, std::move(cleaned));
  co_await std::move(posting);
}

// Posts the local description, set already, and then the candidates that waited for it.
Task<> CloudPeerRtc::postLocal(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                               std::shared_ptr<Job> job, std::string kind, std::string sdp) {
  if (self->valid(scope, job)) {
    auto posting = post(self, scope, job, kind, Json{{"type", kind}, {"sdp", std::move(sdp)}});
    co_await std::move(posting);
  }
  // post() returns normally even if it sent nothing because the job was over, so this has to be
  // asked again.
  if (!self->valid(scope, job)) co_return;
  // No wait lies between setting the flag and emptying the queue: a candidate either is in the
  // queue now or will be posted directly.
  job->localPosted = true;
  std::vector<Json> queued = std::move(job->localCandidates);
  job->localCandidates.clear();
  for (Json& candidate : queued)
    [[maybe_unused]] auto sending = postCandidate(self, scope, job, std::move(candidate));
}

// Applies the other side's offer or answer, then the candidates that arrived before it. The
// payload's own type has to equal the envelope's kind.
Task<> CloudPeerRtc::setRemote(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                               std::shared_ptr<Job> job, Envelope envelope) {
  const std::optional<std::string> cleaned =
      korvelRtcDataSdp(field(envelope.payload, "type"), field(envelope.payload, "sdp"), envelope.kind);
  if (!cleaned) throw std::runtime_error(kRtcInvalidRemote);
  auto setting = job->peer->setRemoteDescription(RtcSessionDescription{envelope.kind, *cleaned});
  co_await std::move(setting);
  if (!self->valid(scope, job)) co_return;
  // Set before the queue is worked off, so a candidate that arrives during the loop goes straight
  // to the connection.
  job->remoteSet = true;
  std::vector<RtcIceCandidate> queued = std::move(job->remoteCandidates);
  job->remoteCandidates.clear();
  for (RtcIceCandidate& candidate : queued) {
    auto adding = job->peer->addCandidate(std::move(candidate));
    co_await std::move(adding);
    // finish() empties job->peer, so the job is checked again before the next candidate uses it.
    if (!self->valid(scope, job)) co_return;
  }
}

// Fetching

Task<std::optional<QByteArray>> CloudPeerRtc::receive(std::string assetId, std::string sha256,
                                                      std::string contentType, std::int64_t expires,
                                                      Duration firstByteTimeout) {
  return receiveOn(shared_from_this(), std::move(assetId), std::move(sha256), std::move(contentType), expires,
                   firstByteTimeout);
}

// Answers the cache's request for a photo from three places in turn: bytes fetched ahead, a fetch
// ahead of the same photo under way, or a new fetch. Bad or expired input gives none without any
// request.
Task<std::optional<QByteArray>> CloudPeerRtc::receiveOn(std::shared_ptr<CloudPeerRtc> self, std::string assetId,
                                                        std::string sha256, std::string contentType,
                                                        std::int64_t expires, Duration firstByteTimeout) {
  std::shared_ptr<Scope> scope = self->scope_;
  if (!self->online(scope) || !isCloudMediaUuid(assetId) || !isCloudMediaSha(sha256) || !photoType(contentType) ||
      expires <= nowMicros() || firstByteTimeout <= Duration(0))
    co_return std::nullopt;
  const Duration budget = std::min(firstByteTimeout, self->options_.firstByteCap);
  // Asked for now: not to be fetched ahead again.
  std::erase_if(scope->ahead, [&assetId](const CloudAssetInfo& info) { return info.id == assetId; });
  if (auto held = scope->warmed.find(assetId); held != scope->warmed.end()) {
    Scope::Warmed taken = std::move(held->second);
    // Removed whether it fits or not: bytes with another digest or past their time are of no use
    // to a later ask either.
    scope->warmed.erase(held);
    if (taken.sha256 == sha256 && taken.until > appClock().monotonic()) co_return std::move(taken.bytes);
  }
  if (std::shared_ptr<Warming> warming = scope->warming;
      warming && !warming->claimed && warming->assetId == assetId && warming->sha256 == sha256) {
    auto joining = join(self, scope, warming, budget);
    co_return co_await std::move(joining);
  }
  // The slot is taken by a transfer of another photo or by a source's job. The ask gets none at
  // once instead of queueing.
  if (scope->job || scope->fetching) co_return std::nullopt;
  // The media cache hands over less time than a connection takes to come up. The transfer runs
  // under the full first-byte cap and the ask waits for it within its own budget: an ask that
  // gives up leaves the bytes to a later ask, and neither marks a sound source as failed nor leaves
  // it holding a job whose fetcher went away (it would ignore the next offers until its timer).
  std::shared_ptr<Warming> warming =
      self->startWarming(scope, CloudAssetInfo{std::move(assetId), std::move(sha256), std::move(contentType), expires});
  auto joining = join(self, scope, std::move(warming), budget);
  co_return co_await std::move(joining);
}

// Finds a holder, obtains a grant and runs one job, all within `budget`. Errors become an empty
// result; once a source was chosen, an error or a failed transfer also puts that source aside for
// 30 s.
Task<std::optional<QByteArray>> CloudPeerRtc::fetch(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                                                    std::string assetId, std::string sha256, std::string contentType,
                                                    Duration budget) {
  scope->fetching = true;
  // Clears the flag on each way out, be it a return or an exception; a flag left set would block
  // fetches and offers for the life of the scope.
  struct Fetching {
    std::shared_ptr<Scope> scope;
    ~Fetching() { scope->fetching = false; }
  } fetching{scope};
  const Duration started = appClock().monotonic();
  auto left = [budget, started] { return budget - (appClock().monotonic() - started); };
  std::optional<std::string> chosen;
  try {
    auto registering = waitAtMost(registerOn(self, scope), std::max(left(), Duration(0)), "nearby registration");
    co_await std::move(registering);

    // Picks a device from the last look-up: not this one, not skipped, registration unexpired,
    // asset listed. The first match wins unless the preferred source is among the matches.
    const auto choose = [&scope, &assetId]() -> std::optional<std::string> {
      const Duration now = appClock().monotonic();
      // Skips that have run out are removed first, so such a device can be chosen again in this
      // very call.
      std::erase_if(scope->skipped, [now](const auto& entry) { return entry.second <= now; });
      std::optional<std::string> first;
      bool preferredFound = false;
      for (const Json& peer : arr(scope->lookedPeers)) {
        if (!peer.is_object() || !isUuid(field(peer, "device_id"))) continue;
        const std::string id = text(peer, "device_id");
        if (id == scope->deviceId || scope->skipped.contains(id) || !laterThanNow(field(peer, "expires"))) continue;
        const Json& assets = field(peer, "cached_assets");
        if (!assets.is_array() || std::find(assets.begin(), assets.end(), Json(assetId)) == assets.end()) continue;
        if (!first) first = id;
        if (scope->preferredSource == id) preferredFound = true;
      }
      if (!first) return std::nullopt;
      return preferredFound ? *scope->preferredSource : *first;
    };
    // A recent look-up that names a holder answers at once; one that names none is asked again,
    // as the asset may have been registered since. One made ahead and still under way is waited for.
    if (std::shared_ptr<SharedOperation<void>> ahead = scope->lookingAhead; ahead && !ahead->done()) {
      // lookAhead() swallows its own errors, so only running out of time throws here, before any
      // source was chosen or could be blamed.
      auto joining = waitAtMost(ahead->wait(), std::max(std::min(kCallLimit, left()), Duration(0)), "nearby look-up");
      co_await std::move(joining);
    }
    if (scope->lookedAt && appClock().monotonic() - *scope->lookedAt < kLookupKept) chosen = choose();
    if (!chosen) {
      auto looking = call(self, scope, "/api/korvel/rtc/peers?asset_id=" + assetId, std::nullopt,
                          std::max(std::min(kCallLimit, left()), Duration(0)));
      const Json found = co_await std::move(looking);
      scope->lookedPeers = found.is_object() && field(found, "peers").is_array() ? field(found, "peers") : Json::array();
      scope->lookedAt = appClock().monotonic();
      chosen = choose();
    }
    if (!chosen) co_return std::nullopt;

    // The requests above took time, in which the session, the foreground or the budget may have
    // gone.
    if (scope->job || !self->online(scope) || left() <= Duration(0)) co_return std::nullopt;

    Json ask{{"device_id", scope->deviceId},
             {"source_device_id", *chosen},
             {"asset_id", assetId},
             {"id", CloudSession::requestId()}};
    auto granting = call(self, scope, "/api/korvel/rtc/transfers", std::move(ask), std::min(kCallLimit, left()));
    const Json grant = co_await std::move(granting);
    // The grant must name the digest that was asked for. If the server's photo is another one, the
    // fetch stops here without blaming the source.
    if (!isUuid(field(grant, "transfer_id")) || text(grant, "sha256") != sha256 ||
        !laterThanNow(field(grant, "expires")) || !self->online(scope) || scope->job)
      co_return std::nullopt;
    const Duration limit = left();
    if (limit < Duration(1)) co_return std::nullopt;

    // A connection made ahead and still being set up is nearer to ready than a new one.
    if (std::shared_ptr<SharedOperation<void>> sparing = scope->sparing; sparing && scope->spare && !sparing->done()) {
      try {
        auto joining = waitAtMost(sparing->wait(), std::max(left(), Duration(0)), "nearby connection");
        co_await std::move(joining);
      } catch (const WaitTimeout&) {
      }
      if (scope->job || !self->online(scope)) co_return std::nullopt;
    }
    // Taken out of the scope so that it serves one fetch only. A makeSpare() still at work notices
    // that the scope no longer holds its spare and stops.
    std::shared_ptr<Spare> spare = std::move(scope->spare);
    scope->spare.reset();
    if (spare && (!spare->ready || spare->broken || appClock().monotonic() - spare->made >= kSpareKept)) {
      [[maybe_unused]] auto closing = closePeer(std::move(spare->peer), std::move(spare->channel));
      spare.reset();
    }
    std::shared_ptr<Job> job =
        self->newJob(scope, text(grant, "transfer_id"), *chosen, assetId, sha256, contentType, limit);
    // The poll that brings the answer leaves with the offer rather than after it: it is then held
    // by the server when the answer arrives instead of still on its way.
    self->cancelPoll(scope);
    self->schedule(scope, Duration(0));
    // Not waited for: offer() reports its errors through finish(), and the wait below ends when
    // the job does, at the latest through its timer.
    [[maybe_unused]] auto offering = offer(self, scope, job, std::move(spare));
    auto waiting = job->done.wait();
    std::optional<QByteArray> result = co_await std::move(waiting);
    // The review that asked for a connection ahead is still open: the next fetch gets one too.
    if (scope->preparedAt && appClock().monotonic() - *scope->preparedAt < kSpareKept && !scope->spare)
      scope->sparing = std::make_shared<SharedOperation<void>>(makeSpare(self, scope));
    if (result) {
      scope->preferredSource = *chosen;
    } else {
      scope->skipped[*chosen] = appClock().monotonic() + kSkippedFor;
      // Read by afterWarm() to tell a failed source from a photo nobody holds.
      scope->lastSkip = appClock().monotonic();
    }
    co_return result;
  } catch (...) {
    if (chosen) {
      scope->skipped[*chosen] = appClock().monotonic() + kSkippedFor;
      scope->lastSkip = appClock().monotonic();
    }
  }
  co_return std::nullopt;
}

// Set up ahead

void CloudPeerRtc::prepare(std::vector<std::string> assetIds) {
  std::shared_ptr<Scope> scope = scope_;
  if (!online(scope)) return;
  std::erase_if(assetIds, [](const std::string& id) { return !isCloudMediaUuid(id); });
  if (assetIds.empty()) return;
  if ((!scope->lookingAhead || scope->lookingAhead->done()) && (!scope->lookedAt || appClock().monotonic() - *scope->lookedAt >= kLookupKept))
    scope->lookingAhead =
        std::make_shared<SharedOperation<void>>(lookAhead(shared_from_this(), scope, assetIds.front()));
  if (scope->spare && (scope->spare->broken || (scope->spare->ready &&
                                                appClock().monotonic() - scope->spare->made >= kSpareKept)))
    dropSpare(scope);
  // While this is less than 60 s old, fetch() replaces the spare it used up.
  scope->preparedAt = appClock().monotonic();
  if (!scope->spare) scope->sparing = std::make_shared<SharedOperation<void>>(makeSpare(shared_from_this(), scope));
}

Task<> CloudPeerRtc::lookAhead(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                               std::string assetId) {
  try {
    auto looking = call(self, scope, "/api/korvel/rtc/peers?asset_id=" + assetId, std::nullopt, kCallLimit);
    const Json found = co_await std::move(looking);
    // A failed or odd reply leaves the earlier look-up in place; fetch() asks for itself if that
    // names no holder.
    if (self->active(scope) && field(found, "peers").is_array()) {
      scope->lookedPeers = field(found, "peers");
      scope->lookedAt = appClock().monotonic();
    }
  } catch (...) {
  }
}

// Closes the spare and marks it broken, which also stops a makeSpare() that is suspended and still
// holds it.
void CloudPeerRtc::dropSpare(const std::shared_ptr<Scope>& scope) {
  if (!scope || !scope->spare) return;
  std::shared_ptr<Spare> spare = std::move(scope->spare);
  scope->spare.reset();
  spare->broken = true;
  [[maybe_unused]] auto closing = closePeer(std::move(spare->peer), std::move(spare->channel));
}

// Brings a connection as far as it can go without a grant: channel opened, offer made and set,
// candidates gathered.
Task<> CloudPeerRtc::makeSpare(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope) {
  if (!self->online(scope) || scope->spare || !self->options_.peerConnectionFactory) co_return;
  auto spare = std::make_shared<Spare>();
  // Stored before the first wait, so a second call finds the place taken and makes no second
  // connection.
  scope->spare = spare;
  // False, with the connection closed, once the spare is no longer wanted.
  const auto kept = [&self, &scope, &spare] {
    if (self->online(scope) && scope->spare == spare && !spare->broken) return true;
    if (scope->spare == spare) self->dropSpare(scope);
    [[maybe_unused]] auto closing = closePeer(std::move(spare->peer), std::move(spare->channel));
    return false;
  };
  try {
    auto creating = self->options_.peerConnectionFactory(RtcConfiguration{}, Json::object());
    std::shared_ptr<RtcPeerConnection> peer = co_await std::move(creating);
    spare->peer = peer;
    if (!kept()) co_return;
    std::weak_ptr<Spare> weakSpare = spare;
    peer->onIceCandidate = [weakSpare](RtcIceCandidate candidate) {
      auto spare = weakSpare.lock();
      if (!spare || spare->broken || !korvelRtcLocalCandidate(candidate.candidate) ||
          std::int64_t(spare->candidates.size()) >= kMaxSentCandidates)
        return;
      spare->candidates.push_back(candidateJson(candidate));
    };
    peer->onConnectionState = [weakSpare](RtcConnectionState state) {
      // Only marked here, not closed: the next prepare() or fetch() that finds it closes it.
      auto spare = weakSpare.lock();
      if (spare && (state == RtcConnectionState::failed || state == RtcConnectionState::closed)) spare->broken = true;
    };
    RtcDataChannelInit init;
    auto opening = peer->createDataChannel(kRtcChannelLabel, init);
    spare->channel = co_await std::move(opening);
    if (!kept()) co_return;
    spare->channel->onState = [weakSpare](RtcChannelState state) {
      auto spare = weakSpare.lock();
      if (spare && state == RtcChannelState::closed) spare->broken = true;
    };
    auto offering = peer->createOffer();
    const RtcSessionDescription description = co_await std::move(offering);
    if (!kept()) co_return;
    const std::optional<std::string> cleaned =
        korvelRtcDataSdp(Json(description.type), Json(description.sdp), "offer");
    if (!cleaned) throw std::runtime_error(kRtcInvalidLocal);
    auto setting = peer->setLocalDescription(RtcSessionDescription{"offer", *cleaned});
    co_await std::move(setting);
    if (!kept()) co_return;
    spare->offer = *cleaned;
    spare->made = appClock().monotonic();
    spare->ready = true;
    // A review left without an ask leaves no connection open behind it.
    if (!scope->spareTimer) scope->spareTimer = appClock().createTimer();
    std::weak_ptr<CloudPeerRtc> weakSelf = self;
    std::weak_ptr<Scope> weakScope = scope;
    // The callback names this very spare, so it leaves alone a later one that took its place.
    scope->spareTimer->start(kSpareKept, false, [weakSelf, weakScope, weakSpare] {
      auto self = weakSelf.lock();
      auto scope = weakScope.lock();
      auto spare = weakSpare.lock();
      if (self && scope && spare && scope->spare == spare) self->dropSpare(scope);
    });
  } catch (...) {
    if (scope->spare == spare) self->dropSpare(scope);
    [[maybe_unused]] auto closing = closePeer(std::move(spare->peer), std::move(spare->channel));
  }
}

// Fetching ahead

void CloudPeerRtc::warm(std::vector<CloudAssetInfo> ahead) {
  std::shared_ptr<Scope> scope = scope_;
  if (!online(scope)) return;
  std::erase_if(ahead, [&scope](const CloudAssetInfo& info) {
    return !isCloudMediaUuid(info.id) || !isCloudMediaSha(info.sha256) || !photoType(info.contentType) ||
           info.expires <= nowMicros() || scope->warmed.contains(info.id) ||
           (scope->warming && scope->warming->assetId == info.id);
  });
  scope->ahead = std::move(ahead);
  warmNext(scope);
}

// Starts the next fetch ahead if the scope is idle. When it is not, nothing is queued here:
// afterWarm() or the next warm() calls again.
void CloudPeerRtc::warmNext(const std::shared_ptr<Scope>& scope) {
  if (!online(scope) || scope->warming || scope->job || scope->fetching || scope->ahead.empty()) return;
  const Duration now = appClock().monotonic();
  std::erase_if(scope->warmed, [now](const auto& entry) { return entry.second.until <= now; });
  // Bytes nobody asked for yet give way to the photos the review wants now, oldest first.
  while (scope->warmed.size() >= kWarmedHeld)
    scope->warmed.erase(std::min_element(scope->warmed.begin(), scope->warmed.end(), [](const auto& x, const auto& y) {
      return x.second.until < y.second.until;
    }));
  // A copy, because the element is erased in the next line.
  const CloudAssetInfo next = scope->ahead.front();
  scope->ahead.erase(scope->ahead.begin());
  // Expired while it waited: try the one after it. Each round removes one entry, so this ends with
  // the list.
  if (next.expires <= nowMicros()) return warmNext(scope);
  startWarming(scope, next);
}

// Also used for direct asks, so a fetch has the same form either way and its bytes can outlast an
// ask that gave up.
std::shared_ptr<CloudPeerRtc::Warming> CloudPeerRtc::startWarming(const std::shared_ptr<Scope>& scope,
                                                                  CloudAssetInfo info) {
  auto warming = std::make_shared<Warming>();
  warming->assetId = info.id;
  warming->sha256 = info.sha256;
  warming->started = appClock().monotonic();
  // Set before fetch() begins, which may run some way before it first waits.
  scope->warming = warming;
  warming->result = std::make_shared<SharedOperation<std::optional<QByteArray>>>(
      fetch(shared_from_this(), scope, info.id, info.sha256, info.contentType, options_.firstByteCap));
  [[maybe_unused]] auto settling = afterWarm(shared_from_this(), scope, warming);
  return warming;
}

// Runs when a fetch ends: frees the place, keeps unclaimed bytes for 60 s and goes on with the
// list.
Task<> CloudPeerRtc::afterWarm(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                               std::shared_ptr<Warming> warming) {
  auto waiting = warming->result->wait();
  std::optional<QByteArray> bytes = co_await std::move(waiting);
  if (scope->warming == warming) scope->warming.reset();
  if (!bytes) {
    // A source that failed is skipped for a while: the rest would fail the same way. A photo that
    // no device holds says nothing about the next one.
    if (scope->lastSkip >= warming->started) {
      scope->ahead.clear();
      co_return;
    }
  } else if (!warming->claimed && self->online(scope)) {
    scope->warmed[warming->assetId] = Scope::Warmed{warming->sha256, std::move(*bytes),
                                                    appClock().monotonic() + kWarmedKept};
  }
  if (bytes) {
    // The source ends its side when our acknowledgement arrives; an offer that reached it first
    // would be ignored, costing the whole first-byte limit and half a minute of skipping.
    auto pausing = appClock().sleep(kWarmPause);
    co_await std::move(pausing);
  }
  if (self->scope_ == scope) self->warmNext(scope);
}

// An ask of the asset being fetched ahead: it waits for that fetch instead of starting another,
// within its own budget to the first byte; bytes already flowing are waited for to the end.
Task<std::optional<QByteArray>> CloudPeerRtc::join(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                                                   std::shared_ptr<Warming> warming, Duration budget) {
  // Set before waiting, so that afterWarm() does not store bytes which this ask is about to
  // return.
  warming->claimed = true;
  try {
    auto waiting = waitAtMost(warming->result->wait(), budget, "nearby transfer");
    co_return co_await std::move(waiting);
  } catch (const WaitTimeout&) {
  }
  const std::shared_ptr<Job> job = scope->job;
  // With a budget of 1 s and a first chunk after 0.8 s, the time-out finds `clock` set and the ask
  // waits for the end, which the job's own timer bounds. Without a chunk it gives up.
  if (scope->warming == warming && self->valid(scope, job) && job->mime && job->assetId == warming->assetId &&
      job->clock) {
    auto waiting = warming->result->wait();
    co_return co_await std::move(waiting);
  }
  // Given up: the bytes, if they still come, wait for a later ask.
  warming->claimed = false;
  co_return std::nullopt;
}

// The fetcher's side of the set-up, with a spare or from nothing. It returns once the offer is
// posted; the answer comes in through poll().
Task<> CloudPeerRtc::offer(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                           std::shared_ptr<Job> job, std::shared_ptr<Spare> spare) {
  try {
    if (spare) {
      // Made ahead: the job takes the connection, its channel and what it gathered, and only posts.
      job->peer = spare->peer;
      // From here the events reach the job. No wait lies between this and taking over the gathered
      // candidates, so none is lost.
      self->listenTo(scope, job, job->peer);
      job->localCandidates = std::move(spare->candidates);
      // The spare's candidates count too: with 5 gathered, 11 more may follow.
      job->candidatesSent = std::int64_t(job->localCandidates.size());
      self->receiveData(scope, job, spare->channel);
      auto posting = postLocal(self, scope, job, "offer", std::move(spare->offer));
      co_await std::move(posting);
      self->cancelPoll(scope);
      self->schedule(scope, Duration(0));
      co_return;
    }
    auto creating = create(self, scope, job);
    co_await std::move(creating);
    RtcDataChannelInit init;
    auto opening = job->peer->createDataChannel(kRtcChannelLabel, init);
    std::shared_ptr<RtcDataChannel> channel = co_await std::move(opening);
    if (!self->valid(scope, job)) {
      // The job ended before it knew of this channel, so finish() could not close it.
      channel->close();
      co_return;
    }
    // The handlers have to be in place before the offer leaves, so that no message arrives without
    // one.
    self->receiveData(scope, job, channel);
    auto offering = job->peer->createOffer();
    RtcSessionDescription description = co_await std::move(offering);
    if (!self->valid(scope, job)) co_return;
    auto setting = setLocal(self, scope, job, "offer", std::move(description));
    co_await std::move(setting);
    // The answer is picked up without waiting for the next poll.
    self->cancelPoll(scope);
    self->schedule(scope, Duration(0));
  } catch (...) {
    self->finish(job, std::nullopt);
  }
}

// Receives the photo in a fixed order: one asset message, binary chunks, one end message. Anything
// out of order ends the job instead of being skipped.
void CloudPeerRtc::receiveData(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job,
                               std::shared_ptr<RtcDataChannel> channel) {
  job->channel = channel;
  std::weak_ptr<CloudPeerRtc> weak = weak_from_this();
  std::weak_ptr<Scope> weakScope = scope;
  std::weak_ptr<Job> weakJob = job;
  channel->onState = [weak, weakJob](RtcChannelState state) {
    auto self = weak.lock();
    auto job = weakJob.lock();
    if (self && job && state == RtcChannelState::closed && !job->verifying) self->finish(job, std::nullopt);
  };
  channel->onBinary = [weak, weakScope, weakJob](QByteArray bytes) {
    auto self = weak.lock();
    auto scope = weakScope.lock();
    auto job = weakJob.lock();
    if (!self || !self->valid(scope, job) || job->verifying) return;
    const qsizetype n = bytes.size();
    // For a size of 20,000 the chunks are 16,384 and 3,616 bytes. One byte more, an empty chunk or
    // a chunk before the asset message ends the job.
    if (!job->size || n < 1 || n > kMessageBytes || job->received.size() + n > *job->size) {
      self->finish(job, std::nullopt);
      return;
    }
    job->received.append(bytes);
    self->progress(scope, job, *job->size);
  };
  channel->onText = [weak, weakScope, weakJob](std::string text) {
    auto self = weak.lock();
    auto scope = weakScope.lock();
    auto job = weakJob.lock();
    if (!self || !self->valid(scope, job) || job->verifying) return;
    const std::optional<Json> message = cloudRtcFrame(text);
    // Written with the namespace because the parameter `text` hides the function of that name. An
    // unreadable frame gives an empty kind and so ends the job below.
    const std::string kind = message ? korvel::text(*message, "kind") : std::string();
    if (kind == "asset" && !job->size) {
      const std::optional<std::int64_t> size = optionalInteger(*message, "size");
      const Json& sizeValue = field(*message, "size");
      // Size, ids, digest and type must fit what was asked for before memory is reserved for the
      // announced size.
      if (sizeValue.is_number_integer() && size && *size >= 1 && *size <= kLargestOriginal &&
          korvel::text(*message, "transfer_id") == job->transferId &&
          korvel::text(*message, "asset_id") == job->assetId && korvel::text(*message, "sha256") == job->sha256 &&
          optionalText(*message, "mime") == job->mime) {
        job->size = *size;
        job->received.reserve(qsizetype(*size));
        return;
      }
    } else if (kind == "end" && job->size && job->received.size() == *job->size) {
      job->verifying = true;
      [[maybe_unused]] auto checking = verifyReceived(self, scope, job);
      return;
    }
    self->finish(job, std::nullopt);
  };
}

// Hashes the received bytes on a worker and ends the job with them only if the digest is the one
// asked for; a mismatch or an error ends it with none.
Task<> CloudPeerRtc::verifyReceived(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                                    std::shared_ptr<Job> job) {
  try {
    // QByteArray shares its data, so this copy is cheap and keeps the bytes alive for the worker
    // even if the job goes away.
    const QByteArray bytes = job->received;
    std::function<std::string()> digest = [bytes] { return sha256Hex(bytes); };
    auto hashing = runInShortLivedWorker<std::string>(kRtcWorker, std::move(digest));
    const std::string sha = co_await std::move(hashing);
    if (self->valid(scope, job) && sha == job->sha256) {
      try {
        // Sent before finish(), which closes the channel. A failure is ignored, as the photo is
        // already complete and checked here.
        if (job->channel) job->channel->sendText(R"({"kind":"ack"})");
      } catch (...) {
      }
      if (self->valid(scope, job)) {
        self->finish(job, bytes);
        co_return;
      }
    }
  } catch (...) {
  }
  self->finish(job, std::nullopt);
}

// Answering

Task<> CloudPeerRtc::respond(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                             std::shared_ptr<Job> job, Envelope offer) {
  try {
    auto creating = create(self, scope, job);
    co_await std::move(creating);
    std::weak_ptr<CloudPeerRtc> weak = self;
    std::weak_ptr<Scope> weakScope = scope;
    std::weak_ptr<Job> weakJob = job;
    // Installed before the offer is applied, since the channel can be announced from then on.
    job->peer->onDataChannel = [weak, weakScope, weakJob](std::shared_ptr<RtcDataChannel> channel) {
      auto self = weak.lock();
      if (!self) {
        channel->close();
        return;
      }
      self->takeOfferedChannel(weakScope.lock(), weakJob.lock(), std::move(channel));
    };
    auto applying = setRemote(self, scope, job, std::move(offer));
    co_await std::move(applying);
    if (!self->valid(scope, job)) co_return;
    auto answering = job->peer->createAnswer();
    RtcSessionDescription description = co_await std::move(answering);
    if (!self->valid(scope, job)) co_return;
    // The answer is set here and its post left to the job's signal chain: the poll that brought
    // the offer goes on at once and picks up the fetcher's candidates while the answer travels.
    auto setting = applyLocal(job, "answer", std::move(description));
    std::string cleaned = co_await std::move(setting);
    [[maybe_unused]] auto posting = postAnswer(self, scope, job, std::move(cleaned));
  } catch (...) {
    self->finish(job, std::nullopt);
  }
}

Task<> CloudPeerRtc::postAnswer(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                                std::shared_ptr<Job> job, std::string sdp) {
  try {
    auto posting = postLocal(self, scope, job, "answer", std::move(sdp));
    co_await std::move(posting);
  } catch (...) {
    self->finish(job, std::nullopt);  // a failed post has ended the job already
  }
}

// Takes the one channel the fetcher opened. A channel with another label, a second one or one for
// an ended job is closed.
void CloudPeerRtc::takeOfferedChannel(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job,
                                      std::shared_ptr<RtcDataChannel> channel) {
  if (!valid(scope, job) || channel->label() != kRtcChannelLabel || job->channel) {
    channel->close();
    return;
  }
  job->channel = channel;
  std::weak_ptr<CloudPeerRtc> weak = weak_from_this();
  std::weak_ptr<Scope> weakScope = scope;
  std::weak_ptr<Job> weakJob = job;
  channel->onState = [weak, weakScope, weakJob](RtcChannelState state) {
    auto self = weak.lock();
    auto scope = weakScope.lock();
    auto job = weakJob.lock();
    if (!self || !job) return;
    if (state == RtcChannelState::open && self->valid(scope, job)) {
      [[maybe_unused]] auto sending = send(self, scope, job);
    } else if (state == RtcChannelState::closed) {
      self->finish(job, std::nullopt);
    }
  };
  channel->onText = [weak, weakScope, weakJob](std::string text) {
    auto self = weak.lock();
    auto scope = weakScope.lock();
    auto job = weakJob.lock();
    // An ack counts only after the end message was sent; an earlier one would cut the transfer
    // short.
    if (!self || !self->valid(scope, job) || !job->endSent) return;
    const std::optional<Json> message = cloudRtcFrame(text);
    if (message && korvel::text(*message, "kind") == "ack") self->finish(job, std::nullopt);
  };
  // The fetcher has no binary data to send, so such messages are dropped without ending the job.
  channel->onBinary = [](QByteArray) {};
  // The channel may already be open when it is handed over, and then no open event follows.
  if (channel->state() == RtcChannelState::open) [[maybe_unused]] auto sending = send(shared_from_this(), scope, job);
}

// Waits until `bytes` more fit under the buffer limit, looking every 25 ms. For 131,072 bytes it
// waits while more than 131,072 are queued. It also returns when the job is over, so callers check
// the job afterwards.
Task<> CloudPeerRtc::waitForRoom(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                                 std::shared_ptr<Job> job, std::int64_t bytes) {
  while (job->channel && job->channel->bufferedAmount() > kBufferedLimit - bytes && self->valid(scope, job)) {
    auto pausing = appClock().sleep(kBufferCheck);
    co_await std::move(pausing);
  }
}

// The original checked against the job, and the grant consumed for it; none when either fails.
// Started with the answer, so that neither waits for the channel to open.
Task<std::optional<CloudCachedOriginal>> CloudPeerRtc::prepareSend(std::shared_ptr<CloudPeerRtc> self,
                                                                   std::shared_ptr<Scope> scope,
                                                                   std::shared_ptr<Job> job) {
  auto reading = scope->cache->readCached(job->assetId);
  std::optional<CloudCachedOriginal> original = co_await std::move(reading);
  // Checked before the grant is consumed, so that none is used up for a photo this device could
  // not send.
  if (!original || original->sha256 != job->sha256 || !photoType(original->contentType) ||
      original->expires <= nowMicros() || !self->valid(scope, job))
    co_return std::nullopt;
  auto consuming = call(self, scope, "/api/korvel/rtc/consume",
                        Json{{"device_id", scope->deviceId}, {"transfer_id", job->transferId}}, kCallLimit);
  const Json grant = co_await std::move(consuming);
  const Json& allowed = field(grant, "allowed");
  if (!allowed.is_boolean() || !allowed.get<bool>() || text(grant, "asset_id") != job->assetId ||
      text(grant, "sha256") != job->sha256)
    co_return std::nullopt;
  co_return original;
}

// Sends the asset message, the chunks and the end message, then leaves the job open for the
// fetcher's ack.
Task<> CloudPeerRtc::send(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                          std::shared_ptr<Job> job) {
  if (job->sending || !self->valid(scope, job)) co_return;
  job->sending = true;
  try {
    if (!job->original)
      job->original =
          std::make_shared<SharedOperation<std::optional<CloudCachedOriginal>>>(prepareSend(self, scope, job));
    auto preparing = job->original->wait();
    const std::optional<CloudCachedOriginal> original = co_await std::move(preparing);
    if (!original) {
      self->finish(job, std::nullopt);
      co_return;
    }
    if (!self->valid(scope, job) || !job->channel) co_return;
    const QByteArray& bytes = original->bytes;
    const std::int64_t size = bytes.size();
    job->channel->sendText(writeJson(Json{{"kind", "asset"},
                                          {"transfer_id", job->transferId},
                                          {"asset_id", job->assetId},
                                          {"sha256", job->sha256},
                                          {"mime", original->contentType},
                                          {"size", size}}));
    for (qsizetype offset = 0; offset < bytes.size(); offset += kMessageBytes) {
      // True at offsets 0, 131,072, 262,144 and so on, before each run of 8 messages.
      if (offset % kFlowEvery == 0) {
        // Room for the next 131,072 bytes under the limit: waiting only while the buffer is above
        // the limit itself would let it reach 393,216 bytes before the next check.
        co_await waitForRoom(self, scope, job, kFlowEvery);
      }
      if (!self->valid(scope, job) || !job->channel) co_return;
      job->channel->sendBinary(bytes.mid(offset, kMessageBytes));
      // The first chunk starts the job's clock; from then on the stall limit replaces the
      // first-byte limit.
      self->progress(scope, job, size);
    }
    // The end message counts against the limit too: after a last full run of chunks it would
    // otherwise go out over it.
    const std::string end = R"({"kind":"end"})";
    co_await waitForRoom(self, scope, job, static_cast<std::int64_t>(end.size()));
    if (!self->valid(scope, job) || !job->channel) co_return;
    // No further progress() follows, so the timer of the last chunk still runs and ends the job if
    // no ack comes.
    job->endSent = true;
    job->channel->sendText(end);
  } catch (...) {
    self->finish(job, std::nullopt);
  }
}

}  // namespace korvel
