#pragma once
// The "Connection diagnostics" page's state: the current account's diagnostics log as rows,
// newest first, and its three actions (copy the export, share it as a file, clear the log). One
// action runs at a time; a tap while one runs does nothing, and nothing changes on the page
// once it is gone.

#include "base/task.h"
#include "linking/korvel_diagnostics.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace korvel {

class Clipboard;

namespace diagnostics_page_texts {
inline constexpr const char* kTitle = "Connection diagnostics";
inline constexpr const char* kIntro =
    "Recent processor checks, sync changes and transfers are saved on this device. Share this log when a connection "
    "briefly switches or edits arrive late. Photos, product text, credentials and network addresses are excluded.";
inline constexpr const char* kCopied = "Diagnostics copied.";
inline constexpr const char* kFailed = "Could not export diagnostics. Try Copy log.";
inline constexpr const char* kFileName = "slideshow-connection-diagnostics.json";
inline constexpr const char* kMimeType = "application/json";
}  // namespace diagnostics_page_texts

// What the page reaches outside itself; tests give fakes.
struct ConnectionDiagnosticsServices {
  // Opens the share sheet with one file (path, MIME type); fails when the sheet cannot be shown.
  // Empty: this device has no share sheet, and "Share log" fails.
  std::function<Task<>(QString path, QString mimeType)> share;
  Clipboard* clipboard = nullptr;  // null: the process's clipboard
  QString temporaryFolder;         // empty: the system's temporary folder
  // The current account's log; empty: KorvelDiagnostics::current.
  std::function<std::shared_ptr<KorvelDiagnostics>()> current;
};

class ConnectionDiagnosticsPage final : public QObject, public std::enable_shared_from_this<ConnectionDiagnosticsPage> {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString intro READ intro CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  // The last sync check's line, empty without one.
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(QString heading READ heading NOTIFY changed)
  // One map per event, newest first: {"title", "details"}.
  Q_PROPERTY(QVariantList events READ events NOTIFY changed)

 public:
  using Action = std::function<Task<>()>;

  // Takes the current account's log now.
  static std::shared_ptr<ConnectionDiagnosticsPage> create(ConnectionDiagnosticsServices services = {});
  ~ConnectionDiagnosticsPage() override;

  // Restores the log's saved events and shows them when that finished.
  Task<> open();
  // The page went away: nothing later touches what it shows.
  void dispose();

  QString title() const { return QString::fromUtf8(diagnostics_page_texts::kTitle); }
  QString intro() const { return QString::fromUtf8(diagnostics_page_texts::kIntro); }
  bool busy() const { return busy_; }
  QString message() const { return message_; }
  QString summary() const;
  QString heading() const;
  QVariantList events() const;
  const std::shared_ptr<KorvelDiagnostics>& log() const { return log_; }

  // Runs one page action unless one is running; a failure becomes the page's one sentence.
  Task<> run(Action action);
  Q_INVOKABLE void copyLog();
  Q_INVOKABLE void shareLog();
  Q_INVOKABLE void clearLog();

  // The second line of an event's row: every field but "event", as "key: value", joined by " · ".
  static QString eventDetails(const Json& event);

 Q_SIGNALS:
  void changed();

 private:
  explicit ConnectionDiagnosticsPage(ConnectionDiagnosticsServices services);
  static Task<> runOn(std::weak_ptr<ConnectionDiagnosticsPage> weak, Action action);
  static Task<> copyOn(std::weak_ptr<ConnectionDiagnosticsPage> weak, std::shared_ptr<KorvelDiagnostics> log,
                       Clipboard* clipboard);
  static Task<> shareOn(std::weak_ptr<ConnectionDiagnosticsPage> weak, ConnectionDiagnosticsServices services);
  bool shown() const { return shown_; }

  ConnectionDiagnosticsServices services_;
  std::shared_ptr<KorvelDiagnostics> log_;
  QMetaObject::Connection logChanged_;
  bool busy_ = false;
  bool shown_ = true;
  QString message_;
};

}  // namespace korvel
