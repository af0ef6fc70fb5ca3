/*
 * Shows the diagnostics log as rows and texts, and copies, shares or clears it. The three actions
 * go through run(), which admits one at a time, turns a failure into a message and emits changed()
 * at the end. Their coroutines hold the page weakly and the log strongly, so a page may close
 * midway while the log stays usable. After dispose() nothing here emits changed() any more.
 */
#include "linking/connection_diagnostics_page.h"

#include "base/platform/clipboard.h"
#include "base/state_exception.h"
#include "base/task_failures.h"

#include <QDir>
#include <QSaveFile>

#include <exception>
#include <utility>

namespace korvel {

namespace {

namespace texts = diagnostics_page_texts;

// Strings appear without quotes; other values appear as JSON, such as 3 or true.
QString valueText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

// QSaveFile replaces the target only at commit(), so a failed or short write throws and leaves an
// existing file as it was.
void writeReplacing(const QString& path, const std::string& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw StateException(file.errorString().toStdString());
  const QByteArray bytes = QByteArray::fromStdString(text);
  if (file.write(bytes) != bytes.size() || !file.commit()) throw StateException(file.errorString().toStdString());
}

}  // namespace

// The page must be owned by a shared_ptr, because weak_from_this() gives an empty pointer
// otherwise and the actions would end at once.
std::shared_ptr<ConnectionDiagnosticsPage> ConnectionDiagnosticsPage::create(ConnectionDiagnosticsServices services) {
  return std::shared_ptr<ConnectionDiagnosticsPage>(new ConnectionDiagnosticsPage(std::move(services)));
}

ConnectionDiagnosticsPage::ConnectionDiagnosticsPage(ConnectionDiagnosticsServices services)
    : services_(std::move(services)) {
  // The default has to be in place before the next line calls it; shareOn also calls it through
  // its copy of the services.
  if (!services_.current) services_.current = [] { return KorvelDiagnostics::current(); };
  log_ = services_.current();
  logChanged_ = QObject::connect(log_.get(), &KorvelDiagnostics::changed, this, [this] {
    if (shown_) Q_EMIT changed();
  });
}

ConnectionDiagnosticsPage::~ConnectionDiagnosticsPage() { QObject::disconnect(logChanged_); }

Task<> ConnectionDiagnosticsPage::open() {
  // Only the log is kept alive during initialize(). The page is looked up again afterwards, as it
  // may be gone or disposed by then.
  std::weak_ptr<ConnectionDiagnosticsPage> weak = weak_from_this();
  std::shared_ptr<KorvelDiagnostics> log = log_;
  co_await log->initialize();
  auto self = weak.lock();
  if (self && self->shown_) Q_EMIT self->changed();
}

void ConnectionDiagnosticsPage::dispose() {
  shown_ = false;
  QObject::disconnect(logChanged_);
}

QString ConnectionDiagnosticsPage::summary() const {
  // With no sync state recorded the summary is empty.
  const Json state = log_->latestSyncState();
  if (state.is_null()) return {};
  return QString::fromStdString(syncDiagnosticSummary(state));
}

QString ConnectionDiagnosticsPage::heading() const {
  return QString::number(log_->entries().size()) + QStringLiteral(" recent events");
}

QString ConnectionDiagnosticsPage::eventDetails(const Json& event) {
  QStringList parts;
  for (const auto& [key, value] : event.items()) {
    // The event name is left out because events() shows it as the title. {"event": "x", "tries":
    // 3} gives "tries: 3".
    if (key == "event") continue;
    parts << QString::fromStdString(key) + QStringLiteral(": ") + valueText(value);
  }
  return parts.join(QStringLiteral(" \u00B7 "));
}

QVariantList ConnectionDiagnosticsPage::events() const {
  QVariantList rows;
  const auto& entries = log_->entries();
  // Walks the log backwards, so the entry added last is the first row.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    // A missing or non-text name becomes an empty string for the title lookup instead of throwing.
    const Json& name = it->contains("event") ? (*it)["event"] : Json();
    QVariantMap row;
    row.insert(QStringLiteral("title"),
               QString::fromStdString(diagnosticEventTitle(name.is_string() ? name.get<std::string>() : std::string())));
    row.insert(QStringLiteral("details"), eventDetails(*it));
    rows.append(row);
  }
  return rows;
}

