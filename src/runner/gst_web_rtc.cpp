#include "runner/gst_web_rtc.h"

#include "base/completer.h"
#include "runtime/short_lived_worker.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMetaObject>
#include <QObject>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvel {

namespace {

using namespace std::chrono_literals;

// How long a closed connection keeps sending before its pipeline stops.
constexpr auto kLinger = 100ms;
// The pacing of ICE connectivity checks, in milliseconds: the smallest the ICE rules allow.
constexpr unsigned kCheckPacingMs = 5;

// Hands work from GStreamer's threads to the UI loop until it is closed. The relay object lives on
// the UI thread; a closed mailbox drops what arrives later.
class Mailbox {
 public:
  // Made on the UI thread.
  Mailbox() : relay_(new QObject) {}
  ~Mailbox() { close(); }

  void post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!relay_) return;
    QMetaObject::invokeMethod(relay_, std::move(work), Qt::QueuedConnection);
  }
  // On the UI thread.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!relay_) return;
    relay_->deleteLater();
    relay_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* relay_;
};

using MailboxHandle = std::shared_ptr<Mailbox>;

// User data of one signal connection: a handle to the mailbox, released with the connection.
MailboxHandle* handleFor(const MailboxHandle& mailbox) { return new MailboxHandle(mailbox); }
void releaseHandle(gpointer data, GClosure*) { delete static_cast<MailboxHandle*>(data); }

void ensureGstreamer() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      failure = error ? error->message : "GStreamer could not start.";
      if (error) g_error_free(error);
    }
  });
  if (!failure.empty()) throw std::runtime_error(failure);
}

std::string sdpText(GstWebRTCSessionDescription* description) {
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string copy = text ? text : "";
  g_free(text);
  return copy;
}

RtcConnectionState toConnectionState(GstWebRTCPeerConnectionState state) {
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return RtcConnectionState::fresh;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return RtcConnectionState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return RtcConnectionState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return RtcConnectionState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return RtcConnectionState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return RtcConnectionState::closed;
  }
  return RtcConnectionState::failed;
}

RtcChannelState channelState(GstWebRTCDataChannelState state) {
  switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return RtcChannelState::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return RtcChannelState::closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED: return RtcChannelState::closed;
    default: return RtcChannelState::connecting;
  }
}

// The SHA-256 fingerprints a session description names for its DTLS certificate, as bytes.
std::vector<QByteArray> sdpFingerprints(const std::string& sdp) {
  static const std::string prefix = "a=fingerprint:sha-256 ";
  std::vector<QByteArray> found;
  std::size_t start = 0;
  while (start < sdp.size()) {
    std::size_t end = sdp.find('\n', start);
    if (end == std::string::npos) end = sdp.size();
    std::string line = sdp.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > prefix.size() && line.compare(0, prefix.size(), prefix) == 0) {
      const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(line.substr(prefix.size())));
      if (bytes.size() == 32) found.push_back(bytes);
    }
    start = end + 1;
  }
  return found;
}

