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
  return renderQml(qrcPath, width, height, QVariantMap(), warnings);
}

QImage renderQml(const QString& qrcPath, int width, int height, const QVariantMap& properties, QStringList* warnings) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QObject::connect(&engine, &QQmlEngine::warnings, [warnings](const QList<QQmlError>& list) {
    if (warnings)
      for (const auto& e : list) warnings->append(e.toString());
  });
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:") + qrcPath));
  if (!component.isReady()) {  // building from a component that failed to load crashes
    if (warnings) warnings->append(component.errorString());
    return {};
  }
  std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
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
  // The view goes while its window still holds the scene graph, so that the window releases the
  // textures of its images when it goes.
  root.reset();
  QCoreApplication::processEvents();
  // Delegates that loaders and repeaters let go during the render wait for their deferred
  // deletion; they must go while the engine that built them still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Textures of photos let go are freed with the next frame: drop the caches and draw one more.
  window.releaseResources();
  (void)window.grabWindow();
  return image;
}


}  // namespace korvel::testing
