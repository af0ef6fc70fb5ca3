#pragma once
// An inline QML scene over the App's module in a window of its own; QML warnings fail the test.

#include "support/render.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace korvel::testing {

struct QuickScene {
  // `url` places the scene: a relative source in it resolves against it.
  QuickScene(const QByteArray& qml, QSize size, bool show = true, const QUrl& url = QUrl("qrc:/scene.qml")) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings << e.toString();
    });
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Korvel\n" + qml, url);
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_TRUE(root) << component.errorString().toStdString();
    window.resize(size);
    window.setColor(QColor(0x10, 0x11, 0x14));
    if (root) {
      root->setParentItem(window.contentItem());
      root->setSize(QSizeF(size));
    }
    if (show) {
      window.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
  }
  ~QuickScene() {
    root.reset();
    releaseWindowContent(window);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  }
  template <typename T = QObject>
  T* child(const char* name) const {
    return root->findChild<T*>(QString::fromLatin1(name));
  }
  // Items by object name through the visual tree (delegates have no object parent to search).
  QQuickItem* item(const QString& name) const { return find(window.contentItem(), name); }
  static QQuickItem* find(QQuickItem* from, const QString& name) {
    if (from->objectName() == name) return from;
    for (QQuickItem* c : from->childItems())
      if (QQuickItem* hit = find(c, name)) return hit;
    return nullptr;
  }
  // Lets the window render a few frames.
  void frames(int count = 3) {
    for (int i = 0; i < count; ++i) {
      window.update();
      QTest::qWait(20);
    }
  }

  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
  QStringList warnings;
};

}  // namespace korvel::testing
