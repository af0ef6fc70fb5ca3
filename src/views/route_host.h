#pragma once
// The route stack as screens see it: push a page, sheet or dialog and await what it closes with,
// await its closing transition, remove a route, refuse the back action. The app's route stack
// implements it; screens and tests code against this.

#include "base/task.h"

#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

enum class RouteKind { Page, Sheet, Dialog };

struct RouteOptions {
  RouteKind kind = RouteKind::Page;
  std::string name;  // empty: unnamed
  // While such a route is anywhere on the stack the navigation hides its bars.
  bool immersive = false;
  // A full-window creation page: while one is on the stack the creation owns the screen.
  bool creationPage = false;
  bool fade = false;  // a creation page that fades in instead of sliding
  // The photo editor's route from photo review: its own timing, a late fade of the page while
  // the photo flies, and no touches while it moves.
  bool photoEditor = false;
  bool barrierDismissible = true;
  QString barrierLabel;
  double maxWidth = 0;  // 0: the window's width
  bool scrollControlled = false;
  bool safeArea = true;
  // Asked while the route is on top: false refuses the back action. Unset never refuses.
  std::function<bool()> mayPop;
};

// The common modal bottom sheet: transparent (the sheet draws its own surface), barrier label
// "Dismiss", at most 680 wide and centred, not closed by a tap outside, as tall as its content.
inline constexpr double kApprovalSheetMaxWidth = 680;
RouteOptions approvalSheetRoute(std::string name = {});

class RouteHost {
 public:
  using RouteId = int;
  virtual ~RouteHost() = default;

  // `content` is what the route shows (a QML component for the app's host).
  virtual RouteId push(RouteOptions options, QVariant content) = 0;
  // What the route was popped with; none when it closed otherwise.
  virtual Task<std::optional<QVariant>> result(RouteId route) = 0;
  // Completes once the route has left the stack and its closing transition has finished.
  virtual Task<> closed(RouteId route) = 0;
  // Takes the route off the stack, without a result, and awaits its closing transition.
  virtual Task<> remove(RouteId route) = 0;
  // While some owner refuses, the back action does not pop the top route.
  virtual void setBackRefused(const void* owner, bool refused) = 0;
};

// Pushes an approval sheet, awaits its answer and then its closing transition, and returns the answer.
Task<std::optional<QVariant>> showApprovalSheet(RouteHost* host, QVariant content, std::string name = {});

// Shows a sheet object as the approval sheet route `name` until the route has closed: while the
// sheet is busy back and Escape are refused, and its `onFinish` takes the route away. `opened`
// runs once the route is pushed. The sheet needs `onBusyChanged`, `onFinish` and `setShown`.
template <typename Sheet>
Task<> hostBusySheet(RouteHost* host, std::string name, QVariant content, std::shared_ptr<Sheet> sheet,
                     std::function<void()> opened = {}) {
  const RouteHost::RouteId id = host->push(approvalSheetRoute(std::move(name)), std::move(content));
  const void* owner = sheet.get();
  sheet->onBusyChanged = [host, owner](bool busy) { host->setBackRefused(owner, busy); };
  sheet->onFinish = [host, id] { (void)host->remove(id); };
  if (opened) opened();
  auto answering = host->result(id);
  co_await std::move(answering);
  auto closing = host->closed(id);
  co_await std::move(closing);
  sheet->setShown(false);
  // Resumed from the host's own close: it is still there to take the refusal back.
  host->setBackRefused(owner, false);
  sheet->onBusyChanged = nullptr;
  sheet->onFinish = nullptr;
}

}  // namespace korvel
