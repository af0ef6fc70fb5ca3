/*
 * Runs the account page: sign-in, device linking, sign-out, the balance, the paid-job request and
 * the cloud photo strip. Each user action is a static coroutine that launch() passes through
 * runOn(), which allows one at a time and turns failures into the page's message; most talk to the
 * server through request(). The photo list becomes a CloudPhotosModel, where show() sets the range
 * of tiles wanted, pump() starts reads up to a limit, and each finished read enters a cache
 * bounded in bytes and starts the next. Coroutines hold guarded pointers and must test them after
 * a wait, since the page or model may be gone by then.
 */
#include "cloud/account_page.h"

#include "base/clock.h"
#include "base/completer.h"
#include "base/korvel_path.h"
#include "base/korvel_regex.h"
#include "base/preview_defer.h"
#include "base/process_pool.h"
#include "cloud/account_port.h"
#include "cloud/cloud_session.h"
#include "cloud/timed_exchange.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace korvel {

namespace {

constexpr std::int64_t kJsonReplyLimit = 4 * 1024 * 1024;
constexpr std::int64_t kPhotoReplyLimit = 40 * 1024 * 1024;

const char* const kTimeoutText = "The server took too long. Try again.";
const char* const kGenericText = "Could not reach your Korvel account. Try again.";

// A failure whose text the page has already shown.
struct ShownFailure : std::runtime_error {
  ShownFailure() : std::runtime_error("shown") {}
};

QString qtext(const std::string& s) { return QString::fromStdString(s); }

std::string trimmed(const QString& s) { return s.trimmed().toStdString(); }

}  // namespace

// A timeout surfaces as AccountPageTimeout, a type of its own, so that runOn() can tell a slow
// server from other failures and show a different text.
Task<HttpReply> accountPageExchange(std::shared_ptr<HttpClient> client, HttpRequest request, std::int64_t bodyLimit) {
  return timedExchange(std::move(client), std::move(request),
                       TimedExchangeLimits{.time = kAccountPageRequestLimit,
                                           .bodyBytes = bodyLimit,
                                           .timeout = [] { return std::make_exception_ptr(AccountPageTimeout()); }});
}

// The three functions hold a guarded pointer, so they may outlive the session. Once it is gone, a
// read gives no token and a write or removal ends at once without an error.
AccountPageKeychain sessionKeychainOf(CloudSession& session) {
  QPointer<CloudSession> s(&session);
  AccountPageKeychain k;
  k.read = [s]() -> Task<std::optional<std::string>> {
    if (!s) return []() -> Task<std::optional<std::string>> { co_return std::nullopt; }();
    return s->readSavedSessionItem();
  };
  k.write = [s](std::string token) -> Task<> {
    if (!s) return []() -> Task<> { co_return; }();
    return s->writeSavedSessionItem(std::move(token));
  };
  k.remove = [s]() -> Task<> {
    if (!s) return []() -> Task<> { co_return; }();
    return s->deleteSavedSessionItem();
  };
  return k;
}

// ---- cloud photos

namespace {

QThreadPool& tileDecodes() {
  static QThreadPool* pool = newProcessPool(2);
  return *pool;
}

// The photo decoded as a tile of `pixels` (cloudTileOf) with corners `corner` round; an empty
// `pixels` decodes at 350 px wide (the opened photo). Null when the bytes do not decode.
QImage decodeCloudPhoto(const QByteArray& bytes, QSize pixels, int corner) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size comes from the photo's header, before its pixels are decoded, which lets the reader
  // scale while decoding. When the format does not tell it, the photo is decoded whole.
  const QSize size = reader.size();
  if (pixels.isEmpty()) {
    // Only wider photos are reduced; a narrow one keeps its own size. The height is held at 1 or
    // more, because a very flat photo would round to 0: 8000 by 8 at a width of 350 gives 0.35.
    if (size.isValid() && size.width() > kCloudPhotoDecodeWidth)
      reader.setScaledSize(QSize(kCloudPhotoDecodeWidth,
                                 std::max(1, int(std::lround(double(size.height()) * kCloudPhotoDecodeWidth / size.width())))));
    return reader.read();
  }
  if (size.isValid()) {
    // The larger ratio makes the photo cover the tile on both sides. A 1600 by 800 photo for a 200
    // by 200 tile has ratios 0.125 and 0.25, so it is decoded at 400 by 200 and cloudTileOf()
    // crops the rest. A photo that is too small is left for cloudTileOf() to enlarge.
    const double scale = std::max(double(pixels.width()) / size.width(), double(pixels.height()) / size.height());
    if (scale < 1)
      reader.setScaledSize(QSize(std::max(pixels.width(), int(std::ceil(size.width() * scale))),
                                 std::max(pixels.height(), int(std::ceil(size.height() * scale)))));
  }
  return cloudTileOf(reader.read(), pixels, corner);
}

