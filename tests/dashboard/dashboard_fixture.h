#pragma once
// A dashboard over a recording client (its GET "/projects" answered from the fixture, at once or
// when the test releases it), in-memory preferences, a fake clock and fakes of the ports.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "batches/batch_queue.h"
#include "cloud/preference_scope.h"
#include "dashboard/dashboard_model.h"
#include "overlay_tasks/overlay_tasks.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_image_store.h"
#include "support/memory_platform.h"
#include "views/scroll_activity.h"

#include <gtest/gtest.h>

#include <deque>

namespace korvel::testing {

class FakeBatchQueue final : public DashboardBatchQueue {
 public:
  Task<> acknowledge(std::set<std::string> ids) override {
    acknowledged.push_back(ids);
    return answer(refuse);
  }
  std::shared_ptr<BatchQueue> queue() const override { return real; }
  std::vector<std::set<std::string>> acknowledged;
  bool refuse = false;
  std::shared_ptr<BatchQueue> real;  // what the batch screens are given

 private:
  static Task<> answer(bool refuse) {
    if (refuse) throw std::runtime_error("The batch queue could not be saved.");
    co_return;
  }
};

class FakeProfile final : public DashboardCreatorProfile {
 public:
  Task<> load() override { return done(); }
  Json values() const override { return profile; }
  std::shared_ptr<const QByteArray> avatarBytes() const override { return nullptr; }
  Task<> cacheAvatar(bool refresh) override {
    cached.push_back(refresh);
    return done();
  }
  Task<> synchronize(std::shared_ptr<KorvelApi>) override {
    ++synchronized;
    return done();
  }
  // Merges like the store's flat view (null clears) and notifies; `refuse` fails the update.
  Task<> update(Json values) override {
    updates.push_back(values);
    if (refuse) return refused();
    for (auto& [key, value] : values.items()) profile[key] = value;
    notify();
    return done();
  }
  Json profile = Json::object();
  int synchronized = 0;
  std::vector<Json> updates;
  std::vector<bool> cached;
  bool refuse = false;

