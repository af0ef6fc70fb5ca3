#pragma once
// The settings entry of live progress. This desktop has no live progress display, so it
// shows nothing and takes no space; while it is in a window it asks the publisher for the live
// status when it appears and whenever the application returns to the foreground.

#include "base/json.h"
#include "base/platform/app_lifecycle.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace korvel {

class LiveProgressSettings : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit LiveProgressSettings(QQuickItem* parent = nullptr);
  ~LiveProgressSettings() override;

  // The last status the publisher gave; none on this desktop.
  const std::optional<Json>& status() const { return status_; }

 Q_SIGNALS:
  void statusChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void shown();
  void removed();
  void askStatus();

  bool shown_ = false;
  QMetaObject::Connection lifecycle_;
  std::optional<Json> status_;
};

}  // namespace korvel
