#include "runner/main_window.h"

#include "base/build_settings.h"
#include "base/named_channel.h"
#include "shell/ui/korvel_engine.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace korvel {

namespace {

constexpr int kFrameX = 120;
constexpr int kFrameY = 100;  // from the bottom of the main screen
constexpr int kWidth = 1180;
constexpr int kHeight = 850;
constexpr int kMinWidth = 420;
constexpr int kMinHeight = 600;

const QString kCallbackScheme = QStringLiteral("korvel.account");

bool isAccountAuthorizeUrl(const QVariant& argument) {
  if (argument.typeId() != QMetaType::QString) return false;
  QUrl url(argument.toString(), QUrl::StrictMode);
  if (!url.isValid()) return false;
  return url.scheme() == "https" && url.host() == QLatin1String(kAccountWebHost) && url.userName().isEmpty() &&
         url.password().isEmpty() && url.port() == -1 && (url.path() == "/account/" || url.path() == "/account");
}

void openAccountPage(const NativeServices& services, const MethodCall& call, MethodResult result) {
  if (call.method != "open") return result.notImplemented();
  QUrl page;
  page.setScheme("https");
  page.setHost(QLatin1String(kAccountWebHost));
  page.setPath("/account/");
  bool opened = page.isValid() && services.openUrl(page);
  if (opened) result.success();
  else result.error("browser", QStringLiteral("Unable to open browser"));
}

}  // namespace

LaunchOptions launchOptionsFrom(const QStringList& arguments) {
  LaunchOptions options;
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (arguments[i] == QLatin1String(kWithoutAccountOption)) options.withoutAccount = true;
  return options;
}

MainWindow::MainWindow(NativeServices services, LaunchOptions launch)
    : services_(std::move(services)), launch_(launch), coverNetwork_(services_.makePathMonitor()) {
  setTitle(QStringLiteral("Korvel"));
  if (!services_.openUrl) services_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  if (!services_.registerSchemeHandler) {
    services_.registerSchemeHandler = [] {
      return registerAccountSchemeHandler(QCoreApplication::applicationFilePath(), userDesktopFolders());
    };
  }
  if (!services_.makeAuthenticationSession)
    services_.makeAuthenticationSession = browserWebAuthenticationSessions({services_.openUrl, services_.registerSchemeHandler});
}

// The window is the scene's window: its QML content (and with it the photos' textures) must go
// while the scene graph is still there to free them, before the window's own destructor tears
// the scene graph down.
MainWindow::~MainWindow() {
  // Items already let go wait for their deferred deletion; then the content itself.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete engine_;
  engine_ = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Cached photos free their textures with the next frame: drop the cache and draw one more.
  releaseResources();
  if (isExposed()) grabWindow();
}

void handleCoverNetwork(MainWindow* window, const MethodCall& call, MethodResult result) {
  if (call.method != "allowed" || !window) return result.notImplemented();
  const NetworkPath path = window->coverNetwork_->currentPath();
  const bool lowPower = window->services_.lowPowerMode ? window->services_.lowPowerMode() : false;
  const bool allowed = path.satisfied && !path.expensive && !path.constrained && !lowPower &&
                       (path.usesWifi || path.usesWiredEthernet);
  result.success(allowed);
}

void handleNativeAuth(MainWindow* window, const MethodCall& call, MethodResult result) {
  if (!window) return result.notImplemented();
  window->authorizeAccount(call, std::move(result));
}

void MainWindow::authorizeAccount(const MethodCall& call, MethodResult result) {
  if (call.method != "authorizeInBrowser") return result.notImplemented();
  if (accountAuthorization_) return result.error("busy", QStringLiteral("Sign-in is already open."));
  if (!isAccountAuthorizeUrl(call.arguments))
    return result.error("invalid_url", QStringLiteral("Invalid Korvel sign-in link."));

  QPointer<MainWindow> self(this);
  auto completion = [self, result](std::optional<QUrl> callback, std::optional<WebAuthenticationError> error) {
    // The platform may finish on any thread; the answer is given on the main thread.
    auto finish = [self, result, callback, error] {
      if (self) self->accountAuthorization_.reset();
      if (callback && callback->scheme() == kCallbackScheme && callback->host() == "signin" &&
          callback->path() == "/complete") {
        return result.success(callback->toString(QUrl::FullyEncoded));
      }
      if (error == WebAuthenticationError::canceledLogin) return result.error("cancelled");
      result.error("unavailable", QStringLiteral("System sign-in could not finish."));
    };
    QMetaObject::invokeMethod(qApp, finish, Qt::QueuedConnection);
  };
  accountAuthorization_ = services_.makeAuthenticationSession(QUrl(call.arguments.toString()), kCallbackScheme, completion);
  if (!accountAuthorization_ || !accountAuthorization_->start()) {
    accountAuthorization_.reset();
    result.error("unavailable", QStringLiteral("System sign-in could not open."));
  }
}

bool MainWindow::acceptSignInCallback(const QUrl& callback) {
  auto* session = dynamic_cast<BrowserSignInSession*>(accountAuthorization_.get());
  return session && session->acceptCallback(callback);
}

void MainWindow::awakeFromNib() {
  // 1. The engine that locates, loads and starts the App library (on the next event-loop turn).
  engine_ = new KorvelEngine(this, this, launch_.withoutAccount);

  // 2. The frame, in bottom-left screen coordinates, converted to this platform's top-left ones.
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  const int top = screen.height() - kFrameY - kHeight;
  setGeometry(QRect(kFrameX, top, kWidth, kHeight));
  requestUpdate();

  // 3.
  setMinimumSize(QSize(kMinWidth, kMinHeight));

  // 4.
  RegisterGeneratedPlugins(*engine_);

  // 5. The monitor keeps its own state; the handler reads the current path on each call.
  coverNetwork_->start();

  // 6. The executable's own channels.
  QPointer<MainWindow> weak(this);
  MethodChannel(QStringLiteral("korvel/cover_network"), engine_->messenger())
      .setMethodCallHandler([weak](const MethodCall& call, MethodResult result) {
        handleCoverNetwork(weak.data(), call, std::move(result));
      });
  MethodChannel(QStringLiteral("korvel/native_auth"), engine_->messenger())
      .setMethodCallHandler([weak](const MethodCall& call, MethodResult result) {
        handleNativeAuth(weak.data(), call, std::move(result));
      });
  NativeServices services = services_;
  MethodChannel(QStringLiteral("korvel/cloud_account"), engine_->messenger())
      .setMethodCallHandler([services](const MethodCall& call, MethodResult result) {
        openAccountPage(services, call, std::move(result));
      });

  // Browser sign-in callbacks handed over by a second Korvel process.
  if (!services_.signInCallbackServer.isEmpty()) {
    signInCallbacks_ = new SignInCallbackListener(
        services_.signInCallbackServer, [weak](const QUrl& callback) { return weak && weak->acceptSignInCallback(callback); },
        this);
    if (!signInCallbacks_->listen())
      qWarning().noquote() << "Korvel cannot receive browser sign-ins on" << services_.signInCallbackServer;
  }
}

}  // namespace korvel
