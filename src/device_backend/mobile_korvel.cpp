/*
 * Keeps the device library in process: one JSON `state` held in memory, written to disk through a
 * commit queue, with checks that its image files exist and match their digests. `restore` reads
 * the stored credentials, opens the library and attaches it to an api, while `forget` removes the
 * credentials and detaches it. Both compare a credential generation after waiting, so work begun
 * before a forget is dropped. Digest questions go through a cache keyed by path and file stamp,
 * and concurrent reads of the same file are joined. Much of the code is coroutines, so `state`,
 * files and caches may have changed after each wait.
 */
#include "device_backend/mobile_korvel.h"
#include "device_backend/scenario_planning.h"

#include "base/api_exception.h"
#include "base/file_system_exception.h"
#include "base/json_values.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/secure_store.h"
#include "base/platform/standard_folders.h"
#include "base/state_exception.h"
#include "base/text_units.h"
#include "device_backend/device_assets.h"
#include "device_backend/device_state.h"
#include "device_backend/provider_credentials.h"
#include "device_backend/job_steps.h"
#include "device_backend/shot_lookups.h"
#include "runtime/file_pool.h"
#include "runtime/serial_future_queue.h"
#include "runtime/json_codecs.h"
#include "runtime/short_lived_worker.h"
#include "store/file_digest_index.h"
#include "store/file_digests.h"
#include "store/storage_worker.h"
#include "sync/project_records.h"
#include "base/event_loop.h"
#include "base/korvel_regex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <set>
#include <utility>

