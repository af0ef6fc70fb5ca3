#include "batches/ui/photo_prints_view.h"

#include "batches/photo_prints.h"

#include <numbers>

namespace korvel {

namespace {

// A slide counts as having a photo when its asset is present.
bool hasPhoto(const Json& slide) {
  if (!slide.is_object()) return false;
  auto asset = slide.find("asset");
  return asset != slide.end() && !asset->is_null();
}

std::string idText(const Json& slide) {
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
  print[QStringLiteral("rotation")] = p.rotation * 180 / std::numbers::pi;
  return print;
}

}  // namespace korvel
