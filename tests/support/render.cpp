#include "support/render.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace korvel::testing {

QImage renderWindow(QQuickWindow& window) {
  if (!window.isVisible()) window.show();
  QCoreApplication::processEvents();
  return window.grabWindow();
}

QImage renderQml(const QString& qrcPath, int width, int height, QStringList* warnings) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QObject::connect(&engine, &QQmlEngine::warnings, [warnings](const QList<QQmlError>& list) {
    if (warnings)
      for (const auto& e : list) warnings->append(e.toString());
  });
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:") + qrcPath));
  std::unique_ptr<QObject> root(component.create());
  if (!root) {
    if (warnings) warnings->append(component.errorString());
    return {};
  }
  auto* item = qobject_cast<QQuickItem*>(root.get());
  if (!item) return {};
  QQuickWindow window;
  window.resize(width, height);
  item->setParentItem(window.contentItem());
  item->setSize(QSizeF(width, height));
  QImage image = renderWindow(window);
  item->setParentItem(nullptr);
  return image;
}


}  // namespace korvel::testing
