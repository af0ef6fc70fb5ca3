#pragma once
// Moves one full-size original at a time between two signed-in devices of the account over a
// WebRTC data channel on the local network. The account server only relays the signalling under
// "/api/korvel/rtc" (registration with the cached asset ids, look-up, grant, offer, answer and
// candidates, consumption of the grant); the bytes never pass through it. No STUN or TURN server
// is used and only host candidates on private addresses or mDNS names are sent or accepted.
//
// Every device is both a source (it answers offers for originals its media cache holds) and a
// fetcher (`receive`, the media cache's peer hook): the fetcher checks the bytes' SHA-256 against
// the granted digest before it acknowledges them. One job per device at a time, either way.
// Everything runs on the UI loop; a callback of an ended job or an old scope does nothing.

#include "base/clock.h"
#include "base/json.h"
#include "base/platform/web_rtc.h"
#include "base/task.h"
#include "cloud_workspace/cloud_media_cache.h"

#include <QByteArray>

#include <functional>
#include <vector>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace korvel {

inline constexpr const char* kRtcPaused = "Nearby transfer paused.";
inline constexpr const char* kRtcRegistrationUnavailable = "Nearby registration unavailable.";
inline constexpr const char* kRtcEnded = "Nearby transfer ended.";
inline constexpr const char* kRtcInvalidLocal = "Invalid local data description.";
inline constexpr const char* kRtcInvalidRemote = "Invalid nearby data description.";
inline constexpr const char* kRtcChannelLabel = "korvel-media-v1";

// A host candidate on a private address or an mDNS name; anything else is refused.
bool korvelRtcLocalCandidate(const Json& line);
bool korvelRtcLocalCandidate(const std::string& line);
// The description without candidates, if it is of the expected kind and carries exactly one data
// channel section and a SHA-256 fingerprint; its lines joined with CR LF.
std::optional<std::string> korvelRtcDataSdp(const Json& type, const Json& sdp, const std::string& expected);

// One item of a signalling poll's `messages`, as accepted: ids and digest of their forms, a known
// kind, a map as payload and an expiry after now.
struct CloudRtcEnvelope {
  std::string transferId;
  std::string sourceDeviceId;
  std::string targetDeviceId;
  std::string assetId;
  std::string sha256;
  std::string kind;  // "offer", "answer", "candidate" or "close"
  Json payload;
};
// The envelope, or none when any of its checks fails.
std::optional<CloudRtcEnvelope> parseCloudRtcEnvelope(const Json& value);
// A data channel's text message read as a frame: at most 1,400 characters that decode to a map.
std::optional<Json> cloudRtcFrame(const std::string& text);

struct CloudPeerRtcOptions {
  // The session's identity; the process's session when null.
  std::function<CloudMediaSession()> session;
  // One account-server call (GET without a body); the process's session's `request` when null.
  std::function<Task<Json>(std::string path, std::optional<Json> body)> request;
  // Calls `changed` at every identity change of the session until the returned function runs.
  std::function<std::function<void()>(std::function<void()> changed)> watchIdentity;
  RtcPeerConnectionFactory peerConnectionFactory;
  // Called at every `start`: readies, off the UI loop, what the engine's first connection would
  // otherwise make itself (its DTLS certificate). Optional.
  std::function<void()> prepareEngine;
  // The longest a transfer may take to its first byte, on either side. Three seconds keeps a miss
  // cheap for the media cache; a test on a loaded machine may give the handshake longer.
  Duration firstByteCap = std::chrono::seconds(3);
};

class CloudPeerRtc : public std::enable_shared_from_this<CloudPeerRtc> {
  struct Token {};

 public:
  struct Scope;
  struct Job;
  struct Warming;
  struct Spare;
  using Envelope = CloudRtcEnvelope;

  static std::shared_ptr<CloudPeerRtc> create(CloudPeerRtcOptions options);
  CloudPeerRtc(Token, CloudPeerRtcOptions options);
  ~CloudPeerRtc();
  CloudPeerRtc(const CloudPeerRtc&) = delete;
  CloudPeerRtc& operator=(const CloudPeerRtc&) = delete;

  // Binds the transfer to the current account session and `cache`, and becomes its peer hook.
  void start(std::shared_ptr<CloudMediaCache> cache);
  void setForeground(bool foreground);
  // Ends the scope and the job in progress; `start` may bind again afterwards.
  void dispose();

  // The media cache's peer hook: the verified bytes, or none when nothing was delivered.
  Task<std::optional<QByteArray>> receive(std::string assetId, std::string sha256, std::string contentType,
                                          std::int64_t expires, Duration firstByteTimeout = std::chrono::seconds(3));

  // The review will soon ask for these originals, in this order: fetches them ahead, one after
  // another as the one-job rule allows, so that asking for one rides the transfer under way or
  // takes its verified bytes at once. Replaces the list given before; a fetch that delivers
  // nothing ends the list.
  void warm(std::vector<CloudAssetInfo> ahead);

  // A review opened on these originals (the shown one first): what does not depend on the photo
  // asked for is set up now. The devices that hold them are looked up once and kept for a while,
  // and a connection with its channel, its offer and its candidates waits for the first fetch.
  void prepare(std::vector<std::string> assetIds);

