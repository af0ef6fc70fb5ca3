#include "views/editor_shortcuts.h"

#include <memory>

namespace korvel {

RouteOptions editorShortcutsRoute() {
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = "editor-shortcuts";
  options.barrierDismissible = true;
  options.maxWidth = 380;
  return options;
}

Task<> showKorvelEditorShortcuts(RouteHost& host, std::function<QVariant(QObject* dialog)> content) {
  // The model lives until the dialog has closed; a second "Done" during the closing does nothing.
  auto dialog = std::make_shared<EditorShortcutsDialog>();
  const RouteHost::RouteId route = host.push(editorShortcutsRoute(), content ? content(dialog.get()) : QVariant());
  RouteHost* h = &host;
  auto open = std::make_shared<bool>(true);
  QObject::connect(dialog.get(), &EditorShortcutsDialog::closeRequested, dialog.get(), [h, route, open] {
    if (!*open) return;
    *open = false;
    h->remove(route);
  });
  co_await host.closed(route);
  *open = false;
}

}  // namespace korvel