Task<> ConnectionDiagnosticsPage::run(Action action) { return runOn(weak_from_this(), std::move(action)); }

// The inner block gives up its strong reference before the action is awaited, so a long action
// does not keep the page alive.
Task<> ConnectionDiagnosticsPage::runOn(std::weak_ptr<ConnectionDiagnosticsPage> weak, Action action) {
  {
    auto self = weak.lock();
    // A second action started while one is running ends here, leaving the first one's state and
    // message alone.
    if (!self || self->busy_) co_return;
    self->busy_ = true;
    self->message_.clear();
    if (self->shown_) Q_EMIT self->changed();
  }
  bool failed = false;
  try {
    auto running = action();
    co_await std::move(running);
  } catch (...) {
    failed = true;
  }
  auto self = weak.lock();
  if (!self || !self->shown_) co_return;
  // A success text was already set by the action itself, so only a failure writes the message
  // here.
  if (failed) self->message_ = QString::fromUtf8(texts::kFailed);
  self->busy_ = false;
  Q_EMIT self->changed();
}

void ConnectionDiagnosticsPage::copyLog() {
  std::weak_ptr<ConnectionDiagnosticsPage> weak = weak_from_this();
  std::shared_ptr<KorvelDiagnostics> log = log_;
  Clipboard* clipboard = services_.clipboard;
  // Captures copies rather than `this`, because the action can outlast the page.
  Action action = [weak, log, clipboard] { return copyOn(weak, log, clipboard); };
  ignoringFailure(run(std::move(action)));
}

void ConnectionDiagnosticsPage::shareLog() {
  std::weak_ptr<ConnectionDiagnosticsPage> weak = weak_from_this();
  ConnectionDiagnosticsServices services = services_;
  Action action = [weak, services] { return shareOn(weak, services); };
  ignoringFailure(run(std::move(action)));
}

void ConnectionDiagnosticsPage::clearLog() {
  std::shared_ptr<KorvelDiagnostics> log = log_;
  Action action = [log] { return log->clear(); };
  ignoringFailure(run(std::move(action)));
}

Task<> ConnectionDiagnosticsPage::copyOn(std::weak_ptr<ConnectionDiagnosticsPage> weak,
                                         std::shared_ptr<KorvelDiagnostics> log, Clipboard* clipboard) {
  const std::string text = co_await log->export_();
  // Without a clipboard in the services, the application's own is used.
  Clipboard& target = clipboard ? *clipboard : appClipboard();
  // A clipboard that refused the text is a failed copy, never "Diagnostics copied.".
  if (!target.writeText(QString::fromStdString(text))) throw StateException("The clipboard did not take the log.");
  auto self = weak.lock();
  // No changed() here: runOn emits it once the action has finished.
  if (self && self->shown_) self->message_ = QString::fromUtf8(texts::kCopied);
}

Task<> ConnectionDiagnosticsPage::shareOn(std::weak_ptr<ConnectionDiagnosticsPage> weak,
                                          ConnectionDiagnosticsServices services) {
  // Without a sheet nothing is written: the file is only ever made for the sheet to offer.
  if (!services.share) throw StateException("This device has no share sheet.");
  std::shared_ptr<KorvelDiagnostics> current = services.current();
  const std::string text = co_await current->export_();
  const QString folder = services.temporaryFolder.isEmpty() ? QDir::tempPath() : services.temporaryFolder;
  const QString path = QDir(folder).filePath(QString::fromUtf8(texts::kFileName));
  writeReplacing(path, text);
  auto self = weak.lock();
  // A page closed during the export opens no sheet, though the file has been written by then.
  if (!self || !self->shown_) co_return;
  // Dropped so that waiting for the sheet does not hold the page in memory.
  self.reset();
  auto sharing = services.share(path, QString::fromUtf8(texts::kMimeType));
  co_await std::move(sharing);
}

}  // namespace korvel
