#pragma once
// What an editor needs of the app around it: the error toast, its page route's close handler
// and marks in the app navigation, closing its route, and the remembered inputs. The home
// supplies the real ones; tests a fake.

#include "base/task.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

class EditorSurroundings {
 public:
  virtual ~EditorSurroundings() = default;

  // An error toast for 5 seconds, 56 px below the top.
  virtual void showErrorToast(const std::string& message) = 0;

  // The app's back action and its close-all action call `handler` instead of popping the
  // editor's route; a false answer stops them.
  virtual void setCloseHandler(const void* owner, std::function<Task<bool>()> handler) = 0;
  // Removes the handler only while it is still `owner`'s.
  virtual void removeCloseHandler(const void* owner) = 0;
  // Drops the route's editor navigation and immersive mark and tells the navigation that routes changed.
  virtual void removeRouteMarks() = 0;

  // Closes the editor's page route after the next frame, with true (saved) or no result.
  virtual void closeRoute(std::optional<bool> result) = 0;
  // Completes once the editor's route has left the navigation stack.
  virtual Task<> routePopped() = 0;

  // Remembers a text the user typed for a field ("overlay_text"), without waiting.
  virtual void rememberInput(const std::string& field, const std::string& text) = 0;
};

}  // namespace korvel
