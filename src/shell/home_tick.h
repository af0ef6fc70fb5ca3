#pragma once
// The home's running behaviour: the 2-second tick of background duties and the reactions to
// the application's lifecycle. No duty is awaited by the tick; each guards itself against
// running twice, so a tick that fires while an earlier one's duties still wait is harmless.

#include "base/clock.h"
#include "base/platform/app_lifecycle.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace korvel {

class HomeConnectionController;
class HomeCore;

struct TickContext {
  Clock* clock = nullptr;
  // A scroll less than 180 ms ago, or a pointer held down: the tick then does nothing at all.
  std::function<bool()> userActive;
  std::function<void()> openPendingProductShare;
  std::function<void()> openPendingProgress;
  std::function<void()> pollProject;
  // Microseconds since a poll last passed its activity test; none: since the tick last polled.
  std::function<std::int64_t()> sinceLastPoll;
  // The workflow page is shown at the review stage; none: the dashboard is hidden at stage 4.
  std::function<bool()> reviewShown;
  std::function<void(bool)> setWorkBudgetForeground;
  std::function<void()> stopDiscovery;
};

class HomeTick final : public QObject {
  Q_OBJECT
 public:
  HomeTick(TickContext context, HomeConnectionController& connection, HomeCore& home, QObject* parent = nullptr);
  ~HomeTick() override;

  // One tick of the 2-second timer.
  void run();
  void lifecycleChanged(AppLifecycleState state);
  void registerLifecycle();
  void unregisterLifecycle();
  // Polls the open project and restarts the poll clock.
  void pollProject();

 private:
  std::int64_t now() const;

  TickContext context_;
  HomeConnectionController& connection_;
  HomeCore& home_;
  std::int64_t pollClock_ = 0;
  QMetaObject::Connection lifecycle_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
