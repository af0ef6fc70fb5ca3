/*
 * Puts a home and its connection controller on in-memory stores, a fake clock and one shared call
 * log, so a test can drive connection logic and check what it called. A test sets the fixture's
 * fields, calls insert (or make alone), and then reads the log, the notices and the stores.
 * Building copies several fields into the contexts it hands over, so those must be set beforehand.
 * A separate request hook answers a client's requests in place of a server and can hold or fail
 * them.
 */
#pragma once
// One home over the real connection controller and tick, with fakes for everything else.

#include "base/api_exception.h"
#include "shell/connection_controller.h"
#include "shell/home_review_polling.h"
#include "shell/korvel_home.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_connection_neighbours.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace korvel::testing {

// Declaration order matters here: the fakes take the log by reference, and the place is built from
// the temporary tree's path. The home and controller come last, so they are destroyed before the
// fields their callbacks read through this.
struct ConnectionFixture {
  FakeClock clock;
  FakeHomeNeighbours fakes;
  HomeCallLog& log = fakes.log;
  std::shared_ptr<MemoryPreferenceStore> preferences = std::make_shared<MemoryPreferenceStore>();
  std::shared_ptr<MemorySecureStore> keychain = std::make_shared<MemorySecureStore>();
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>(log);
  std::shared_ptr<DeviceBackend> realDevice;  // in place of the fake when set
  std::shared_ptr<FakeNasStore> nasStore = std::make_shared<FakeNasStore>(log);
  std::shared_ptr<FakePages> pages = std::make_shared<FakePages>(log);
  std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>(log);
  QTemporaryDir tree;
  // Points at a folder that is not created, and the lookup answers every name with a null string,
  // so nothing from the real machine leaks into a test.
  ProcessPlace place{tree.path() + "/nowhere", tree.path() + "/nowhere", [](const char*) { return QString(); }};
  Json cloudConfig = Json::object();
  bool userActive = false;
  // When false, the context gets no device at all, even if realDevice is set.
  bool withDevice = true;
  bool legacyRecovery = false;
  int headerUpdates = 0;
  int milestoneRecords = 0;
  // Keeps every update in order, including those that carry no value.
  std::vector<std::optional<ConnectionPeerHealth>> healths;
  std::vector<std::string> notices;
  std::shared_ptr<HomeConnectionController> controller;
  // When set, the tick polls through it instead of logging "project.poll".
  std::shared_ptr<HomeReviewPolling> reviewPolling;
  std::unique_ptr<KorvelHome> home;

  // Copies cloudConfig, place and the shared pointers, so changing those fields afterwards has no
  // effect on what was built. The callbacks instead read userActive and legacyRecovery when
  // called, so a test can flip these at any time.
  void make(HomeSessionKind kind, QString token = {}) {
    HomeSession session;
    session.kind = kind;
    // make(cloud) gets "session-token" and make(cloud, "abc") keeps "abc"; with kind none the
    // token stays as given, normally empty.
    session.token = token.isEmpty() && kind != HomeSessionKind::none ? QStringLiteral("session-token") : token;
    if (kind != HomeSessionKind::none) session.accountId = QStringLiteral("acct");
    ConnectionContext c;
    c.session = session;
    c.clock = &clock;
    c.keychain = keychain;
    if (withDevice) c.device = realDevice ? realDevice : std::shared_ptr<DeviceBackend>(device);
    c.nasStore = nasStore;
    c.pages = pages;
    c.cloud = cloud;
    c.cloudConfig = cloudConfig;
    c.place = place;
    c.header.updateConnectionHeader = [this] { ++headerUpdates; };
    c.header.updateConnectionHealth = [this](std::optional<ConnectionPeerHealth> h) { healths.push_back(h); };
    c.hasLegacyDesktopRecovery = [this](const PreferenceStore&, const std::string&, const std::optional<std::string>&,
                                        const Json&, bool) { return legacyRecovery; };
    c.configuredImageProviders = [](const Json& config) {
      std::vector<QString> out;
      for (const auto& p : arr(field(config, "image_providers"))) out.push_back(QString::fromStdString(p.get<std::string>()));
      return out;
    };
    c.userActive = [this] { return userActive; };
    c.stopDiscovery = [this] { log.add("discovery.stop"); };
    c.recordProjectMilestones = [this] { ++milestoneRecords; };
    controller = std::make_shared<HomeConnectionController>(std::move(c));
    HomeContext context;
    context.session = session;
    context.neighbours = fakes.neighbours();
    // Must follow the assignment of neighbours, which would otherwise overwrite it. Only the
    // message text is kept.
    context.neighbours.notice = [this](const QString& m, const QString&, int) { notices.push_back(m.toStdString()); };
    context.clock = &clock;
    context.openPreferences = [this] { return preferences; };
    context.connectionController = controller;
    context.tick.clock = &clock;
    context.tick.userActive = [this] { return userActive; };
    context.reviewPolling = reviewPolling;
    if (!reviewPolling) context.tick.pollProject = [this] { log.add("project.poll"); };
    context.tick.stopDiscovery = [this] { log.add("discovery.stop"); };
    home = std::make_unique<KorvelHome>(std::move(context));
  }

