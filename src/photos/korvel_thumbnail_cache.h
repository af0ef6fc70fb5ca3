#pragma once
// Rendered slide and file previews, kept at two levels: recently used encoded bytes in memory,
// and one file per key on disk. A key names the library (the API's cache scope, itself a hash,
// so no token reaches a key), the project, the slide, the content it was rendered from, the
// encoding generation and the level, and is at the same time the file's path below the cache
// folder. Everything runs on the UI thread; file work goes to a small pool and only copies cross.

#include "base/clock.h"
#include "base/completer.h"
#include "base/json.h"
#include "base/linked_map.h"
#include "base/task.h"
#include "overlay/model/photo_callout.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvel {

class KorvelApi;
class KorvelWorkBudget;

namespace detail {

// The requesters of one key while it is being retrieved. A test that answers false (or throws)
// is dropped from its list for good when the list is next examined.
struct PreviewDemand {
  std::vector<std::function<bool()>> visibleRequesters;
  std::vector<std::function<bool()>> backgroundRequesters;
  std::vector<std::function<bool()>> backgroundPermissions;
  Completer<std::optional<QByteArray>> result;

  bool visible();
  bool active();
  bool backgroundAllowed();
  void add(bool background, std::function<bool()> wanted, std::function<bool()> allowBackground = nullptr);
};

}  // namespace detail

// The tallies of a preview rebuild, local or in the cloud workspace.
struct KorvelPreviewRebuildResult {
  std::int64_t projects = 0;        // local: distinct non-empty ids; cloud: project records read
  std::int64_t photos = 0;          // eligible photos found
  std::int64_t prepared = 0;        // previews made in this run
  std::int64_t reused = 0;          // previews that needed no work
  std::int64_t failed = 0;
  std::int64_t encodedBytes = 0;    // of the prepared and reused previews
  std::int64_t coversPrepared = 0;  // covers among prepared and reused
  std::int64_t totalCovers = 0;     // projects with at least one eligible photo
  bool cancelled = false;
  bool budgetReached = false;       // local only
};

// The project records a warm-up or rebuild reads: an immutable list of immutable records, held
// as they are (the dashboard's own list), so a request copies nothing.
using PreviewProjects = std::shared_ptr<const std::vector<std::shared_ptr<const Json>>>;
// (done, total) photos of a rebuild.
using PreviewProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// The named options of KorvelThumbnailCache::getOrRender.
struct PreviewRenderOptions {
  std::function<bool()> allowBackground;
  bool background = false;
  bool grid = false;
  std::optional<std::int64_t> maximumBackgroundBytes;
  bool preparingShared = false;
  bool sharedOnly = false;
  std::optional<std::string> signature;
  int targetWidth = 360;
};

// The named options of KorvelThumbnailCache::get_.
struct PreviewGetOptions {
  std::function<bool()> allowBackground;
  bool background = false;
  std::function<Task<std::optional<QByteArray>>()> fetchCover;
  bool grid = false;
  std::optional<std::int64_t> maximumBackgroundBytes;
  bool prefetchShared = false;
  std::function<bool(const QByteArray&)> preparedCover;
  std::function<Task<std::optional<QByteArray>>(std::optional<QByteArray> fetched)> renderCover;
};

class KorvelThumbnailCache final : public QObject {
  Q_OBJECT
  // Rises after a rebuild deleted its projects' previews and again when the rebuild ends: views
  // that show previews fetch theirs again when it changes.
  Q_PROPERTY(int rebuildCounter READ rebuildCounter NOTIFY rebuildCounterChanged)

 public:
  static constexpr const char* kQuality = "q4-j84c444";
  static constexpr const char* kLegacyQuality = "q3-j84";
  static constexpr int kGridWidth = 384;
  static constexpr int kFullWidth = 1080;
  static constexpr std::size_t kMemoryEntries = 2000;
  static constexpr std::int64_t kMemoryBytes = 67'108'864;
  static constexpr std::size_t kSmallGrids = 128;
  static constexpr std::int64_t kSmallGridBytes = 65'536;
  static constexpr std::size_t kTouchTimes = 4000;
  static constexpr std::chrono::seconds kTouchRenewal{300};
  static constexpr std::int64_t kDiskBytes = 419'430'400;
  static constexpr std::size_t kDiskFiles = 4000;
  static constexpr std::chrono::seconds kMaintenanceInterval{900};
  static constexpr std::int64_t kMaintenanceBytes = 4'194'304;
  static constexpr int kMaintenanceWrites = 64;
  static constexpr std::size_t kLiveKeys = 8000;
  static constexpr std::size_t kProtectedCovers = 3500;
  static constexpr const char* kFolderName = "korvel_thumbnails_v2";
  static constexpr std::int64_t kWarmUpBytes = 367'001'600;
  static constexpr int kWarmUpPhotos = 3500;
  static constexpr std::size_t kWarmedKeys = 8000;

