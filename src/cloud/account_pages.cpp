/*
 * Supplies the text, flags and actions behind three account views: accepting the image processing
 * terms, following an application until it is decided, and the credit badge with its connection
 * sheet. What they show is computed on demand from the AccountPort session, so the pages keep
 * little beyond input, busy flags and the last error. An action such as accepting, submitting or
 * refreshing returns early if one is already running, sets its flag, emits changed and starts a
 * static coroutine that clears the flag and emits again. Those coroutines hold the page and the
 * session through QPointer, because either may be destroyed while a request is awaited. New server
 * state arrives by a forced session refresh after the request, not from the reply to a write.
 */
#include "cloud/account_pages.h"

#include "base/api_exception.h"

namespace korvel {
namespace {

// A copy, since the session hands its maps out by value.
Json member(const Json& map, const char* key) {
  // A non-object reads as having no members, so nested lookups such as profile, then name, end in
  // null instead of throwing. Callers rely on this when the application is empty or only partly
  // filled.
  if (!map.is_object()) return Json();
  auto it = map.find(key);
  return it == map.end() ? Json() : *it;
}

std::optional<QString> textOf(const Json& value) {
  // Nothing is returned for null or a number, while an empty string is returned as an empty
  // QString; callers that care about the difference must test both, as devices() does.
  if (!value.is_string()) return std::nullopt;
  return QString::fromStdString(value.get<std::string>());
}

QString confirmationError() {
  return QStringLiteral("Could not confirm acceptance. Check your connection or visit ") +
         QString::fromStdString(accountPageWithoutScheme()) + QStringLiteral(" for the latest terms.");
}

}  // namespace

// ---- terms

TermsPageState::TermsPageState(AccountPort* session, QObject* parent) : QObject(parent), session_(session) {}

QString TermsPageState::subtitle() const {
  return QStringLiteral("To continue as ") + QString::fromStdString(session_->name().value_or(std::string())) +
         QStringLiteral(", review the required image processing terms.");
}

bool TermsPageState::canAccept() const {
  // A missing version reads as null and so counts as unknown. This looks at the application the
  // session already holds; acceptOn compares again with the consent it has just read from the
  // server.
  return member(session_->application(), "version") == kKnownTermsVersion;
}

QString TermsPageState::reviewText() const {
  return QStringLiteral("Review the latest terms at ") + QString::fromStdString(accountPageWithoutScheme()) +
         QStringLiteral(" and sign in again.");
}

void TermsPageState::setAccepted(bool on) {
  // The tick cannot change while an acceptance is being sent.
  if (busy_) return;
  accepted_ = on;
  Q_EMIT changed();
}

void TermsPageState::accept() {
  if (!accepted_ || busy_) return;
  busy_ = true;
  error_.reset();
  Q_EMIT changed();
  Task<> accepting = acceptOn(QPointer<TermsPageState>(this), session_);
  (void)accepting;
}

// Reads the consent, edits that same object and sends it back, so its other members return as the
// server gave them. A throw at any step, an unknown version or a page closed during the read all
// end in the one failure message. Once the write has gone out, closing the page no longer matters:
// the session is still refreshed.
Task<> TermsPageState::acceptOn(QPointer<TermsPageState> self, QPointer<AccountPort> session) {
  bool failed = false;
  try {
    Task<Json> read = session->request("/api/account/image-processing");
    Json consent = co_await std::move(read);
    // A consent of another version is not written: the user has not seen that text.
    if (!self || !session || !consent.is_object() || member(consent, "version") != kKnownTermsVersion) {
      failed = true;
    } else {
      consent["allowed"] = true;
      consent["accepted_terms"] = kKnownTermsVersion;
      Task<Json> write = session->request("/api/account/image-processing", consent);
      co_await std::move(write);
      // The session may have gone during the write; throwing here leads into the same failure path
      // as a failed request.
      if (!session) throw ApiException("The account session ended.");
      Task<> refresh = session->refresh(true);
      co_await std::move(refresh);
    }
  } catch (...) {
    failed = true;
  }
  // With the page gone there is nobody to tell, and its members must not be touched.
  if (!self) co_return;
  if (failed) self->error_ = confirmationError();
  self->busy_ = false;
  Q_EMIT self->changed();
}

void TermsPageState::signOut() {
  // Keeps a logout from overlapping an acceptance whose requests still need the session.
  if (busy_) return;
  Task<> out = session_->logout();
  (void)out;
}

// ---- admission

AdmissionPageState::AdmissionPageState(AccountPort* session, Clock* clock, AppLifecycle* lifecycle, QObject* parent)
    : QObject(parent), session_(session), lifecycle_(lifecycle ? lifecycle : &AppLifecycle::instance()) {
  timer_ = (clock ? *clock : appClock()).createTimer();
  QPointer<AdmissionPageState> self(this);
  // The callback holds a QPointer instead of the bare object, so a tick that comes after the
  // page's destruction does nothing.
  timer_->start(kAdmissionPollInterval, true, [self] {
    if (self) self->poll();
  });
}

AdmissionPageState::~AdmissionPageState() {
  if (timer_) timer_->stop();
}

// Without a session this is an empty object, so the status reads as empty and the lookup as not
// yet requested.
Json AdmissionPageState::application() const { return session_ ? session_->application() : Json::object(); }

QString AdmissionPageState::status() const { return textOf(member(application(), "status")).value_or(QString()); }

bool AdmissionPageState::needsLookup() const {
  const Json lookup = member(application(), "lookup_status");
  // A missing lookup status counts as unrequested, which makes a fresh application start with
  // "Find profile".
  return lookup.is_null() || lookup == "unrequested";
}

bool AdmissionPageState::found() const { return member(application(), "lookup_status") == "found"; }

bool AdmissionPageState::checking() const { return draft() && member(application(), "lookup_status") == "checking"; }

AdmissionHeader AdmissionPageState::header() const {
  // The order matters: editing wins over the draft's own header, and whatever is neither draft nor
  // pending falls through to the declined text, an empty or unfamiliar status included.
  if (editing()) {
    return {QStringLiteral("Your TikTok profile"), QString(),
            correcting_ && !needsLookup() ? QStringLiteral("Enter the correct username for your reviewer.")
                                          : QStringLiteral("Enter your public username to preview your profile."),
            2};
  }
  if (draft()) {
    return {found() ? QStringLiteral("Is this you?") : QStringLiteral("Confirm your profile"), QString(), std::nullopt,
            3};
  }
  if (pending()) {
    const Json position = member(application(), "queue_position");
    // Only an integer is shown as a place: 7 gives "You’re #7 in the review queue.", while a
    // missing position, a string or 7.5 gives the general sentence.
    QString line = position.is_number_integer()
                       ? QStringLiteral("You’re #") + QString::number(position.get<std::int64_t>()) +
                             QStringLiteral(" in the review queue.")
                       : QStringLiteral("A Korvel administrator will review your application.");
    return {QStringLiteral("Application in review"), QStringLiteral("clock"), line, std::nullopt};
  }
  return {QStringLiteral("Application declined"), QStringLiteral("mail"),
          QStringLiteral("Contact your Korvel administrator if you have questions about this decision."), std::nullopt};
}

std::optional<QUrl> AdmissionPageState::avatarUrl() const {
  if (!found()) return std::nullopt;
  const auto text = textOf(member(member(application(), "profile"), "avatar_url"));
  if (!text) return std::nullopt;
  const QUrl url(*text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
  return url;
}

std::optional<QString> AdmissionPageState::profileName() const {
  if (!found()) return std::nullopt;
  return textOf(member(member(application(), "profile"), "name"));
}

QString AdmissionPageState::handleLine() const {
  return QStringLiteral("@") + textOf(member(application(), "handle")).value_or(QString());
}

std::optional<QString> AdmissionPageState::bio() const { return textOf(member(member(application(), "profile"), "bio")); }

std::optional<QString> AdmissionPageState::hint() const {
  // The draft's hint covers only two cases, a lookup still running and one that ended without a
  // profile; a found profile needs none.
  if (!draft() || editing()) return std::nullopt;
  if (checking()) return QStringLiteral("Checking your public profile…");
  if (!found()) return QStringLiteral("A reviewer can check this handle manually.");
  return std::nullopt;
}

QString AdmissionPageState::primaryLabel() const {
  if (busy_) return QStringLiteral("Please wait…");
  // Pending is tested before the lookup, so an application in review offers "Check status" even if
  // it has no lookup status. primaryAction() must keep the same order, or the button would do
  // something other than its label says.
  if (pending()) return QStringLiteral("Check status");
  if (needsLookup()) return QStringLiteral("Find profile");
  return QStringLiteral("Confirm and submit");
}

QString AdmissionPageState::primaryAction() const {
  if (pending()) return QStringLiteral("refresh");
  if (needsLookup()) return QStringLiteral("profile");
  return QStringLiteral("submit");
}

QString AdmissionPageState::pageKey() const {
  // Changes only when the status or one of the three flags does: status S with only found() true
  // gives "S|001". A new queue position leaves the key as it was.
  return status() + QLatin1Char('|') + QString::number(editing()) + QString::number(checking()) +
         QString::number(found());
}

void AdmissionPageState::correctUsername() {
  if (busy_) return;
  correcting_ = true;
  // Starts the field from the handle the application already has, so the user corrects it instead
  // of typing it anew.
  handle = textOf(member(application(), "handle")).value_or(QString());
  Q_EMIT changed();
}

void AdmissionPageState::run(const QString& action) {
  if (busy_) return;
  busy_ = true;
  error_.reset();
  Q_EMIT changed();
  Json body = Json::object();
  // Only "profile" and "submit" fill the body; runOn ignores it for "refresh" and "logout". The
  // handle loses surrounding blanks, so " abc " is sent as "abc".
  if (action == QLatin1String("profile")) {
    body["handle"] = handle.trimmed().toStdString();
  } else if (action == QLatin1String("submit")) {
    body["confirmed"] = true;
    // The corrected username goes with the submission; no second lookup is asked for.
    if (correcting_) body["handle"] = handle.trimmed().toStdString();
  }
  Task<> running = runOn(QPointer<AdmissionPageState>(this), session_, action, std::move(body));
  (void)running;
}

// Any action other than "logout" and "refresh" is posted under its own name as the last path
// segment, so the strings from primaryAction() are part of the server's address. A forced refresh
// follows so that application() reflects the result; logout skips it.
Task<> AdmissionPageState::runOn(QPointer<AdmissionPageState> self, QPointer<AccountPort> session, QString action,
                                 Json body) {
  std::optional<QString> error;
  try {
    if (action == QLatin1String("logout")) {
      Task<> out = session->logout();
      co_await std::move(out);
    } else {
      if (action != QLatin1String("refresh")) {
        Task<Json> post = session->request("/api/account/application/" + action.toStdString(), body);
        co_await std::move(post);
      }
      if (!session) throw ApiException("The account session ended.");
      Task<> refresh = session->refresh(true);
      co_await std::move(refresh);
    }
  } catch (const ApiException& e) {
    // An ApiException's message is shown to the user as it is; other failures get the general
    // connection text.
    error = QString::fromStdString(e.message());
  } catch (...) {
    error = QStringLiteral("Could not reach Korvel. Try again.");
  }
  if (!self) co_return;
  // On success this is empty.
  self->error_ = error;
  self->busy_ = false;
  Q_EMIT self->changed();
}

void AdmissionPageState::poll() {
  // A tick is dropped while an action runs, since that action refreshes by itself, and while the
  // app is not in the foreground.
  if (busy_ || !session_ || lifecycle_->state() != AppLifecycleState::resumed) return;
  // Polling is worthwhile only while the server may still change something: a review or a lookup
  // under way. A decided application causes no further requests.
  if (!pending() && member(application(), "lookup_status") != "checking") return;
  Task<> polling = pollOn(session_);
  (void)polling;
}

Task<> AdmissionPageState::pollOn(QPointer<AccountPort> session) {
  try {
    Task<> refresh = session->refresh(true);
    co_await std::move(refresh);
  } catch (...) {
    // The background poll fails silently; the next tick tries again.
  }
}

// ---- credit badge and status sheet

CloudStatusState::CloudStatusState(AccountPort* session, QObject* parent) : QObject(parent), session_(session) {
  // Forwards each session change as this object's own; Qt drops the connection when either side is
  // destroyed.
  connect(session_, &AccountPort::changed, this, &CloudStatusState::changed);
}

QString CloudStatusState::balance() const { return QString::number(session_->credits()); }
bool CloudStatusState::online() const { return session_->online(); }

QString CloudStatusState::badgeTooltip() const {
  // The demo talks to no server: saying "Connected" there would claim a connection that is not made.
  if (session_->demo()) return balance() + QStringLiteral(" demo credits · Offline demo, nothing is sent");
  return balance() + QStringLiteral(" credits · ") +
         (online() ? QStringLiteral("Connected to Korvel") : QStringLiteral("Server connection unavailable"));
}

QString CloudStatusState::subtitle() const {
  return session_->demo() ? QStringLiteral("Running in local Demo Showcase mode")
                          : QStringLiteral("Encrypted account & peer sync");
}

QString CloudStatusState::serverLine() const {
  if (session_->demo()) return QStringLiteral("Offline demo · no server is used");
  return online() ? QStringLiteral("Connected to Korvel") : QStringLiteral("Server temporarily unavailable");
}

QString CloudStatusState::serverNote() const {
  return QStringLiteral("AI provider keys stay on the server. Photos and editable layouts render on your device.");
}

std::vector<CloudDevice> CloudStatusState::devices() const {
  std::vector<CloudDevice> list;
  // Held in a local for the length of the loop. A value that is not an array gives no devices.
  const Json peers = session_->peers();
  if (!peers.is_array()) return list;
  for (const Json& peer : peers) {
    const auto name = textOf(member(peer, "name"));
    // A peer with a missing or empty name is still listed, under a general label.
    list.push_back({name && !name->isEmpty() ? *name : QStringLiteral("Your device"),
                    QStringLiteral("Signed in to the same Korvel account"), QStringLiteral("Ready")});
  }
  return list;
}

QVariantList CloudStatusState::deviceList() const {
  QVariantList list;
  for (const CloudDevice& d : devices()) {
    // These keys are what the view reads from each row, so renaming one means changing the view
    // too.
    list.push_back(QVariantMap{{QStringLiteral("name"), d.name}, {QStringLiteral("line"), d.line},
                               {QStringLiteral("pill"), d.pill}});
  }
  return list;
}

std::optional<QString> CloudStatusState::noDevicesNote() const {
  if (!devices().empty()) return std::nullopt;
  return QStringLiteral(
      "Your signed-in devices connect automatically. Downloads use the server whenever a nearby device is "
      "unavailable.");
}

void CloudStatusState::opened() {
  // Wrapped in quietly() because the task is not awaited here and its failure would have no one to
  // handle it.
  Task<> peers = quietly(session_->refreshPeers());
  (void)peers;
}

bool CloudStatusState::canRefresh() const { return session_ && !session_->demo(); }

QString CloudStatusState::refreshLabel() const {
  return refreshing_ ? QStringLiteral("Checking…") : QStringLiteral("Refresh connection");
}

QString CloudStatusState::checkedLine() const {
  if (session_->demo())
    return QStringLiteral("The offline demo works on its sample library and sends nothing. Sign in to connect your "
                          "devices.");
  // Says nothing before the first check ends or during a later one. Afterwards the wording follows
  // the session's current online flag, not a stored result, so it changes if the flag does.
  if (!checked_ || refreshing_) return QString();
  return online() ? QStringLiteral("Checked just now · the server answered.")
                  : QStringLiteral("Checked just now · the server did not answer. Your saved work stays on this "
                                   "device.");
}

void CloudStatusState::refreshConnection() {
  if (refreshing_ || !canRefresh()) return;
  refreshing_ = true;
  Q_EMIT changed();
  Task<> refresh = refreshOn(QPointer<CloudStatusState>(this), session_);
  (void)refresh;
}

Task<> CloudStatusState::refreshOn(QPointer<CloudStatusState> self, QPointer<AccountPort> session) {
  try {
    Task<> refresh = session->refresh(true);
    co_await std::move(refresh);
  } catch (...) {
    // A failed refresh only turns the online flag off, which the line below shows.
  }
  if (!self) co_return;
  self->refreshing_ = false;
  // Set after a failure as well: it records that a check ended, and online() tells how.
  self->checked_ = true;
  Q_EMIT self->changed();
}

// Takes the task by value, so the coroutine itself owns it for as long as it is awaited.
Task<> CloudStatusState::quietly(Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // A failed refresh only turns the online flag off, which the badge and the sheet show.
  }
}

}  // namespace korvel