  // Makes the home and runs its insertion and load to the end.
  void insert(HomeSessionKind kind, QString token = {}) {
    make(kind, token);
    home->insert();
    settle();
  }

  // Lets loopback replies and queued work arrive until the controller is idle.
  void settle(int ms = 3000) {
    // Gives up quietly once the limit is reached, so a test that depends on the result has to
    // assert it.
    QElapsedTimer t;
    t.start();
    processEvents();
    while ((controller->connecting() || controller->probingDirect()) && t.elapsed() < ms) spin(5);
    processEvents();
  }

  std::optional<QString> storedToken() const {
    auto item = keychain->item(kBackendTokenItem, QStringLiteral("korvel"));
    if (!item) return std::nullopt;
    return QString::fromUtf8(*item);
  }
  void storeToken(const QString& token) {
    runTask(keychain->write(kBackendTokenItem, QStringLiteral("korvel"), token.toUtf8()));
    // Drops the setup's own write, so the keychain log holds only what the code under test does.
    keychain->log.clear();
  }
  int count(const std::string& call) const { return int(std::count(log.calls.begin(), log.calls.end(), call)); }
  bool logged(const std::string& call) const { return count(call) > 0; }

  // A file in the temporary tree, with its folders.
  void file(const QString& relative, const QByteArray& bytes = "x") {
    const QString path = tree.path() + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  // The back end's folder two levels above the working directory.
  void backendTree(const QByteArray& token, bool withPython = true) {
    file("root/backend/server.py");
    if (withPython) file("root/backend/.venv/bin/python");
    // A null token writes no file, while an empty but non-null one writes an empty file.
    if (!token.isNull()) file("root/backend/data/access-token", token);
    QDir().mkpath(tree.path() + "/root/a/b");
    // Call this before make, which copies place. From root/a/b, two levels up is root, which holds
    // backend.
    place.workingDirectory = tree.path() + "/root/a/b";
  }
};

// A request hook that answers "/config" and counts the calls, or fails them with `failure`.
struct ConfigHook {
  std::vector<std::int64_t> at;  // fake-clock seconds of each "/config"
  std::optional<std::string> failure;
  Json reply = Json{{"server_id", "srv-1"}};
  std::optional<Completer<void>> gate;

  // The hook keeps the addresses of this object and the clock, so both must outlive the last
  // request sent through the client.
  void install(KorvelApi& api, FakeClock& clock) {
    api.requestHook = [this, &clock](std::string method, std::string path, std::optional<KorvelQuery>, Json) -> Task<Json> {
      return answer(std::move(method), std::move(path), &clock);
    };
  }
  Task<Json> answer(std::string, std::string path, FakeClock* clock) {
    // Microseconds to whole seconds, rounded down: 2,500,000 gives 2. Recorded before the gate and
    // the failure, so held and failed calls count too.
    if (path == "/config") at.push_back(clock->monotonic().count() / 1'000'000);
    if (gate) {
      // Waits on a copy, so a test may reset or replace gate while a request is suspended.
      auto g = *gate;
      co_await g.wait();
    }
    // Read after the gate, so a failure set while a request is held still applies to it, whatever
    // its path.
    if (failure) throw ApiException(*failure);
    if (path == "/config") co_return reply;
    co_return Json::object();
  }
};

}  // namespace korvel::testing
