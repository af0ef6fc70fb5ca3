/*
 * Turns picked image files into slide PNGs and keeps the chosen set on disk until it is sent to
 * the library as one import. The image half is a chain of functions without shared state, which
 * `add` runs in a short-lived worker. The session half lists the results by the SHA-256 of their
 * bytes in a manifest, and its file work goes to the file pool. `open` comes first, since it loads
 * or creates the request id that the manifest and the commit depend on. `commit` freezes the
 * selection on disk before its first network call, so a failed attempt can be repeated under the
 * same id.
 */
#include "photos/own_photo_session.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/file_system_exception.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"
#include "base/text_units.h"
#include "device_backend/product_records.h"
#include "own_photo_import/own_photo_import.h"
#include "runtime/file_pool.h"
#include "runtime/json_codecs.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace korvel {

namespace {

// Twice the canvas in both directions, so a frame decoded at the limit is still reduced, not
// enlarged, when it is drawn.
constexpr int kMaxDecodeWidth = 2160;
constexpr int kMaxDecodeHeight = 3840;
// The reader's own cap: a full-size read of the largest image the pixel rule allows, at four bytes
// a pixel. Formats that cannot decode scaled still fit under it.
constexpr int kAllocationLimitMb = 400;
constexpr double kBlurSigma = 24;
// Canvas pixels added on every side of the background, so that its outermost pixels fall outside
// the visible slide.
constexpr int kBlurGrowth = 24;
// The background is blurred at a quarter of the canvas scale: the same look for a sixteenth of the work.
constexpr int kBackgroundReduction = 4;
constexpr QRgb kCanvasFill = 0xFF242129;
// Alpha 51 of 255, a fifth: black at this strength turns a white background pixel into about 204.
constexpr int kShadeAlpha = 0x33;
constexpr qsizetype kDigestLength = 64;

// Both names live in the staging folder, so the rename in `saveOn` stays within one directory.
const char* const kManifestName = "selection.json";
const char* const kManifestTemporary = "selection.tmp";

// The id becomes part of a request path, hence the narrow alphabet. Ids from `newRequestId` fit: 7
// characters of prefix, 16 digits of microseconds, a dash and 12 hex digits make 36.
bool validRequestId(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& id = value.get_ref<const std::string&>();
  if (id.size() < 8 || id.size() > 100) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool validDigest(const std::string& digest) { return isLowerHex(Json(digest), std::size_t(kDigestLength)); }

// Decides what the sweep in `saveOn` may delete: exactly 68 characters, a digest and ".png". The
// manifest and its temporary file are far shorter and so are left alone.
bool stagedPhotoName(const QString& name) {
  return name.size() == kDigestLength + 4 && name.endsWith(QLatin1String(".png")) &&
         validDigest(utf8(name.left(kDigestLength)));
}

// The time keeps ids from different moments apart, and 48 random bits separate those made in the
// same microsecond.
std::string newRequestId() {
  static const char* const kHex = "0123456789abcdef";
  std::string id = "photos-" + std::to_string(appClock().epochMicros()) + "-";
  for (int i = 0; i < 12; ++i) id += kHex[QRandomGenerator::system()->bounded(16u)];
  return id;
}

[[noreturn]] void failWithFile(const QString& what, const QString& path) {
  throw FileSystemException(utf8(what + QStringLiteral(" ") + QDir::toNativeSeparators(path)));
}

// One blur pass along rows (`horizontal`) or columns, edge pixels repeated, in fixed point.
void blurPass(const QImage& from, QImage& to, const std::vector<std::int32_t>& weights, bool horizontal) {
  // The weights must be an odd count with the centre in the middle: 37 weights give radius 18.
  const int radius = int(weights.size() / 2);
  const int width = from.width(), height = from.height();
  const int lines = horizontal ? height : width;
  const int length = horizontal ? width : height;
  // Row pointers are collected once, because the vertical pass touches a different row for every
  // weight.
  std::vector<const QRgb*> source(static_cast<std::size_t>(height), nullptr);
  for (int y = 0; y < height; ++y) source[std::size_t(y)] = reinterpret_cast<const QRgb*>(from.constScanLine(y));
  for (int line = 0; line < lines; ++line) {
    for (int at = 0; at < length; ++at) {
      std::int64_t a = 0, r = 0, g = 0, b = 0;
      for (int k = -radius; k <= radius; ++k) {
        // Positions past either end use the edge pixel, so borders do not fade towards transparent
        // or black.
        const int i = std::clamp(at + k, 0, length - 1);
        const QRgb p = horizontal ? source[std::size_t(line)][i] : source[std::size_t(i)][line];
        const std::int64_t w = weights[std::size_t(k + radius)];
        a += w * qAlpha(p);
        r += w * qRed(p);
        g += w * qGreen(p);
        b += w * qBlue(p);
      }
      // Adding half before the shift rounds to the nearest value instead of down. With weights
      // summing to 65536, a flat channel of 200 gives 13107200, plus 32768, shifted by 16: 200
      // again.
      constexpr std::int64_t half = 1 << 15;
      const QRgb out = qRgba(int((r + half) >> 16), int((g + half) >> 16), int((b + half) >> 16), int((a + half) >> 16));
      const int x = horizontal ? at : line, y = horizontal ? line : at;
      reinterpret_cast<QRgb*>(to.scanLine(y))[x] = out;
    }
  }
}

}  // namespace

QString ownPhotoStagingKey(const std::string& imageCacheScope, const Json& productId, const std::string& variantId,
                           bool batch) {
  // Hashing a JSON array keeps the boundaries between parts: "ab","c" and "a","bc" give different
  // keys, where joined text would not. The extra element gives a batch selection its own folder
  // for the same product and variant.
  Json parts = Json::array({imageCacheScope, productId, variantId});
  if (batch) parts.push_back("batch");
  return qtext(sha256Hex(orderedJsonText(parts)));
}

QString ownPhotoStagingFolder(const std::string& imageCacheScope, const Json& productId, const std::string& variantId,
                              bool batch) {
  const QString support = PlatformPlugins::instance().folders()->applicationSupport();
  return QDir(support).filePath(QStringLiteral("own-photo-imports/") +
                                ownPhotoStagingKey(imageCacheScope, productId, variantId, batch));
}

namespace own_photo_steps {

// The cheap refusals come first: file size, then format, stored dimensions and animation, all
// before pixels are decoded. Every failure throws, so the returned frame is not null.
QImage decode(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxOwnPhotoFileBytes) throw ApiException(own_photo_text::kTooLarge);
  QBuffer source;
  source.setData(bytes);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  reader.setAllocationLimit(kAllocationLimitMb);
  if (!reader.canRead()) throw FormatException(utf8(reader.errorString()));
  // The header's size decides before anything is decoded.
  const QSize stored = reader.size();
  // Widened to 64 bits before multiplying, as a header can claim sides whose product overflows an
  // int. An unknown size is reported as -1 × -1 and is refused by the same test.
  const qint64 w = stored.width(), h = stored.height();
  if (w < 1 || h < 1 || w * h > kMaxOwnPhotoPixels) throw FormatException(own_photo_text::kDimensions);
  // Formats without animations report no count; the ones with them must report exactly one.
  if (reader.imageCount() > 1 || (reader.supportsAnimation() && reader.imageCount() != 1))
    throw ApiException(own_photo_text::kAnimated);
  // One factor for both sides keeps the shape, and 1.0 prevents enlarging. A 6000 × 4000 photo
  // takes min(0.36, 0.96, 1) and decodes at 2160 × 1440.
  const double scale = std::min({double(kMaxDecodeWidth) / double(w), double(kMaxDecodeHeight) / double(h), 1.0});
  // A very thin image may round to nothing: 1 × 20000 scales by 0.192, so its width would be 0
  // without the lower bound of 1.
  const QSize target(std::max(1, int(std::lround(double(w) * scale))), std::max(1, int(std::lround(double(h) * scale))));
  if (target != stored) reader.setScaledSize(target);
  QImage frame = reader.read();
  if (frame.isNull()) throw FormatException(utf8(reader.errorString()));
  // Gives the later steps one pixel layout whatever the file held.
  return frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Two one-dimensional passes give the same result as a square kernel, up to rounding, at far less
// cost: for radius 18, 74 reads a pixel instead of 1369. Premultiplied pixels are needed so that
// transparent ones add no colour to their neighbours.
QImage gaussianBlur(const QImage& image, double sigma) {
  QImage from = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (sigma <= 0 || from.isNull()) return from;
  // Three sigmas on each side hold nearly all of the curve; sigma 6 gives radius 18.
  const int radius = int(std::ceil(sigma * 3));
  std::vector<double> raw(std::size_t(2 * radius + 1));
  double sum = 0;
  for (int k = -radius; k <= radius; ++k) sum += raw[std::size_t(k + radius)] = std::exp(-double(k * k) / (2 * sigma * sigma));
  // Integer weights that add up to exactly 1.0 in 16.16, so a flat area stays flat.
  std::vector<std::int32_t> weights(raw.size());
  std::int32_t total = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) total += weights[i] = std::int32_t(std::lround(raw[i] / sum * 65536.0));
  // Rounding each weight can leave the sum slightly off 65536; the centre, the largest weight,
  // takes the difference.
  weights[std::size_t(radius)] += 65536 - total;
  // Each pass needs its own target, because it reads neighbours that must still hold their
  // unblurred values.
  QImage across(from.size(), QImage::Format_ARGB32_Premultiplied);
  blurPass(from, across, weights, true);
  QImage down(from.size(), QImage::Format_ARGB32_Premultiplied);
  blurPass(across, down, weights, false);
  return down;
}

QImage background(const QImage& frame) {
  const double w = frame.width(), h = frame.height();
  // Width over height, 0.5625. A wider frame loses its sides and a narrower one its top and
  // bottom. For 2160 × 1440 the part is 810 wide, starting at x = 675.
  const double shape = double(kOwnPhotoCanvasWidth) / double(kOwnPhotoCanvasHeight);
  QRectF part;
  if (w / h > shape) part = QRectF((w - h * shape) / 2, 0, h * shape, h);
  else part = QRectF(0, (h - w / shape) / 2, w, w / shape);
  // Both sides divide evenly: 1128 / 4 = 282 and 1968 / 4 = 492.
  const QSize reduced((kOwnPhotoCanvasWidth + 2 * kBlurGrowth) / kBackgroundReduction,
                      (kOwnPhotoCanvasHeight + 2 * kBlurGrowth) / kBackgroundReduction);
  QImage small(reduced, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined memory, so it is cleared before anything is blended onto it.
  small.fill(Qt::transparent);
  {
    // The block ends the painter before the blur reads the image.
    QPainter painter(&small);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(reduced)), frame, part);
  }
  // The sigma shrinks with the image: 6 pixels here cover what 24 cover on the canvas.
  return gaussianBlur(small, kBlurSigma / kBackgroundReduction);
}

