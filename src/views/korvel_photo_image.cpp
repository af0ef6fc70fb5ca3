/*
 * Loads a photo's first frame through two queues, the decode queue nested inside the read queue. A
 * load registers its release signal, waits for a read slot, fetches the bytes, waits for a decode
 * slot and hands them to the decoder. The release flag and cache scope are checked again around
 * these waits, so a photo no longer wanted ends in a StateException instead of a frame. Owners are
 * counted in a process-wide table, and the last release sets the signals of the pending loads with
 * an equal key.
 */
#include "views/korvel_photo_image.h"

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/completer.h"
#include "base/format_exception.h"
#include "base/korvel_regex.h"
#include "base/state_exception.h"
#include "linking/korvel_diagnostics.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <set>
#include <unordered_map>
#include <utility>

namespace korvel {

namespace {

std::string withLeadingSlash(const std::string& path) { return path.starts_with('/') ? path : "/" + path; }

std::int64_t elapsedMs(Duration started) { return (appClock().monotonic() - started).count() / 1000; }

// The photo's path is compared with its slash added, so "a/b" matches a focus path of "/a/b".
// Without an api or a focus path nothing is focused.
bool isFocused(const KorvelPhotoImage& photo) {
  const auto& api = photo.api();
  return api && api->reviewFocusPath && *api->reviewFocusPath == withLeadingSlash(photo.path());
}

// One of the two process-wide queues. A job holds its slot until its start function ends,
// whether it succeeded or failed.
class PhotoLoadQueue {
 public:
  explicit PhotoLoadQueue(bool prioritizeFocused) : prioritizeFocused_(prioritizeFocused) {}

  // The job carries a copy of the completer and the caller waits on the other. drain() may already
  // have run the job to its end before the wait begins.
  Task<QImage> run(KorvelPhotoImage key, std::function<Task<QImage>()> start) {
    Completer<QImage> done;
    waiting_.push_back(Job{std::move(key), std::move(start), done});
    drain();
    return done.wait();
  }

  KorvelPhotoImage::QueueState state() const { return {active_, int(waiting_.size())}; }

 private:
  struct Job {
    KorvelPhotoImage key;
    std::function<Task<QImage>()> start;
    Completer<QImage> done;
  };

  void drain() {
    while (!waiting_.empty()) {
      auto focused = std::find_if(waiting_.begin(), waiting_.end(), [](const Job& job) { return isFocused(job.key); });
      // A focused job goes first in both queues, but only the read queue gives it a third slot.
      // With three jobs active even a focused one waits.
      const bool extraSlot = prioritizeFocused_ && focused != waiting_.end() && active_ == 2;
      if (active_ >= 2 && !extraSlot) return;
      // Counted before the job starts, because a job that ends at once gives the slot back from
      // inside runJob.
      ++active_;
      auto chosen = focused != waiting_.end() ? focused : waiting_.begin();
      // Taken out of the deque before it runs: a nested drain() changes `waiting_`, which would
      // invalidate `chosen`.
      Job job = std::move(*chosen);
      waiting_.erase(chosen);
      // Starts at once; a job that ends synchronously drains again from inside.
      runJob(this, std::move(job));
    }
  }

  // Catches whatever the start function or its task throws, so the slot is given back on failure
  // too and the error reaches the waiting caller. `job` is taken by value, which keeps the start
  // function alive while the coroutine is suspended.
  static Task<> runJob(PhotoLoadQueue* queue, Job job) {
    std::exception_ptr failure;
    QImage result;
    try {
      auto starting = job.start();
      result = co_await std::move(starting);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) job.done.fail(failure);
    else job.done.complete(std::move(result));
    --queue->active_;
    queue->drain();
  }

