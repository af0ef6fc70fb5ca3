#pragma once
// Browser sign-in on Linux. The account server ends a sign-in by sending the browser to
// korvel.account://signin/complete; the desktop hands that URL to the program registered for
// the scheme, which is Korvel started again with the callback option. That second process
// passes the URL over a per-user local socket to the running Korvel and exits.

#include "runner/web_authentication_session.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QLocalServer;

namespace korvel {

// The option the desktop entry starts Korvel with: `Korvel --signin-callback <url>`.
inline constexpr const char* kSignInCallbackOption = "--signin-callback";
inline constexpr qsizetype kMaxSignInCallbackBytes = 8 * 1024;

// Where the desktop looks for handlers and their defaults ($XDG_DATA_HOME, $XDG_CONFIG_HOME).
struct DesktopFolders {
  QString dataHome;
  QString configHome;
};
DesktopFolders userDesktopFolders();

// Makes `executable` the default handler of "korvel.account" URLs: a hidden desktop entry and
// the scheme's line of mimeapps.list's "[Default Applications]", every other line kept as it
// is. Rewrites both only when they differ (the executable moved). False when a file cannot be
// written.
bool registerAccountSchemeHandler(const QString& executable, const DesktopFolders& folders);

// The running Korvel's socket for callbacks: in the user's runtime folder, else in a folder of
// the temporary folder made with mode 0700 and checked to be the user's own, else (logged) in
// Qt's runtime folder; empty when none is safe (then no callback is received or sent, and the
// log says why).
QString defaultSignInCallbackServer();

// Receives callback URLs from the second process. One message per connection, at most
// kMaxSignInCallbackBytes, ended by a newline; a "korvel.account" URL goes to `deliver`, which
// says whether a sign-in took it; only then is the sender told "ok".
class SignInCallbackListener final : public QObject {
  Q_OBJECT
 public:
  using Deliver = std::function<bool(const QUrl& callback)>;
  SignInCallbackListener(QString serverName, Deliver deliver, QObject* parent = nullptr);
  ~SignInCallbackListener() override;

  // Removes a stale socket of the same name first.
  bool listen();
  const QString& serverName() const { return serverName_; }

 private:
  void accept();

  QString serverName_;
  Deliver deliver_;
  QLocalServer* server_ = nullptr;
};

// The second process: sends `callback` to the running Korvel and waits for its "ok".
// Returns the process's exit code: 0 delivered, 1 nobody listening, the listener another
// user's process (nothing is sent to it), or the URL refused.
int deliverSignInCallback(const QString& callback, const QString& serverName = defaultSignInCallbackServer());

// A browser sign-in in flight: waits for the callback the listener hands over.
class BrowserSignInSession : public WebAuthenticationSession {
 public:
  // Ends the session with this callback; false once it has ended.
  virtual bool acceptCallback(const QUrl& callback) = 0;
};

struct BrowserSignInServices {
  std::function<bool(const QUrl&)> openUrl;    // the default browser
  std::function<bool()> registerSchemeHandler;  // at each start; cheap when nothing changed
};

// Sessions that open the authorize URL in the default browser and end with the callback, or
// as cancelled by the user after five minutes without one (the browser's closing is not seen).
WebAuthenticationSessionFactory browserWebAuthenticationSessions(BrowserSignInServices services);

}  // namespace korvel
