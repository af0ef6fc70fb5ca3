#include "base/allocator_tuning.h"
#include "runner/app_delegate.h"
#include "runner/main_window.h"

#include <QGuiApplication>

int main(int argc, char* argv[]) {
  korvel::keepAllocatorPausesShort();
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Korvel"));
  QGuiApplication::setOrganizationName(QStringLiteral("Korvel"));
  korvel::AppDelegate::install(app);

  korvel::MainWindow window;
  window.awakeFromNib();
  window.show();
  return app.exec();
}
