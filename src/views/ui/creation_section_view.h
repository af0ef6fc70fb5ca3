#pragma once
// What CreationSection.qml binds to: the page's storage (owned by the page's route) and one
// section's open state kept in it under "creation-section-" + id.

#include "views/creation_dock.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace korvel {

class KorvelPageStorage : public QObject {
  Q_OBJECT
  QML_ELEMENT
 public:
  using QObject::QObject;
  PageStorage& storage() { return *target_; }
  // Keeps the states in a store that outlives this object (the home's, per library); none: its own.
  void attach(PageStorage* storage) { target_ = storage ? storage : &storage_; }
  // For sections that keep their open state under a key of their own.
  Q_INVOKABLE bool readOpen(const QString& key, bool fallback) const {
    return target_->read(key.toStdString()).value_or(fallback);
  }
  Q_INVOKABLE void writeOpen(const QString& key, bool open) { target_->write(key.toStdString(), open); }

 private:
  PageStorage storage_;
  PageStorage* target_ = &storage_;
};

class CreationSectionView : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(korvel::KorvelPageStorage* storage READ storage WRITE setStorage NOTIFY storageChanged)
  Q_PROPERTY(QString sectionId READ sectionId WRITE setSectionId NOTIFY storageChanged)
  Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
  Q_PROPERTY(bool open READ open NOTIFY openChanged)

 public:
  using QObject::QObject;

  KorvelPageStorage* storage() const { return storage_; }
  void setStorage(KorvelPageStorage* storage);
  QString sectionId() const { return id_; }
  void setSectionId(const QString& id);
  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded);
  bool open() const { return state_ ? state_->open() : expanded_; }

  // The user opened or closed the tile.
  Q_INVOKABLE void setOpen(bool open);

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void storageChanged();
  void expandedChanged();
  void openChanged();

 private:
  void rebuild();
  QPointer<KorvelPageStorage> storage_;
  QString id_;
  bool expanded_ = false;
  bool complete_ = false;
  std::unique_ptr<CreationSectionState> state_;
};

}  // namespace korvel