namespace korvel {

namespace {

// Shared by the whole process. `opening` is set only while an open is being awaited, and
// `instance` once one has succeeded. `forget` raises `credentialGeneration`, so a coroutine that
// saved the earlier number can tell that its credentials have since been forgotten.
struct Statics {
  std::shared_ptr<MobileKorvel> instance;
  std::shared_ptr<MobileKorvel::Opening> opening;
  std::int64_t credentialGeneration = 0;
  std::shared_ptr<SerialFutureQueue> credentialWrites;
  std::shared_ptr<HttpClient> contextClient;
};

Statics& statics() {
  // Allocated and not freed, so no destructor runs at process exit while something else may still
  // hold a reference to it.
  static Statics* s = new Statics;  // lives as long as the process
  return *s;
}

// Reads, writes and removals of the credential item are all handed to this one queue. It is made
// on first use, and again after `resetForTests` has dropped it.
SerialFutureQueue& credentialWrites() {
  Statics& s = statics();
  if (!s.credentialWrites) s.credentialWrites = std::make_shared<SerialFutureQueue>();
  return *s.credentialWrites;
}

std::shared_ptr<SecureStore> secureStore() { return PlatformPlugins::instance().secureStore(); }

// A content-addressed image: its name is the SHA-256 its content must have.
const KorvelRegex& networkAssetPattern() {
  // Exactly 64 lowercase hex digits count. A name with uppercase digits, another extension or a
  // further subfolder yields no digest, and its file is then judged by status alone.
  static const KorvelRegex& pattern = korvelPattern<R"(^assets/network/([a-f0-9]{64})\.png$)">();
  return pattern;
}

std::optional<std::string> namedDigest(const std::string& path) {
  // Most paths of a catalog are not content-addressed: a cheap look at the prefix first.
  if (!path.starts_with("assets/network/")) return std::nullopt;
  auto match = networkAssetPattern().firstMatch(path);
  if (!match) return std::nullopt;
  return match->group(1);
}

// Leaves out the `stamp`, which only the cache and the joined reads need. Callers see just the
// digest and the size.
Json infoAnswer(const Json& record) { return Json{{"digest", field(record, "digest")}, {"size", field(record, "size")}}; }

// Lets `projectAssetsReady`, which is not a coroutine itself, answer false as a task.
Task<bool> notReady() { co_return false; }

// Stat records by file path: keyed look-ups in a large ordered map are linear.
using StatusIndex = std::unordered_map<std::string_view, const Json*>;
// The index holds views of the keys and pointers to the values, so `stats` must outlive it and
// stay unchanged. Anything but an object gives an empty index.
StatusIndex statusIndex(const Json& stats) {
  StatusIndex index;
  if (!stats.is_object()) return index;
  index.reserve(stats.size());
  for (auto it = stats.begin(); it != stats.end(); ++it) index.emplace(it.key(), &it.value());
  return index;
}
// An unknown key gives a shared null rather than an error. Null is not an object, so the second
// pass of the catalog check sends such a path to a check of its own.
const Json& statusOf(const StatusIndex& index, const std::string& key) {
  static const Json none;
  auto found = index.find(key);
  return found == index.end() ? none : *found->second;
}

// An empty file is not ready, even though it exists: the size must be above 0.
bool readyStatus(const Json& status) { return truth(status, "file") && integer(status, "size") > 0; }

// Image requests one job stands for: none for captions and reviews, two for an older
// scene-first photo that used the scene plate, else one.
std::int64_t jobUnits(const Json& job) {
  // For example, a scene-first job without a correction whose slide used the scene plate counts 2.
  // The same job with a correction counts 1, and with mode "caption" it counts 0 whatever the
  // project says.
  const std::string mode = text(job, "mode");
  if (mode == "caption" || mode == "quality") return 0;
  const Json& project = field(job, "project");
  if (truth(project, "scene_first") && field(job, "correction").is_null() &&
      legacyPhoneUsedScenePlate(project, field(job, "slide")))
    return 2;
  return 1;
}

Task<> removeCredentialItem() {
  // The local pointer sits in the coroutine's frame and keeps the store alive until the removal
  // has finished.
  auto store = secureStore();
  Task<> removed = store->remove(kKorvelKeychainService, kProviderCredentialsItem);
  co_await std::move(removed);
}

}  // namespace

// The parameters shadow the members and have been moved from by the time the body runs, so the
// body has to say `this->state`; plain `state` would be the emptied parameter.
MobileKorvel::MobileKorvel(QString directory, Json credentials, Json state, bool stateAlreadyRecovered)
    : jobSteps(defaultJobSteps()),
      credentials(std::move(credentials)),
      state(std::move(state)),
      directory_(std::move(directory)) {
  QDir().mkpath(directory_);
  // `open` passes true because its worker has already recovered the state. Any other caller gets
  // the recovery here, on its own thread.
  if (!stateAlreadyRecovered) recoverKorvelState(this->state, directory_);
  installScenarioPlanning(*this);
}

MobileKorvel::~MobileKorvel() {
  // A client supplied through `setContextHttpClient` is shared, so it is left open. Only one
  // created by this library is closed with it.
  if (client_ && ownsClient_) client_->close();
  if (providerHttp_) providerHttp_->close();
}

// ---- One library per process ----

std::shared_ptr<MobileKorvel> MobileKorvel::instance() { return statics().instance; }
std::shared_ptr<MobileKorvel::Opening> MobileKorvel::opening() { return statics().opening; }
std::int64_t MobileKorvel::credentialGeneration() { return statics().credentialGeneration; }
void MobileKorvel::setContextHttpClient(std::shared_ptr<HttpClient> client) { statics().contextClient = std::move(client); }

void MobileKorvel::resetForTests() {
  Statics& s = statics();
  s.instance.reset();
  s.opening.reset();
  s.credentialGeneration = 0;
  s.credentialWrites.reset();
  s.contextClient.reset();
}

// The worker receives only the directory. The credentials stay on this side and meet the state
// when the library object is built, after the wait.
Task<std::shared_ptr<MobileKorvel>> MobileKorvel::open(QString directory, Json credentials) {
  QDir().mkpath(directory);
  // Only the state crosses back, behind a pointer so that nothing copies it on this thread.
  std::function<std::shared_ptr<Json>()> work = [directory] {
    return std::make_shared<Json>(readRecoverAndCommitKorvelState(directory));
  };
  Task<std::shared_ptr<Json>> opened = runInShortLivedWorker<std::shared_ptr<Json>>(kOpenLibraryWorker, work);
  std::shared_ptr<Json> state = co_await std::move(opened);
  co_return std::make_shared<MobileKorvel>(std::move(directory), std::move(credentials), std::move(*state), true);
}

Task<> MobileKorvel::restore(std::shared_ptr<KorvelApi> api) {
  // A NAS, the cloud workspace or the demo: never answered in process.
  if (!api || api->remoteWorkspace) co_return;
  Statics& s = statics();
  // Saved before the first wait, so that a forget arriving at any later point shows up as a
  // different number.
  const std::int64_t generation = s.credentialGeneration;

  std::optional<QByteArray> item;
  bool readFailed = false;
  try {
    std::function<Task<std::optional<QByteArray>>()> read = [] { return readCredentialItem(); };
    Task<std::optional<QByteArray>> reading = credentialMutation(read);
    item = co_await std::move(reading);
  } catch (...) {
    readFailed = true;
  }
  // The credentials were forgotten during the read, so what was read must not be attached to the
  // api.
  if (s.credentialGeneration != generation) co_return;

  Json normalised;
  if (readFailed) {
    // A keychain that could not be read (locked, refused) is not an empty one: serve without
    // keys for now, write nothing, and read again at the next restore.
    normalised = currentImageCredentials(Json::object());
  } else {
    // A missing item counts as an empty object and goes on. An item that is there but cannot be
    // parsed stops the restore with an error, before anything is written over it.
    const std::optional<Json> decoded = parseJson(item ? std::string_view(item->constData(), item->size()) : "{}");
    if (!decoded) throw ApiException(device_text::kUnreadableCredentials);
    const Json map = obj(*decoded);
    normalised = currentImageCredentials(map);
    // The serialised texts are compared, so the credentials are written back only when normalising
    // them changed something. An ordinary restore writes nothing.
    if (writeJson(normalised) != writeJson(map)) {
      bool forgotten = false;
      try {
        Task<> stored = storeCredentials(generation, normalised);
        co_await std::move(stored);
      } catch (const ApiException&) {
        // The store call also throws when a forget overtakes it. In that case the generation
        // differs and the restore ends quietly; with an unchanged generation it is a real failure
        // and goes to the caller.
        if (s.credentialGeneration == generation) throw;
        forgotten = true;
      }
      if (forgotten) co_return;
    }
  }

  const QString documents = PlatformPlugins::instance().folders()->documents();
  if (s.credentialGeneration != generation) co_return;

  if (!s.instance) {
    if (!s.opening)
      s.opening = std::make_shared<Opening>(open(QDir(documents).filePath(kDeviceKorvelFolder), normalised));
    // Restores that overlap wait on the same opening instead of reading the directory twice. The
    // local pointer keeps it alive after another waiter has reset the shared one.
    std::shared_ptr<Opening> pending = s.opening;
    std::shared_ptr<MobileKorvel> opened;
    std::exception_ptr failure;
    try {
      Task<std::shared_ptr<MobileKorvel>> waiting = pending->wait();
      opened = co_await std::move(waiting);
    } catch (...) {
      // Held back instead of thrown at once, because the shared `opening` has to be cleared after
      // a failure as well as after a success.
      failure = std::current_exception();
    }
    // A failed open is forgotten so that the next restore opens again.
    if (s.opening == pending) s.opening.reset();
    if (failure) std::rethrow_exception(failure);
    // A forget during the open leaves `instance` unset, so the next restore opens the library
    // again.
    if (s.credentialGeneration != generation) co_return;
    // The first waiter to resume installs the library. Those after it find `instance` set and use
    // that one, so two apis never end up with different libraries here.
    if (!s.instance) s.instance = std::move(opened);
  }

  std::shared_ptr<MobileKorvel> library = s.instance;
  // Done for an already open library too, so that keys read by this restore replace the ones it
  // held.
  library->credentials = normalised;
  api->localStore = library;
  // Both run on their own; nobody waits for them here.
  (void)library->work();
  (void)library->workLayouts();
}

Task<> MobileKorvel::forget(std::shared_ptr<KorvelApi> api) {
  Statics& s = statics();
  // Raised before the first wait. A restore or a credential write that is already under way then
  // sees the change at its next check and gives up.
  const std::int64_t generation = ++s.credentialGeneration;
  std::function<Task<>()> remove = [] { return removeCredentialItem(); };
  Task<> removed = credentialMutation(remove);
  co_await std::move(removed);
  if (s.credentialGeneration != generation) co_return;
  // The library stays open with its state in memory; it only loses its keys and its link to the
  // api. A later restore can attach it again without reading the disk.
  if (s.instance) s.instance->credentials = Json::object();
  if (api) api->localStore.reset();
}

template <typename T>
Task<T> MobileKorvel::credentialMutation(std::function<Task<T>()> action) {
  return credentialWrites().run<T>(std::move(action));
}

Task<std::optional<QByteArray>> MobileKorvel::readCredentialItem() {
  auto store = secureStore();
  Task<std::optional<QByteArray>> reading = store->read(kKorvelKeychainService, kProviderCredentialsItem);
  co_return co_await std::move(reading);
}

Task<> MobileKorvel::storeCredentials(std::int64_t generation, Json credentials) {
  // The action owns copies of both values, since it may have to wait its turn behind other
  // credential work.
  std::function<Task<>()> action = [generation, credentials] { return storeCredentialsNow(generation, credentials); };
  Task<> stored = credentialMutation(action);
  co_await std::move(stored);
}

// The generation is checked on entry, after the read and after the write, because a forget can
// arrive while the action is queued or during either wait.
Task<> MobileKorvel::storeCredentialsNow(std::int64_t generation, Json credentials) {
  Statics& s = statics();
  if (s.credentialGeneration != generation) throw ApiException(device_text::kConnectionForgotten);
  const QByteArray text = QByteArray::fromStdString(writeJson(credentials));
  auto store = secureStore();
  Task<std::optional<QByteArray>> reading = store->read(kKorvelKeychainService, kProviderCredentialsItem);
  const std::optional<QByteArray> held = co_await std::move(reading);
  // Text equal to what is already stored is not written again. A missing item counts as different.
  if (s.credentialGeneration == generation && (!held || *held != text)) {
    Task<> writing = store->write(kKorvelKeychainService, kProviderCredentialsItem, text);
    co_await std::move(writing);
  }
  // Checked even when the write was skipped: a forget during the waits must reach the caller as a
  // failure, not as stored credentials.
  if (s.credentialGeneration != generation) throw ApiException(device_text::kConnectionForgotten);
}

// ---- Asset checks ----

const Json* KorvelAssetInfoCache::find(const std::string& path, bool touch) {
  auto found = index_.find(path);
  if (found == index_.end()) return nullptr;
  // Moves the entry to the recently used end. Splicing keeps list iterators valid, so `index_`
  // needs no update. With `touch` false the entry can be looked at without delaying its eviction.
  if (touch) order_.splice(order_.end(), order_, found->second);
  return &found->second->second;
}

// A path has at most one record, so a new stamp replaces the old one. Pointers that `find`
// returned for the replaced or evicted entries are invalid afterwards.
void KorvelAssetInfoCache::store(const std::string& path, Json record) {
  auto found = index_.find(path);
  if (found != index_.end()) {
    order_.erase(found->second);
    index_.erase(found);
  }
  order_.emplace_back(path, std::move(record));
  index_[path] = std::prev(order_.end());
  while (order_.size() > kAssetInfoCacheLimit) {
    // The index entry goes first, because its key is read from the list node that the next line
    // destroys. The front is the entry that has gone longest without being stored or touched.
    index_.erase(order_.front().first);
    order_.pop_front();
  }
}

// Walks the whole cache and does not look at the disk. A file may have changed since its record
// was made, so the result is a list of candidates; `assetAvailableOn` hashes the bytes again
// before using one.
std::vector<std::string> KorvelAssetInfoCache::pathsWithDigest(const std::string& digest) const {
  std::vector<std::string> paths;
  for (const auto& [path, record] : order_) {
    const Json& known = field(record, "digest");
    if (known.is_string() && known.get_ref<const std::string&>() == digest) paths.push_back(path);
  }
  return paths;
}

QString MobileKorvel::integrityIndexFolder() const { return QDir(directory_).filePath("derived/file-integrity"); }

// Hands the coroutine a shared pointer to the library, which keeps it alive until the answer is
// there. The same holds for the other methods that pass `shared_from_this()`; they need a library
// already owned by a shared pointer.
Task<Json> MobileKorvel::assetInfo(std::string path) { return assetInfoOn(shared_from_this(), std::move(path)); }

std::vector<Task<Json>> MobileKorvel::assetInfos(const std::vector<std::string>& paths) {
  return assetInfosOn(shared_from_this(), paths);
}

Task<Json> MobileKorvel::assetInfoOn(std::shared_ptr<MobileKorvel> self, std::string path) {
  std::vector<Task<Json>> one = assetInfosOn(self, {std::move(path)});
  Json answer = co_await std::move(one.front());
  co_return answer;
}

namespace {

Task<Json> failedInfo(std::exception_ptr failure) {
  // Thrown inside a coroutine, so the error is delivered to whoever awaits the task. The
  // unreachable `co_return` below is what makes this function a coroutine; without it the call
  // itself would throw.
  std::rethrow_exception(failure);
  co_return Json();
}

Task<Json> knownInfo(Json answer) { co_return answer; }

}  // namespace

// Returns one task per path, in the order given, and a failing path fails only its own task. There
// is no wait in here, so no other coroutine on this thread can run between the look-up and the
// registration of a read.
std::vector<Task<Json>> MobileKorvel::assetInfosOn(const std::shared_ptr<MobileKorvel>& self,
                                                   const std::vector<std::string>& paths) {
  std::vector<Task<Json>> answers;
  answers.reserve(paths.size());
  std::vector<AssetInfoRead> reads;
  for (const std::string& path : paths) {
    try {
      const QString file = self->asset(path);
      const std::optional<KorvelFileStatus> status = readKorvelFileStatus(file);
      if (!status || !status->regular) throw ApiException(device_text::kImageMissing);
      std::string stamp = korvelFileStamp(*status);
      if (const Json* known = self->assetInfoCache.find(path, false); known && text(*known, "stamp") == stamp) {
        // Looked up a second time with `touch` true, so that only a record whose stamp still
        // matches counts as used.
        answers.push_back(knownInfo(infoAnswer(*self->assetInfoCache.find(path, true))));
        continue;
      }
      // Registered before the first wait, so a later call for the same file and stamp joins it.
      auto key = std::make_pair(path, stamp);
      std::shared_ptr<Completer<Json>> pending;
      // The same path twice in one call also meets here: for an uncached file listed two times,
      // the first starts the read, the second joins it, and both get a task on the same completer.
      if (auto running = self->assetInfoReads_.find(key); running != self->assetInfoReads_.end()) {
        pending = running->second;
      } else {
        pending = std::make_shared<Completer<Json>>();
        self->assetInfoReads_.emplace(std::move(key), pending);
        reads.push_back(AssetInfoRead{path, file, std::move(stamp), pending});
      }
      answers.push_back(pending->wait());
    } catch (...) {
      answers.push_back(failedInfo(std::current_exception()));
    }
  }
  // Started once after the loop, so all new files go into a single hashing request. The answers
  // reach the callers through the completers, not through this task.
  if (!reads.empty()) (void)computeAssetInfos(self, std::move(reads));
  return answers;
}

Task<> MobileKorvel::computeAssetInfos(std::shared_ptr<MobileKorvel> self, std::vector<AssetInfoRead> reads) {
  std::vector<QString> files;
  files.reserve(reads.size());
  for (const auto& read : reads) files.push_back(read.file);
  std::vector<std::optional<Json>> records;
  std::exception_ptr failure;
  try {
    Task<std::vector<std::optional<Json>>> hashing =
        KorvelFileDigests::shared().infos(std::move(files), self->integrityIndexFolder());
    records = co_await std::move(hashing);
  } catch (...) {
    failure = std::current_exception();
  }
  // Every entry is settled before any waiter resumes: a waiter may ask again at once.
  std::vector<Json> answers(reads.size());
  // If the whole request failed, every read starts out with that failure. Otherwise the entries
  // are null and the loop fills in only those that fail singly.
  std::vector<std::exception_ptr> failures(reads.size(), failure);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    AssetInfoRead& read = reads[i];
    if (!failure) {
      if (!records[i]) {
        failures[i] = std::make_exception_ptr(FileSystemException(kFileIntegrityCheckFailed));
      } else if (text(*records[i], "stamp") != read.stamp) {
        // The file changed after it was looked at: its digest belongs to another stamp.
        failures[i] = std::make_exception_ptr(ApiException(device_text::kImageChanged));
      } else {
        // The answer is taken before the record is moved into the cache on the next line.
        answers[i] = infoAnswer(*records[i]);
        self->assetInfoCache.store(read.path, std::move(*records[i]));
      }
    }
    // Dropped before the waiters resume, so a retry starts a fresh computation.
    auto key = std::make_pair(read.path, read.stamp);
    if (auto entry = self->assetInfoReads_.find(key); entry != self->assetInfoReads_.end() && entry->second == read.pending)
      self->assetInfoReads_.erase(entry);
  }
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (failures[i]) reads[i].pending->fail(failures[i]);
    else reads[i].pending->complete(std::move(answers[i]));
  }
}

