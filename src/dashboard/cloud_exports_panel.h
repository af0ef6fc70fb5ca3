#pragma once
// The account exports panel of the Exports section: every finished export of the account's signed-in
// devices, newest first, with its state on this device; and the details sheet of one export, with
// its photos drawn again from the cloud originals, a ZIP of them saved where the user chooses, and
// its post text.

#include "base/shared_operation.h"
#include "dashboard/dashboard_ports.h"
#include "library/cloud_export_entry.h"
#include "library/export_copy.h"
#include "overlay/model/export_images.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

class SaveFileChooser;

namespace cloud_exports_text {
inline constexpr const char* kTitle = "Account exports";
inline constexpr const char* kRefresh = "Refresh exports";
inline constexpr const char* kEmpty = "Completed exports appear here across your signed-in devices.";
inline constexpr const char* kLoadMore = "Load more exports";
inline constexpr const char* kBlocked = "Saved on this device";
inline constexpr const char* kPending = "Waiting to sync";
inline constexpr const char* kDetailFailed = "This export record could not be opened.";
inline constexpr const char* kUnavailable =
    "The export record is saved. Its original photos are no longer available.";
inline constexpr const char* kSave = "Save photos as ZIP";
inline constexpr const char* kPreparing = "Preparing photos\u2026";
inline constexpr const char* kCopy = "Copy post text";
inline constexpr const char* kSaveFailed = "The saved photos could not be prepared.";
inline constexpr const char* kZipMime = "application/zip";
}  // namespace cloud_exports_text

// Thumbnails are decoded this wide.
inline constexpr int kCloudExportThumbnailWidth = 320;

struct CloudExportsServices {
  SaveFileChooser* saveChooser = nullptr;  // null: nothing can be saved
  // Shows the post text dialog; completes when it closed. Null: nothing is shown.
  std::function<Task<>(ExportCopy copy)> showCopy;
  // Writes the archive to the chosen path. Null: writeSavedFile.
  std::function<void(const QString& path, const QByteArray& bytes)> writeFile;
  // Packs the images into one archive. Null: encodeExportImages.
  std::function<Task<QByteArray>(std::vector<ExportImage> images)> pack;
};

// The list row's subtitle: "<n> photo(s)", the local date ("Mar 5, 2026"), the state on this device.
QString cloudExportSubtitle(const CloudExportEntry& entry);
// The ZIP name suggested for an export title: "Set #2" gives "Set 2.zip".
QString cloudExportZipName(const Json& title);

class CloudExportDetails final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString failure READ failure NOTIFY changed)
  Q_PROPERTY(QString heading READ heading NOTIFY changed)
  Q_PROPERTY(QString line READ line NOTIFY changed)
  Q_PROPERTY(bool available READ available NOTIFY changed)
  Q_PROPERTY(QString unavailableLine READ unavailableLine CONSTANT)
  // One map per slide: {slideId, state ("loading", "failed", "ready"), source (a data URL), label}.
  Q_PROPERTY(QVariantList thumbnails READ thumbnails NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
  Q_PROPERTY(QString copyLabel READ copyLabel CONSTANT)
  Q_PROPERTY(QString message READ message NOTIFY changed)

 public:
  CloudExportDetails(std::shared_ptr<DashboardExportLedger> ledger, CloudExportEntry entry,
                     CloudExportsServices services, QObject* parent = nullptr);
  ~CloudExportDetails() override;

  bool loading() const { return !detailed_ && !failed_; }
  QString failure() const;
  QString heading() const;
  QString line() const;
  bool available() const { return detailed_ && detailed_->available(); }
  QString unavailableLine() const { return QString::fromUtf8(cloud_exports_text::kUnavailable); }
  QVariantList thumbnails() const;
  bool busy() const { return busy_; }
  QString saveLabel() const;
  QString copyLabel() const { return QString::fromUtf8(cloud_exports_text::kCopy); }
  QString message() const { return message_.value_or(QString()); }

  // Starts the photo's render once; later calls for the same slide reuse it.
  Q_INVOKABLE void requestThumbnail(int index);
  Q_INVOKABLE void save() { [[maybe_unused]] auto saving = saveOn(this); }
  Q_INVOKABLE void copyPostText();
  // The sheet closed: work still running writes nothing and shows nothing.
  Q_INVOKABLE void close();
  bool closed() const { return closed_; }

  // The detail read, then `save` awaited (tests).
  Task<> loaded();
  static Task<> saveOn(QPointer<CloudExportDetails> self);
  const std::optional<CloudExportEntry>& detailed() const { return detailed_; }

 Q_SIGNALS:
  void changed();

 private:
  struct Thumbnail {
    bool done = false;
    bool failed = false;
    QString source;
  };
  static Task<> readDetail(QPointer<CloudExportDetails> self);
  static Task<> renderThumbnail(QPointer<CloudExportDetails> self, std::string slideId, Json slide);
  bool stillOpen() const { return !closed_ && ledger_ && ledger_->active(); }

  std::shared_ptr<DashboardExportLedger> ledger_;
  CloudExportEntry entry_;
  CloudExportsServices services_;
  std::optional<CloudExportEntry> detailed_;
  bool failed_ = false;
  std::map<std::string, Thumbnail> thumbnails_;
  bool busy_ = false;
  bool closed_ = false;
  std::optional<QString> message_;
  std::shared_ptr<SharedOperation<void>> reading_;
};

class CloudExportsPanel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString refreshTip READ refreshTip CONSTANT)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)
  // One map per entry: {key ("cloud-export-<id>"), id, title, subtitle}.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool loadMoreShown READ loadMoreShown NOTIFY changed)
  Q_PROPERTY(QString loadMoreLabel READ loadMoreLabel CONSTANT)
  // The open details sheet, or null.
  Q_PROPERTY(QObject* details READ details NOTIFY detailsChanged)

 public:
  explicit CloudExportsPanel(CloudExportsServices services, QObject* parent = nullptr);
  ~CloudExportsPanel() override;

  // Another ledger (or none): the panel shows it and starts it when it has appeared.
  void setLedger(std::shared_ptr<DashboardExportLedger> ledger);
  const std::shared_ptr<DashboardExportLedger>& ledger() const { return ledger_; }

  QString title() const { return QString::fromUtf8(cloud_exports_text::kTitle); }
  QString refreshTip() const { return QString::fromUtf8(cloud_exports_text::kRefresh); }
  QString error() const;
  QString emptyLine() const;
  QVariantList rows() const;
  bool loadMoreShown() const;
  QString loadMoreLabel() const { return QString::fromUtf8(cloud_exports_text::kLoadMore); }
  QObject* details() const { return details_; }
  CloudExportDetails* openDetails() const { return details_; }

  // The panel was first shown.
  Q_INVOKABLE void appear();
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void loadMore();
  Q_INVOKABLE void open(const QString& id);
  Q_INVOKABLE void closeDetails();

 Q_SIGNALS:
  void changed();
  void detailsChanged();

 private:
  CloudExportsServices services_;
  std::shared_ptr<DashboardExportLedger> ledger_;
  int listener_ = -1;
  bool appeared_ = false;
  QPointer<CloudExportDetails> details_;
};

}  // namespace korvel