const char* const kCornerKey = "korvel-tile-corner";

// How much of each pixel of a rounded corner `radius` pixels wide (the top left one) is inside it,
// drawn once a radius.
QImage cornerCoverage(int radius) {
  static std::mutex guard;
  static std::map<int, QImage> made;
  // Tiles are decoded on pool threads, so two may ask for the same radius at once. The lock covers
  // both the map and the drawing.
  const std::lock_guard<std::mutex> lock(guard);
  QImage& coverage = made[radius];
  if (coverage.isNull()) {
    coverage = QImage(radius, radius, QImage::Format_Alpha8);
    coverage.fill(0);
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The rectangle is three radii wide, so its other corners fall outside the picture and only
    // the top left arc is drawn.
    painter.drawRoundedRect(QRectF(0, 0, 3.0 * radius, 3.0 * radius), radius, radius);
  }
  return coverage;
}

std::string tileKey(std::size_t index) { return std::to_string(index); }

}  // namespace

QImage cloudTileOf(QImage image, QSize pixels, int corner) {
  if (image.isNull() || pixels.isEmpty()) return image;
  const double scale = std::max(double(pixels.width()) / image.width(), double(pixels.height()) / image.height());
  // Scales when the image is larger than needed on both sides or too small on either. The sizes
  // are rounded up and never go below the tile, so the crop that follows cannot reach past an
  // edge.
  if (scale < 1 || image.width() < pixels.width() || image.height() < pixels.height())
    image = image.scaled(QSize(std::max(pixels.width(), int(std::ceil(image.width() * scale))),
                               std::max(pixels.height(), int(std::ceil(image.height() * scale)))),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Cuts the middle out: a 400 by 200 image for a 200 by 200 tile is copied from x = 100.
  if (image.size() != pixels)
    image = image.copy(QRect(QPoint((image.width() - pixels.width()) / 2, (image.height() - pixels.height()) / 2), pixels));
  // Rounding the corners needs this format: it reads pixels as 32-bit values and scales colour and
  // alpha alike, which is right only for premultiplied colour.
  image.convertTo(QImage::Format_ARGB32_Premultiplied);
  roundCloudTileCorners(image, corner);
  return image;
}

void roundCloudTileCorners(QImage& image, int corner) {
  // Half of each side is the limit, so the four corners never overlap. With a larger radius some
  // pixels would be multiplied twice.
  const int radius = std::min({corner, image.width() / 2, image.height() / 2});
  if (radius <= 0) return;
  const QImage coverage = cornerCoverage(radius);
  const auto times = [](QRgb pixel, int alpha) {
    // Adding 127 before the division rounds to the nearest value. Full coverage leaves a channel
    // as it was, and 200 at coverage 128 gives (25600 + 127) / 255 = 100.
    const auto part = [alpha](int channel) { return (channel * alpha + 127) / 255; };
    return qRgba(part(qRed(pixel)), part(qGreen(pixel)), part(qBlue(pixel)), part(qAlpha(pixel)));
  };
  const int last = image.width() - 1;
  for (int y = 0; y < radius; ++y) {
    const uchar* inside = coverage.constScanLine(y);
    // One quarter serves all four corners: row y is mirrored to the bottom and column x to the
    // right.
    for (const int row : {y, image.height() - 1 - y}) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
      for (int x = 0; x < radius; ++x) {
        line[x] = times(line[x], inside[x]);
        line[last - x] = times(line[last - x], inside[x]);
      }
    }
  }
  // The corner asked for is stored, not the limited radius, so a reader can compare it with its
  // own request. A picture that was not rounded carries no mark and reads as 0.
  image.setText(QString::fromLatin1(kCornerKey), QString::number(corner));
}

int cloudTileCorner(const QImage& image) { return image.text(QString::fromLatin1(kCornerKey)).toInt(); }

CloudPhotosModel::CloudPhotosModel(std::string origin, std::shared_ptr<HttpClient> client, std::string token,
                                   const Json& list, QObject* parent)
    : QObject(parent), origin_(std::move(origin)), client_(std::move(client)), token_(std::move(token)) {
  for (const Json& entry : arr(list)) {
    // Skipped entries take no place, so an index here counts the kept photos and not the entries
    // of the list. Tile keys, watchers and reads all use this index.
    if (!entry.is_object()) continue;
    Photo photo;
    photo.id = text(entry, "id");
    photo.caption = qtext(text(entry, "caption"));
    photos_.push_back(std::move(photo));
  }
}

