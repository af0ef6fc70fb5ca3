/*
 * Lets sync tests run the whole library against real storage and real loopback requests while
 * timers follow a fake clock. A device call goes from the library through the device API's local
 * store into a wrapper that answers profile requests, then a logging layer, and ends in the
 * MobileKorvel on disk. The profile route and the interface list are process-wide, so the fixture
 * sets them before restoring the library and clears them on the way out. A test typically adds
 * projects and peers, moves the clock, waits for the library to fall idle and then reads the
 * diagnostics events or the call log.
 */
#pragma once
// A unified library over a real device library (in a temporary folder, answered in process and
// logged) on a clock the test moves, with loopback peers as its linked servers.

#include "linked_fixture.h"

#include "device_backend/local_catalog_snapshot_guard.h"
#include "device_backend/mobile_korvel.h"
#include "network_sync/sync_fixture.h"

#include "support/own_profile_store.h"

#include "support/fake_clock.h"
#include "support/loopback_korvel_peer.h"

#include <QTemporaryDir>

namespace korvel::testing {

// The device library as the router reaches it: every call logged, its creator profile its own
// (the process-wide profile route serves the loopback peers), and its catalog check passed on.
class DeviceStore final : public LocalImageStore, public LocalCatalogSnapshotGuard {
 public:
  // The layers are built from the inside out: logged_ wraps inner, and profiled_ wraps logged_.
  // This relies on logged_ being declared before profiled_, because members are initialized in
  // declaration order. The parameter is copied, not moved, into inner_ since logged_ needs it
  // again.
  explicit DeviceStore(std::shared_ptr<MobileKorvel> inner)
      : inner_(inner), logged_(std::make_shared<LoggingStore>(inner)),
        profiled_(std::make_shared<OwnProfileStore>(logged_, std::make_shared<EnvelopeProfile>())) {}
  // Asked of the inner store directly, so routing questions do not go through the logging layer
  // and do not disturb counts of requests.
  bool handles(const std::string& path) const override { return inner_->handles(path); }
  // Enters at the outermost layer. Calling inner_ here would skip both the log and the separate
  // creator profile.
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override {
    return profiled_->request(std::move(method), std::move(path), std::move(body), std::move(query));
  }
  Task<QByteArray> bytes(std::string path) override { return profiled_->bytes(std::move(path)); }
  std::optional<std::string> imageStoreIdentity() const override { return inner_->imageStoreIdentity(); }
  bool catalogSnapshotCurrent(const Json& entries) override { return inner_->catalogSnapshotCurrent(entries); }

  int count(const std::string& prefix) const { return logged_->count(prefix); }
  const std::vector<std::string>& log() const { return logged_->log; }

 private:
  std::shared_ptr<MobileKorvel> inner_;
  std::shared_ptr<LoggingStore> logged_;
  std::shared_ptr<OwnProfileStore> profiled_;
};

// The default initializers use members declared above them, as store uses mobile and library uses
// device, preferences and diagnostics. Moving a member above one it depends on would read
// something not yet built.
struct LibrarySyncFixture {
  FakeClock clock;
  ScopedAppClock scoped{clock};
  ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> mobile = runTask(MobileKorvel::open(dir.path(), Json::object()));
  std::shared_ptr<DeviceStore> store = std::make_shared<DeviceStore>(mobile);
  std::shared_ptr<EnvelopeProfile> peerProfile = std::make_shared<EnvelopeProfile>();
  // Called on the spot, so the device API already has its local store when the library is
  // constructed with it.
  std::shared_ptr<KorvelApi> device = [this] {
    auto api = KorvelApi::create();
    api->localStore = store;
    return api;
  }();
  std::shared_ptr<MemoryPreferenceStore> preferences = std::make_shared<MemoryPreferenceStore>();
  std::shared_ptr<KorvelDiagnostics> diagnostics = std::make_shared<KorvelDiagnostics>(
      KorvelDiagnostics::Options{.preferences = [p = preferences] { return p; }});
  // The library and the diagnostics open the same preference store, so a test can look at what
  // either one saved.
  std::shared_ptr<LinkedKorvel> library = std::make_shared<LinkedKorvel>(
      device, mobile->sourceId(), LinkedKorvelOptions{.openPreferences = [p = preferences] { return p; }, .diagnostics = diagnostics});

