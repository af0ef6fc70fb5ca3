#pragma once
// Builds the heavy parts of a screen's items a few at a time, so that opening a screen of many
// cards never holds the UI thread for long. An item's part (a Loader, or anything with an
// `active` property) is handed to `enqueue` inactive; the queue turns parts on in the order they
// came, as many as fit in one slice of `sliceMs` (at least one a turn), and gives the event loop
// (and the next frame) its turn between slices. A part that goes before its turn is skipped, also
// one whose QML item was let go and waits to be deleted.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <deque>

class QTimer;

namespace korvel {

class KorvelBuildQueue : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double sliceMs READ sliceMs WRITE setSliceMs NOTIFY sliceMsChanged)
  Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)
  Q_PROPERTY(bool idle READ idle NOTIFY pendingChanged)

 public:
  explicit KorvelBuildQueue(QObject* parent = nullptr);
  ~KorvelBuildQueue() override;

  double sliceMs() const { return sliceMs_; }
  void setSliceMs(double value);
  // Parts waiting for their turn (some may have gone since they came).
  int pending() const { return int(parts_.size()); }
  bool idle() const { return parts_.empty(); }

  // Turns `part` on at its turn; a part already on, or none, is left alone.
  Q_INVOKABLE void enqueue(QObject* part);
  // Turns every waiting part on now (a screenshot or a test that needs the screen whole).
  Q_INVOKABLE void finish();

 Q_SIGNALS:
  void sliceMsChanged();
  void pendingChanged();

 private:
  void turn();
  // Turns the oldest waiting part on; false when none was left.
  bool activateNext();

  double sliceMs_ = 4;
  struct Part {
    QPointer<QObject> object;
    // Made by QML: once its engine is gone (its item was let go, to be deleted later), it is skipped.
    bool fromQml = false;
  };
  std::deque<Part> parts_;
  QTimer* timer_ = nullptr;
};

}  // namespace korvel
