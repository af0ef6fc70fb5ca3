#include "runner/app_delegate.h"

#include "device_backend/worker_job_steps.h"

#include <QGuiApplication>

namespace korvel {

void AppDelegate::install(QGuiApplication& app) {
  app.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
  // Before any device library opens: every library takes these steps at construction.
  installWorkerJobSteps();
  // Window state is never saved, so there is nothing to restore in either form.
}

}  // namespace korvel
