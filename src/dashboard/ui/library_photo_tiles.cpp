/*
 * Feeds photo, draft and slideshow data from C++ lists to the library's tiles as plain typed
 * values. A tile is handed a source and an index; each setter stores the input, tells inputChanged
 * and then runs the tile's read(). The tile also connects to its source's change signal, so the
 * same read() runs when the data moves under an unchanged index. Each read() compares the new
 * values with those held and signals only on a difference, which lets the sources signal broadly.
 * A slideshow card passes its own signal on to the photos of its strip in the same way.
 */
#include "library_photo_tiles.h"

#include "dashboard/library_view.h"
#include "base/json.h"
#include "dashboard/processing_cards.h"

namespace korvel {

// Tells the change without comparing the lists; the tiles' own comparison keeps unchanged photos
// quiet.
void LibraryPhotoList::setPhotos(const QVariantList& photos) {
  photos_ = photos;
  Q_EMIT photosChanged();
}

QObject* LibraryPhotoList::rows() const { return rows_.data(); }

void LibraryPhotoList::setRows(QObject* rows) {
  // Null or an object of another type casts to null, and count() and at() then fall back to
  // photos_.
  auto* typed = qobject_cast<LibraryRows*>(rows);
  if (typed == rows_) return;
  // The connection is kept as a handle so that just this link is cut; on the first call it is
  // empty and disconnecting does nothing.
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
  // Told before read(), so a handler of inputChanged still finds the previous photo's fields.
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
  // The default index of -1 and an index past the end both read as an empty map. With five photos,
  // index 4 is present and index 5 is not.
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
  // All fields are stored before the one signal, so a handler that reads several of them sees a
  // single photo.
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

// The pages are not listened to: the project text is asked for again when the list, the index or
// the pages object changes.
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
  // A draft without photos keeps an empty project text. With photos, the text is fetched on every
  // read, before the comparison, so a new text alone is enough to signal.
  if (pages && draft.value(QStringLiteral("photos")).toBool())
    project = pages->draftProject(id, draft.value(QStringLiteral("serial")).toULongLong());
  if (id == id_ && name == name_ && line == line_ && project == project_) return;
  id_ = std::move(id);
  name_ = std::move(name);
  line_ = std::move(line);
  project_ = std::move(project);
  Q_EMIT shownChanged();
}


QObject* LibrarySlideshowTile::rows() const { return rows_.data(); }

void LibrarySlideshowTile::setRows(QObject* rows) {
  auto* typed = qobject_cast<ProcessingCardsModel*>(rows);
  if (typed == rows_) return;
  for (const auto& connection : std::as_const(rowsChanged_)) disconnect(connection);
  rowsChanged_.clear();
  rows_ = typed;
  if (typed) {
    // Inserts, removals and moves reach the card as its view moves `index`; read at the signal, a
    // row would show for a moment the card that came to its old place.
    rowsChanged_ = {
        connect(typed, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& first, const QModelIndex& last) {
                  // The changed range includes both ends: for rows 2 to 4 the card at index 3
                  // reads again, the one at index 5 does not.
                  if (index_ >= first.row() && index_ <= last.row()) read();
                }),
        connect(typed, &QAbstractItemModel::modelReset, this, &LibrarySlideshowTile::read),
    };
  }
  Q_EMIT inputChanged();
  read();
}

void LibrarySlideshowTile::setIndex(int index) {
  if (index_ == index) return;
  index_ = index;
  Q_EMIT inputChanged();
  read();
}

QString LibrarySlideshowTile::photo(int at) const {
  return at >= 0 && at < photos_.size() ? photos_.at(at).toString() : QString();
}

// Parses the slide's JSON on each call and keeps no result; text that does not parse gives an
// empty id.
QString LibrarySlideshowTile::photoId(int at) const {
  const QString slide = photo(at);
  if (slide.isEmpty()) return {};
  const std::optional<Json> parsed = parseJson(slide.toStdString());
  return parsed ? QString::fromStdString(korvel::text(*parsed, "id")) : QString();
}

void LibrarySlideshowTile::read() {
  // The view gives a card whose row went no place (-1): it keeps what it shows until handed
  // another row, where an empty card would make its strip and texts again twice. A list that lets
  // its rows go lets its cards go with them: emptied first, each would make its strip again.
  if (index_ < 0 || !rows_) return;
  // An index at or past the count clears the card, unlike -1, which leaves it as it is.
  const bool present = index_ < rows_->count();
  const QVariantMap card = present ? rows_->cards().at(index_).toMap() : QVariantMap();
  // The order must match the Text enum, since the position here is the slot in texts_ that the
  // getters read; flagNames follows Flag likewise.
  static const QString textNames[TextCount] = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("pill"),
                                               QStringLiteral("storage"), QStringLiteral("notice")};
  static const QString flagNames[FlagCount] = {QStringLiteral("warning"), QStringLiteral("showDelete"),
                                               QStringLiteral("deleteEnabled"), QStringLiteral("showExport")};
  bool changed = false;
  for (int i = 0; i < TextCount; ++i) {
    QString value = card.value(textNames[i]).toString();
    if (value == texts_[i]) continue;
    texts_[i] = std::move(value);
    changed = true;
  }
  for (int i = 0; i < FlagCount; ++i) {
    const bool value = card.value(flagNames[i]).toBool();
    if (value == flags_[i]) continue;
    flags_[i] = value;
    changed = true;
  }
  QVariantList photos = card.value(QStringLiteral("photos")).toList();
  // Lists that still share their storage are equal without a look at the slides' long JSON texts;
  // the full comparison runs just for separate copies.
  if (!photos.isSharedWith(photos_) && photos != photos_) {
    photos_ = std::move(photos);
    changed = true;
  }
  if (changed) Q_EMIT shownChanged();
}


void LibrarySlideshowPhoto::setTile(LibrarySlideshowTile* tile) {
  if (tile_ == tile) return;
  disconnect(tileChanged_);
  tile_ = tile;
  if (tile) tileChanged_ = connect(tile, &LibrarySlideshowTile::shownChanged, this, &LibrarySlideshowPhoto::read);
  Q_EMIT inputChanged();
  read();
}

void LibrarySlideshowPhoto::setIndex(int index) {
  if (index_ == index) return;
  index_ = index;
  Q_EMIT inputChanged();
  read();
}

void LibrarySlideshowPhoto::read() {
  // photo() checks the range, so an index outside the strip gives an empty slide, as does having
  // no tile.
  QString slide = tile_ ? tile_->photo(index_) : QString();
  if (slide == slide_) return;
  slide_ = std::move(slide);
  Q_EMIT slideChanged();
}

}  // namespace korvel
