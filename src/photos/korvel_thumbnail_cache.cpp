/*
 * Serves preview images of slides and local photo files from a bounded memory level, then from a
 * folder on disk, and renders what neither holds. A request enters get_, which answers from
 * memory, joins the demand already open for its key, or starts getBody to try the key's file,
 * fallback keys, a shared grid fetch and a render. Queued renders run one at a time: drain_ picks
 * a job by visibility, scrolling and work budget, and runJob calls drain_ again afterwards. New
 * previews are written beside their final name and renamed, and a trim then runs when due.
 * Coroutines that use the cache after a wait test a copy of alive_ first, because the destructor
 * may have run meanwhile.
 */
#include "photos/korvel_thumbnail_cache.h"

#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/completer.h"
#include "base/korvel_regex.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"
#include "runtime/file_pool.h"
#include "base/api_exception.h"
#include "base/json_values.h"
#include "overlay/model/slide_overlay.h"
#include "photos/korvel_preview_jpeg.h"
#include "runtime/short_lived_worker.h"
#include "runtime/work_budget.h"
#include "views/scroll_activity.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <unistd.h>

namespace korvel {

namespace {

using std::chrono::microseconds;
// Used both for the first wait of a trim that finds the user busy and for each renewed wait in
// noteActivity.
constexpr auto kMaintenanceRetry = std::chrono::milliseconds(250);
// 64 MiB (64 * 1024 * 1024). readPersistentPreview_ treats a larger file as absent instead of
// loading it.
constexpr std::int64_t kMaxPreviewFile = 67'108'864;

// Not owned here. While it is set, instance() returns it and does not build the default cache.
KorvelThumbnailCache* overridden = nullptr;

// The size test must come first: with a shorter text the unsigned subtraction would wrap and
// compare would throw for a position past the end.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The length of a key's "_q4-j84c444_<digits>.jpg" ending, or 0 without one.
std::size_t qualityEnding(const std::string& key) {
  const std::string jpg = ".jpg";
  if (!endsWith(key, jpg)) return 0;
  // Walks back from ".jpg" over the digits, then checks the marker in front of them. With the
  // ending shown above and the digits 1080, the result is 12 + 4 + 4 = 20, which legacyKeys_ cuts
  // off to put another quality and width in its place.
  std::size_t digitsEnd = key.size() - jpg.size();
  std::size_t digitsStart = digitsEnd;
  while (digitsStart > 0 && key[digitsStart - 1] >= '0' && key[digitsStart - 1] <= '9') --digitsStart;
  if (digitsStart == digitsEnd) return 0;
  const std::string marker = std::string("_") + KorvelThumbnailCache::kQuality + "_";
  // The length test guards the subtraction after it, as a key such as "12.jpg" has no room for the
  // marker.
  if (digitsStart < marker.size() || key.compare(digitsStart - marker.size(), marker.size(), marker) != 0) return 0;
  return key.size() - (digitsStart - marker.size());
}

// Each byte goes through uint8_t first, since a signed char of 0x80 or more would otherwise spread
// its sign into the higher bytes. The bytes 1A 02 00 00 give 26 + 512 = 538. The caller must make
// sure that at + 3 lies inside the array.
std::uint32_t littleEndian32(const QByteArray& bytes, int at) {
  return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

// The JSON text of a layer's seven identity values as a list, written in place: the same text
// as the list itself, without copying the layers.
void appendLayerValues(std::string& text, const Json* layer) {
  // A missing layer becomes a bare null, while an empty layer becomes a list of seven nulls, so
  // the two give different signatures.
  if (!layer) {
    text += "null";
    return;
  }
  // The order is part of the hashed text. Reordering, adding or removing a name changes the
  // signature of every slide that has a layer, and previews stored under the old signatures are no
  // longer found by key.
  static const char* const keys[] = {"version", "revision", "request_id", "source_asset",
                                     "rendered_asset", "base_revision", "layers"};
  text += '[';
  bool first = true;
  for (const char* key : keys) {
    if (!first) text += ',';
    first = false;
    auto it = layer->find(key);
    // A missing value still takes its place as null; leaving it out would shift later values and
    // let different layers produce the same text.
    text += it == layer->end() ? std::string("null") : orderedJsonText(*it);
  }
  text += ']';
}

// Removes a folder and what it holds without following or descending into links.
void removeWithoutLinks(const QString& path) {
  QFileInfo info(path);
  // The link test comes first because isDir() follows links and would report a link to a folder as
  // a folder. QFile::remove on a link deletes the link and leaves its target alone.
  if (info.isSymLink() || !info.isDir()) {
    QFile::remove(path);
    return;
  }
  QDir dir(path);
  // Hidden and System entries have to be listed too, as one left behind keeps the folder from
  // being empty and rmdir removes only empty folders.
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
  // exists() and isDir() look through a link, so the separate link test is what refuses a link
  // that points at a real folder.
  QFileInfo info(path);
  return info.exists() && !info.isSymLink() && info.isDir() && ownedByUser(path);
}

}  // namespace

// The record of one disk write, shared by the writer and whoever waits for it. The map drops its
// entry when the write ends, so waiters keep the record alive through their own pointer.
struct KorvelThumbnailCache::PendingWrite {
  Completer<void> done;
  bool finished = false;
};

KorvelThumbnailCache& KorvelThumbnailCache::instance() {
  if (overridden) return *overridden;
  // Built once, at the first call that finds no override. It is held by a raw pointer that nothing
  // here deletes, so its destructor does not run at program exit.
  static KorvelThumbnailCache* cache = [] {
    Environment environment;
    environment.cacheFolder = [] { return PlatformPlugins::instance().folders()->cache(); };
    environment.temporaryFolder = [] { return PlatformPlugins::instance().folders()->temporary(); };
    environment.ownedByUser = [](const QString& path) { return QFileInfo(path).ownerId() == ::getuid(); };
    environment.scrolling = [] { return KorvelScrollActivity::active(); };
    return new KorvelThumbnailCache(std::move(environment));
  }();
  return *cache;
}

void KorvelThumbnailCache::overrideInstance(KorvelThumbnailCache* cache) { overridden = cache; }

KorvelThumbnailCache::KorvelThumbnailCache(Environment environment, KorvelWorkBudget* budget, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      budget_(budget ? budget : &KorvelWorkBudget::instance()) {
  // With no ownership test nothing in the temporary folder counts as the user's, so nothing there
  // is adopted or deleted. cacheFolder gets no default although resolveDirectory calls it
  // unconditionally, so the creator has to supply it; temporaryFolder may stay empty.
  if (!environment_.ownedByUser) environment_.ownedByUser = [](const QString&) { return false; };
  if (!environment_.scrolling) environment_.scrolling = [] { return false; };
  connect(budget_, &KorvelWorkBudget::changed, this, &KorvelThumbnailCache::budgetChanged);
}

// --- Keys

std::string KorvelThumbnailCache::hash_(const std::string& text) { return sha256Hex(text).substr(0, 32); }

std::string KorvelThumbnailCache::textOf(const Json& value) { return value.is_null() ? std::string() : textForm(value); }

// Condenses what a slide's preview looks like into one hash: its asset and the identity values of
// its draft and overlay. An edit that changes one of these leads to a new key, so an outdated
// preview is missed by lookup and needs no explicit removal. A slide that is not an object is
// hashed like an empty record.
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
  // A slide without layers hashes only a short list holding its asset and three nulls. The
  // painting fractions below are left out, so changing them leaves the previews of such slides
  // under their present keys.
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

// Gives scope, project folder, then slide hash, signature, quality and width joined by
// underscores. The ids are hashed, so a slash or other special character in them cannot change the
// folder structure. logicalSlidePrefix_, qualityEnding and the trim's rank take this layout apart
// again and have to change with it.
std::string KorvelThumbnailCache::slideKey_(const std::string& scope, const std::string& projectId,
                                            const std::string& slideId, const std::string& signature, bool grid) {
  return projectPrefix_(scope, projectId) + hash_(slideId) + "_" + signature + "_" + kQuality + "_" +
         std::to_string(grid ? kGridWidth : kFullWidth) + ".jpg";
}

std::string KorvelThumbnailCache::slideKey_(KorvelApi& api, const std::string& projectId, const std::string& slideId,
                                            const std::string& signature, bool grid) {
  return slideKey_(api.imageCacheScope(), projectId, slideId, signature, grid);
}

// Ends in a slash on purpose: get_ cuts a key after its last slash and looks that text up in
// projectDeletions_ and projectGenerations_, so both forms must match exactly.
std::string KorvelThumbnailCache::projectPrefix_(const std::string& scope, const std::string& projectId) {
  return scope + "/p-" + hash_(projectId) + "/";
}

std::string KorvelThumbnailCache::logicalSlidePrefix_(const std::string& key) {
  // Gives the part that is the same for every signature and width of one slide:
  // "s/p-ab/12_sig_q_1080.jpg" becomes "s/p-ab/12_". The search starts behind the last slash, so
  // an underscore in the scope is not taken for the one after the slide hash. A key without such
  // an underscore gives an empty text.
  const std::size_t slash = key.rfind('/');
  const std::size_t underscore = key.find('_', slash == std::string::npos ? 0 : slash + 1);
  return underscore == std::string::npos ? "" : key.substr(0, underscore + 1);
}

// Lists the names the same preview may have under the older quality: the requested width held to
// 96 to 960, then 720 and 360, without repeats. A width of 1080 gives 960, 720 and 360, and a
// width of 720 gives 720 and 360. The signature part of the key is kept, so a fallback still shows
// the same slide state.
std::vector<std::string> KorvelThumbnailCache::legacyKeys_(const std::string& key, int width) {
  std::vector<int> widths;
  for (int w : {std::clamp(width, 96, 960), 720, 360})
    if (std::find(widths.begin(), widths.end(), w) == widths.end()) widths.push_back(w);
  const std::size_t ending = qualityEnding(key);
  std::vector<std::string> keys;
  for (int w : widths) {
    // Without a recognised ending there is nothing to swap, so the key itself is returned.
    if (!ending) keys.push_back(key);
    else keys.push_back(key.substr(0, key.size() - ending) + "_" + kLegacyQuality + "_" + std::to_string(w) + ".jpg");
  }
  return keys;
}

// The key depends on path and width alone, not on the file's content or time. A photo replaced at
// the same path therefore keeps its present key, and evictFile is what drops the preview of the
// earlier content. Callers pass an absolute path so that relative spellings of one file share a
// key.
std::string KorvelThumbnailCache::fileKey_(const QString& absolutePath, int width) {
  return "files/" + hash_(absolutePath.toStdString()) + "_" + kQuality + "_" + std::to_string(width) + ".jpg";
}

std::optional<std::string> KorvelThumbnailCache::sharedGridPath_(bool cloud, const Json& slide,
                                                                 const std::string& projectId, bool grid) {
  // Only a grid request to a cloud library has a shared path. Getting nullopt here is normal and
  // sends the request along the fallback keys instead.
  if (!grid || !cloud || !slide.is_object()) return std::nullopt;
  static const KorvelRegex& version = korvelPattern<"^[a-f0-9]{64}$">();
  static const KorvelRegex& project = korvelPattern<"^[a-f0-9-]{36}$">();
  static const KorvelRegex& slideIdPattern = korvelPattern<"^[a-zA-Z0-9_-]{1,160}$">();
  auto gridIt = slide.find("grid_version");
  if (gridIt == slide.end() || !gridIt->is_string()) return std::nullopt;
  const std::string gridVersion = gridIt->get<std::string>();
  auto idIt = slide.find("id");
  const std::string slideId = idIt == slide.end() ? "" : textOf(*idIt);
  // These patterns let the three values be joined into a path as they are: none of them admits a
  // slash, a dot, a percent sign or a query character.
  if (!version.test(gridVersion) || !project.test(projectId) || !slideIdPattern.test(slideId))
    return std::nullopt;
  return "/projects/" + projectId + "/slides/" + slideId + "/grid-b/" + gridVersion;
}

std::string KorvelThumbnailCache::sharedGridIndexEntry_(const std::string& projectId, const std::string& slideId,
                                                        const std::string& gridVersion) {
  return projectId + "/" + slideId + "/" + gridVersion;
}

// Picks the first step that covers the needed pixels or reaches the allowed width, then caps it at
// that width. For width 500.7, 300 pixels give 360; 600 pixels stop at step 720, because 720 is
// not below 500.7, and the cap makes it 500.
int KorvelThumbnailCache::previewWidth(double width, double pixels) {
  // A width that is not a number needs its own test, since std::clamp would pass it through and
  // converting it to int below is undefined.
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
  // Taking the entry out and putting it back moves it to the recently used end, which
  // storeInMemory_ evicts last. The same bytes return, so memoryBytes_ must stay as it is.
  std::optional<QByteArray> bytes = memoryEntries_.erase(key);
  if (!bytes) return std::nullopt;
  // A lookup without touch, as background requests make, renews neither the file's time nor the
  // entry's place among the small grids.
  if (touch) {
    touch_(key);
    if (smallGrids_.contains(key)) rememberSmallGrid_(key);
  }
  memoryEntries_.put(key, *bytes);
  return bytes;
}

void KorvelThumbnailCache::touch_(const std::string& key) {
  const microseconds now = appClock().sinceEpoch();
  // Repeated hits inside the renewal time end here, so a preview shown again and again does not
  // cause a file operation for each hit.
  if (const auto* last = touchTimes_.find(key); last && now - *last < kTouchRenewal) return;
  touchTimes_.put(key, now);
  while (touchTimes_.size() > kTouchTimes) touchTimes_.erase(touchTimes_.front().first);
  // The file's modification time is what trimming ranks by.
  if (!directoryPath_) return;
  // The time is already noted in touchTimes_ at this point, so a trim can see it even when the
  // folder is not known yet and no file is touched.
  const QString path = *directoryPath_ + "/" + QString::fromStdString(key);
  // The clock counts microseconds and Qt expects milliseconds, hence the division by 1000.
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(now.count() / 1000);
  // Runs on the file pool, perhaps after the cache has gone, so it captures copies and not the
  // cache.
  std::function<void()> touch = [path, time] {
    QFile file(path);
    // The existence test is needed because opening for reading and writing would create a missing
    // file, leaving an empty one under a preview's name.
    if (file.exists() && file.open(QIODevice::ReadWrite)) file.setFileTime(time, QFileDevice::FileModificationTime);
  };
  runOnFilePool<void>(std::move(touch));
}

// Only the mark is bounded here. A grid whose mark falls out keeps its bytes in memory but is
// evicted like an ordinary entry from then on.
void KorvelThumbnailCache::rememberSmallGrid_(const std::string& key) {
  smallGrids_.put(key, true);
  if (smallGrids_.size() > kSmallGrids) smallGrids_.erase(smallGrids_.front().first);
}

// Replaces the entry of a key and then evicts until both the count and the byte limit hold.
// memoryBytes_ has to equal the summed size of the entries, so each removal here and in
// removeMemory_ subtracts what it took out.
void KorvelThumbnailCache::storeInMemory_(const std::string& key, QByteArray bytes, bool grid) {
  smallGrids_.erase(key);
  if (auto old = memoryEntries_.erase(key)) memoryBytes_ -= old->size();
  // The old entry is already gone by now, so bytes too large for memory leave no outdated preview
  // behind under the key.
  if (bytes.size() > kMemoryBytes) return;
  // Taken before the move, after which the array's size can no longer be relied on.
  const qsizetype length = bytes.size();
  memoryEntries_.put(key, std::move(bytes));
  memoryBytes_ += length;
  if (grid && length <= kSmallGridBytes) rememberSmallGrid_(key);
  while (memoryEntries_.size() > kMemoryEntries || memoryBytes_ > kMemoryBytes) {
    // The least recently used entry that is not a small grid, or the oldest of all.
    const std::string* victim = nullptr;
    // Walks from the least recently used end. The entry just stored can itself be the victim when
    // the others are all small grids.
    for (const auto& [candidate, unused] : memoryEntries_.entries()) {
      if (!smallGrids_.contains(candidate)) {
        victim = &candidate;
        break;
      }
    }
    // Copies the key, because victim points into the entry that the erase below destroys.
    const std::string chosen = victim ? *victim : memoryEntries_.front().first;
    smallGrids_.erase(chosen);
    if (auto removed = memoryEntries_.erase(chosen)) memoryBytes_ -= removed->size();
  }
}

// Tries the exact key first and then the older names, so a current preview wins over a fallback
// when both are in memory.
std::optional<QByteArray> KorvelThumbnailCache::compatibleMemory_(const std::string& key, int width) {
  if (auto bytes = memory_(key)) return bytes;
  for (const std::string& legacy : legacyKeys_(key, width))
    if (auto bytes = memory_(legacy)) return bytes;
  return std::nullopt;
}

// Answers at once and starts neither a read nor a render. A grid request that finds no grid image
// accepts the full-size one, or an older form of it, with the same signature.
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

// Collects the keys first and erases afterwards, since erasing during the walk would disturb the
// sequence being walked.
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
  // Looks only at the first and last two bytes: a JPEG opens with FF D8 and closes with FF D9. A
  // file cut short usually lacks the closing pair and is refused, without the cost of decoding it.
  const bool jpeg = bytes.size() >= 4 && std::uint8_t(bytes[0]) == 0xFF && std::uint8_t(bytes[1]) == 0xD8 &&
                    std::uint8_t(bytes[bytes.size() - 2]) == 0xFF && std::uint8_t(bytes[bytes.size() - 1]) == 0xD9;
  return jpeg || validPng_(bytes) || validGridWebp_(bytes);
}

bool KorvelThumbnailCache::validPng_(const QByteArray& bytes) {
  // A PNG closes with the IEND chunk, whose type and four checksum bytes are its last eight bytes.
  // That is why the name is expected eight bytes before the end.
  return bytes.size() >= 36 && std::uint8_t(bytes[0]) == 0x89 && bytes.mid(1, 3) == "PNG" &&
         bytes.mid(bytes.size() - 8, 4) == "IEND";
}

// Stricter than the other two tests, as it also guards what is taken from and sent to the shared
// grid: at most 256 KiB, a plain or extended WebP, and a length that matches the header exactly.
bool KorvelThumbnailCache::validGridWebp_(const QByteArray& bytes) {
  if (bytes.size() < 30 || bytes.size() > 262'144) return false;
  if (bytes.left(4) != "RIFF") return false;
  const QByteArray kind = bytes.mid(8, 8);
  if (kind != "WEBPVP8 " && kind != "WEBPVP8X") return false;
  // The RIFF size field leaves out the first eight bytes, so a file of 1000 bytes must state 992.
  // The sum is made in 64 bits, because a field near the 32-bit limit would wrap.
  return std::int64_t(littleEndian32(bytes, 4)) + 8 == bytes.size();
}

// --- Disk level

Task<QString> KorvelThumbnailCache::baseDirectory() {
  if (directoryPath_) co_return std::as_const(*directoryPath_);
  // Concurrent first uses share one resolution; a failed one is forgotten so the next use retries.
  // The store may go while the first use resolves: nothing of it is read after the wait.
  std::shared_ptr<Completer<QString>> resolution = directory_;
  if (!resolution) {
    resolution = std::make_shared<Completer<QString>>();
    directory_ = resolution;
    // Copied before the wait, since reading the member afterwards would touch a cache that may be
    // gone.
    auto alive = alive_;
    bool resolved = false;
    QString path;
    try {
      path = co_await resolveDirectory();
      resolved = true;
      if (*alive) directoryPath_ = path;
      // Waiters are answered even when the cache has gone; only the members are left alone in that
      // case.
      resolution->complete(path);
    } catch (...) {
      // Clears the shared attempt only if it is still this one, so a newer attempt is not thrown
      // away.
      if (*alive && directory_ == resolution) directory_.reset();
      resolution->fail(std::current_exception());
    }
    // Those who waited on the attempt receive the original error through fail(); the caller that
    // started it receives this one.
    if (!resolved) throw std::runtime_error("The preview folder is not available.");
    co_return path;
  }
  co_return co_await resolution->wait();
}

namespace {

// The oldest preview folder of all goes once the user is idle.
Task<> removeOldestFolder(QPointer<KorvelThumbnailCache> cache, QString oldest, std::function<bool()> scrolling,
                          std::function<bool(const QString&)> owned) {
  // Waits five seconds, then looks every 80 ms until scrolling stops. The QPointer turns null when
  // the cache is destroyed, and it is tested before each scrolling() call because that callback
  // belongs to the cache's environment.
  co_await appClock().sleep(std::chrono::seconds(5));
  while (cache && scrolling()) co_await appClock().sleep(std::chrono::milliseconds(80));
  if (!cache) co_return;
  std::function<void()> work = [oldest, owned] {
    // Ownership and link tests run here, directly before the removal, because five seconds or more
    // have passed since the start.
    if (adoptable(oldest, owned)) removeWithoutLinks(oldest);
  };
  co_await runOnFilePool<void>(std::move(work));
}

}  // namespace

// Finds or makes the preview folder. When it does not exist yet, a folder of the same name in the
// temporary folder is moved into place, so previews stored there stay usable.
Task<QString> KorvelThumbnailCache::resolveDirectory() {
  QString temporary;
  if (environment_.temporaryFolder) temporary = environment_.temporaryFolder();
  const QString target = environment_.cacheFolder() + "/" + kFolderName;
  auto owned = environment_.ownedByUser;
  auto scrolling = environment_.scrolling;
  auto alive = alive_;
  // Returns true only on the run that found no target folder and had a temporary folder to look
  // in. Later runs find the target and skip both the move and the removal of the oldest folder.
  std::function<bool()> work = [target, temporary, owned] {
    if (QFileInfo::exists(target) || temporary.isEmpty()) {
      if (!QDir().mkpath(target)) throw std::runtime_error("The preview folder cannot be made.");
      return false;
    }
    const QString old = temporary + "/" + kFolderName;
    if (adoptable(old, owned)) {
      // rename does not create parent folders, so the parent is made first. If the rename fails,
      // the mkpath below makes an empty folder and previews are rendered anew.
      QDir().mkpath(QFileInfo(target).absolutePath());
      QDir().rename(old, target);
    }
    if (!QDir().mkpath(target)) throw std::runtime_error("The preview folder cannot be made.");
    return true;
  };
  const bool foundTemporary = co_await runOnFilePool<bool>(std::move(work));
  if (foundTemporary && *alive)
    removeOldestFolder(QPointer<KorvelThumbnailCache>(this), temporary + "/korvel_thumbnails", scrolling, owned);
  co_return target;
}

// Waits for the write registered at the time of the call, not for one registered later. Readers
// use it so they do not miss a file about to appear, and evict_ uses it so a late rename does not
// bring a removed file back.
Task<> KorvelThumbnailCache::awaitPendingWrite(std::string key) {
  auto it = pendingWrites_.find(key);
  if (it == pendingWrites_.end()) co_return;
  // Holds its own reference, because writeWith erases the map entry before it wakes the waiters.
  auto pending = it->second;
  if (!pending->finished) co_await pending->done.wait();
}

Task<std::optional<QByteArray>> KorvelThumbnailCache::readPersistentPreview_(std::string key, QString file) {
  auto alive = alive_;
  // A count, not a flag, since two requests may read one fallback file at the same time. The trim
  // leaves a file alone as long as its key is in this map.
  ++readsInProgress_[key];
  std::optional<QByteArray> bytes;
  // The error is kept and rethrown at the end, so the count above is taken back after a failed
  // read as well.
  std::exception_ptr failure;
  try {
    std::function<std::optional<QByteArray>()> work = [file]() -> std::optional<QByteArray> {
      QFileInfo info(file);
      // The size is checked before reading, so a huge file is not loaded, and again afterwards
      // because the file may have changed in between.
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
    // The entry is erased at zero, as the trim asks whether the key is present and does not look
    // at the number.
    if (it != readsInProgress_.end() && --it->second <= 0) readsInProgress_.erase(it);
  }
  if (failure) std::rethrow_exception(failure);
  co_return bytes;
}

Task<> KorvelThumbnailCache::writePersistentPreview_(std::string key, QByteArray bytes, std::function<bool()> current) {
  auto pending = std::make_shared<PendingWrite>();
  // The cache may go while a write waits or runs (the App closing): nothing of it is touched then.
  auto alive = alive_;
  // A later write of the key waits for the earlier one, so the two never share the ".part" file.
  co_await awaitPendingWrite(key);
  if (!*alive) co_return;
  // Registered before the write begins, so that reads, evictions and later writes of the key find
  // it and wait.
  pendingWrites_[key] = pending;
  co_await writeWith(this, key, std::move(bytes), std::move(current), pending);
  if (!*alive) co_return;
  co_await maintainDisk();
}

Task<> KorvelThumbnailCache::writeWith(KorvelThumbnailCache* cache, std::string key, QByteArray bytes,
                                       std::function<bool()> current, std::shared_ptr<PendingWrite> pending) {
  auto alive = cache->alive_;
  try {
    co_await writeFile(cache, key, std::move(bytes), std::move(current));
  } catch (...) {
    // A preview that could not be written is simply rendered again next time.
  }
  // Whatever became of the write (the store may have gone meanwhile), a later write of the key waits
  // for this one and goes on now.
  pending->finished = true;
  if (*alive) {
    auto it = cache->pendingWrites_.find(key);
    // Erases only its own record; an entry that belongs to another write has to stay.
    if (it != cache->pendingWrites_.end() && it->second == pending) cache->pendingWrites_.erase(it);
  }
  // Comes last, so a resumed writer finds the map free for its own record.
  pending->done.complete();
}

// Writes in two steps, first the bytes under a ".part" name and then a rename. A reader therefore
// does not meet a half-written file under the real name, and an interrupted write leaves the
// previous preview in place.
Task<> KorvelThumbnailCache::writeFile(KorvelThumbnailCache* cache, std::string key, QByteArray bytes,
                                       std::function<bool()> current) {
  auto alive = cache->alive_;
  const QString folder = co_await cache->baseDirectory();
  const QString path = folder + "/" + QString::fromStdString(key);
  if (!*alive) co_return;
  const qsizetype length = bytes.size();
  std::function<void()> write = [path, bytes] {
    // Keys contain slashes, so the project's subfolder may still have to be made.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile part(path + ".part");
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    part.write(bytes);
    part.close();
  };
  co_await runOnFilePool<void>(std::move(write));
  if (!*alive) co_return;
  // Counts the bytes even if the file is dropped below; these totals only decide when the next
  // trim is due.
  cache->bytesSinceMaintenance_ += length;
  cache->writesSinceMaintenance_ += 1;
  // Asked between the two steps, so a preview whose project or scope changed during the write does
  // not get its final name. It is evaluated here and not in the file pool work because it reads
  // the cache's maps.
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
}

void KorvelThumbnailCache::noteActivity() {
  // Gives a waiting trim a fresh full wait, so continued activity keeps pushing it back. If none
  // is waiting, nothing is started.
  if (maintenanceTimer_ && maintenanceTimer_->isActive()) maintenanceTimer_->start(kMaintenanceRetry, false, [this] {
      maintainDisk();
    });
}

void KorvelThumbnailCache::budgetChanged() {
  // An owed trim runs when the foreground returns; a waiting one becomes owed in the background.
  if (budget_->foreground()) {
    drain_();
    if (maintenanceDeferred_) maintainDisk();
    return;
  }
  // In the background the retry timers stop, and a waiting trim is remembered as owed. drain_
  // still runs below, because a job with background permission may start there.
  if (drainTimer_) drainTimer_->stop();
  if (pacingTimer_) pacingTimer_->stop();
  if (maintenanceTimer_ && maintenanceTimer_->isActive()) {
    maintenanceTimer_->stop();
    maintenanceDeferred_ = true;
  }
  drain_();
}

Task<> KorvelThumbnailCache::maintainDisk(bool allowBackground) { return maintainWith(this, allowBackground); }

// Brings the folder back under its byte and file limits. It passes three gates first: no other
// trim is running, the budget permits the work, and enough time, bytes or writes have gathered
// since the last one. It then scans on the file pool, ranks the files and deletes from the least
// valuable up.
Task<> KorvelThumbnailCache::maintainWith(KorvelThumbnailCache* cache, bool allowBackground) {
  if (cache->maintaining_) co_return;
  KorvelWorkBudget& budget = *cache->budget_;
  // In the background both the caller and the budget must agree. Otherwise the trim is noted as
  // owed, and budgetChanged runs it when the foreground returns.
  if (!budget.foreground() && !(allowBackground && budget.backgroundProcessingAllowed())) {
    cache->maintenanceDeferred_ = true;
    co_return;
  }
  cache->maintenanceDeferred_ = false;
  if (cache->environment_.scrolling() || budget.interactive() || !budget.canRunOptionalWork(allowBackground)) {
    if (!cache->maintenanceTimer_) cache->maintenanceTimer_ = appClock().createTimer();
    // A timer that is already active is left alone, so a run of finished writes does not keep
    // postponing the trim; only noteActivity does that.
    if (!cache->maintenanceTimer_->isActive())
      cache->maintenanceTimer_->start(kMaintenanceRetry, false, [cache] { cache->maintainDisk(); });
    co_return;
  }
  const microseconds now = appClock().sinceEpoch();
  // One reason is enough. The first call in the cache's life counts as due, because
  // lastMaintenance_ is still empty.
  const bool due = !cache->lastMaintenance_ || now - *cache->lastMaintenance_ >= kMaintenanceInterval ||
                   cache->bytesSinceMaintenance_ >= kMaintenanceBytes ||
                   cache->writesSinceMaintenance_ >= kMaintenanceWrites;
  if (!due) co_return;
  // The counters are reset before the first wait, so writes that finish during this trim count
  // towards the next one.
  cache->lastMaintenance_ = now;
  cache->bytesSinceMaintenance_ = 0;
  cache->writesSinceMaintenance_ = 0;
  cache->maintaining_ = true;
  auto alive = cache->alive_;
  // A snapshot taken by the scan. Changes made after it show up only through the checks on the
  // cache's maps when a batch is chosen.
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
        // Links are neither counted nor deleted, and the iterator does not descend into linked
        // folders without the flag for it.
        if (info.isSymLink() || !info.isFile()) continue;
        // Files still named ".part" do not match, so a write in progress is left out of both the
        // totals and the deletion list.
        if (!path.endsWith(".png") && !path.endsWith(".jpg")) continue;
        // Cutting off the root turns the path back into the key under which the maps know the
        // file.
        found.push_back({path, path.mid(prefix.size()).toStdString(), info.size(),
                         info.lastModified().toMSecsSinceEpoch()});
      }
      return found;
    };
    std::vector<StoredFile> files = co_await runOnFilePool<std::vector<StoredFile>>(std::move(scan));
    if (!*alive) co_return;
    std::int64_t total = 0;
    for (const auto& file : files) total += file.size;
    // Higher ranks are deleted later. Protected covers get 2; files of slides with no known live
    // key, and live files with their grid and older forms, get 1. A file whose slide has a live
    // key with another signature gets 0 and goes first, however recently it was used.
    auto rank = [cache](const std::string& key) {
      if (cache->protectedCovers_.count(key) || cache->protectedCoverFiles_.count(key)) return 2;
      const std::string* live = cache->liveKeys_.find(logicalSlidePrefix_(key));
      if (!live || key == *live) return 1;
      std::string grid = *live;
      // Replaces the nine characters of "_1080.jpg", since recordLiveSlide_ is given the full-size
      // key and the grid image differs only in its width.
      if (auto at = grid.find("_1080.jpg"); at != std::string::npos) grid.replace(at, 9, "_384.jpg");
      if (key == grid) return 1;
      for (const std::string& legacy : legacyKeys_(*live, 1080))
        if (key == legacy) return 1;
      return 0;
    };
    std::vector<std::pair<int, std::size_t>> order;
    for (std::size_t i = 0; i < files.size(); ++i) order.emplace_back(rank(files[i].key), i);
    // Within a rank the longest unused file goes first, as touch_ renews the modification time.
    // The key settles equal times so the order is well defined.
    std::sort(order.begin(), order.end(), [&files](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      if (files[a.second].modified != files[b.second].modified) return files[a.second].modified < files[b.second].modified;
      return files[a.second].key < files[b.second].key;
    });
    std::size_t count = files.size();
    // Deletions go to the file pool in batches of the files the walk chose, so the UI thread
    // does not wait on each one; a file that cannot be deleted stays counted.
    std::size_t next = 0;
    // Protected covers come last in the order but are not exempt: they are deleted too if
    // everything before them was not enough.
    while (next < order.size() && (total > kDiskBytes || count > kDiskFiles)) {
      std::vector<std::size_t> batch;
      std::int64_t plannedTotal = total;
      std::size_t plannedCount = count;
      // Plans with the sizes as if each deletion will succeed, so a batch stops once the limits
      // would be met. With 70 files too many, none skipped and the bytes within their limit, the
      // batches are 64 and 6.
      while (next < order.size() && batch.size() < 64 && (plannedTotal > kDiskBytes || plannedCount > kDiskFiles)) {
        const StoredFile& file = files[order[next++].second];
        const auto touched = cache->touchTime(file.key);
        // Passes over files being written, read or requested, and those touched after this trim
        // began, which the scanned time may not show. They are not looked at again in this run,
        // because next has already moved on.
        if (cache->pendingWrites_.count(file.key) || cache->readsInProgress_.count(file.key) ||
            cache->demands_.count(file.key) || (touched && *touched > now))
          continue;
        batch.push_back(order[next - 1].second);
        plannedTotal -= file.size;
        --plannedCount;
      }
      // Everything left was passed over, so another round could not free anything.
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
  // The early returns inside the try happen only when the cache is gone, so the flag is cleared on
  // each path where the cache still exists. Left set, it would block all later trims.
  if (*alive) cache->maintaining_ = false;
}

// --- Eviction

Task<> KorvelThumbnailCache::evict_(std::string key) {
  // Memory is cleared before the first wait, so getInMemory stops returning the preview at once,
  // even though the file goes later.
  forgetWarmKey_(key);
  removeMemory_([&key](const std::string& candidate) { return candidate == key; });
  auto alive = alive_;
  co_await awaitPendingWrite(key);
  if (!*alive) co_return;
  const QString folder = co_await baseDirectory();
  const QString path = folder + "/" + QString::fromStdString(key);
  // A file that is already missing counts as removed; only one that exists and cannot be deleted
  // makes the eviction throw.
  std::function<bool()> remove = [path] { return !QFile::exists(path) || QFile::remove(path); };
  const bool gone = co_await runOnFilePool<bool>(std::move(remove));
  if (!gone) throw std::runtime_error("A stored preview could not be removed.");
}

Task<> KorvelThumbnailCache::evictCompatible_(std::string key, int width) {
  forgetWarmKey_(key);
  const std::vector<std::string> legacy = legacyKeys_(key, width);
  auto alive = alive_;
  co_await evict_(key);
  // Runs one after another, testing alive each time because evict_ is a member call. An eviction
  // that throws ends the loop and leaves the remaining older forms.
  for (const std::string& older : legacy) {
    if (!*alive) co_return;
    co_await evict_(older);
  }
}

// The signature is worked out from the slide passed in, so callers hand over the slide in the
// state whose preview should go. An already edited slide leads to a different key.
Task<> KorvelThumbnailCache::evictSlide(KorvelApi& api, std::string projectId, Json slide, int width, bool grid) {
  const std::string slideId = slide.is_object() && slide.contains("id") ? textOf(slide["id"]) : "";
  const std::string key = slideKey_(api, projectId, slideId, slideSignature(slide), grid);
  if (grid) co_await evict_(key);
  else co_await evictCompatible_(key, width);
}

// The width is part of the key, so it must be the one given to getOrRenderFile.
Task<> KorvelThumbnailCache::evictFile(QString file, int width) {
  co_await evictCompatible_(fileKey_(QFileInfo(file).absoluteFilePath(), width), width);
}

// --- Bookkeeping

void KorvelThumbnailCache::recordLiveSlide_(const std::string& key, bool cover) {
  const std::string prefix = logicalSlidePrefix_(key);
  // At the limit the oldest slide is forgotten, unless this slide is already listed and only its
  // key changes. The trim then ranks a forgotten slide's files as unknown, not as outdated.
  if (liveKeys_.size() >= kLiveKeys && !liveKeys_.contains(prefix)) liveKeys_.erase(liveKeys_.front().first);
  liveKeys_.assign(prefix, key);
  if (!cover) return;
  // Drops what was protected for the slide's earlier signatures, so one slide does not use up
  // several of the limited places.
  auto dropPrefix = [&prefix](std::set<std::string>& keys) {
    for (auto it = keys.begin(); it != keys.end();) {
      if (it->starts_with(prefix)) it = keys.erase(it);
      else ++it;
    }
  };
  dropPrefix(protectedCovers_);
  dropPrefix(protectedCoverFiles_);
  // When the places are taken the new cover stays unprotected; covers already listed are not
  // pushed out.
  if (protectedCovers_.size() < kProtectedCovers) protectedCovers_.insert(key);
}

void KorvelThumbnailCache::forgetWarmKey_(const std::string& key) {
  warmedSizes_.erase(key);
  warmedFiles_.erase(key);
  // The key can also be the value of other entries, so the whole map is searched and the entries
  // that lead to it go with it.
  for (auto it = warmedFiles_.begin(); it != warmedFiles_.end();) {
    if (it->second == key) {
      warmedSizes_.erase(it->first);
      it = warmedFiles_.erase(it);
    } else {
      ++it;
    }
  }
}


// ===== Retrieval

namespace {

using Bytes = KorvelThumbnailCache::Bytes;

// A requester's test: one that throws counts as false.
bool holds(const std::function<bool()>& test) {
  if (!test) return false;
  try {
    return test();
  } catch (...) {
    return false;
  }
}

// Removes failing tests for good: a requester whose test is false once does not count again, even
// if the test would be true later. Asking a demand whether it is visible or active therefore
// changes it.
bool prune(std::vector<std::function<bool()>>& tests) {
  std::erase_if(tests, [](const std::function<bool()>& test) { return !holds(test); });
  return !tests.empty();
}

std::string textField(const Json& record, const char* key) {
  if (!record.is_object()) return "";
  auto it = record.find(key);
  return it == record.end() ? "" : KorvelThumbnailCache::textOf(*it);
}

// An asset path that can name nothing but a path on the library's own host: no scheme, no
// authority, no query or fragment, no backslash and no "." or ".." step (also when encoded).
std::optional<QString> safeAssetPath(const std::string& asset) {
  std::string path = asset.starts_with("/") ? asset : "/" + asset;
  if (path.find_first_of("\\?#") != std::string::npos) return std::nullopt;
  // Strict mode refuses a malformed path where the tolerant mode would quietly correct it into a
  // different one.
  const QUrl url(QString::fromStdString(path), QUrl::StrictMode);
  if (!url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty() || path.starts_with("//"))
    return std::nullopt;
  // The steps are judged after decoding, so "/a/%2e%2e/b" is seen as "/a/../b" and refused.
  const QString decoded = url.path(QUrl::FullyDecoded);
  for (const QString& segment : decoded.split('/'))
    if (segment == "." || segment == "..") return std::nullopt;
  return decoded;
}

// The common case decided without a URL parser: letters, digits and "/_.-" only (nothing to
// decode, no scheme or authority), and no "." or ".." step.
bool plainAssetPath(const std::string& path) {
  for (char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '_' || c == '.' || c == '-';
    if (!plain) return false;
  }
  std::size_t start = 0;
  // Includes the position just past the last character, so the step behind a final slash is looked
  // at as well. For "/a/.." the steps are an empty one, "a" and "..", and the last one makes it
  // false.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::size_t length = end - start;
    if ((length == 1 && path[start] == '.') || (length == 2 && path.compare(start, 2, "..") == 0)) return false;
    start = end + 1;
  }
  return true;
}

// Takes its arguments by value because nobody waits for it, and they must outlive the caller.
// Errors end here, since there is no one to receive them.
Task<> publishQuietly(std::shared_ptr<KorvelApi> api, std::string path, QByteArray bytes) {
  try {
    auto publishing = api->publishGridPreview(std::move(path), std::move(bytes));
    co_await std::move(publishing);
  } catch (...) {
  }
}

}  // namespace

bool detail::PreviewDemand::visible() { return prune(visibleRequesters); }

bool detail::PreviewDemand::active() {
  // Both lists are pruned before the results are combined; writing the two calls into the
  // condition would skip the second whenever the first is true.
  const bool seen = prune(visibleRequesters);
  const bool background = prune(backgroundRequesters);
  return seen || background;
}

bool detail::PreviewDemand::backgroundAllowed() { return prune(backgroundPermissions); }

void detail::PreviewDemand::add(bool background, std::function<bool()> wanted, std::function<bool()> allowBackground) {
  // Permissions are kept apart from the requesters, so one remaining permission is enough for the
  // whole shared job.
  if (allowBackground) backgroundPermissions.push_back(std::move(allowBackground));
  (background ? backgroundRequesters : visibleRequesters).push_back(std::move(wanted));
}

// What one getOrRender call remembers between its fetch and its render.
struct KorvelThumbnailCache::SlideCall {
  KorvelThumbnailCache* cache = nullptr;
  std::shared_ptr<bool> alive;
  std::shared_ptr<KorvelApi> api;
  Json slide;
  std::string projectId;
  std::optional<std::string> sharedPath;
  std::string scope;
  std::string gridKey;
  bool grid = false;
  bool preparingShared = false;
  bool sharedOnly = false;
  // The shared grid image exactly as received. slideRender and preparedCover compare against its
  // buffer to recognise bytes that need no rendering.
  Bytes sharedBytes;
  // Set when the shared grid answered 404, which tells slideRender to upload its own result.
  bool publish = false;