// Layers go on from back to front: fill, background, shade, photo. The shade must come before the
// photo, or it would darken that too.
QImage draw(const QImage& frame, const QImage& background) {
  QImage canvas(kOwnPhotoCanvasWidth, kOwnPhotoCanvasHeight, QImage::Format_RGB32);
  // Shows wherever both the background and the photo are transparent, so the slide itself is
  // opaque.
  canvas.fill(QColor::fromRgba(kCanvasFill));
  QPainter painter(&canvas);
  painter.save();
  painter.setClipRect(canvas.rect());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(QRectF(-kBlurGrowth, -kBlurGrowth, kOwnPhotoCanvasWidth + 2 * kBlurGrowth,
                           kOwnPhotoCanvasHeight + 2 * kBlurGrowth),
                    background);
  painter.fillRect(canvas.rect(), QColor(0, 0, 0, kShadeAlpha));
  painter.restore();
  // The smaller ratio keeps the whole photo visible, and it may exceed 1 for small photos. A 2160
  // × 1440 frame takes 0.5, becomes 1080 × 720 and sits at y = 600.
  const double scale =
      std::min(double(kOwnPhotoCanvasWidth) / frame.width(), double(kOwnPhotoCanvasHeight) / frame.height());
  const QSize fitted(std::clamp(int(std::lround(frame.width() * scale)), 1, kOwnPhotoCanvasWidth),
                     std::clamp(int(std::lround(frame.height() * scale)), 1, kOwnPhotoCanvasHeight));
  // Scaled first with area sampling: a painter's smooth transform samples only four pixels.
  const QImage photo =
      fitted == frame.size() ? frame : frame.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  painter.drawImage(QPoint((kOwnPhotoCanvasWidth - fitted.width()) / 2, (kOwnPhotoCanvasHeight - fitted.height()) / 2),
                    photo);
  painter.end();
  return canvas;
}

