#include "cloud_workspace/cloud_media_cache.h"

#include "base/api_exception.h"
#include "base/listening_sockets.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/fake_cloud_workspace.h"
#include "support/memory_platform.h"
#include "support/private_network.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

std::string sha(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

struct Reply {
  int status = 0;
  QByteArray head;
  QByteArray body;
  std::string presented;  // SHA-256 of the certificate the server presented
};

// One device's media cache in the private network place, with the account server's device
// routes answered here: heartbeats are kept, ticket checks answered from `consumeReplies` (or
// held while `holdConsume`).
class LanMediaServerTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ScopedAppClock clockScope{clock};
  FakeAccountServer server;
  FakeCloudWorkspace cloud{server, clock};
  QTemporaryDir support;
  std::shared_ptr<KorvelApi> api;
  CloudMediaSession session{cloud.accountId, cloud.token, server.origin()};
  std::shared_ptr<MemorySecureStore> keychain = std::make_shared<MemorySecureStore>();
  std::vector<Json> heartbeats;
  std::vector<Json> consumed;
  std::optional<Json> consumeReply;  // none: allowed with the file's digest
  bool holdConsume = false;
  std::vector<Completer<void>> heldConsumes;
  std::map<std::string, QByteArray> files;
  // A tunnel first: its address is never the one advertised.
  std::vector<LanInterface> interfaces{{"utun0", {QHostAddress("10.8.0.2")}},
                                       {"en0", {QHostAddress(QString(kPrivateAddress))}}};
  std::shared_ptr<CloudMediaCache> cache;

  ~LanMediaServerTest() override {
    for (auto& gate : heldConsumes) gate.complete();
    if (cache) runTask(cache->dispose());
    spinUntil([&] { return shortLivedWorkersInFlight() == 0; });
  }

  static Task<Json> answer(LanMediaServerTest* self, std::string path, std::optional<Json> body) {
    if (path == "/api/korvel/devices" && body) {
      self->heartbeats.push_back(*body);
      co_return Json::object();
    }
    if (path == "/api/korvel/devices/consume" && body) {
      self->consumed.push_back(*body);
      if (self->holdConsume) {
        Completer<void> gate;
        self->heldConsumes.push_back(gate);
        auto waiting = gate.wait();
        co_await std::move(waiting);
      }
      if (self->consumeReply) co_return *self->consumeReply;
      const std::string id = text(*body, "asset_id");
      co_return Json{{"allowed", true}, {"sha256", sha(self->files[id])}};
    }
    throw ApiException("not routed: " + path);
  }

  QString folder() const { return support.path() + "/cloud-media-v1/" + QString::fromStdString(cloud.accountId); }

  // An original on disk, as a finished read leaves it; `tamper` breaks its bytes after the header.
  std::string keep(QByteArray bytes, bool tamper = false) {
    const std::string id = cloud.newId();
    files[id] = bytes;
    const CloudAssetInfo info{id, sha(bytes), "image/png", clock.epochMicros() + Duration(1h).count()};
    QByteArray whole = encodeCloudMedia(info, bytes);
    if (tamper) whole[whole.size() - 1] = char(whole[whole.size() - 1] ^ 0x55);
    QDir().mkpath(folder());
    QFile out(folder() + "/" + QString::fromStdString(id) + ".media");
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(whole);
    return id;
  }

  void startCache() {
    api = KorvelApi::create({.base = server.origin() + "/api/korvel", .token = cloud.token,
                             .fingerprint = server.fingerprint(), .diagnostics = nullptr});
    api->workspace = "cloud:" + cloud.accountId;
    api->remoteWorkspace = true;
    CloudMediaOptions options;
    options.session = [this] { return session; };
    options.request = [this](std::string path, std::optional<Json> body) {
      return answer(this, std::move(path), std::move(body));
    };
    options.watchIdentity = [](std::function<void()>) { return [] {}; };
    options.supportFolder = support.path();
    // A tunnel first: its address is never the one advertised.
    options.interfaces = [this] { return interfaces; };
    options.secureStore = keychain;
    cache = CloudMediaCache::create(std::move(options));
    runTask(cache->start(api));
    ASSERT_TRUE(spinUntil([&] { return !heartbeats.empty() && !cache->advertised().empty(); }, 60000))
        << "no heartbeat registered the server";
  }

  std::uint16_t port() const { return quint16(cache->lanEndpoint()->port()); }

  // One request as raw text over TLS, from `from` (the private address when null).
  Reply send(const QByteArray& request, const char* from = nullptr) {
    Reply reply;
    QSslSocket socket;
    if (from) {
      EXPECT_TRUE(socket.bind(QHostAddress(QString(from)))) << from;
    }
    // The pin below is the check: the registered fingerprint.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QString(kPrivateAddress), port());
    if (!spinUntil([&] { return socket.isEncrypted() || socket.state() == QAbstractSocket::UnconnectedState; }, 10000) ||
        !socket.isEncrypted())
      return reply;
    reply.presented = socket.peerCertificate().digest(QCryptographicHash::Sha256).toHex().toStdString();
    socket.write(request);
    QByteArray all;
    spinUntil([&] {
      all += socket.readAll();
      return socket.state() == QAbstractSocket::UnconnectedState;
    }, 10000);
    all += socket.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0) return reply;
    reply.head = all.left(end);
    reply.body = all.mid(end + 4);
    const QList<QByteArray> line = reply.head.split('\n').front().split(' ');
    if (line.size() >= 2) reply.status = line[1].toInt();
    return reply;
  }

  static QByteArray get(const std::string& id, std::vector<QByteArray> extra = {}, const QByteArray& method = "GET",
                        const QByteArray& target = {}) {
    QByteArray request = method + " " + (target.isEmpty() ? QByteArray::fromStdString("/media/" + id) : target) +
                         " HTTP/1.1\r\nhost: peer\r\naccept-encoding: identity\r\nconnection: close\r\n";
    for (const QByteArray& line : extra) request += line + "\r\n";
    return request + "\r\n";
  }
};