  bool sourceReady = false;
  std::string sourceAsset;
  std::optional<std::vector<PhotoCallout>> callouts;

  // The photo a render starts from and the callouts painted on it, worked out at first use.
  void resolveSource() {
    if (sourceReady) return;
    // Set before the work, so a slide whose overlay cannot be read is not tried again by the later
    // call from slideRender.
    sourceReady = true;
    try {
      callouts = currentPreviewCallouts(slide);
    } catch (...) {
      callouts.reset();
    }
    const std::string asset = textField(slide, "asset");
    if (!callouts && slide.is_object()) {
      auto overlay = slide.find("overlay");
      if (overlay != slide.end() && overlay->is_object()) {
        auto source = overlay->find("source_asset");
        auto rendered = overlay->find("rendered_asset");
        // A second chance when no current callouts were found: the overlay was made for this very
        // asset and has no rendered image, so its layers are parsed and painted by the render.
        const bool ownAsset = source != overlay->end() && source->is_string() && source->get<std::string>() == asset;
        if (ownAsset && (rendered == overlay->end() || !rendered->is_string())) {
          try {
            auto layers = overlay->find("layers");
            callouts = parseCallouts(layers == overlay->end() ? Json() : *layers, true);
          } catch (...) {
            callouts.reset();
          }
        }
      }
    }
    // With callouts the render starts from the plain asset and paints them. Without them it starts
    // from the asset chosen for display, and an empty one makes slideFetch return nothing.
    if (callouts) {
      sourceAsset = asset;
    } else {
      std::optional<std::string> shown;
      try {
        shown = displayAsset(slide);
      } catch (...) {
      }
      sourceAsset = shown.value_or("");
    }
  }
  bool scopeUnchanged() const { return api->imageCacheScope() == scope; }
};

Task<Bytes> KorvelThumbnailCache::getOrRender(std::shared_ptr<KorvelApi> api, std::string projectId, Json slide,
                                              std::function<bool()> wanted, RenderOptions options) {
  if (!api) co_return std::nullopt;
  const std::string slideId = textField(slide, "id");
  const std::string asset = textField(slide, "asset");
  if (slideId.empty() || asset.empty()) co_return std::nullopt;
  // This width only chooses which fallback names are tried. The render itself uses kGridWidth or
  // kFullWidth.
  const int width = std::clamp(options.targetWidth, 96, 1080);
  auto call = std::make_shared<SlideCall>();
  call->cache = this;
  call->alive = alive_;
  call->api = api;
  // Copied so that edits made by the caller during the waits cannot mix with the signature
  // computed here.
  call->slide = cloneKorvelValue(slide);
  call->projectId = projectId;
  call->grid = options.grid;
  call->preparingShared = options.preparingShared;
  call->sharedOnly = options.sharedOnly;
  // A given signature is used as it stands, so it has to belong to this state of the slide;
  // otherwise the preview is stored under the wrong key.
  const std::string signature = options.signature ? *options.signature : slideSignature(call->slide);
  call->scope = api->imageCacheScope();
  const std::string fullKey = slideKey_(call->scope, projectId, slideId, signature, false);
  call->gridKey = slideKey_(call->scope, projectId, slideId, signature, true);
  const bool cloud = api->korvelCloud();
  call->sharedPath = sharedGridPath_(cloud, call->slide, projectId, options.grid);
  if (options.sharedOnly && !call->sharedPath) co_return std::nullopt;

  std::vector<std::string> fallbacks;
  // With a shared path no older forms are tried, so the request goes on to the shared image.
  // Otherwise a grid request accepts the full-size preview first and then its older forms.
  if (!call->sharedPath) {
    if (options.grid) fallbacks.push_back(fullKey);
    for (const std::string& legacy : legacyKeys_(fullKey, width)) fallbacks.push_back(legacy);
  }
  // Passing nullopt makes slideRender fetch its own bytes; the closure given as renderCover below
  // hands over bytes already fetched.
  Renderer renderer = [call]() -> Task<Bytes> { return slideRender(call, std::nullopt); };
  GetOptions get;
  get.allowBackground = options.allowBackground;
  get.background = options.background;
  get.grid = options.grid;
  get.maximumBackgroundBytes = options.maximumBackgroundBytes;
  get.prefetchShared = options.sharedOnly;
  if (options.grid && cloud) get.fetchCover = [call]() -> Task<Bytes> { return slideFetch(call); };
  get.renderCover = [call](Bytes fetched) -> Task<Bytes> { return slideRender(call, std::move(fetched)); };
  // Copies of a QByteArray share one buffer, so equal data pointers identify the very bytes that
  // slideFetch returned from the shared grid.
  get.preparedCover = [call](const QByteArray& bytes) {
    return call->sharedBytes && call->sharedBytes->constData() == bytes.constData() && *call->sharedBytes == bytes;
  };
  auto retrieval = get_(api, options.grid ? call->gridKey : fullKey, std::move(renderer), std::move(fallbacks),
                        std::move(wanted), std::move(get));
  Bytes result = co_await std::move(retrieval);
  co_return result;
}

// Returns either the ready shared grid image or the source photo to render from, and tells the two
// apart by setting sharedBytes. Errors other than ApiException pass to the caller, which ends
// without a preview.
Task<Bytes> KorvelThumbnailCache::slideFetch(std::shared_ptr<SlideCall> call) {
  if (call->sharedPath && !call->preparingShared) {
    std::optional<int> status;
    bool failed = false;
    try {
      auto reading = call->api->networkBytes(*call->sharedPath);
      QByteArray bytes = co_await std::move(reading);
      // Bytes that do not form an acceptable WebP are ignored, and the source photo is used, with
      // publish left unset.
      if (validGridWebp_(bytes)) {
        call->sharedBytes = bytes;
        co_return bytes;
      }
    } catch (const ApiException& error) {
      failed = true;
      status = error.statusCode();
    }
    if (failed) {
      // A refusal ends the attempt without trying the source photo. Only a 404 marks the result
      // for publishing; other failures fall through to a render that stays local.
      if (status == 401 || status == 403) co_return std::nullopt;
      call->publish = status == 404;
    }
  }
  if (!*call->alive || !call->scopeUnchanged()) co_return std::nullopt;
  KorvelThumbnailCache* cache = call->cache;
  // The shared request may have taken a while, so interest is tested again before the source photo
  // is downloaded. A sharedOnly call also needs someone who is looking at that moment.
  if (call->sharedPath || call->sharedOnly) {
    auto it = cache->demands_.find(call->gridKey);
    if (it == cache->demands_.end()) co_return std::nullopt;
    if (call->sharedPath && !it->second->active()) co_return std::nullopt;
    if (call->sharedOnly && !it->second->visible()) co_return std::nullopt;
  }
  call->resolveSource();
  if (call->sourceAsset.empty()) co_return std::nullopt;
  // A record's asset never reaches another host or climbs out of the library's folders.
  const std::optional<QString> path = safeAssetPath(call->sourceAsset);
  // The decoded path serves only as a check; the request below uses the asset as the record spells
  // it.
  if (!path) co_return std::nullopt;
  auto reading = call->api->imageBytes(call->sourceAsset);
  QByteArray bytes = co_await std::move(reading);
  co_return bytes;
}

Task<Bytes> KorvelThumbnailCache::slideRender(std::shared_ptr<SlideCall> call, Bytes bytes) {
  if (!bytes) {
    auto fetching = slideFetch(call);
    bytes = co_await std::move(fetching);
  }
  if (!*call->alive) co_return std::nullopt;
  // The shared image is already in its final form. Rendering it again would cost time and, if
  // painted callouts apply, draw them a second time.
  if (bytes && call->sharedBytes && bytes->constData() == call->sharedBytes->constData()) co_return bytes;
  call->resolveSource();
  auto rendering = call->cache->render_(call->grid, call->callouts, std::move(bytes), call->grid ? kGridWidth : kFullWidth);
  Bytes rendered = co_await std::move(rendering);
  // Publishes only a result that passes the same WebP test as a downloaded one, and only if the
  // scope is still the one the slide was read under.
  if (call->publish && call->sharedPath && rendered && validGridWebp_(*rendered) && call->scopeUnchanged()) {
    // Published without waiting; a failed publication only means another device renders it too.
    (void)publishQuietly(call->api, *call->sharedPath, *rendered);
  }
  co_return rendered;
}

}  // namespace korvel

namespace korvel {

// One retrieval: the demand it serves and what it checks after every await.
struct KorvelThumbnailCache::GetState {
  std::shared_ptr<bool> alive;
  std::shared_ptr<KorvelApi> api;
  std::string key;
  std::string prefix;
  std::int64_t generation = 0;
  std::optional<std::string> scope;
  Renderer renderer;
  std::vector<std::string> fallbackKeys;
  GetOptions options;
  std::shared_ptr<detail::PreviewDemand> demand;
  // Tells the common end of getBody whether a fetch slot has to be given back.
  bool slotHeld = false;
};

Task<Bytes> KorvelThumbnailCache::get_(std::shared_ptr<KorvelApi> api, std::string key, Renderer renderer,
                                       std::vector<std::string> fallbackKeys, std::function<bool()> wanted,
                                       GetOptions options) {
  if (!wanted) wanted = [] { return true; };
  const std::size_t slash = key.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
  // While the project is listed as being deleted, nothing is read or rendered for it, which would
  // put files back into its folder.
  if (projectDeletions_.count(prefix)) co_return std::nullopt;
  if (auto bytes = memory_(key, !options.background)) co_return bytes;
  // Joins the running retrieval, so many requests for one key cost one render. Each joined
  // requester adds its own test, and the work goes on as long as one of them holds.
  if (auto it = demands_.find(key); it != demands_.end()) {
    auto demand = it->second;
    demand->add(options.background, std::move(wanted), options.allowBackground);
    // The job may have become visible.
    drain_();
    auto waiting = demand->result.wait();
    Bytes shared = co_await std::move(waiting);
    co_return shared;
  }
  auto state = std::make_shared<GetState>();
  state->alive = alive_;
  state->api = api;
  state->key = key;
  state->prefix = prefix;
  auto generation = projectGenerations_.find(prefix);
  state->generation = generation == projectGenerations_.end() ? 0 : generation->second;
  if (api) state->scope = api->imageCacheScope();
  state->renderer = std::move(renderer);
  state->fallbackKeys = std::move(fallbackKeys);
  state->demand = std::make_shared<detail::PreviewDemand>();
  state->demand->add(options.background, std::move(wanted), options.allowBackground);
  state->options = std::move(options);
  // There is no wait between the lookup above and this line, so two requests for one key cannot
  // both start a retrieval.
  demands_[key] = state->demand;
  auto result = state->demand->result;
  (void)getBody(this, state);
  auto waiting = result.wait();
  Bytes bytes = co_await std::move(waiting);
  co_return bytes;
}

// Tries the sources from cheapest to dearest, with done marking that the answer is settled, even
// if it is empty. Each path ends by completing the demand, since the requesters in get_ would
// otherwise wait without end.
Task<> KorvelThumbnailCache::getBody(KorvelThumbnailCache* cache, std::shared_ptr<GetState> state) {
  auto alive = state->alive;
  auto demand = state->demand;
  const GetOptions& options = state->options;
  auto current = [cache, state]() {
    // Must come first, because the tests after it read the cache's maps.
    if (!*state->alive) return false;
    const std::optional<std::string> scope =
        state->api ? std::optional<std::string>(state->api->imageCacheScope()) : std::nullopt;
    if (scope != state->scope) return false;
    auto generation = cache->projectGenerations_.find(state->prefix);
    const std::int64_t now = generation == cache->projectGenerations_.end() ? 0 : generation->second;
    return now == state->generation && !cache->projectDeletions_.count(state->prefix);
  };
  // current says the result still belongs here; needed adds that someone still wants it. Storing a
  // finished render asks only for the first.
  auto needed = [current, demand]() { return current() && demand->active(); };
  Bytes result;
  try {
    const QString folder = co_await cache->baseDirectory();
    // Thrown only to reach the catch below, which clears the result; the requesters then receive
    // nothing, not an error.
    if (!*alive) throw std::runtime_error("The preview store is gone.");
    auto readStored = [cache, folder](std::string key) {
      return cache->readPersistentPreview_(key, folder + "/" + QString::fromStdString(key));
    };
    auto removeStored = [folder](const std::string& key) {
      const QString path = folder + "/" + QString::fromStdString(key);
      std::function<void()> remove = [path] { QFile::remove(path); };
      (void)runOnFilePool<void>(std::move(remove));
    };
    auto finished = [&]() -> bool { return !*alive; };
    bool done = false;

    // 1.-4. The key's own file.
    {
      // Without this wait a preview being written would look missing and be rendered a second
      // time.
      auto pending = cache->awaitPendingWrite(state->key);
      co_await std::move(pending);
      if (finished()) throw std::runtime_error("The preview store is gone.");
      if (!needed()) done = true;
    }
    if (!done) {
      auto reading = readStored(state->key);
      Bytes stored = co_await std::move(reading);
      if (finished()) throw std::runtime_error("The preview store is gone.");
      if (!needed()) {
        done = true;
      } else if (stored && validPreview_(*stored)) {
        // Bytes fetched only for the background are returned but kept out of memory, so warming
        // previews does not push out those on screen.
        if (demand->visible()) {
          cache->touch_(state->key);
          cache->storeInMemory_(state->key, *stored, options.grid);
        }
        result = std::move(stored);
        done = true;
      } else if (stored) {
        // Removed without waiting; the retrieval carries on to the fallbacks and a render in the
        // meantime.
        removeStored(state->key);
      }
    }
    // 5. Older or larger stored forms of the same preview answer without a render.
    for (std::size_t i = 0; !done && i < state->fallbackKeys.size(); ++i) {
      const std::string fallback = state->fallbackKeys[i];
      Bytes found = cache->memory_(fallback, !options.background);
      if (!found) {
        auto pending = cache->awaitPendingWrite(fallback);
        co_await std::move(pending);
        if (finished()) throw std::runtime_error("The preview store is gone.");
        if (!needed()) {
          done = true;
          break;
        }
        auto reading = readStored(fallback);
        Bytes stored = co_await std::move(reading);
        if (finished()) throw std::runtime_error("The preview store is gone.");
        if (stored && validPreview_(*stored)) found = std::move(stored);
        else if (stored && needed()) removeStored(fallback);
      }
      if (found) {
        if (needed()) {
          if (demand->visible()) {
            // Kept under the fallback's own name and not the requested key, so a later request for
            // the key can still find or produce the exact form.
            cache->storeInMemory_(fallback, *found);
            cache->touch_(fallback);
          }
          result = std::move(found);
        }
        // Also reached when the bytes were found but nobody needs them any more; the answer is
        // then empty and no render follows.
        done = true;
      }
    }
    // 6. The cloud's shared grid, a few fetches at a time.
    Bytes fetched;
    if (!done && options.fetchCover && (demand->visible() || options.prefetchShared)) {
      auto acquiring = cache->acquireCoverFetch_();
      co_await std::move(acquiring);
      if (finished()) throw std::runtime_error("The preview store is gone.");
      // Set only after the alive test, as a cache that is gone has no slot to take back.
      state->slotHeld = true;
      // The wait for a slot can be long, so interest is tested again before the network is used.
      if (!needed()) done = true;
      if (!done && (demand->visible() || options.prefetchShared)) {
        auto fetch = options.fetchCover;
        auto fetching = fetch();
        fetched = co_await std::move(fetching);
        if (finished()) throw std::runtime_error("The preview store is gone.");
        // A failed fetch settles the answer when someone is looking or only a prefetch was asked
        // for. If only background requesters are left by then, the ordinary renderer still gets
        // its turn.
        if (!fetched && (options.prefetchShared || demand->visible())) done = true;
      }
      if (!done && !needed()) done = true;
    }
    if (!done) {
      Bytes made;
      // A ready shared image skips the render queue altogether and goes straight to storing.
      if (fetched && options.preparedCover && options.preparedCover(*fetched)) {
        made = fetched;
      } else {
        std::function<Task<Bytes>()> work;
        if (fetched) {
          auto renderCover = options.renderCover;
          Bytes source = fetched;
          work = [renderCover, source]() { return renderCover(source); };
        } else {
          work = state->renderer;
        }
        std::function<bool()> visible = [demand] { return demand->visible(); };
        std::function<bool()> allowed = [current, demand] {
          return current() && demand->active() && demand->backgroundAllowed();
        };
        // Visibility chooses the queue only at this moment. drain_ asks the visible test again
        // later, so a job queued for the background moves ahead once someone looks at it.
        auto queuing = cache->queued_(std::move(work), !demand->visible(), std::move(allowed), options.grid,
                                      std::move(visible), needed);
        made = co_await std::move(queuing);
        if (finished()) throw std::runtime_error("The preview store is gone.");
      }
      // Tests current and not needed: once the render is paid for, the result is stored even if
      // the requesters have left, but not if the project or scope changed.
      if (current() && made && !made->isEmpty()) {
        const bool shown = demand->visible();
        // An unseen result above the caller's limit is handed over without being stored in memory
        // or on disk.
        if (!shown && options.maximumBackgroundBytes && *options.maximumBackgroundBytes < made->size()) {
          result = std::move(made);
        } else {
          if (shown) cache->storeInMemory_(state->key, *made, options.grid);
          // Not awaited, so requesters get their bytes without waiting for the disk. The current
          // test goes along, to be asked again just before the rename.
          auto writing = cache->writePersistentPreview_(state->key, *made, current);
          (void)writing;
          result = std::move(made);
        }
      }
    }
  } catch (...) {
    result.reset();
  }
  if (!*alive) {
    demand->result.complete(std::nullopt);
    co_return;
  }
  if (state->slotHeld) {
    // The slot is given back only here, after any render, so the slots limit fetch and render
    // together and not the download alone.
    state->slotHeld = false;
    cache->releaseCoverFetch_();
  }
  if (auto it = cache->demands_.find(state->key); it != cache->demands_.end() && it->second == demand)
    cache->demands_.erase(it);
  demand->result.complete(result);
}

Task<> KorvelThumbnailCache::acquireCoverFetch_() {
  // A resumed waiter does not raise the count, because releaseCoverFetch_ hands over its slot
  // without lowering it. The destructor also wakes waiters, and getBody then leaves before it
  // marks a slot as held.
  if (coverFetches_ >= kSharedFetchSlots) {
    Completer<void> waiter;
    coverFetchWaiters_.push_back(waiter);
    auto waiting = waiter.wait();
    co_await std::move(waiting);
    co_return;
  }
  ++coverFetches_;
}

void KorvelThumbnailCache::releaseCoverFetch_() {
  if (!coverFetchWaiters_.empty()) {
    // The first waiter inherits the slot.
    Completer<void> next = coverFetchWaiters_.front();
    // Taken out of the queue before it is completed, since completing may resume code that
    // releases or asks for slots itself.
    coverFetchWaiters_.pop_front();
    next.complete();
    return;
  }
  if (coverFetches_ > 0) --coverFetches_;
}

Task<Bytes> KorvelThumbnailCache::render_(bool gridWebp, std::optional<std::vector<PhotoCallout>> callouts, Bytes bytes,
                                          int width) {
  // No source bytes means no preview, so a fetch that returned nothing passes through here without
  // an error.
  if (!bytes || bytes->isEmpty()) co_return std::nullopt;
  try {
    if (renderHook_) {
      // A set hook takes the place of the worker. It is copied first, so the call does not depend
      // on the member during the wait.
      auto hook = renderHook_;
      auto rendering = hook(gridWebp, std::move(callouts), *bytes, width);
      Bytes rendered = co_await std::move(rendering);
      co_return rendered;
    }
    QByteArray source = *bytes;
    // Captures values only, as the worker runs apart from the cache and may still be busy after it
    // has gone.
    std::function<Bytes()> work = [source, callouts, width, gridWebp]() {
      return renderPreviewBytes(source, width, callouts, gridWebp);
    };
    auto rendering = runInShortLivedWorker<Bytes>(kPreviewWorkerName, std::move(work));
    Bytes rendered = co_await std::move(rendering);
    co_return rendered;
  } catch (...) {
    co_return std::nullopt;
  }
}

Task<Bytes> KorvelThumbnailCache::fileRender(QString file, int width) {
  std::function<Bytes()> work = [file, width]() -> Bytes {
    QFile in(file);
    // Thrown inside the worker's task and turned into an empty result by runJob, so an unreadable
    // photo gives no preview and not an error.
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("The photo file cannot be read.");
    const QByteArray bytes = in.readAll();
    return renderPreviewBytes(bytes, width, std::nullopt, false);
  };
  auto rendering = runInShortLivedWorker<Bytes>(kPreviewWorkerName, std::move(work));
  Bytes rendered = co_await std::move(rendering);
  co_return rendered;
}

Task<Bytes> KorvelThumbnailCache::getOrRenderFile(QString file, int width, std::function<bool()> wanted) {
  const QString absolute = QFileInfo(file).absoluteFilePath();
  const std::string key = fileKey_(absolute, width);
  Renderer renderer = [absolute, width]() { return fileRender(absolute, width); };
  // Passes no api, so the scope is empty at the start and at each later test and cannot end the
  // retrieval.
  auto retrieval = get_(nullptr, key, std::move(renderer), legacyKeys_(key, width), std::move(wanted));
  Bytes bytes = co_await std::move(retrieval);
  co_return bytes;
}

}  // namespace korvel

// ===== Scheduling

namespace korvel {

// One waiting render with the tests drain_ asks: wanted decides whether it stays queued, visible
// its priority, and backgroundAllowed whether it may start outside the foreground. Its result must
// be completed once it leaves a queue, because queued_ waits on it.
struct KorvelThumbnailCache::Job {
  std::function<bool()> backgroundAllowed;
  std::function<bool()> visible;
  std::function<bool()> wanted;
  bool grid = false;
  std::function<Task<Bytes>()> work;
  Completer<Bytes> result;

