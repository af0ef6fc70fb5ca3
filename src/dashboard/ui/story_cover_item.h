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

 public:
  explicit StoryCoverItem(QQuickItem* parent = nullptr);

  int count() const { return cover_.count(); }
  void setCount(int count);
  bool ticking() const { return ticking_; }
  void setTicking(bool ticking);
  QObject* cover() { return &cover_; }
  StoryCover& story() { return cover_; }
  bool onScreen() const;

 Q_SIGNALS:
  void countChanged();
  void tickingChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  StoryCover cover_;
  bool ticking_ = true;
};

}  // namespace korvel