  // Restoring comes last, once the profile and the network interfaces it may ask for are in place.
  LibrarySyncFixture() {
    device_routes::setDeviceCreatorProfile([p = peerProfile] { return p; });
    setNetworkInterfaceLister(interfaces({{"en0", {"192.168.1.7"}}}));
    runTask(library->restore());
  }
  // Disposing first stops the library, and settling then gives requests in flight a moment to end
  // before the process-wide hooks are cleared for the next test.
  ~LibrarySyncFixture() {
    library->dispose();
    settle();
    setNetworkInterfaceLister({});
    device_routes::setDeviceCreatorProfile({});
  }

  // The defaults make this computer's own back end. A test with a second server must pass another
  // id, because a peer with a known id takes the old one's place or is dropped.
  std::shared_ptr<LinkedPeer> addPeer(LoopbackKorvelPeer& server, std::string id = kMacPeerId,
                                      std::string name = "This Mac") {
    auto peer = std::make_shared<LinkedPeer>(server.client(), std::move(id), std::move(name));
    library->addPeer(peer);
    return peer;
  }

  // A slideshow of the device library, one slide per photo.
  void addDeviceProject(const std::string& id, const std::string& name, const std::vector<QByteArray>& photos) {
    Json slides = Json::array();
    for (std::size_t i = 0; i < photos.size(); ++i) {
      // Slides count from 1: two photos for "p1" become assets/p1/s1.png and assets/p1/s2.png.
      const std::string path = "assets/" + id + "/s" + std::to_string(i + 1) + ".png";
      const QString file = mobile->asset(path);
      // Opening a QFile for writing does not create missing folders. The file itself is closed at
      // the end of each round, when out goes out of scope.
      QDir().mkpath(QFileInfo(file).absolutePath());
      QFile out(file);
      out.open(QIODevice::WriteOnly);
      out.write(photos[i]);
      slides.push_back(Json{{"id", "s" + std::to_string(i + 1)}, {"title", "Photo " + std::to_string(i + 1)},
                            {"status", "complete"}, {"asset", path}});
    }
    // The reference is the first slide's image, which is on disk only when at least one photo was
    // given.
    mobile->storeProject(id, Json{{"id", id}, {"name", name}, {"updated", 1.0}, {"created", 1.0},
                                  {"product", {{"title", name}}}, {"variant", {{"name", "Standard"}}},
                                  {"references", Json::array({"assets/" + id + "/s1.png"})}, {"slides", slides}});
    runTask(mobile->persistProjects({id}));
  }

  // Lets the loopback requests of work already started finish (real time; timers stay put).
  void settle(int ms = 150) { spin(ms); }
  // True once no sync, project flush, saved-edit flush or completion sync is under way, false if
  // that takes longer than ms of real time.
  bool idle(int ms = 10000) {
    return spinUntil(
        [this] {
          return !library->syncing && !library->projectSyncFlush && !library->savedEditFlush &&
                 !library->completionSyncFlight;
        },
        ms);
  }
  // Moves the fake clock and waits for what the timers started.
  void advance(Duration step) {
    // Moving the clock lets due timers start their work, but the loopback requests they send still
    // take real time, hence the wait.
    clock.advance(step);
    idle();
  }

  std::vector<Json> events(const std::string& name) const {
    // Copies in log order, so a test can compare the sequence as well as the number of events.
    std::vector<Json> out;
    for (const auto& e : diagnostics->entries())
      if (text(e, "event") == name) out.push_back(e);
    return out;
  }
  int count(const std::string& name) const { return int(events(name).size()); }
};

}  // namespace korvel::testing
