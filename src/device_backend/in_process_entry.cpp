/*
 * Answers requests to the on-device library and decides what a request must wait for before its
 * route runs. Journal calls queue on one chain, photo imports and generations queue per key, and a
 * few POST routes run under a background lease; the rest go straight to the route. A chain is kept
 * as its newest completer: a caller stores its own before its first wait, then waits for the one
 * it replaced, so arrival order is kept. The remaining code reads photos on the file pool with
 * reused buffers, gathers export images and saves completion batches by revision. Coroutines that
 * receive the library as a shared pointer keep it alive until they end.
 */
#include "device_backend/mobile_korvel.h"

#include "base/api_exception.h"
#include "base/file_system_exception.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_state.h"
#include "overlay/model/export_border_repair.h"
#include "overlay/model/export_images.h"
#include "overlay/model/slide_overlay.h"
#include "base/sha256.h"
#include "runtime/file_pool.h"
#include "store/file_digest_index.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <array>
#include <exception>
#include <string_view>

namespace korvel {

namespace {

// Compared with the end of the path, so the ids in front do not matter:
// "/projects/p1/overlays/suggest" matches the first entry.
constexpr std::array<std::string_view, 5> kLeasedEndings = {
    "/overlays/suggest", "/scenarios/plan", "/references/analyze", "/additional-photos", "/regenerate-copy",
};

// The three prefixes match with any method, so a read of the journal also waits for the writes
// queued before it. A path ending in "/delete" counts only as a POST.
bool journalRequest(const std::string& method, const std::string& path) {
  return path.starts_with("/network/edit-journal") || path.starts_with("/network/deletions") ||
         path.starts_with("/project-archive") || (method == "POST" && path.ends_with("/delete"));
}

bool leasedRequest(const std::string& method, const std::string& path) {
  if (method != "POST") return false;
  return std::any_of(kLeasedEndings.begin(), kLeasedEndings.end(),
                     [&path](std::string_view ending) { return path.ends_with(ending); });
}

// Two digits at least: 7 gives "07", 12 stays "12" and 123 stays "123".
std::string padded(std::size_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return digits;
}

}  // namespace

// "/products" and "/projects" have no closing slash, so they match the bare collection as well as
// what lies below it. "/project-archive" needs its own entry because it does not begin with
// "/projects".
bool MobileKorvel::handles(const std::string& path) const {
  if (path.starts_with("/network/")) return true;
  for (const char* exact : {"/caption/settings", "/creator/profile", "/overlays/tasks", "/config"})
    if (path == exact) return true;
  for (const char* prefix : {"/products", "/tiktok/", "/projects", "/project-archive", "/assets/"})
    if (path.starts_with(prefix)) return true;
  return false;
}

// Without a source id the absolute folder stands in, so that two libraries in different folders
// still get different identities.
std::optional<std::string> MobileKorvel::imageStoreIdentity() const {
  const std::string source = sourceId();
  if (!source.empty()) return "library:" + source;
  return utf8(QDir(directory_).absolutePath());
}

// Requests come here after their queueing or lease, so a test hook sees them in the order the real
// route would. The hook branch returns at once, because its arguments have been moved from.
Task<Json> MobileKorvel::route_(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) {
  if (entryTestHooks_.route)
    return entryTestHooks_.route(std::move(method), std::move(path), std::move(body), std::move(query));
  return request_(std::move(method), std::move(path), std::move(body), std::move(query));
}

Task<Json> MobileKorvel::import_(Json body) {
  if (entryTestHooks_.importPhotos) return entryTestHooks_.importPhotos(std::move(body));
  return importOwnPhotos(std::move(body));
}

// The object must be owned by a shared pointer, or shared_from_this throws. The arguments travel
// by value because a coroutine can outlive its caller's variables.
Task<Json> MobileKorvel::request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) {
  return requestEntryOn(shared_from_this(), std::move(method), std::move(path), std::move(body), std::move(query));
}

