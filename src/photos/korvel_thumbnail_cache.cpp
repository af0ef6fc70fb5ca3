#include "photos/korvel_thumbnail_cache.h"

#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/completer.h"
#include "base/korvel_regex.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"
#include "runtime/file_pool.h"
#include "runtime/work_budget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <unistd.h>

namespace korvel {

namespace {

using std::chrono::microseconds;
constexpr auto kMaintenanceRetry = std::chrono::milliseconds(250);
constexpr std::int64_t kMaxPreviewFile = 67'108'864;

KorvelThumbnailCache* overridden = nullptr;

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The length of a key's "_q4-j84c444_<digits>.jpg" ending, or 0 without one.
std::size_t qualityEnding(const std::string& key) {
  const std::string jpg = ".jpg";
  if (!endsWith(key, jpg)) return 0;
  std::size_t digitsEnd = key.size() - jpg.size();
  std::size_t digitsStart = digitsEnd;
  while (digitsStart > 0 && key[digitsStart - 1] >= '0' && key[digitsStart - 1] <= '9') --digitsStart;
  if (digitsStart == digitsEnd) return 0;
  const std::string marker = std::string("_") + KorvelThumbnailCache::kQuality + "_";
  if (digitsStart < marker.size() || key.compare(digitsStart - marker.size(), marker.size(), marker) != 0) return 0;
  return key.size() - (digitsStart - marker.size());
}

std::uint32_t littleEndian32(const QByteArray& bytes, int at) {
  return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

// The JSON text of a layer's seven identity values as a list, written in place: the same text
// as the list itself, without copying the layers.
void appendLayerValues(std::string& text, const Json* layer) {
  if (!layer) {
    text += "null";
    return;
  }
  static const char* const keys[] = {"version", "revision", "request_id", "source_asset",
                                     "rendered_asset", "base_revision", "layers"};
  text += '[';
  bool first = true;
  for (const char* key : keys) {
    if (!first) text += ',';
    first = false;
    auto it = layer->find(key);
    text += it == layer->end() ? std::string("null") : orderedJsonText(*it);
  }
  text += ']';
}

// Removes a folder and what it holds without following or descending into links.
void removeWithoutLinks(const QString& path) {
  QFileInfo info(path);
  if (info.isSymLink() || !info.isDir()) {
    QFile::remove(path);
    return;
  }
  QDir dir(path);
  const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isDir()) QFile::remove(entry.filePath());
    else removeWithoutLinks(entry.filePath());
  }
  QDir().rmdir(path);
}

// A real folder (no link) that the user owns: only such a folder left in the shared
// temporary folder is taken over or deleted.
bool adoptable(const QString& path, const std::function<bool(const QString&)>& ownedByUser) {
  QFileInfo info(path);
  return info.exists() && !info.isSymLink() && info.isDir() && ownedByUser(path);
}

}  // namespace

struct KorvelThumbnailCache::PendingWrite {
  Completer<void> done;
  bool finished = false;
};

KorvelThumbnailCache& KorvelThumbnailCache::instance() {
  if (overridden) return *overridden;
  static KorvelThumbnailCache* cache = [] {
    Environment environment;
    environment.cacheFolder = [] { return PlatformPlugins::instance().folders()->cache(); };
    environment.temporaryFolder = [] { return PlatformPlugins::instance().folders()->temporary(); };
    environment.ownedByUser = [](const QString& path) { return QFileInfo(path).ownerId() == ::getuid(); };
    return new KorvelThumbnailCache(std::move(environment));
  }();
  return *cache;
}

void KorvelThumbnailCache::overrideInstance(KorvelThumbnailCache* cache) { overridden = cache; }