  bool prioritizeFocused_;
  std::deque<Job> waiting_;
  int active_ = 0;
};

PhotoLoadQueue& loads() {
  // Never deleted, so static destruction at process exit cannot remove the queue under a running
  // load.
  static auto* queue = new PhotoLoadQueue(true);
  return *queue;
}

PhotoLoadQueue& decodes() {
  static auto* queue = new PhotoLoadQueue(false);
  return *queue;
}

// Empty until setProcessDecoder fills it; load() then falls back to the worker decoder.
PhotoDecoder& processDecoder() {
  static auto* decoder = new PhotoDecoder();
  return *decoder;
}

// The size to decode at: within the requested box, aspect ratio kept, never larger than stored.
QSize targetSize(QSize stored, QSize requested) {
  // A side of 0 or less is unlimited; the other side alone then sets the scale.
  const int w = std::max(requested.width(), 0);
  const int h = std::max(requested.height(), 0);
  // An unknown stored size comes back unchanged, so the caller does not scale before reading.
  if (!stored.isValid() || stored.isEmpty() || (w == 0 && h == 0)) return stored;
  QSize target;
  if (w > 0 && h > 0) {
    target = stored.scaled(QSize(w, h), Qt::KeepAspectRatio);
  } else if (w > 0) {
    // Stored 4000 x 3000 with a requested width of 1000 and no height gives 1000 x 750.
    target = QSize(w, std::max(1, int(std::lround(double(stored.height()) * w / stored.width()))));
  } else {
    target = QSize(std::max(1, int(std::lround(double(stored.width()) * h / stored.height()))), h);
  }
  // A very long strip scaled into the box rounds its short side to 0, which the reader would take
  // as "no scaling" and decode the whole strip; one pixel is the least a side can keep.
  target = target.expandedTo(QSize(1, 1));
  // Never larger than stored; a side that cannot shrink (a one-pixel strip) does not stop the other.
  if (target.width() > stored.width() || target.height() > stored.height()) return stored;
  return target;
}

}  // namespace

QImage decodeFirstFrame(const QByteArray& bytes, QSize requested) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  QSize stored = reader.size();
  // The 90 degree bit is also set in the 270 degree and the mirrored quarter turns, so this one
  // test covers every transformation that swaps width and height.
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  if (turned) stored.transpose();
  QSize target = targetSize(stored, requested);
  if (target.isValid() && target != stored) {
    // The reader scales before it turns the image, so the size goes back to stored orientation.
    // Stored 4000 x 3000 and turned counts as 3000 x 4000; a 600 x 600 box gives 450 x 600, and
    // the reader is asked for 600 x 450.
    if (turned) target.transpose();
    reader.setScaledSize(target);
  }
  QImage image = reader.read();
  if (image.isNull()) throw FormatException(reader.errorString().toStdString());
  // A reader that could not tell the size beforehand (or ignored the scaled size) gave the frame at
  // its full size: it is scaled into the box now.
  const QSize fit = targetSize(image.size(), requested);
  if (fit != image.size()) image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

Task<QImage> decodeFirstFrameInWorker(QByteArray bytes, QSize requested) {
  // The closure owns the bytes, so they outlive the caller's buffer while the worker runs.
  std::function<QImage()> work = [bytes = std::move(bytes), requested] { return decodeFirstFrame(bytes, requested); };
  return runInShortLivedWorker<QImage>(QStringLiteral("photo-decode"), std::move(work));
}

// The load and the class-wide tables.
struct PhotoLoad {
  using Signal = std::shared_ptr<KorvelPhotoImage::Released>;
  using Signals = std::set<Signal>;

  static std::unordered_map<KorvelPhotoImage, int, KorvelPhotoImageHash>& owners() {
    static auto* table = new std::unordered_map<KorvelPhotoImage, int, KorvelPhotoImageHash>();
    return *table;
  }
  // Holds, for each key, the release signals of its unfinished loads. The set is shared so that a
  // load can tell its own set from a later one.
  static std::unordered_map<KorvelPhotoImage, std::shared_ptr<Signals>, KorvelPhotoImageHash>& pending() {
    static auto* table = new std::unordered_map<KorvelPhotoImage, std::shared_ptr<Signals>, KorvelPhotoImageHash>();
    return *table;
  }

  static void checkScope(const KorvelPhotoImage& key) {
    // release() sets this flag through the pending table; a running step is not interrupted but
    // fails at its next check. A missing api counts as a changed connection.
    if (key.released_->set) throw StateException(kPhotoLeftScreen);
    if (!key.api_ || key.cacheScope_ != key.api_->imageCacheScope()) throw StateException(kPhotoConnectionChanged);
  }

