#pragma once
// WebRTC as the peer transfer uses it: peer connections without media, a labelled reliable
// ordered data channel, offer and answer, local and remote descriptions, trickled ICE candidates,
// connection and channel states and the channel's buffered amount. The executable registers the
// platform's engine; tests a fake.
//
// Every event handler runs on the UI event loop, never inside a call of the same object, and never
// after `close`. Operations that wait resolve on the UI loop too.

#include "base/json.h"
#include "base/task.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct RtcConfiguration {
  std::vector<std::string> iceServers;  // STUN or TURN URLs; none here
  int iceCandidatePoolSize = 0;
  std::string bundlePolicy = "max-bundle";
  std::string sdpSemantics = "unified-plan";
};

struct RtcSessionDescription {
  std::string type;  // "offer" or "answer"
  std::string sdp;
};

struct RtcIceCandidate {
  std::string candidate;  // "candidate:..." without "a="
  std::optional<std::string> sdpMid;
  std::optional<std::int64_t> sdpMLineIndex;
};

enum class RtcConnectionState { fresh, connecting, connected, disconnected, failed, closed };
enum class RtcChannelState { connecting, open, closing, closed };

struct RtcDataChannelInit {
  bool ordered = true;
  std::optional<int> maxPacketLifeTime;  // none: no lifetime limit
  std::optional<int> maxRetransmits;     // none: retransmitted until delivered
  std::string protocol = "sctp";
  bool negotiated = false;
};

class RtcDataChannel {
 public:
  virtual ~RtcDataChannel() = default;
  virtual std::string label() const = 0;
  virtual RtcChannelState state() const = 0;
  // Bytes queued for sending and not yet handed to the network.
  virtual std::int64_t bufferedAmount() const = 0;
  // Throw std::runtime_error when the channel cannot take the message.
  virtual void sendText(const std::string& text) = 0;
  virtual void sendBinary(const QByteArray& bytes) = 0;
  virtual void close() = 0;

  std::function<void(RtcChannelState)> onState;
  std::function<void(std::string)> onText;
  std::function<void(QByteArray)> onBinary;
};

class RtcPeerConnection {
 public:
  virtual ~RtcPeerConnection() = default;
  virtual Task<std::shared_ptr<RtcDataChannel>> createDataChannel(std::string label, RtcDataChannelInit init) = 0;
  virtual Task<RtcSessionDescription> createOffer() = 0;
  virtual Task<RtcSessionDescription> createAnswer() = 0;
  virtual Task<> setLocalDescription(RtcSessionDescription description) = 0;
  virtual Task<> setRemoteDescription(RtcSessionDescription description) = 0;
  virtual Task<> addCandidate(RtcIceCandidate candidate) = 0;
  virtual RtcConnectionState connectionState() const = 0;
  // Stops every event at once; the connection is unusable afterwards.
  virtual void close() = 0;
  // Releases what the connection holds; may take a while, and never blocks the UI loop.
  virtual Task<> dispose() = 0;

  std::function<void(RtcIceCandidate)> onIceCandidate;
  std::function<void(RtcConnectionState)> onConnectionState;
  std::function<void(std::shared_ptr<RtcDataChannel>)> onDataChannel;
};

// Creates a peer connection with the configuration and the constraints (a JSON object).
using RtcPeerConnectionFactory =
    std::function<Task<std::shared_ptr<RtcPeerConnection>>(RtcConfiguration configuration, Json constraints)>;

class WebRtcEngine {
 public:
  virtual ~WebRtcEngine() = default;
  virtual Task<std::shared_ptr<RtcPeerConnection>> createPeerConnection(RtcConfiguration configuration,
                                                                        Json constraints) = 0;
  // Makes ready, off the UI loop, what every connection of the process shares (the engine itself and
  // its DTLS certificate), so that the first connection does not wait for it. Returns at once.
  virtual void prepare() {}
};

}  // namespace korvel
