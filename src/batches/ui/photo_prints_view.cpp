/*
 * Turns a slide list given as JSON text into the values of a strip of prints, remembers scroll
 * positions by key, and paints the mount of a print. The model works its geometry out again from
 * the current width and slides at each read, so its setters only store the input and emit one
 * shared signal. Mount pictures are drawn once per size and pixel ratio into a cache that all
 * mounts share, and a paint node uploads one only when it differs from the picture it shows.
 */
#include "batches/ui/photo_prints_view.h"

#include "batches/photo_prints.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>

namespace korvel {

namespace {

// A slide counts as having a photo when its asset is present.
bool hasPhoto(const Json& slide) {
  if (!slide.is_object()) return false;
  auto asset = slide.find("asset");
  return asset != slide.end() && !asset->is_null();
}

std::string idText(const Json& slide) {
  // A number id is written as its JSON text, so 12 gives "12"; a missing or null id gives an empty
  // string.
  if (!slide.is_object()) return "";
  auto id = slide.find("id");
  if (id == slide.end() || id->is_null()) return "";
  return id->is_string() ? id->get<std::string>() : id->dump();
}

}  // namespace

double KorvelScrollPositions::read(const QString& key, double fallback) const {
  auto it = positions_.find(key.toStdString());
  return it == positions_.end() ? fallback : it->second;
}

void KorvelScrollPositions::write(const QString& key, double position) { positions_[key.toStdString()] = position; }

void PhotoPrintsModel::setProjectId(const QString& value) {
  if (value == projectId_) return;
  projectId_ = value;
  Q_EMIT changed();
}

void PhotoPrintsModel::setSlides(const QString& value) {
  if (value == slidesText_) return;
  slidesText_ = value;
  slides_.clear();
  // Text that does not parse, or is no array, leaves the strip without slides instead of keeping
  // the previous ones.
  const Json list = parseJson(value.toStdString()).value_or(Json());
  if (list.is_array()) slides_.assign(list.begin(), list.end());
  Q_EMIT changed();
}

void PhotoPrintsModel::setAvailableWidth(double value) {
  if (value == width_) return;
  width_ = value;
  Q_EMIT changed();
}

double PhotoPrintsModel::printWidth() const { return photoPrintsGeometry(width_, count()).printWidth; }
double PhotoPrintsModel::printHeight() const { return PhotoPrintsGeometry::kHeight - 2 * PhotoPrintsGeometry::kInset; }
double PhotoPrintsModel::contentWidth() const { return photoPrintsGeometry(width_, count()).contentWidth; }
double PhotoPrintsModel::contentHeight() const { return PhotoPrintsGeometry::kHeight; }
QString PhotoPrintsModel::scrollKey() const {
  return QString::fromStdString(photoPrintsScrollKey(projectId_.toStdString()));
}

QVariantMap PhotoPrintsModel::printAt(int index) const {
  QVariantMap print;
  if (index < 0 || index >= count()) return print;
  const PhotoPrintsGeometry g = photoPrintsGeometry(width_, count());
  const PhotoPrint& p = g.prints[index];
  const Json& slide = slides_[index];
  print[QStringLiteral("key")] = QString::fromStdString(photoPrintKey(projectId_.toStdString(), idText(slide)));
  print[QStringLiteral("label")] = QString::fromStdString(photoPrintLabel(index, count()));
  print[QStringLiteral("slide")] = QString::fromStdString(slide.dump());
  print[QStringLiteral("hasPhoto")] = hasPhoto(slide);
  print[QStringLiteral("left")] = p.left;
  print[QStringLiteral("top")] = p.top;
  // The geometry holds radians and the map hands out degrees: pi / 60 becomes 3.
  print[QStringLiteral("rotation")] = p.rotation * 180 / std::numbers::pi;
  return print;
}

// ---- PhotoPrintMount

PhotoPrintMount::PhotoPrintMount(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

QImage PhotoPrintMount::picture(QSizeF size, double dpr) {
  static std::mutex lock;
  static std::map<std::tuple<int, int, int>, QImage> drawn;
  // Sizes are compared in whole hundredths, so widths of 50.001 and 50.004 share one picture.
  const auto key = std::make_tuple(int(std::lround(size.width() * 100)), int(std::lround(size.height() * 100)),
                                   int(std::lround(dpr * 100)));
  // Painting can run on the scene graph's render threads, so the shared cache is read and filled
  // under the lock.
  std::lock_guard guard(lock);
  if (auto it = drawn.find(key); it != drawn.end()) return it->second;
  const double w = size.width(), h = size.height();
  // One spare unit on each side leaves room for antialiased edges; the node's rectangle in
  // `updatePaintNode` grows by the same amount.
  QImage image(QSize(int(std::ceil((w + 2) * dpr)), int(std::ceil((h + 2) * dpr))), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(dpr, dpr);
  painter.translate(1, 1);
  painter.setPen(Qt::NoPen);
  // The shadow, a pixel right and two down; the mount over it with its edge; the well inside.
  painter.setBrush(QColor(0, 0, 0, 0x12));
  painter.drawRoundedRect(QRectF(1, 2, w - 1, h - 2), 7, 7);
  const QRectF mount(0, 0, w - 1, h - 2);
  // Two nested outlines in one path fill by the odd-even rule, which leaves a ring one unit wide.
  QPainterPath edge;
  edge.addRoundedRect(mount, 7, 7);
  edge.addRoundedRect(mount.adjusted(1, 1, -1, -1), 6, 6);
  painter.setBrush(QColor(0, 0, 0, 0x14));
  painter.drawPath(edge);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(mount.adjusted(1, 1, -1, -1), 6, 6);
  painter.setBrush(QColor(0xEC, 0xE9, 0xF1));
  painter.drawRoundedRect(mount.adjusted(3, 3, -3, -3), 5, 5);
  // Painting has to end before the image is copied: a copy taken during painting is a deep one
  // with its own cache key, and the key is what `updatePaintNode` compares.
  painter.end();
  if (drawn.size() > 64) drawn.clear();
  drawn[key] = image;
  return image;
}

void PhotoPrintMount::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode* PhotoPrintMount::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  // The old node belongs to this function, so it is deleted before null is returned, and the key
  // is reset because no texture is left.
  if (width() <= 0 || height() <= 0 || !window()) {
    delete old;
    shownKey_ = -1;
    return nullptr;
  }
  const QImage image = picture(size(), window()->effectiveDevicePixelRatio());
  auto* node = static_cast<QSGImageNode*>(old);
  if (!node) {
    node = window()->createImageNode();
    // The node frees its texture when it is replaced or when the node goes.
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
    shownKey_ = -1;
  }
  if (shownKey_ != image.cacheKey()) {
    node->setTexture(window()->createTextureFromImage(image));
    shownKey_ = image.cacheKey();
  }
  node->setRect(QRectF(-1, -1, width() + 2, height() + 2));
  return node;
}

}  // namespace korvel