Task<bool> MobileKorvel::assetAvailable(std::string digest) {
  return assetAvailableOn(shared_from_this(), std::move(digest));
}

// The image counts as available if its content-addressed file exists, or can be rebuilt from
// another file known to have the same digest, and then really hashes to that digest.
Task<bool> MobileKorvel::assetAvailableOn(std::shared_ptr<MobileKorvel> self, std::string digest) {
  const std::string wanted = "assets/network/" + digest + ".png";
  const QString wantedFile = self->asset(wanted);
  if (!QFileInfo::exists(wantedFile)) {
    for (const std::string& path : self->assetInfoCache.pathsWithDigest(digest)) {
      if (path == wanted || !korvelAssetPathValid(path)) continue;
      QFile source(self->asset(path));
      if (!source.exists() || !source.open(QIODevice::ReadOnly)) continue;
      QByteArray bytes = source.readAll();
      source.close();
      // The cached digest may be out of date, so the bytes just read are hashed. Only bytes that
      // match are stored under the name that promises this digest.
      Task<std::string> hashing = korvelImageDigest(bytes);
      const std::string actual = co_await std::move(hashing);
      if (actual != digest) continue;
      Task<> storing = self->storeAsset(wanted, std::move(bytes));
      co_await std::move(storing);
      break;
    }
  }
  if (!QFileInfo::exists(wantedFile)) co_return false;
  // A file under the right name is not proof of its content, so it is checked too, including one
  // that was copied just above.
  Task<Json> checking = assetInfoOn(self, wanted);
  const Json info = co_await std::move(checking);
  co_return text(info, "digest") == digest;
}