// A failed write is reported as an empty array, which `prepareOwnPhotoNow` turns into an
// exception.
QByteArray encode(const QImage& canvas) {
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "png");
  if (!writer.write(canvas)) png.clear();
  return png;
}

}  // namespace own_photo_steps

QByteArray prepareOwnPhotoNow(const QByteArray& bytes) {
  QByteArray png;
  {
    // Every image of a step is released when this block ends, on success or failure.
    const QImage frame = own_photo_steps::decode(bytes);
    const QImage canvas = own_photo_steps::draw(frame, own_photo_steps::background(frame));
    png = own_photo_steps::encode(canvas);
  }
  // The limit on the finished PNG is separate from the one on the picked file, since a small
  // compressed photo can grow as PNG.
  if (png.isEmpty() || png.size() > kMaxOwnPhotoPngBytes) throw ApiException(own_photo_text::kNotPrepared);
  return png;
}

Task<QByteArray> prepareOwnPhoto(QByteArray bytes) {
  std::function<QByteArray()> work = [bytes = std::move(bytes)] { return prepareOwnPhotoNow(bytes); };
  auto preparing = runInShortLivedWorker<QByteArray>(QStringLiteral("own-photo"), std::move(work));
  QByteArray png = co_await std::move(preparing);
  co_return png;
}