CloudPhotosModel::~CloudPhotosModel() {
  // Reads of a page that went away stop on the wire.
  for (auto& [index, cancel] : reading_) cancel.complete();
  if (openRead_) openRead_->complete();
}

bool CloudPhotosModel::usableId(const std::string& id) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,160}$"));
  return pattern.match(qtext(id)).hasMatch();
}

QString CloudPhotosModel::captionAt(int index) const {
  return index < 0 || std::size_t(index) >= photos_.size() ? QString() : photos_[std::size_t(index)].caption;
}

QString CloudPhotosModel::stateAt(int index) const {
  return index < 0 || std::size_t(index) >= photos_.size() ? QString() : photos_[std::size_t(index)].state;
}

void CloudPhotosModel::watch(int index, CloudTileWatcher* watcher) { watchers_.emplace(index, watcher); }

void CloudPhotosModel::unwatch(int index, CloudTileWatcher* watcher) {
  auto [from, to] = watchers_.equal_range(index);
  // Several watchers may share an index, and one call removes one registration of this watcher.
  for (auto it = from; it != to; ++it)
    if (it->second == watcher) {
      watchers_.erase(it);
      return;
    }
}

void CloudPhotosModel::changedTile(std::size_t index) {
  auto [from, to] = watchers_.equal_range(int(index));
  if (from == to) return;
  // The watchers are copied first because tileChanged() may call watch() or unwatch(), and an
  // erased entry would leave the loop with an invalid iterator.
  std::vector<CloudTileWatcher*> told;
  for (auto it = from; it != to; ++it) told.push_back(it->second);
  for (CloudTileWatcher* watcher : told) {
    // One told before may have stopped watching another.
    auto [stillFrom, stillTo] = watchers_.equal_range(int(index));
    if (std::any_of(stillFrom, stillTo, [watcher](const auto& entry) { return entry.second == watcher; }))
      watcher->tileChanged();
  }
}

void CloudPhotosModel::load() {
  for (std::size_t i = 0; i < photos_.size(); ++i)
    // Another id could reach a path other than the photo's: it is never sent.
    if (!usableId(photos_[i].id)) {
      photos_[i].state = QStringLiteral("broken");
      changedTile(i);
    }
}

void CloudPhotosModel::show(int first, int last, double position, double speed, int width, int height, int corner) {
  // The content's own motion, whatever moved it: a flick tells its speed, a drag of a bar or
  // jumps one after another do not.
  motion_.moved(position);
  // If the content stops without another call to show(), only this timer can lift the deferral and
  // let the reads start.
  if (previewDeferred({motion_.speed()})) waitUntilStill();
  flung_ = speed;
  const int end = int(photos_.size()) - 1;
  // With no photos, end is -1: first becomes 0 and last -1, an empty range for which pump() starts
  // nothing.
  first = std::clamp(first, 0, std::max(0, end));
  last = std::min(last, end);
  const bool deferred = previewDeferred({speed, motion_.speed()});
  const QSize pixels(std::max(1, width), std::max(1, height));
  corner = std::max(0, corner);
  // Scrolling calls this often, so a call that changes neither the range, the deferral nor the
  // tile's shape ends here and leaves the cache order and the reads alone.
  if (first == shownFirst_ && last == shownLast_ && deferred == deferred_ && pixels == pixels_ && corner == corner_)
    return;
  if ((pixels != pixels_ || corner != corner_) && pixels_.isValid()) {
    // Kept tiles of another size would be scaled as they are drawn: they are read again.
    for (auto& [index, cancel] : reading_) {
      // A completed signal makes the read's callback drop its result, so a tile of the old size
      // cannot arrive later. The photo's state needs no reset, since it stays "loading" during a
      // read.
      cancel.complete();
      ++readsCancelled_;
    }
    reading_.clear();
    std::vector<std::size_t> dropped;
    for (const auto& [key, image] : tiles_.entries()) dropped.push_back(std::stoul(key));
    // The cache and its byte count are emptied before watchers are told, so one that asks for its
    // image at once gets none instead of the old size.
    tiles_.clear();
    tileBytes_ = 0;
    for (std::size_t index : dropped) {
      photos_[index].state = QStringLiteral("loading");
      changedTile(index);
    }
  }
  shownFirst_ = first;
  shownLast_ = last;
  deferred_ = deferred;
  pixels_ = pixels;
  corner_ = corner;
  // The range wanted is the shown one plus as many tiles again on each side. With 100 photos and
  // 20 to 29 shown, screen is 10 and tiles 10 to 39 are wanted; at the ends of the list the range
  // is cut short.
  const int screen = std::max(0, last - first + 1);
  wantFirst_ = std::max(0, first - screen);
  wantLast_ = last < first ? -1 : std::min(end, last + screen);
  for (auto it = reading_.begin(); it != reading_.end();) {
    if (wanted(it->first)) {
      ++it;
      continue;
    }
    // A read that left the wanted range is cancelled and taken out of the map, which frees its
    // slot for a tile nearer to view.
    it->second.complete();
    ++readsCancelled_;
    it = reading_.erase(it);
  }
  // The shown tiles are the most recently used, so a trim drops those far away first.
  for (int i = wantFirst_; i <= wantLast_; ++i)
    if (std::optional<QImage> image = tiles_.erase(tileKey(std::size_t(i)))) tiles_.put(tileKey(std::size_t(i)), std::move(*image));
  pump();
}

