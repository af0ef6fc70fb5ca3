#pragma once
// Offscreen rendering of windows and views to PNG, for looking at screens.

#include "support/png_output.h"

#include <QImage>
#include <QString>
#include <QVariantMap>

class QQuickWindow;

namespace korvel::testing {

// Renders the window's current scene (needs the offscreen platform and software backend).
QImage renderWindow(QQuickWindow& window);
// Renders a QML file of the App's module, sized as given, with its warnings collected.
QImage renderQml(const QString& qrcPath, int width, int height, QStringList* warnings = nullptr);
// The same with the root's properties set before it is built (a view model, for instance).
QImage renderQml(const QString& qrcPath, int width, int height, const QVariantMap& properties, QStringList* warnings);

}  // namespace korvel::testing
