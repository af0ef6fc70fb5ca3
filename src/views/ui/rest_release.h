#pragma once
// A screen hidden while the App rests gives back the rows it shows. Each script collection marks
// the whole heap at once, every row of every page kept behind another included, so a page left
// standing costs each collection after it. At a rest the collector tells every hidden item that
// asked (`KorvelRestRelease.released` turns true); the item binds its rows to it, and as it shows
// again the flag turns back before the frame and the rows are made as at the page's first opening.
// A view that lets its rows go is put back where it was scrolled.

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace korvel {

class KorvelRestReleaseFlag : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool released READ released NOTIFY releasedChanged)

 public:
  explicit KorvelRestReleaseFlag(QObject* attachee);
  ~KorvelRestReleaseFlag() override;

  bool released() const { return released_; }
  // Turns the flag of every item hidden now; returns how many turned.
  static int releaseHidden();

 Q_SIGNALS:
  void releasedChanged();

 private:
  void visibilityChanged();

  QPointer<QQuickItem> item_;
  bool released_ = false;
  // A flickable's position as it let its rows go.
  QVariant keptX_, keptY_;
};

class KorvelRestRelease : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Attached only")
  QML_ATTACHED(korvel::KorvelRestReleaseFlag)

 public:
  static KorvelRestReleaseFlag* qmlAttachedProperties(QObject* object) { return new KorvelRestReleaseFlag(object); }
};

}  // namespace korvel