void CloudPhotosModel::waitUntilStill() {
  if (!quiet_) quiet_ = appClock().createTimer();
  // A timer due a little early finds it still moving: it waits the rest.
  quiet_->start(std::max(motion_.stillIn(), Duration(std::chrono::milliseconds(1))), false, [this] {
    if (previewDeferred({motion_.speed()}))
      waitUntilStill();
    else
      settle(previewDeferred({flung_}));
  });
}

void CloudPhotosModel::settle(bool deferred) {
  // Without a change there is nothing to start, since pump() already ran when the deferral was
  // last lifted.
  if (deferred == deferred_) return;
  deferred_ = deferred;
  pump();
}

// Fills the free read slots. It runs after a change of the range, after the content settles and
// after each finished read, so the reads go on until nothing wanted is left.
void CloudPhotosModel::pump() {
  if (deferred_ || shownLast_ < shownFirst_) return;
  const auto needs = [this](int i) {
    // The bounds test lets the loops below step past either end of the wanted range without
    // touching photos_.
    if (i < wantFirst_ || i > wantLast_) return false;
    const std::size_t index = std::size_t(i);
    // Only "loading" photos qualify, so a broken one is not tried again, and one already being
    // read is not started twice.
    return photos_[index].state == QStringLiteral("loading") && !reading_.count(index);
  };
  // The shown tiles first, then a row at a time on either side.
  for (int i = shownFirst_; i <= shownLast_ && int(reading_.size()) < kCloudPhotoReads; ++i)
    if (needs(i)) startRead(std::size_t(i));
  // Works outwards from the shown tiles: with 20 to 29 shown the order is 30, 19, 31, 18 and so
  // on. When one side runs out the other continues, and the loop ends once both are past the
  // wanted range or the slots are full.
  for (int step = 1; int(reading_.size()) < kCloudPhotoReads; ++step) {
    const int after = shownLast_ + step, before = shownFirst_ - step;
    if (after > wantLast_ && before < wantFirst_) break;
    if (needs(after)) startRead(std::size_t(after));
    if (int(reading_.size()) < kCloudPhotoReads && needs(before)) startRead(std::size_t(before));
  }
}

void CloudPhotosModel::startRead(std::size_t index) {
  CancelSignal cancel;
  // Entered before the read starts, so that pump() counts the slot as taken and does not choose
  // this photo again.
  reading_.emplace(index, cancel);
  ++readsStarted_;
  if (readTile) {
    readTile(index, pixels_);
    return;
  }
  QPointer<CloudPhotosModel> self(this);
  // The callback checks its own signal and not the map: the same photo may have been cancelled and
  // started again, and the older read must not end the newer one.
  auto done = [self, index, cancel](QImage image) {
    if (self && !cancel.isCompleted()) self->photoRead(index, std::move(image));
  };
  Task<> reading = readOne(self, client_, origin_ + korvelPath({"api", "photos", photos_[index].id}), token_, pixels_,
                           corner_, cancel, std::move(done));
  (void)reading;
}

