#include "photos/cached_thumbnail.h"

#include "base/process_pool.h"
#include "runtime/short_lived_worker.h"
#include "views/korvel_photo_image.h"
#include "views/scroll_activity.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <unordered_map>

namespace korvel {

namespace {

// Decoded previews, by (hash, size) of their bytes and the target they were decoded for: a view
// built again over the same memory copy shows it without decoding it again; a view of another
// size decodes its own. A few screens' worth.
constexpr std::int64_t kDecodedBytes = 48ll * 1024 * 1024;

struct DecodedKey {
  std::size_t hash;
  qsizetype size;
  CachedThumbnail::Target target;
  bool operator==(const DecodedKey&) const = default;
};
struct DecodedKeyHash {
  std::size_t operator()(const DecodedKey& key) const {
    const CachedThumbnail::Target& t = key.target;
    return key.hash ^ (std::size_t(key.size) << 1) ^ std::size_t(t.width) ^ (std::size_t(t.drawn.width()) << 20) ^
           (std::size_t(t.drawn.height()) << 40) ^ (t.cover ? 0x9e37 : 0) ^ qHash(t.mount.tilt) ^
           (std::size_t(t.mount.margin) << 12);
  }
};

struct DecodedCache {
  std::list<std::pair<DecodedKey, QImage>> entries;  // least recently used first
  std::unordered_map<DecodedKey, std::list<std::pair<DecodedKey, QImage>>::iterator, DecodedKeyHash> index;
  std::int64_t bytes = 0;