  static Task<QImage> load(KorvelPhotoImage key, QSize requested, PhotoDecoder decode) {
    auto& table = pending();
    auto& entry = table[key];
    if (!entry) entry = std::make_shared<Signals>();
    // Own reference to the set, since the table may change while the load is suspended.
    const std::shared_ptr<Signals> mine = entry;
    mine->insert(key.released_);

    std::exception_ptr failure;
    QImage image;
    try {
      auto loading = queuedLoad(key, requested, std::move(decode));
      image = co_await std::move(loading);
    } catch (...) {
      failure = std::current_exception();
    }
    // Runs after success and failure alike; the error is kept and thrown again only once the table
    // is tidy.
    mine->erase(key.released_);
    if (mine->empty()) {
      auto it = table.find(key);
      // Only this load's own set is taken out; a newer one under an equal key stays.
      if (it != table.end() && it->second == mine) table.erase(it);
    }
    if (failure) std::rethrow_exception(failure);
    co_return image;
  }

  static Task<QImage> queuedLoad(KorvelPhotoImage key, QSize requested, PhotoDecoder decode) {
    // Taken before queueing, so the times reported later include the wait for a slot.
    const Duration started = appClock().monotonic();
    // The closure only calls a coroutine that takes its arguments by value, so the coroutine's
    // frame owns its copies and does not depend on the closure.
    std::function<Task<QImage>()> start = [key, requested, decode, started] {
      return readThenDecode(key, requested, decode, started);
    };
    auto queued = loads().run(key, std::move(start));
    QImage image = co_await std::move(queued);
    co_return image;
  }

  static Task<QImage> readThenDecode(KorvelPhotoImage key, QSize requested, PhotoDecoder decode, Duration started) {
    // A photo released while it waited in the queue fails here, before any bytes are requested.
    checkScope(key);
    const std::int64_t waitMs = elapsedMs(started);
    auto reading = key.api_->imageBytes(key.readPath());
    QByteArray bytes = co_await std::move(reading);
    const std::int64_t bytesMs = elapsedMs(started);
    checkScope(key);
    // The read slot stays taken until the first frame: the decode queue runs inside it.
    std::function<Task<QImage>()> step = [key, bytes, requested, decode, started, waitMs, bytesMs] {
      return firstFrame(key, bytes, requested, decode, started, waitMs, bytesMs);
    };
    // Waiting here with a read slot held cannot block both queues, since a decode job never asks
    // for a read slot. Up to three loads may compete for the two decode slots.
    auto queued = decodes().run(key, std::move(step));
    QImage frame = co_await std::move(queued);
    co_return frame;
  }

  static Task<QImage> firstFrame(KorvelPhotoImage key, QByteArray bytes, QSize requested, PhotoDecoder decode,
                                 Duration started, std::int64_t waitMs, std::int64_t bytesMs) {
    checkScope(key);
    auto decoding = decode(std::move(bytes), requested);
    QImage frame = co_await std::move(decoding);
    try {
      // The photo may have been released during the decode; the finished frame is then dropped.
      checkScope(key);
      const std::int64_t now = elapsedMs(started);
      report(key, waitMs, bytesMs, now);
    } catch (...) {
      // Nothing decoded outlives a failed load.
      frame = QImage();
      throw;
    }
    co_return frame;
  }