// The SHA-256 of the DER certificate in a PEM text; empty when there is none.
QByteArray pemFingerprint(const std::string& pem) {
  static const std::string begin = "-----BEGIN CERTIFICATE-----";
  static const std::string end = "-----END CERTIFICATE-----";
  const std::size_t from = pem.find(begin);
  const std::size_t to = from == std::string::npos ? std::string::npos : pem.find(end, from);
  if (to == std::string::npos) return {};
  const QByteArray der = QByteArray::fromBase64(
      QByteArray::fromStdString(pem.substr(from + begin.size(), to - from - begin.size())).simplified().replace(' ', ""),
      QByteArray::AbortOnBase64DecodingErrors);
  if (der.isEmpty()) return {};
  return QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

// Whether a connection's peer proved the certificate its description named. Shared by the
// connection and its channels, on the UI loop: a channel opens only once the peer is trusted.
struct PeerTrust {
  bool trusted = false;
  bool refused = false;
  std::vector<std::function<void()>> waiting;  // channels' opens held until the check
  void settle(bool ok) {
    if (trusted || refused) return;
    (ok ? trusted : refused) = true;
    auto held = std::move(waiting);
    waiting.clear();
    for (auto& run : held) run();
  }
};

// What a promise answered, copied on the thread that answered it.
struct PromiseReply {
  std::string error;
  std::optional<RtcSessionDescription> description;
};

class GstChannel final : public RtcDataChannel, public std::enable_shared_from_this<GstChannel> {
 public:
  // Takes a reference of `channel`.
  GstChannel(GstWebRTCDataChannel* channel, std::shared_ptr<PeerTrust> trust)
      : channel_(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel))), trust_(std::move(trust)) {
    gchar* label = nullptr;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(channel_, "label", &label, "ready-state", &state, nullptr);
    label_ = label ? label : "";
    g_free(label);
    state_ = channelState(state) == RtcChannelState::open ? RtcChannelState::connecting : channelState(state);
  }
  ~GstChannel() override {
    mailbox_->close();
    // webrtcbin may keep the channel object after us: its handlers must not keep our mailbox.
    for (gulong handler : handlers_) g_signal_handler_disconnect(channel_, handler);
    GstWebRTCDataChannel* channel = channel_;
    // The last reference may take the channel's lock: drop it off the UI loop.
    std::function<void()> drop = [channel] { g_object_unref(channel); };
    [[maybe_unused]] auto dropping = runInShortLivedWorker<void>(QStringLiteral("Korvel WebRTC"), std::move(drop));
  }

  // Connects the channel's signals; events reach the handlers on the UI loop.
  void listen() {
    std::weak_ptr<GstChannel> weak = weak_from_this();
    auto onOpen = +[](GstWebRTCDataChannel*, gpointer data) {
      post(data, [](GstChannel& c) { c.changed(RtcChannelState::open); });
    };
    auto onClose = +[](GstWebRTCDataChannel*, gpointer data) {
      post(data, [](GstChannel& c) { c.changed(RtcChannelState::closed); });
    };
    auto onError = +[](GstWebRTCDataChannel*, GError*, gpointer data) {
      post(data, [](GstChannel& c) { c.changed(RtcChannelState::closed); });
    };
    auto onText = +[](GstWebRTCDataChannel*, gchar* text, gpointer data) {
      std::string copy = text ? text : "";
      post(data, [copy](GstChannel& c) {
        if (c.state_ == RtcChannelState::open && c.onText) c.onText(copy);
      });
    };
    auto onData = +[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
      gsize size = 0;
      const void* raw = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
      QByteArray copy(static_cast<const char*>(raw), qsizetype(size));
      post(data, [copy](GstChannel& c) {
        if (c.state_ == RtcChannelState::open && c.onBinary) c.onBinary(copy);
      });
    };
    connect("on-open", G_CALLBACK(onOpen), weak);
    connect("on-close", G_CALLBACK(onClose), weak);
    connect("on-error", G_CALLBACK(onError), weak);
    connect("on-message-string", G_CALLBACK(onText), weak);
    connect("on-message-data", G_CALLBACK(onData), weak);
    // It may have opened before the handlers were connected.
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(channel_, "ready-state", &state, nullptr);
    if (channelState(state) != state_) {
      const RtcChannelState now = channelState(state);
      std::weak_ptr<GstChannel> self = weak;
      mailbox_->post([self, now] {
        if (auto c = self.lock()) c->changed(now);
      });
    }
  }

  std::string label() const override { return label_; }
  RtcChannelState state() const override { return state_; }
  std::int64_t bufferedAmount() const override {
    guint64 amount = 0;
    g_object_get(channel_, "buffered-amount", &amount, nullptr);
    return std::int64_t(amount);
  }
  void sendText(const std::string& text) override {
    if (state_ != RtcChannelState::open) throw std::runtime_error("The data channel is not open.");
    GError* error = nullptr;
    if (!gst_webrtc_data_channel_send_string_full(channel_, text.c_str(), &error)) fail(error);
  }
  void sendBinary(const QByteArray& bytes) override {
    if (state_ != RtcChannelState::open) throw std::runtime_error("The data channel is not open.");
    GBytes* data = g_bytes_new(bytes.constData(), gsize(bytes.size()));
    GError* error = nullptr;
    const gboolean sent = gst_webrtc_data_channel_send_data_full(channel_, data, &error);
    g_bytes_unref(data);
    if (!sent) fail(error);
  }
  void close() override {
    if (state_ == RtcChannelState::closed) return;
    state_ = RtcChannelState::closed;
    gst_webrtc_data_channel_close(channel_);
  }

 private:
  struct Target {
    MailboxHandle mailbox;
    std::weak_ptr<GstChannel> channel;
  };

  static void post(gpointer data, std::function<void(GstChannel&)> work) {
    auto* target = static_cast<Target*>(data);
    std::weak_ptr<GstChannel> channel = target->channel;
    target->mailbox->post([channel, work] {
      if (auto c = channel.lock()) work(*c);
    });
  }
  void connect(const char* signal, GCallback callback, std::weak_ptr<GstChannel> weak) {
    auto* target = new Target{mailbox_, std::move(weak)};
    handlers_.push_back(g_signal_connect_data(
        channel_, signal, callback, target, [](gpointer data, GClosure*) { delete static_cast<Target*>(data); },
        GConnectFlags(0)));
  }
  void changed(RtcChannelState state) {
    if (state_ == RtcChannelState::closed || state_ == state) return;
    if (state == RtcChannelState::open && !trust_->trusted) {
      // Held until the peer's certificate is checked; a refused peer's channel closes instead.
      if (trust_->refused) return refuse();
      std::weak_ptr<GstChannel> weak = weak_from_this();
      trust_->waiting.push_back([weak] {
        if (auto c = weak.lock()) c->trust_->trusted ? c->changed(RtcChannelState::open) : c->refuse();
      });
      return;
    }
    state_ = state;
    if (onState) onState(state);
  }
  void refuse() {
    if (state_ == RtcChannelState::closed) return;
    gst_webrtc_data_channel_close(channel_);
    state_ = RtcChannelState::closed;
    if (onState) onState(RtcChannelState::closed);
  }
  [[noreturn]] static void fail(GError* error) {
    const std::string message = error ? error->message : "The data channel refused the message.";
    if (error) g_error_free(error);
    throw std::runtime_error(message);
  }

  GstWebRTCDataChannel* channel_;
  std::shared_ptr<PeerTrust> trust_;
  MailboxHandle mailbox_ = std::make_shared<Mailbox>();
  std::vector<gulong> handlers_;
  std::string label_;
  RtcChannelState state_ = RtcChannelState::connecting;
};

