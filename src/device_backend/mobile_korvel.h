#pragma once
// The on-device back end: one library per process in the folder "device-korvel" under the
// documents folder. It holds the state map, the only copy of the library's data in memory,
// changed on the UI thread alone and committed through one commit queue to the storage worker;
// the provider credentials from the keychain; the library's files; and it answers the Korvel
// API in process once installed into a client with `restore`.

#include "base/assets.h"
#include "base/http_client.h"
#include "api/korvel_api.h"
#include "base/completer.h"
#include "base/json.h"
#include "base/shared_operation.h"
#include "base/task.h"
#include "device_backend/catalog_cache.h"
#include "device_backend/device_state.h"
#include "device_backend/local_catalog_snapshot_guard.h"
#include "device_backend/reference_photos.h"
#include "device_backend/route_switch.h"
#include "runtime/scoped_commit_queue.h"
#include "store/device_store.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel {

inline constexpr const char* kOpenLibraryWorker = "Open korvel library";

namespace device_text {
inline constexpr const char* kProjectNotFound = "Project not found on this phone.";
inline constexpr const char* kConnectionForgotten = "Connection was forgotten.";
inline constexpr const char* kUnreadableCredentials =
    "The saved provider keys could not be read. They were left unchanged; forget this device's keys in Settings to "
    "enter them again.";
inline constexpr const char* kUnsupported = "Unsupported phone operation.";
inline constexpr const char* kImageUnavailable = "Image unavailable on this phone.";
inline constexpr const char* kLibraryClosed = "The device library was closed before its changes were saved.";
inline constexpr const char* kImageMissing = "A project image is missing. Existing copies were kept.";
inline constexpr const char* kImageChanged = "An image changed while checking its contents. Retry the saved transfer.";
inline constexpr const char* kNotDurable =
    "Changes could not be saved to device storage. Retry saving before syncing. Existing copies are kept.";
}  // namespace device_text

inline constexpr std::size_t kAssetInfoCacheLimit = 16'384;

// The size, stamp and SHA-256 last known for each stored asset, least recently used first.
class KorvelAssetInfoCache {
 public:
  // The record of a path, or null; `touch` makes it the most recently used.
  const Json* find(const std::string& path, bool touch);
  // Stores the record as the most recently used and drops the oldest beyond the limit.
  void store(const std::string& path, Json record);
  std::size_t size() const { return order_.size(); }
  // The paths whose record names `digest`, from oldest to newest; nothing else is copied (an
  // upload asks this of up to 16,384 records).
  std::vector<std::string> pathsWithDigest(const std::string& digest) const;

 private:
  std::list<std::pair<std::string, Json>> order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, Json>>::iterator> index_;
};

class DeviceJobSteps;
class NetworkImageReceipt;

