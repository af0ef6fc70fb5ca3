#pragma once
// The editor shortcuts dialog, opened over any route host: "Keyboard shortcuts", the three lines
// of the editors' keys and "Done". The call completes once the dialog has closed, however it
// closed (Done, a tap outside, the back action).

#include "base/task.h"
#include "views/route_host.h"

#include <QObject>
#include <QStringList>
#include <functional>

namespace korvel {

inline const QString kEditorShortcutsTitle = QStringLiteral("Keyboard shortcuts");
// Keys and meaning are three spaces apart.
inline const QStringList kEditorShortcutLines = {QStringLiteral("← / →   Previous / next photo"),
                                                 QStringLiteral("⌘ / Ctrl + Z   Undo"),
                                                 QStringLiteral("⌘ / Ctrl + Shift + Z   Redo")};

// What the dialog's view reads and calls.
class EditorShortcutsDialog final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QStringList lines READ lines CONSTANT)
 public:
  using QObject::QObject;
  QString title() const { return kEditorShortcutsTitle; }
  QStringList lines() const { return kEditorShortcutLines; }
  // "Done", or a tap outside the dialog.
  Q_INVOKABLE void done() { Q_EMIT closeRequested(); }

 Q_SIGNALS:
  void closeRequested();
};

RouteOptions editorShortcutsRoute();

// `content` makes the route's content for the dialog's model.
Task<> showKorvelEditorShortcuts(RouteHost& host, std::function<QVariant(QObject* dialog)> content);

}  // namespace korvel