  std::optional<QImage> find(const DecodedKey& key) {
    auto it = index.find(key);
    if (it == index.end()) return std::nullopt;
    entries.splice(entries.end(), entries, it->second);
    return it->second->second;
  }
  void put(const DecodedKey& key, const QImage& image) {
    if (index.count(key)) return;
    entries.emplace_back(key, image);
    index[key] = std::prev(entries.end());
    bytes += image.sizeInBytes();
    while (bytes > kDecodedBytes && entries.size() > 1) {
      bytes -= entries.front().second.sizeInBytes();
      index.erase(entries.front().first);
      entries.pop_front();
    }
  }
  void clear() {
    entries.clear();
    index.clear();
    bytes = 0;
  }
};

DecodedCache& decodedCache() {
  static auto* cache = new DecodedCache;
  return *cache;
}

DecodedKey keyOf(const QByteArray& bytes, const CachedThumbnail::Target& target) {
  return {qHash(bytes, 0x6b76), bytes.size(), target};
}

// Pictures decoded, by the thread that decoded them, for measurements.
std::atomic<std::int64_t> uiThreadDecodes{0};
std::atomic<std::int64_t> workerDecodes{0};

QImage decodeAt(const QByteArray& bytes, const CachedThumbnail::Target& target) {
  const QCoreApplication* app = QCoreApplication::instance();
  const bool onUiThread = app && QThread::currentThread() == app->thread();
  (onUiThread ? uiThreadDecodes : workerDecodes).fetch_add(1, std::memory_order_relaxed);
  try {
    return CachedThumbnail::fitted(decodeFirstFrame(bytes, QSize(std::max(1, target.width), 0)), target);
  } catch (...) {
    return QImage();
  }
}

}  // namespace

namespace {
// A picture up to this much smaller than its view is scaled up to it once here: the decode
// width's steps and a view a little taller than the photo leave it a few pixels short, and a
// frame would scale it again every time it draws it. A picture much smaller keeps its size.
constexpr double kMostUpscale = 1.25;


// The card turned about its centre, the picture over its inner part as the view shows it. The
// bounds are as many pixels wider (and taller) than the view on each side, so that its centre
// falls on the view's centre without a half pixel.
// With no picture the view's place is filled with `tile`: a shape under the turn costs its edges,
// where a turned picture is sampled at every pixel it covers.
QImage mountedOnCard(const QImage& picture, QSize drawn, bool cover, const CachedThumbnail::Mount& mount,
                     const QColor& tile = QColor()) {
  const QSizeF card(drawn.width() + 2.0 * mount.margin, drawn.height() + 2.0 * mount.margin);
  const double turn = qDegreesToRadians(mount.tilt);
  const double c = std::abs(std::cos(turn)), s = std::abs(std::sin(turn));
  const auto side = [](double bound, int view) { return view + 2 * int(std::ceil((bound - view) / 2 + 1)); };
  QImage out(side(card.width() * c + card.height() * s, drawn.width()),
             side(card.width() * s + card.height() * c, drawn.height()), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.translate(out.width() / 2.0, out.height() / 2.0);
  painter.rotate(mount.tilt);
  const QRectF outer(QPointF(-card.width() / 2, -card.height() / 2), card);
  const double bw = std::max(0.0, mount.borderWidth);
  const QRectF inner = outer.adjusted(bw, bw, -bw, -bw);
  QPainterPath inside;
  inside.addRoundedRect(inner, std::max(0.0, mount.radius - bw), std::max(0.0, mount.radius - bw));
  painter.setPen(Qt::NoPen);
  if (bw > 0 && qAlpha(mount.border) > 0) {
    QPainterPath ring;
    ring.addRoundedRect(outer, mount.radius, mount.radius);
    painter.fillPath(ring.subtracted(inside), QColor::fromRgba(mount.border));
  }
  painter.fillPath(inside, QColor::fromRgba(mount.fill));
  if (picture.isNull()) {
    painter.fillRect(QRectF(QPointF(-drawn.width() / 2.0, -drawn.height() / 2.0), QSizeF(drawn)), tile);
    return out;
  }
  const QSizeF shown = QSizeF(picture.size()).scaled(QSizeF(drawn), cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  const QRectF box(QPointF(-drawn.width() / 2.0, -drawn.height() / 2.0), QSizeF(drawn));
  painter.setClipRect(box);
  painter.drawImage(QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), picture);
  return out;
}
}  // namespace

QImage CachedThumbnail::fitted(QImage image, const Target& target) {
  if (image.isNull()) return image;
  const QSize drawn = target.drawn;
  if (!drawn.isEmpty()) {
    const QSizeF picture = image.size();
    if (target.cover) {
      // The centre of the picture at the view's shape, scaled to the view (up only a little).
      const double scale = std::max(drawn.width() / picture.width(), drawn.height() / picture.height());
      const QSize kept(std::clamp(int(std::lround(drawn.width() / scale)), 1, image.width()),
                       std::clamp(int(std::lround(drawn.height() / scale)), 1, image.height()));
      if (kept != image.size())
        image = image.copy(QRect(QPoint((image.width() - kept.width()) / 2, (image.height() - kept.height()) / 2), kept));
      if (scale < 1 || (scale > 1 && scale <= kMostUpscale))
        image = image.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
      const double scale = std::min(drawn.width() / picture.width(), drawn.height() / picture.height());
      if (scale < 1 || (scale > 1 && scale <= kMostUpscale))
        image = image.scaled(drawn, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
  }
  if (!drawn.isEmpty() && target.mount.shown()) return mountedOnCard(image, drawn, target.cover, target.mount);
  // The format a frame draws without converting it each time it is uploaded.
  if (!image.hasAlphaChannel() && image.format() != QImage::Format_RGB32)
    image.convertTo(QImage::Format_RGB32);
  else if (image.hasAlphaChannel() && image.format() != QImage::Format_ARGB32_Premultiplied)
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return image;
}

QImage CachedThumbnail::emptyCard(QSize drawn, const Mount& mount, const QColor& tile) {
  if (drawn.isEmpty()) return QImage();
  if (!mount.shown()) {
    QImage plain(drawn, QImage::Format_RGB32);
    plain.fill(tile);
    return plain;
  }
  return mountedOnCard(QImage(), drawn, true, mount, tile);
}

struct CachedThumbnail::Alive {
  bool alive = true;
};

QImage CachedThumbnail::decodeCached(const QByteArray& bytes, const Target& target) {
  const DecodedKey key = keyOf(bytes, target);
  if (auto found = decodedCache().find(key)) return *found;
  QImage image = decodeAt(bytes, target);
  if (!image.isNull()) decodedCache().put(key, image);
  return image;
}

std::optional<QImage> CachedThumbnail::findDecoded(const QByteArray& bytes, const Target& target) {
  return decodedCache().find(keyOf(bytes, target));
}

namespace {

// How much decoding memory copies may take on the UI thread within one frame's time: a view or
// two built in a frame show their picture at once; a screenful built by a scroll would hold the
// frame for tens of milliseconds, so the rest go to the worker.
constexpr std::int64_t kInlineDecodeNs = 3'000'000;
constexpr std::int64_t kInlineWindowMs = 16;

struct InlineDecodeBudget {
  QElapsedTimer window;
  std::int64_t spent = 0;
  bool allows() {
    // The window's length counts the time the thread did other work: a decode that took longer
    // than a frame does not open a new window for the next one.
    if (!window.isValid() || window.nsecsElapsed() - spent >= kInlineWindowMs * 1'000'000) {
      window.start();
      spent = 0;
    }
    return spent < kInlineDecodeNs;
  }
};

}  // namespace

std::optional<QImage> CachedThumbnail::decodeWithinFrame(const QByteArray& bytes, const Target& target) {
  if (auto found = findDecoded(bytes, target)) return found;
  // While the user scrolls every frame builds views: their decodes go to the worker, and the
  // frame only lays out and draws.
  if (KorvelScrollActivity::active()) return std::nullopt;
  static InlineDecodeBudget budget;
  if (!budget.allows()) return std::nullopt;
  QElapsedTimer took;
  took.start();
  QImage image = decodeCached(bytes, target);
  budget.spent += took.nsecsElapsed();
  return image;
}

namespace {

// Decodes run on a few long-lived threads rather than a thread each: a scroll asks for a screenful
// a frame, and a thread made and ended per picture costs the UI thread more than the frame has.
QThreadPool& decodePool() {
  static QThreadPool* pool = newProcessPool(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
  return *pool;
}

// A decode whose view moved on to another photo before its turn came is dropped: it yields a null
// picture, which its view, at another generation by then, never sees.
Task<QImage> decodeInPool(QByteArray bytes, CachedThumbnail::Target target,
                          std::shared_ptr<const std::atomic<bool>> wanted) {
  const DecodedKey key = keyOf(bytes, target);
  if (auto found = decodedCache().find(key)) co_return *found;
  std::function<QImage()> work = [bytes, target, wanted] {
    if (wanted && !wanted->load()) return QImage();
    return decodeAt(bytes, target);
  };
  auto decoding = runInPooledWorker<QImage>(decodePool(), QStringLiteral("preview-decode"), std::move(work));
  QImage image = co_await std::move(decoding);
  if (!image.isNull()) decodedCache().put(key, image);
  co_return image;
}

}  // namespace

Task<QImage> CachedThumbnail::decodeCachedInWorker(QByteArray bytes, Target target) {
  return decodeInPool(std::move(bytes), target, nullptr);
}

CachedThumbnail::Decode CachedThumbnail::laterDecoder() const {
  if (decoders_.later) return decoders_.later;
  return [wanted = wanted_](QByteArray bytes, Target target) { return decodeInPool(std::move(bytes), target, wanted); };
}

void CachedThumbnail::nextWanted() {
  if (wanted_) wanted_->store(false);
  wanted_ = std::make_shared<std::atomic<bool>>(true);
}

void CachedThumbnail::clearDecodedCache() { decodedCache().clear(); }

namespace {
std::int64_t fetchesStarted = 0;
// Load generations are unique in the process, not per machine: a view given a fresh machine for
// another photo must never see the generation its placeholder already reported as painted, or
// the new photo's deferred read would wait for a paint that was already counted.
std::int64_t lastGeneration = 0;
std::int64_t nextGeneration() { return ++lastGeneration; }
}

std::int64_t CachedThumbnail::fetchCount() { return fetchesStarted; }

CachedThumbnail::DecodeCount CachedThumbnail::decodeCount() {
  return {uiThreadDecodes.load(std::memory_order_relaxed), workerDecodes.load(std::memory_order_relaxed)};
}

CachedThumbnail::CachedThumbnail(Config config, Decoders decoders, QObject* parent)
    : QObject(parent), config_(std::move(config)), decoders_(std::move(decoders)), alive_(std::make_shared<Alive>()) {
  if (!decoders_.now) decoders_.now = &CachedThumbnail::decodeWithinFrame;
  start(true, false);
}

CachedThumbnail::~CachedThumbnail() { dispose(); }

void CachedThumbnail::dispose() {
  if (!alive_->alive) return;
  alive_->alive = false;
  generation_ = nextGeneration();
  if (wanted_) wanted_->store(false);
  retry_.reset();
  deferred_ = false;
}

bool CachedThumbnail::retryPending() const { return retry_ && retry_->isActive(); }

void CachedThumbnail::start(bool allowRetry, bool skipCached) {
  if (!alive_->alive) return;
  if (retry_) retry_->stop();
  const std::int64_t generation = generation_ = nextGeneration();
  nextWanted();
  // A forced reload after a decode error keeps the failure view until new bytes decode.
  if (!skipCached) failed_ = false;
  deferred_ = false;
  Bytes bytes = skipCached ? std::nullopt : config_.initialBytes;
  if (bytes) {
    show(generation, std::move(*bytes), true);
    Q_EMIT changed();
    return;
  }
  if (!hasPicture() && allowRetry && !skipCached) {
    // The first load of a new picture waits for the placeholder's first visible paint.
    deferred_ = true;
    deferredAllowRetry_ = allowRetry;
    Q_EMIT changed();
    return;
  }
  Q_EMIT changed();
  runFetch(generation, allowRetry);
}

void CachedThumbnail::painted(std::int64_t generation) {
  if (!deferred_ || generation != generation_) return;
  runFetch(generation, deferredAllowRetry_);
}

void CachedThumbnail::runFetch(std::int64_t generation, bool allowRetry) {
  if (!alive_->alive || generation != generation_) return;
  deferred_ = false;
  if (!config_.fetch) return fail(generation, allowRetry);
  ++fetchesStarted;
  std::weak_ptr<Alive> weak = alive_;
  std::function<bool()> current = [weak, self = this, generation] {
    auto alive = weak.lock();
    return alive && alive->alive && self->generation_ == generation;
  };
  fetchOn(alive_, this, generation, allowRetry, config_.fetch, std::move(current));
}

Task<> CachedThumbnail::fetchOn(std::shared_ptr<Alive> alive, CachedThumbnail* self, std::int64_t generation,
                                bool allowRetry, Fetch fetch, std::function<bool()> current) {
  Bytes bytes;
  bool error = false;
  try {
    auto fetching = fetch(std::move(current));
    bytes = co_await std::move(fetching);
  } catch (...) {
    error = true;
  }
  if (!alive->alive || self->generation_ != generation) co_return;
  if (error || !bytes) co_return self->fail(generation, allowRetry);
  self->show(generation, std::move(*bytes), false);
}

void CachedThumbnail::fail(std::int64_t generation, bool allowRetry) {
  if (!alive_->alive || generation != generation_) return;
  if (allowRetry && config_.retryDelay) {
    if (!retry_) retry_ = appClock().createTimer();
    std::function<void()> fire = [this, generation] {
      if (generation == generation_) start(false, false);
    };
    retry_->start(*config_.retryDelay, false, std::move(fire));
    return;
  }
  failed_ = true;
  Q_EMIT changed();
}

void CachedThumbnail::show(std::int64_t generation, QByteArray bytes, bool now) {
  bytes_ = bytes;
  if (now) {
    std::optional<QImage> image = decoders_.now(bytes, config_.target());
    if (image) {
      if (image->isNull()) return decodeError(generation);
      image_ = std::move(*image);
      imageMounted_ = !config_.drawnSize.isEmpty() && config_.mount.shown();
      failed_ = false;
      return;
    }
    // Not at hand within this frame's time: the worker decodes it.
  }
  // The picture on screen stays until the new one is decoded.
  decodeOn(alive_, this, generation, std::move(bytes), config_.target(), laterDecoder());
}

Task<> CachedThumbnail::decodeOn(std::shared_ptr<Alive> alive, CachedThumbnail* self, std::int64_t generation,
                                 QByteArray bytes, Target target, Decode decode) {
  QImage image;
  try {
    auto decoding = decode(bytes, target);
    image = co_await std::move(decoding);
  } catch (...) {
    image = QImage();
  }
  if (!alive->alive || self->generation_ != generation) co_return;
  if (image.isNull()) {
    self->decodeError(generation);
    Q_EMIT self->changed();
    co_return;
  }
  self->image_ = std::move(image);
  self->imageMounted_ = !target.drawn.isEmpty() && target.mount.shown();
  self->failed_ = false;
  Q_EMIT self->changed();
  // The view was resized while its picture decoded: the picture on screen stays until one for
  // its new size is decoded.
  if (self->config_.target() != target && self->bytes_ && *self->bytes_ == bytes)
    decodeOn(alive, self, generation, std::move(bytes), self->config_.target(), self->laterDecoder());
}

void CachedThumbnail::decodeError(std::int64_t generation) {
  if (generation != generation_) return;
  // The failure view stands in meanwhile, and for good after a second error of this request.
  image_ = QImage();
  bytes_.reset();
  failed_ = true;
  if (invalidated_) return;
  invalidated_ = true;
  const std::string request = config_.requestIdentity;
  std::weak_ptr<Alive> weak = alive_;
  auto afterFrame = [weak, this, generation, request] {
    auto alive = weak.lock();
    if (!alive || !alive->alive || generation != generation_ || request != config_.requestIdentity) return;
    invalidateOn(alive, this, generation, request, config_.invalidate);
  };
  QTimer::singleShot(0, this, std::move(afterFrame));
}

Task<> CachedThumbnail::invalidateOn(std::shared_ptr<Alive> alive, CachedThumbnail* self, std::int64_t generation,
                                     std::string request, Invalidate invalidate) {
  try {
    if (invalidate) {
      auto evicting = invalidate();
      co_await std::move(evicting);
    }
  } catch (...) {
    // An eviction that fails still lets the forced reload try.
  }
  if (!alive->alive || self->generation_ != generation || self->config_.requestIdentity != request) co_return;
  self->start(true, true);
}

void CachedThumbnail::configure(Config next) {
  if (!alive_->alive) return;
  const bool targetChanged = next.target() != config_.target();
  const bool sameRequest = next.requestIdentity == config_.requestIdentity;
  const bool sameDisplay = next.displayIdentity == config_.displayIdentity;
  const bool recover = failed_ && (next.connectionGeneration != config_.connectionGeneration ||
                                   (next.initialBytes && !config_.initialBytes));
  config_ = std::move(next);
  if (targetChanged && sameDisplay && bytes_ && hasPicture()) {
    decodeOn(alive_, this, generation_, *bytes_, config_.target(), laterDecoder());
  }
  if (sameRequest && !recover) return;
  invalidated_ = false;
  if (!sameDisplay) {
    image_ = QImage();
    bytes_.reset();
  }
  start(true, false);
}

}  // namespace korvel
