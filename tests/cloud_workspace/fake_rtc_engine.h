#pragma once
// An in-process WebRTC engine for the peer transfer's tests. Two of its connections link once both
// have a local and a remote description naming each other and each has been given a remote
// candidate: the offerer's channels then appear on the answerer, both sides open, and messages
// cross on later turns of the event loop. A channel's buffered amount grows with every send and
// shrinks when the message is delivered; holding delivery keeps it high. Every event is posted.

#include "base/event_loop.h"
#include "base/platform/web_rtc.h"

#include <QByteArray>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace korvel::testing {

class FakeRtcPeer;

class FakeRtcChannel final : public RtcDataChannel, public std::enable_shared_from_this<FakeRtcChannel> {
 public:
  using Message = std::variant<std::string, QByteArray>;

  FakeRtcChannel(std::string label, RtcDataChannelInit init) : init(std::move(init)), label_(std::move(label)) {}

  std::string label() const override { return label_; }
  RtcChannelState state() const override { return state_; }
  std::int64_t bufferedAmount() const override { return buffered_; }
  void sendText(const std::string& text) override { send(text, std::int64_t(text.size())); }
  void sendBinary(const QByteArray& bytes) override { send(bytes, bytes.size()); }
  void close() override {
    if (state_ == RtcChannelState::closed) return;
    closedLocally = true;
    setState(RtcChannelState::closed);
    if (auto other = remote.lock()) other->setState(RtcChannelState::closed);
  }

  // What the channel was asked to send, in order.
  std::vector<Message> sent;
  std::int64_t largestBuffered = 0;
  bool closedLocally = false;
  // While set, sent messages stay buffered until `release`.
  bool holdDelivery = false;
  RtcDataChannelInit init;
  std::weak_ptr<FakeRtcChannel> remote;

  // Delivers the oldest `count` held messages and keeps holding the rest.
  void releaseFirst(std::size_t count) {
    for (; count > 0 && !held_.empty(); --count) {
      deliver(std::move(held_.front()));
      held_.pop_front();
    }
  }
  void release() {
    holdDelivery = false;
    while (!held_.empty()) {
      deliver(std::move(held_.front()));
      held_.pop_front();
    }
  }
  // As if the other side sent it.
  void arriveText(std::string text) {
    auto self = weak_from_this();
    postToEventLoop([self, text] {
      if (auto channel = self.lock(); channel && channel->state_ == RtcChannelState::open && channel->onText)
        channel->onText(text);
    });
  }
  void arriveBinary(QByteArray bytes) {
    auto self = weak_from_this();
    postToEventLoop([self, bytes] {
      if (auto channel = self.lock(); channel && channel->state_ == RtcChannelState::open && channel->onBinary)
        channel->onBinary(bytes);
    });
  }
  void setState(RtcChannelState state) {
    if (state_ == state) return;
    state_ = state;
    auto self = weak_from_this();
    postToEventLoop([self, state] {
      if (auto channel = self.lock(); channel && channel->onState) channel->onState(state);
    });
  }

 private:
  void send(Message message, std::int64_t size) {
    if (state_ != RtcChannelState::open) throw std::runtime_error("The channel is not open.");
    sent.push_back(message);
    buffered_ += size;
    largestBuffered = std::max(largestBuffered, buffered_);
    if (holdDelivery) {
      held_.push_back(std::move(message));
      return;
    }
    deliver(std::move(message));
  }
  void deliver(Message message) {
    auto self = weak_from_this();
    postToEventLoop([self, message] {
      auto channel = self.lock();
      if (!channel) return;
      channel->buffered_ -= std::visit([](const auto& m) { return std::int64_t(m.size()); }, message);
      auto other = channel->remote.lock();
      if (!other || other->state_ != RtcChannelState::open) return;
      if (const auto* text = std::get_if<std::string>(&message)) {
        if (other->onText) other->onText(*text);
      } else if (other->onBinary) {
        other->onBinary(std::get<QByteArray>(message));
      }
    });
  }

  std::string label_;
  RtcChannelState state_ = RtcChannelState::connecting;
  std::int64_t buffered_ = 0;
  std::deque<Message> held_;
};

class FakeRtcNetwork {
 public:
  std::vector<std::shared_ptr<FakeRtcPeer>> peers;
  std::vector<RtcConfiguration> configurations;
  // The candidate lines each connection gathers after its local description is set.
  std::function<std::vector<std::string>(int id)> gathered = [](int id) {
    return std::vector<std::string>{
        "candidate:1 1 UDP 2015363327 10.77.0." + std::to_string(id) + " 4000" + std::to_string(id) + " typ host",
        "candidate:2 1 UDP 1686052607 203.0.113.5 5000" + std::to_string(id) + " typ srflx raddr 0.0.0.0 rport 0"};
  };
  // A new connection fails to be made.
  bool refuse = false;
  // The answerer's channels hold what they send from the start (see FakeRtcChannel::holdDelivery).
  bool holdAnswered = false;
  // While set, no two connections link: their channels stay connecting.
  bool holdLinks = false;

  RtcPeerConnectionFactory factory();
  FakeRtcPeer* byUfrag(const std::string& sdp);
};

class FakeRtcPeer final : public RtcPeerConnection, public std::enable_shared_from_this<FakeRtcPeer> {
 public:
  FakeRtcPeer(FakeRtcNetwork& network, int id) : id(id), network_(network) {}