 private:
  static Task<> done() { co_return; }
  static Task<> refused() {
    throw std::runtime_error("The profile could not be stored.");
    co_return;
  }
};

class FakeSession final : public DashboardSession {
 public:
  bool demo() const override { return isDemo; }
  bool welcomeTourPending() const override { return pending; }
  Task<> completeWelcomeTour() override {
    ++completed;
    co_return;
  }
  std::optional<std::string> accountId() const override { return account; }
  bool signedIn() const override { return account.has_value(); }
  Task<> logout() override {
    ++logouts;
    co_return;
  }
  bool isDemo = false, pending = false;
  int completed = 0, logouts = 0;
  std::optional<std::string> account;
};

class FakeNavigation final : public DashboardNavigation {
 public:
  int currentTab() const override { return tab; }
  bool canGoBack() const override { return history; }
  void back() override { ++backs; }
  void select(int t, std::optional<QString> section) override { selected.push_back({t, section}); }
  void update(bool creating, bool busy, std::optional<QString> section, int t, int) override {
    updates.push_back({creating, busy, section, t});
  }
  struct Update {
    bool creating, busy;
    std::optional<QString> section;
    int tab;
  };
  int tab = 0;
  bool history = false;
  int backs = 0;
  std::vector<std::pair<int, std::optional<QString>>> selected;
  std::vector<Update> updates;
};

// A task service over in-memory preferences that never runs a plan; `saved` is its stored map
// of tasks (key "<workspace>|<project id>").
inline std::unique_ptr<OverlayTasks> quietTasks(std::shared_ptr<KorvelApi> api, Json saved = Json::object()) {
  auto prefs = std::make_shared<MemoryPreferenceStore>();
  runTask(prefs->setString(kOverlayTasksKey, QString::fromStdString(writeJson(saved))));
  OverlayTasks::Options o;
  o.preferences = [prefs] { return std::shared_ptr<PreferenceStore>(prefs); };
  o.captureEngine = []() -> Task<int> { co_return 2; };
  o.modelFor = [](int) { return std::string("model"); };
  o.encode = [](std::function<Json()> build) -> Task<QString> { co_return QString::fromStdString(writeJson(build())); };
  o.run = [](std::shared_ptr<OverlayTask>, bool, bool) -> Task<> { co_return; };
  auto tasks = std::make_unique<OverlayTasks>(std::move(api), std::move(o));
  runTask(tasks->restore());
  return tasks;
}

// A project projection with `n` slides that have assets.
inline Json project(const std::string& id, double created, int photos = 1) {
  Json slides = Json::array();
  for (int i = 0; i < photos; ++i) {
    slides.push_back({{"id", id + "-s" + std::to_string(i)}, {"asset", "assets/" + id + "-" + std::to_string(i) + ".png"},
                      {"grid_version", 1}});
  }
  return {{"id", id}, {"name", "Slideshow " + id}, {"created", created}, {"slides", slides}};
}

inline Json projects(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(project("p" + std::to_string(i), 1000 - i));
  return list;
}

class DashboardFixture : public ::testing::Test {
 protected:
  DashboardFixture() {
    KorvelPreferenceScope::reset();
    // Scroll activity of an earlier test lies well behind this one's start.
    KorvelScrollActivity::clock().nowMs();
    clock.advance(std::chrono::seconds(1));
    api->base = "https://korvel.example";
    api->requestHook = [this](std::string method, std::string path, std::optional<KorvelQuery> query, Json) {
      return answer(this, std::move(method), std::move(path), std::move(query));
    };
    configuration.api = api;
    configuration.online = true;
    configuration.batchQueue = queue;
    configuration.onPageChanged = [this](int tab, std::optional<QString> section) { pages.push_back({tab, section}); };
    services.preferences = [this] { return std::static_pointer_cast<PreferenceStore>(preferences); };
    services.creatorProfile = profile;
    services.session = session;
    services.runWorker = [this](QString label, std::function<void()> work) {
      workers.push_back(label);
      return inline_(std::move(work));
    };
    services.log = [this](const QString& line) { logs.push_back(line); };
  }
  ~DashboardFixture() override {
    model.reset();
    hold = false;
    while (!held.empty()) release(Json::array());  // ends the reads still out
    KorvelPreferenceScope::reset();
  }

  static Task<> inline_(std::function<void()> work) {
    work();
    co_return;
  }

  static Task<Json> answer(DashboardFixture* self, std::string method, std::string path, std::optional<KorvelQuery> query) {
    self->requests.push_back(method + " " + path + (query && !query->empty() ? "?" + query->front().first + "=" + query->front().second : ""));
    if (self->hold) {
      Completer<Json> reply;
      self->held.push_back(reply);
      Json value = co_await reply.wait();
      co_return value;
    }
    if (self->failure) throw ApiException(*self->failure);
    Json copy = self->reply;
    co_return copy;
  }

  // Makes the dashboard and shows it.
  DashboardModel& start() {
    model = std::make_unique<DashboardModel>(configuration, services);
    model->show();
    processEvents();
    return *model;
  }
  void release(Json value) {
    auto next = held.front();
    held.pop_front();
    next.complete(std::move(value));
  }
  int gets() const { return int(requests.size()); }
  void inProcess() { api->localStore = std::make_shared<FakeImageStore>(std::vector<std::string>{"/projects"}); }

  FakeClock clock;
  ScopedAppClock scopedClock{clock};
  std::shared_ptr<MemoryPreferenceStore> preferences = std::make_shared<MemoryPreferenceStore>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<FakeBatchQueue> queue = std::make_shared<FakeBatchQueue>();
  std::shared_ptr<FakeProfile> profile = std::make_shared<FakeProfile>();
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  DashboardConfiguration configuration;
  DashboardServices services;
  std::unique_ptr<DashboardModel> model;

  std::vector<std::string> requests;
  Json reply = Json::array();
  std::optional<std::string> failure;
  bool hold = false;
  std::deque<Completer<Json>> held;
  std::vector<QString> workers;
  std::vector<QString> logs;
  std::vector<std::pair<int, std::optional<QString>>> pages;
};

}  // namespace korvel::testing