Task<MobileKorvel::Readiness> MobileKorvel::assetPathReadiness_(std::string path) {
  return assetPathReadinessOn(shared_from_this(), std::move(path));
}

// Does not fail: an invalid path, an unreadable file or a failed hash all end as not ready. The
// status, where one was read, goes back with the verdict.
Task<MobileKorvel::Readiness> MobileKorvel::assetPathReadinessOn(std::shared_ptr<MobileKorvel> self, std::string path) {
  Json status;
  bool ready = false;
  try {
    status = korvelFileStatusRecord(self->asset(path));
    ready = readyStatus(status);
    if (ready) {
      // Only content-addressed names carry a digest to compare. For other paths the status alone
      // decides.
      if (const auto digest = namedDigest(path)) {
        Task<Json> checking = assetInfoOn(self, path);
        const Json info = co_await std::move(checking);
        ready = text(info, "digest") == *digest;
      }
    }
  } catch (...) {
    ready = false;
  }
  co_return Readiness{ready, std::move(status)};
}

Task<bool> MobileKorvel::assetPathsReady_(std::vector<std::string> paths) {
  return assetPathsReadyOn(shared_from_this(), std::move(paths));
}

// Checks one path after another and stops at the first that is not ready. An empty list is ready.
Task<bool> MobileKorvel::assetPathsReadyOn(std::shared_ptr<MobileKorvel> self, std::vector<std::string> paths) {
  for (auto& path : paths) {
    Task<Readiness> checking = assetPathReadinessOn(self, std::move(path));
    const Readiness readiness = co_await std::move(checking);
    if (!readiness.first) co_return false;
  }
  co_return true;
}

