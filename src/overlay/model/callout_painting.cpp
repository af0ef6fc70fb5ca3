#include "overlay/model/callout_painting.h"

#include "overlay/model/export_border_repair.h"

#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace korvel {

namespace {

constexpr QRgb kShadowColour = 0x30000000;
constexpr double kShadowSigma = 0.9;  // reference units
constexpr double kOutlineFactor = 0.105;
constexpr QRgb kGuideFill = 0x66000000;
constexpr QRgb kGuideOutline = 0x99FFCC66;

QColor colour(QRgb argb) { return QColor::fromRgba(argb); }

}  // namespace

namespace detail {

// Each output pixel sums its kernel's terms in kernel order, skipping those past the mask's edge,
// as a plain two-pass blur does; the column pass runs along rows, so it reads memory in order.
// An arrow's mask is mostly empty (a thin curved ribbon in its bounding box): each pass sums only
// the stretch of a line its kernel can reach from a set pixel, and writes zeros elsewhere, where
// every term is zero. Within the stretch each sum takes the same terms in the same order.
void blurMask(QImage& mask, double sigma) {
  const int radius = int(std::ceil(3 * sigma));
  std::vector<float> kernel(2 * radius + 1);
  float total = 0;
  for (int k = -radius; k <= radius; ++k) total += kernel[k + radius] = float(std::exp(-k * k / (2 * sigma * sigma)));
  for (float& w : kernel) w /= total;
  const int width = mask.width(), height = mask.height();
  if (width <= 0 || height <= 0) return;
  QImage scratch(mask.size(), QImage::Format_Alpha8);
  const auto store = [](float sum) { return uchar(std::min(sum + 0.5f, 255.0f)); };  // weights sum to one
  // Per scratch row, the columns [first, last] that may be set; first > last for none.
  std::vector<int> firstSet(std::size_t(height), width), lastSet(std::size_t(height), -1);
  // Rows into the scratch image: the pixels whose kernel reaches past an end one by one, those
  // between a term at a time over the whole stretch, each sum still taking its terms in order.
  std::vector<float> row(static_cast<std::size_t>(std::max(width - 2 * radius, 0)));
  for (int y = 0; y < height; ++y) {
    const uchar* src = mask.constScanLine(y);
    uchar* dst = scratch.scanLine(y);
    int lo = 0;
    while (lo < width && src[lo] == 0) ++lo;
    if (lo == width) {
      std::memset(dst, 0, std::size_t(width));
      continue;
    }
    int hi = width - 1;
    while (src[hi] == 0) --hi;
    const int from = std::max(lo - radius, 0), to = std::min(hi + radius, width - 1);
    firstSet[std::size_t(y)] = from;
    lastSet[std::size_t(y)] = to;
    std::memset(dst, 0, std::size_t(from));
    std::memset(dst + to + 1, 0, std::size_t(width - 1 - to));
    const auto edge = [&](int x) {
      float sum = 0;
      const int first = std::max(-radius, -x), last = std::min(radius, width - 1 - x);
      for (int k = first; k <= last; ++k) sum += kernel[k + radius] * src[x + k];
      dst[x] = store(sum);
    };
    // x from radius to width - 1 - radius have every term inside the row.
    const int innerFrom = std::max(from, radius), innerTo = std::min(to, width - 1 - radius);
    for (int x = from; x <= to && x < radius; ++x) edge(x);
    if (innerFrom <= innerTo) {
      const int count = innerTo - innerFrom + 1;
      std::fill(row.begin(), row.begin() + count, 0.0f);
      for (int k = -radius; k <= radius; ++k) {
        const float w = kernel[k + radius];
        const uchar* in = src + innerFrom + k;
        for (int x = 0; x < count; ++x) row[std::size_t(x)] += w * in[x];
      }
      for (int x = 0; x < count; ++x) dst[innerFrom + x] = store(row[std::size_t(x)]);
    }
    for (int x = std::max({from, radius, width - radius}); x <= to; ++x) edge(x);
  }
  // Columns back, a whole row of sums at a time, over the columns any of its rows may have set.
  std::vector<float> sums(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    const int from = std::max(-radius, -y), to = std::min(radius, height - 1 - y);
    int lo = width, hi = -1;
    for (int k = from; k <= to; ++k) {
      lo = std::min(lo, firstSet[std::size_t(y + k)]);
      hi = std::max(hi, lastSet[std::size_t(y + k)]);
    }
    uchar* dst = mask.scanLine(y);
    if (lo > hi) {
      std::memset(dst, 0, std::size_t(width));
      continue;
    }
    const int count = hi - lo + 1;
    std::fill(sums.begin(), sums.begin() + count, 0.0f);
    for (int k = from; k <= to; ++k) {
      const float w = kernel[k + radius];
      const uchar* src = scratch.constScanLine(y + k) + lo;
      for (int x = 0; x < count; ++x) sums[std::size_t(x)] += w * src[x];
    }
    std::memset(dst, 0, std::size_t(lo));
    for (int x = 0; x < count; ++x) dst[lo + x] = store(sums[std::size_t(x)]);
    std::memset(dst + hi + 1, 0, std::size_t(width - 1 - hi));
  }
}

}  // namespace detail

