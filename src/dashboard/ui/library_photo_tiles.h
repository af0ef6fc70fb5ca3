#pragma once
// The Photo library grid's photos as its tiles read them. The view hands the grid a list of maps
// ({projectId, slideId, slide, title, name}), or the LibraryRows it reads a row at a time; a tile
// reads its photo's fields from here as plain text. Read from the script side instead, every rebind of a tile as the grid scrolls turned one
// map of the list into a new script object, and those piled up into garbage collections that fell
// on frames of the scroll.

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class LibraryRows;
class ProcessingCardsModel;

class LibraryPhotoList : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList photos READ photos WRITE setPhotos NOTIFY photosChanged)
  // A LibraryRows of the library pages, read in place of `photos` while set.
  Q_PROPERTY(QObject* rows READ rows WRITE setRows NOTIFY photosChanged)
  Q_PROPERTY(int count READ count NOTIFY photosChanged)

 public:
  using QObject::QObject;
  QVariantList photos() const { return photos_; }
  void setPhotos(const QVariantList& photos);
  QObject* rows() const;
  void setRows(QObject* rows);
  int count() const;
  // The photo at `index`, or an empty map outside the list.
  QVariantMap at(int index) const;

 Q_SIGNALS:
  void photosChanged();

 private:
  QVariantList photos_;
  QPointer<LibraryRows> rows_;
  QMetaObject::Connection rowsChanged_;
};

// One tile's photo: the list's photo at `index`; past the list's end `present` is false and every
// field empty.
class LibraryPhotoTile : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvel::LibraryPhotoList* list READ list WRITE setList NOTIFY inputChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY inputChanged)
  Q_PROPERTY(bool present READ present NOTIFY photoChanged)
  Q_PROPERTY(QString projectId READ projectId NOTIFY photoChanged)
  Q_PROPERTY(QString slideId READ slideId NOTIFY photoChanged)
  Q_PROPERTY(QString slide READ slide NOTIFY photoChanged)
  Q_PROPERTY(QString title READ title NOTIFY photoChanged)
  Q_PROPERTY(QString name READ name NOTIFY photoChanged)

 public:
  using QObject::QObject;
  LibraryPhotoList* list() const { return list_; }
  void setList(LibraryPhotoList* list);
  int index() const { return index_; }
  void setIndex(int index);
  bool present() const { return present_; }
  QString projectId() const { return projectId_; }
  QString slideId() const { return slideId_; }
  QString slide() const { return slide_; }
  QString title() const { return title_; }
  QString name() const { return name_; }

 Q_SIGNALS:
  void inputChanged();
  void photoChanged();

 private:
  void read();

  QPointer<LibraryPhotoList> list_;
  QMetaObject::Connection listChanged_;
  int index_ = -1;
  bool present_ = false;
  QString projectId_, slideId_, slide_, title_, name_;
};

// One cell's draft of the Drafts grid as a project tile reads it: the list's draft at `index` as
// typed values ({id, name, line, project, pinned}), so that a cell shows its draft without making
// script objects that the collector must sweep. `project` is the draft's project text for its
// cover, asked of `pages` (the LibraryPagesView) for a draft with a photo; told `shownChanged`
// only when what the tile shows changed.
class LibraryDraftTile : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvel::LibraryPhotoList* list READ list WRITE setList NOTIFY inputChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY inputChanged)
  Q_PROPERTY(QObject* pages READ pages WRITE setPages NOTIFY inputChanged)
  Q_PROPERTY(QString id READ id NOTIFY shownChanged)
  Q_PROPERTY(QString name READ name NOTIFY shownChanged)
  Q_PROPERTY(QString line READ line NOTIFY shownChanged)
  Q_PROPERTY(QString project READ project NOTIFY shownChanged)
  Q_PROPERTY(bool pinned READ pinned CONSTANT)

 public:
  using QObject::QObject;
  LibraryPhotoList* list() const { return list_; }
  void setList(LibraryPhotoList* list);
  int index() const { return index_; }
  void setIndex(int index);
  QObject* pages() const { return pages_; }
  void setPages(QObject* pages);
  QString id() const { return id_; }
  QString name() const { return name_; }
  QString line() const { return line_; }
  QString project() const { return project_; }
  bool pinned() const { return false; }

 Q_SIGNALS:
  void inputChanged();
  void shownChanged();

 private:
  void read();

  QPointer<LibraryPhotoList> list_;
  QPointer<QObject> pages_;
  QMetaObject::Connection listChanged_;
  int index_ = -1;
  QString id_, name_, line_, project_;
};


