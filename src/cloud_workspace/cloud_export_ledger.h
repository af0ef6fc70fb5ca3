#pragma once
// The account's export history. Every finished export of a cloud slideshow becomes one small record
// (which photos, which callouts, which post text, where it went and when) that is first written to
// an outbox on this device and then published to the account server; the server's history is read
// back page by page and kept on disk, so it shows at once at the next start and while the server
// cannot be reached. Any exported photo can be drawn again from a record and its cloud original.
//
// One ledger belongs to one account session: when the account, its token or the client's base or
// token change, every operation ends at its next check and the ledger stays inactive.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/shared_operation.h"
#include "base/task.h"
#include "cloud_workspace/cloud_media_cache.h"
#include "library/cloud_export_entry.h"
#include "runtime/serial_future_queue.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kExportInvalidId = "Invalid export ID.";
inline constexpr const char* kExportNotCloud = "This export does not belong to a cloud slideshow.";
inline constexpr const char* kExportTooManyPhotos = "Choose up to 20 photos.";
inline constexpr const char* kExportOriginalUnavailable = "The saved original is unavailable.";
inline constexpr const char* kExportTooMuchText = "This export has too much text to sync.";
inline constexpr const char* kExportOtherRecipe = "This export already has a different saved recipe.";
inline constexpr const char* kExportHistoryInvalid = "Invalid export history.";
inline constexpr const char* kExportNotConfirmed = "Export history could not be confirmed.";
inline constexpr const char* kExportHistoryUnreadable = "Saved account export history is temporarily unavailable.";
inline constexpr const char* kExportHistoryUnreachable =
    "Can\u2019t reach account export history. Saved copies remain available.";
inline constexpr const char* kExportUnavailable = "Export is unavailable.";
inline constexpr const char* kExportSavedOriginalUnavailable = "This saved original is unavailable.";
inline constexpr std::size_t kExportRecordBytes = 262'144;
inline constexpr std::size_t kExportPhotoLimit = 20;
inline constexpr int kExportPageSize = 50;

// The cloud id of a local export id ("export-<n>-<n>"), a UUID of version 5; a UUID is kept as it is.
// Anything else throws FormatException "Invalid export ID.".
std::string cloudExportId(const std::string& exportId);

// The record of one finished export, made at `epochMicros`; throws the sentence that refuses it.
Json cloudExportSnapshot(std::int64_t epochMicros, const std::string& destination, const std::string& exportId,
                         bool includeOverlays, const Json& project, const std::vector<std::string>& slideIds);

// "2026-03-05T10:04:05.120Z", with microseconds only when they are not zero.
std::string cloudExportTime(std::int64_t epochMicros);

struct CloudExportLedgerOptions {
  // The session's identity; the process's session when null.
  std::function<CloudMediaSession()> session;
  // The application-support folder; the platform's when empty.
  QString supportFolder;
};

class CloudExportLedger : public std::enable_shared_from_this<CloudExportLedger> {
  struct Token {};

 public:
  static std::shared_ptr<CloudExportLedger> create(std::shared_ptr<KorvelApi> api, CloudExportLedgerOptions options = {});
  CloudExportLedger(Token, std::shared_ptr<KorvelApi> api, CloudExportLedgerOptions options);
  ~CloudExportLedger();
  CloudExportLedger(const CloudExportLedger&) = delete;
  CloudExportLedger& operator=(const CloudExportLedger&) = delete;

  Duration retryBase = std::chrono::seconds(5);

  bool active() const;
  // Loads the ledger from disk once; every call returns the same load.
  Task<> start();
  Task<> record(std::string destination, std::string exportId, bool includeOverlays, Json project,
                std::vector<std::string> slideIds);
  Task<> retryOutbox();
  Task<> refresh(bool more = false);
  Task<CloudExportEntry> detail(CloudExportEntry entry);
  Task<QByteArray> renderPhoto(CloudExportEntry entry, Json slide);
  void dispose();

  // What the views show: newest first.
  const std::vector<std::shared_ptr<const CloudExportEntry>>& entries() const { return entries_; }
  std::optional<std::int64_t> total() const { return total_; }
  const std::optional<std::string>& error() const { return error_; }
  // The server's total from the last page, and how many server records the pages read so far held.
  std::optional<std::int64_t> serverCount() const { return count_; }
  std::int64_t loaded() const { return loaded_; }

