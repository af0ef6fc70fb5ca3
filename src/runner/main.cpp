#include "base/process_setup.h"
#include "runner/app_delegate.h"
#include "runner/browser_sign_in.h"
#include "runner/main_window.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>

int main(int argc, char* argv[]) {
  // Started by the desktop with a sign-in callback: hand it to the running Korvel and end,
  // before any window, keychain or preference is touched.
  if (argc >= 2 && std::strcmp(argv[1], korvel::kSignInCallbackOption) == 0) {
    QCoreApplication app(argc, argv);
    return argc == 3 ? korvel::deliverSignInCallback(QString::fromLocal8Bit(argv[2])) : 1;
  }

  korvel::prepareProcess();
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Korvel"));
  QGuiApplication::setOrganizationName(QStringLiteral("Korvel"));
  korvel::AppDelegate::install(app);

  korvel::MainWindow window({}, korvel::launchOptionsFrom(QCoreApplication::arguments()));
  window.awakeFromNib();
  window.show();
  return app.exec();
}