const QByteArray kTicket = "x-korvel-peer-ticket: " + QByteArray(43, 'T');

TEST_F(LanMediaServerTest, TheHeartbeatRegistersTheServerAndTheTableDecidesEachRequest) {
  KORVEL_IN_PRIVATE_NETWORK(LanMediaServerTest, TheHeartbeatRegistersTheServerAndTheTableDecidesEachRequest);
  QByteArray photo(300'000, '\0');
  for (int i = 0; i < photo.size(); ++i) photo[i] = char(i * 7);
  const std::string id = keep(photo);
  const std::string broken = keep("some photo bytes", true);
  ASSERT_NO_FATAL_FAILURE(startCache());

  // The registration: this device, the endpoint on the chosen address, the fingerprint, the originals.
  const Json& beat = heartbeats.back();
  const std::string device = text(beat, "device_id");
  EXPECT_TRUE(isCloudMediaUuid(device));
  EXPECT_EQ(keychain->item("Korvel Account", QString::fromStdString("korvel_cloud_media_device_" + cloud.accountId)),
            QByteArray::fromStdString(device));
  EXPECT_EQ(text(beat, "name"), "Mac");
  EXPECT_EQ(text(beat, "endpoint"), "https://" + std::string(kPrivateAddress) + ":" + std::to_string(port()));
  EXPECT_EQ(text(beat, "certificate_sha256"), cache->lanCertificateSha256().value_or("?"));
  EXPECT_EQ(beat["cached_assets"].size(), 2u);
  EXPECT_FALSE(beat.contains("view_events"));

  // The original, over TLS with the registered certificate, once the ticket was consumed.
  Reply ok = send(get(id, {kTicket}));
  EXPECT_EQ(ok.presented, text(beat, "certificate_sha256"));
  ASSERT_EQ(ok.status, 200) << ok.head.toStdString();
  EXPECT_EQ(ok.body, photo);
  EXPECT_TRUE(ok.head.contains("content-type: image/png"));
  EXPECT_TRUE(ok.head.contains("cache-control: private, no-store"));
  EXPECT_TRUE(ok.head.contains("content-length: 300000"));
  ASSERT_EQ(consumed.size(), 1u);
  EXPECT_EQ(consumed[0], (Json{{"device_id", device}, {"asset_id", id}, {"ticket", std::string(43, 'T')}}));

  const std::string unknown = cloud.newId();
  struct Case {
    const char* what;
    QByteArray request;
    int status;
    const char* from = nullptr;
  };
  const std::vector<Case> cases{
      {"a query", get(id, {kTicket}, "GET", QByteArray::fromStdString("/media/" + id + "?x=1")), 404},
      {"a POST", get(id, {kTicket}, "POST"), 404},
      {"a declared body", get(id, {kTicket, "content-length: 5"}), 404},
      {"a chunked body", get(id, {kTicket, "transfer-encoding: chunked"}), 404},
      {"another path", get(id, {kTicket}, "GET", QByteArray::fromStdString("/media/" + id + "/x")), 404},
      {"a public peer", get(id, {kTicket}), 404, kPublicAddress},
      {"not advertised", get(unknown, {kTicket}), 404},
      {"no ticket", get(id), 403},
      {"a doubled ticket", get(id, {kTicket, kTicket}), 403},
      {"a short ticket", get(id, {"x-korvel-peer-ticket: " + QByteArray(42, 'T')}), 403},
      {"a bad digest on disk", get(broken, {kTicket}), 404},
  };
  for (const Case& c : cases) EXPECT_EQ(send(c.request, c.from).status, c.status) << c.what;
  // Only the damaged file reached the ticket check, and its bytes were read only after it.
  ASSERT_EQ(consumed.size(), 2u);
  EXPECT_EQ(text(consumed[1], "asset_id"), broken);

  // A refused ticket, or one naming another digest.
  for (const Json& refusal : {Json{{"allowed", false}, {"sha256", sha(photo)}},
                              Json{{"allowed", true}, {"sha256", std::string(64, 'a')}}}) {
    consumeReply = refusal;
    EXPECT_EQ(send(get(id, {kTicket})).status, 403) << refusal.dump();
  }
}

TEST_F(LanMediaServerTest, FifteenRequestsInFiveSecondsAndThreeTransfersAtOnce) {
  KORVEL_IN_PRIVATE_NETWORK(LanMediaServerTest, FifteenRequestsInFiveSecondsAndThreeTransfersAtOnce);
  const std::string id = keep("a small photo");
  ASSERT_NO_FATAL_FAILURE(startCache());
  consumeReply = Json{{"allowed", false}};
  for (int i = 0; i < 15; ++i) ASSERT_EQ(send(get(id, {kTicket})).status, 403) << i;
  EXPECT_EQ(send(get(id, {kTicket})).status, 429) << "the 16th within 5 seconds";
  clock.advance(5001ms);
  EXPECT_EQ(send(get(id, {kTicket})).status, 403) << "the window moved on";

  clock.advance(5001ms);
  consumeReply.reset();
  holdConsume = true;
  std::vector<std::unique_ptr<QSslSocket>> open;
  for (int i = 0; i < 3; ++i) {
    auto socket = std::make_unique<QSslSocket>();
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->connectToHostEncrypted(QString(kPrivateAddress), port());
    ASSERT_TRUE(spinUntil([&] { return socket->isEncrypted(); }));
    socket->write(get(id, {kTicket}));
    open.push_back(std::move(socket));
  }
  ASSERT_TRUE(spinUntil([&] { return heldConsumes.size() == 3; }));
  EXPECT_EQ(send(get(id, {kTicket})).status, 429) << "a fourth transfer at once";
  for (auto& gate : heldConsumes) gate.complete();
  for (auto& socket : open) {
    QByteArray all;
    ASSERT_TRUE(spinUntil([&] {
      all += socket->readAll();
      return socket->state() == QAbstractSocket::UnconnectedState;
    }));
    all += socket->readAll();
    EXPECT_TRUE(all.startsWith("HTTP/1.1 200")) << all.left(40).toStdString();
    EXPECT_TRUE(all.endsWith("a small photo"));
  }
}

TEST_F(LanMediaServerTest, TheBackgroundClosesTheServerAndTheForegroundBindsANewOne) {
  KORVEL_IN_PRIVATE_NETWORK(LanMediaServerTest, TheBackgroundClosesTheServerAndTheForegroundBindsANewOne);
  keep("photo");
  ASSERT_NO_FATAL_FAILURE(startCache());
  const std::string fingerprint = *cache->lanCertificateSha256();
  cache->setForeground(false);
  EXPECT_FALSE(cache->lanEndpoint());
  EXPECT_TRUE(cache->advertised().empty());
  const std::size_t beats = heartbeats.size();
  cache->setForeground(true);
  ASSERT_TRUE(spinUntil([&] { return heartbeats.size() > beats && !cache->advertised().empty(); }, 20000));
  EXPECT_EQ(cache->lanCertificateSha256(), fingerprint) << "the identity lasts the scope";
  EXPECT_EQ(text(heartbeats.back(), "endpoint"),
            "https://" + std::string(kPrivateAddress) + ":" + std::to_string(port()));
  // View statistics go with the next heartbeat, once.
  api->reviewFrameHook(120, 340, 15);
  const std::size_t counted = heartbeats.size();
  clock.advance(25s);
  ASSERT_TRUE(spinUntil([&] { return heartbeats.size() > counted; }));
  EXPECT_EQ(heartbeats.back()["review_frames"], Json::parse("[[120, 340, 15]]"));
  clock.advance(25s);
  ASSERT_TRUE(spinUntil([&] { return heartbeats.size() > counted + 1; }));
  EXPECT_FALSE(heartbeats.back().contains("review_frames"));

  // Without a private address the server stops.
  interfaces = {{"en0", {QHostAddress("81.2.3.4")}}};
  clock.advance(25s);
  ASSERT_TRUE(spinUntil([&] { return !cache->lanEndpoint(); }));
  EXPECT_TRUE(cache->advertised().empty());
  interfaces = {{"en0", {QHostAddress(QString(kPrivateAddress))}}};
  clock.advance(25s);
  ASSERT_TRUE(spinUntil([&] { return cache->lanEndpoint().has_value() && !cache->advertised().empty(); }));

  // Renewed a day before it ends: 29 days on, the next heartbeat makes a new certificate.
  clock.advance(std::chrono::hours(24 * 29));
  ASSERT_TRUE(spinUntil([&] { return cache->lanCertificateSha256() && *cache->lanCertificateSha256() != fingerprint; },
                        60000));
}

TEST_F(LanMediaServerTest, ConnectionsThatNeverSpeakCannotStopTheServerAccepting) {
  KORVEL_IN_PRIVATE_NETWORK(LanMediaServerTest, ConnectionsThatNeverSpeakCannotStopTheServerAccepting);
  const std::string id = keep("a photo for the neighbour");
  ASSERT_NO_FATAL_FAILURE(startCache());

  // 31 connections from one neighbour that never begin their handshake: the server takes a few
  // of them and closes the rest at once.
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  for (int i = 0; i < 31; ++i) {
    auto socket = std::make_unique<QTcpSocket>();
    ASSERT_TRUE(socket->bind(QHostAddress(QString(kPrivatePeerAddress))));
    socket->connectToHost(QString(kPrivateAddress), port());
    idle.push_back(std::move(socket));
  }
  const auto closed = [&] {
    return std::count_if(idle.begin(), idle.end(),
                         [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; });
  };
  ASSERT_TRUE(spinUntil([&] { return closed() == 31 - kLanMediaOpeningPerAddress; }, 20000)) << closed();

  // Another device is answered; the same neighbour waits until its idle connections time out.
  Reply ok = send(get(id, {kTicket}));
  ASSERT_EQ(ok.status, 200) << ok.head.toStdString();
  EXPECT_EQ(ok.body, "a photo for the neighbour");
  EXPECT_EQ(send(get(id, {kTicket}), kPrivatePeerAddress).status, 0) << "over the neighbour's cap";
  clock.advance(4001ms);
  ASSERT_TRUE(spinUntil([&] { return closed() == 31; })) << "the handshake time-out";
  EXPECT_EQ(send(get(id, {kTicket}), kPrivatePeerAddress).status, 200);
}

// The descriptor of this process's socket listening on `port`.
int listenerDescriptor(quint16 port) {
  const auto sockets = listeningSockets();
  if (!sockets) return -1;
  for (const ListeningSocket& socket : *sockets) {
    if (socket.port != port) continue;
    const QByteArray wanted = "socket:[" + QByteArray::number(qulonglong(socket.inode)) + "]";
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
      char target[128] = {};
      const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + name);
      const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
      if (n > 0 && QByteArray(target, int(n)) == wanted) return name.toInt();
    }
  }
  return -1;
}

TEST_F(LanMediaServerTest, AServerThatStopsAcceptingIsReplacedAndRegisteredAgain) {
  KORVEL_IN_PRIVATE_NETWORK(LanMediaServerTest, AServerThatStopsAcceptingIsReplacedAndRegisteredAgain);
  const std::string id = keep("photo");
  ASSERT_NO_FATAL_FAILURE(startCache());
  const quint16 first = port();
  const int listener = listenerDescriptor(first);
  ASSERT_GE(listener, 0) << "no descriptor of the listener";
  const std::size_t beats = heartbeats.size();
  // The listening socket stops under the server: every accept fails from now on.
  ASSERT_EQ(::shutdown(listener, SHUT_RDWR), 0);
  ASSERT_TRUE(spinUntil([&] {
    return heartbeats.size() > beats && cache->lanEndpoint() && port() != first && !cache->advertised().empty();
  }, 20000)) << "no new server was bound and registered";
  EXPECT_EQ(text(heartbeats.back(), "endpoint"), "https://" + std::string(kPrivateAddress) + ":" + std::to_string(port()));
  EXPECT_EQ(send(get(id, {kTicket})).status, 200);
}

}  // namespace
}  // namespace korvel::testing
