#pragma once
// Where the application stands in its lifecycle, and the platform's request to disable
// animations. Editors, shared views and the home read both; tests set them.

#include <QObject>

namespace korvel {

enum class AppLifecycleState { resumed, inactive, hidden, paused };

// Qt's application state in lifecycle terms: active is resumed, suspended is paused.
AppLifecycleState lifecycleStateOf(Qt::ApplicationState state);

class AppLifecycle final : public QObject {
  Q_OBJECT

 public:
  // Follows the running QGuiApplication; without one the state stays resumed.
  static AppLifecycle& instance();

  AppLifecycleState state() const { return state_; }
  // Sets the state as if the platform had reported it (tests).
  void setState(AppLifecycleState state);

 Q_SIGNALS:
  void stateChanged(korvel::AppLifecycleState state);

 private:
  AppLifecycle();
  AppLifecycleState state_ = AppLifecycleState::resumed;
};

// True while the platform asks for moves to jump and effects to stay still.
class ReducedAnimations final : public QObject {
  Q_OBJECT

 public:
  static ReducedAnimations& instance();

  bool requested() const { return requested_; }
  void setRequested(bool requested);

 Q_SIGNALS:
  void changed();

 private:
  ReducedAnimations() = default;
  bool requested_ = false;
};

}  // namespace korvel