KorvelThumbnailCache::KorvelThumbnailCache(Environment environment, KorvelWorkBudget* budget, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      budget_(budget ? budget : &KorvelWorkBudget::instance()) {
  if (!environment_.ownedByUser) environment_.ownedByUser = [](const QString&) { return false; };
  if (!environment_.scrolling) environment_.scrolling = [] { return false; };
  connect(budget_, &KorvelWorkBudget::changed, this, &KorvelThumbnailCache::budgetChanged);
}

KorvelThumbnailCache::~KorvelThumbnailCache() { *alive_ = false; }

// --- Keys

std::string KorvelThumbnailCache::hash_(const std::string& text) { return sha256Hex(text).substr(0, 32); }

std::string KorvelThumbnailCache::textOf(const Json& value) { return value.is_null() ? std::string() : textForm(value); }

std::string KorvelThumbnailCache::slideSignature(const Json& slide) {
  const Json empty = Json::object();
  const Json& record = slide.is_object() ? slide : empty;
  auto member = [&record](const char* key) -> const Json* {
    auto it = record.find(key);
    return it != record.end() && it->is_object() ? &*it : nullptr;
  };
  auto assetIt = record.find("asset");
  const std::string asset = assetIt == record.end() ? "" : textOf(*assetIt);
  const Json* draft = member("overlay_draft");
  const Json* overlay = member("overlay");
  if (!draft && !overlay) return hash_(orderedJsonText(Json::array({asset, nullptr, nullptr, nullptr})));
  // The painting fractions the preview depends on, in the list's fixed text.
  std::string text = "[\"overlay-preview-identity-3\",0.2,0.16,0.22,0.82,0.21,0.83,0.062,0.042,";
  text += orderedJsonText(Json(asset));
  text += ',';
  appendLayerValues(text, draft);
  text += ',';
  appendLayerValues(text, overlay);
  text += ']';
  return hash_(text);
}

std::string KorvelThumbnailCache::slideKey_(const std::string& scope, const std::string& projectId,
                                            const std::string& slideId, const std::string& signature, bool grid) {
  return projectPrefix_(scope, projectId) + hash_(slideId) + "_" + signature + "_" + kQuality + "_" +
         std::to_string(grid ? kGridWidth : kFullWidth) + ".jpg";
}

std::string KorvelThumbnailCache::slideKey_(KorvelApi& api, const std::string& projectId, const std::string& slideId,
                                            const std::string& signature, bool grid) {
  return slideKey_(api.imageCacheScope(), projectId, slideId, signature, grid);
}

std::string KorvelThumbnailCache::projectPrefix_(const std::string& scope, const std::string& projectId) {
  return scope + "/p-" + hash_(projectId) + "/";
}

std::string KorvelThumbnailCache::logicalSlidePrefix_(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  const std::size_t underscore = key.find('_', slash == std::string::npos ? 0 : slash + 1);
  return underscore == std::string::npos ? "" : key.substr(0, underscore + 1);
}

std::vector<std::string> KorvelThumbnailCache::legacyKeys_(const std::string& key, int width) {
  std::vector<int> widths;
  for (int w : {std::clamp(width, 96, 960), 720, 360})
    if (std::find(widths.begin(), widths.end(), w) == widths.end()) widths.push_back(w);
  const std::size_t ending = qualityEnding(key);
  std::vector<std::string> keys;
  for (int w : widths) {
    if (!ending) keys.push_back(key);
    else keys.push_back(key.substr(0, key.size() - ending) + "_" + kLegacyQuality + "_" + std::to_string(w) + ".jpg");
  }
  return keys;
}

std::string KorvelThumbnailCache::fileKey_(const QString& absolutePath, int width) {
  return "files/" + hash_(absolutePath.toStdString()) + "_" + kQuality + "_" + std::to_string(width) + ".jpg";
}

std::optional<std::string> KorvelThumbnailCache::sharedGridPath_(bool cloud, const Json& slide,
                                                                 const std::string& projectId, bool grid) {
  if (!grid || !cloud || !slide.is_object()) return std::nullopt;
  static const KorvelRegex version("^[a-f0-9]{64}$");
  static const KorvelRegex project("^[a-f0-9-]{36}$");
  static const KorvelRegex slideIdPattern("^[a-zA-Z0-9_-]{1,160}$");
  auto gridIt = slide.find("grid_version");
  if (gridIt == slide.end() || !gridIt->is_string()) return std::nullopt;
  const std::string gridVersion = gridIt->get<std::string>();
  auto idIt = slide.find("id");
  const std::string slideId = idIt == slide.end() ? "" : textOf(*idIt);
  if (!version.test(gridVersion) || !project.test(projectId) || !slideIdPattern.test(slideId))
    return std::nullopt;
  return "/projects/" + projectId + "/slides/" + slideId + "/grid-b/" + gridVersion;
}

std::string KorvelThumbnailCache::sharedGridIndexEntry_(const std::string& projectId, const std::string& slideId,
                                                        const std::string& gridVersion) {
  return projectId + "/" + slideId + "/" + gridVersion;
}

int KorvelThumbnailCache::previewWidth(double width, double pixels) {
  const double clamped = std::isnan(width) ? 96 : std::clamp(width, 96.0, 1080.0);
  int chosen = 1080;
  for (int step : {96, 160, 240, 360, 480, 720, 960, 1080}) {
    // A pixel count that is not a number never satisfies the first test.
    if (pixels <= step || step >= clamped) {
      chosen = step;
      break;
    }
  }
  return std::clamp(chosen, 96, std::max(96, int(clamped)));
}

// --- Memory level

std::optional<QByteArray> KorvelThumbnailCache::memory_(const std::string& key, bool touch) {
  std::optional<QByteArray> bytes = memoryEntries_.erase(key);
  if (!bytes) return std::nullopt;
  if (touch) {
    touch_(key);
    if (smallGrids_.contains(key)) rememberSmallGrid_(key);
  }
  memoryEntries_.put(key, *bytes);
  return bytes;
}

void KorvelThumbnailCache::touch_(const std::string& key) {
  const microseconds now = appClock().sinceEpoch();
  if (const auto* last = touchTimes_.find(key); last && now - *last < kTouchRenewal) return;
  touchTimes_.put(key, now);
  while (touchTimes_.size() > kTouchTimes) touchTimes_.erase(touchTimes_.front().first);
  // The file's modification time is what trimming ranks by.
  if (!directoryPath_) return;
  const QString path = *directoryPath_ + "/" + QString::fromStdString(key);
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(now.count() / 1000);
  std::function<void()> touch = [path, time] {
    QFile file(path);
    if (file.exists() && file.open(QIODevice::ReadWrite)) file.setFileTime(time, QFileDevice::FileModificationTime);
  };
  runOnFilePool<void>(std::move(touch));
}

void KorvelThumbnailCache::rememberSmallGrid_(const std::string& key) {
  smallGrids_.put(key, true);
  if (smallGrids_.size() > kSmallGrids) smallGrids_.erase(smallGrids_.front().first);
}

void KorvelThumbnailCache::storeInMemory_(const std::string& key, QByteArray bytes, bool grid) {
  smallGrids_.erase(key);
  if (auto old = memoryEntries_.erase(key)) memoryBytes_ -= old->size();
  if (bytes.size() > kMemoryBytes) return;
  const qsizetype length = bytes.size();
  memoryEntries_.put(key, std::move(bytes));
  memoryBytes_ += length;
  if (grid && length <= kSmallGridBytes) rememberSmallGrid_(key);
  while (memoryEntries_.size() > kMemoryEntries || memoryBytes_ > kMemoryBytes) {
    // The least recently used entry that is not a small grid, or the oldest of all.
    const std::string* victim = nullptr;
    for (const auto& [candidate, unused] : memoryEntries_.entries()) {
      if (!smallGrids_.contains(candidate)) {
        victim = &candidate;
        break;
      }
    }
    const std::string chosen = victim ? *victim : memoryEntries_.front().first;
    smallGrids_.erase(chosen);
    if (auto removed = memoryEntries_.erase(chosen)) memoryBytes_ -= removed->size();
  }
}

std::optional<QByteArray> KorvelThumbnailCache::compatibleMemory_(const std::string& key, int width) {
  if (auto bytes = memory_(key)) return bytes;
  for (const std::string& legacy : legacyKeys_(key, width))
    if (auto bytes = memory_(legacy)) return bytes;
  return std::nullopt;
}

std::optional<QByteArray> KorvelThumbnailCache::getInMemory(const std::string& projectId, const std::string& slideId,
                                                             const std::string& signature, KorvelApi& api, bool grid,
                                                             int targetWidth) {
  const std::string scope = api.imageCacheScope();
  if (grid) {
    if (auto bytes = memory_(slideKey_(scope, projectId, slideId, signature, true))) return bytes;
  }
  return compatibleMemory_(slideKey_(scope, projectId, slideId, signature, false), targetWidth);
}

std::optional<QByteArray> KorvelThumbnailCache::getFileInMemory(const QString& file, int width) {
  return compatibleMemory_(fileKey_(QFileInfo(file).absoluteFilePath(), width), width);
}

void KorvelThumbnailCache::removeMemory_(const std::function<bool(const std::string& key)>& test) {
  std::vector<std::string> doomed;
  for (const auto& [key, unused] : memoryEntries_.entries())
    if (test(key)) doomed.push_back(key);
  for (const std::string& key : doomed) {
    smallGrids_.erase(key);
    if (auto removed = memoryEntries_.erase(key)) memoryBytes_ -= removed->size();
  }
}

void KorvelThumbnailCache::clearMemory_() {
  memoryEntries_.clear();
  smallGrids_.clear();
  memoryBytes_ = 0;
}

std::optional<microseconds> KorvelThumbnailCache::touchTime(const std::string& key) const {
  const auto* time = touchTimes_.find(key);
  return time ? std::optional<microseconds>(*time) : std::nullopt;
}

// --- Stored bytes

bool KorvelThumbnailCache::validPreview_(const QByteArray& bytes) {
  const bool jpeg = bytes.size() >= 4 && std::uint8_t(bytes[0]) == 0xFF && std::uint8_t(bytes[1]) == 0xD8 &&
                    std::uint8_t(bytes[bytes.size() - 2]) == 0xFF && std::uint8_t(bytes[bytes.size() - 1]) == 0xD9;
  return jpeg || validPng_(bytes) || validGridWebp_(bytes);
}

bool KorvelThumbnailCache::validPng_(const QByteArray& bytes) {
  return bytes.size() >= 36 && std::uint8_t(bytes[0]) == 0x89 && bytes.mid(1, 3) == "PNG" &&
         bytes.mid(bytes.size() - 8, 4) == "IEND";
}

bool KorvelThumbnailCache::validGridWebp_(const QByteArray& bytes) {
  if (bytes.size() < 30 || bytes.size() > 262'144) return false;
  if (bytes.left(4) != "RIFF") return false;
  const QByteArray kind = bytes.mid(8, 8);
  if (kind != "WEBPVP8 " && kind != "WEBPVP8X") return false;
  return std::int64_t(littleEndian32(bytes, 4)) + 8 == bytes.size();
}

// --- Disk level

Task<QString> KorvelThumbnailCache::baseDirectory() {
  if (directoryPath_) co_return std::as_const(*directoryPath_);
  // Concurrent first uses share one resolution; a failed one is forgotten so the next use retries.
  if (!directory_) {
    auto resolution = std::make_shared<Completer<QString>>();
    directory_ = resolution;
    auto alive = alive_;
    try {
      const QString path = co_await resolveDirectory();
      if (*alive) directoryPath_ = path;
      resolution->complete(path);
    } catch (...) {
      if (*alive && directory_ == resolution) directory_.reset();
      resolution->fail(std::current_exception());
    }
  }
  auto resolution = directory_ ? directory_ : nullptr;
  if (directoryPath_) co_return std::as_const(*directoryPath_);
  if (!resolution) throw std::runtime_error("The preview folder is not available.");
  co_return co_await resolution->wait();
}

namespace {

// The oldest preview folder of all goes once the user is idle.
Task<> removeOldestFolder(QPointer<KorvelThumbnailCache> cache, QString oldest, std::function<bool()> scrolling,
                          std::function<bool(const QString&)> owned) {
  co_await appClock().sleep(std::chrono::seconds(5));
  while (cache && scrolling()) co_await appClock().sleep(std::chrono::milliseconds(80));
  if (!cache) co_return;
  std::function<void()> work = [oldest, owned] {
    if (adoptable(oldest, owned)) removeWithoutLinks(oldest);
  };
  co_await runOnFilePool<void>(std::move(work));
}

}  // namespace

Task<QString> KorvelThumbnailCache::resolveDirectory() {
  QString temporary;
  if (environment_.temporaryFolder) temporary = environment_.temporaryFolder();
  const QString target = environment_.cacheFolder() + "/" + kFolderName;
  auto owned = environment_.ownedByUser;
  std::function<bool()> work = [target, temporary, owned] {
    if (QFileInfo::exists(target) || temporary.isEmpty()) {
      if (!QDir().mkpath(target)) throw std::runtime_error("The preview folder cannot be made.");
      return false;
    }
    const QString old = temporary + "/" + kFolderName;
    if (adoptable(old, owned)) {
      QDir().mkpath(QFileInfo(target).absolutePath());
      QDir().rename(old, target);
    }
    if (!QDir().mkpath(target)) throw std::runtime_error("The preview folder cannot be made.");
    return true;
  };
  const bool foundTemporary = co_await runOnFilePool<bool>(std::move(work));
  if (foundTemporary)
    removeOldestFolder(QPointer<KorvelThumbnailCache>(this), temporary + "/korvel_thumbnails", environment_.scrolling,
                       owned);
  co_return target;
}

Task<> KorvelThumbnailCache::awaitPendingWrite(std::string key) {
  auto it = pendingWrites_.find(key);
  if (it == pendingWrites_.end()) co_return;
  auto pending = it->second;
  if (!pending->finished) co_await pending->done.wait();
}

Task<std::optional<QByteArray>> KorvelThumbnailCache::readPersistentPreview_(std::string key, QString file) {
  auto alive = alive_;
  ++readsInProgress_[key];
  std::optional<QByteArray> bytes;
  std::exception_ptr failure;
  try {
    std::function<std::optional<QByteArray>()> work = [file]() -> std::optional<QByteArray> {
      QFileInfo info(file);
      if (!info.exists() || info.size() < 1 || info.size() > kMaxPreviewFile) return std::nullopt;
      QFile in(file);
      if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
      QByteArray data = in.readAll();
      if (data.isEmpty() || data.size() > kMaxPreviewFile) return std::nullopt;
      return data;
    };
    bytes = co_await runOnFilePool<std::optional<QByteArray>>(std::move(work));
  } catch (...) {
    failure = std::current_exception();
  }
  if (*alive) {
    auto it = readsInProgress_.find(key);
    if (it != readsInProgress_.end() && --it->second <= 0) readsInProgress_.erase(it);
  }
  if (failure) std::rethrow_exception(failure);
  co_return bytes;
}

Task<> KorvelThumbnailCache::writePersistentPreview_(std::string key, QByteArray bytes, std::function<bool()> current) {
  auto pending = std::make_shared<PendingWrite>();
  // A later write of the key waits for the earlier one, so the two never share the ".part" file.
  co_await awaitPendingWrite(key);
  pendingWrites_[key] = pending;
  co_await writeWith(this, key, std::move(bytes), std::move(current), pending);
  co_await maintainDisk();
}

Task<> KorvelThumbnailCache::writeWith(KorvelThumbnailCache* cache, std::string key, QByteArray bytes,
                                       std::function<bool()> current, std::shared_ptr<PendingWrite> pending) {
  auto alive = cache->alive_;
  try {
    const QString folder = co_await cache->baseDirectory();
    const QString path = folder + "/" + QString::fromStdString(key);
    if (!*alive) co_return;
    const qsizetype length = bytes.size();
    std::function<void()> write = [path, bytes] {
      QDir().mkpath(QFileInfo(path).absolutePath());
      QFile part(path + ".part");
      if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
      part.write(bytes);
      part.close();
    };
    co_await runOnFilePool<void>(std::move(write));
    if (!*alive) co_return;
    cache->bytesSinceMaintenance_ += length;
    cache->writesSinceMaintenance_ += 1;
    const bool keep = !current || current();
    std::function<void()> finish = [path, keep] {
      const QString part = path + ".part";
      if (!keep) {
        QFile::remove(part);
        return;
      }
      // A replacing rename: QFile::rename refuses an existing target.
      if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) QFile::remove(part);
    };
    co_await runOnFilePool<void>(std::move(finish));
  } catch (...) {
    // A preview that could not be written is simply rendered again next time.
  }
  pending->finished = true;
  if (*alive) {
    auto it = cache->pendingWrites_.find(key);
    if (it != cache->pendingWrites_.end() && it->second == pending) cache->pendingWrites_.erase(it);
  }
  pending->done.complete();
}

void KorvelThumbnailCache::noteActivity() {
  if (maintenanceTimer_ && maintenanceTimer_->isActive()) maintenanceTimer_->start(kMaintenanceRetry, false, [this] {
      maintainDisk();
    });
}

void KorvelThumbnailCache::budgetChanged() {
  // An owed trim runs when the foreground returns; a waiting one becomes owed in the background.
  if (budget_->foreground()) {
    if (maintenanceDeferred_) maintainDisk();
  } else if (maintenanceTimer_ && maintenanceTimer_->isActive()) {
    maintenanceTimer_->stop();
    maintenanceDeferred_ = true;
  }
}

Task<> KorvelThumbnailCache::maintainDisk(bool allowBackground) { return maintainWith(this, allowBackground); }

Task<> KorvelThumbnailCache::maintainWith(KorvelThumbnailCache* cache, bool allowBackground) {
  if (cache->maintaining_) co_return;
  KorvelWorkBudget& budget = *cache->budget_;
  if (!budget.foreground() && !(allowBackground && budget.backgroundProcessingAllowed())) {
    cache->maintenanceDeferred_ = true;
    co_return;
  }
  cache->maintenanceDeferred_ = false;
  if (cache->environment_.scrolling() || budget.interactive() || !budget.canRunOptionalWork(allowBackground)) {
    if (!cache->maintenanceTimer_) cache->maintenanceTimer_ = appClock().createTimer();
    if (!cache->maintenanceTimer_->isActive())
      cache->maintenanceTimer_->start(kMaintenanceRetry, false, [cache] { cache->maintainDisk(); });
    co_return;
  }
  const microseconds now = appClock().sinceEpoch();
  const bool due = !cache->lastMaintenance_ || now - *cache->lastMaintenance_ >= kMaintenanceInterval ||
                   cache->bytesSinceMaintenance_ >= kMaintenanceBytes ||
                   cache->writesSinceMaintenance_ >= kMaintenanceWrites;
  if (!due) co_return;
  cache->lastMaintenance_ = now;
  cache->bytesSinceMaintenance_ = 0;
  cache->writesSinceMaintenance_ = 0;
  cache->maintaining_ = true;
  auto alive = cache->alive_;
  struct StoredFile {
    QString path;
    std::string key;
    std::int64_t size;
    std::int64_t modified;
  };
  try {
    const QString root = co_await cache->baseDirectory();
    if (!*alive) co_return;
    std::function<std::vector<StoredFile>()> scan = [root] {
      std::vector<StoredFile> found;
      const QString prefix = root + "/";
      QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile()) continue;
        if (!path.endsWith(".png") && !path.endsWith(".jpg")) continue;
        found.push_back({path, path.mid(prefix.size()).toStdString(), info.size(),
                         info.lastModified().toMSecsSinceEpoch()});
      }
      return found;
    };
    std::vector<StoredFile> files = co_await runOnFilePool<std::vector<StoredFile>>(std::move(scan));
    if (!*alive) co_return;
    std::int64_t total = 0;
    for (const auto& file : files) total += file.size;
    auto rank = [cache](const std::string& key) {
      if (cache->protectedCovers_.count(key) || cache->protectedCoverFiles_.count(key)) return 2;
      const std::string* live = cache->liveKeys_.find(logicalSlidePrefix_(key));
      if (!live || key == *live) return 1;
      std::string grid = *live;
      if (auto at = grid.find("_1080.jpg"); at != std::string::npos) grid.replace(at, 9, "_384.jpg");
      if (key == grid) return 1;
      for (const std::string& legacy : legacyKeys_(*live, 1080))
        if (key == legacy) return 1;
      return 0;
    };
    std::vector<std::pair<int, std::size_t>> order;
    for (std::size_t i = 0; i < files.size(); ++i) order.emplace_back(rank(files[i].key), i);
    std::sort(order.begin(), order.end(), [&files](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      if (files[a.second].modified != files[b.second].modified) return files[a.second].modified < files[b.second].modified;
      return files[a.second].key < files[b.second].key;
    });
    std::size_t count = files.size();
    // Deletions go to the file pool in batches of the files the walk chose, so the UI thread
    // does not wait on each one; a file that cannot be deleted stays counted.
    std::size_t next = 0;
    while (next < order.size() && (total > kDiskBytes || count > kDiskFiles)) {
      std::vector<std::size_t> batch;
      std::int64_t plannedTotal = total;
      std::size_t plannedCount = count;
      while (next < order.size() && batch.size() < 64 && (plannedTotal > kDiskBytes || plannedCount > kDiskFiles)) {
        const StoredFile& file = files[order[next++].second];
        const auto touched = cache->touchTime(file.key);
        if (cache->pendingWrites_.count(file.key) || cache->readsInProgress_.count(file.key) ||
            cache->demands_.count(file.key) || (touched && *touched > now))
          continue;
        batch.push_back(order[next - 1].second);
        plannedTotal -= file.size;
        --plannedCount;
      }
      if (batch.empty()) break;
      QStringList paths;
      for (std::size_t index : batch) paths.append(files[index].path);
      std::function<std::vector<bool>()> remove = [paths] {
        std::vector<bool> removed;
        for (const QString& path : paths) removed.push_back(QFile::remove(path));
        return removed;
      };
      const std::vector<bool> removed = co_await runOnFilePool<std::vector<bool>>(std::move(remove));
      if (!*alive) co_return;
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!removed[i]) continue;
        cache->forgetWarmKey_(files[batch[i]].key);
        total -= files[batch[i]].size;
        --count;
      }
    }
  } catch (...) {
    // A trim that fails leaves the store usable; the next one tries again.
  }
  if (*alive) cache->maintaining_ = false;
}

