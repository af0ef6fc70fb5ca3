#pragma once
// Whether an item can be seen at all: a progress animation (a spinner) runs only while it can. An
// item is covered while its window is hidden or minimised, or while a layer that holds it (the
// home page, a route's page) says a page stands over it: that layer sets `KorvelCover.hides`, and
// every item beneath reads `KorvelCover.covered`. A piece drawn elsewhere for such a layer (a
// notice floating over the window) is made a layer that follows it. The layers are found again
// whenever the item or one of its ancestors is given another parent or window.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQuickItem;
class QQuickWindow;

namespace korvel {

class KorvelCoverState : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool hides READ hides WRITE setHides NOTIFY hidesChanged)
  Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)

 public:
  explicit KorvelCoverState(QObject* attachee);
  ~KorvelCoverState() override;

  bool hides() const { return hides_; }
  void setHides(bool hides);
  bool covered() const { return covered_; }

 Q_SIGNALS:
  void hidesChanged();
  void coveredChanged();

 private:
  void follow();
  void update();
  void unlink();

  QPointer<QQuickItem> item_;
  QPointer<QQuickWindow> window_;
  // The layers above the item (itself included) that hide what they hold.
  std::vector<QPointer<KorvelCoverState>> layers_;
  std::vector<QMetaObject::Connection> links_;
  bool layer_ = false;  // `hides` was set: the item is a layer
  bool hides_ = false;
  bool covered_ = false;
};

class KorvelCover : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Attached only")
  QML_ATTACHED(korvel::KorvelCoverState)

 public:
  static KorvelCoverState* qmlAttachedProperties(QObject* object) { return new KorvelCoverState(object); }
};

}  // namespace korvel