  // Where the store finds its folders, its clock's view of the user, and the old-folder rules;
  // tests pass their own.
  struct Environment {
    std::function<QString()> cacheFolder;      // the platform's cache folder (rebuildable data)
    std::function<QString()> temporaryFolder;  // where earlier versions kept the previews
    std::function<bool(const QString& path)> ownedByUser;  // a folder this user owns
    // The last scroll is under 180 ms old.
    std::function<bool()> scrolling = [] { return false; };
  };

  using Bytes = std::optional<QByteArray>;
  using Renderer = std::function<Task<Bytes>()>;
  using RenderOptions = PreviewRenderOptions;
  using GetOptions = PreviewGetOptions;
  // Decodes, paints and encodes one preview; tests inject their own.
  using RenderHook = std::function<Task<Bytes>(bool gridWebp, std::optional<std::vector<PhotoCallout>> callouts,
                                                QByteArray bytes, int width)>;

  static constexpr int kSharedFetchSlots = 3;
  static constexpr std::size_t kCompletedSlideWork = 32;
  static constexpr auto kDrainRetry = std::chrono::milliseconds(80);
  static constexpr std::chrono::microseconds kPacingMinimum{100'000};
  static constexpr std::chrono::microseconds kPacingMaximum{1'500'000};

  // The process's store, made on first use.
  static KorvelThumbnailCache& instance();
  // Replaces the store instance() answers (tests); nullptr restores the process's own.
  static void overrideInstance(KorvelThumbnailCache* cache);

  explicit KorvelThumbnailCache(Environment environment, KorvelWorkBudget* budget = nullptr, QObject* parent = nullptr);
  ~KorvelThumbnailCache() override;

  // --- Keys: pure, total, never throwing on odd slide data.
  // The first 32 hex digits of the SHA-256 of the text's UTF-8 bytes.
  static std::string hash_(const std::string& text);
  static std::string slideSignature(const Json& slide);
  static std::string slideKey_(const std::string& scope, const std::string& projectId, const std::string& slideId,
                               const std::string& signature, bool grid = false);
  static std::string slideKey_(KorvelApi& api, const std::string& projectId, const std::string& slideId,
                               const std::string& signature, bool grid = false);
  static std::string projectPrefix_(const std::string& scope, const std::string& projectId);
  static std::string logicalSlidePrefix_(const std::string& key);
  static std::vector<std::string> legacyKeys_(const std::string& key, int width);
  static std::string fileKey_(const QString& absolutePath, int width);
  // The cloud's shared grid of a slide, or nullopt where the slide has none.
  static std::optional<std::string> sharedGridPath_(bool cloud, const Json& slide, const std::string& projectId,
                                                    bool grid = true);
  static std::string sharedGridIndexEntry_(const std::string& projectId, const std::string& slideId,
                                           const std::string& gridVersion);
  // The decode width for a view `width` wide with `pixels` physical pixels.
  static int previewWidth(double width, double pixels);
  // A slide's `id` (or any value) as the text keys use.
  static std::string textOf(const Json& value);

  // --- Memory level: answers in the same frame.
  std::optional<QByteArray> memory_(const std::string& key, bool touch = true);
  void storeInMemory_(const std::string& key, QByteArray bytes, bool grid = false);
  std::optional<QByteArray> compatibleMemory_(const std::string& key, int width);
  std::optional<QByteArray> getInMemory(const std::string& projectId, const std::string& slideId,
                                        const std::string& signature, KorvelApi& api, bool grid, int targetWidth = 360);
  std::optional<QByteArray> getFileInMemory(const QString& file, int width);
  void removeMemory_(const std::function<bool(const std::string& key)>& test);
  // The system's memory warning (Linux sends none; whoever hears one calls this).
  void clearMemory_();
  void touch_(const std::string& key);
  void rememberSmallGrid_(const std::string& key);

  std::int64_t memoryBytes() const { return memoryBytes_; }
  std::size_t memoryEntryCount() const { return memoryEntries_.size(); }
  bool isSmallGrid(const std::string& key) const { return smallGrids_.contains(key); }
  std::optional<std::chrono::microseconds> touchTime(const std::string& key) const;

  // --- Stored bytes.
  static bool validPreview_(const QByteArray& bytes);
  static bool validPng_(const QByteArray& bytes);
  static bool validGridWebp_(const QByteArray& bytes);

  // --- Disk level.
  // The cache folder; a failed resolution is tried again at the next use.
  Task<QString> baseDirectory();
  Task<std::optional<QByteArray>> readPersistentPreview_(std::string key, QString file);
  // Writes the bytes under the key; `current` says at the end whether the request still wants
  // them. Readers, evictors and trimming of the key wait for it.
  Task<> writePersistentPreview_(std::string key, QByteArray bytes, std::function<bool()> current);
  Task<> maintainDisk(bool allowBackground = false);
  bool maintenanceDeferred() const { return maintenanceDeferred_; }
  bool maintaining() const { return maintaining_; }
  // A scroll or an interaction happened: a waiting trim starts again from its 250 ms wait.
  void noteActivity();

  // --- Eviction.
  Task<> evict_(std::string key);
  Task<> evictCompatible_(std::string key, int width);
  Task<> evictSlide(KorvelApi& api, std::string projectId, Json slide, int width, bool grid);
  Task<> evictFile(QString file, int width);

  // --- Retrieval: memory, disk, older stored forms, the cloud's shared grid, then a render.
  Task<Bytes> getOrRender(std::shared_ptr<KorvelApi> api, std::string projectId, Json slide,
                          std::function<bool()> wanted, RenderOptions options = {});
  Task<Bytes> getOrRenderFile(QString file, int width, std::function<bool()> wanted);
  Task<Bytes> get_(std::shared_ptr<KorvelApi> api, std::string key, Renderer renderer,
                   std::vector<std::string> fallbackKeys, std::function<bool()> wanted, GetOptions options = {});
  Task<Bytes> render_(bool gridWebp, std::optional<std::vector<PhotoCallout>> callouts, Bytes bytes, int width);
  void setRenderHook(RenderHook hook) { renderHook_ = std::move(hook); }
  Task<> acquireCoverFetch_();
  void releaseCoverFetch_();
  int coverFetches() const { return coverFetches_; }

  // --- Scheduling: render jobs run one at a time from two queues, when the user is not busy.
  Task<Bytes> queued_(std::function<Task<Bytes>()> work, bool background, std::function<bool()> backgroundAllowed,
                      bool grid, std::function<bool()> visible, std::function<bool()> wanted);
  void drain_();
  bool previewWorkPending() const;
  std::size_t queuedJobs() const { return foregroundQueue_.size() + backgroundQueue_.size(); }

  // --- Previews prepared ahead of time, for libraries on this device only.
  static bool canPrepareLocalLibrary(KorvelApi& api);
  static bool canPrepareLocalAsset(KorvelApi& api, const std::string& asset);
  static bool allowsDesktopLoopbackPreviews(const std::string& base, bool hasHandler, bool localHandlingOff,
                                            const std::string& token);
  static bool usesDesktopLoopback_(KorvelApi& api);
  Task<bool> prepareCompletedSlide(std::shared_ptr<KorvelApi> api, std::function<bool()> valid, bool cover,
                                   std::string projectId, Json slide);
  std::size_t completedSlideWork() const { return completedSlideWork_.size(); }

  // --- Library warm-up: the full-level previews of a local library, covers first, one photo per
  // background turn, within 350 MiB and 3,500 photos a pass. A newer request supersedes an older
  // one; while a rebuild runs only a request of the rebuild's owner (compared by identity) counts.
  Task<> precomputeProjects(std::shared_ptr<KorvelApi> api, PreviewProjects projects,
                            std::shared_ptr<const void> owner = nullptr);
  Task<> startPrecompute_();
  Task<> precomputeLoop_();
  void reportWarmProgress_(std::int64_t generation);
  // The maps among a list's elements; anything but a list gives none. The pointers point into
  // `value`.
  static std::vector<const Json*> cacheMapList_(const Json& value);
  // Stops the warm-up: the running pass ends at its next check.
  void cancelPrecomputeProjects();
  std::int64_t warmUpGeneration() const { return warmUpGeneration_; }
  bool warmUpRunning() const { return warmUpLoop_ != nullptr; }
  // Whether a preview is still being written to disk.
  bool writing() const { return !pendingWrites_.empty(); }
  bool budgetReached() const { return budgetReached_; }
  std::int64_t preparedCount() const { return preparedCount_; }
  std::int64_t reusedCount() const { return reusedCount_; }
  std::int64_t failedCount() const { return failedCount_; }

  // --- Rebuilds.
  // Deletes the listed projects' previews and renders them again through the warm-up. One runs
  // at a time in the process: a second call for the same scope shares it, one for another scope
  // fails with StateException "Another local preview refresh is running."
  Task<KorvelPreviewRebuildResult> rebuildProjects(std::shared_ptr<KorvelApi> api, PreviewProjects projects,
                                                   PreviewProgress progress, std::shared_ptr<const void> owner);
  // Renders and publishes the grid previews the cloud workspace's shared store lacks.
  Task<KorvelPreviewRebuildResult> rebuildCloudGrids(std::shared_ptr<KorvelApi> api, std::function<bool()> active,
                                                     PreviewProgress progress);
  // Removes every stored preview of a project; retrievals of it answer none until it is done.
  Task<> deleteProject(std::string projectId, std::shared_ptr<KorvelApi> api);
  bool rebuildRunning() const { return runningRebuild_ != nullptr; }
  int rebuildCounter() const { return rebuildCounter_; }

  // --- Bookkeeping that trimming reads; filled by retrieval, warm-up and rebuilds.
  void recordLiveSlide_(const std::string& key, bool cover);
  void forgetWarmKey_(const std::string& key);
  const detail::LinkedMap<std::string>& liveKeys() const { return liveKeys_; }
  std::set<std::string>& protectedCovers() { return protectedCovers_; }
  std::set<std::string>& protectedCoverFiles() { return protectedCoverFiles_; }
  std::unordered_map<std::string, std::int64_t>& warmedSizes() { return warmedSizes_; }
  std::unordered_map<std::string, std::string>& warmedFiles() { return warmedFiles_; }
  std::map<std::string, std::shared_ptr<detail::PreviewDemand>>& demands() { return demands_; }
  // Project prefixes whose deletion is in flight, and each prefix's generation.
  std::map<std::string, std::shared_ptr<Completer<void>>>& projectDeletions() { return projectDeletions_; }
  std::map<std::string, std::int64_t>& projectGenerations() { return projectGenerations_; }
  const std::map<std::string, int>& readsInProgress() const { return readsInProgress_; }
  bool hasPendingWrite(const std::string& key) const { return pendingWrites_.count(key) != 0; }

 Q_SIGNALS:
  void rebuildCounterChanged(int value);

 private:
  struct PendingWrite;
  Task<> awaitPendingWrite(std::string key);
  Task<QString> resolveDirectory();
  void budgetChanged();
  struct Job;
  struct GetState;
  struct SlideCall;
  static Task<> getBody(KorvelThumbnailCache* cache, std::shared_ptr<GetState> state);
  static Task<> runJob(KorvelThumbnailCache* cache, std::shared_ptr<Job> job, bool fromBackground);
  static Task<Bytes> slideFetch(std::shared_ptr<SlideCall> call);
  static Task<Bytes> slideRender(std::shared_ptr<SlideCall> call, Bytes bytes);
  static Task<Bytes> fileRender(QString file, int width);
  static Task<> prepareSlideWork(KorvelThumbnailCache* cache, std::shared_ptr<Completer<bool>> done,
                                 std::shared_ptr<KorvelApi> api, std::function<bool()> valid,
                                 std::function<bool()> current, std::string projectId, Json slide,
                                 std::string signature, std::string key);
  void startTimer(std::unique_ptr<Timer>& timer, Duration after);
  struct WarmTask;
  struct WarmPlan;
  struct RebuildRun;
  struct CloudRun;
  static Task<> warmUpLoopOn(KorvelThumbnailCache* cache, std::shared_ptr<Completer<void>> loop);
  static Task<> precomputeOn(KorvelThumbnailCache* cache);
  static Task<> rebuildOn(KorvelThumbnailCache* cache, std::shared_ptr<RebuildRun> run);
  static Task<> cloudWorker(KorvelThumbnailCache* cache, std::shared_ptr<CloudRun> run);
  static Task<> deleteOn(KorvelThumbnailCache* cache, std::string prefix, std::shared_ptr<Completer<void>> done);
  void raiseRebuildCounter();
  static Task<> maintainWith(KorvelThumbnailCache* cache, bool allowBackground);
  static Task<> writeWith(KorvelThumbnailCache* cache, std::string key, QByteArray bytes,
                          std::function<bool()> current, std::shared_ptr<PendingWrite> pending);
  static Task<> writeFile(KorvelThumbnailCache* cache, std::string key, QByteArray bytes, std::function<bool()> current);

  Environment environment_;
  KorvelWorkBudget* budget_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::shared_ptr<Completer<QString>> directory_;
  std::optional<QString> directoryPath_;
  detail::LinkedMap<QByteArray> memoryEntries_;
  detail::LinkedMap<bool> smallGrids_;
  std::int64_t memoryBytes_ = 0;
  detail::LinkedMap<std::chrono::microseconds> touchTimes_;
  std::map<std::string, std::shared_ptr<detail::PreviewDemand>> demands_;
  std::map<std::string, std::shared_ptr<Completer<void>>> projectDeletions_;
  std::map<std::string, std::int64_t> projectGenerations_;
  RenderHook renderHook_;
  int coverFetches_ = 0;
  std::deque<Completer<void>> coverFetchWaiters_;
  std::deque<std::shared_ptr<Job>> foregroundQueue_;
  std::deque<std::shared_ptr<Job>> backgroundQueue_;
  bool running_ = false;
  std::unique_ptr<Timer> drainTimer_;
  std::unique_ptr<Timer> pacingTimer_;
  std::chrono::microseconds nextBackgroundStart_{0};
  std::map<std::string, std::shared_ptr<Completer<bool>>> completedSlideWork_;
  std::map<std::string, std::shared_ptr<PendingWrite>> pendingWrites_;
  std::map<std::string, int> readsInProgress_;
  std::unordered_map<std::string, std::int64_t> warmedSizes_;
  std::unordered_map<std::string, std::string> warmedFiles_;
  std::set<std::string> protectedCovers_;
  std::set<std::string> protectedCoverFiles_;
  detail::LinkedMap<std::string> liveKeys_;

  std::shared_ptr<Completer<void>> warmUpLoop_;
  std::shared_ptr<KorvelApi> warmUpApi_;
  PreviewProjects warmUpProjects_;
  std::int64_t warmUpGeneration_ = 0;
  std::int64_t warmUpBudget_ = kWarmUpBytes;
  std::int64_t finishedWarmUpGeneration_ = -1;
  std::shared_ptr<Completer<KorvelPreviewRebuildResult>> runningRebuild_;
  std::optional<std::string> rebuildScope_;
  std::shared_ptr<const void> rebuildOwner_;
  std::set<std::string> rebuildCovers_;
  PreviewProgress progressCallback_;
  std::int64_t progressTotal_ = 0;
  std::int64_t progressDone_ = 0;
  bool budgetReached_ = false;
  std::int64_t encodedBytes_ = 0;
  std::int64_t coversPrepared_ = 0;
  std::int64_t preparedCount_ = 0;
  std::int64_t reusedCount_ = 0;
  std::int64_t failedCount_ = 0;
  int rebuildCounter_ = 0;

  std::optional<std::chrono::microseconds> lastMaintenance_;
  bool maintaining_ = false;
  bool maintenanceDeferred_ = false;
  std::int64_t bytesSinceMaintenance_ = 0;
  int writesSinceMaintenance_ = 0;
  std::unique_ptr<Timer> maintenanceTimer_;
};

}  // namespace korvel
