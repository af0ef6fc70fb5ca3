#pragma once
// The story cover as a view: it owns the cover's cycle and tells it, at each tick, whether it is
// laid out, shown and at least partly inside the window.

#include "dashboard/home_sidecar.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class StoryCoverItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(KorvelStoryCover)
  Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
  Q_PROPERTY(bool ticking READ ticking WRITE setTicking NOTIFY tickingChanged)
  Q_PROPERTY(QObject* cover READ cover CONSTANT)
  // The cycle's state as the layers read it.
  Q_PROPERTY(bool fading READ fading NOTIFY coverChanged)
  Q_PROPERTY(double textRightInset READ textRightInset NOTIFY coverChanged)
  Q_PROPERTY(QVariantList layers READ layers NOTIFY coverChanged)

 public:
  explicit StoryCoverItem(QQuickItem* parent = nullptr);

  int count() const { return cover_.count(); }
  void setCount(int count);
  bool ticking() const { return ticking_; }
  void setTicking(bool ticking);
  QObject* cover() { return &cover_; }
  StoryCover& story() { return cover_; }
  bool onScreen() const;
  bool fading() const { return cover_.fading(); }
  double textRightInset() const { return cover_.textRightInset(); }
  QVariantList layers() const { return cover_.layers(); }
  Q_INVOKABLE QString roleOf(int number) const { return cover_.roleOf(number); }
  Q_INVOKABLE void endFade() { cover_.endFade(); }

 Q_SIGNALS:
  void countChanged();
  void tickingChanged();
  void coverChanged();
  void fadeStarted();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  StoryCover cover_;
  bool ticking_ = true;
};

}  // namespace korvel