class GstPeer final : public RtcPeerConnection, public std::enable_shared_from_this<GstPeer> {
 public:
  GstPeer() {
    pipeline_ = gst_pipeline_new(nullptr);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!pipeline_ || !webrtc_) {
      if (webrtc_) gst_object_unref(webrtc_);
      if (pipeline_) gst_object_unref(pipeline_);
      throw std::runtime_error("GStreamer has no webrtcbin element.");
    }
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
  }
  ~GstPeer() override {
    close();
    GstElement* pipeline = pipeline_;
    std::function<void()> teardown = [pipeline] {
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
    };
    [[maybe_unused]] auto tearing = runInShortLivedWorker<void>(QStringLiteral("Korvel WebRTC"), std::move(teardown));
  }

  void setUp(const RtcConfiguration& configuration) {
    g_object_set(webrtc_, "bundle-policy",
                 configuration.bundlePolicy == "max-bundle" ? GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE
                                                            : GST_WEBRTC_BUNDLE_POLICY_NONE,
                 nullptr);
    // Data channels between devices of one network run over UDP. TCP candidates (two an address)
    // would only lengthen the one-after-another candidate posts that the UDP ones wait behind.
    GObject* ice = nullptr;
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    if (ice) {
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
      // Checks between host candidates of one network answer within a millisecond: the agent's
      // default pacing of 20 ms between checks, one tick for the check and one for the nomination,
      // was most of the time to a connection.
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
          if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "stun-pacing-timer"))
            g_object_set(agent, "stun-pacing-timer", guint(kCheckPacingMs), nullptr);
          g_object_unref(agent);
        }
      }
      g_object_unref(ice);
    }
    for (const std::string& server : configuration.iceServers) {
      if (server.starts_with("stun:")) g_object_set(webrtc_, "stun-server", server.c_str(), nullptr);
      if (server.starts_with("turn:")) g_object_set(webrtc_, "turn-server", server.c_str(), nullptr);
    }
    std::weak_ptr<GstPeer> weak = weak_from_this();
    auto onCandidate = +[](GstElement*, guint line, gchar* candidate, gpointer data) {
      std::string copy = candidate ? candidate : "";
      post(data, [line, copy](GstPeer& p) { p.localCandidate(line, copy); });
    };
    auto onState = +[](GstElement* element, GParamSpec*, gpointer data) {
      GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
      g_object_get(element, "connection-state", &state, nullptr);
      const RtcConnectionState now = toConnectionState(state);
      post(data, [now](GstPeer& p) { p.connectionChanged(now); });
    };
    auto onChannel = +[](GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
      g_object_ref(channel);
      post(data, [channel](GstPeer& p) {
        auto wrapped = std::make_shared<GstChannel>(channel, p.trust_);
        g_object_unref(channel);
        wrapped->listen();
        if (p.onDataChannel) p.onDataChannel(wrapped);
        else wrapped->close();
      });
    };
    connect("on-ice-candidate", G_CALLBACK(onCandidate), weak);
    connect("notify::connection-state", G_CALLBACK(onState), weak);
    connect("on-data-channel", G_CALLBACK(onChannel), weak);
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      throw std::runtime_error("The WebRTC pipeline did not start.");
  }

  Task<std::shared_ptr<RtcDataChannel>> createDataChannel(std::string label, RtcDataChannelInit init) override {
    if (closed_) throw std::runtime_error("The connection is closed.");
    GstStructure* options = gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN,
                                              gboolean(init.ordered), "protocol", G_TYPE_STRING,
                                              init.protocol.c_str(), "negotiated", G_TYPE_BOOLEAN,
                                              gboolean(init.negotiated), nullptr);
    if (init.maxPacketLifeTime) gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime, nullptr);
    if (init.maxRetransmits) gst_structure_set(options, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), options, &channel);
    gst_structure_free(options);
    if (!channel) throw std::runtime_error("The data channel could not be made.");
    auto wrapped = std::make_shared<GstChannel>(channel, trust_);
    g_object_unref(channel);
    wrapped->listen();
    co_return wrapped;
  }

  Task<RtcSessionDescription> createOffer() override { return describe(weak_from_this(), "create-offer", "offer"); }
  Task<RtcSessionDescription> createAnswer() override { return describe(weak_from_this(), "create-answer", "answer"); }

  Task<> setLocalDescription(RtcSessionDescription description) override {
    return apply(weak_from_this(), "set-local-description", std::move(description), true);
  }
  Task<> setRemoteDescription(RtcSessionDescription description) override {
    return apply(weak_from_this(), "set-remote-description", std::move(description), false);
  }
  Task<> addCandidate(RtcIceCandidate candidate) override {
    if (closed_) throw std::runtime_error("The connection is closed.");
    const guint line = guint(candidate.sdpMLineIndex.value_or(0));
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", line, candidate.candidate.c_str());
    co_return;
  }
  RtcConnectionState connectionState() const override { return state_; }

  void close() override {
    if (closed_) return;
    closed_ = true;
    mailbox_->close();
    for (gulong handler : handlers_) g_signal_handler_disconnect(webrtc_, handler);
    handlers_.clear();
    auto pending = std::move(pending_);
    pending_.clear();
    for (const auto& waiter : pending)
      waiter.fail(std::make_exception_ptr(std::runtime_error("The connection is closed.")));
  }
  Task<> dispose() override {
    close();
    GstElement* pipeline = GST_ELEMENT(gst_object_ref(pipeline_));
    std::function<void()> stop = [pipeline] {
      // What was sent last (a fetcher's acknowledgement, the channel's close) must leave first:
      // stopping the pipeline at once drops it, and the other side then holds its transfer open
      // until its stall timer fires, refusing every offer meanwhile.
      std::this_thread::sleep_for(kLinger);
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
    };
    auto stopping = runInShortLivedWorker<void>(QStringLiteral("Korvel WebRTC"), std::move(stop));
    co_await std::move(stopping);
  }

 private:
  struct Target {
    MailboxHandle mailbox;
    std::weak_ptr<GstPeer> peer;
  };

  static void post(gpointer data, std::function<void(GstPeer&)> work) {
    auto* target = static_cast<Target*>(data);
    std::weak_ptr<GstPeer> peer = target->peer;
    target->mailbox->post([peer, work] {
      if (auto p = peer.lock(); p && !p->closed_) work(*p);
    });
  }
  void connect(const char* signal, GCallback callback, std::weak_ptr<GstPeer> weak) {
    auto* target = new Target{mailbox_, std::move(weak)};
    handlers_.push_back(g_signal_connect_data(
        webrtc_, signal, callback, target, [](gpointer data, GClosure*) { delete static_cast<Target*>(data); },
        GConnectFlags(0)));
  }

  // webrtcbin reports the connection once ICE and the DTLS handshake are done, but does not hold the
  // peer's certificate to the fingerprint its description named: without this check anyone who
  // reaches the address first could stand in for the signalled device. Its channels stay shut until
  // the check passes; a mismatch fails the connection.
  void connectionChanged(RtcConnectionState now) {
    if (now == RtcConnectionState::connected && !trust_->trusted) {
      const bool ok = certificateMatches();
      trust_->settle(ok);
      if (!ok) now = RtcConnectionState::failed;
    } else if (now == RtcConnectionState::failed || now == RtcConnectionState::closed) {
      trust_->settle(false);
    }
    if (state_ == RtcConnectionState::failed && now != RtcConnectionState::closed) return;
    state_ = now;
    if (onConnectionState) onConnectionState(now);
  }
  bool certificateMatches() const {
    if (remoteFingerprints_.empty()) return false;
    GstWebRTCSCTPTransport* sctp = nullptr;
    g_object_get(webrtc_, "sctp-transport", &sctp, nullptr);
    if (!sctp) return false;
    GstWebRTCDTLSTransport* dtls = nullptr;
    g_object_get(sctp, "transport", &dtls, nullptr);
    gst_object_unref(sctp);
    if (!dtls) return false;
    gchar* pem = nullptr;
    g_object_get(dtls, "remote-certificate", &pem, nullptr);
    gst_object_unref(dtls);
    const QByteArray presented = pemFingerprint(pem ? pem : "");
    g_free(pem);
    if (presented.isEmpty()) return false;
    return std::find(remoteFingerprints_.begin(), remoteFingerprints_.end(), presented) != remoteFingerprints_.end();
  }

  void localCandidate(guint line, const std::string& candidate) {
    std::string text = candidate.starts_with("a=") ? candidate.substr(2) : candidate;
    std::optional<std::string> mid;
    if (line < mids_.size()) mid = mids_[line];
    if (onIceCandidate) onIceCandidate(RtcIceCandidate{std::move(text), mid, std::int64_t(line)});
  }

  // A promise whose reply is copied where it is answered and completes `done` on the UI loop.
  struct PromiseContext {
    MailboxHandle mailbox;
    Completer<PromiseReply> done;
    std::string field;  // "offer" or "answer" for descriptions; empty otherwise
  };
  GstPromise* promise(const Completer<PromiseReply>& done, std::string field) {
    auto* context = new PromiseContext{mailbox_, done, std::move(field)};
    return gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
          auto* context = static_cast<PromiseContext*>(data);
          PromiseReply reply;
          if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
            reply.error = "The WebRTC engine gave no answer.";
          } else if (const GstStructure* structure = gst_promise_get_reply(promise)) {
            GError* error = nullptr;
            if (gst_structure_has_field(structure, "error")) {
              gst_structure_get(structure, "error", G_TYPE_ERROR, &error, nullptr);
              reply.error = error ? error->message : "The WebRTC engine failed.";
              if (error) g_error_free(error);
            } else if (!context->field.empty()) {
              GstWebRTCSessionDescription* description = nullptr;
              gst_structure_get(structure, context->field.c_str(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                                nullptr);
              if (description) {
                reply.description = RtcSessionDescription{context->field, sdpText(description)};
                gst_webrtc_session_description_free(description);
              } else {
                reply.error = "The WebRTC engine made no description.";
              }
            }
          } else if (!context->field.empty()) {
            reply.error = "The WebRTC engine made no description.";
          }
          Completer<PromiseReply> done = context->done;
          context->mailbox->post([done, reply] { done.complete(reply); });
          gst_promise_unref(promise);  // the reference the caller made it with
        },
        context, [](gpointer data) { delete static_cast<PromiseContext*>(data); });
  }

  static Task<PromiseReply> await(std::shared_ptr<GstPeer> self, Completer<PromiseReply> done) {
    self->pending_.push_back(done);
    auto waiting = done.wait();
    PromiseReply reply = co_await std::move(waiting);
    std::erase_if(self->pending_, [&](const Completer<PromiseReply>& c) { return c.isCompleted(); });
    if (!reply.error.empty()) throw std::runtime_error(reply.error);
    co_return reply;
  }
  static Task<RtcSessionDescription> describe(std::weak_ptr<GstPeer> weak, const char* action, std::string type) {
    auto self = weak.lock();
    if (!self || self->closed_) throw std::runtime_error("The connection is closed.");
    Completer<PromiseReply> done;
    GstPromise* promise = self->promise(done, type);
    g_signal_emit_by_name(self->webrtc_, action, nullptr, promise);
    auto waiting = await(self, done);
    PromiseReply reply = co_await std::move(waiting);
    co_return *reply.description;
  }

  static Task<> apply(std::weak_ptr<GstPeer> weak, const char* action, RtcSessionDescription description,
                      bool local) {
    auto self = weak.lock();
    if (!self || self->closed_) throw std::runtime_error("The connection is closed.");
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(description.sdp.c_str(), &message) != GST_SDP_OK || !message)
      throw std::runtime_error("The session description does not parse.");
    const GstWebRTCSDPType type = description.type == "offer" ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER;
    GstWebRTCSessionDescription* native = gst_webrtc_session_description_new(type, message);
    if (!local) self->remoteFingerprints_ = sdpFingerprints(description.sdp);
    if (local) {
      self->mids_.clear();
      for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
        const gchar* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(message, i), "mid");
        self->mids_.push_back(mid ? mid : "");
      }
    }
    Completer<PromiseReply> done;
    GstPromise* promise = self->promise(done, {});
    g_signal_emit_by_name(self->webrtc_, action, native, promise);
    gst_webrtc_session_description_free(native);
    auto waiting = await(self, done);
    co_await std::move(waiting);
  }

  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;  // owned by the pipeline
  MailboxHandle mailbox_ = std::make_shared<Mailbox>();
  // Promises not answered yet: they fail when the connection closes, so no awaiter is left behind.
  std::vector<Completer<PromiseReply>> pending_;
  std::vector<std::string> mids_;
  std::vector<QByteArray> remoteFingerprints_;  // what the remote description names
  std::shared_ptr<PeerTrust> trust_ = std::make_shared<PeerTrust>();
  std::vector<gulong> handlers_;
  RtcConnectionState state_ = RtcConnectionState::fresh;
  bool closed_ = false;
};

