// The App's neighbours of the connection controller: the device library behind the seam and the
// unified library behind the linked-library seam.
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

std::shared_ptr<LinkedKorvelLibrary> unified(std::shared_ptr<KorvelApi> client, QString source,
                                             std::shared_ptr<PreferenceStore> preferences =
                                                 std::make_shared<testing::MemoryPreferenceStore>()) {
  auto library = std::make_shared<LinkedKorvel>(
      std::move(client), source.toStdString(),
      LinkedKorvelOptions{.openPreferences = [preferences] { return preferences; }, .diagnostics = nullptr});
  return std::make_shared<LinkedKorvelLibrary>(std::move(library));
}

std::shared_ptr<LinkedLibrary> deviceLinked(std::shared_ptr<KorvelApi> client, QString source) {
  return unified(std::move(client), std::move(source));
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
  EXPECT_EQ(linked->deviceClient(), api);
  EXPECT_EQ(linked->handler()->imageStoreIdentity(), "library:" + MobileKorvel::instance()->sourceId());

  EXPECT_FALSE(backend.jobQueueRunning());
  MobileKorvel::instance()->working = true;
  EXPECT_TRUE(backend.jobQueueRunning());
  MobileKorvel::instance()->working = false;
}

// The controller over the real device library: the home's client answers through the unified
// library from the device, and a local back end with a token joins as the "mac-backend" peer and is
// verified by its server id.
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
  auto* adapter = dynamic_cast<LinkedKorvelLibrary*>(f.controller->linked().get());
  ASSERT_TRUE(adapter);
  EXPECT_EQ(api->localStore, adapter->library());
  const Json projects = runTask(api->get("/projects"));
  EXPECT_TRUE(projects.is_array() || projects.is_object());
  for (const auto& r : mac.requests()) EXPECT_NE(r.path, "/projects") << "the device answers its projects";

  const auto peers = adapter->peers();
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].id, "mac-backend");
  EXPECT_TRUE(peers[0].connected);
  EXPECT_EQ(adapter->library()->peer("mac-backend")->id(), "mac-1");
  // Without a sync level the Mac is checked but never exchanged with, and the line says so.
  EXPECT_EQ(adapter->syncStatus(), QString::fromUtf8(linked_texts::kSyncPaused));
}

// What the seam shows of the library: peer states, processor rows in order, the change count and
// the disconnection the user chose.
TEST(LinkedLibrarySeam, ShowsPeersProcessorsAndChanges) {
  auto preferences = std::make_shared<testing::MemoryPreferenceStore>();
  auto adapter = unified(KorvelApi::create(), "src-1", preferences);
  int told = 0;
  adapter->listen([&] { ++told; });
  auto peer = [](const char* id, bool nas) {
    return std::make_shared<LinkedPeer>(KorvelApi::create({.base = "http://127.0.0.1:1", .token = "t",
                                                            .fingerprint = std::nullopt, .diagnostics = nullptr}),
                                        id, id, std::nullopt, nas);
  };
  adapter->addPeer(peer("mac-backend", false));
  adapter->addPeer(peer("nas1", true));
  adapter->addPeer(peer("a-computer", false));
  EXPECT_EQ(told, 3);
  EXPECT_EQ(adapter->changeCount(), 3);
  std::vector<std::string> order;
  for (const auto& row : adapter->processors()) order.push_back(row.id);
  EXPECT_EQ(order, (std::vector<std::string>{"nas1", "a-computer", "mac-backend", "device"}));

  runTask(adapter->setPeerDisconnected("nas1", true));
  const auto states = adapter->peers();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(states[1].disconnectedByUser);
  EXPECT_FALSE(states[1].connected);
  EXPECT_EQ(adapter->processors()[0].issue, linked_texts::kDisconnectedByYou);

  adapter->removePeer("a-computer");
  EXPECT_EQ(adapter->peers().size(), 2u);
  runTask(adapter->useDeviceOnly());
  EXPECT_EQ(preferences->getString("korvel_execution_policy"), "localOnly");
  adapter->dispose();
  const int before = told;
  adapter->library()->notify();
  EXPECT_EQ(told, before) << "a disposed library tells nobody";
}


// A device that can run text work and answers every other path with its own name.
class ReadyDevice final : public LocalImageStore {
 public:
  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string, std::string path, Body, std::optional<KorvelQuery>) override {
    if (path == "/config")
      return answer(Json{{"ai_provider", "gemini"}, {"ai_policy_version", 1}, {"caption_ready", true}, {"image_ready", true}});
    return answer(Json{{"path", path}});
  }
  Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }

 private:
  static Task<Json> answer(Json reply) { co_return reply; }
};

TEST(LinkedLibrarySeam, ARoutedRequestReportsWhereItWentUntilTheNextStep) {
  auto device = KorvelApi::create();
  device->localStore = std::make_shared<ReadyDevice>();
  auto adapter = unified(device, "src-1");
  std::vector<QString> statuses;
  adapter->listen([&] {
    if (statuses.empty() || statuses.back() != adapter->routeStatus()) statuses.push_back(adapter->routeStatus());
  });
  EXPECT_TRUE(adapter->routeStatus().isEmpty());
  runTask(adapter->handler()->request("POST", "/projects/p1/caption/generate", Json{{"request_id", "r1"}}, std::nullopt));
  ASSERT_FALSE(statuses.empty());
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), QStringLiteral("Sending request to Local…")), statuses.end());
  EXPECT_EQ(statuses.back(), QStringLiteral("Local confirmed this request. Saved results stay with that processor."));
  adapter->clearRoutingStatus();
  EXPECT_TRUE(adapter->routeStatus().isEmpty());
  adapter->dispose();
}

// A peer that declares the guarded protocol and sync level 3 is exchanged with on each
// synchronization: its new slideshow lands in the device library once, bumps the revision and
// the settled catalog is kept as the peer's; a server without a sync level is only checked (its
// catalog is still read, so that the status line counts what it holds).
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
    auto library = unified(device, "src-1");
    int notified = 0;
    library->listen([&] { ++notified; });
    library->addPeer(std::make_shared<LinkedPeer>(peer.client(), "mac-backend", "This Mac"));
    runTask(library->synchronize(true));
    const Json catalog = runTask(device->get("/network/catalog"));
    const bool pulled = std::any_of(catalog.begin(), catalog.end(), [&](const Json& e) {
      return text(e, "name") == (level ? "Pulled bottle" : "Kept bottle");
    });
    EXPECT_EQ(pulled, level.has_value());
    EXPECT_EQ(library->revision() > 0, level.has_value());
    EXPECT_EQ(library->library()->peer("mac-backend")->catalog.size(), 1u);
    EXPECT_EQ(peer.count("GET", "/network/deletions") > 0, level.has_value());
    if (level) {
      // Known now: the next synchronization reads the catalogs and copies nothing.
      const int reads = peer.count("GET", "/assets/");
      const auto revision = library->revision();
      runTask(library->synchronize(true));
      EXPECT_EQ(peer.count("GET", "/assets/"), reads);
      EXPECT_EQ(library->revision(), revision);
      EXPECT_GE(notified, 2);
    }
    library->dispose();
  }
}

}  // namespace
}  // namespace korvel