Task<bool> MobileKorvel::projectAssetsReady(const Json& project) {
  std::vector<std::string> paths;
  try {
    // The paths are collected before any waiting starts, so the coroutine below does not depend on
    // the `project` reference staying valid.
    paths = projectAssets(project);
  } catch (...) {
    return notReady();  // a record whose assets cannot be listed is not ready
  }
  return assetPathsReadyOn(shared_from_this(), std::move(paths));
}

Task<Json> MobileKorvel::catalogAssetStats(std::vector<QString> files) {
  return KorvelFileDigests::shared().stats(std::move(files));
}

Task<std::map<std::string, bool>> MobileKorvel::catalogAssetReadiness_(std::vector<std::vector<std::string>> rows) {
  return catalogAssetReadinessOn(shared_from_this(), std::move(rows));
}

// Answers readiness for every distinct path in the rows. It stats all files, settles the digests,
// then stats them again; a file that changed in between gets a separate check whose verdict
// replaces the first.
Task<std::map<std::string, bool>> MobileKorvel::catalogAssetReadinessOn(std::shared_ptr<MobileKorvel> self,
                                                                       std::vector<std::vector<std::string>> rows) {
  std::map<std::string, bool> ready;
  struct Remembered {
    std::string path;
    QString file;
    std::string key;  // the file path as the stat records name it
    std::optional<std::string> digest;
  };
  std::vector<Remembered> remembered;
  std::set<std::string> seen;
  const QDir folder(self->directory_);
  std::size_t walked = 0;
  for (const auto& row : rows) {
    for (const auto& path : row) {
      if (++walked % kFileStatusBatch == 0) {
        Task<> turn = yieldToEventLoop();
        co_await std::move(turn);
      }
      // A path shared by several rows is checked once, at its first appearance.
      if (!seen.insert(path).second) continue;
      if (!korvelAssetPathValid(path)) {
        ready[path] = false;
        continue;
      }
      const QString file = folder.filePath(qtext(path));  // the file `asset` gives, checked above
      remembered.push_back({path, file, file.toStdString(), namedDigest(path)});
    }
  }
  if (remembered.empty()) co_return ready;
  std::vector<QString> files;
  files.reserve(remembered.size());
  for (const auto& r : remembered) files.push_back(r.file);

  // Stats come in two batched passes around the digest checks; a path whose file changed in
  // between is checked again on its own.
  Json first;
  try {
    Task<Json> stating = self->catalogAssetStats(files);
    first = co_await std::move(stating);
  } catch (...) {
    // Without first statuses no path is ready yet, and the comparison after the second pass then
    // checks each one singly. A failed batch costs time but does not decide the result.
    first = Json::object();
  }
  const auto firstStats = statusIndex(first);
  // Digests still to compute are asked for in one request once every path was looked at; the
  // answers are taken in order.
  std::vector<char> ok(remembered.size(), 0);
  std::vector<std::optional<std::string>> known(remembered.size());
  std::vector<std::optional<Task<Json>>> asked(remembered.size());
  std::vector<std::size_t> toAsk;
  for (std::size_t i = 0; i < remembered.size(); ++i) {
    const Json& status = statusOf(firstStats, remembered[i].key);
    ok[i] = readyStatus(status);
    // A long catalog lets the event loop turn now and then.
    if (i % kFileStatusBatch == kFileStatusBatch - 1) {
      Task<> turn = yieldToEventLoop();
      co_await std::move(turn);
    }
    // Files that are not ready, and names without a digest, need no hashing.
    if (!ok[i] || !remembered[i].digest) continue;
    const Json* cached = self->assetInfoCache.find(remembered[i].path, false);
    // The cached digest holds only for the stamp it was computed with. The presence test matters
    // because two missing stamps would otherwise compare as equal texts.
    if (cached && status.contains("stamp") && text(*cached, "stamp") == text(status, "stamp"))
      known[i] = text(*cached, "digest");
    else
      toAsk.push_back(i);
  }
  {
    std::vector<std::string> askedPaths;
    askedPaths.reserve(toAsk.size());
    for (const std::size_t i : toAsk) askedPaths.push_back(remembered[i].path);
    std::vector<Task<Json>> reading = assetInfosOn(self, askedPaths);
    // `reading` follows the order of `toAsk`, so answer n belongs to the path at index `toAsk[n]`,
    // not to path n.
    for (std::size_t n = 0; n < toAsk.size(); ++n) asked[toAsk[n]].emplace(std::move(reading[n]));
  }
  for (std::size_t i = 0; i < remembered.size(); ++i) {
    if (asked[i]) {
      try {
        const Json info = co_await std::move(*asked[i]);
        known[i] = text(info, "digest");
      } catch (...) {
        known[i].reset();
      }
    }
    if (ok[i]) {
      // A digest that could not be read is an empty optional, which never equals the one in the
      // name, so the path becomes not ready.
      if (remembered[i].digest) ok[i] = known[i] == *remembered[i].digest;
    }
    ready[remembered[i].path] = ok[i];
  }
  Json second;
  try {
    Task<Json> stating = self->catalogAssetStats(files);
    second = co_await std::move(stating);
  } catch (...) {
    second = Json::object();
  }
  const auto secondStats = statusIndex(second);
  std::size_t compared = 0;
  for (const auto& r : remembered) {
    if (++compared % kFileStatusBatch == 0) {
      Task<> turn = yieldToEventLoop();
      co_await std::move(turn);
    }
    const Json& before = statusOf(firstStats, r.key);
    const Json& after = statusOf(secondStats, r.key);
    if (before.is_object() && after.is_object() && field(before, "file") == field(after, "file") &&
        field(before, "stamp") == field(after, "stamp"))
      continue;
    Task<Readiness> checking = assetPathReadinessOn(self, r.path);
    const Readiness readiness = co_await std::move(checking);
    // Can change the answer in either direction: a file that appeared between the two passes
    // becomes ready, one that vanished does not stay so.
    ready[r.path] = readiness.first;
  }
  co_return ready;
}