  // What the scope holds (tests).
  bool started() const { return scope_ != nullptr; }
  bool foreground() const { return foreground_; }
  std::optional<std::string> deviceId() const;
  std::set<std::string> advertised() const;
  bool hasJob() const;
  // The asset being fetched ahead, and the ones whose verified bytes are held for their ask.
  std::optional<std::string> warming() const;
  std::set<std::string> warmed() const;
  // A connection is set up and waits for the next fetch.
  bool spareReady() const;

 private:
  bool active(const std::shared_ptr<Scope>& scope) const;
  bool online(const std::shared_ptr<Scope>& scope) const;
  bool valid(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job) const;
  void identityChanged();
  void schedule(const std::shared_ptr<Scope>& scope, Duration delay);
  void cancelPoll(const std::shared_ptr<Scope>& scope);
  std::shared_ptr<Job> newJob(const std::shared_ptr<Scope>& scope, std::string transferId, std::string deviceId,
                              std::string assetId, std::string sha256, std::optional<std::string> mime,
                              Duration firstByteLimit);
  void progress(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job, std::int64_t size);
  // Takes the job by value: callers pass the scope's own pointer, which this clears.
  void finish(std::shared_ptr<Job> job, std::optional<QByteArray> bytes);
  void receiveData(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job,
                   std::shared_ptr<RtcDataChannel> channel);
  void takeOfferedChannel(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job,
                          std::shared_ptr<RtcDataChannel> channel);
  void localCandidate(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job, RtcIceCandidate candidate);
  void listenTo(const std::shared_ptr<Scope>& scope, const std::shared_ptr<Job>& job,
                const std::shared_ptr<RtcPeerConnection>& peer);
  void dropSpare(const std::shared_ptr<Scope>& scope);
  static Task<> makeSpare(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope);
  static Task<> lookAhead(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::string assetId);

  static Task<Json> call(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::string path,
                         std::optional<Json> body, Duration limit);
  static Task<> registerOn(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope);
  static Task<> registerNow(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope);
  static Task<> poll(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope);
  static Task<> signalReceived(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, Envelope envelope);
  static Task<std::optional<QByteArray>> receiveOn(std::shared_ptr<CloudPeerRtc> self, std::string assetId,
                                                   std::string sha256, std::string contentType, std::int64_t expires,
                                                   Duration firstByteTimeout);
  // Steps 1 to 8 of a fetch; the caller has checked the arguments and set `fetching`.
  static Task<std::optional<QByteArray>> fetch(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                                               std::string assetId, std::string sha256, std::string contentType,
                                               Duration budget);
  void warmNext(const std::shared_ptr<Scope>& scope);
  // Fetches `info` under the full first-byte cap; asks join it, bytes nobody took are held.
  std::shared_ptr<Warming> startWarming(const std::shared_ptr<Scope>& scope, CloudAssetInfo info);
  static Task<> afterWarm(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                         std::shared_ptr<Warming> warming);
  static Task<std::optional<QByteArray>> join(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                                              std::shared_ptr<Warming> warming, Duration budget);
  static Task<> create(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::shared_ptr<Job> job);
  static Task<> post(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::shared_ptr<Job> job,
                     std::string kind, Json payload);
  // Cleans and sets the local description; the cleaned text, to be posted.
  static Task<std::string> applyLocal(std::shared_ptr<Job> job, std::string kind, RtcSessionDescription description);
  static Task<> setLocal(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::shared_ptr<Job> job,
                         std::string kind, RtcSessionDescription description);
  static Task<> setRemote(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::shared_ptr<Job> job,
                          Envelope envelope);
  static Task<> postLocal(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::shared_ptr<Job> job,
                          std::string kind, std::string sdp);
  static Task<> postAnswer(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::shared_ptr<Job> job,
                           std::string sdp);
  static Task<> postCandidate(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                              std::shared_ptr<Job> job, Json candidate);
  static Task<> offer(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::shared_ptr<Job> job,
                      std::shared_ptr<Spare> spare);
  static Task<> respond(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::shared_ptr<Job> job,
                        Envelope offer);
  static Task<std::optional<CloudCachedOriginal>> prepareSend(std::shared_ptr<CloudPeerRtc> self,
                                                              std::shared_ptr<Scope> scope, std::shared_ptr<Job> job);
  static Task<> send(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope, std::shared_ptr<Job> job);
  // Waits until `bytes` more fit under the channel's buffer limit, or the job ends.
  static Task<> waitForRoom(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                            std::shared_ptr<Job> job, std::int64_t bytes);
  static Task<> verifyReceived(std::shared_ptr<CloudPeerRtc> self, std::shared_ptr<Scope> scope,
                               std::shared_ptr<Job> job);
  static Task<> closePeer(std::shared_ptr<RtcPeerConnection> peer, std::shared_ptr<RtcDataChannel> channel);

  CloudPeerRtcOptions options_;
  std::shared_ptr<Scope> scope_;
  bool foreground_ = true;
  std::function<void()> stopWatching_;
};

}  // namespace korvel
