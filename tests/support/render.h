#pragma once
// Offscreen rendering of windows and views to PNG, for looking at screens.

#include <QImage>
#include <QString>

class QQuickWindow;

namespace korvel::testing {

// Renders the window's current scene (needs the offscreen platform and software backend).
QImage renderWindow(QQuickWindow& window);
// Renders a QML file of the App's module, sized as given, with its warnings collected.
QImage renderQml(const QString& qrcPath, int width, int height, QStringList* warnings = nullptr);
// Saves under the test output folder; returns the file's path.
QString savePng(const QImage& image, const QString& name);

}  // namespace korvel::testing
