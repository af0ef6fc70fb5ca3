/*
 * Supplies the wording and small models of the connection screens and shows each screen as a
 * route. Apart from the account sheet, which a hook shows, the page methods take one path: make a
 * model, push a route whose content is built from a page name and that model, wait for the route's
 * result and turn it into the return value. Content receives a bare pointer, so the shared pointer
 * in the waiting coroutine is what this code relies on to keep the model alive while the route
 * shows. Pages with work of their own start it after the push and are closed or disposed after the
 * wait.
 */
#include "shell/connection_views.h"

#include "shell/connection_controller.h"

#include "base/state_exception.h"
#include "base/task_failures.h"
#include "linking/connection_diagnostics_page.h"

#include <QVariantMap>

namespace korvel {

ManualConnectionForm::ManualConnectionForm(QString address, QString token, QObject* parent)
    : QObject(parent), address_(std::move(address)), token_(std::move(token)) {}

// Writing the same text back emits nothing, so a two-way binding with the field settles instead of
// echoing. The one `changed` signal also covers `canSave`, so an edit to either field makes the
// save button be judged again.
void ManualConnectionForm::setAddress(const QString& address) {
  if (address == address_) return;
  address_ = address;
  Q_EMIT changed();
}
void ManualConnectionForm::setToken(const QString& token) {
  if (token == token_) return;
  token_ = token;
  Q_EMIT changed();
}
// Judged afresh from both fields on each read; there is no cached flag that the setters would have
// to keep in step.
bool ManualConnectionForm::canSave() const { return validConnection(address_, token_); }
QString ManualConnectionForm::reason() const { return connection_texts::kInvalidConnection; }
QString ManualConnectionForm::note() const {
  return QStringLiteral(
      "Manual backend connection for development. To pair a phone, turn on Allow device pairing in Connections and "
      "approve the phone on this computer.");
}
QString ManualConnectionForm::help() const {
  // The empty entry becomes a blank line once joined, setting the token's location apart from the
  // address advice.
  return QStringList{QStringLiteral("Token location: backend/data/access-token"), QString(),
                     QStringLiteral("This computer: http://127.0.0.1:8787"),
                     QStringLiteral("Phones pair through Connections. Manual HTTP is for loopback development "
                                    "connections.")}
      .join(QLatin1Char('\n'));
}

// Both texts are composed once here, because the properties are constant and the request is not
// kept. Only the exact kind "computer" selects the computer wording; any other value gets the
// phone wording. A request named "Studio" is titled "Connect Studio?". The fingerprint is this
// computer's own, while the code comes from the request, and the user compares both with the other
// device.
PhoneApproval::PhoneApproval(const Json& request, QString fingerprint, QObject* parent) : QObject(parent) {
  const QString kind = QString::fromStdString(text(request, "kind"));
  title_ = QStringLiteral("Connect ") + QString::fromStdString(text(request, "name")) + QStringLiteral("?");
  const bool computer = kind == QStringLiteral("computer");
  content_ = QStringLiteral("Only approve if both values match the ") +
             (computer ? QStringLiteral("other computer") : QStringLiteral("phone")) +
             QStringLiteral(".\n\nThis computer\u2019s identity: ") + fingerprint +
             QStringLiteral("\nPairing code: ") + QString::fromStdString(text(request, "code")) + QStringLiteral("\n\n") +
             (computer
                  ? QStringLiteral("This computer can exchange project copies. API keys stay on each computer.")
                  : QStringLiteral("This phone can exchange projects and securely store provider keys to generate on Wi-Fi "
                                   "or mobile data. Revoking pairing stops future sync; rotate provider keys to disable a "
                                   "copy already on the phone."));
}

// The name and the base take the first two lines; an empty name is shown as "Your NAS", so the
// first line is never blank.
QString nasWorkspaceText(const QString& nasName, const QString& base) {
  return (nasName.isEmpty() ? QStringLiteral("Your NAS") : nasName) + QLatin1Char('\n') + base +
         QStringLiteral(
             "\n\nJobs and edits are saved on your NAS and shared by your devices. Accepted jobs continue when this app "
             "closes. Connect to home Wi-Fi or Tailscale to review results.\n\nYour original device workspace is kept "
             "separately.");
}

QString workflowStageName(int stage) {
  switch (stage) {
    case 0: return QStringLiteral("Scene");
    case 1: return QStringLiteral("Product search");
    case 2: return QStringLiteral("Product confirmation");
    case 3: return QStringLiteral("Photo plan");
    case 4: return QStringLiteral("Review");
    // A number outside 0 to 4 reads as the first stage: both -1 and 7 give "Scene", so the caller
    // never gets an empty name.
    default: return QStringLiteral("Scene");
  }
}

Task<QString> RouteConnectionPages::nasWorkspace(QString nasName, QString base) {
  auto model = std::make_shared<NasWorkspaceModel>(nasWorkspaceText(nasName, base));
  RouteOptions options;
  options.name = "nas-workspace";
  const auto route = host_.push(options, content_(QStringLiteral("NasWorkspacePage"), model.get()));
  auto waiting = host_.result(route);
  const std::optional<QVariant> result = co_await std::move(waiting);
  // A route that ends without a result gives an empty string, the same as making no choice.
  co_return result ? result->toString() : QString();
}

QString demoConnectionsText() {
  return QStringLiteral(
      "The offline demo runs on this computer with its sample library. It connects to no NAS, Mac or Korvel account, "
      "and nothing you do here leaves this computer.\n\nTo connect your NAS or your Mac, leave the demo with "
      "\u201cSign out of Korvel\u201d in Profile \u203a Settings, then log in to your Korvel account.");
}

// Reuses the NAS page's model with other values. Title and `offersWorkspaces_` have no change
// signal, so they must be set here, before a page reads them.
std::shared_ptr<NasWorkspaceModel> NasWorkspaceModel::demo() {
  auto model = std::make_shared<NasWorkspaceModel>(demoConnectionsText());
  model->title_ = QStringLiteral("Connections");
  model->offersWorkspaces_ = false;
  return model;
}

// Shows the same QML page as `nasWorkspace`, told apart by its model and route name. The result is
// dropped, since this page offers no choice to report.
Task<> RouteConnectionPages::demoConnections() {
  auto model = NasWorkspaceModel::demo();
  RouteOptions options;
  options.name = "demo-connections";
  const auto route = host_.push(options, content_(QStringLiteral("NasWorkspacePage"), model.get()));
  auto waiting = host_.result(route);
  co_await std::move(waiting);
}

Task<> RouteConnectionPages::accountConnection() {
  // Without a hook the task completes at once and nothing is shown; otherwise it lasts as long as
  // the task the hook returns.
  if (!accountConnection_) co_return;
  auto showing = accountConnection_();
  co_await std::move(showing);
}

Task<> RouteConnectionPages::connections(ConnectionPageInputs inputs) {
  auto page = ConnectionPage::create(std::move(inputs));
  RouteOptions options;
  options.name = "connections";
  const auto route = host_.push(options, content_(QStringLiteral("ConnectionPage"), page.get()));
  // Started only once the route is pushed, and closed below only after the route has ended, so the
  // page's active time lies within this method's wait.
  page->start();
  auto waiting = host_.result(route);
  co_await std::move(waiting);
  page->close();
}

Task<std::shared_ptr<NasConnection>> RouteConnectionPages::nasSignIn(std::shared_ptr<NasConnection> current) {
  auto page = NasSignInPage::create(std::move(current), services_);
  RouteOptions options;
  options.name = "nas-sign-in";
  const auto route = host_.push(options, content_(QStringLiteral("NasSignInPage"), page.get()));
  // Not awaited: the page's work runs alongside the wait for the route, so the user can leave
  // before it is done. Its failure does not end this method.
  ignoringFailure(page->start());
  auto waiting = host_.result(route);
  const std::optional<QVariant> result = co_await std::move(waiting);
  page->dispose();
  // The connection is handed over only when the route ended with true; a dismissal or false gives
  // null. It is read after `dispose`, so disposing the page must leave its result in place.
  co_return result && result->toBool() ? page->result() : nullptr;
}

namespace {

// The share sheet as the diagnostics page calls it: a sheet that cannot show is a failed share.
Task<> shareDiagnostics(ShareSheet* sheet, QString path, QString mimeType) {
  std::vector<SharedFile> files{SharedFile{path, mimeType}};
  auto sharing = sheet->share(QString::fromUtf8(diagnostics_page_texts::kTitle), std::move(files));
  const ShareOutcome outcome = co_await std::move(sharing);
  // Only this outcome becomes an error; with any other the task ends normally, and the page sees
  // no failure.
  if (outcome == ShareOutcome::unavailable) throw StateException("The share sheet is not available.");
}

}  // namespace

Task<> RouteConnectionPages::diagnostics() {
  ConnectionDiagnosticsServices services;
  // The pointer is copied into the callback, so a later `setShareSheet` does not affect a page
  // already open, and the sheet must outlive that page. With no sheet, the callback is not set
  // here.
  if (ShareSheet* sheet = shareSheet_) {
    services.share = [sheet](QString path, QString mimeType) { return shareDiagnostics(sheet, path, mimeType); };
  }
  auto page = ConnectionDiagnosticsPage::create(std::move(services));
  RouteOptions options;
  options.name = "connection-diagnostics";
  const auto route = host_.push(options, content_(QStringLiteral("ConnectionDiagnosticsPage"), page.get()));
  ignoringFailure(page->open());
  auto waiting = host_.result(route);
  co_await std::move(waiting);
  page->dispose();
}

// Both references are used again after the wait, so the caller's strings must live until the task
// completes.
Task<bool> RouteConnectionPages::manualConnection(QString& address, QString& token) {
  auto form = std::make_shared<ManualConnectionForm>(address, token);
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = "connect-korvel";
  options.maxWidth = 500;
  const auto route = host_.push(options, content_(QStringLiteral("ConnectDialog"), form.get()));
  auto waiting = host_.result(route);
  const std::optional<QVariant> result = co_await std::move(waiting);
  // The fields are written back however the dialog ended. After a cancel the caller's strings may
  // hold edited text while the answer is false, so the answer must be checked before they are
  // used.
  address = form->address();
  token = form->token();
  co_return result && result->toBool();
}

// An answer is present whenever this returns: true for approval, false for denial or dismissal. It
// never returns the empty value that the interface keeps for a request that could not be asked.
Task<std::optional<bool>> RouteConnectionPages::approvePhone(Json request, QString fingerprint) {
  auto approval = std::make_shared<PhoneApproval>(request, std::move(fingerprint));
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = "approve-phone";
  options.maxWidth = 500;
  const auto route = host_.push(options, content_(QStringLiteral("PhoneApproval"), approval.get()));
  auto waiting = host_.result(route);
  const std::optional<QVariant> result = co_await std::move(waiting);
  co_return result && result->toBool();  // dismissed: false
}

}  // namespace korvel
