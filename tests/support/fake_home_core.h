/*
 * A HomeCore whose state and flags a test sets directly. Changes made through changeState are
 * bracketed by the observer's two calls, while writing to `s` directly tells nobody. The ports and
 * preferences are null, so code under test must cope without them.
 */
#pragma once
// A home as its controllers see it: its state, the observer told around each change, and the
// notices it showed.

#include "shell/korvel_home.h"

#include <vector>

namespace korvel::testing {

struct FakeHome final : HomeCore {
  HomeState s;
  HomeStateObserver* observer = nullptr;
  std::vector<QString> notices;
  // Drives both mounted() and currentWorkspace(), so the two cannot differ here.
  bool shown = true;
  const HomeState& state() const override { return s; }
  void changeState(const std::function<void(HomeState&)>& change) override {
    if (observer) observer->beforeChange();
    change(s);
    if (observer) observer->afterChange();
  }
  bool mounted() const override { return shown; }
  bool currentWorkspace() const override { return shown; }
  std::shared_ptr<PreferenceStore> preferences() const override { return nullptr; }
  BatchQueuePort* batchQueue() const override { return nullptr; }
  OverlayTasksPort* overlayTasks() const override { return nullptr; }
  GenerationSubmissionsPort* generationSubmissions() const override { return nullptr; }
  // `body` is a by-value parameter, so the closure and its captures live in this coroutine's frame
  // while its task runs.
  Task<> action(QString, std::function<Task<>()> body) override { co_await body(); }
  void notice(const QString& message, const QString& = {}) override { notices.push_back(message); }
  bool draftRestorePending() const override { return false; }
};

}  // namespace korvel::testing
