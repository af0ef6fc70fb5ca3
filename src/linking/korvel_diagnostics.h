#pragma once
// A small, privacy-preserving log of connection, sync and transfer events, kept per account
// and saved on the device so that a user can share it when a connection misbehaves. Only
// whitelisted fields are kept, and identifiers are hashed with KorvelDiagnostics::id.

#include "base/json.h"
#include "base/task.h"
#include "cloud/preference_scope.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class PreferenceStore;
template <typename T>
class SharedOperation;

inline constexpr const char* kDiagnosticsPreference = "korvel_connection_diagnostics_v1";

class KorvelDiagnostics : public QObject {
  Q_OBJECT

 public:
  // Opens the preferences the log is saved in.
  using PreferencesOpener = KorvelPreferencesOpener;

  struct Options {
    // None: the preferences of the account active at construction.
    PreferencesOpener preferences;
    int limit = 300;
  };

  KorvelDiagnostics();
  explicit KorvelDiagnostics(Options options);
  ~KorvelDiagnostics() override;

  // The current account's log; a new one after an account change.
  static std::shared_ptr<KorvelDiagnostics> current();

  // Appends one event; saving runs in the background. Never fails.
  void record(const std::string& name, const Json& fields = Json::object());
  // Saves the list when it changed.
  Task<> flush();
  // Restores the saved events; every call returns the same operation.
  Task<> initialize();
  // The events, oldest first.
  const std::vector<Json>& entries() const { return events_; }
  // The last "sync.reconciled" event, or null.
  Json latestSyncState() const;
  Task<> clear();
  Task<std::string> export_();
  void recordSyncState(const std::string& peer, std::int64_t pendingLocal, std::int64_t pendingRemote,
                       std::int64_t blockedProjects, bool settingsPending, const std::string& reason);

  // "none" for null, else the first 12 hex digits of the SHA-256 of the value's text.
  static std::string id(const Json& value);
  static std::string id(const std::string& value) { return id(Json(value)); }
  static std::string id(const char* value) { return id(Json(value)); }
  // The failure class of an error, recorded in "reason".
  static std::string failure(const std::exception& error);
  static std::string failure(std::exception_ptr error);

 Q_SIGNALS:
  void changed();

 private:
  static Task<> restoreOn(QPointer<KorvelDiagnostics> self, PreferencesOpener open);
  static Task<> flushOn(QPointer<KorvelDiagnostics> self);
  static Task<> clearOn(QPointer<KorvelDiagnostics> self);
  static Task<std::string> exportOn(QPointer<KorvelDiagnostics> self);
  static Task<> writeOn(QPointer<KorvelDiagnostics> self, PreferencesOpener open, std::string text);
  void trim();

  PreferencesOpener preferences_;
  int limit_;
  std::vector<Json> events_;
  std::shared_ptr<SharedOperation<void>> restore_;
  std::shared_ptr<SharedOperation<void>> writing_;
  bool dirty_ = false;
  std::int64_t started_;               // monotonic microseconds at construction
  std::int64_t lastFlushMs_ = -3000;  // stopwatch time of the last flush started by record
  // Hashed peer -> (JSON text of the recorded fields, monotonic microseconds), oldest first.
  std::vector<std::pair<std::string, std::pair<std::string, std::int64_t>>> peers_;
};

// One line about a "sync.reconciled" event.
std::string syncDiagnosticSummary(const Json& event);
// The title an event name is shown with.
std::string diagnosticEventTitle(const std::string& name);

}  // namespace korvel
