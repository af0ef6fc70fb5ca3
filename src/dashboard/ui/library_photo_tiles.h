#pragma once
// The Photo library grid's photos as its tiles read them. The view hands the grid a list of maps
// ({projectId, slideId, slide, title, name}); a tile reads its photo's fields from here as plain
// text. Read from the script side instead, every rebind of a tile as the grid scrolls turned one
// map of the list into a new script object, and those piled up into garbage collections that fell
// on frames of the scroll.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class LibraryPhotoList : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList photos READ photos WRITE setPhotos NOTIFY photosChanged)
  Q_PROPERTY(int count READ count NOTIFY photosChanged)

 public:
  using QObject::QObject;
  QVariantList photos() const { return photos_; }
  void setPhotos(const QVariantList& photos);
  int count() const { return int(photos_.size()); }
  // The photo at `index`, or an empty map outside the list.
  QVariantMap at(int index) const;

 Q_SIGNALS:
  void photosChanged();

 private:
  QVariantList photos_;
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

// One cell's entry of a list of maps (a draft's tile, say) as the cell reads it: `entry` is the
// list's map at `index` (empty outside the list), told again only when that map changes, so a
// change of the list reaches the cells whose entries it changed and a cell turns one map into a
// script object rather than the page turning the whole list.
class LibraryListEntry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvel::LibraryPhotoList* list READ list WRITE setList NOTIFY inputChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY inputChanged)
  Q_PROPERTY(QVariantMap entry READ entry NOTIFY entryChanged)

 public:
  using QObject::QObject;
  LibraryPhotoList* list() const { return list_; }
  void setList(LibraryPhotoList* list);
  int index() const { return index_; }
  void setIndex(int index);
  QVariantMap entry() const { return entry_; }

 Q_SIGNALS:
  void inputChanged();
  void entryChanged();

 private:
  void read();

  QPointer<LibraryPhotoList> list_;
  QMetaObject::Connection listChanged_;
  int index_ = -1;
  QVariantMap entry_;
};

}  // namespace korvel
