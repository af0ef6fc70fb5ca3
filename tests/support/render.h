#pragma once
// Offscreen rendering of windows and views to PNG, for looking at screens.

#include "support/png_output.h"

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <functional>

class QQmlEngine;
class QQuickWindow;

namespace korvel::testing {

// Renders the window's current scene (needs the offscreen platform and software backend).
QImage renderWindow(QQuickWindow& window);
// Call after a window's content was deleted and before the window goes: photo decodes still
// running are let finish, the deferred deletions run while the engine that built them exists,
// and the textures let go are freed with one more frame. Without it their memory is still
// queued at exit, and the leak check fails the program depending on timing.
void releaseWindowContent(QQuickWindow& window);
// Renders a QML file of the App's module, sized as given, with its warnings collected.
QImage renderQml(const QString& qrcPath, int width, int height, QStringList* warnings = nullptr);
// The same with the root's properties set before it is built (a view model, for instance).
QImage renderQml(const QString& qrcPath, int width, int height, const QVariantMap& properties, QStringList* warnings);
// The same with the engine prepared first (an image provider, for instance); photos that load
// asynchronously get `settleMs` of events before the frame is taken.
QImage renderQml(const QString& qrcPath, int width, int height, const QVariantMap& properties, QStringList* warnings,
                 const std::function<void(QQmlEngine&)>& prepare, int settleMs = 0);

}  // namespace korvel::testing
