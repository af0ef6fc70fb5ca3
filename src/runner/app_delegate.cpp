#include "runner/app_delegate.h"

#include <QGuiApplication>

namespace korvel {

void AppDelegate::install(QGuiApplication& app) {
  app.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
  // Window state is never saved, so there is nothing to restore in either form.
}

}  // namespace korvel
