#pragma once
// How the application ends: closing the main window quits it, and no window state is
// restored from an earlier run.

class QGuiApplication;

namespace korvel {

class AppDelegate {
 public:
  static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
  static bool applicationSupportsSecureRestorableState() { return true; }
  static void install(QGuiApplication& app);
};

}  // namespace korvel
