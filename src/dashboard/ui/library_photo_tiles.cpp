#include "library_photo_tiles.h"

namespace korvel {

void LibraryPhotoList::setPhotos(const QVariantList& photos) {
  photos_ = photos;
  Q_EMIT photosChanged();
}

QVariantMap LibraryPhotoList::at(int index) const {
  if (index < 0 || index >= photos_.size()) return {};
  return photos_.at(index).toMap();
}

void LibraryPhotoTile::setList(LibraryPhotoList* list) {
  if (list_ == list) return;
  disconnect(listChanged_);
  list_ = list;
  if (list) listChanged_ = connect(list, &LibraryPhotoList::photosChanged, this, &LibraryPhotoTile::read);
  Q_EMIT inputChanged();
  read();
}

void LibraryPhotoTile::setIndex(int index) {
  if (index_ == index) return;
  index_ = index;
  Q_EMIT inputChanged();
  read();
}

void LibraryPhotoTile::read() {
  const bool present = list_ && index_ >= 0 && index_ < list_->count();
  const QVariantMap photo = present ? list_->at(index_) : QVariantMap();
  QString projectId = photo.value(QStringLiteral("projectId")).toString();
  QString slideId = photo.value(QStringLiteral("slideId")).toString();
  QString slide = photo.value(QStringLiteral("slide")).toString();
  QString title = photo.value(QStringLiteral("title")).toString();
  QString name = photo.value(QStringLiteral("name")).toString();
  if (present == present_ && projectId == projectId_ && slideId == slideId_ && slide == slide_ &&
      title == title_ && name == name_)
    return;
  present_ = present;
  projectId_ = std::move(projectId);
  slideId_ = std::move(slideId);
  slide_ = std::move(slide);
  title_ = std::move(title);
  name_ = std::move(name);
  Q_EMIT photoChanged();
}

void LibraryListEntry::setList(LibraryPhotoList* list) {
  if (list_ == list) return;
  disconnect(listChanged_);
  list_ = list;
  if (list) listChanged_ = connect(list, &LibraryPhotoList::photosChanged, this, &LibraryListEntry::read);
  Q_EMIT inputChanged();
  read();
}

void LibraryListEntry::setIndex(int index) {
  if (index_ == index) return;
  index_ = index;
  Q_EMIT inputChanged();
  read();
}

void LibraryListEntry::read() {
  QVariantMap entry = list_ ? list_->at(index_) : QVariantMap();
  if (entry == entry_) return;
  entry_ = std::move(entry);
  Q_EMIT entryChanged();
}

}  // namespace korvel
