#pragma once
// The ledger of image-generation requests: each request is stored on the device before it is
// sent and removed only once the back end answered, so a request whose reply never arrived can be
// sent again with its own request id (recover) or dropped (forget), and is never replaced by a
// different one meanwhile. Stored as one JSON object under "generation_submissions_v1" in the
// preferences of the account that was active when the ledger was made.

#include "base/completer.h"
#include "base/json.h"
#include "base/task.h"
#include "cloud/preference_scope.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace korvel {

class KorvelApi;

inline constexpr const char* kGenerationSubmissionsKey = "generation_submissions_v1";
inline constexpr std::size_t kGenerationSubmissionsLimit = 1000;

inline const QString kLedgerAccountText =
    QStringLiteral("This image request is saved to its original account. Reopen that account to continue.");
inline const QString kLedgerUnreadableText = QStringLiteral(
    "Could not read saved generation requests. Existing projects are kept. New submissions are paused to avoid "
    "repeating an unconfirmed request.");
inline const QString kLedgerUnconfirmedText = QStringLiteral(
    "A previous image request has an unconfirmed reply. Recover that saved request below before changing its "
    "selection or directions.");
inline const QString kLedgerFullText = QStringLiteral("Resolve some saved generation requests before adding another.");
inline const QString kLedgerNotSavedText =
    QStringLiteral("Could not save request recovery. No new image request was sent. Check device storage.");
inline const QString kLedgerConfirmationText = QStringLiteral(
    "The korvel accepted this image request, but local confirmation could not be saved. Recover it again with the "
    "same request; no new request ID is needed.");
inline const QString kLedgerNothingText = QStringLiteral("No pending image request is saved for this project.");

// The compact canonical text of a generation body without its request id.
std::string generationFingerprint(const Json& body);

class GenerationSubmissions final : public QObject {
  Q_OBJECT

 public:
  // Captures the account's preferences and the account scope's generation now.
  explicit GenerationSubmissions(std::shared_ptr<KorvelApi> api,
                                 KorvelPreferencesOpener preferences = captureKorvelPreferences());
  ~GenerationSubmissions() override;

  // Reads the stored ledger once; later calls wait for the same read.
  Task<> ensureRestored();
  // Stores the request (or finds the same one stored) and sends the stored one.
  Task<Json> submit(QString projectId, Json body);
  // Sends the stored request of the project again, as stored.
  Task<Json> recover(QString projectId);
  // The stored entry of the project under the client's current scope; none before the restore.
  std::optional<Json> pending(const QString& projectId) const;
  // Every entry held in memory, by entry key, whatever the client's scope.
  const Json& entries() const;
  Task<> forget(QString projectId);
  void dispose();

  // Stores the whole ledger after every earlier write; fails when the store refuses it.
  Task<> save();
  // The entry key: SHA-256 hex of scope "|" project id.
  std::string key(const QString& projectId) const;
  // Set when the stored text could not be read as a ledger; nothing is written while set.
  std::optional<QString> restoreFailure() const;

 Q_SIGNALS:
  void changed();

 private:
  struct State;
  static Task<Json> submitOn(std::shared_ptr<State> state, QString projectId, Json body);
  static Task<Json> recoverOn(std::shared_ptr<State> state, QString projectId);
  static Task<> forgetOn(std::shared_ptr<State> state, QString projectId);
  static Task<> save(std::shared_ptr<State> state);
  static void restoreSaved(State& state);
  static Task<> restoredOn(State& state);
  static void requireWorkspace(const State& state);
  static void notify(State& state);

  std::shared_ptr<State> state_;
};

}  // namespace korvel