// The order of the tests decides the treatment, and a request gets one wrapper at most. A POST
// ending in "/delete" is caught by the journal test first and reaches none of the others.
Task<Json> MobileKorvel::requestEntryOn(std::shared_ptr<MobileKorvel> self, std::string method, std::string path,
                                        Body body, std::optional<KorvelQuery> query) {
  if (journalRequest(method, path)) {
    Task<Json> running = journalOn(self, std::move(method), std::move(path), std::move(body), std::move(query));
    co_return co_await std::move(running);
  }
  if (method == "POST" && path == "/projects/import-photos") {
    // A body of another kind becomes a null Json, and the import itself has to deal with it.
    Json json = std::holds_alternative<Json>(body) ? std::get<Json>(body) : Json();
    std::weak_ptr<MobileKorvel> weak = self;
    std::function<Task<Json>()> action = [weak, json]() -> Task<Json> {
      auto library = weak.lock();
      if (!library) throw ApiException(device_text::kLibraryClosed);
      return library->import_(json);
    };
    // All imports share this one key, so they run one after another, while generations under other
    // keys go on beside them.
    Task<Json> running = serializedOn(self, "photo-import", std::move(action));
    co_return co_await std::move(running);
  }
  if (method == "POST" && path.ends_with("/generate")) {
    // The leading slash yields an empty first segment: "/projects/p1/generate" splits into "",
    // "projects", "p1", "generate", so segments[2] is the project id used as the key.
    const std::vector<std::string> segments = routeSegments(path);
    // A shorter path (the linked router calls in directly) has no project to key on.
    if (segments.size() >= 3) {
      std::weak_ptr<MobileKorvel> weak = self;
      // Shared, because std::function copies its callable: copies of the action then point to one
      // request instead of duplicating the body.
      auto call = std::make_shared<std::tuple<std::string, std::string, Body, std::optional<KorvelQuery>>>(
          method, path, std::move(body), std::move(query));
      std::function<Task<Json>()> action = [weak, call]() -> Task<Json> {
        auto library = weak.lock();
        if (!library) throw ApiException(device_text::kLibraryClosed);
        auto& [m, p, b, q] = *call;
        // Passed as plain names, so route_ gets copies and the shared tuple stays whole.
        return library->route_(m, p, b, q);
      };
      Task<Json> running = serializedOn(self, segments[2], std::move(action));
      co_return co_await std::move(running);
    }
  } else if (leasedRequest(method, path)) {
    Task<Json> running = leasedOn(self, std::move(method), std::move(path), std::move(body), std::move(query));
    co_return co_await std::move(running);
  }
  Task<Json> direct = self->route_(std::move(method), std::move(path), std::move(body), std::move(query));
  co_return co_await std::move(direct);
}