// Sessions used for operations must be made here: `shared_from_this` needs a shared owner to
// exist.
std::shared_ptr<OwnPhotoSession> OwnPhotoSession::create(QString folder, Json settings, Json product) {
  return std::make_shared<OwnPhotoSession>(Token{}, std::move(folder), std::move(settings), std::move(product));
}

OwnPhotoSession::OwnPhotoSession(Token, QString folder, Json settings, Json product)
    : folder_(std::move(folder)), settings_(std::move(settings)), product_(std::move(product)) {}

// The digest is checked before it becomes a file name, so text from a manifest or from `setPhotos`
// cannot lead to a path outside the folder.
QString OwnPhotoSession::file(const std::string& digest) const {
  if (!validDigest(digest)) throw ApiException(own_photo_text::kInvalid);
  return QDir(folder_).filePath(qtext(digest) + QStringLiteral(".png"));
}

QString OwnPhotoSession::manifest() const { return QDir(folder_).filePath(QLatin1String(kManifestName)); }

// Changes memory only. The files of dropped photos remain until the next `save` removes them.
// After submission the list is fixed, because `open` requires it to equal the photos of the saved
// request.
void OwnPhotoSession::setPhotos(std::vector<OwnPhotoEntry> photos) {
  if (submitted_) throw ApiException(own_photo_text::kFull);
  photos_ = std::move(photos);
}

Json OwnPhotoSession::requestPhotos() const {
  Json items = Json::array();
  for (const auto& photo : photos_)
    items.push_back(Json{{"asset", "assets/network/" + photo.digest + ".png"}, {"title", photo.title}});
  return items;
}

// `submitted` is null until `commit` stores the validated request there, which is how a reopened
// session knows that it is frozen.
Json OwnPhotoSession::manifestRecord() const {
  Json photos = Json::array();
  for (const auto& photo : photos_) photos.push_back(Json{{"digest", photo.digest}, {"title", photo.title}});
  return Json{{"version", 1}, {"request_id", requestId_}, {"photos", std::move(photos)},
              {"submitted", submitted_ ? *submitted_ : Json(nullptr)}};
}

// The static coroutine takes the session by shared pointer, so its frame keeps the session alive
// while suspended; a member coroutine would hold just a bare `this`.
Task<> OwnPhotoSession::open() { return openOn(shared_from_this()); }

