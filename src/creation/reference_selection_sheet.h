#pragma once
// The reference photos of an open project: which photos the sheet offers and which start ticked,
// the tick rule, adding photos from the computer (prepared as PNG in a worker, uploaded by their
// digest), and the sheet shown on the route stack, answering once its closing transition ended.

#include "base/json.h"
#include "base/task.h"
#include "device_backend/reference_photos.h"
#include "views/photo_file_chooser.h"
#include "views/route_host.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvel {

class KorvelApi;

namespace sheet_text {
inline const QString kSheetTitle = QStringLiteral("Product reference photos");
inline const QString kCountTail = QStringLiteral(" of 12 references");
inline const QString kIntro = QStringLiteral(
    "Keep useful listing views or add your own photos of this exact product and variant. Gemini checks them "
    "before use. Existing slideshow photos and edits stay saved.");
inline const QString kIdentity = QStringLiteral("Product identity");
inline const QString kAlwaysIncluded = QStringLiteral("Always included");
inline const QString kAdd = QStringLiteral("Add from device");
inline const QString kPreparing = QStringLiteral("Preparing photos…");
inline const QString kBilledNote = QStringLiteral(
    "Saving a changed selection requires one billed AI reference check. It does not generate new photos.");
inline const QString kSave = QStringLiteral("Save & check references");
inline const QString kTileName = QStringLiteral("Reference photo ");
inline const QString kTooMany = QStringLiteral("Keep at most twelve references including the identity photo.");
inline const QString kChooseUpTo = QStringLiteral("Choose up to ");
inline const QString kMorePhotos = QStringLiteral(" more photos.");
inline const QString kNotUploaded =
    QStringLiteral("These photos could not be uploaded. Your project references are unchanged.");
inline constexpr const char* kTooLarge = "Choose an image smaller than 40 MB.";
inline constexpr const char* kTooManyPixels = "Choose a smaller reference image.";
inline constexpr const char* kAnimated = "Choose a still photo, not an animation.";
inline constexpr const char* kNotPrepared = "Reference image could not be prepared.";
inline const QString kFileGroupLabel = QStringLiteral("Product reference photos");
inline const QString kSavingLabel = QStringLiteral("Saving reference photos…");
inline const QString kSaved = QStringLiteral(
    "Reference photos saved. Existing photos and edits are kept; plan new shots to use the changed references.");
}  // namespace sheet_text

// Photos a project may use besides its identity photo: kMaxSelectedReferences (11).
inline constexpr qint64 kMaxReferenceFileBytes = 41'943'040;
inline constexpr qint64 kMaxReferencePixels = 100'000'000;
inline constexpr int kReferenceLongSide = 1600;
inline constexpr qint64 kMaxReferencePngBytes = 20'000'000;

struct ReferenceOption {
  QString key;     // the selection key
  QString source;  // the stored path or web address that shows it
};

// What the sheet starts from: the identity photo, the tiles in order and the keys ticked.
struct ReferenceChoice {
  QString anchor, anchorKey;
  std::vector<ReferenceOption> options;
  QStringList selected;
};
ReferenceChoice referenceChoiceOf(const Json& project);

// The size a photo of `stored` pixels is decoded at (its longer side at most 1,600); none when it
// has no size or more than 100,000,000 pixels.
std::optional<QSize> referenceDecodeSize(QSize stored);

// The photo as the PNG that is uploaded; ApiException with the sentences above, and a plain
// failure for bytes that are no image or do not decode.
QByteArray prepareReferenceUploadNow(const QByteArray& bytes);
// The same in a short-lived worker.
Task<QByteArray> prepareReferenceUpload(QByteArray bytes);

const FileTypeGroup& referencePhotoFileGroup();

// The sheet's state, built once when it is shown; QML binds to it. The keys it closes with are in
// `answer`; the route closes through `onFinish`.
class ReferenceSelectionSheet : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString anchor READ anchor CONSTANT)
  Q_PROPERTY(QString photoScope READ photoScope CONSTANT)
  Q_PROPERTY(QVariantList options READ options NOTIFY changed)
  Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
  Q_PROPERTY(QString addLabel READ addLabel NOTIFY changed)

 public:
  ReferenceSelectionSheet(std::shared_ptr<KorvelApi> api, Json project, PhotoFileChooser* files, QString photoScope,
                          QObject* parent = nullptr);
  ~ReferenceSelectionSheet() override;

  QString anchor() const { return anchor_; }
  QString photoScope() const { return photoScope_; }
  // One map per tile: key, source, selected, name (what screen readers announce).
  QVariantList options() const;
  const std::vector<ReferenceOption>& optionList() const { return options_; }
  const QStringList& selected() const { return selected_; }
  QString countLine() const;
  bool busy() const { return busy_; }
  QString error() const { return error_; }
  bool canAdd() const { return !busy_ && selected_.size() < qsizetype(kMaxSelectedReferences); }
  QString addLabel() const { return busy_ ? sheet_text::kPreparing : sheet_text::kAdd; }
  // 5 columns on a grid wider than 600, else 3; a tile's height for its width.
  Q_INVOKABLE int columns(double gridWidth) const { return gridWidth > 600 ? 5 : 3; }
  Q_INVOKABLE double tileHeight(double tileWidth) const { return tileWidth / 0.82; }

  Q_INVOKABLE void toggle(int index);
  Q_INVOKABLE void addFromDevice() { (void)addPhotos(); }
  Task<> addPhotos();
  // Close without a result / with the selection; both refused while busy.
  Q_INVOKABLE bool close();
  Q_INVOKABLE bool save();
  // Whether the sheet may leave now (back and escape ask this).
  Q_INVOKABLE bool closable() const { return !busy_; }

  // The sheet left the screen: a pick still uploading no longer shows its tiles.
  void setShown(bool shown) { shown_ = shown; }
  const std::optional<QStringList>& answer() const { return answer_; }
  std::function<void()> onFinish;
  std::function<void(bool busy)> onBusyChanged;

 Q_SIGNALS:
  void changed();

 private:
  static Task<> run(QPointer<ReferenceSelectionSheet> self, std::shared_ptr<KorvelApi> api, PhotoFileChooser* files,
                    int freePlaces);
  void setBusy(bool busy);
  void addUploaded(const QString& path);

  std::shared_ptr<KorvelApi> api_;
  PhotoFileChooser* files_;
  QString photoScope_;
  QString anchor_;
  std::vector<ReferenceOption> options_;
  QStringList selected_;
  bool busy_ = false;
  bool shown_ = true;
  QString error_;
  std::optional<QStringList> answer_;
};

// Shows the sheet on `host` as the approval sheet "/reference-selection"; `content` makes the
// route's content for the sheet's state. The keys saved, or none when it closed without saving;
// answered after the closing transition.
Task<std::optional<QStringList>> showReferenceSelectionSheet(RouteHost* host,
                                                             std::function<QVariant(QObject* sheet)> content,
                                                             std::shared_ptr<KorvelApi> api, QString photoScope,
                                                             Json project, PhotoFileChooser* files);

}  // namespace korvel
