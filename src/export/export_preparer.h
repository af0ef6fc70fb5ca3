#pragma once
// Renders the export PNGs of slides with text & arrows in the background while the Text & Arrows
// screen is open, so that a later export takes a finished file instead of rendering while the user
// waits. It works only while the screen says it is visible and idle, one render at a time, and every
// interaction pushes the next render back. No failure of it reaches the user: an export renders
// whatever it cannot read here.
//
// Files live in the user's private cache folder (mode 0700), never in the shared temporary folder;
// each is created new and trusted only when both its length and its SHA-256 match what was written.

#include "base/clock.h"
#include "base/json.h"
#include "base/shared_operation.h"
#include "base/task.h"
#include "overlay/model/export_images.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

inline constexpr const char* kExportPreparationFolder = "korvel_export_preparation_v1";
inline constexpr const char* kExportStagingFolder = "korvel_export_staging";

// Makes `root` a folder of this user's only (0700), creating it when missing; std::runtime_error for a
// link, a non-folder or a folder another user owns.
void ensurePrivateExportFolder(const QString& root);
inline constexpr Duration kExportPreparerIdleDelay = std::chrono::milliseconds(750);
inline constexpr Duration kExportPreparerHiddenPurge = std::chrono::seconds(120);
inline constexpr Duration kExportPreparerSessionAge = std::chrono::seconds(600);
inline constexpr std::int64_t kExportPreparerByteLimit = 100'663'296;
inline constexpr std::size_t kExportPreparerEntryLimit = 20;

class ExportPreparer : public std::enable_shared_from_this<ExportPreparer> {
 public:
  using Eligible = std::function<bool(const Json& slide)>;
  using Render = std::function<Task<QByteArray>(Json slide)>;
  using CacheScope = std::function<std::string()>;

  // `baseFolder` holds the preparation folder; empty means the user's cache folder.
  static std::shared_ptr<ExportPreparer> create(Eligible eligible, std::string projectId, Render render,
                                                CacheScope cacheScope, QString baseFolder = {});

  ExportPreparer(const ExportPreparer&) = delete;
  ExportPreparer& operator=(const ExportPreparer&) = delete;

  // Set by the host screen at any time.
  std::function<bool()> visible = [] { return true; };
  std::function<bool()> idle = [] { return false; };

  // Replaces the wanted slides from the screen's current list and re-evaluates.
  void update(const Json& slides);
  // Re-evaluates whether to schedule the next render.
  void wake();
  // Pushes the next render back to at least `delay` from now.
  void interacted(Duration delay = kExportPreparerIdleDelay);
  // The prepared PNG of this very slide, or nullopt.
  Task<std::optional<QByteArray>> read(Json slide);
  // `read` as the export image stream takes it; holds the preparer weakly.
  PreparedExportReader reader();
  // Stops for good and deletes the files; every call waits on the same operation.
  Task<> dispose();

  // The key of a slide under the current cache scope.
  std::string key(const Json& slide) const;
  // The preparation folder under the base folder.
  QString preparationFolder() const { return root_; }
  std::size_t preparedCount() const { return prepared_.size(); }
  std::int64_t preparedBytes() const { return bytes_; }
  bool disposed() const { return disposed_; }
  // A render job is running.
  bool busy() const { return job_ != nullptr; }

 private:
  struct Prepared {
    QString file;
    std::int64_t length = 0;
    QByteArray digest;
  };

  ExportPreparer(Eligible eligible, std::string projectId, Render render, CacheScope cacheScope, QString baseFolder);

  std::string keyFor(const Json& slide, const std::string& scope) const;
  // The key of a slide under `scope`, taken from the wanted copy when it is the very same record.
  std::string lookupKey(const Json& slide, const std::string& scope) const;
  bool valid(const std::string& key, const std::string& scope, std::uint64_t generation) const;
  void idleTimerFired();
  void startJob(std::string key, Json slide);
  Task<> purge();
  std::shared_ptr<SharedOperation<QString>> sessionDirectory();
  // Starts deleting a file in a worker; a file that is gone or cannot go is ignored.
  void removeFileLater(QString file);

  static Task<> prepare(std::shared_ptr<ExportPreparer> self, std::string key, Json slide, std::string scope,
                        std::uint64_t generation);
  static Task<> finishJob(std::weak_ptr<ExportPreparer> self, std::shared_ptr<SharedOperation<void>> job);
  static Task<> clear(std::shared_ptr<ExportPreparer> self);
  static Task<> finishPurge(std::weak_ptr<ExportPreparer> self, std::shared_ptr<SharedOperation<void>> purge);
  static Task<std::optional<QByteArray>> readOn(std::shared_ptr<ExportPreparer> self, Json slide);

  Eligible eligible_;
  std::string projectId_;
  Render render_;
  CacheScope cacheScope_;
  QString root_;

  std::vector<std::pair<std::string, Json>> wanted_;
  std::set<std::string> wantedKeys_;
  std::map<std::string, Prepared> prepared_;
  std::set<std::string> attempted_;
  std::int64_t bytes_ = 0;
  std::uint64_t generation_ = 0;
  std::optional<std::string> scope_;
  Duration quietUntil_{0};
  std::unique_ptr<Timer> idleTimer_;
  std::unique_ptr<Timer> purgeTimer_;
  std::shared_ptr<SharedOperation<void>> job_;
  std::optional<std::string> current_;
  std::shared_ptr<SharedOperation<QString>> session_;
  bool disposed_ = false;
  bool clearing_ = false;
  std::shared_ptr<SharedOperation<void>> disposing_;
  std::shared_ptr<SharedOperation<void>> purging_;
};

}  // namespace korvel
