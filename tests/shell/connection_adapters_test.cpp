// The App's neighbours of the connection controller: the device library behind the seam, the
// linked library that keeps its peers' health, and the account refresh behind the cloud timer.
#include "shell/connection_adapters.h"

#include "base/api_exception.h"
#include "base/platform/platform_plugins.h"
#include "base/task_failures.h"
#include "connection_fixture.h"
#include "device_backend/mobile_korvel.h"
#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/loopback_korvel_peer.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;

std::shared_ptr<LinkedLibrary> deviceLinked(std::shared_ptr<KorvelApi> client, QString source) {
  return std::make_shared<DeviceLinkedLibrary>(std::move(client), std::move(source), nullptr);
}

struct DeviceLibrary : ::testing::Test {
  testing::ScopedMemoryPlatform platform;
  void SetUp() override { MobileKorvel::resetForTests(); }
  void TearDown() override { MobileKorvel::resetForTests(); }
};

TEST_F(DeviceLibrary, RestoreInstallsTheDeviceLibraryAndOnlyItCounts) {
  QString madeWith;
  MobileKorvelBackend backend([&](std::shared_ptr<KorvelApi> client, QString source) {
    madeWith = source;
    return deviceLinked(std::move(client), std::move(source));
  });
  auto api = KorvelApi::create();
  EXPECT_FALSE(backend.handles(*api));
  runTask(backend.restore(api));
  ASSERT_TRUE(MobileKorvel::instance());
  EXPECT_TRUE(backend.handles(*api));
  EXPECT_EQ(backend.sourceId().toStdString(), MobileKorvel::instance()->sourceId());
  EXPECT_FALSE(backend.sourceId().isEmpty());

  // A remote workspace is never answered in process, and another in-process store is not the device's.
  auto remote = KorvelApi::create();
  remote->remoteWorkspace = true;
  runTask(backend.restore(remote));
  EXPECT_FALSE(backend.handles(*remote));
  remote->localStore = std::make_shared<testing::FakeHandler>();
  EXPECT_FALSE(backend.handles(*remote));

  auto linked = backend.makeLinked(api);
  ASSERT_TRUE(linked);
  EXPECT_EQ(madeWith, backend.sourceId());
  EXPECT_EQ(linked->handler(), api->localStore);
  EXPECT_EQ(linked->deviceClient(), api);

  EXPECT_FALSE(backend.jobQueueRunning());
  MobileKorvel::instance()->working = true;
  EXPECT_TRUE(backend.jobQueueRunning());
  MobileKorvel::instance()->working = false;
}

// The controller over the real device library: the home's client answers from the device, and a
// local back end with a token joins as the "mac-backend" peer and is checked.
TEST_F(DeviceLibrary, TheHomeOpensTheDeviceLibraryWithTheMacAsPeer) {
  FakeHttpServer mac([](const FakeRequest& r) {
    if (r.path == "/config") return FakeResponse::json(R"({"server_id":"mac-1"})");
    return FakeResponse::json(R"({"error":"not here"})", 404);
  });
  testing::ConnectionFixture f;
  auto backend = std::make_shared<MobileKorvelBackend>(deviceLinked);
  f.realDevice = backend;
  runTask(f.preferences->setString("server", QString::fromStdString(mac.base())));
  f.storeToken("t");
  f.insert(HomeSessionKind::none);
  testing::spinUntil([&] { return f.controller->linked() && !f.controller->linked()->synchronizing(); });

  auto api = f.controller->api();
  ASSERT_TRUE(f.controller->linked());
  EXPECT_EQ(api->workspace, std::optional<std::string>("library:" + MobileKorvel::instance()->sourceId()));
  EXPECT_EQ(api->localStore, MobileKorvel::instance());
  const Json projects = runTask(api->get("/projects"));
  EXPECT_TRUE(projects.is_array() || projects.is_object());
  for (const auto& r : mac.requests()) EXPECT_NE(r.path, "/projects") << "the device answers its projects";

  auto* library = dynamic_cast<DeviceLinkedLibrary*>(f.controller->linked().get());
  ASSERT_TRUE(library);
  const auto peers = library->peers();
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].id, "mac-backend");
  EXPECT_TRUE(peers[0].connected);
  EXPECT_EQ(text(library->peerConfig("mac-backend"), "server_id"), "mac-1");
  EXPECT_EQ(f.home->state().syncStatus, kDeviceSyncStatus);
}