// One card of the Slideshows list as its body reads it: row `index` of `rows` (the library's
// slideshow rows, a ProcessingCardsModel) as typed values. Read as a script object instead, a card
// handed another row as the list scrolled or a search narrowed it made script text of every field,
// its photos' JSON among them, and those filled the collector's share. Told `shownChanged` only
// when what the card shows changed.
class LibrarySlideshowTile : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* rows READ rows WRITE setRows NOTIFY inputChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY inputChanged)
  Q_PROPERTY(QString id READ id NOTIFY shownChanged)
  Q_PROPERTY(QString name READ name NOTIFY shownChanged)
  Q_PROPERTY(QString pill READ pill NOTIFY shownChanged)
  Q_PROPERTY(bool warning READ warning NOTIFY shownChanged)
  Q_PROPERTY(bool showDelete READ showDelete NOTIFY shownChanged)
  Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY shownChanged)
  Q_PROPERTY(int photoCount READ photoCount NOTIFY shownChanged)
  Q_PROPERTY(QString storage READ storage NOTIFY shownChanged)
  Q_PROPERTY(QString notice READ notice NOTIFY shownChanged)
  Q_PROPERTY(bool showExport READ showExport NOTIFY shownChanged)

 public:
  using QObject::QObject;
  QObject* rows() const;
  void setRows(QObject* rows);
  int index() const { return index_; }
  void setIndex(int index);
  QString id() const { return text(Id); }
  QString name() const { return text(Name); }
  QString pill() const { return text(Pill); }
  bool warning() const { return flag(Warning); }
  bool showDelete() const { return flag(ShowDelete); }
  bool deleteEnabled() const { return flag(DeleteEnabled); }
  int photoCount() const { return int(photos_.size()); }
  QString storage() const { return text(Storage); }
  QString notice() const { return text(Notice); }
  bool showExport() const { return flag(ShowExport); }
  // The card's photo `at` as the slide's JSON text, and its slide id; empty outside the strip.
  Q_INVOKABLE QString photo(int at) const;
  Q_INVOKABLE QString photoId(int at) const;

 Q_SIGNALS:
  void inputChanged();
  void shownChanged();

 private:
  enum Text { Id, Name, Pill, Storage, Notice, TextCount };
  enum Flag { Warning, ShowDelete, DeleteEnabled, ShowExport, FlagCount };
  QString text(Text which) const { return texts_[which]; }
  bool flag(Flag which) const { return flags_[which]; }
  void read();

  QPointer<ProcessingCardsModel> rows_;
  QList<QMetaObject::Connection> rowsChanged_;
  int index_ = -1;
  QString texts_[TextCount];
  bool flags_[FlagCount] = {};
  QVariantList photos_;
};


// One photo of a Slideshows card's strip: the tile's photo `index` as the slide's JSON text, read
// straight into the photo's view.
class LibrarySlideshowPhoto : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvel::LibrarySlideshowTile* tile READ tile WRITE setTile NOTIFY inputChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY inputChanged)
  Q_PROPERTY(QString slide READ slide NOTIFY slideChanged)

 public:
  using QObject::QObject;
  LibrarySlideshowTile* tile() const { return tile_; }
  void setTile(LibrarySlideshowTile* tile);
  int index() const { return index_; }
  void setIndex(int index);
  QString slide() const { return slide_; }

 Q_SIGNALS:
  void inputChanged();
  void slideChanged();

 private:
  void read();

  QPointer<LibrarySlideshowTile> tile_;
  QMetaObject::Connection tileChanged_;
  int index_ = -1;
  QString slide_;
};

}  // namespace korvel