Task<> OwnPhotoSession::openOn(std::shared_ptr<OwnPhotoSession> self) {
  const QString folder = self->folder_;
  const QString manifestPath = self->manifest();
  // Runs on the file pool and so works on copies of the paths. No value means no manifest yet, a
  // new selection, while an existing file goes on to be parsed even if it is empty.
  std::function<std::optional<QByteArray>()> reading = [folder, manifestPath]() -> std::optional<QByteArray> {
    if (!QDir().mkpath(folder)) failWithFile(QStringLiteral("Could not create the folder"), folder);
    QFile file(manifestPath);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) failWithFile(QStringLiteral("Could not read"), manifestPath);
    return file.readAll();
  };
  auto read = runOnFilePool<std::optional<QByteArray>>(std::move(reading));
  const std::optional<QByteArray> bytes = co_await std::move(read);
  if (!bytes) {
    // The new id is saved at once, so that the next `open` of this folder finds the same one.
    self->requestId_ = newRequestId();
    auto saving = saveOn(self);
    co_await std::move(saving);
    co_return;
  }
  const std::optional<Json> parsed = parseJson(std::string_view(bytes->constData(), std::size_t(bytes->size())));
  if (!parsed) throw FormatException("The saved photo selection is not valid JSON.");
  if (!parsed->is_object()) throw RecordTypeError("The saved photo selection is not a map.");
  const Json& record = *parsed;
  const Json& version = field(record, "version");
  const Json& photos = field(record, "photos");
  // The order matters: the type is tested before the number is read, and the id before it is taken
  // out as a string below.
  if (!version.is_number_integer() || version.get<std::int64_t>() != 1 || !validRequestId(field(record, "request_id")) ||
      !photos.is_array() || photos.size() > kMaxImportPhotos)
    throw ApiException(own_photo_text::kOpenFailed);
  const std::string requestId = field(record, "request_id").get<std::string>();
  std::vector<OwnPhotoEntry> entries;
  QStringList files;
  for (const Json& photo : photos) {
    const Json& digest = field(photo, "digest");
    const Json& title = field(photo, "title");
    if (!digest.is_string() || !title.is_string()) throw ApiException(own_photo_text::kPhotoMissing);
    // A malformed digest throws here, before the disk is asked about any path.
    files.push_back(self->file(digest.get<std::string>()));
    entries.push_back({digest.get<std::string>(), title.get<std::string>()});
  }
  // Tests presence only; the contents are hashed when `commit` reads them.
  std::function<bool()> checking = [files] {
    return std::all_of(files.begin(), files.end(), [](const QString& f) { return QFileInfo(f).isFile(); });
  };
  auto check = runOnFilePool<bool>(std::move(checking));
  if (!co_await std::move(check)) throw ApiException(own_photo_text::kPhotoMissing);
  std::optional<Json> submitted;
  const Json& saved = field(record, "submitted");
  if (!saved.is_null()) {
    Json clean = validatePhotoImport(saved);
    // A throwaway session that exists to build request items from the loaded entries, so the
    // comparison uses the same format as `commit`. It has no shared owner, so no operation that
    // calls `shared_from_this` may be used on it.
    OwnPhotoSession probe(Token{}, QString(), Json(), Json());
    probe.photos_ = entries;
    if (!korvelValuesEqual(field(clean, "request_id"), Json(requestId)) ||
        !korvelValuesEqual(field(clean, "product_id"), field(self->settings_, "product_id")) ||
        !korvelValuesEqual(field(clean, "variant_id"), field(self->settings_, "variant_id")) ||
        !korvelValuesEqual(field(clean, "photos"), probe.requestPhotos()))
      throw ApiException(own_photo_text::kMismatch);
    submitted = std::move(clean);
  }
  // Assigned after every check has passed, so a damaged manifest leaves the session as it was.
  self->requestId_ = requestId;
  self->photos_ = std::move(entries);
  self->submitted_ = std::move(submitted);
}

Task<bool> OwnPhotoSession::add(PickedPhotoRead file) { return addOn(shared_from_this(), std::move(file)); }

Task<bool> OwnPhotoSession::addOn(std::shared_ptr<OwnPhotoSession> self, PickedPhotoRead file) {
  if (self->submitted_ || self->photos_.size() >= kMaxImportPhotos) throw ApiException(own_photo_text::kFull);
  // One byte past the limit is enough to refuse a file that is too large.
  auto reading = file(kMaxOwnPhotoFileBytes + 1);
  QByteArray bytes = co_await std::move(reading);
  if (bytes.size() > kMaxOwnPhotoFileBytes) throw ApiException(own_photo_text::kTooLarge);
  auto preparing = prepareOwnPhoto(std::move(bytes));
  const QByteArray png = co_await std::move(preparing);
  auto digesting = korvelImageDigest(png);
  const std::string digest = co_await std::move(digesting);
  const auto& listed = self->photos_;
  // The digest is of the prepared PNG, and preparation is repeatable, so picking the same file
  // twice ends here with nothing written.
  if (std::any_of(listed.begin(), listed.end(), [&](const OwnPhotoEntry& e) { return e.digest == digest; })) co_return false;
  QStringList stored;
  for (const auto& entry : listed) stored.push_back(self->file(entry.digest));
  // Sizes come from disk because entries do not carry them. By size alone, eight PNGs at the
  // 20,000,000 byte maximum fit the selection limit and a ninth does not.
  std::function<qint64()> sizing = [stored] {
    qint64 total = 0;
    for (const QString& path : stored) total += QFileInfo(path).size();
    return total;
  };
  auto sizes = runOnFilePool<qint64>(std::move(sizing));
  const qint64 total = co_await std::move(sizes);
  if (total + png.size() > kMaxOwnPhotoSelectionBytes) throw ApiException(own_photo_text::kSelectionTooLarge);
  const QString path = self->file(digest);
  // The PNG is written before the manifest names it. An interruption between the two leaves an
  // unlisted file, not an entry without its photo.
  std::function<void()> writing = [path, png] {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(png) != png.size() || !out.flush())
      failWithFile(QStringLiteral("Could not write"), path);
  };
  auto write = runOnFilePool<void>(std::move(writing));
  co_await std::move(write);
  // Listed before saving, since `saveOn` builds both the manifest and the set of files to keep
  // from this list. The title counts from the current length: the third entry is "Photo 3".
  self->photos_.push_back({digest, "Photo " + std::to_string(self->photos_.size() + 1)});
  std::exception_ptr failure;
  try {
    auto saving = saveOn(self);
    co_await std::move(saving);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The file stays until the next successful save sweeps it.
    self->photos_.pop_back();
    std::rethrow_exception(failure);
  }
  co_return true;
}