// GStreamer starts with the first connection, not with the App: most sessions never make one.
class GstWebRtcEngine final : public WebRtcEngine {
 public:
  void prepare() override {
    static std::once_flag once;
    std::call_once(once, [] {
      std::function<void()> warm = [] {
        try {
          ensureGstreamer();
        } catch (const std::exception&) {
          return;  // the first connection reports it
        }
        // Loads the plug-ins a connection needs.
        if (GstElement* element = gst_element_factory_make("webrtcbin", nullptr)) {
          gst_object_ref_sink(element);
          gst_object_unref(element);
        }
        // The DTLS elements make one key and certificate for the whole process when the first asks
        // for it (about 90 ms of RSA key generation), then share it.
        GstElement* decoder = gst_element_factory_make("dtlsdec", nullptr);
        if (!decoder) return;
        gst_object_ref_sink(decoder);
        gchar* pem = nullptr;
        g_object_get(decoder, "pem", &pem, nullptr);
        g_free(pem);
        gst_object_unref(decoder);
      };
      [[maybe_unused]] auto warming = runInShortLivedWorker<void>(QStringLiteral("Korvel WebRTC"), std::move(warm));
    });
  }

  Task<std::shared_ptr<RtcPeerConnection>> createPeerConnection(RtcConfiguration configuration, Json) override {
    ensureGstreamer();
    auto peer = std::make_shared<GstPeer>();
    peer->setUp(configuration);
    co_return peer;
  }
};

}  // namespace

std::shared_ptr<WebRtcEngine> makeGstWebRtcEngine() { return std::make_shared<GstWebRtcEngine>(); }

void registerWebRtcPlugin(const PluginRegistrar& registrar) { registrar.plugins->setWebRtc(makeGstWebRtcEngine()); }

}  // namespace korvel
