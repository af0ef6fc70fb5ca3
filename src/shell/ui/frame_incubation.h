#pragma once
// Builds what the App asks to have made asynchronously (an asynchronous Loader's item, a list's
// rows made ahead of its view, and everything nested in them) a short slice a turn, with the
// window's input and frames in between, instead of whole in the turn that asks. Without a
// controller the QML engine makes all of it at once.

#include <QBasicTimer>
#include <QObject>
#include <QQmlIncubationController>

class QQmlEngine;

namespace korvel {

class FrameIncubationController final : public QObject, public QQmlIncubationController {
 public:
  // A quarter of a frame: a slice ends at the first object made past it, so that the turn still
  // stays inside half a frame.
  static constexpr int kSliceMs = 4;

  explicit FrameIncubationController(QObject* parent = nullptr);
  // Makes `engine` incubate through a controller owned by `owner`.
  static FrameIncubationController* install(QQmlEngine* engine, QObject* owner);

 protected:
  void incubatingObjectCountChanged(int count) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  QBasicTimer slice_;
};

}  // namespace korvel