// Everything it needs is passed by value, because the model may go away while the exchange or the
// decoding is awaited. Failures end in a null image, not in an exception, and the callback decides
// whether the result still counts.
Task<> CloudPhotosModel::readOne(QPointer<CloudPhotosModel> self, std::shared_ptr<HttpClient> client, std::string url,
                                 std::string token, QSize pixels, int corner, CancelSignal cancel,
                                 std::function<void(QImage)> done) {
  QImage image;
  try {
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.headers.emplace_back("Authorization", "Bearer " + token);
    TimedExchangeLimits limits{.time = kAccountPageRequestLimit,
                               .bodyBytes = kPhotoReplyLimit,
                               .timeout = [] { return std::make_exception_ptr(AccountPageTimeout()); },
                               .cancel = cancel};
    Task<HttpReply> exchange = timedExchange(client, std::move(request), std::move(limits));
    HttpReply reply = co_await std::move(exchange);
    // A read cancelled during the exchange skips the decoding, which would only take a worker's
    // time.
    if (reply.statusCode == 200 && !cancel.isCompleted()) {
      std::function<QImage()> work = [bytes = std::move(reply.body), pixels, corner] {
        return decodeCloudPhoto(bytes, pixels, corner);
      };
      Task<QImage> decoding = runInPooledWorker<QImage>(tileDecodes(), QStringLiteral("cloud-photo-decode"), std::move(work));
      image = co_await std::move(decoding);
    }
  } catch (...) {
    // A tile that cannot load shows the broken-image icon; a cancelled one is not told.
  }
  if (self) done(std::move(image));
}

void CloudPhotosModel::photoRead(std::size_t index, QImage image) {
  if (index >= photos_.size()) return;
  // The slot is released first; otherwise the pump() at the end would still count this read
  // against the limit.
  reading_.erase(index);
  Photo& photo = photos_[index];
  if (image.isNull()) {
    photo.state = QStringLiteral("broken");
  } else {
    // The state is set before keep(), because its trim may drop this very tile and put it back to
    // "loading". In the other order the photo would be "ready" with no image.
    photo.state = QStringLiteral("ready");
    keep(index, std::move(image));
  }
  changedTile(index);
  pump();
}

void CloudPhotosModel::keep(std::size_t index, QImage image) {
  const std::string key = tileKey(index);
  // put() replaces a tile of the same key, so the old one's bytes are taken off first to keep the
  // total equal to what the cache holds.
  if (const QImage* old = tiles_.find(key)) tileBytes_ -= old->sizeInBytes();
  tileBytes_ += image.sizeInBytes();
  tiles_.put(key, std::move(image));
  trim();
}

void CloudPhotosModel::trim() {
  // The least recently shown go first; the tiles wanted now never do.
  while (tileBytes_ > kCloudTileBytes && !tiles_.empty()) {
    const std::size_t index = std::stoul(tiles_.front().first);
    // Stopping at the first wanted tile is enough, since show() moves the wanted ones to the
    // recent end and anything unwanted lies before them. The cache may therefore stay above its
    // limit while all it holds is wanted.
    if (wanted(index)) break;
    tileBytes_ -= tiles_.front().second.sizeInBytes();
    tiles_.erase(tiles_.front().first);
    // Back to "loading", so that pump() reads the tile again when it is next wanted.
    photos_[index].state = QStringLiteral("loading");
    changedTile(index);
  }
}

QImage CloudPhotosModel::imageAt(int index, bool full) const {
  // Until the opened photo's own read ends, its tile stands in.
  if (full && index == opened_ && !openedImage_.isNull()) return openedImage_;
  if (index < 0 || std::size_t(index) >= photos_.size()) return {};
  const QImage* image = tiles_.find(tileKey(std::size_t(index)));
  return image ? *image : QImage();
}

void CloudPhotosModel::open(int index) {
  if (index < 0 || std::size_t(index) >= photos_.size() || photos_[std::size_t(index)].state != QStringLiteral("ready"))
    return;
  // Only one opened photo is read at a time. Completing the earlier signal makes its callback
  // return without touching the photo opened now.
  if (openRead_) openRead_->complete();
  opened_ = index;
  openedImage_ = QImage();
  CancelSignal cancel;
  openRead_ = cancel;
  QPointer<CloudPhotosModel> self(this);
  auto done = [self, index, cancel](QImage image) {
    if (!self || cancel.isCompleted()) return;
    self->openRead_.reset();
    // A failed read leaves a null image here, so imageAt() goes on giving the tile in its place.
    self->openedImage_ = std::move(image);
    self->changedTile(std::size_t(index));
  };
  if (readTile) {
    // Tests and benchmarks: the tile's own picture.
    done(imageAt(index));
  } else {
    // The empty size selects the opened photo's decoding in decodeCloudPhoto(), which does no
    // cropping or rounding.
    Task<> reading = readOne(self, client_, origin_ + korvelPath({"api", "photos", photos_[std::size_t(index)].id}),
                             token_, QSize(), 0, cancel, std::move(done));
    (void)reading;
  }
  // Called without waiting for the read: the viewer starts with the tile and is told through
  // changedTile() when the larger picture is there.
  if (showPhoto) showPhoto(index);
}