Task<> MobileKorvel::awaitDurableProjectSnapshots_() { return awaitDurableOn(shared_from_this()); }

Task<> MobileKorvel::awaitDurableOn(std::shared_ptr<MobileKorvel> self) {
  // Another commit may be queued while one is awaited: wait until none is left.
  while (std::optional<KorvelCommit> pending = self->writes_()) {
    bool failed = false;
    try {
      Task<> waiting = pending->wait();
      co_await std::move(waiting);
    } catch (...) {
      failed = true;
    }
    // Whatever the write failed with, callers see the same error: the state is not durable.
    if (failed) throw ApiException(device_text::kNotDurable);
  }
  // No pending commit is not enough. An earlier failed write leaves `storeDirty_` set until a
  // commit of the whole state succeeds.
  if (self->storeDirty_) throw ApiException(device_text::kNotDurable);
}

// ---- Catalog ----

std::int64_t MobileKorvel::localImageRequestUnits(const std::string& projectId) const {
  std::int64_t units = 0;
  const Json& jobs = field(state, device_section::kJobs);
  if (!jobs.is_object()) return 0;
  for (const auto& job : jobs) {
    const Json& id = field(job, "project_id");
    if (id.is_string() && id.get_ref<const std::string&>() == projectId) units += jobUnits(job);
  }
  return units;
}