Task<> OwnPhotoSession::save() { return saveOn(shared_from_this()); }

Task<> OwnPhotoSession::saveOn(std::shared_ptr<OwnPhotoSession> self) {
  // The manifest text and the kept names are taken from the session here, before the first
  // suspension, so the file step needs no access to the session and both describe the same list.
  const std::string text = writeJson(self->manifestRecord());
  const QByteArray bytes(text.data(), qsizetype(text.size()));
  std::set<QString> kept;
  for (const auto& photo : self->photos_) kept.insert(qtext(photo.digest) + QStringLiteral(".png"));
  const QString folder = self->folder_;
  std::function<void()> writing = [folder, bytes, kept] {
    const QDir dir(folder);
    const QString temporary = dir.filePath(QLatin1String(kManifestTemporary));
    const QString manifest = dir.filePath(QLatin1String(kManifestName));
    {
      // The inner block closes the file before the rename, which Windows may refuse for an open
      // file.
      QFile out(temporary);
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush())
        failWithFile(QStringLiteral("Could not write"), temporary);
    }
    // A rename replaces the old manifest in one step, so an interrupted save leaves it whole.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(manifest).toStdString(), error);
    if (error) failWithFile(QStringLiteral("Could not replace"), manifest);
    // Photos no entry lists any more; only files of the staged pattern, and failures are ignored.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
      // The sweep has to follow the rename: if replacing the manifest failed after it, the old
      // manifest would list photos already deleted.
      if (stagedPhotoName(name) && !kept.count(name)) QFile::remove(dir.filePath(name));
    }
  };
  auto write = runOnFilePool<void>(std::move(writing));
  co_await std::move(write);
}

// A project belongs to this session only if both its id and its stored import match. An id alone
// could come from a request with other photos.
void OwnPhotoSession::checkProject(const Json& project) const {
  if (!project.is_object() || !korvelValuesEqual(field(project, "id"), Json(requestId_)) ||
      !korvelValuesEqual(field(project, "photo_import"), submitted_ ? *submitted_ : Json(nullptr)))
    throw ApiException(own_photo_text::kDifferentPhotos);
}

Task<Json> OwnPhotoSession::commit(std::shared_ptr<KorvelApi> api, std::function<bool()> isCurrent,
                                   std::function<void(QString)> onProgress) {
  return commitOn(shared_from_this(), std::move(api), std::move(isCurrent), std::move(onProgress));
}

