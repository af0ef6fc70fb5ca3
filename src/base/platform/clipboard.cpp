/*
 * Picks the clipboard at each request, a replacement first and the system one otherwise.
 */
#include "base/platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace korvel {

namespace {
Clipboard* installed = nullptr;
}

bool SystemClipboard::writeText(const QString& text) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(text);
  // A platform that refused keeps its old text.
  return clipboard->text() == text;
}

Clipboard& appClipboard() {
  static SystemClipboard system;
  return installed ? *installed : system;
}

// The pointer is borrowed, not owned: the object must stay alive until another one or nullptr is
// installed.
void setAppClipboard(Clipboard* clipboard) { installed = clipboard; }

}  // namespace korvel