// With requests A, B and C in a row, B waits for A's completer and C for B's. Reading the old
// completer and storing the new one happen without a wait between them, so two requests cannot
// pick the same predecessor.
Task<Json> MobileKorvel::journalOn(std::shared_ptr<MobileKorvel> self, std::string method, std::string path, Body body,
                                   std::optional<KorvelQuery> query) {
  std::shared_ptr<Completer<void>> predecessor = self->journalChain_;
  auto mine = std::make_shared<Completer<void>>();
  self->journalChain_ = mine;
  if (predecessor) co_await predecessor->wait();
  Json result;
  std::exception_ptr failure;
  try {
    Task<Json> running = self->route_(std::move(method), std::move(path), std::move(body), std::move(query));
    result = co_await std::move(running);
  } catch (...) {
    // Held back so that the chain is moved on first. An exception leaving here directly would keep
    // the later requests waiting for a completer that nobody completes.
    failure = std::current_exception();
  }
  // A later request may have put its own completer here; clearing that one would let the next
  // request overtake it.
  if (self->journalChain_ == mine) self->journalChain_.reset();
  mine->complete();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

Task<Json> MobileKorvel::leasedOn(std::shared_ptr<MobileKorvel> self, std::string method, std::string path, Body body,
                                  std::optional<KorvelQuery> query) {
  // Booked before the route runs: a refused lease fails the request before any route work.
  Task<std::shared_ptr<BackgroundLease>> acquiring =
      BackgroundGeneration::coordinator().acquire({.localProcessing = true, .onInterrupted = nullptr,
                                                   .requireLocalParent = false});
  std::shared_ptr<BackgroundLease> lease = co_await std::move(acquiring);
  Json result;
  std::exception_ptr failure;
  try {
    Task<Json> running = self->route_(std::move(method), std::move(path), std::move(body), std::move(query));
    result = co_await std::move(running);
  } catch (...) {
    // A catch block may not contain co_await, so the error is kept until the lease has been
    // released and is thrown again after that.
    failure = std::current_exception();
  }
  Task<> releasing = lease->release();
  co_await std::move(releasing);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// Joins the chains that requestEntryOn uses: an action given a project's id waits behind the
// generate requests of that project.
Task<Json> MobileKorvel::serializedGeneration(std::string key, std::function<Task<Json>()> action) {
  return serializedOn(shared_from_this(), std::move(key), std::move(action));
}

// Works as journalOn does, but with one chain per key, so actions under different keys do not wait
// for each other.
Task<Json> MobileKorvel::serializedOn(std::shared_ptr<MobileKorvel> self, std::string key,
                                      std::function<Task<Json>()> action) {
  // Copied out of the map, since the predecessor erases its entry if nothing replaced it and the
  // map can change during the wait.
  std::shared_ptr<Completer<void>> predecessor;
  if (auto found = self->generationChains_.find(key); found != self->generationChains_.end())
    predecessor = found->second;
  auto mine = std::make_shared<Completer<void>>();
  self->generationChains_[key] = mine;
  if (predecessor) co_await predecessor->wait();
  Json result;
  std::exception_ptr failure;
  try {
    Task<Json> running = action();
    result = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  // Only the action that stored the entry removes it, and only when nothing replaced it.
  if (auto found = self->generationChains_.find(key); found != self->generationChains_.end() && found->second == mine)
    self->generationChains_.erase(found);
  mine->complete();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

namespace {

// A digest recorded earlier, with the file stamp it was taken under. It counts only while the file
// still has that stamp.
struct KnownDigest {
  std::string stamp;
  std::string digest;
};

// A missing file, or one that is not a regular file, counts as changed.
bool keptStamp(const QString& file, const std::string& stamp) {
  const auto status = readKorvelFileStatus(file);
  return status && status->regular && korvelFileStamp(*status) == stamp;
}

// A transfer reads its photos one after another, each into a buffer of a few megabytes. A new one
// from the allocator every time costs a page fault and the zeroing of every 4 KiB of it, and its
// unmapping once sent: several times the copy itself. So the buffers of the last reads are kept a
// while, and one that nobody else holds any more (its upload went) takes the next read.
class ReadBuffers {
 public:
  // A buffer of `size` bytes that nobody else holds.
  QByteArray take(qint64 size) {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      // Only this list holds it, and only this list could share it again.
      if (!it->isDetached()) continue;
      QByteArray bytes = std::move(*it);
      kept_.erase(it);
      // Old contents are not cleared. The reader overwrites them and then trims the buffer to the
      // length it really read.
      bytes.resize(size);
      return bytes;
    }
    return QByteArray(size, Qt::Uninitialized);
  }
  // Kept for a later read once its reader and whoever it went to let go of it.
  void keep(const QByteArray& bytes) {
    if (bytes.capacity() > kLargest) return;
    std::lock_guard lock(mutex_);
    // This shares the data instead of copying it. While the reader still holds its own QByteArray
    // the buffer is not detached, and take passes over it.
    kept_.push_back(bytes);
    qint64 held = 0;
    for (const QByteArray& b : kept_) held += b.capacity();
    // The oldest go first. With buffers of 20 MiB the fifth brings the total to 100 MiB, above the
    // limit of 96, so one is dropped and 80 MiB stay. A dropped buffer still in use lives on with
    // its user.
    while (kept_.size() > kMost || held > kMostBytes) {
      held -= kept_.front().capacity();
      kept_.pop_front();
    }
  }
  void clear() {
    std::lock_guard lock(mutex_);
    kept_.clear();
  }

 private:
  // A transfer's two image workers hold four at most (each its upload and its read ahead), so a
  // few more are always free for the next read.
  static constexpr std::size_t kMost = 6;
  static constexpr qint64 kLargest = qint64(32) << 20;
  static constexpr qint64 kMostBytes = qint64(96) << 20;
  std::mutex mutex_;
  std::deque<QByteArray> kept_;
};

// Allocated once and not destroyed, so a pool thread that still reads while the process exits does
// not meet a dead object.
ReadBuffers& readBuffers() {
  static ReadBuffers* buffers = new ReadBuffers;
  return *buffers;
}

// The kept buffers go once reads stopped for a while (on the event loop of the thread that read first).
void releaseReadBuffersWhenIdle() {
  static QTimer* idle = [] {
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setInterval(2000);
    QObject::connect(timer, &QTimer::timeout, [] { readBuffers().clear(); });
    return timer;
  }();
  // A QTimer can be started only from its own thread, so calls from other threads leave the
  // countdown as it is. Starting it again restarts the two seconds, which therefore count from the
  // latest such read.
  if (idle->thread() == QThread::currentThread()) idle->start();
}

// On the file pool. Each block is hashed right after it is read, while it is still in the cache.
DigestedBytes readDigested(const QString& file, const std::optional<KnownDigest>& known) {
  constexpr qint64 kBlock = 256 * 1024;
  // A matching stamp lets the read skip hashing for now. The stamp is checked again after the
  // read, since the file can change in between.
  const bool vouched = known && keptStamp(file, known->stamp);
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    throw FileSystemException("Cannot read " + utf8(file) + ": " + utf8(f.errorString()));
  const qint64 expected = std::max<qint64>(f.size(), 0);
  QByteArray bytes = readBuffers().take(expected);
  Sha256 hash;
  qint64 length = 0;
  while (length < expected) {
    // A file of 600 KiB is read as 256, 256 and 88 KiB.
    const qint64 n = f.read(bytes.data() + length, std::min(kBlock, expected - length));
    if (n < 0) throw FileSystemException("Cannot read " + utf8(file) + ": " + utf8(f.errorString()));
    // The file got shorter while it was read. The loop ends here and the resize below cuts off the
    // part that was not filled.
    if (n == 0) break;
    if (!vouched) hash.add(bytes.constData() + length, std::size_t(n));
    length += n;
  }
  bytes.resize(length);
  // A file that grew while it was read: the rest as well.
  if (const QByteArray rest = f.readAll(); !rest.isEmpty()) {
    if (!vouched) hash.add(rest.constData(), std::size_t(rest.size()));
    bytes += rest;
  }
  // Kept while this function still holds the bytes, so no other read can take the buffer until the
  // caller has let go of it too.
  readBuffers().keep(bytes);
  if (!vouched) return {std::move(bytes), hash.finishHex()};
  // Changed while it was read: what was read is hashed after all.
  if (!keptStamp(file, known->stamp)) return {bytes, Sha256::hexOf(bytes.constData(), std::size_t(bytes.size()))};
  // The stamp was the same before and after the read, so the recorded digest belongs to these
  // bytes.
  return {std::move(bytes), known->digest};
}

}  // namespace

Task<DigestedBytes> MobileKorvel::digestedBytes(std::string path) {
  if (!path.starts_with("/assets/")) {
    Task<DigestedBytes> reading = LocalImageStore::digestedBytes(std::move(path));
    co_return co_await std::move(reading);
  }
  // Drops the leading slash: "/assets/p1/a.png" becomes "assets/p1/a.png", which is also the key
  // in the info cache.
  const std::string assetPath = path.substr(1);
  const QString file = asset(assetPath);
  std::optional<KnownDigest> known;
  // A SHA-256 in hex has 64 characters; a record without a digest of that length is ignored and
  // the file is hashed. The values are copied here, so the pool thread does not touch the cache.
  if (const Json* record = assetInfoCache.find(assetPath, false); record && text(*record, "digest").size() == 64)
    known = KnownDigest{text(*record, "stamp"), text(*record, "digest")};
  Task<DigestedBytes> reading = runOnFilePool<DigestedBytes>([file, known] { return readDigested(file, known); });
  DigestedBytes read = co_await std::move(reading);
  releaseReadBuffersWhenIdle();
  co_return read;
}

Task<QByteArray> MobileKorvel::bytes(std::string path) {
  std::shared_ptr<MobileKorvel> self = shared_from_this();
  if (path.starts_with("/assets/")) {
    const QString file = asset(std::string_view(path).substr(1));  // a query is outside the path rule
    // On the file pool: a photo of 20 MB read on the UI thread would stall it.
    Task<QByteArray> reading = runOnFilePool<QByteArray>([file] {
      QFile f(file);
      if (!f.open(QIODevice::ReadOnly))
        throw FileSystemException("Cannot read " + utf8(file) + ": " + utf8(f.errorString()));
      return f.readAll();
    });
    co_return co_await std::move(reading);
  }
  const QUrl url(qtext(path));
  // Split while still percent-encoded, so that an encoded slash inside a project id does not make
  // an extra segment. The id is decoded further down.
  const std::vector<std::string> parts = routeSegments(utf8(url.path(QUrl::FullyEncoded)));
  if (parts.size() != 4 || parts[1] != "projects" || parts[3] != "export")
    throw ApiException(device_text::kImageUnavailable);
  // Stays empty when no slide is named, which exportSlides can tell apart from a list.
  // "?slide_ids=a&slide_ids=b" collects both ids in order.
  std::optional<std::vector<std::string>> ids;
  bool originals = false;
  const QUrlQuery query(url);
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
    if (key == "slide_ids") {
      if (!ids) ids.emplace();
      ids->push_back(utf8(value));
    } else if (key == "originals" && value == "true") {
      originals = true;
    }
  }
  const std::string projectId = utf8(QUrl::fromPercentEncoding(QByteArray::fromStdString(parts[2])));
  Task<QByteArray> exporting = exportOn(self, projectId, std::move(ids), originals);
  co_return co_await std::move(exporting);
}

Task<QByteArray> MobileKorvel::exportOn(std::shared_ptr<MobileKorvel> self, std::string projectId,
                                        std::optional<std::vector<std::string>> ids, bool originals) {
  // Read what the archive needs before the first wait; nothing holds the stored record after it.
  const Json& project = self->project(projectId);
  const bool demo = truth(project, "demo");
  const Json slides = cloneKorvelValue(arr(field(project, "slides")));
  const std::vector<Json> chosen = exportSlides(slides, ids);
  // What an image needs after the first wait, copied so that no reference into the project
  // remains.
  struct Entry {
    std::string name;
    std::string number;
    QString file;
    bool present;
  };
  std::vector<Entry> entries;
  for (const Json& slide : chosen) {
    // The number counts within the whole project, not within the choice: exporting the third and
    // fifth slides gives 3 and 5.
    std::size_t position = 0;
    for (std::size_t i = 0; i < slides.size(); ++i)
      if (korvelJsonValuesEqual(field(slides[i], "id"), field(slide, "id"))) {
        position = i + 1;
        break;
      }
    Entry entry{exportFileName(position, demo), padded(position), QString(), false};
    if (const std::optional<std::string> display = displayAsset(slide, originals)) {
      entry.file = self->asset(*display);
      entry.present = QFileInfo::exists(entry.file);
    }
    entries.push_back(std::move(entry));
  }
  std::vector<ExportImage> images;
  images.reserve(entries.size());
  for (const Entry& entry : entries) {
    QFile f(entry.file);
    // One missing image fails the whole export, and the message names its slide number. A slide
    // without a picture to show was left as not present above and ends here too.
    if (!entry.present || !f.open(QIODevice::ReadOnly))
      throw ApiException("Image " + entry.number + " is unavailable. Refresh the project and try again.");
    QByteArray bytes = f.readAll();
    f.close();
    Task<QByteArray> repairing = repairExportBorders(std::move(bytes));
    QByteArray repaired = co_await std::move(repairing);
    images.push_back(ExportImage{entry.name, std::move(repaired)});
  }
  Task<QByteArray> encoding = encodeExportImages(std::move(images));
  co_return co_await std::move(encoding);
}

Task<> MobileKorvel::settleCompletionBatch(bool changedProjects) {
  return settleOn(shared_from_this(), changedProjects);
}

Task<> MobileKorvel::settleOn(std::shared_ptr<MobileKorvel> self, bool changedProjects) {
  // With revision and saved revision both at 4, a change makes it 5 and leads to a save. If that
  // save throws, the saved revision stays at 4, so the next call tries again even without a new
  // change.
  if (changedProjects) ++self->completionRevision_;
  const std::int64_t revision = self->completionRevision_;
  if (self->savedCompletionRevision_ < revision) {
    Task<> committing = self->persist();
    co_await std::move(committing);
    // Another call may have saved a newer revision during the wait, and the mark must not go
    // backwards.
    self->savedCompletionRevision_ = std::max(self->savedCompletionRevision_, revision);
  }
}

}  // namespace korvel