namespace {

// The shadow of a path given in device pixels: the path blurred like a mask filter of normal
// style (it spreads inside and outside), tinted, within `bounds` grown by the blur. Null when
// nothing of it lies there.
QImage blurredShadow(const QPainterPath& devicePath, QRgb argb, double deviceSigma, QRect bounds, QPoint* topLeft) {
  const int margin = int(std::ceil(3 * deviceSigma)) + 1;
  QRect area = devicePath.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
  area &= bounds.adjusted(-margin, -margin, margin, margin);
  if (area.isEmpty()) return {};

  QImage mask(area.size(), QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-area.topLeft());
    p.fillPath(devicePath, Qt::white);
  }
  detail::blurMask(mask, deviceSigma);

  QImage shadow(area.size(), QImage::Format_ARGB32_Premultiplied);
  const int alpha = qAlpha(argb);
  const int r = qRed(argb), g = qGreen(argb), b = qBlue(argb);
  for (int y = 0; y < area.height(); ++y) {
    const uchar* m = mask.constScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
    for (int x = 0; x < area.width(); ++x) {
      int a = m[x] * alpha / 255;
      out[x] = qRgba(r * a / 255, g * a / 255, b * a / 255, a);
    }
  }
  *topLeft = area.topLeft();
  return shadow;
}

QRect deviceBounds(const QPainter& painter) {
  if (!painter.device()) return QRect(-(1 << 20), -(1 << 20), 1 << 21, 1 << 21);
  return QRect(0, 0, painter.device()->width(), painter.device()->height());
}

// A filled path blurred like a mask filter of normal style: it spreads inside and outside.
void fillBlurred(QPainter& painter, const QPainterPath& path, QRgb argb, double sigma) {
  // Blur in device pixels, which may be finer than the painter's units on a high-density screen.
  const QTransform device = painter.deviceTransform();
  const double deviceSigma = sigma * std::sqrt(std::fabs(device.determinant()));
  if (deviceSigma < 0.2) {
    painter.fillPath(path, colour(argb));
    return;
  }
  QPoint topLeft;
  const QImage shadow = blurredShadow(device.map(path), argb, deviceSigma, deviceBounds(painter), &topLeft);
  if (shadow.isNull()) return;
  painter.save();
  painter.setWorldTransform(device.inverted() * painter.worldTransform());  // device pixels; the clip stays
  painter.drawImage(topLeft, shadow);
  painter.restore();
}

}  // namespace

