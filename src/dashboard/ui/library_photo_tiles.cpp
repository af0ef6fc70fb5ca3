#include "library_photo_tiles.h"

#include "dashboard/library_view.h"

namespace korvel {

void LibraryPhotoList::setPhotos(const QVariantList& photos) {
  photos_ = photos;
  Q_EMIT photosChanged();
}

QObject* LibraryPhotoList::rows() const { return rows_.data(); }

void LibraryPhotoList::setRows(QObject* rows) {
  auto* typed = qobject_cast<LibraryRows*>(rows);
  if (typed == rows_) return;
  disconnect(rowsChanged_);
  rows_ = typed;
  if (typed) rowsChanged_ = connect(typed, &LibraryRows::changed, this, &LibraryPhotoList::photosChanged);
  Q_EMIT photosChanged();
}

int LibraryPhotoList::count() const { return rows_ ? rows_->count() : int(photos_.size()); }

QVariantMap LibraryPhotoList::at(int index) const {
  if (rows_) return rows_->at(index);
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

void LibraryDraftTile::setList(LibraryPhotoList* list) {
  if (list_ == list) return;
  disconnect(listChanged_);
  list_ = list;
  if (list) listChanged_ = connect(list, &LibraryPhotoList::photosChanged, this, &LibraryDraftTile::read);
  Q_EMIT inputChanged();
  read();
}

void LibraryDraftTile::setIndex(int index) {
  if (index_ == index) return;
  index_ = index;
  Q_EMIT inputChanged();
  read();
}

void LibraryDraftTile::setPages(QObject* pages) {
  if (pages_ == pages) return;
  pages_ = pages;
  Q_EMIT inputChanged();
  read();
}

void LibraryDraftTile::read() {
  const QVariantMap draft = list_ ? list_->at(index_) : QVariantMap();
  QString id = draft.value(QStringLiteral("id")).toString();
  QString name = draft.value(QStringLiteral("name")).toString();
  QString line = draft.value(QStringLiteral("line")).toString();
  QString project;
  auto* pages = qobject_cast<LibraryPagesView*>(pages_.data());
  if (pages && draft.value(QStringLiteral("photos")).toBool())
    project = pages->draftProject(id, draft.value(QStringLiteral("serial")).toULongLong());
  if (id == id_ && name == name_ && line == line_ && project == project_) return;
  id_ = std::move(id);
  name_ = std::move(name);
  line_ = std::move(line);
  project_ = std::move(project);
  Q_EMIT shownChanged();
}

}  // namespace korvel
