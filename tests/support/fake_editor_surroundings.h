/*
 * Keeps what an editor tells its surroundings in public members for a test to read. A test can run
 * the stored close handler itself, and closeRoute releases whoever waits in routePopped.
 */
#pragma once
// The app around an editor, recorded: toasts, the close handler, route closes and remembered inputs.

#include "base/completer.h"
#include "editors/editor_surroundings.h"

#include <utility>
#include <vector>

namespace korvel::testing {

class FakeEditorSurroundings final : public EditorSurroundings {
 public:
  void showErrorToast(const std::string& message) override { toasts.push_back(message); }
  void setCloseHandler(const void* owner, std::function<Task<bool>()> handler) override {
    handlerOwner = owner;
    closeHandler = std::move(handler);
  }
  // Only the current owner can clear the handler: if B registers after A, a late removal by A is
  // ignored and B's handler stays.
  void removeCloseHandler(const void* owner) override {
    if (handlerOwner != owner) return;
    handlerOwner = nullptr;
    closeHandler = nullptr;
  }
  void removeRouteMarks() override { ++routeMarksRemoved; }
  void closeRoute(std::optional<bool> result) override {
    // Recorded before `popped` completes, so a waiter that resumes already finds the result.
    closes.push_back(result);
    popped.complete();
  }
  Task<> routePopped() override { return popped.wait(); }
  void rememberInput(const std::string& field, const std::string& text) override {
    remembered.emplace_back(field, text);
  }

  std::vector<std::string> toasts;
  const void* handlerOwner = nullptr;
  std::function<Task<bool>()> closeHandler;
  int routeMarksRemoved = 0;
  std::vector<std::optional<bool>> closes;
  Completer<void> popped;
  std::vector<std::pair<std::string, std::string>> remembered;
};

}  // namespace korvel::testing