// ---- the page

AccountPageState::AccountPageState(AccountPageOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  if (!options_.client) options_.client = HttpClient::create();
  // A change of the typed fields is also announced as a change of the page, so code that clears
  // fields sends one signal.
  connect(this, &AccountPageState::fieldsChanged, this, &AccountPageState::changed);
}

AccountPageState::~AccountPageState() {
  // A client passed in through the options is closed here too, not just one the page made itself.
  if (options_.client) options_.client->close();
}

void AccountPageState::setTermsAccepted(bool on) {
  if (busy_ || termsAccepted_ == on) return;
  termsAccepted_ = on;
  Q_EMIT changed();
}

QString AccountPageState::switchLabel() const {
  return registering_ ? QStringLiteral("Already have an account? Sign in") : QStringLiteral("Create an account");
}

QString AccountPageState::demoCodeNote() const {
  // No code ships with the App: whoever invites a tester gives it.
  return QStringLiteral("E-mail delivery is off for now. Enter the code from your Korvel invitation.");
}

QString AccountPageState::browserNote() const {
  return QStringLiteral(
      "Open your Korvel account in a browser, create or sign in with a passkey, then choose Link Android or Mac.");
}

QString AccountPageState::address() const { return qtext(options_.origin + "/account/"); }

// Clears only what the page holds; the saved token in the keychain is removed by the callers.
void AccountPageState::forget() {
  token_.reset();
  name_.reset();
}

// Sends a GET without a body and a POST with one, to a path under /api/account. It returns a JSON
// object or throws: for a refused status it sets the message itself and throws ShownFailure, and
// other failures are left for runOn() to word.
Task<Json> AccountPageState::request(QPointer<AccountPageState> self, std::string path, std::optional<Json> body) {
  if (!self) throw ShownFailure();
  HttpRequest request;
  request.method = body ? "POST" : "GET";
  request.url = self->options_.origin + "/api/account" + path;
  if (path.starts_with("/password/")) request.headers.emplace_back("X-Korvel-Client", "native");
  if (self->token_) request.headers.emplace_back("Authorization", "Bearer " + *self->token_);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = QByteArray::fromStdString(body->dump());
  }
  // A copy of its own keeps the client alive through the wait, even if the page is destroyed
  // meanwhile.
  std::shared_ptr<HttpClient> client = self->options_.client;
  HttpReply reply = co_await accountPageExchange(client, std::move(request), kJsonReplyLimit);
  if (!self) throw ShownFailure();
  const int status = reply.statusCode;
  if (status == 200 || status == 202) {
    std::optional<Json> decoded = parseJson(reply.body.toStdString());
    if (!decoded || !decoded->is_object()) throw std::runtime_error("The reply is not a map.");
    co_return *decoded;
  }
  switch (status) {
    case 400:
      self->message_ = QStringLiteral("Check your email, username, password length, and demo code.");
      break;
    case 401: {
      // A refused sign-in says the typed credentials are wrong, not that the saved sign-in expired:
      // that one is kept (the session's own sign-in calls sign nobody out either).
      const bool signIn = path.starts_with("/password/") || path == "/link-device";
      if (!signIn) self->forget();
      Q_EMIT self->changed();
      // Copied before the wait, as the page may be gone when the removal ends.
      AccountPageKeychain keychain = self->options_.keychain;
      if (keychain.remove && !signIn) {
        try {
          co_await keychain.remove();
        } catch (...) {
          // The token is gone from the page; the message still asks for a new sign-in.
        }
      }
      if (!self) throw ShownFailure();
      self->message_ = path == "/password/login" ? QStringLiteral("Check your username and password.")
                                                 : QStringLiteral("Sign in again or get a fresh linking code.");
      break;
    }
    case 409:
      self->message_ = QStringLiteral("That username is unavailable.");
      break;
    case 429:
      self->message_ = QStringLiteral("Too many attempts. Try again in ten minutes.");
      break;
    default:
      self->message_ = QStringLiteral("The server could not complete this request.");
  }
  Q_EMIT self->changed();
  throw ShownFailure();
}

Task<> AccountPageState::run(std::function<Task<>(QPointer<AccountPageState>)> action) {
  return runOn(QPointer<AccountPageState>(this), std::move(action));
}

