#pragma once
// The account's queue of authorised batch slideshows: each entry is a create request with its own
// request id and the progress of sending it. The queue is the only reader and writer of
// "batch_submissions_v1" and saves every step before the next request, so a restart or a lost
// reply never makes a second project or starts a second generation.

#include "base/json.h"
#include "base/task.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

class BackgroundCoordinator;
class KorvelApi;

inline constexpr const char* kBatchSubmissionsKey = "batch_submissions_v1";
inline constexpr std::size_t kBatchQueueLimit = 1000;
// Up to this many entries a save makes its text on the UI thread; a longer queue's text is made by
// the worker of this name.
inline constexpr std::size_t kBatchQueueInlineEncodeLimit = 40;
inline constexpr const char* kBatchQueueSaveWorker = "Batch queue save";

namespace batch_queue_texts {
inline constexpr const char* kUnreadable = "Could not read the saved batch queue. Existing projects are kept.";
inline constexpr const char* kInvalid = "Invalid saved batch queue.";
inline constexpr const char* kNotSaved = "Could not save the batch queue.";
inline constexpr const char* kConnectionChanged = "The korvel connection changed. Review this batch before queueing it.";
inline constexpr const char* kNoRequestId = "This setup has no valid saved request ID. Reopen it before queueing.";
inline constexpr const char* kConflicting = "One saved batch identity has conflicting settings. Reopen the setup.";
inline constexpr const char* kDifferentSettings =
    "This saved batch identity has different settings. Keep the existing setup and start a new batch.";
inline constexpr const char* kFull = "Finish or remove some saved setups before adding this batch.";
inline constexpr const char* kReconnectThere =
    "This setup is saved on its original korvel. Reconnect there and continue the saved setup.";
inline constexpr const char* kCouldNotSubmit =
    "Could not submit this setup. Its saved request IDs are kept; check your connection and continue.";
inline constexpr const char* kDifferentSlideshow =
    "The korvel returned a different slideshow for this batch setup. Existing work is kept; reconnect its original "
    "korvel.";
inline constexpr const char* kChangesNotSaved =
    "Batch changes could not be saved. Keep the app open and check free storage.";
inline constexpr const char* kNotKeptAside = "Could not keep a copy of the saved batch queue. Nothing was changed.";
inline constexpr const char* kNewQueueStarted = "Started a new batch queue. The unreadable one was kept in ";
}  // namespace batch_queue_texts

// What a caller queues: the create request (its `request_id` becomes the entry id) and the name shown.
struct BatchSubmission {
  Json request;
  std::string name;
};

// A remembered NAS as the connection scopes name it.
struct BatchNasRecord {
  std::string id;
  std::string base;
  std::optional<std::string> fingerprint;
};

// The connection scope of `api`: SHA-256 hex of its workspace id, else "device-local" with an
// in-process handler, else its base, "|" and its fingerprint (or "null").
std::string batchConnectionScope(const KorvelApi& api);

class BatchQueue final : public QObject {
  Q_OBJECT

 public:
  // `owner` null keeps the queue in the plain preferences. Captures the preference-scope generation.
  BatchQueue(std::shared_ptr<KorvelApi> api, std::optional<QString> owner,
             std::shared_ptr<BackgroundCoordinator> coordinator);
  ~BatchQueue() override;

  // Recomputed from the API at every call.
  std::string scope() const;
  // The account whose scoped preferences hold the queue (none: the plain preferences).
  std::optional<QString> owner() const;
  // Copies of the entries, in queue order.
  std::vector<Json> entries() const;
  bool running() const;
  bool restored() const;
  bool disposed() const;
  std::optional<std::string> blockingError() const;
  // The saved queue could not be read (the blocking error says so); `startNewQueue` clears it.
  bool unreadable() const;

  // The one restore; later calls wait for the same one. Never fails: an unreadable queue sets
  // `blockingError`.
  Task<> restore();
  Task<> add(Json request, std::string name);
  // Queues the submissions or fails with the sentence the caller shows; a failure changes nothing.
  Task<> addMany(std::vector<BatchSubmission> submissions);
  // Writes the entries as they are now, behind every earlier write.
  Task<> save();
  Task<> remove(std::string id);
  // Forgets the submitted entries of the current scope whose id or project id the library shows.
  Task<> acknowledge(std::set<std::string> ids);
  // Moves the entries of the old direct connection (and of the NAS) to the linked library's scope.
  Task<> migrateToLibrary(std::string oldBase, std::optional<std::string> oldFingerprint, std::string targetName,
                          std::optional<BatchNasRecord> nas);

  // For an unreadable queue: keeps what was saved in a file of the preferences' set-aside folder,
  // starts an empty queue and answers that file's path. A copy or a save that fails changes nothing
  // and fails with the sentence to show. Empty when the queue was readable.
  Task<QString> startNewQueue();

  // The one loop that sends the waiting entries of the current scope.
  Task<> run();
  // Puts a waiting or stopped entry back in line.
  Task<> retry(std::string id);
  // Throws the reconnect-there sentence unless the queue is live and `entry` is of the current scope.
  void verifyConnection(const Json& entry) const;
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  struct State;
  using Entry = std::shared_ptr<Json>;

  static Task<> restoreOn(std::shared_ptr<State> state);
  static Task<> saveOn(std::shared_ptr<State> state);
  static Task<QString> startNewQueueOn(std::shared_ptr<State> state);
  static Task<> writeSnapshot(std::shared_ptr<State> state, std::shared_ptr<const Json> list);
  static Task<> addBody(std::shared_ptr<State> state, std::string scope, std::vector<BatchSubmission> submissions);
  static Task<> removeOn(std::shared_ptr<State> state, std::string id);
  static Task<> acknowledgeOn(std::shared_ptr<State> state, std::set<std::string> ids);
  static Task<> runOn(std::shared_ptr<State> state);
  static Task<> sendEntry(std::shared_ptr<State> state, Entry entry);
  static Task<> retryOn(std::shared_ptr<State> state, std::string id);
  static Task<> retryBody(std::shared_ptr<State> state, std::string id);
  static void readSaved(State& state);
  static void verify(const State& state, const Json& entry);
  static void startRun(const std::shared_ptr<State>& state);
  static void notify(State& state);

  std::shared_ptr<State> state_;
};

}  // namespace korvel