  static void report(const KorvelPhotoImage& key, std::int64_t waitMs, std::int64_t bytesMs, std::int64_t now) {
    const auto& api = key.api_;
    if (key.cacheScope_ == api->imageCacheScope() && isFocused(key) && api->reviewFrameHook) {
      // The three times are separate spans: with waitMs 40, bytesMs 140 and now 200 the hook gets
      // 40, 100 and 60.
      api->reviewFrameHook(int(waitMs), int(bytesMs - waitMs), int(now - bytesMs));
    }
    // Applies to unfocused photos too, and measures the whole time since the load was queued.
    if (now >= kSlowFirstFrameMs) {
      // The digest names the photo; the field is called "project" in the log's whitelist.
      KorvelDiagnostics::current()->record(kSlowFirstFrameEvent,
                                           Json{{"project", KorvelDiagnostics::id(key.path_)}, {"elapsed_ms", now}});
    }
  }
};

KorvelPhotoImage::KorvelPhotoImage(std::shared_ptr<KorvelApi> api, std::string path, int attempt)
    : api_(std::move(api)), path_(std::move(path)), attempt_(std::max(attempt, 0)),
      released_(std::make_shared<Released>()) {
  // The scope is fixed at construction; checkScope compares it with the api's current one, so an
  // old key fails once the scope changes.
  if (api_) cacheScope_ = api_->imageCacheScope();
}

KorvelPhotoImage::KorvelPhotoImage(std::shared_ptr<KorvelApi> api, std::string path, int attempt, std::string cacheScope)
    : api_(std::move(api)), path_(std::move(path)), attempt_(std::max(attempt, 0)), cacheScope_(std::move(cacheScope)),
      released_(std::make_shared<Released>()) {}

bool KorvelPhotoImage::operator==(const KorvelPhotoImage& other) const {
  // The api and the release signal take no part: separately made objects with equal fields share
  // one owner count and one pending entry. hash() must use the same three fields.
  return cacheScope_ == other.cacheScope_ && path_ == other.path_ && attempt_ == other.attempt_;
}

std::size_t KorvelPhotoImage::hash() const {
  std::size_t h = std::hash<std::string>()(cacheScope_);
  h = h * 31 + std::hash<std::string>()(path_);
  h = h * 31 + std::hash<int>()(attempt_);
  return h;
}

std::string KorvelPhotoImage::toString() const { return "KorvelPhotoImage(" + path_ + ")"; }

int KorvelPhotoImage::retain() const {
  // A missing entry starts at 0, so the first owner gets 1.
  int& count = PhotoLoad::owners()[*this];
  return ++count;
}

void KorvelPhotoImage::release() const {
  auto& owners = PhotoLoad::owners();
  auto it = owners.find(*this);
  // A missing entry counts as one owner, so a release without a retain also reaches the signalling
  // below. With two owners the first release stores 1 and returns.
  const int count = (it != owners.end() ? it->second : 1) - 1;
  if (count > 0) {
    it->second = count;
    return;
  }
  if (it != owners.end()) owners.erase(it);
  auto& pending = PhotoLoad::pending();
  if (auto loads = pending.find(*this); loads != pending.end()) {
    // The pending entry itself stays; the loads remove it as they end.
    for (const auto& signal : *loads->second) signal->set = true;
  }
}

Task<QImage> KorvelPhotoImage::load(QSize requested, PhotoDecoder decode) const {
  // The caller's decoder comes first, then the process-wide one, then the worker.
  if (!decode) decode = processDecoder() ? processDecoder() : PhotoDecoder(decodeFirstFrameInWorker);
  return PhotoLoad::load(*this, requested, std::move(decode));
}

std::string KorvelPhotoImage::readPath() const {
  static const KorvelRegex& derivedView = korvelPattern<"^(/assets/[a-f0-9-]{36})/view/[a-f0-9-]{36}/(?:1080|1440)$">();
  // A retry of a derived view reads the asset itself: "/assets/<id>/view/<id>/1080" becomes
  // "/assets/<id>" from attempt 1 on. Paths of another form stay as they are.
  if (attempt_ >= 1) {
    if (auto match = derivedView.firstMatch(path_)) return match->group(1);
  }
  return path_;
}

int KorvelPhotoImage::ownerCount(const KorvelPhotoImage& photo) {
  const auto& owners = PhotoLoad::owners();
  auto it = owners.find(photo);
  return it == owners.end() ? 0 : it->second;
}

int KorvelPhotoImage::pendingLoads(const KorvelPhotoImage& photo) {
  const auto& pending = PhotoLoad::pending();
  auto it = pending.find(photo);
  // -1 means no entry at all, as distinct from a count of signals.
  return it == pending.end() ? -1 : int(it->second->size());
}

KorvelPhotoImage::QueueState KorvelPhotoImage::loadQueue() { return loads().state(); }
KorvelPhotoImage::QueueState KorvelPhotoImage::decodeQueue() { return decodes().state(); }

void KorvelPhotoImage::setProcessDecoder(PhotoDecoder decode) { processDecoder() = std::move(decode); }

}  // namespace korvel
