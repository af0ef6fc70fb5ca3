#pragma once
// Builds the heavy parts of a screen's items a few at a time, so that opening a screen of many
// cards never holds the UI thread for long. An item's part (a Loader, or anything with an
// `active` property) is handed to `enqueue` inactive; the queue turns parts on in the order they
// came, as many as fit in one slice of `sliceMs` (at least one a turn), and gives the event loop
// (and the next frame) its turn between slices. A part that goes before its turn is skipped, also
// one whose QML item was let go and waits to be deleted. A screen that goes lets its parts go the
// same way (`letGo`), so no turn frees all of it.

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
  Q_PROPERTY(bool lettingGo READ lettingGo NOTIFY lettingGoChanged)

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
  // As `enqueue`, but before the parts already waiting (after those so queued since the last part
  // was made): the pieces a part makes of itself come right after it, not after every other
  // part, so each part ends whole before the next begins.
  Q_INVOKABLE void enqueueSoon(QObject* part);
  // Turns every waiting part on now (a screenshot or a test that needs the screen whole).
  Q_INVOKABLE void finish();
  // Drops the waiting parts and turns the parts it made off again, one a turn, oldest first; a
  // part taken out of the tree with one turned off before it takes no turn. `letGoDone` follows
  // in a turn after the last. Nothing is queued from then on.
  Q_INVOKABLE void letGo();
  bool lettingGo() const { return lettingGo_; }

 Q_SIGNALS:
  void sliceMsChanged();
  void pendingChanged();
  void lettingGoChanged();
  void letGoDone();

 private:
  void turn();
  // Turns the oldest waiting part on; false when none was left.
  bool activateNext();
  // Turns the oldest made part still in its tree off; false when none was left.
  bool releaseNext();

  double sliceMs_ = 4;
  struct Part {
    QPointer<QObject> object;
    // Made by QML: once its engine is gone (its item was let go, to be deleted later), it is skipped.
    bool fromQml = false;
  };
  std::deque<Part> parts_;
  // Parts queued by `enqueueSoon` at the front since the last part was made.
  std::size_t soonAt_ = 0;
  // The parts it turned on, oldest first (gone ones are pruned as it grows); while letting go,
  // each with the top of its item tree when the letting go began.
  struct Made {
    QPointer<QObject> object;
    bool fromQml = false;
    QPointer<QObject> top;
  };
  std::deque<Made> made_;
  std::size_t prunedAt_ = 64;
  bool lettingGo_ = false;
  QTimer* timer_ = nullptr;
};

}  // namespace korvel
