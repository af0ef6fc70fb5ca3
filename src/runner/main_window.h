#pragma once
// The Korvel window: hosts the UI engine that runs the App library, registers the platform
// plug-ins, owns the network path monitor and the browser sign-in in flight, and serves the
// executable's three channels.

#include "runner/browser_sign_in.h"
#include "runner/network_path_monitor.h"
#include "runner/web_authentication_session.h"

#include <QQuickWindow>
#include <QStringList>

#include <functional>
#include <memory>

namespace korvel {

class KorvelEngine;
class MethodResult;
struct MethodCall;

// `Korvel --without-account`: the home built without an account session, over the device library,
// in place of the account gate. A start without it is the account gate again.
inline constexpr const char* kWithoutAccountOption = "--without-account";

// What the executable was started with, beside the sign-in callback (which never opens a window).
struct LaunchOptions {
  bool withoutAccount = false;
};
// Reads the program's arguments (the program's own path first, as QCoreApplication::arguments()
// gives them); anything it does not know is left alone.
LaunchOptions launchOptionsFrom(const QStringList& arguments);

// The platform services the window uses; tests pass their own.
struct NativeServices {
  std::function<std::unique_ptr<NetworkPathMonitor>()> makePathMonitor = makeSystemNetworkPathMonitor;
  // Empty means browser sessions over openUrl and registerSchemeHandler.
  WebAuthenticationSessionFactory makeAuthenticationSession;
  std::function<bool(const QUrl&)> openUrl;  // the default browser; empty means the system's
  // Makes this executable the handler of sign-in callbacks; empty means the user's desktop folders.
  std::function<bool()> registerSchemeHandler;
  // The local socket that callbacks arrive on; empty means none.
  QString signInCallbackServer = defaultSignInCallbackServer();
  std::function<bool()> lowPowerMode = systemLowPowerMode;
};

class MainWindow final : public QQuickWindow {
  Q_OBJECT
 public:
  explicit MainWindow(NativeServices services = {}, LaunchOptions launch = {});
  ~MainWindow() override;

  // Builds the window's content and services; called once after construction.
  void awakeFromNib();

  KorvelEngine* engine() const { return engine_; }
  bool signInInFlight() const { return accountAuthorization_ != nullptr; }

  // The window the sign-in sheet attaches to.
  QWindow* presentationAnchor() { return this; }

 private:
  friend void handleNativeAuth(MainWindow*, const MethodCall&, MethodResult);
  friend void handleCoverNetwork(MainWindow*, const MethodCall&, MethodResult);
  void authorizeAccount(const MethodCall& call, MethodResult result);
  bool acceptSignInCallback(const QUrl& callback);

  NativeServices services_;
  LaunchOptions launch_;
  std::unique_ptr<NetworkPathMonitor> coverNetwork_;
  std::unique_ptr<WebAuthenticationSession> accountAuthorization_;
  KorvelEngine* engine_ = nullptr;
  SignInCallbackListener* signInCallbacks_ = nullptr;
};

// Registers the platform plug-ins with the engine, in the order the App expects them.
void RegisterGeneratedPlugins(KorvelEngine& registry);

}  // namespace korvel
