#pragma once
// The photo chooser's place and picks: the folders of the folder one is in (moved through as the
// folder chooser does), its photos of the allowed types, and the photos picked so far, in the
// order they were picked, kept while one moves to other folders.

#include "export/ui/folder_browser.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace korvel {

class PhotoFileBrowser final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* place READ place CONSTANT)
  Q_PROPERTY(QVariantList photos READ photos NOTIFY changed)
  Q_PROPERTY(int pickedCount READ pickedCount NOTIFY changed)
  Q_PROPERTY(QString acceptLabel READ acceptLabel NOTIFY changed)
  Q_PROPERTY(QString pickedLine READ pickedLine NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
 public:
  // Opens in `start` when it is a folder, else in the user's Pictures folder; lists the files whose
  // extension (any case) is one of `extensions`.
  PhotoFileBrowser(const QString& start, QStringList extensions, QObject* parent = nullptr);

  FolderBrowser* folders() const { return place_; }
  QObject* place() const { return place_; }
  // One map per photo of the folder, by name: name, path, url (for a thumbnail), picked, and
  // number (its place among the picks, 1-based, 0 when not picked).
  QVariantList photos() const;
  int pickedCount() const { return int(picked_.size()); }
  // The picked files in the order they were picked.
  const QStringList& picked() const { return picked_; }
  // "Add 3 photos", "Add 1 photo"; "Add photos" with none picked.
  QString acceptLabel() const;
  // "3 photos picked", or the hint while none is.
  QString pickedLine() const;
  QString emptyText() const;

  Q_INVOKABLE void toggle(const QString& path);
  // Picks every photo of the folder that is not picked yet, in name order.
  Q_INVOKABLE void pickAll();
  Q_INVOKABLE void clear();

 Q_SIGNALS:
  void changed();

 private:
  void relist();

  QPointer<FolderBrowser> place_;
  QStringList extensions_;
  QStringList files_;  // the folder's photos, full paths, in name order
  QStringList picked_;
};

}  // namespace korvel
