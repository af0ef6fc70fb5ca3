#pragma once
// The own-photo import sheet's state: it opens the saved selection of this library, product,
// variant and batch flag, adds picked photos, saves each reorder or removal, and commits the
// import, then closes with the project. QML binds to it; the route closes through `onFinish`.

#include "base/json.h"
#include "base/task.h"
#include "own_photo_import/own_photo_import.h"
#include "photos/own_photo_session.h"
#include "views/photo_file_chooser.h"
#include "views/route_host.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

class KorvelApi;

namespace own_photo_sheet_text {
inline const QString kTitle = QStringLiteral("Use my own photos");
inline const QString kIntro = QStringLiteral(
    "Choose 1–20 photos, then set their order. Your full photo stays visible on a 9:16 canvas; wide photos use a "
    "soft background. No AI images are generated.");
inline const QString kOpening = QStringLiteral("Opening your saved selection…");
inline const QString kOpenFailed = QStringLiteral(
    "Your saved selection could not be opened. Close this sheet and try again. Your library is unchanged.");
inline const QString kChoose = QStringLiteral("Choose your photos");
inline const QString kPickerFailed = QStringLiteral("The photo picker could not open. Your selection is kept; try again.");
inline const QString kUpTo20 = QStringLiteral("You can use up to 20 photos in one slideshow.");
inline const QString kRepeated = QStringLiteral("Repeated photos were included only once.");
inline const QString kSaveFailed = QStringLiteral("Could not save this selection. Check device storage and try again.");
inline const QString kSaving = QStringLiteral("Saving your photos");
inline const QString kInterrupted = QStringLiteral(
    "Import interrupted. Your selection is saved. Retry uses the same slideshow, with no AI request.");
inline const QString kSubmittedNote = QStringLiteral("This saved import keeps its exact photos and order while you retry.");
inline const QString kRetry = QStringLiteral("Retry saved import");
inline const QString kGroupLabel = QStringLiteral("Photos");
inline const QString kDemoRefusal = QStringLiteral(
    "The offline demo cannot import your own photos. Your selection is kept; sign in or open your own library to "
    "make a slideshow of them.");
// "<n> photo could not be read. …", with "photos could" above one.
QString unreadableText(int count);
}  // namespace own_photo_sheet_text

