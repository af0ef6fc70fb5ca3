#pragma once
// "Slideshows on this device": the slideshows this computer keeps in its own libraries, shown
// read-only beside the account's cloud workspace. The page scans the libraries on a worker, shows
// one card per project with its covers, and sums a project's media on request; nothing on it
// changes a library.

#include "library/personal_library_scan.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>

namespace korvel {

class FolderChooser;

inline constexpr const char* kPersonalLibraryChooseLabel = "Open personal library";
inline constexpr const char* kPersonalLibraryPartlyRead =
    "Some personal projects could not be read. Their files are unchanged.";
inline constexpr const char* kPersonalLibraryNotOpened =
    "This device\u2019s private library could not be opened. Its projects are unchanged.";
inline constexpr const char* kPersonalLibraryUnverified =
    "Some files are unavailable. The total media size could not be verified.";

struct CloudPersonalLibraryContext {
  QString documents;            // the documents folder
  QString executableDirectory;  // the folder of the running executable
  std::shared_ptr<FolderChooser> folderChooser;
  // The debug log; none: qDebug.
  std::function<void(const QString&)> log;
  // The scan and the media sum; none: the workers.
  std::function<Task<PersonalLibraryScan>(QStringList roots)> scan;
  std::function<Task<std::optional<std::int64_t>>(QString root, QStringList assets)> mediaBytes;
  std::function<Task<QString>(QString root, QString asset)> assetFile;
};

// One cover: its file is checked once, on a worker, when it is made; until then and when the
// check fails the view shows the photo placeholder.
class PersonalLibraryCover final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUrl source READ source NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)

 public:
  PersonalLibraryCover(QString root, QString asset, std::function<Task<QString>(QString, QString)> resolve,
                       QObject* parent = nullptr);
  QUrl source() const { return source_; }
  bool failed() const { return failed_; }

 Q_SIGNALS:
  void changed();

 private:
  static Task<> resolveOn(QPointer<PersonalLibraryCover> self, Task<QString> resolving);
  QUrl source_;
  bool failed_ = false;
};

class CloudPersonalLibraryPage final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // "No saved personal projects were found on this device." when there is nothing to show.
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  // Each {title, covers: [{root, asset}], photos, created, expiry, issue}.
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  // The storage dialog while shown: {title, text}; else empty.
  Q_PROPERTY(QVariantMap storage READ storage NOTIFY changed)

 public:
  explicit CloudPersonalLibraryPage(CloudPersonalLibraryContext context, QObject* parent = nullptr);
  ~CloudPersonalLibraryPage() override;

  QString title() const { return QStringLiteral("Slideshows on this device"); }
  bool loading() const { return loading_; }
  QString error() const { return error_; }
  QString emptyText() const;
  QVariantList cards() const;
  QVariantMap storage() const { return storage_; }
  const std::vector<Json>& entries() const { return entries_; }
  QStringList roots() const;

  // The page load; the page runs one when it is made.
  Task<> load();
  Task<> chooseFolder();
  Task<> showStorageDetails(int card);

  Q_INVOKABLE void choose();
  Q_INVOKABLE void storageDetails(int card);
  Q_INVOKABLE void closeStorage();
  Q_INVOKABLE void close() { Q_EMIT closeRequested(); }
  // The cover of a card's photo, made once per root and asset.
  Q_INVOKABLE QObject* cover(const QString& root, const QString& asset);

 Q_SIGNALS:
  void changed();
  void closeRequested();

 private:
  static Task<> loadOn(QPointer<CloudPersonalLibraryPage> self);
  static Task<> chooseOn(QPointer<CloudPersonalLibraryPage> self);
  static Task<> storageOn(QPointer<CloudPersonalLibraryPage> self, int card);
  void log(const QString& line) const;

  CloudPersonalLibraryContext context_;
  std::vector<Json> entries_;
  QStringList chosen_;
  bool loading_ = true;
  QString error_;
  QVariantMap storage_;
  std::map<std::pair<QString, QString>, PersonalLibraryCover*> covers_;
};

}  // namespace korvel
