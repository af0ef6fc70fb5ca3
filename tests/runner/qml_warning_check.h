#pragma once
// Whether a logged message is a QML warning or error: a runner road fails on any of them.

#include <QString>
#include <QtGlobal>

namespace korvel::testing {

bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace korvel::testing
