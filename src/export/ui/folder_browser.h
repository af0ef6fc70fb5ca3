#pragma once
// The folder chooser's place: the folder one is in and the folders inside it, moving into one, up
// to the parent and along the path, and confirming the folder one is in, whether it holds folders,
// files or nothing.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace korvel {

class FolderBrowser final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString folder READ folder NOTIFY changed)
  Q_PROPERTY(QString folderName READ folderName NOTIFY changed)
  Q_PROPERTY(QStringList subfolders READ subfolders NOTIFY changed)
  Q_PROPERTY(QVariantList crumbs READ crumbs NOTIFY changed)
  Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
 public:
  // Opens in `start` when it is a folder, else in the user's Pictures folder, else the home folder.
  explicit FolderBrowser(const QString& start, QObject* parent = nullptr);

  // The user's Pictures folder when there is one, else the home folder.
  static QString picturesFolder();

  QString folder() const { return folder_; }
  QString folderName() const;
  QStringList subfolders() const { return subfolders_; }
  // The folders from the top down to the one one is in: {name, path}.
  QVariantList crumbs() const;
  bool canGoUp() const;
  QString emptyText() const;

  Q_INVOKABLE void enter(const QString& name);
  Q_INVOKABLE void up();
  // Moves to a folder along the path above (or the folder itself).
  Q_INVOKABLE void goTo(const QString& path);

 Q_SIGNALS:
  void changed();

 private:
  void show(const QString& path);

  QString folder_;
  QStringList subfolders_;
};

}  // namespace korvel