// Adds up all projects in one walk over the jobs, which saves a walk per project when the whole
// catalog is compared. A project without jobs has no entry and must be read as 0.
std::map<std::string, std::int64_t> MobileKorvel::catalogImageRequestUnits() const {
  std::map<std::string, std::int64_t> units;
  const Json& jobs = field(state, device_section::kJobs);
  if (!jobs.is_object()) return units;
  for (const auto& job : jobs) {
    const Json& id = field(job, "project_id");
    if (id.is_string()) units[id.get<std::string>()] += jobUnits(job);
  }
  return units;
}

Json MobileKorvel::imageUsage(const Json& project, std::optional<std::int64_t> localUnits) const {
  // Works on a clone, so the ledger stored in the project is not changed by asking for its usage.
  Json usage = cloneKorvelValue(obj(field(project, "_network_usage")));
  const std::int64_t local = localUnits ? *localUnits : localImageRequestUnits(text(project, "id"));
  const std::string source = sourceId();
  const Json& entry = field(usage, source);
  // A ledger entry of another type is an error and not a zero. `catalogSnapshotCurrent` catches it
  // and answers false.
  if (!entry.is_null() && !entry.is_number())
    throw Json::type_error::create(302, "an image request ledger entry must be a number", nullptr);
  const std::int64_t base = entry.is_null() ? 0 : entry.get<std::int64_t>();
  const std::int64_t checkpoint = integer(project, "_network_usage_checkpoint", 0);
  // Only units beyond the checkpoint are added. With a ledger entry of 5, a checkpoint of 3 and 7
  // local units the result is 5 + (7 - 3) = 9. With 2 local units the difference is negative and
  // the entry stays 5.
  if (local - checkpoint > 0) usage[source] = base + (local - checkpoint);
  return usage;
}

// Sums the ledger over all sources, with this device's entry already brought up to date. Entries
// of other sources that are not numbers are skipped.
std::int64_t MobileKorvel::imageRequestUnits(const Json& project) const {
  std::int64_t units = 0;
  for (const auto& count : imageUsage(project))
    if (count.is_number()) units += count.get<std::int64_t>();
  return units;
}