  void discard() const { result.complete(std::nullopt); }
};

// Clears the alive flag before anything else, so coroutines resumed by the completions below see
// that the cache is gone. The queues are moved into locals first, which keeps the walk independent
// of the members. A job already running is in neither queue and completes its own result in
// runJob.
KorvelThumbnailCache::~KorvelThumbnailCache() {
  *alive_ = false;
  // Reads still waiting for a fetch slot or a render turn end now, as reads of a store that is gone;
  // left waiting, they would never end.
  std::deque<Completer<void>> waiters = std::move(coverFetchWaiters_);
  std::deque<std::shared_ptr<Job>> jobs = std::move(foregroundQueue_);
  for (auto& job : backgroundQueue_) jobs.push_back(std::move(job));
  backgroundQueue_.clear();
  for (Completer<void>& waiter : waiters) waiter.complete();
  for (const std::shared_ptr<Job>& job : jobs) job->result.complete(std::nullopt);
}

Task<Bytes> KorvelThumbnailCache::queued_(std::function<Task<Bytes>()> work, bool background,
                                          std::function<bool()> backgroundAllowed, bool grid,
                                          std::function<bool()> visible, std::function<bool()> wanted) {
  auto job = std::make_shared<Job>();
  job->backgroundAllowed = std::move(backgroundAllowed);
  job->visible = std::move(visible);
  job->wanted = std::move(wanted);
  job->grid = grid;
  job->work = std::move(work);
  (background ? backgroundQueue_ : foregroundQueue_).push_back(job);
  // Taken before drain_, which may start the job or discard it at once.
  auto result = job->result;
  drain_();
  auto waiting = result.wait();
  Bytes bytes = co_await std::move(waiting);
  co_return bytes;
}

Task<> KorvelThumbnailCache::runJob(KorvelThumbnailCache* cache, std::shared_ptr<Job> job, bool fromBackground) {
  auto alive = cache->alive_;
  const microseconds start = appClock().monotonic();
  Bytes bytes;
  try {
    auto work = job->work;
    auto running = work();
    bytes = co_await std::move(running);
  } catch (...) {
    bytes.reset();
  }
  // The pause applies only if the job came from the background queue, produced something and still
  // has no one looking. Failed or empty renders cost no pause.
  if (*alive && fromBackground && bytes && !bytes->isEmpty() && !holds(job->visible)) {
    // An invisible render of t is followed by a pause of 3t before the next one.
    const microseconds now = appClock().monotonic();
    // A render of 200 ms asks for a pause of 600 ms, which is then held between kPacingMinimum and
    // kPacingMaximum.
    cache->nextBackgroundStart_ = now + std::clamp(3 * (now - start), kPacingMinimum, kPacingMaximum);
  }
  // Completed while running_ is still set, so a requester that resumes and calls drain_ cannot
  // start a second job; the drain_ at the end does that. The alive test follows because the cache
  // may be gone by then.
  job->result.complete(bytes);
  if (!*alive) co_return;
  cache->running_ = false;
  cache->drain_();
}

void KorvelThumbnailCache::startTimer(std::unique_ptr<Timer>& timer, Duration after) {
  if (!timer) timer = appClock().createTimer();
  // An active timer keeps its time, so frequent calls of drain_ do not push the retry further
  // away.
  if (timer->isActive()) return;
  timer->start(after, false, [this] { drain_(); });
}

// Starts at most one job, and is called whenever something may have changed: a new job, a new
// requester, a finished render, a timer or the budget. It drops unwanted jobs, decides whether
// work may run now, then picks by priority.
void KorvelThumbnailCache::drain_() {
  if (running_) return;
  std::vector<std::shared_ptr<Job>> dropped;
  for (auto* queue : {&foregroundQueue_, &backgroundQueue_}) {
    std::deque<std::shared_ptr<Job>> kept;
    for (auto& job : *queue) {
      if (holds(job->wanted)) kept.push_back(job);
      else dropped.push_back(job);
    }
    // The queues are put right before any result is completed, as those completions may enter this
    // method again.
    queue->swap(kept);
  }
  // Completing a result resumes its requesters, which may drain in turn.
  for (const auto& job : dropped) job->discard();
  // running_ is tested a second time because such a nested call may already have started a job.
  if (running_ || (foregroundQueue_.empty() && backgroundQueue_.empty())) return;

  const bool foreground = budget_->foreground();
  std::shared_ptr<Job> allowed;
  if (!foreground) {
    for (auto* queue : {&foregroundQueue_, &backgroundQueue_}) {
      for (const auto& job : *queue) {
        if (holds(job->backgroundAllowed)) {
          allowed = job;
          break;
        }
      }
      if (allowed) break;
    }
    // No timer is set here: outside the foreground the next attempt comes from budgetChanged or
    // another request.
    if (!allowed || !budget_->canRunOptionalWork(true)) return;
  }
  std::shared_ptr<Job> shownBackground;
  // A job queued for the background that somebody now looks at is exempt from the pause between
  // unseen renders.
  for (const auto& job : backgroundQueue_) {
    if (holds(job->visible)) {
      shownBackground = job;
      break;
    }
  }
  std::shared_ptr<Job> shownGrid;
  for (auto* queue : {&foregroundQueue_, &backgroundQueue_}) {
    for (const auto& job : *queue) {
      if (job->grid && holds(job->visible)) {
        shownGrid = job;
        break;
      }
    }
    if (shownGrid) break;
  }
  // A visible grid job runs while scrolling, but nothing runs while the user holds an interaction.
  if (foreground &&
      (budget_->activeInteractions() >= 1 || (!shownGrid && (environment_.scrolling() || budget_->interactive())))) {
    // Tries again shortly instead of waiting for a signal, since the end of scrolling does not
    // call this method.
    startTimer(drainTimer_, kDrainRetry);
    return;
  }
  const microseconds now = appClock().monotonic();
  // The pause holds back only unseen background jobs; a foreground job, a visible one or one
  // allowed outside the foreground starts at once.
  if (!foregroundQueue_.empty() || shownBackground || allowed || now >= nextBackgroundStart_) {
    if (pacingTimer_) pacingTimer_->stop();
    // Outside the foreground only the permitted job may run. Otherwise a visible grid image comes
    // first, then the oldest foreground job, then a visible background job, then the oldest unseen
    // one.
    std::shared_ptr<Job> job = allowed    ? allowed
                               : shownGrid ? shownGrid
                               : !foregroundQueue_.empty() ? foregroundQueue_.front()
                               : shownBackground ? shownBackground
                                                 : backgroundQueue_.front();
    bool fromBackground = false;
    if (auto it = std::find(foregroundQueue_.begin(), foregroundQueue_.end(), job); it != foregroundQueue_.end()) {
      foregroundQueue_.erase(it);
    } else if (auto at = std::find(backgroundQueue_.begin(), backgroundQueue_.end(), job); at != backgroundQueue_.end()) {
      backgroundQueue_.erase(at);
      // Records where the job was queued and not whether it is visible now; runJob asks about
      // visibility after the render.
      fromBackground = true;
    }
    // Set before the job starts, so a drain_ reached from inside it returns at once.
    running_ = true;
    (void)runJob(this, job, fromBackground);
    return;
  }
  // Only invisible background jobs, and the pause after the last one is not over.
  startTimer(pacingTimer_, nextBackgroundStart_ - now);
}

bool KorvelThumbnailCache::previewWorkPending() const {
  // Jobs waiting in the background queue do not count as pending, but a background job that is
  // already running does.
  return running_ || coverFetches_ > 0 || !foregroundQueue_.empty();
}

// ===== Local libraries

bool KorvelThumbnailCache::allowsDesktopLoopbackPreviews(const std::string& base, bool hasHandler,
                                                         bool localHandlingOff, const std::string& token) {
  if (localHandlingOff || hasHandler || QString::fromStdString(token).trimmed().isEmpty()) return false;
  // Compares the whole text, so another port, another spelling of the host or a trailing slash
  // gives false.
  return base == "http://127.0.0.1:8787" || base == "http://[::1]:8787";
}

bool KorvelThumbnailCache::usesDesktopLoopback_(KorvelApi& api) {
  return allowsDesktopLoopbackPreviews(api.base, api.localStore != nullptr, api.remoteWorkspace, api.token);
}

bool KorvelThumbnailCache::canPrepareLocalLibrary(KorvelApi& api) {
  // The library must be answered locally both for its project list and for its assets, unless the
  // loopback rule above applies.
  return (api.handlesLocally("/projects") && api.handlesLocally("/assets/preview.png")) || usesDesktopLoopback_(api);
}

bool KorvelThumbnailCache::canPrepareLocalAsset(KorvelApi& api, const std::string& asset) {
  const std::string path = asset.starts_with("/") ? asset : "/" + asset;
  if (!path.starts_with("/assets/")) return false;
  // Ordinary paths skip the URL parser. Others are parsed, and the folder is tested again on the
  // decoded form, because encoded characters can make it differ from the written one.
  if (!plainAssetPath(path)) {
    const std::optional<QString> decoded = safeAssetPath(path);
    if (!decoded || !decoded->startsWith("/assets/")) return false;
  }
  return api.handlesLocally(path) || usesDesktopLoopback_(api);
}

// Renders the full-size preview of a finished slide ahead of need, for local libraries only. False
// covers a slide that does not qualify, too much work in progress, and a result that is out of
// date or failed.
Task<bool> KorvelThumbnailCache::prepareCompletedSlide(std::shared_ptr<KorvelApi> api, std::function<bool()> valid,
                                                       bool cover, std::string projectId, Json slide) {
  if (!api || !slide.is_object()) co_return false;
  auto status = slide.find("status");
  auto id = slide.find("id");
  auto asset = slide.find("asset");
  if (status == slide.end() || !status->is_string() || status->get<std::string>() != "complete") co_return false;
  if (id == slide.end() || !id->is_string() || id->get<std::string>().empty()) co_return false;
  if (asset == slide.end() || !asset->is_string()) co_return false;
  if (!canPrepareLocalLibrary(*api) || !canPrepareLocalAsset(*api, asset->get<std::string>())) co_return false;

  Json copy = cloneKorvelValue(slide);
  const std::string scope = api->imageCacheScope();
  const std::string signature = slideSignature(copy);
  const std::string key = slideKey_(scope, projectId, textOf(copy["id"]), signature, false);
  // A second call for the same slide state waits for the first one's answer and does not start the
  // work again.
  if (auto it = completedSlideWork_.find(key); it != completedSlideWork_.end()) {
    auto waiting = it->second->wait();
    const bool answer = co_await std::move(waiting);
    co_return answer;
  }
  // At the limit the request is turned down, not queued; the caller may ask again later.
  if (completedSlideWork_.size() >= kCompletedSlideWork) co_return false;
  KorvelWorkBudget* budget = budget_;
  auto alive = alive_;
  // Tests alive first and refers to the budget through a copied pointer, so it can be called after
  // the cache has gone.
  std::function<bool()> current = [alive, api, scope, valid, budget] {
    return *alive && api->imageCacheScope() == scope && canPrepareLocalLibrary(*api) && holds(valid) &&
           (budget->foreground() || budget->backgroundProcessingAllowed());
  };
  if (!current()) co_return false;
  // Recorded before the render, so a trim that follows the write already ranks this file as live
  // and the slide's earlier signatures as outdated.
  recordLiveSlide_(key, cover);
  auto done = std::make_shared<Completer<bool>>();
  // Registered before the work starts, since the work ends by erasing this entry.
  completedSlideWork_[key] = done;
  (void)prepareSlideWork(this, done, api, valid, current, projectId, std::move(copy), signature, key);
  auto waiting = done->wait();
  const bool answer = co_await std::move(waiting);
  co_return answer;
}

Task<> KorvelThumbnailCache::prepareSlideWork(KorvelThumbnailCache* cache, std::shared_ptr<Completer<bool>> done,
                                              std::shared_ptr<KorvelApi> api, std::function<bool()> valid,
                                              std::function<bool()> current, std::string projectId, Json slide,
                                              std::string signature, std::string key) {
  auto alive = cache->alive_;
  bool answer = false;
  try {
    RenderOptions options;
    options.signature = signature;
    options.targetWidth = kFullWidth;
    // Marks the request as background, so the preview goes to disk but stays out of memory unless
    // somebody else is looking at the same key.
    options.background = true;
    options.allowBackground = [current, valid] { return current() && holds(valid); };
    auto rendering = cache->getOrRender(api, projectId, std::move(slide), current, std::move(options));
    Bytes bytes = co_await std::move(rendering);
    if (*alive && bytes && current()) {
      // getOrRender returns before the file is written, so the write is awaited here. The trim
      // comes after it, with background work allowed because the app may have left the foreground
      // by then.
      auto writing = cache->awaitPendingWrite(key);
      co_await std::move(writing);
      if (*alive && current()) {
        auto trimming = cache->maintainDisk(true);
        co_await std::move(trimming);
        // Asked once more at the end, so a change of scope or a lost interest during the trim
        // turns the answer into false.
        answer = *alive && current();
      }
    }
  } catch (...) {
    answer = false;
  }
  if (*alive) {
    auto it = cache->completedSlideWork_.find(key);
    // Erased before the answer is given, so a caller that asks again at once starts new work
    // instead of waiting on a finished entry.
    if (it != cache->completedSlideWork_.end() && it->second == done) cache->completedSlideWork_.erase(it);
  }
  done->complete(answer);
}

}  // namespace korvel
