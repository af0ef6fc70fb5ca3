// The runner's QML warning check hears what the QML engine reports: errors thrown in handlers
// and bindings, failed components and console warnings, whatever route they take to stderr.
#include "qml_warning_check.h"

#include "support/async.h"

#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace korvel {
namespace {

// Runs small QML snippets that each go wrong in one way and checks that isQmlWarning counts what
// gets logged. While a snippet lives, keep is the Qt message handler and stores each message with
// its verdict; the test then puts the earlier handler back and reads the list. The list is guarded
// by heardLock and cleared before each snippet.
struct Heard {
  QString message;
  bool counted;
};
QMutex heardLock;
std::vector<Heard> heard;

// Uncounted messages are stored too, so a single one that isQmlWarning misses fails its case.
void keep(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  QMutexLocker lock(&heardLock);
  heard.push_back({message, testing::isQmlWarning(type, context, message)});
}

TEST(QmlWarningCheck, CountsEveryErrorTheEngineReports) {
  struct Case {
    const char* name;
    const char* qml;
  };
  const Case cases[] = {
      {"type error in a handler", "import QtQuick\nItem { property var view: null\n Component.onCompleted: view.coverLoading(1) }"},
      {"type error in a binding", "import QtQuick\nItem { property var view: null\n width: view.width }"},
      {"reference error", "import QtQuick\nItem { width: nothingHere.width }"},
      {"thrown in a destruction handler", "import QtQuick\nItem { property var view: null\n Component.onDestruction: view.done() }"},
      {"console.error", "import QtQuick\nItem { Component.onCompleted: console.error('broken') }"},
      {"console.warn", "import QtQuick\nItem { Component.onCompleted: console.warn('odd') }"},
      {"unknown property", "import QtQuick\nItem { Component.onCompleted: undefinedFunction() }"},
      {"an item refusing a bound value",
       "import QtQuick\nWindow { visible: true\n Item { id: item; property bool on: true; activeFocusOnTab: on\n"
       "  Component.onCompleted: { item.forceActiveFocus(); item.on = false } } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      QMutexLocker lock(&heardLock);
      heard.clear();
    }
    // Nothing reaches the road check of this very test: the messages are meant.
    const QtMessageHandler previous = qInstallMessageHandler(keep);
    {
      QQmlEngine engine;
      QQmlComponent component(&engine);
      // The URL gives messages a place such as Sample.qml:3, which the pattern in isQmlWarning
      // matches.
      component.setData(c.qml, QUrl(QStringLiteral("qrc:/check/Sample.qml")));
      std::unique_ptr<QObject> made(component.create());
      testing::processEvents();
      // Destroyed while the engine and keep are still in place, so an error thrown in
      // onDestruction is heard.
      made.reset();
      testing::processEvents();
    }
    // Comes before the assertions: ASSERT_FALSE returns from the test on failure and would leave
    // keep installed.
    qInstallMessageHandler(previous);
    QMutexLocker lock(&heardLock);
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(heard.empty()) << "the engine reported nothing";
    for (const Heard& h : heard) EXPECT_TRUE(h.counted) << h.message.toStdString();
  }
}

}  // namespace
}  // namespace korvel