// A peer client answering "/config" from the test, optionally held or failing.
struct Peer {
  std::shared_ptr<KorvelApi> client = KorvelApi::create(
      {.base = "http://127.0.0.1:8787", .token = "t", .fingerprint = std::nullopt, .diagnostics = nullptr});
  std::optional<std::string> failure;
  std::optional<Completer<void>> hold;
  int checks = 0;
  explicit Peer(std::string token = "t") {
    client->token = std::move(token);
    client->requestHook = [this](std::string, std::string path, std::optional<KorvelQuery>, Json) { return answer(path); };
  }
  Task<Json> answer(std::string path) {
    if (path == "/config") ++checks;
    if (hold) {
      auto h = *hold;
      co_await h.wait();
    }
    if (failure) throw ApiException(*failure);
    co_return Json{{"server_id", "srv"}};
  }
  LinkedPeer linked(const char* id, bool nas = false) { return {client, id, id, nas, std::nullopt}; }
};

struct Linked : ::testing::Test {
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<DeviceLinkedLibrary> library =
      std::make_shared<DeviceLinkedLibrary>(KorvelApi::create(), "src-1", preferences);
  int notified = 0;
  void SetUp() override {
    library->listen([this] { ++notified; });
  }
  void TearDown() override { library->dispose(); }
  std::optional<LinkedPeerState> state(const QString& id) const {
    for (const auto& p : library->peers())
      if (p.id == id) return p;
    return std::nullopt;
  }
};

TEST_F(Linked, PeersAreCheckedOnEverySyncAndShowTheirIssue) {
  Peer mac, nas;
  nas.failure = korvel_texts::kNasUnreachable;
  library->addPeer(mac.linked("mac-backend"));
  library->addPeer(nas.linked("nas1", true));
  testing::processEvents();
  ASSERT_TRUE(state("mac-backend") && state("nas1"));
  EXPECT_TRUE(state("mac-backend")->connected);
  EXPECT_FALSE(state("nas1")->connected);
  EXPECT_EQ(library->peerIssue("nas1").toStdString(), korvel_texts::kNasUnreachable);
  EXPECT_GE(notified, 3);

  // The NAS comes back: the next sync clears its issue.
  nas.failure.reset();
  runTask(library->synchronize(false));
  EXPECT_TRUE(state("nas1")->connected);
  EXPECT_TRUE(library->peerIssue("nas1").isEmpty());

  // NAS first, then the others by id, then this device.
  Peer other;
  library->addPeer(other.linked("a-computer"));
  testing::processEvents();
  std::vector<QString> order;
  for (const auto& row : library->processors()) order.push_back(row.id);
  EXPECT_EQ(order, (std::vector<QString>{"nas1", "a-computer", "mac-backend", "device"}));
}

TEST_F(Linked, ConcurrentSyncsJoinOneRun) {
  Peer mac;
  mac.hold = Completer<void>();
  library->addPeer(mac.linked("mac-backend"));  // schedules the first run, held at its check
  PendingTask<void> joined(library->synchronize(true));
  EXPECT_TRUE(library->synchronizing());
  EXPECT_FALSE(joined.done());
  mac.hold->complete();
  ASSERT_TRUE(joined.waitDone());
  EXPECT_EQ(mac.checks, 1);
  EXPECT_FALSE(library->synchronizing());
}

TEST_F(Linked, AddingTheSameServerKeepsThePeerAndAnotherReplacesIt) {
  Peer first, same, other("another-token");
  first.hold = Completer<void>();
  library->addPeer(first.linked("mac-backend"));  // its check is held
  const int before = notified;
  library->addPeer(same.linked("mac-backend"));
  EXPECT_EQ(notified, before) << "an identical peer is not news";
  library->addPeer(other.linked("mac-backend"));
  EXPECT_EQ(library->peers().size(), 1u);
  EXPECT_GT(notified, before);

  // The replaced peer's late answer is not applied to its successor.
  first.hold->complete();
  testing::processEvents();
  EXPECT_FALSE(state("mac-backend")->connected);
  runTask(library->synchronize(false));
  EXPECT_EQ(same.checks, 0);
  EXPECT_EQ(other.checks, 1);
  EXPECT_TRUE(state("mac-backend")->connected);

  library->removePeer("mac-backend");
  EXPECT_TRUE(library->peers().empty());
}