  // Called after every change of entries, total or error, until unlistened or disposed.
  int listen(std::function<void()> listener);
  void unlisten(int id);

  // The ledger's folder (tests), and whether a retry is scheduled.
  QString folder() const;
  bool retryScheduled() const { return retryTimer_ && retryTimer_->isActive(); }
  std::int64_t retryAttempt() const { return retryAttempt_; }

  // How photos are drawn again; the export renderer when null (tests count the calls).
  std::function<Task<QByteArray>(Json slide, ExportAssetReader read, bool includeOverlays)> renderer;

 private:
  static Task<> hydrate(std::shared_ptr<CloudExportLedger> self);
  static Task<> recordOn(std::shared_ptr<CloudExportLedger> self, Json record);
  static Task<> flushOn(std::shared_ptr<CloudExportLedger> self);
  static Task<> flushLoop(std::shared_ptr<CloudExportLedger> self);
  static Task<> refreshOn(std::shared_ptr<CloudExportLedger> self, bool more);
  static Task<> refreshPage(std::shared_ptr<CloudExportLedger> self, bool more);
  static Task<CloudExportEntry> detailOn(std::shared_ptr<CloudExportLedger> self, CloudExportEntry entry);
  static Task<QByteArray> renderOn(std::shared_ptr<CloudExportLedger> self, CloudExportEntry entry, Json slide);
  static Task<Json> requestOn(std::shared_ptr<CloudExportLedger> self, std::string method, std::string path,
                              std::optional<Json> body, std::optional<KorvelQuery> query);
  static Task<bool> settleConflict(std::shared_ptr<CloudExportLedger> self, std::string id);

  // One file step of a disk action: a write of `bytes`, or a removal when there are none.
  struct FileStep {
    QString path;
    std::optional<QByteArray> bytes;
  };
  static bool writeSteps(const QString& folder, const std::vector<FileStep>& steps);
  // Runs one disk action after the ones before it; `commit` once its files are written.
  Task<> onDisk(std::function<void()> action, std::function<void()> commit = {});
  void removeFile(const QString& path);
  void requireActive() const;
  void confirm(const std::string& id, const Json& server);
  void dropConfirmedIntents();
  void apply(const Json& page, bool more);
  void saveIndex();
  void writeAtomic(const QString& target, const Json& value);
  void publish();
  void scheduleRetry();
  void cancelRetry();

  std::shared_ptr<KorvelApi> api_;
  CloudExportLedgerOptions options_;
  std::optional<std::string> account_;
  std::optional<std::string> token_;
  std::unique_ptr<Timer> retryTimer_;  // made once; scheduled while active
  std::int64_t retryAttempt_ = 0;

  std::vector<std::shared_ptr<const CloudExportEntry>> entries_;
  std::optional<std::int64_t> total_;
  std::optional<std::string> error_;

  // Insertion-ordered maps: the ids in order beside the entries by id.
  struct OrderedEntries {
    std::vector<std::string> order;
    std::map<std::string, std::shared_ptr<const CloudExportEntry>> byId;
    void put(const std::string& id, CloudExportEntry entry);
    void erase(const std::string& id);
    bool contains(const std::string& id) const { return byId.contains(id); }
    void clear() {
      order.clear();
      byId.clear();
    }
  };
  OrderedEntries confirmed_;
  OrderedEntries pending_;

  QString folder_;
  std::shared_ptr<SharedOperation<void>> started_;
  std::shared_ptr<SharedOperation<void>> flushing_;
  std::shared_ptr<SharedOperation<void>> refreshing_;
  SerialFutureQueue disk_;
  std::vector<FileStep> steps_;  // queued by the disk action running now
  std::optional<std::int64_t> count_;
  std::int64_t loaded_ = 0;
  bool disposed_ = false;
  bool flushAgain_ = false;
  bool refreshAgain_ = false;
  std::int64_t revision_ = 0;

  std::map<int, std::function<void()>> listeners_;
  int nextListener_ = 0;
};

}  // namespace korvel
