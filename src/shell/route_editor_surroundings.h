#pragma once
// A photo editor's surroundings on the root route stack: its error toast through the app's toast,
// its close handler and editor bar on its route in the navigation controller, the route closed
// after the next frame, and typed texts kept in the remembered inputs.

#include "editors/editor_surroundings.h"
#include "editors/overlay_editor.h"
#include "shell/korvel_navigation.h"
#include "shell/route_stack.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace korvel {

class RouteEditorSurroundings final : public EditorSurroundings, public EditorBarPort {
 public:
  // Runs a callback after the window's next frame; unset runs it at once.
  using AfterFrame = std::function<void(std::function<void()>)>;
  RouteEditorSurroundings(KorvelRouteStack& stack, KorvelNavigationController* navigation, AfterFrame afterFrame);

  // The editor's page route, pushed before its editor is made.
  void setRoute(RouteId route) { route_ = route; }
  std::optional<RouteId> route() const { return route_; }
  bool onStack() const;

  // EditorSurroundings
  void showErrorToast(const std::string& message) override;
  void setCloseHandler(const void* owner, std::function<Task<bool>()> handler) override;
  void removeCloseHandler(const void* owner) override;
  void removeRouteMarks() override;
  void closeRoute(std::optional<bool> result) override;
  Task<> routePopped() override;
  void rememberInput(const std::string& field, const std::string& text) override;

  // EditorBarPort
  void publish(const EditorBarActions& actions) override;
  void routesChanged() override;
  void markImmersive() override;

 private:
  QPointer<KorvelRouteStack> stack_;
  QPointer<KorvelNavigationController> navigation_;
  AfterFrame afterFrame_;
  std::optional<RouteId> route_;
};

}  // namespace korvel