// --- Eviction

Task<> KorvelThumbnailCache::evict_(std::string key) {
  forgetWarmKey_(key);
  removeMemory_([&key](const std::string& candidate) { return candidate == key; });
  co_await awaitPendingWrite(key);
  const QString folder = co_await baseDirectory();
  const QString path = folder + "/" + QString::fromStdString(key);
  std::function<bool()> remove = [path] { return !QFile::exists(path) || QFile::remove(path); };
  const bool gone = co_await runOnFilePool<bool>(std::move(remove));
  if (!gone) throw std::runtime_error("A stored preview could not be removed.");
}

Task<> KorvelThumbnailCache::evictCompatible_(std::string key, int width) {
  forgetWarmKey_(key);
  co_await evict_(key);
  for (const std::string& legacy : legacyKeys_(key, width)) co_await evict_(legacy);
}

Task<> KorvelThumbnailCache::evictSlide(KorvelApi& api, std::string projectId, Json slide, int width, bool grid) {
  const std::string slideId = slide.is_object() && slide.contains("id") ? textOf(slide["id"]) : "";
  const std::string key = slideKey_(api, projectId, slideId, slideSignature(slide), grid);
  if (grid) co_await evict_(key);
  else co_await evictCompatible_(key, width);
}

Task<> KorvelThumbnailCache::evictFile(QString file, int width) {
  co_await evictCompatible_(fileKey_(QFileInfo(file).absoluteFilePath(), width), width);
}

// --- Bookkeeping

void KorvelThumbnailCache::recordLiveSlide_(const std::string& key, bool cover) {
  const std::string prefix = logicalSlidePrefix_(key);
  if (liveKeys_.size() >= kLiveKeys && !liveKeys_.contains(prefix)) liveKeys_.erase(liveKeys_.front().first);
  liveKeys_.assign(prefix, key);
  if (!cover) return;
  auto dropPrefix = [&prefix](std::set<std::string>& keys) {
    for (auto it = keys.begin(); it != keys.end();) {
      if (it->starts_with(prefix)) it = keys.erase(it);
      else ++it;
    }
  };
  dropPrefix(protectedCovers_);
  dropPrefix(protectedCoverFiles_);
  if (protectedCovers_.size() < kProtectedCovers) protectedCovers_.insert(key);
}

void KorvelThumbnailCache::forgetWarmKey_(const std::string& key) {
  warmedSizes_.erase(key);
  warmedFiles_.erase(key);
  for (auto it = warmedFiles_.begin(); it != warmedFiles_.end();) {
    if (it->second == key) {
      warmedSizes_.erase(it->first);
      it = warmedFiles_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace korvel
