#include "device_backend/mobile_korvel.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/secure_store.h"
#include "base/platform/standard_folders.h"
#include "base/state_exception.h"
#include "device_backend/device_assets.h"
#include "device_backend/device_state.h"
#include "device_backend/provider_credentials.h"
#include "runtime/serial_future_queue.h"
#include "runtime/short_lived_worker.h"
#include "store/storage_worker.h"

#include <QDir>

#include <exception>
#include <utility>

namespace korvel {

namespace {

struct Statics {
  std::shared_ptr<MobileKorvel> instance;
  std::shared_ptr<MobileKorvel::Opening> opening;
  std::int64_t credentialGeneration = 0;
  std::shared_ptr<SerialFutureQueue> credentialWrites;
  std::shared_ptr<HttpClient> contextClient;
};

Statics& statics() {
  static Statics* s = new Statics;  // lives as long as the process
  return *s;
}

SerialFutureQueue& credentialWrites() {
  Statics& s = statics();
  if (!s.credentialWrites) s.credentialWrites = std::make_shared<SerialFutureQueue>();
  return *s.credentialWrites;
}

std::shared_ptr<SecureStore> secureStore() { return PlatformPlugins::instance().secureStore(); }

Task<> removeCredentialItem() {
  auto store = secureStore();
  Task<> removed = store->remove(kKorvelKeychainService, kProviderCredentialsItem);
  co_await std::move(removed);
}

}  // namespace

MobileKorvel::MobileKorvel(QString directory, Json credentials, Json state, bool stateAlreadyRecovered)
    : credentials(std::move(credentials)), state(std::move(state)), directory_(std::move(directory)) {
  QDir().mkpath(directory_);
  if (!stateAlreadyRecovered) recoverKorvelState(this->state, directory_);
}

MobileKorvel::~MobileKorvel() {
  if (client_ && ownsClient_) client_->close();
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
  if (s.credentialGeneration != generation) co_return;

  Json normalised;
  if (readFailed) {
    // A keychain that could not be read (locked, refused) is not an empty one: serve without
    // keys for now, write nothing, and read again at the next restore.
    normalised = currentImageCredentials(Json::object());
  } else {
    const std::optional<Json> decoded = parseJson(item ? std::string_view(item->constData(), item->size()) : "{}");
    if (!decoded) throw ApiException(device_text::kUnreadableCredentials);
    const Json map = obj(*decoded);
    normalised = currentImageCredentials(map);
    if (writeJson(normalised) != writeJson(map)) {
      bool forgotten = false;
      try {
        Task<> stored = storeCredentials(generation, normalised);
        co_await std::move(stored);
      } catch (const ApiException&) {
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
    std::shared_ptr<Opening> pending = s.opening;
    std::shared_ptr<MobileKorvel> opened;
    std::exception_ptr failure;
    try {
      Task<std::shared_ptr<MobileKorvel>> waiting = pending->wait();
      opened = co_await std::move(waiting);
    } catch (...) {
      failure = std::current_exception();
    }
    // A failed open is forgotten so that the next restore opens again.
    if (s.opening == pending) s.opening.reset();
    if (failure) std::rethrow_exception(failure);
    if (s.credentialGeneration != generation) co_return;
    if (!s.instance) s.instance = std::move(opened);
  }

  std::shared_ptr<MobileKorvel> library = s.instance;
  library->credentials = normalised;
  api->localStore = library;
  // Both run on their own; nobody waits for them here.
  (void)library->work();
  (void)library->workLayouts();
}

Task<> MobileKorvel::forget(std::shared_ptr<KorvelApi> api) {
  Statics& s = statics();
  const std::int64_t generation = ++s.credentialGeneration;
  std::function<Task<>()> remove = [] { return removeCredentialItem(); };
  Task<> removed = credentialMutation(remove);
  co_await std::move(removed);
  if (s.credentialGeneration != generation) co_return;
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
  std::function<Task<>()> action = [generation, credentials] { return storeCredentialsNow(generation, credentials); };
  Task<> stored = credentialMutation(action);
  co_await std::move(stored);
}

Task<> MobileKorvel::storeCredentialsNow(std::int64_t generation, Json credentials) {
  Statics& s = statics();
  if (s.credentialGeneration != generation) throw ApiException(device_text::kConnectionForgotten);
  const QByteArray text = QByteArray::fromStdString(writeJson(credentials));
  auto store = secureStore();
  Task<std::optional<QByteArray>> reading = store->read(kKorvelKeychainService, kProviderCredentialsItem);
  const std::optional<QByteArray> held = co_await std::move(reading);
  if (s.credentialGeneration == generation && (!held || *held != text)) {
    Task<> writing = store->write(kKorvelKeychainService, kProviderCredentialsItem, text);
    co_await std::move(writing);
  }
  if (s.credentialGeneration != generation) throw ApiException(device_text::kConnectionForgotten);
}

// ---- The in-process API ----

bool MobileKorvel::handles(const std::string&) const { return false; }

Task<Json> MobileKorvel::request(std::string, std::string, Body, std::optional<KorvelQuery>) {
  throw ApiException(device_text::kUnsupported);
  co_return Json();
}

Task<QByteArray> MobileKorvel::bytes(std::string) {
  throw ApiException(device_text::kImageUnavailable);
  co_return QByteArray();
}

Task<> MobileKorvel::work() { co_return; }
Task<> MobileKorvel::workLayouts() { co_return; }

// ---- State ----

std::shared_ptr<HttpClient> MobileKorvel::client() {
  if (!client_) {
    client_ = statics().contextClient;
    ownsClient_ = !client_;
    if (!client_) client_ = HttpClient::create();
  }
  return client_;
}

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
  incarnations_[id] = ++lastIncarnation_;
  return stored;
}

bool MobileKorvel::removeProject(const std::string& id) {
  incarnations_.erase(id);
  auto projects = state.find(device_section::kProjects);
  if (projects == state.end() || !projects->is_object()) return false;
  return projects->erase(id) > 0;
}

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
  std::shared_ptr<MobileKorvel> library = weak.lock();
  if (!library) throw StateException(device_text::kLibraryClosed);
  KorvelStorageWorker& storage = KorvelStorageWorker::instance();
  try {
    std::optional<KorvelCommitResult> result;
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
    library->applyCommit(*result);
    if (whole) library->storeDirty_ = false;
  } catch (...) {
    library->storeDirty_ = true;
    throw;
  }
}

void MobileKorvel::applyCommit(const KorvelCommitResult& result) { applyKorvelCommit(state, result); }

// ---- Files and records ----

QString MobileKorvel::asset(std::string_view path) const { return korvelAssetFile(directory_, path); }

Task<> MobileKorvel::storeAsset(std::string path, QByteArray bytes) {
  writeKorvelFileAtomically(asset(path), bytes);
  co_return;
}

Json MobileKorvel::copy(const Json& value) { return cloneKorvelValue(value); }

std::string MobileKorvel::id() { return newKorvelRecordId(); }

}  // namespace korvel
