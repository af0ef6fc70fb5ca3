#pragma once
// The task service as a task run sees it, for the run and judge tests: notifications logged as
// the task's statuses, saves counted and refusable one by one, the scope switchable.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/event_loop.h"
#include "cloud/preference_scope.h"
#include "overlay_tasks/overlay_request_client.h"
#include "overlay_tasks/overlay_run_state.h"
#include "overlay_tasks/overlay_tasks.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

class FakeRunHost final : public OverlayRunHost {
 public:
  std::shared_ptr<KorvelApi> api_;
  std::shared_ptr<OverlayTask> task;  // whose statuses are logged
  std::shared_ptr<OverlayRequestClient> client_;
  bool alive = true;
  std::int64_t generation = KorvelPreferenceScope::generation();
  std::vector<std::string> statuses;  // each status once when it first shows in a notification
  int saves = 0;
  std::deque<bool> refuse;  // per later save: true refuses it
  std::optional<std::string> paused;
  int forgotten = 0;  // tasks dropped by the run

  std::shared_ptr<KorvelApi> api() const override { return api_; }
  bool current() const override { return alive && generation == KorvelPreferenceScope::generation(); }
  std::string workspace() const override { return overlayWorkspaceKey(*api_); }
  void changed() override {
    if (task && (statuses.empty() || statuses.back() != task->status)) statuses.push_back(task->status);
  }
  Task<> save() override { return saveOn(this); }
  void pause(std::string reason) override {
    if (!paused) paused = std::move(reason);
  }
  std::shared_ptr<OverlayRequestClient> client(const OverlayTask&) override { return client_; }
  void forget(const OverlayTask&) override { ++forgotten; }

 private:
  static Task<> saveOn(FakeRunHost* self) {
    ++self->saves;
    const bool refused = !self->refuse.empty() && self->refuse.front();
    if (!self->refuse.empty()) self->refuse.pop_front();
    Completer<void> later;
    postToEventLoop([later] { later.complete(); });
    co_await later.wait();
    if (refused) throw ApiException(overlay_task_texts::kSaveFailed);
  }
};

}  // namespace korvel::testing