Task<> AccountPageState::runOn(QPointer<AccountPageState> self,
                               std::function<Task<>(QPointer<AccountPageState>)> action) {
  // While one action runs, further ones end here without a message. An action may therefore use
  // the page up to its first wait without testing the pointer.
  if (!self || self->busy_) co_return;
  self->busy_ = true;
  self->message_.clear();
  Q_EMIT self->changed();
  try {
    Task<> running = action(self);
    co_await std::move(running);
  } catch (const AccountPageTimeout&) {
    if (self) self->message_ = QString::fromLatin1(kTimeoutText);
  } catch (...) {
    // The generic text fills in only when nothing was said yet, so the message request() chose for
    // a refused status stays.
    if (self && self->message_.isEmpty()) self->message_ = QString::fromLatin1(kGenericText);
  }
  if (!self) co_return;
  self->busy_ = false;
  Q_EMIT self->changed();
}

void AccountPageState::launch(Task<> (*action)(QPointer<AccountPageState>)) {
  Task<> running = run(action);
  (void)running;
}

void AccountPageState::start() { launch(&AccountPageState::startOn); }
void AccountPageState::passwordAuth() {
  if (primaryEnabled()) launch(&AccountPageState::passwordAuthOn);
}
void AccountPageState::link() { launch(&AccountPageState::linkOn); }
void AccountPageState::signOut() { launch(&AccountPageState::signOutOn); }
void AccountPageState::refreshBalance() { launch(&AccountPageState::refreshOn); }
void AccountPageState::openBrowser() { launch(&AccountPageState::browserOn); }
void AccountPageState::openPhotos() { launch(&AccountPageState::photosOn); }
void AccountPageState::showBeta() { launch(&AccountPageState::betaOn); }

void AccountPageState::switchForm() {
  if (busy_) return;
  registering_ = !registering_;
  // Consent and password do not carry over to the other form, while the user name and e-mail stay
  // typed.
  termsAccepted_ = false;
  password.clear();
  message_.clear();
  Q_EMIT fieldsChanged();
}

Task<> AccountPageState::startOn(QPointer<AccountPageState> self) {
  AccountPageKeychain keychain = self->options_.keychain;
  std::optional<std::string> saved;
  if (keychain.read) saved = co_await keychain.read();
  if (!self || !saved || saved->empty()) co_return;
  // The saved token is taken on trust and tried at once: if the server answers 401, request()
  // forgets it and removes it from the keychain.
  self->token_ = *saved;
  co_await refreshOn(self);
}

Task<> AccountPageState::refreshOn(QPointer<AccountPageState> self) {
  std::string path;
  // No test of the pointer is needed after this, because request() throws when the page went away
  // during the exchange.
  Json reply = co_await request(self, path);
  const std::optional<std::string> name = optionalText(reply, "name");
  const Json& credits = field(reply, "test_credits");
  // Both values are checked before either is stored, so a malformed reply leaves the shown name
  // and balance as they were.
  if (!name || !credits.is_number_integer()) throw std::runtime_error("The account reply has the wrong shape.");
  self->name_ = qtext(*name);
  self->testCredits_ = credits.get<std::int64_t>();
  Q_EMIT self->changed();
}

Task<> AccountPageState::keepToken(QPointer<AccountPageState> self, const Json& reply) {
  const Json& token = field(reply, "token");
  if (!token.is_string()) throw std::runtime_error("The reply has no token.");
  const std::string value = token.get<std::string>();
  AccountPageKeychain keychain = self->options_.keychain;
  // Saved first, then used: if the keychain refuses the write, the exception leaves the page
  // without the new token.
  if (keychain.write) co_await keychain.write(value);
  if (!self) throw ShownFailure();
  self->token_ = value;
}

Task<> AccountPageState::passwordAuthOn(QPointer<AccountPageState> self) {
  // The user name is trimmed but the password is sent exactly as typed, since spaces may belong to
  // it.
  Json body = {{"username", trimmed(self->username)}, {"password", self->password.toStdString()}};
  const bool registering = self->registering_;
  if (registering) {
    body["email"] = trimmed(self->email);
    if (self->termsAccepted_) body["accepted_terms"] = kKnownTermsVersion;
    body["demo_code"] = trimmed(self->demoCode);
  }
  std::string path = registering ? "/password/register" : "/password/login";
  Json reply = co_await request(self, path, body);
  co_await keepToken(self, reply);
  // Reached only after the token was kept, so a refused attempt leaves the typed fields for
  // correction.
  self->password.clear();
  self->demoCode.clear();
  Q_EMIT self->fieldsChanged();
  co_await refreshOn(self);
}

Task<> AccountPageState::linkOn(QPointer<AccountPageState> self) {
  std::string path = "/link-device";
  Json body = {{"code", trimmed(self->code)}};
  Json reply = co_await request(self, path, body);
  co_await keepToken(self, reply);
  self->code.clear();
  Q_EMIT self->fieldsChanged();
  co_await refreshOn(self);
}

