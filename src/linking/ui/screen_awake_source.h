#pragma once
// Gives QML the active account's screen-awake setting.

#include "linking/screen_awake.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class ScreenAwakeSource final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QObject* current READ current CONSTANT)

 public:
  using QObject::QObject;
  // The instance stays the account's; QML must never take it over.
  QObject* current() const {
    ScreenAwake* awake = ScreenAwake::instance().get();
    QQmlEngine::setObjectOwnership(awake, QQmlEngine::CppOwnership);
    return awake;
  }
};

}  // namespace korvel
