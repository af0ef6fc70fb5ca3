// Every runner test fails when a QML warning was printed while it ran: a warning on a road a
// person walks is a fault of that road.
#include "qml_warning_check.h"

#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace korvel::testing {

bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return false;
  const QString category = QString::fromLatin1(context.category ? context.category : "");
  if (category == "qml" || category == "js" || category.startsWith("qt.qml")) return true;
  // Qt Quick refusing what a binding or handler asked of an item (a focused item taken out of the
  // Tab chain, say) says so without a QML place.
  if (message.startsWith(QLatin1String("QQuickItem"))) return true;
  static const QRegularExpression place(QStringLiteral("\\.qml:\\d+|\\b(TypeError|ReferenceError|SyntaxError|RangeError): "));
  return place.match(message).hasMatch() || (context.file && QString::fromUtf8(context.file).endsWith(".qml"));
}

}  // namespace korvel::testing

namespace {

using korvel::testing::isQmlWarning;

QMutex heardLock;
QStringList heard;
QtMessageHandler previousHandler = nullptr;

void listen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (isQmlWarning(type, context, message)) {
    QMutexLocker lock(&heardLock);
    heard.push_back(message);
  }
  if (previousHandler) previousHandler(type, context, message);
}

class QmlWarningCheck : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    QMutexLocker lock(&heardLock);
    heard.clear();
    previousHandler = qInstallMessageHandler(listen);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    qInstallMessageHandler(previousHandler);
    QStringList warnings;
    {
      QMutexLocker lock(&heardLock);
      warnings.swap(heard);
    }
    warnings.removeDuplicates();
    EXPECT_TRUE(warnings.isEmpty()) << "QML warnings on this road:\n" << warnings.join("\n").toStdString();
  }
};

// Installed before main runs; listeners added to this list are owned and ended by the framework.
const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new QmlWarningCheck);
  return true;
}();

}  // namespace
