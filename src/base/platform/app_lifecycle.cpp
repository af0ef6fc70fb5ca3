/*
 * Platform reports pass through one mapping into a setter that stores the new state and then
 * signals it, and the reduced-animation flag follows the same pattern without a platform source.
 */
#include "base/platform/app_lifecycle.h"

#include <QGuiApplication>

namespace korvel {

AppLifecycleState lifecycleStateOf(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
  }
  // Reached only by a value outside the four enumerators.
  return AppLifecycleState::resumed;
}

AppLifecycle::AppLifecycle() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // The offscreen platform (tests, rendering) has no real application state: it stays resumed
  // unless set.
  if (!app || QGuiApplication::platformName() == QStringLiteral("offscreen")) return;
  // Read directly because the signal connected next reports only later changes; this first
  // assignment emits nothing.
  state_ = lifecycleStateOf(QGuiApplication::applicationState());
  connect(app, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { setState(lifecycleStateOf(state)); });
}

AppLifecycle& AppLifecycle::instance() {
  static AppLifecycle* lifecycle = new AppLifecycle;  // lives as long as the process
  return *lifecycle;
}

void AppLifecycle::setState(AppLifecycleState state) {
  if (state == state_) return;
  // Stored before the signal, so a slot that calls state() already sees the new value. Repeating
  // the current state, such as resumed after resumed, emits nothing.
  state_ = state;
  Q_EMIT stateChanged(state);
}

ReducedAnimations& ReducedAnimations::instance() {
  static ReducedAnimations* request = new ReducedAnimations;
  return *request;
}

void ReducedAnimations::setRequested(bool requested) {
  if (requested == requested_) return;
  requested_ = requested;
  Q_EMIT changed();
}

}  // namespace korvel