  const int id;
  std::optional<RtcSessionDescription> local;
  std::optional<RtcSessionDescription> remote;
  std::vector<RtcIceCandidate> added;
  std::vector<std::shared_ptr<FakeRtcChannel>> channels;
  bool closed = false;
  bool disposed = false;
  bool linked = false;
  // The description texts this connection makes: an offer or answer with one data channel
  // section, a fingerprint, and a candidate line that the transfer must strip.
  std::string sdp() const {
    std::string hex;
    for (int i = 0; i < 32; ++i) hex += (i ? ":" : "") + std::string(i == 0 ? "AB" : "0") + (i == 0 ? "" : std::to_string(id % 10));
    return "v=0\r\no=- " + std::to_string(id) + " 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
           "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:fake" +
           std::to_string(id) + "\r\na=fingerprint:sha-256 " + hex +
           "\r\na=setup:actpass\r\na=mid:0\r\na=sctp-port:5000\r\na=candidate:9 1 UDP 1 10.77.0.9 9 typ host\r\n"
           "a=end-of-candidates\r\n";
  }

  Task<std::shared_ptr<RtcDataChannel>> createDataChannel(std::string label, RtcDataChannelInit init) override {
    auto channel = std::make_shared<FakeRtcChannel>(std::move(label), std::move(init));
    channels.push_back(channel);
    co_return channel;
  }
  Task<RtcSessionDescription> createOffer() override { co_return RtcSessionDescription{"offer", sdp()}; }
  Task<RtcSessionDescription> createAnswer() override {
    if (!remote) throw std::runtime_error("No remote description.");
    co_return RtcSessionDescription{"answer", sdp()};
  }
  Task<> setLocalDescription(RtcSessionDescription description) override {
    local = description;
    auto self = weak_from_this();
    for (const std::string& line : network_.gathered(id))
      postToEventLoop([self, line] {
        auto peer = self.lock();
        if (peer && !peer->closed && peer->onIceCandidate) peer->onIceCandidate(RtcIceCandidate{line, "0", 0});
      });
    link();
    co_return;
  }
  Task<> setRemoteDescription(RtcSessionDescription description) override {
    if (description.sdp.find("a=candidate") != std::string::npos) throw std::runtime_error("Candidates in the SDP.");
    remote = description;
    link();
    co_return;
  }
  Task<> addCandidate(RtcIceCandidate candidate) override {
    if (!remote) throw std::runtime_error("No remote description.");
    added.push_back(std::move(candidate));
    link();
    co_return;
  }
  RtcConnectionState connectionState() const override { return state_; }
  void close() override { closed = true; }
  Task<> dispose() override {
    disposed = true;
    co_return;
  }

  // Links now if it would have linked while the network held links.
  void relink() { link(); }
  // As the engine reports a failed connection.
  void fail() {
    state_ = RtcConnectionState::failed;
    auto self = weak_from_this();
    postToEventLoop([self] {
      if (auto peer = self.lock(); peer && !peer->closed && peer->onConnectionState)
        peer->onConnectionState(RtcConnectionState::failed);
    });
  }
  // A data channel the other side opened, as the engine hands it over.
  void arriveChannel(std::shared_ptr<FakeRtcChannel> channel) {
    auto self = weak_from_this();
    postToEventLoop([self, channel] {
      if (auto peer = self.lock(); peer && !peer->closed && peer->onDataChannel) peer->onDataChannel(channel);
    });
  }

 private:
  void link() {
    if (linked || network_.holdLinks || !local || !remote || added.empty()) return;
    FakeRtcPeer* other = network_.byUfrag(remote->sdp);
    if (!other || other->linked || !other->local || !other->remote || other->added.empty()) return;
    if (network_.byUfrag(other->remote->sdp) != this) return;
    linked = other->linked = true;
    state_ = other->state_ = RtcConnectionState::connected;
    FakeRtcPeer* offerer = local->type == "offer" ? this : other;
    FakeRtcPeer* answerer = offerer == this ? other : this;
    for (const auto& channel : offerer->channels) {
      auto counterpart = std::make_shared<FakeRtcChannel>(channel->label(), channel->init);
      answerer->channels.push_back(counterpart);
      counterpart->remote = channel;
      counterpart->holdDelivery = network_.holdAnswered;
      channel->remote = counterpart;
      answerer->arriveChannel(counterpart);
      channel->setState(RtcChannelState::open);
      counterpart->setState(RtcChannelState::open);
    }
  }

  FakeRtcNetwork& network_;
  RtcConnectionState state_ = RtcConnectionState::fresh;
};

inline FakeRtcPeer* FakeRtcNetwork::byUfrag(const std::string& sdp) {
  const auto at = sdp.find("a=ice-ufrag:fake");
  if (at == std::string::npos) return nullptr;
  const int id = std::stoi(sdp.substr(at + 16));
  for (const auto& peer : peers)
    if (peer->id == id) return peer.get();
  return nullptr;
}

inline RtcPeerConnectionFactory FakeRtcNetwork::factory() {
  return [this](RtcConfiguration configuration, Json) -> Task<std::shared_ptr<RtcPeerConnection>> {
    return [](FakeRtcNetwork* network, RtcConfiguration configuration) -> Task<std::shared_ptr<RtcPeerConnection>> {
      if (network->refuse) throw std::runtime_error("No connection.");
      network->configurations.push_back(configuration);
      auto peer = std::make_shared<FakeRtcPeer>(*network, int(network->peers.size()) + 1);
      network->peers.push_back(peer);
      co_return peer;
    }(this, std::move(configuration));
  };
}

}  // namespace korvel::testing
