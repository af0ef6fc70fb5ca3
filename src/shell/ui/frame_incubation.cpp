/*
 * Drives QML incubation from a zero-interval timer: the engine's count of incubating objects
 * starts and stops it, and each timeout builds for one slice, then returns to the event loop.
 */
#include "shell/ui/frame_incubation.h"

#include <QQmlEngine>
#include <QTimerEvent>

namespace korvel {

FrameIncubationController::FrameIncubationController(QObject* parent) : QObject(parent) {}

FrameIncubationController* FrameIncubationController::install(QQmlEngine* engine, QObject* owner) {
  auto* controller = new FrameIncubationController(owner);
  engine->setIncubationController(controller);
  return controller;
}

void FrameIncubationController::incubatingObjectCountChanged(int count) {
  // A count that changes while the timer runs does not restart it.
  if (count > 0 && !slice_.isActive()) {
    slice_.start(0, this);
  } else if (count == 0) {
    slice_.stop();
  }
}

void FrameIncubationController::timerEvent(QTimerEvent* event) {
  if (event->timerId() != slice_.timerId()) return QObject::timerEvent(event);
  if (incubatingObjectCount() == 0) return slice_.stop();
  incubateFor(kSliceMs);
}

}  // namespace korvel