bool MobileKorvel::catalogSnapshotCurrent(const Json& entries) {
  try {
    // While a commit is pending or the last one failed, memory and disk may differ, so no snapshot
    // is confirmed.
    if (writes_() || storeDirty_) return false;
    std::vector<const Json*> rows;
    const Json& projects = field(state, device_section::kProjects);
    if (projects.is_object())
      for (const auto& project : projects)
        if (project.is_object()) rows.push_back(&project);
    if (!catalogCache.matchesCurrent(entries, rows, sourceId())) return false;
    // Usage depends on the jobs as well as on the project record, so it is worked out anew and
    // compared separately from the rows.
    const auto units = catalogImageRequestUnits();
    std::unordered_map<std::string, const Json*> byId;
    for (const auto& entry : entries) byId.emplace(text(entry, "id"), &entry);
    for (const Json* row : rows) {
      const std::string id = text(*row, "id");
      auto found = units.find(id);
      const Json usage = imageUsage(*row, found == units.end() ? 0 : found->second);
      auto entry = byId.find(id);
      if (entry == byId.end() || !korvelJsonValuesEqual(field(*entry->second, "usage"), usage)) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// ---- State ----

std::shared_ptr<HttpClient> MobileKorvel::client() {
  // The client is chosen once, on first use. A context client set after that has no effect on this
  // library.
  if (!client_) {
    client_ = statics().contextClient;
    ownsClient_ = !client_;
    if (!client_) client_ = HttpClient::create();
  }
  return client_;
}

// Reading a missing section does not create it: the caller gets a shared empty object.
// `mutableSection` is the one that adds the section to `state`.
const Json& MobileKorvel::section(std::string_view name) const {
  static const Json empty = Json::object();
  const Json& value = field(state, name);
  return value.is_null() ? empty : value;
}

Json& MobileKorvel::mutableSection(std::string_view name) {
  Json& value = state[std::string(name)];
  if (value.is_null()) value = Json::object();
  return value;
}

std::string MobileKorvel::sourceId() const { return text(state, device_section::kSourceId); }

// Returns a reference into `state`. Changes made through it count in memory at once but reach the
// disk only with a commit.
Json& MobileKorvel::project(const std::string& id) {
  auto projects = state.find(device_section::kProjects);
  if (projects != state.end() && projects->is_object()) {
    auto it = projects->find(id);
    if (it != projects->end() && it->is_object()) return *it;
  }
  throw ApiException(device_text::kProjectNotFound, {.statusCode = 404, .transportFailure = std::nullopt});
}

Json& MobileKorvel::storeProject(const std::string& id, Json record) {
  Json& projects = mutableSection(device_section::kProjects);
  Json& stored = projects[id];
  stored = std::move(record);
  // Storing over an existing id also gives a new number, so code that remembered the earlier one
  // can tell that the record was replaced during a wait.
  incarnations_[id] = ++lastIncarnation_;
  return stored;
}

bool MobileKorvel::removeProject(const std::string& id) {
  incarnations_.erase(id);
  auto projects = state.find(device_section::kProjects);
  if (projects == state.end() || !projects->is_object()) return false;
  return projects->erase(id) > 0;
}

// 0 means there is no such project. The counter only goes up: a project that had number 4 and is
// deleted and stored again gets a higher one, so the two are not confused.
std::uint64_t MobileKorvel::incarnation(const std::string& id) {
  const Json& projects = field(state, device_section::kProjects);
  if (!projects.is_object() || !projects.contains(id)) {
    incarnations_.erase(id);
    return 0;
  }
  // Projects read from the store get theirs when first asked.
  auto [it, added] = incarnations_.try_emplace(id, 0);
  if (added) it->second = ++lastIncarnation_;
  return it->second;
}

// ---- Commits ----

ScopedCommitQueue& MobileKorvel::commits() {
  if (!commits_) {
    // The library owns the queue and the queue owns this callback, so a shared pointer here would
    // keep the library alive for ever. `weak_from_this` yields nothing during construction, which
    // is why the queue is made on first use.
    std::weak_ptr<MobileKorvel> library = weak_from_this();
    commits_.emplace([library](KorvelCommitScope scope) { return writeLibrary(library, std::move(scope)); });
  }
  return *commits_;
}

Task<> MobileKorvel::persist() { return commits().commit(); }

Task<> MobileKorvel::persistProjects(std::vector<std::string> projectIds) {
  return commits().commit(std::move(projectIds), false);
}

Task<> MobileKorvel::persistWorkProjects(std::vector<std::string> projectIds) {
  return commits().commit(std::move(projectIds), true);
}

std::optional<KorvelCommit> MobileKorvel::writes_() const {
  if (!commits_) return std::nullopt;
  return commits_->latest();
}

Task<> MobileKorvel::writeLibrary(std::weak_ptr<MobileKorvel> weak, KorvelCommitScope scope) {
  // The shared pointer keeps the library, and the `state` handed to the storage worker, alive
  // through the waits below.
  std::shared_ptr<MobileKorvel> library = weak.lock();
  if (!library) throw StateException(device_text::kLibraryClosed);
  KorvelStorageWorker& storage = KorvelStorageWorker::instance();
  try {
    if (library->commitGate_) {
      Task<> gate = library->commitGate_();
      co_await std::move(gate);
    }
    std::optional<KorvelCommitResult> result;
    // A commit limited to projects can come back without a result. The whole state is then written
    // in its place, so the caller's commit is not lost.
    if (scope.projects) {
      std::vector<std::string> ids(scope.projects->begin(), scope.projects->end());
      Task<std::optional<KorvelCommitResult>> scoped =
          storage.commit(library->directory_, library->state, std::move(ids), scope.includeGlobals);
      result = co_await std::move(scoped);
    }
    // Nothing named, or a named project is gone: the whole state.
    const bool whole = !result;
    if (whole) {
      Task<KorvelCommitResult> everything = storage.commit(library->directory_, library->state);
      result = co_await std::move(everything);
    }
    // Reached only after the storage has answered, so a failed write leaves `state` as it was.
    library->applyCommit(*result);
    // A commit of some projects cannot clear the flag, because an earlier failure may have left
    // other records unwritten. Only writing everything proves that memory and disk agree.
    if (whole) library->storeDirty_ = false;
  } catch (...) {
    // Set for a failing gate as well as for a failing write. The error still goes on to whoever
    // awaits the commit.
    library->storeDirty_ = true;
    throw;
  }
}

void MobileKorvel::applyCommit(const KorvelCommitResult& result) { applyKorvelCommit(state, result); }

// ---- Files and records ----

QString MobileKorvel::asset(std::string_view path) const { return korvelAssetFile(directory_, path); }

Task<> MobileKorvel::storeAsset(std::string path, QByteArray bytes) {
  // Written and flushed on the file pool: a full-size image synced on the UI thread stalls it.
  // Every caller waits for this before it records the asset, so the order stays the same.
  const QString file = asset(path);
  // The job owns the resolved path and the bytes and does not touch the library from the pool's
  // thread. The bool is only there to give the pool a result; failures arrive as exceptions.
  Task<bool> writing = runOnFilePool<bool>([file, bytes = std::move(bytes)] {
    writeKorvelFileAtomically(file, bytes);
    return true;
  });
  co_await std::move(writing);
}

Json MobileKorvel::copy(const Json& value) { return cloneKorvelValue(value); }

std::string MobileKorvel::id() { return newKorvelRecordId(); }

}  // namespace korvel