TEST_F(Linked, APeerTheUserDisconnectedStaysOfflineAndIsRemembered) {
  Peer mac;
  library->addPeer(mac.linked("mac-backend"));
  testing::processEvents();
  runTask(library->setPeerDisconnected("mac-backend", true));
  EXPECT_EQ(preferences->getBool("linked_disconnected_mac-backend"), std::optional<bool>(true));
  EXPECT_FALSE(state("mac-backend")->connected);
  EXPECT_TRUE(state("mac-backend")->disconnectedByUser);
  EXPECT_EQ(library->peerIssue("mac-backend"), kDisconnectedByYou);
  const int checks = mac.checks;
  runTask(library->synchronize(true));
  EXPECT_EQ(mac.checks, checks) << "a disconnected peer is not contacted";

  // A later library starts it disconnected from the preference.
  auto later = std::make_shared<DeviceLinkedLibrary>(KorvelApi::create(), "src-1", preferences);
  Peer again;
  later->addPeer(again.linked("mac-backend"));
  testing::processEvents();
  EXPECT_TRUE(later->peers().at(0).disconnectedByUser);
  EXPECT_EQ(again.checks, 0);
  later->dispose();

  // Connecting it again checks it at once; a preference that cannot be saved says so.
  runTask(library->setPeerDisconnected("mac-backend", false));
  testing::processEvents();
  EXPECT_TRUE(state("mac-backend")->connected);
  preferences->failWrites = true;
  try {
    runTask(library->setPeerDisconnected("mac-backend", true));
    ADD_FAILURE() << "a refused preference write succeeded";
  } catch (const ApiException& e) {
    EXPECT_EQ(QString::fromStdString(e.message()), kConnectionPreferenceFailed);
  }
  EXPECT_TRUE(state("mac-backend")->connected) << "nothing changed without the preference";
  try {
    runTask(library->useDeviceOnly());
    ADD_FAILURE() << "a refused policy write succeeded";
  } catch (const ApiException& e) {
    EXPECT_EQ(QString::fromStdString(e.message()), kPolicyPreferenceFailed);
  }
}

TEST_F(Linked, PausedOrDisposedLibrariesDoNotSync) {
  Peer mac;
  library->pause();
  library->addPeer(mac.linked("mac-backend"));
  runTask(library->synchronize(true));
  EXPECT_EQ(mac.checks, 0);
  library->resume();
  testing::processEvents();
  EXPECT_EQ(mac.checks, 1);
  library->dispose();
  runTask(library->synchronize(true));
  EXPECT_EQ(mac.checks, 1);
}

// A peer that declares the guarded protocol and sync level 3 is exchanged with on each
// synchronization: its new slideshow lands in the device library once and bumps the revision;
// a server without a sync level is only checked.
TEST_F(DeviceLibrary, AGuardedPeerIsExchangedWithAndItsNewSlideshowsArriveOnce) {
  QTemporaryDir deviceFolder;
  auto device = KorvelApi::create();
  device->localStore = runTask(MobileKorvel::open(deviceFolder.path(), Json::object()));
  QImage image(8, 12, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray photo;
  QBuffer buffer(&photo);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  for (std::optional<int> level : {std::optional<int>(), std::optional<int>(3)}) {
    testing::LoopbackKorvelPeer peer(testing::LoopbackPeerOptions{false, "peer-token", {}, level});
    peer.addProject(level ? "pulled" : "kept", level ? "Pulled bottle" : "Kept bottle", {photo});
    auto library = std::make_shared<DeviceLinkedLibrary>(device, "src-1", nullptr);
    int notified = 0;
    library->listen([&] { ++notified; });
    library->addPeer({peer.client(), "mac-backend", "This Mac", false, std::nullopt});
    runTask(library->synchronize(true));
    const Json catalog = runTask(device->get("/network/catalog"));
    const bool pulled = std::any_of(catalog.begin(), catalog.end(), [&](const Json& e) {
      return text(e, "name") == (level ? "Pulled bottle" : "Kept bottle");
    });
    EXPECT_EQ(pulled, level.has_value());
    EXPECT_EQ(library->revision(), level ? 1 : 0);
    EXPECT_EQ(peer.count("GET", "/network/catalog") > 0, level.has_value());
    EXPECT_EQ(peer.count("GET", "/network/deletions") > 0, level.has_value());
    if (level) {
      // Known now: the next synchronization reads the catalogs and copies nothing.
      const int reads = peer.count("GET", "/assets/");
      runTask(library->synchronize(true));
      EXPECT_EQ(peer.count("GET", "/assets/"), reads);
      EXPECT_EQ(library->revision(), 1);
      EXPECT_GE(notified, 2);
    }
    library->dispose();
  }
}

}  // namespace
}  // namespace korvel