void paintCallouts(QPainter& painter, QSizeF frame, const std::vector<PhotoCallout>& callouts) {
  if (callouts.empty() || frame.width() <= 0 || frame.height() <= 0) return;
  const double scale = frame.width() / kReferenceCanvasWidth;
  const QSizeF canvas = referenceCanvas(frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(scale, scale);
  painter.setClipRect(QRectF(QPointF(0, 0), canvas), Qt::IntersectClip);
  for (const PhotoCallout& callout : callouts) {
    if (callout.arrow()) {
      CalloutArrowArtwork artwork = calloutArrowArtwork(*callout.arrow(), canvas, callout.arrowWidth());
      fillBlurred(painter, artwork.path, kShadowColour, kShadowSigma);
      painter.fillPath(artwork.path, Qt::white);
    }
    if (trimText(callout.text()).empty()) continue;

    CalloutLayout layout = calloutLayout(callout, canvas);
    // The outline is laid out like the fill (same rounded size, same line width), so both share glyphs.
    const CalloutTextPainter& text = layout.painter;
    const QPointF origin(-text.size().width() / 2, -text.size().height() / 2);
    painter.save();
    painter.translate(layout.center);
    painter.rotate(layout.rotation * 180 / M_PI);
    text.paintOutline(painter, origin, Qt::black, kOutlineFactor * layout.fontSize);
    text.paint(painter, origin, Qt::white);
    painter.restore();
  }
  painter.restore();
}

namespace {

QByteArray paintPhotoCallouts(const QByteArray& imageBytes, const std::vector<PhotoCallout>& callouts) {
  QImage canvas = readExportPhoto(imageBytes);
  if (canvas.isNull()) throw std::runtime_error("The photo could not be read.");
  // The callouts are painted onto the decoded photo itself: no second full-size image to fill and
  // copy into. An opaque photo stays opaque: a smaller PNG, written faster.
  canvas.convertTo(canvas.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (canvas.isNull()) throw std::runtime_error("The photo could not be read.");
  {
    QPainter painter(&canvas);
    paintCallouts(painter, QSizeF(canvas.size()), callouts);
  }
  // The export encoder's level: about 3.5 times faster than the default for about 15 % more bytes.
  QByteArray png = encodeExportPng(std::move(canvas));
  if (png.isEmpty()) throw std::runtime_error("Could not render the text preview.");
  return png;
}

}  // namespace

// Decoding, painting and encoding a full-size photo takes tens of milliseconds: never on the
// calling (UI) thread. The measuring caches are per thread and give what they would measure, so any
// worker paints exactly the same.
//
// Qt's raster engine splits some of a callout's fills (the shadow's mask above all) into pieces for
// its global thread pool and waits for them, unless it already runs on a thread of that pool, when
// it does them in place. For pieces this small the handing over costs more than they do: a photo's
// painting took 22 ms of wall time for 14 ms of CPU, and under load each wait for a pool thread
// lasts a scheduler slice. So a render runs on a thread of the global pool while that pool has room
// to spare for Qt's own pieces (sent from other threads), else on a thread of its own as before.
constexpr int kPoolThreadsLeftToQt = 2;

Task<QByteArray> renderPhotoCallouts(QByteArray imageBytes, std::vector<PhotoCallout> callouts) {
  std::function<QByteArray()> work = [imageBytes = std::move(imageBytes), callouts = std::move(callouts)] {
    return paintPhotoCallouts(imageBytes, callouts);
  };
  const QString name = QStringLiteral("Render text preview");
  QThreadPool* pool = QThreadPool::globalInstance();
  const bool pooled = pool && pool->activeThreadCount() + kPoolThreadsLeftToQt < pool->maxThreadCount();
  Task<QByteArray> painting = pooled ? runInPooledWorker<QByteArray>(*pool, name, std::move(work))
                                     : runInShortLivedWorker<QByteArray>(name, std::move(work));
  QByteArray png = co_await std::move(painting);
  co_return png;
}

void paintTikTokSafeZones(QPainter& painter, QSizeF size) {
  const double w = size.width(), h = size.height();
  const QRectF zones[] = {QRectF(QPointF(0, 0), QPointF(w, 0.2 * h)), QRectF(QPointF(0, 0.84 * h), QPointF(w, h)),
                          QRectF(QPointF(0.78 * w, 0.40 * h), QPointF(w, 0.84 * h))};
  painter.save();
  for (const QRectF& zone : zones) {
    painter.fillRect(zone, colour(kGuideFill));
    painter.setPen(QPen(colour(kGuideOutline), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(zone);
  }
  painter.restore();
}

bool CalloutPainter::setCallouts(std::vector<PhotoCallout> callouts) {
  Json list = Json::array();
  for (const PhotoCallout& c : callouts) list.push_back(c.toJson());
  std::string json = writeJson(list);
  callouts_ = std::move(callouts);
  if (json == json_) return false;
  json_ = std::move(json);
  return true;
}


// ---- pictures for the editors' canvases

namespace {

// The glyphs of a bold caption reach a little past their line boxes (accents, round letters).
constexpr double kGlyphOverhang = 0.15;  // font sizes

void appendNumber(std::string& out, double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error == std::errc()) out.append(buffer, end);
  out += '|';
}

// The caption block of a layout in its own turned frame (reference units, centre at the origin),
// outline and overhang included.
QRectF captionBlock(const CalloutLayout& layout) {
  const QSizeF size = layout.painter.size();
  const double grow = kOutlineFactor * layout.fontSize / 2 + kGlyphOverhang * layout.fontSize;
  return QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()).adjusted(-grow, -grow, grow, grow);
}

QTransform turned(double radians) {
  QTransform t;
  t.rotate(radians * 180 / M_PI);
  return t;
}

QRectF inFrame(const QRectF& reference, double scale, double margin) {
  if (reference.isNull()) return {};
  return QRectF(reference.topLeft() * scale, reference.bottomRight() * scale)
      .adjusted(-margin - 1, -margin - 1, margin + 1, margin + 1);
}

std::string arrowKey(const PhotoCallout& callout, QSizeF canvas, const QTransform& device) {
  const CalloutArrow& arrow = *callout.arrow();
  std::string key = "a|";
  for (double v : {arrow.start.x(), arrow.start.y(), arrow.control.x(), arrow.control.y(), arrow.end.x(), arrow.end.y(),
                   callout.arrowWidth(), canvas.width(), canvas.height(), device.m11(), device.m22(), device.dx(),
                   device.dy()})
    appendNumber(key, v);
  return key;
}

std::string captionKey(const CalloutLayout& layout, double sx, double sy) {
  const CalloutTextPainter& text = layout.painter;
  std::string key = "c|" + text.text().toStdString() + "|";
  for (double v : {double(text.fontSize()), text.maxLineWidth(), layout.fontSize, layout.rotation, sx, sy})
    appendNumber(key, v);
  return key;
}

// The arrow with its shadow on whole device pixels, where paintCallouts draws it: the picture
// matches it exactly. `device` maps the reference canvas to device pixels.
CalloutSprites::Sprite arrowSprite(const PhotoCallout& callout, QSizeF canvas, const QTransform& device) {
  const QPainterPath path = device.map(calloutArrowArtwork(*callout.arrow(), canvas, callout.arrowWidth()).path);
  const QRect limit = device.mapRect(QRectF(QPointF(0, 0), canvas)).toAlignedRect();
  const double deviceSigma = kShadowSigma * std::sqrt(std::fabs(device.determinant()));
  QPoint shadowAt;
  QImage shadow;
  if (deviceSigma >= 0.2) shadow = blurredShadow(path, kShadowColour, deviceSigma, limit, &shadowAt);
  QRect area = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1) & limit.adjusted(-1, -1, 1, 1);
  if (!shadow.isNull()) area |= QRect(shadowAt, shadow.size());
  CalloutSprites::Sprite sprite;
  if (area.isEmpty()) return sprite;
  sprite.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
  sprite.image.fill(Qt::transparent);
  QPainter p(&sprite.image);
  p.translate(-area.topLeft());
  p.setRenderHint(QPainter::Antialiasing);
  if (!shadow.isNull()) p.drawImage(shadowAt, shadow);
  else if (deviceSigma < 0.2) p.fillPath(path, colour(kShadowColour));  // too fine to blur
  p.fillPath(path, Qt::white);
  sprite.offset = QPointF(area.topLeft());
  return sprite;
}

// The caption turned and scaled to device pixels, its centre at `anchor` (device pixels).
CalloutSprites::Sprite captionSprite(const CalloutLayout& layout, double sx, double sy, QPointF anchor) {
  const CalloutTextPainter& text = layout.painter;
  QTransform local = turned(layout.rotation);
  local *= QTransform::fromScale(sx, sy);
  const QRectF bounds = local.mapRect(captionBlock(layout));
  const QPointF topLeft(std::floor(anchor.x() + bounds.left()), std::floor(anchor.y() + bounds.top()));
  const QPointF bottomRight(std::ceil(anchor.x() + bounds.right()), std::ceil(anchor.y() + bounds.bottom()));
  CalloutSprites::Sprite sprite;
  sprite.offset = topLeft - anchor;
  const QSize size(int(bottomRight.x() - topLeft.x()), int(bottomRight.y() - topLeft.y()));
  if (size.isEmpty()) return sprite;
  sprite.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
  sprite.image.fill(Qt::transparent);
  QPainter p(&sprite.image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setTransform(local * QTransform::fromTranslate(-sprite.offset.x(), -sprite.offset.y()));
  const QPointF origin(-text.size().width() / 2, -text.size().height() / 2);
  text.paintOutline(p, origin, Qt::black, kOutlineFactor * layout.fontSize);
  text.paint(p, origin, Qt::white);
  return sprite;
}

// One picture to make: what it needs, copied.
struct SpriteJob {
  std::string key;
  PhotoCallout callout;
  bool arrow = false;
  QSizeF canvas;
  QTransform device;  // arrows: reference canvas to device pixels; a caption to measure: the painter's
  double sx = 1, sy = 1;
  QPointF anchor;
  // A caption seen for the first time is measured here too, under this key of its layout; its
  // anchor and picture key come from that layout.
  std::string layoutKey;
  double scale = 1;  // frame width / reference width
};

struct Made {
  std::string pending, key;
  CalloutSprites::Sprite sprite;
  std::optional<CalloutLayout> layout;
  std::string layoutKey;
};

Made make(const SpriteJob& job) {
  if (job.arrow) return {job.key, job.key, arrowSprite(job.callout, job.canvas, job.device), std::nullopt, {}};
  if (job.layoutKey.empty())
    return {job.key, job.key, captionSprite(calloutLayout(job.callout, job.canvas), job.sx, job.sy, job.anchor),
            std::nullopt, {}};
  CalloutLayout layout = calloutLayout(job.callout, job.canvas);
  const QPointF anchor = job.device.map(layout.center * job.scale);
  Made made{job.key, captionKey(layout, job.sx, job.sy), captionSprite(layout, job.sx, job.sy, anchor), std::nullopt,
            job.layoutKey};
  made.layout = std::move(layout);
  return made;
}

}  // namespace

struct CalloutSprites::Shared {
  std::unordered_map<std::string, Sprite> sprites;
  std::unordered_map<std::string, bool> pending;  // keys being made
  // Each caption's layout by what it reads (layoutKey), kept while paints ask for it.
  struct KeptLayout {
    CalloutLayout layout;
    std::int64_t used = 0;
  };
  std::unordered_map<std::string, KeptLayout> layouts;
  std::function<void()> ready;
  std::int64_t built = 0;
};

namespace {
// What calloutLayout reads of a callout and its canvas.
std::string layoutKey(const PhotoCallout& callout, QSizeF canvas) {
  std::string key = callout.text() + "|";
  for (double v : {callout.size(), callout.width(), callout.x(), callout.y(), callout.rotation(),
                   double(callout.manualPlacement()), double(callout.preserveFontSize()), canvas.width(),
                   canvas.height()})
    appendNumber(key, v);
  return key;
}
}  // namespace

CalloutSprites::CalloutSprites() : shared_(std::make_shared<Shared>()) {}

CalloutSprites::~CalloutSprites() { shared_->ready = nullptr; }

void CalloutSprites::setReady(std::function<void()> ready) { shared_->ready = std::move(ready); }

bool CalloutSprites::building() const { return !shared_->pending.empty(); }

std::int64_t CalloutSprites::built() const { return shared_->built; }

std::size_t CalloutSprites::kept() const { return shared_->sprites.size(); }

QRectF CalloutSprites::arrowCoverage(const PhotoCallout& callout, QSizeF frame, double margin) {
  if (!callout.arrow() || frame.width() <= 0 || frame.height() <= 0) return {};
  const QSizeF canvas = referenceCanvas(frame);
  const QRectF arrow = calloutArrowArtwork(*callout.arrow(), canvas, callout.arrowWidth()).path.boundingRect();
  const double blur = 3 * kShadowSigma + 1;
  return inFrame(arrow.adjusted(-blur, -blur, blur, blur), frame.width() / kReferenceCanvasWidth, margin);
}

QRectF CalloutSprites::captionCoverage(const PhotoCallout& callout, QSizeF frame, double margin) {
  if (trimText(callout.text()).empty() || frame.width() <= 0 || frame.height() <= 0) return {};
  const CalloutLayout layout = calloutLayout(callout, referenceCanvas(frame));
  const QRectF block = turned(layout.rotation).mapRect(captionBlock(layout)).translated(layout.center);
  return inFrame(block, frame.width() / kReferenceCanvasWidth, margin);
}

std::optional<CalloutLayout> CalloutSprites::keptLayout(const PhotoCallout& callout, QSizeF frame) const {
  if (frame.width() <= 0 || frame.height() <= 0) return std::nullopt;
  const auto kept = shared_->layouts.find(layoutKey(callout, referenceCanvas(frame)));
  if (kept == shared_->layouts.end()) return std::nullopt;
  // Kept on the reference canvas; calloutLayout on the frame scales the same numbers.
  CalloutLayout layout = kept->second.layout;
  const double scale = frame.width() / kReferenceCanvasWidth;
  layout.center *= scale;
  layout.fontSize *= scale;
  layout.scale = scale;
  return layout;
}

void CalloutSprites::paint(QPainter& painter, QSizeF frame, const std::vector<PhotoCallout>& callouts) {
  if (frame.width() <= 0 || frame.height() <= 0) return;
  const QTransform device = painter.deviceTransform();
  if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) {
    paintCallouts(painter, frame, callouts);
    return;
  }
  ++pass_;
  Shared& shared = *shared_;
  const double scale = frame.width() / kReferenceCanvasWidth;
  const QSizeF canvas = referenceCanvas(frame);
  const QTransform canvasDevice = QTransform::fromScale(scale, scale) * device;
  const double sx = device.m11() * scale, sy = device.m22() * scale;

  painter.save();
  painter.setClipRect(QRectF(QPointF(0, 0), frame), Qt::IntersectClip);
  const QRectF clip = device.mapRect(painter.clipBoundingRect());
  painter.resetTransform();  // device pixels from here; the clip stays where it was set
  std::vector<SpriteJob> jobs;
  complete_ = true;
  // The picture under `key`, else the one this part of this callout was drawn with last (kept
  // while its successor is made), else none.
  const auto pictureFor = [&](std::size_t part, const std::string& key, SpriteJob job) -> const Sprite* {
    auto found = shared.sprites.find(key);
    if (found == shared.sprites.end() && inline_) {
      found = shared.sprites.emplace(key, make(job).sprite).first;
      ++shared.built;
    }
    if (found != shared.sprites.end()) {
      found->second.used = pass_;
      shown_[part] = key;
      return &found->second;
    }
    complete_ = false;
    if (!shared.pending.count(key)) {
      job.key = key;
      jobs.push_back(std::move(job));
    }
    const auto standIn = shown_.find(part);
    if (standIn == shown_.end()) return nullptr;
    const auto old = shared.sprites.find(standIn->second);
    if (old == shared.sprites.end()) return nullptr;
    old->second.used = pass_;
    return &old->second;
  };
  const auto draw = [&](const Sprite* sprite, QPointF anchor) {
    if (!sprite || sprite->image.isNull()) return;
    const QPointF at = anchor + sprite->offset;
    const QPoint pixel(qRound(at.x()), qRound(at.y()));
    if (!clip.intersects(QRectF(pixel, sprite->image.size()))) return;
    painter.drawImage(pixel, sprite->image);
  };
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    const PhotoCallout& callout = callouts[i];
    if (callout.arrow()) {
      SpriteJob job{{}, callout, true, canvas, canvasDevice, 1, 1, {}, {}, 1};
      draw(pictureFor(2 * i, arrowKey(callout, canvas, canvasDevice), std::move(job)), QPointF(0, 0));
    }
    if (trimText(callout.text()).empty()) continue;
    std::string placed = layoutKey(callout, canvas);
    auto kept = shared.layouts.find(placed);
    if (kept == shared.layouts.end() && !inline_ && !shown_.count(2 * i + 1)) {
      // Seen for the first time, with nothing to stand in: measured with its picture in the worker.
      complete_ = false;
      std::string pendingKey = "l|" + placed;
      if (!shared.pending.count(pendingKey)) {
        SpriteJob job{std::move(pendingKey), callout, false, canvas, device, sx, sy, {}, std::move(placed), scale};
        jobs.push_back(std::move(job));
      }
      continue;
    }
    if (kept == shared.layouts.end())
      kept = shared.layouts.emplace(std::move(placed), Shared::KeptLayout{calloutLayout(callout, canvas), 0}).first;
    kept->second.used = pass_;
    const CalloutLayout& layout = kept->second.layout;
    const QPointF anchor = device.map(layout.center * scale);
    SpriteJob job{{}, callout, false, canvas, {}, sx, sy, anchor, {}, 1};
    draw(pictureFor(2 * i + 1, captionKey(layout, sx, sy), std::move(job)), anchor);
  }
  painter.restore();
  // Pictures no callout of this pass drew or asked for go: a moved arrow or an edited text leaves
  // its old one once the new one is there.
  for (auto it = shared.sprites.begin(); it != shared.sprites.end();)
    it = it->second.used == pass_ ? std::next(it) : shared.sprites.erase(it);
  for (auto it = shown_.begin(); it != shown_.end();)
    it = it->first < 2 * callouts.size() ? std::next(it) : shown_.erase(it);
  for (auto it = shared.layouts.begin(); it != shared.layouts.end();)
    it = it->second.used == pass_ ? std::next(it) : shared.layouts.erase(it);
  if (jobs.empty()) return;

  for (const SpriteJob& job : jobs) shared.pending[job.key] = true;
  auto made = std::make_shared<std::vector<Made>>();
  std::function<void()> work = [made, jobs = std::move(jobs)] {
    for (const SpriteJob& job : jobs) made->push_back(make(job));
  };
  std::weak_ptr<Shared> weak = shared_;
  const std::int64_t pass = pass_;
  std::function<void()> done = [weak, made, pass] {
    const std::shared_ptr<Shared> alive = weak.lock();
    if (!alive) return;
    for (Made& m : *made) {
      alive->pending.erase(m.pending);
      m.sprite.used = pass;
      alive->sprites.insert_or_assign(m.key, std::move(m.sprite));
      ++alive->built;
      if (m.layout) alive->layouts.try_emplace(std::move(m.layoutKey), Shared::KeptLayout{std::move(*m.layout), pass});
    }
    if (alive->ready) alive->ready();
  };
  startShortLivedWorker(QStringLiteral("Callout pictures"), std::move(work), std::move(done));
}

}  // namespace korvel