Task<Json> OwnPhotoSession::commitOn(std::shared_ptr<OwnPhotoSession> self, std::shared_ptr<KorvelApi> api,
                                     std::function<bool()> isCurrent, std::function<void(QString)> onProgress) {
  // Repeated after the awaits, because the library may change while the coroutine is suspended. A
  // missing callback counts as a changed library.
  auto guard = [&isCurrent] {
    if (!isCurrent || !isCurrent()) throw ApiException(own_photo_text::kLibraryChanged);
  };
  auto progress = [&onProgress](const QString& line) {
    if (onProgress) onProgress(line);
  };
  if (!api) throw ApiException(own_photo_text::kLibraryChanged);
  guard();
  // The first attempt freezes the request and saves it before any network call; later attempts
  // reuse it unchanged. The server then sees identical content under one id.
  if (!self->submitted_) {
    Json request = obj(self->settings_);
    request["request_id"] = self->requestId_;
    request["photos"] = self->requestPhotos();
    self->submitted_ = validatePhotoImport(request);
    std::exception_ptr failure;
    try {
      auto saving = saveOn(self);
      co_await std::move(saving);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // The request was not stored, so the selection becomes editable again.
      self->submitted_.reset();
      std::rethrow_exception(failure);
    }
  }
  guard();
  // Demo products skip this step; others are posted before the import that refers to them.
  if (!truth(self->product_, "demo")) {
    Json portable;
    try {
      portable = product_records::portableKorvelProduct(self->product_);
    } catch (const ApiException& e) {
      // The check's own sentence is about a product link; say first what it stopped.
      throw ApiException(std::string(own_photo_text::kProductNotPortable) + " " + e.message());
    }
    Json body{{"product", std::move(portable)}};
    auto sharing = api->post("/network/products", std::move(body));
    co_await std::move(sharing);
  }
  guard();
  std::optional<Json> existing;
  {
    std::exception_ptr failure;
    try {
      auto reading = api->get(korvelPath({"projects", self->requestId_}));
      existing = co_await std::move(reading);
    } catch (const ApiException& e) {
      // 404 is the ordinary answer for a project not created yet. Any other failure stops the
      // commit, since it leaves open whether the project exists.
      if (e.statusCode() != 404) failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
  }
  // Covers an attempt whose import succeeded but whose reply was lost: the project is returned
  // without uploading or importing again.
  if (existing) {
    // An earlier attempt created it.
    self->checkProject(*existing);
    guard();
    co_return *existing;
  }
  guard();
  Json digests = Json::array();
  for (const auto& photo : self->photos_) digests.push_back(photo.digest);
  auto checking = api->post("/network/assets/check", Json{{"digests", digests}});
  const Json check = co_await std::move(checking);
  guard();
  // A local copy, so the references into it stay valid across the awaits in the loop.
  const std::vector<OwnPhotoEntry> photos = self->photos_;
  const std::size_t n = photos.size();
  for (std::size_t j = 0; j < n; ++j) {
    progress(QStringLiteral("Saving photo %1 of %2").arg(j + 1).arg(n));
    const std::string& digest = photos[j].digest;
    // Photos the library already holds are not sent again, so a retry does not repeat finished
    // uploads.
    if (truth(field(field(check, "assets"), digest), "exists")) continue;
    const QString path = self->file(digest);
    // Read and hashed in one file step: the check costs no extra thread.
    std::function<std::pair<QByteArray, std::string>()> reading = [path] {
      QFile in(path);
      if (!in.open(QIODevice::ReadOnly)) failWithFile(QStringLiteral("Could not read"), path);
      QByteArray bytes = in.readAll();
      std::string hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
      return std::make_pair(std::move(bytes), std::move(hash));
    };
    auto read = runOnFilePool<std::pair<QByteArray, std::string>>(std::move(reading));
    auto [bytes, hash] = co_await std::move(read);
    // The file must still hash to its own name; one cut short or altered on disk stops the commit
    // before upload.
    if (hash != digest) throw ApiException(own_photo_text::kIncomplete);
    guard();
    auto uploading = api->upload("/network/assets/" + digest, std::move(bytes));
    co_await std::move(uploading);
    guard();
  }
  progress(QLatin1String(own_photo_text::kFinishing));
  guard();
  // Comes last, when every listed photo has been either reported as present or uploaded.
  auto importing = api->post("/projects/import-photos", *self->submitted_);
  Json project = co_await std::move(importing);
  // The reply must be this import's project, as the read of an earlier attempt must.
  self->checkProject(project);
  guard();
  co_return project;
}

// Captures the folder path alone, so the file step does not depend on the session. A folder that
// does not exist counts as deleted, and the session's fields in memory stay as they are.
Task<> OwnPhotoSession::discard() {
  const QString folder = folder_;
  std::function<void()> removing = [folder] {
    QDir dir(folder);
    if (dir.exists() && !dir.removeRecursively()) failWithFile(QStringLiteral("Could not delete"), folder);
  };
  return runOnFilePool<void>(std::move(removing));
}

}  // namespace korvel