class OwnPhotoImportSheet : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString productTitle READ productTitle CONSTANT)
  Q_PROPERTY(QString variantLine READ variantLine CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(bool opened READ opened NOTIFY changed)
  Q_PROPERTY(bool submitted READ submitted NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString progress READ progress NOTIFY changed)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  Q_PROPERTY(bool showSelect READ showSelect NOTIFY changed)
  Q_PROPERTY(bool showAddMore READ showAddMore NOTIFY changed)
  Q_PROPERTY(bool canAddMore READ canAddMore NOTIFY changed)
  Q_PROPERTY(bool showSubmittedNote READ showSubmittedNote NOTIFY changed)
  Q_PROPERTY(QString mainLabel READ mainLabel NOTIFY changed)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)

 public:
  // `folder` empty: the staging folder of the api's library, the product, variant and batch flag.
  OwnPhotoImportSheet(std::shared_ptr<KorvelApi> api, Json product, Json settings, std::function<bool()> isCurrent,
                      PhotoFileChooser* files, QString folder = {}, QObject* parent = nullptr);
  ~OwnPhotoImportSheet() override;

  QString productTitle() const;
  QString variantLine() const;
  bool busy() const { return busy_; }
  bool locked() const { return busy_ || submitted(); }
  bool opened() const { return session_ != nullptr; }
  bool submitted() const { return session_ && session_->isSubmitted(); }
  QString error() const { return error_; }
  QString progress() const { return progress_; }
  // One map per photo in order: key (its digest), label ("Photo <position>"), source (a file URL of
  // the staged PNG), canMoveEarlier, canRemove, draggable.
  QVariantList cards() const;
  bool showSelect() const { return session_ && session_->photos().empty(); }
  bool showAddMore() const { return session_ && !session_->photos().empty() && !submitted(); }
  bool canAddMore() const { return !busy_ && session_ && session_->photos().size() < kMaxImportPhotos; }
  bool showSubmittedNote() const { return submitted() && !busy_; }
  QString mainLabel() const;
  bool canSubmit() const { return !busy_ && session_ && !session_->photos().empty(); }
  const QString& folder() const { return folder_; }
  OwnPhotoSession* session() const { return session_.get(); }

  Task<> load();
  Task<> selectPhotos();
  Task<> movePhoto(int from, int to);
  Task<> removePhoto(int index);
  Task<> submit();

  Q_INVOKABLE void select() { (void)selectPhotos(); }
  Q_INVOKABLE void moveEarlier(int index) {
    if (index > 0) (void)movePhoto(index, index - 1);
  }
  Q_INVOKABLE void move(int from, int to) { (void)movePhoto(from, to); }
  Q_INVOKABLE void remove(int index) { (void)removePhoto(index); }
  Q_INVOKABLE void useOrRetry() { (void)submit(); }
  // Close without a result; refused while busy (as is back).
  Q_INVOKABLE bool close();
  Q_INVOKABLE bool closable() const { return !busy_; }

  // Set where this library cannot take an import (the offline demo): the main button shows it as
  // the error and sends nothing, so the selection stays open to edit.
  void setRefusal(QString refusal) { refusal_ = std::move(refusal); }

  // The sheet left the screen: later steps change nothing.
  void setShown(bool shown) { shown_ = shown; }
  bool shown() const { return shown_; }
  const std::optional<Json>& result() const { return result_; }
  std::function<void()> onFinish;
  std::function<void(bool busy)> onBusyChanged;
  // Waits for the end of the next frame, so that each photo shows once it is ready.
  std::function<Task<>()> nextFrame;

 Q_SIGNALS:
  void changed();

 private:
  static Task<> loadOn(QPointer<OwnPhotoImportSheet> self, std::shared_ptr<OwnPhotoSession> session);
  static Task<> selectOn(QPointer<OwnPhotoImportSheet> self, std::shared_ptr<OwnPhotoSession> session,
                         PhotoFileChooser* files);
  static Task<> changeOn(QPointer<OwnPhotoImportSheet> self, std::shared_ptr<OwnPhotoSession> session,
                         std::vector<OwnPhotoEntry> before);
  static Task<> submitOn(QPointer<OwnPhotoImportSheet> self, std::shared_ptr<OwnPhotoSession> session,
                         std::shared_ptr<KorvelApi> api);
  bool valid() const { return shown_ && isCurrent_ && isCurrent_(); }
  bool mayChange() const { return !busy_ && session_ && !session_->isSubmitted(); }
  void setBusy(bool busy);
  void finish(std::optional<Json> project);

  std::shared_ptr<KorvelApi> api_;
  Json product_;
  Json settings_;
  std::function<bool()> isCurrent_;
  PhotoFileChooser* files_;
  QString folder_;
  std::shared_ptr<OwnPhotoSession> session_;
  bool busy_ = false;
  bool shown_ = true;
  QString error_;
  QString progress_;
  QString refusal_;
  std::optional<Json> result_;
};

// Shows the sheet on `host` as the approval sheet "/own-photos"; `content` makes the route's
// content for the sheet's state; `refusal` as in setRefusal. The created project, or none when the
// sheet closed without one; answered after the closing transition.
Task<std::optional<Json>> showOwnPhotoImportSheet(RouteHost* host, std::function<QVariant(QObject* sheet)> content,
                                                  std::shared_ptr<KorvelApi> api, Json product, Json settings,
                                                  std::function<bool()> isCurrent, PhotoFileChooser* files,
                                                  QString refusal = {});

}  // namespace korvel