class MobileKorvel : public LocalImageStore,
                     public LocalCatalogSnapshotGuard,
                     public std::enable_shared_from_this<MobileKorvel> {
 public:
  using Opening = SharedOperation<std::shared_ptr<MobileKorvel>>;

  // Creates the folder with its parents and takes `state`; unless it was recovered already,
  // repairs what a restart left running. Made with std::make_shared: commits hold it weakly.
  MobileKorvel(QString directory, Json credentials, Json state, bool stateAlreadyRecovered = false);
  ~MobileKorvel() override;
  MobileKorvel(const MobileKorvel&) = delete;
  MobileKorvel& operator=(const MobileKorvel&) = delete;

  // ---- One library per process ----

  // The opened library, or none.
  static std::shared_ptr<MobileKorvel> instance();
  // The open in progress that concurrent restores share, or none.
  static std::shared_ptr<Opening> opening();
  // Raised by every forget; a restore that sees it change stops without effect.
  static std::int64_t credentialGeneration();
  // An HTTP client of the calling context that new libraries use instead of one of their own.
  static void setContextHttpClient(std::shared_ptr<HttpClient> client);
  // Forgets the library, the open, the generation and the keychain queue (tests).
  static void resetForTests();

  // Reads, recovers and writes back the library in `directory` in the worker "Open korvel
  // library", then builds it on this thread from the state alone.
  static Task<std::shared_ptr<MobileKorvel>> open(QString directory, Json credentials);
  // Installs the library (opening it once per process) as the in-process handler of `api`,
  // with the keychain's provider credentials. Leaves a client of a remote workspace alone.
  static Task<> restore(std::shared_ptr<KorvelApi> api);
  // Deletes the provider credentials and detaches the library from `api`; the library stays open.
  static Task<> forget(std::shared_ptr<KorvelApi> api);

  // ---- The in-process API ----

  // Paths beginning "/network/", "/products", "/tiktok/", "/projects", "/project-archive" or
  // "/assets/", and "/caption/settings", "/creator/profile", "/overlays/tasks", "/config".
  bool handles(const std::string& path) const override;
  // The route switch behind the entry's chains: journal, deletion and archive requests one at a
  // time; imports one at a time; generation one at a time per project; AI routes under a
  // background lease. Errors reach the caller unchanged once the chain moved on.
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override;
  // A stored asset ("/assets/...") or a project's export archive ("/projects/<id>/export?...").
  Task<QByteArray> bytes(std::string path) override;
  // A stored asset read in one pass on the file pool: hashed as it is read, unless its file kept
  // the stamp under which its digest was last taken, before and after the read.
  Task<DigestedBytes> digestedBytes(std::string path) override;
  // "library:" and the source id, else the folder's absolute path.
  std::optional<std::string> imageStoreIdentity() const override;

  // Runs `action` after the previous action under `key` has finished, successfully or not.
  Task<Json> serializedGeneration(std::string key, std::function<Task<Json>()> action);
  // The new project of the user's own photos (POST "/projects/import-photos").
  Task<Json> importOwnPhotos(Json body);
  // After a completion batch was applied: counts a batch that changed a project, and answers
  // only once every change accepted so far is stored.
  Task<> settleCompletionBatch(bool changedProjects);

  // Job queue and saved Text & Arrows tasks; restore starts both without waiting. A run of
  // the queue ends when no job is runnable; calls during a run collapse into one more run.
  Task<> work();
  Task<> workLayouts();
  // What the queue does when its lease is interrupted: pauses every project with a queued or
  // running job, giving the reason, and saves them.
  Task<> interruptQueue(std::string reason);
  // Renders the library preview of a just-finished photo in the background while a
  // local-processing lease is held; returns at once.
  void queueCommittedPreview(const std::string& projectId, const std::string& slideId);

  // The AI steps jobs run, taken from the process's default at construction; without steps
  // the queue leaves every job queued.
  std::shared_ptr<DeviceJobSteps> jobSteps;
  static void setJobSteps(std::shared_ptr<DeviceJobSteps> steps);
  static std::shared_ptr<DeviceJobSteps> defaultJobSteps();
  // The preview cache's renderer of a completed slide, installed by the preview cache: the
  // private client, the validity test it asks before and after rendering, whether the slide is
  // the cover, the project id and a copy of the slide.
  using PrepareCompletedSlide = std::function<Task<>(std::shared_ptr<KorvelApi> api, std::function<bool()> valid,
                                                     bool cover, std::string projectId, Json slide)>;
  static void setCompletedSlidePreview(PrepareCompletedSlide prepare);

  // ---- State ----

  const QString& directory() const { return directory_; }
  // Made on first use; closed with the library unless the context supplied it.
  std::shared_ptr<HttpClient> client();

  // The normalised provider credentials.
  Json credentials;
  // The root state map. Never hold a reference into `projects` across an await or an insertion.
  Json state;
  // Single-flight flags of the job queue.
  bool working = false;
  bool rerun = false;
  // Runs of the queue started so far.
  std::uint64_t workPasses = 0;
  // The request ids of the saved Text & Arrows tasks being run.
  std::set<std::string> layoutsRunning;
  // Tasks put back to "queued" for lack of background time: the runner does not restart them
  // itself, only the next outside call of workLayouts does.
  std::set<std::string> layoutsAwaitingForeground;

  // A section, or a shared empty map while it is absent.
  const Json& section(std::string_view name) const;
  // A map section, created empty when absent.
  Json& mutableSection(std::string_view name);
  // This library's identity; empty before the first open gave it one.
  std::string sourceId() const;

  // The stored project map itself; ApiException "Project not found on this phone." (404).
  Json& project(const std::string& id);
  // Stores `record` as the project `id`, replacing any other record under the id, and gives
  // the id a new incarnation. Returns the stored map.
  Json& storeProject(const std::string& id, Json record);
  // Removes the project; false when there was none.
  bool removeProject(const std::string& id);
  // A number that changes whenever another record is stored under `id` and stays while the
  // stored record is edited in place; 0 when there is no such project. "The very record" is
  // the same id with the same incarnation.
  std::uint64_t incarnation(const std::string& id);

  // ---- Commits ----

  // Everything: every project and every other section.
  Task<> persist();
  // The named projects alone.
  Task<> persistProjects(std::vector<std::string> projectIds);
  // The named projects with every other section.
  Task<> persistWorkProjects(std::vector<std::string> projectIds);
  // The last write of the state failed; cleared only by a successful whole-state write.
  bool storeDirty() const { return storeDirty_; }

  // ---- Files and records ----

  // <directory>/<path> for a path of the asset rule; ApiException "Invalid image path." otherwise.
  QString asset(std::string_view path) const;
  // Writes the file atomically; a failure keeps the file that was there and leaves no temporary file.
  Task<> storeAsset(std::string path, QByteArray bytes);

  static Json copy(const Json& value);
  static std::string id();
  static std::string deviceKorvelName() { return kDeviceKorvelName; }

  // ---- Asset checks ----

  // {digest, size} of the stored file, hashed by the file-integrity worker once per file stamp;
  // concurrent calls for an unchanged file share one computation.
  Task<Json> assetInfo(std::string path);
  // The same for many files, one task a path in their order; the files not known by their stamp
  // go to the worker in one request, which hashes several at once.
  std::vector<Task<Json>> assetInfos(const std::vector<std::string>& paths);
  // Whether assets/network/<digest>.png holds exactly that content; copies an identical file
  // known under another path there first when it is missing.
  Task<bool> assetAvailable(std::string digest);
  // Every asset of the project is a non-empty file, and content-addressed ones hash to their name.
  Task<bool> projectAssetsReady(const Json& project);
  // For a server that takes in the body of PUT /network/assets/<digest> piece by piece: the
  // receipt to hand each piece as it arrives (null for a digest the route refuses), then
  // `storeNetworkImage`, which answers as the route answers the whole body.
  std::shared_ptr<NetworkImageReceipt> networkImageReceipt(const std::string& digest) const;
  Task<Json> storeNetworkImage(std::string digest, std::shared_ptr<NetworkImageReceipt> receipt);
  // The file status of each path, in batches on the file-integrity worker.
  Task<Json> catalogAssetStats(std::vector<QString> files);

  // ---- Catalog ----

  KorvelCatalogCache catalogCache;
  KorvelAssetInfoCache assetInfoCache;

  bool catalogSnapshotCurrent(const Json& entries) override;
  // The project's image request ledger with this library's requests since its checkpoint.
  Json imageUsage(const Json& project, std::optional<std::int64_t> localUnits = std::nullopt) const;
  // Image requests the project used on every library of its ledger: the sum of imageUsage.
  std::int64_t imageRequestUnits(const Json& project) const;
  // Image requests this library made for the project, from its photo jobs.
  std::int64_t localImageRequestUnits(const std::string& projectId) const;
  std::map<std::string, std::int64_t> catalogImageRequestUnits() const;

  // ---- Reference photos ----

  // The hosts listing photos may come from (tests put their own).
  std::vector<std::string> referenceHosts = referenceImageHosts();
  // PNG bytes of the listing photo, at most 2048 pixels on its longer side: a stored copy of the
  // same URL when one is usable, else downloaded through the library's client.
  Task<QByteArray> reference(std::string url);
  // Downloads and stores the project's first references; writes files only, never the project.
  Task<SavedReferences> saveReferences(Json product, Json option, std::string projectId, Json supporting,
                                       bool automatic);

  // ---- What the routes ask of shot planning, image work and the dashboard ----

  // "gemini" for null, "openai" and "gemini"; ApiException "Choose Gemini for image generation." else.
  static std::string imageProvider(const Json& value);
  static std::string geminiImageModel();
  // The Gemini text model of the credentials.
  std::string textModel() const;
  // PNG of the fictional demo product, 540 × 960.
  static Task<QByteArray> demo();
  // Marks a finished automatic shot plan of the stored project stale when its inputs changed;
  // true when it changed the project. It may wait (the planning rules load once): callers look
  // the project up again after it. Shot planning installs the marker; without one nothing changes.
  using ScenarioStaleMarker = std::function<Task<bool>(std::shared_ptr<MobileKorvel> library, std::string projectId)>;
  ScenarioStaleMarker scenarioStaleMarker;
  Task<bool> markScenarioStale(std::string projectId);
  // The dashboard's projection of a list of projects, installed by the project library; a copy
  // of the list until then.
  using DashboardProjection = std::function<Json(const Json& projects)>;
  static void setDashboardProjection(DashboardProjection projection);
  static Json dashboardProjectCache(const Json& projects);
  // The project's media signature for the media-size reply, installed by the project library;
  // empty until then.
  using MediaSignature = std::function<std::string(const Json& project)>;
  static void setMediaSignature(MediaSignature signature);
  static std::string mediaSignature(const Json& project);

  // ---- Receiving pushed projects ----

  // Checks a complete shot plan of a pushed project (given with its slides in shot order and
  // `saved_plan` true) and raises with its own text; shot planning installs it, none accepts.
  std::function<void(const Json& project)> scenarioPlanCheck;

  // Stores or answers a pushed project packet; `deferAssets` for the push before its images.
  Task<Json> receiveNetwork(Json body, bool deferAssets = false);
  // The field checkpoint of the project with image digests; null when an image cannot be read.
  Task<Json> syncFieldCheckpoint(Json project, std::string revision);
  // Sets the record's `_network_usage` to the larger counts of its base ledger (that of
  // `previous` when given) and `incoming`, and its checkpoint; raises for a bad ledger.
  void mergeImageUsage(Json& record, const Json& incoming, const Json* previous = nullptr) const;
  // The single local candidate differs from the push only by AI drafts the journal shows were
  // written here over exactly the pushed drafts; 409 when the candidate changed meanwhile.
  Task<bool> supersedesJournaledAiDrafts(Json candidate, Json pushed);

  // ---- The Text & Arrows request run (text_arrows_run.cpp) ----

  // The text plan of the finished photos `plan` names (a plan request: `request_id`, `slide_ids`,
  // `placement_version`, `placement_algorithm`, `overlay_model`, `overlay_engine_version`), from one
  // provider call and no retry; nothing is written to the state or the folder. `project` is a value
  // (a copy or a task's snapshot) planned as it is.
  Task<Json> suggestPhotoCallouts(Json project, Json plan);
  // The same for the stored project: it is read again by id after the provider call, so a photo replaced
  // meanwhile fails the run.
  Task<Json> suggestStoredPhotoCallouts(std::string projectId, Json plan);
  // The plan request under its `request_id`, sent at most once: recorded and committed "running" before
  // the run, stored as receipts/layouts/<id>.json after it, and answered from that receipt (its digest
  // checked) when asked again. `project` is a task's snapshot; the stored form plans the stored project.
  Task<Json> recordedPhotoCallouts(Json project, Json plan);
  Task<Json> recordedStoredPhotoCallouts(std::string projectId, Json plan);
  // The output token budget of a request for `photos` photos.
  static std::int64_t overlayOutputTokenBudget(const Json& spec, std::size_t photos,
                                               const std::optional<std::string>& algorithm);
  // The application's asset folder the run reads the overlay rules and style examples from.
  QString applicationAssets = assetsDirectory();

  // ---- Saved Text & Arrows tasks (layout_tasks.cpp) ----

  // GET without `requestId`: the list (the newest 100 tasks of the project when one is given, else of
  // the store); GET with it: that task of the project with its result; POST: accepts the
  // task of the body or rejoins the one already under its id. ApiException, or
  // OverlayTaskNotSubmitted when the provider key is missing.
  Task<Json> layoutTasks(std::string method, std::optional<std::string> projectId, Json body,
                         std::optional<std::string> requestId = std::nullopt);
  // The reply record of a task; with `includeResult` a completed task carries its plan, read from
  // the request recorded under its id.
  Task<Json> layoutTaskEnvelope(Json task, bool includeResult = true);
  static Json compactLayoutSnapshot(const Json& task);
  // Runs the saved task until its next status is committed; the task's own errors become its status.
  Task<> runLayoutTask(std::string requestId);

  // ---- Provider calls (provider_calls.cpp) ----

  // One call to an outside service: a POST with `body`, else a GET with `query`. With a receipt
  // whose file exists the stored reply is returned and nothing is sent; AI calls with a body
  // hold a local background lease while they run.
  Task<Json> provider(std::string host, std::string path, std::optional<Json> body = std::nullopt,
                      std::optional<KorvelQuery> query = std::nullopt,
                      std::optional<std::string> responseReceipt = std::nullopt);
  // The receipt's file under the folder; ApiException "Invalid response receipt path." otherwise.
  QString responseFile(const std::string& receipt) const;
  // Writes the reply bytes to "<file>.pending", flushed, then renames it over the receipt.
  Task<> storeResponse(std::string receipt, QByteArray bytes);
  // A stored reply's JSON object, or UnusableImageResponse (decode failure).
  static Task<Json> decodeImageReply(QByteArray bytes);
  // Provider calls use an unpinned client of their own trusting the system's roots; tests add
  // their authority and connect-to entries here (a fingerprint is ignored).
  static void setProviderClientOptionsForTests(std::optional<HttpClientOptions> options);

  // ---- Text AI steps of the job queue (caption_client.cpp, quality_review.cpp, vision_parts.cpp) ----

  // The worker's one text-AI call: an AI request sent to the Gemini text model; the AI reply. With a
  // receipt the raw reply is kept there before it is used, and a stored one is used without a new
  // request. Failures of the provider layer and the reply reader pass through.
  Task<Json> completeText(Json request, std::optional<std::string> receipt = std::nullopt);
  // {type "input_image", image_url (a PNG data URL), detail} of a stored photo, decoded at most
  // `longestSide` pixels on its longer side (never enlarged).
  Task<Json> imagePart(std::string path, int longestSide, std::string detail);
  // The same for a file already resolved; read, decoded, encoded and Base64'd in one worker.
  static Task<Json> imagePartOf(QString file, int longestSide, std::string detail);
  // The parts of several photos in order, a few decoded at once (every path is checked before
  // any is read); the first failure is raised once those started have ended.
  Task<Json> imageParts(std::vector<std::string> paths, int longestSide, std::string detail);
  static Task<Json> imagePartsOf(std::vector<QString> files, int longestSide, std::string detail);
  static constexpr std::size_t kImagePartsInFlight = 4;
  // The caption record of a copy job's project snapshot and options; the queue stores it. With a
  // receipt the reply is kept there first (and read from there when it is already stored).
  Task<Json> generateCaption(Json project, Json options, std::optional<std::string> receipt = std::nullopt);
  // Adds the automatic copy job once every photo is done; edits memory only, the queue commits.
  void maybeAutoCaption(Json& project);
  // The quality review of a job's project snapshot; the queue stores it. With a receipt each batch's
  // reply is kept first, the last batch's at the receipt and the earlier ones at its numbered parts.
  Task<Json> generateQuality(Json project, std::optional<std::string> receipt = std::nullopt);
  // Inspects the stored project's candidate reference photos when automatic reference views are
  // on and no inspection completed; commits "running" before the request and the result (or
  // "failed") after it. ApiException "needs attention" for a running or failed inspection.
  Task<> inspectReferences(std::string projectId);

  // ---- Image generation (image_generation.cpp) ----

  // {data: [{b64_json}], usage}: the one image of a Gemini reply, sent with the receipt (or read
  // from it). At most 14 images, the encoded references or else those of the request's `images`;
  // work of an earlier provider is finished only from its receipt (LegacyAiRequest without one).
  Task<Json> generateImage(Json request, std::string provider, std::string receipt,
                           std::optional<std::vector<std::string>> encodedReferences = std::nullopt);
  // The bytes of a generation result holding exactly one image; UnusableImageResponse otherwise.
  static Task<QByteArray> receivedImage(Json result);
  // The first frame of the image drawn on the 1080 × 1920 canvas and PNG-encoded, in a
  // short-lived worker; UnusableImageResponse when it does not decode or is too large to decode.
  static Task<QByteArray> exportPng(QByteArray bytes);

  // ---- Shot planning (shot_planning.cpp) ----

  // Plans the shots of the stored project when its directions are automatic, or checks that its
  // complete plan still matches; ApiException with the sentence also stored on a failed plan.
  // `allowExisting` plans over slides that already have photos.
  Task<> planScenarios(std::string projectId, bool allowExisting = false);
  // The same on a copy the caller owns (a chunk of a long plan, the additional photos); its
  // commits store the stored record of the copy's id.
  Task<> planScenarios(std::shared_ptr<Json> project, bool allowExisting = false);

  // ---- Growing a finished slideshow (slideshow_growth.cpp) ----

  // At least one slide, and every slide "complete" with an asset.
  static bool growthComplete(const Json& project);
  // Completes when the stored project may grow or be made again: every photo finished, no
  // planning running, and an automatic shot plan complete and current; ApiException otherwise.
  Task<> growthReady(std::string projectId);
  // Plans 1 to 7 more draft photos of the project under the body's request id, once: a copy of
  // the project afterwards, the outcome in its `additional_batches` entry. Only bad input, the
  // readiness gate and a failed save raise.
  Task<Json> additionalPhotos(std::string projectId, Json body);
  // A new project under `requestId` made from the source's product, scene, references and shot
  // list, every photo a draft; the same one again for a repeated request. A copy of it.
  Task<Json> regenerateCopy(std::string sourceId, std::string requestId);

 private:
  friend class WorkerJobSteps;
  // Stores exportPng of the received bytes at the asset path.
  Task<> normalizeReceivedAsset_(std::string path, QByteArray bytes);
  static Task<> normalizeOn(std::shared_ptr<MobileKorvel> self, std::string path, QByteArray bytes);
  static Task<Json> generateImageOn(std::shared_ptr<MobileKorvel> self, Json request, std::string provider,
                                    std::string receipt, std::optional<std::vector<std::string>> encodedReferences);
  Task<Json> provider_(std::string host, std::string path, std::optional<Json> body, std::optional<KorvelQuery> query,
                       std::optional<std::string> responseReceipt);
  static Task<Json> providerOn(std::shared_ptr<MobileKorvel> self, std::string host, std::string path,
                               std::optional<Json> body, std::optional<KorvelQuery> query,
                               std::optional<std::string> responseReceipt);
  static Task<Json> providerCallOn(std::shared_ptr<MobileKorvel> self, std::string host, std::string path,
                                   std::optional<Json> body, std::optional<KorvelQuery> query,
                                   std::optional<std::string> responseReceipt);
  static Task<Json> readImageReply_(Task<Json> decoding);
  std::shared_ptr<HttpClient> providerClient_();
  std::shared_ptr<HttpClient> providerHttp_;

  friend class MobileKorvelProbe;
  friend struct NetworkRoutes;
  friend struct NetworkReceive;
  friend struct JobQueue;
  friend struct SyncRoutes;

  // The route switch: guards, then the first row of the route table that takes the request.
  Task<Json> request_(std::string method, std::string path, Body body, std::optional<KorvelQuery> query);
  static Task<Json> requestOn(std::shared_ptr<MobileKorvel> self, DeviceRouteCall call);
  // The bytes of a usable stored copy of the URL, or none.
  Task<std::optional<QByteArray>> cachedReference_(std::string url);
  static Task<std::optional<QByteArray>> cachedReferenceOn(std::shared_ptr<MobileKorvel> self, std::string url);
  static Task<QByteArray> referenceOn(std::shared_ptr<MobileKorvel> self, std::string url);
  static Task<SavedReferences> saveReferencesOn(std::shared_ptr<MobileKorvel> self, Json product, Json option,
                                                std::string projectId, Json supporting, bool automatic);
  using Readiness = std::pair<bool, Json>;  // ready, and the file status read (null when none)

  static Task<Json> assetInfoOn(std::shared_ptr<MobileKorvel> self, std::string path);
  static std::vector<Task<Json>> assetInfosOn(const std::shared_ptr<MobileKorvel>& self,
                                              const std::vector<std::string>& paths);
  // One computation of the digests of files not known by their stamp.
  struct AssetInfoRead {
    std::string path;
    QString file;
    std::string stamp;
    std::shared_ptr<Completer<Json>> pending;
  };
  static Task<> computeAssetInfos(std::shared_ptr<MobileKorvel> self, std::vector<AssetInfoRead> reads);
  static Task<bool> assetAvailableOn(std::shared_ptr<MobileKorvel> self, std::string digest);
  Task<Readiness> assetPathReadiness_(std::string path);
  static Task<Readiness> assetPathReadinessOn(std::shared_ptr<MobileKorvel> self, std::string path);
  Task<bool> assetPathsReady_(std::vector<std::string> paths);
  static Task<bool> assetPathsReadyOn(std::shared_ptr<MobileKorvel> self, std::vector<std::string> paths);
  Task<std::map<std::string, bool>> catalogAssetReadiness_(std::vector<std::vector<std::string>> rows);
  static Task<std::map<std::string, bool>> catalogAssetReadinessOn(std::shared_ptr<MobileKorvel> self,
                                                                   std::vector<std::vector<std::string>> rows);
  // Waits until no commit is pending; fails while the store is dirty.
  Task<> awaitDurableProjectSnapshots_();
  static Task<> awaitDurableOn(std::shared_ptr<MobileKorvel> self);
  QString integrityIndexFolder() const;

  ScopedCommitQueue& commits();
  // The commit queue's writer.
  static Task<> writeLibrary(std::weak_ptr<MobileKorvel> library, KorvelCommitScope scope);
  void applyCommit(const KorvelCommitResult& result);
  // The commit most recently requested until it has finished.
  std::optional<KorvelCommit> writes_() const;

  // Keychain operations on the credentials item, one at a time in call order.
  template <typename T>
  static Task<T> credentialMutation(std::function<Task<T>()> action);
  static Task<> storeCredentials(std::int64_t generation, Json credentials);
  static Task<> storeCredentialsNow(std::int64_t generation, Json credentials);
  static Task<std::optional<QByteArray>> readCredentialItem();

  QString directory_;
  std::shared_ptr<HttpClient> client_;
  bool ownsClient_ = false;
  std::optional<ScopedCommitQueue> commits_;
  bool storeDirty_ = false;
  std::map<std::string, std::uint64_t> incarnations_;
  // Digest computations in flight by (path, stamp).
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Completer<Json>>> assetInfoReads_;
  std::uint64_t lastIncarnation_ = 0;

  // Served by the in-process entry: the per-key chains, the journal chain and the completion counters.
  static Task<Json> requestEntryOn(std::shared_ptr<MobileKorvel> self, std::string method, std::string path, Body body,
                                   std::optional<KorvelQuery> query);
  static Task<Json> journalOn(std::shared_ptr<MobileKorvel> self, std::string method, std::string path, Body body,
                              std::optional<KorvelQuery> query);
  static Task<Json> leasedOn(std::shared_ptr<MobileKorvel> self, std::string method, std::string path, Body body,
                             std::optional<KorvelQuery> query);
  static Task<Json> serializedOn(std::shared_ptr<MobileKorvel> self, std::string key,
                                 std::function<Task<Json>()> action);
  static Task<QByteArray> exportOn(std::shared_ptr<MobileKorvel> self, std::string projectId,
                                   std::optional<std::vector<std::string>> ids, bool originals);
  static Task<> settleOn(std::shared_ptr<MobileKorvel> self, bool changedProjects);
  // The switch or the import itself, or the test's stand-ins.
  Task<Json> route_(std::string method, std::string path, Body body, std::optional<KorvelQuery> query);
  Task<Json> import_(Json body);

  struct EntryTestHooks {
    std::function<Task<Json>(std::string method, std::string path, Body body, std::optional<KorvelQuery> query)> route;
    std::function<Task<Json>(Json body)> importPhotos;
  };
  EntryTestHooks entryTestHooks_;
  // Awaited before every commit is written (tests hold commits open with it).
  std::function<Task<>()> commitGate_;

  std::map<std::string, std::shared_ptr<Completer<void>>> generationChains_;
  std::shared_ptr<Completer<void>> journalChain_;
  std::int64_t completionRevision_ = 0;
  std::int64_t savedCompletionRevision_ = 0;
};

}  // namespace korvel