Task<> AccountPageState::signOutOn(QPointer<AccountPageState> self) {
  std::string path = "/logout";
  Json body = Json::object();
  // The server is told first. If that fails the exception skips the rest and the saved token
  // stays, except on a 401, where request() has already dropped it.
  co_await request(self, path, body);
  AccountPageKeychain keychain = self->options_.keychain;
  if (keychain.remove) co_await keychain.remove();
  if (!self) co_return;
  self->forget();
  Q_EMIT self->changed();
}

Task<> AccountPageState::browserOn(QPointer<AccountPageState> self) {
  std::function<Task<>()> open = self->options_.openInBrowser;
  if (!open) throw std::runtime_error("No browser channel.");
  co_await open();
}

Task<> AccountPageState::photosOn(QPointer<AccountPageState> self) {
  const std::string token = self->token_.value_or(std::string());
  HttpRequest request;
  request.method = "GET";
  request.url = self->options_.origin + "/api/photos";
  if (self->token_) request.headers.emplace_back("Authorization", "Bearer " + token);
  std::shared_ptr<HttpClient> client = self->options_.client;
  // Uses the exchange directly because this reply is an array, which request() would reject. A
  // refused status here ends in the generic text and does not sign the page out.
  HttpReply reply = co_await accountPageExchange(client, std::move(request), kJsonReplyLimit);
  if (reply.statusCode != 200) throw std::runtime_error("The photo list failed.");
  std::optional<Json> list = parseJson(reply.body.toStdString());
  if (!list || !list->is_array()) throw std::runtime_error("The photo list is not a list.");
  for (const Json& entry : *list)
    if (!entry.is_object()) throw std::runtime_error("A photo is not a map.");
  if (!self || !self->options_.showPhotos) co_return;
  auto photos = std::make_shared<CloudPhotosModel>(self->options_.origin, client, token, *list);
  // Marks photos with unusable ids as broken before the view sees the model, so no read is started
  // for them.
  photos->load();
  std::function<Task<>(std::shared_ptr<CloudPhotosModel>)> show = self->options_.showPhotos;
  // The page stays busy until the task of showPhotos ends, so no other action runs meanwhile.
  co_await show(photos);
}

Task<> AccountPageState::betaOn(QPointer<AccountPageState> self) {
  std::string path = "/beta";
  Json state = co_await request(self, path);
  if (!self) co_return;
  const std::int64_t allowance = integer(state, "allowance");
  BetaDialog dialog;
  dialog.canRequest = truth(state, "enabled") && allowance > 0;
  dialog.allowanceLine = QString::number(allowance) + QStringLiteral(" paid-job allowances");
  for (const Json& job : arr(field(state, "jobs"))) {
    const auto part = [&job](const char* key) {
      // Strings are shown without quotes, a null gives nothing and other values appear as JSON, so
      // a count of 3 reads "3/7 photos".
      const Json& v = field(job, key);
      return v.is_string() ? qtext(v.get<std::string>()) : v.is_null() ? QString() : qtext(v.dump());
    };
    dialog.jobs << part("state") + QStringLiteral(" \u00b7 ") + part("completed") + QStringLiteral("/7 photos \u00b7 ") +
                       part("detail");
  }
  dialog.note = QStringLiteral("Generating seven photos with text and arrows uses one paid-job allowance.");
  std::function<Task<bool>(BetaDialog)> ask = self->options_.askBeta;
  if (!ask) co_return;
  const bool yes = co_await ask(std::move(dialog));
  if (!yes || !self) co_return;
  const std::string listing = trimmed(self->listing);
  const std::string scene = trimmed(self->scene);
  // A JSON array keeps the two texts apart: plain joining would make "ab" with "c" equal to "a"
  // with "bc".
  const std::string inputs = Json::array({listing, scene}).dump();
  // A request that failed keeps its id: the same inputs again are the same request to the server.
  if (!self->betaRequestId_ || self->betaInputs_ != inputs) {
    self->betaInputs_ = inputs;
    self->betaRequestId_ = CloudSession::requestId();
  }
  Json body = {{"id", *self->betaRequestId_}, {"listing", listing}, {"scene", scene}, {"confirm", true}};
  co_await request(self, path, body);
  if (!self) co_return;
  // A refused or lost request throws above and never gets here, so its id is kept. After a success
  // the same inputs count as a new request with a new id.
  self->betaRequestId_.reset();
  self->message_ = QStringLiteral("Queued on the Korvel server. Open Cloud generation to check progress.");
  Q_EMIT self->changed();
}

}  // namespace korvel
