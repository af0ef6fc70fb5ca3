#include "support/render.h"

#include "runtime/short_lived_worker.h"
#include "support/async.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QDeadlineTimer>
#include <QQuickWindow>
#include <QTimer>

namespace korvel::testing {

QImage renderWindow(QQuickWindow& window) {
  if (!window.isVisible()) window.show();
  QCoreApplication::processEvents();
  return window.grabWindow();
}

void releaseWindowContent(QQuickWindow& window) {
  QDeadlineTimer deadline(30000);
  while (shortLivedWorkersInFlight() > 0 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  window.releaseResources();
  QCoreApplication::processEvents();
  (void)window.grabWindow();
  // What the last frame let go is deleted later, by the loop.
  QDeadlineTimer settle(50);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QImage renderQml(const QString& qrcPath, int width, int height, QStringList* warnings) {
  return renderQml(qrcPath, width, height, QVariantMap(), warnings);
}

QImage renderQml(const QString& qrcPath, int width, int height, const QVariantMap& properties, QStringList* warnings) {
  return renderQml(qrcPath, width, height, properties, warnings, {});
}

QImage renderQml(const QString& qrcPath, int width, int height, const QVariantMap& properties, QStringList* warnings,
                 const std::function<void(QQmlEngine&)>& prepare, int settleMs) {
  QQmlEngine engine;
  if (prepare) prepare(engine);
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
  if (settleMs > 0) {
    (void)renderWindow(window);  // lays the scene out, so views that wait for their size start loading
    spin(settleMs);
  }
  QImage image = renderWindow(window);
  // The view goes while its window still holds the scene graph, so that the window releases the
  // textures of its images when it goes.
  root.reset();
  releaseWindowContent(window);
  return image;
}


}  // namespace korvel::testing
