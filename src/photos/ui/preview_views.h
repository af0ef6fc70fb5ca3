#pragma once
// What the preview views of src/photos/qml bind to. SlideThumbnail.qml, SlideCoverThumbnail.qml,
// FileThumbnail.qml and LocalGridWhileLoading.qml hold layout only; these models decide which
// bytes a view wants (its request and display identities), at which decode width, and own the
// CachedThumbnail that loads them. KorvelPreviewPicture draws a model's decoded picture.
//
// For other screens:
//   SlideThumbnail { scope; projectId; slide (JSON text); thumbnailWidth; grid; retryDelay (ms,
//                    -1 none); placeholder; failureView }
//   SlideCoverThumbnail { scope; project (JSON text); placeholder; failureView; retryDelay }
//   FileThumbnail { file }
//   LocalGridWhileLoading { scope; projectId; slide }
// `scope` is the API's image cache scope; the API itself is found through the photo provider's
// connections, as for every photo the App shows.

#include "base/held_text.h"
#include "base/json.h"
#include "photos/cached_thumbnail.h"

#include <QImage>
#include <QVariantMap>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>

namespace korvel {

class KorvelApi;

// The decoded picture a view shows, and its load state.
class PreviewViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  QML_UNCREATABLE("The model of a preview view")
  Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY stateChanged FINAL)
  Q_PROPERTY(bool failed READ failed NOTIFY stateChanged FINAL)
  // Whether the placeholder is waiting for its first visible paint, keyed by the generation.
  Q_PROPERTY(int loadGeneration READ loadGeneration NOTIFY stateChanged)
  // The photo the view shows or waits for; another one is another load, also in a reused view.
  Q_PROPERTY(QString photo READ photo NOTIFY stateChanged FINAL)
  Q_PROPERTY(int decodeWidth READ decodeWidth NOTIFY stateChanged)
  // Width the layout allows the view and the screen's device pixel ratio. A negative width is
  // unbounded; 0 means not laid out yet, and nothing is asked until the width is known (a
  // first build at a guessed width would decode the picture twice).
  Q_PROPERTY(double maxWidth READ maxWidth WRITE setMaxWidth NOTIFY inputChanged)
  Q_PROPERTY(double devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY inputChanged)
  // The view's own size in logical pixels: the picture is cut and scaled to it off the UI thread.
  Q_PROPERTY(QSizeF drawnSize READ drawnSize WRITE setDrawnSize NOTIFY inputChanged)
  // Whether a memory copy may be decoded on the UI thread in the frame that builds the view (while
  // the frame's share lasts); off, only a picture decoded before shows at once and the workers
  // decode the rest, for views built many at a time, each a few photos.
  Q_PROPERTY(bool decodesInFrame READ decodesInFrame WRITE setDecodesInFrame NOTIFY inputChanged)
  // Whether a photo that takes another's place (a reused view handed another row) is drawn a frame
  // after the one that brings it, the view empty meanwhile: the frame that hands a list's cards
  // their rows then draws the rest of the cards alone. The same photo decoded again shows at once.
  Q_PROPERTY(bool newPhotoWaitsAFrame READ newPhotoWaitsAFrame WRITE setNewPhotoWaitsAFrame NOTIFY inputChanged)
  // The card the picture is drawn on, turned, in logical pixels: {tilt (degrees), margin, radius,
  // color, borderColor, borderWidth}; the picture is then that card, upright (see
  // CachedThumbnail::Mount), for a view that is not turned itself. Empty: the picture alone.
  Q_PROPERTY(QVariantMap mount READ mount WRITE setMount NOTIFY inputChanged)
  // Whether the picture on screen is such a card: one decoded before the mount was set is not.
  Q_PROPERTY(bool mountedPicture READ mountedPicture NOTIFY stateChanged)

 public:
  explicit PreviewViewModel(QObject* parent = nullptr);
  ~PreviewViewModel() override;

  virtual QImage image() const;
  virtual bool hasPicture() const;
  virtual bool failed() const;
  int loadGeneration() const;
  QString photo() const { return QString::fromStdString(display_); }
  int decodeWidth() const { return decodeWidth_; }
  double maxWidth() const { return maxWidth_; }
  void setMaxWidth(double value);
  double devicePixelRatio() const { return dpr_; }
  void setDevicePixelRatio(double value);
  QSizeF drawnSize() const { return drawnSize_; }
  void setDrawnSize(QSizeF value);
  bool decodesInFrame() const { return decodesInFrame_; }
  void setDecodesInFrame(bool value);
  bool newPhotoWaitsAFrame() const { return newPhotoWaitsAFrame_; }
  void setNewPhotoWaitsAFrame(bool value);
  QVariantMap mount() const { return mount_; }
  void setMount(const QVariantMap& value);
  bool mountedPicture() const;
  // The mount in device pixels.
  CachedThumbnail::Mount mountPixels() const;
  // The drawn size in device pixels, empty while the view has no size.
  QSize drawnPixels() const;
  // The machine that loads, or null while the view has nothing to ask for.
  CachedThumbnail* thumbnail() const { return thumbnail_.get(); }

  // The placeholder's first visible paint for this generation.
  Q_INVOKABLE void painted(int generation);
  // Makes the look-up a changed photo asked for, if it is still to come (see lookUpWanted).
  void lookUp();
  bool lookUpPending() const { return lookUpPending_; }

  // The API that answers the scope; tests set their own.
  void setApi(std::shared_ptr<KorvelApi> api);

  void classBegin() override;
  void componentComplete() override;
  // The view was let go of (its list, repeater or loader released it): the items stay until a
  // later turn deletes them, but their bindings have lost their context, and a state change
  // would run them there. From then on the model loads nothing and signals nothing.
  bool released() const { return released_; }

 Q_SIGNALS:
  void inputChanged();
  void stateChanged();
  // The photo changed: its look-up waits for the frame's polish (or the next turn of the loop
  // without a window), so that a view handed a project and a slide one after the other looks
  // the pair up once and never the half-set one.
  void lookUpWanted();

 protected:
  // The machine's configuration, or none when there is nothing to load.
  virtual std::optional<CachedThumbnail::Config> build() = 0;
  // The decode width a build would choose at this width and ratio; none when unknown.
  virtual std::optional<int> decodeWidthAt(double maxWidth, double devicePixelRatio) const {
    (void)maxWidth;
    (void)devicePixelRatio;
    return std::nullopt;
  }
  void rebuild();
  // The same, once the values handed together have all come.
  void rebuildSoon();
  bool keepsDecodeWidth() const;
  std::shared_ptr<KorvelApi> apiFor(const QString& scope);
  bool complete_ = false;
  int decodeWidth_ = 0;

 private:
  void release();
  bool released_ = false;
  bool lookUpPending_ = false;
  double maxWidth_ = -1;
  double dpr_ = 1;
  QSizeF drawnSize_;
  bool decodesInFrame_ = true;
  bool newPhotoWaitsAFrame_ = false;
  QVariantMap mount_;
  std::shared_ptr<KorvelApi> api_;
  std::unique_ptr<CachedThumbnail> thumbnail_;
  std::string display_;
};

class SlideThumbnailModel : public korvel::PreviewViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY inputChanged)
  Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY inputChanged)
  Q_PROPERTY(QString slide READ slide WRITE setSlide NOTIFY inputChanged)
  Q_PROPERTY(int width READ width WRITE setWidth NOTIFY inputChanged)
  Q_PROPERTY(bool grid READ grid WRITE setGrid NOTIFY inputChanged)
  Q_PROPERTY(int retryDelay READ retryDelay WRITE setRetryDelay NOTIFY inputChanged)
  // Raise to have the view look again (the library behind the API changed).
  Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY inputChanged)
  // The logical width asked of the cache (grid mode clamps to 96..384).
  Q_PROPERTY(int logicalWidth READ logicalWidth NOTIFY stateChanged)
  // A slide with an id and an asset, and an API for the scope.
  Q_PROPERTY(bool usable READ usable NOTIFY stateChanged)

 public:
  explicit SlideThumbnailModel(QObject* parent = nullptr);

  QString scope() const { return scope_; }
  void setScope(const QString& value);
  QString projectId() const { return projectId_; }
  void setProjectId(const QString& value);
  QString slide() const { return slideText_; }
  void setSlide(const QString& value);
  int width() const { return width_; }
  void setWidth(int value);
  bool grid() const { return grid_; }
  void setGrid(bool value);
  int retryDelay() const { return retryDelay_; }
  void setRetryDelay(int value);
  int revision() const { return revision_; }
  void setRevision(int value);
  int logicalWidth() const { return logicalWidth_; }
  bool usable() const { return usable_; }

 protected:
  std::optional<CachedThumbnail::Config> build() override;
  std::optional<int> decodeWidthAt(double maxWidth, double devicePixelRatio) const override;

 private:
  QString scope_;
  QString projectId_;
  QString slideText_;
  Json slide_;
  std::string signature_;  // computed when the slide changes, not per build
  int width_ = 384;
  bool grid_ = false;
  int retryDelay_ = -1;
  int revision_ = 0;
  int logicalWidth_ = 0;
  bool usable_ = false;
  int counter_ = 0;  // the cache's rebuild counter as last heard
};

// The cover of a project: the first slide whose asset is a non-empty text.
class KorvelSlideCover : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString project READ project WRITE setProject NOTIFY changed)
  Q_PROPERTY(bool hasProject READ hasProject NOTIFY changed)
  Q_PROPERTY(QString projectId READ projectId NOTIFY changed)
  // The cover slide as JSON text, empty without one.
  Q_PROPERTY(QString slide READ slide NOTIFY changed)

 public:
  using QObject::QObject;
  QString project() const { return project_; }
  void setProject(const QString& value);
  bool hasProject() const { return !project_.isEmpty(); }
  QString projectId() const { return projectId_; }
  QString slide() const { return slide_; }
  static std::optional<Json> coverOf(const Json& project);

 Q_SIGNALS:
  void changed();

 private:
  QString project_;
  QString projectId_;
  QString slide_;
};

class FileThumbnailModel : public korvel::PreviewViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString file READ file WRITE setFile NOTIFY inputChanged)

 public:
  explicit FileThumbnailModel(QObject* parent = nullptr);
  QString file() const { return file_; }
  void setFile(const QString& value);

 protected:
  std::optional<CachedThumbnail::Config> build() override;
  std::optional<int> decodeWidthAt(double maxWidth, double devicePixelRatio) const override;

 private:
  QString file_;
};

// The small grid preview of a slide under the loading bar of a screen that loads the full photo.
// Memory and disk are read once per instance; another slide is another instance.
class LocalGridModel : public korvel::PreviewViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY inputChanged)
  Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY inputChanged)
  // The slide's JSON text, plain or held (a HeldText: no script copy of it on the way).
  Q_PROPERTY(QVariant slide READ slide WRITE setSlide NOTIFY inputChanged)
  Q_PROPERTY(bool reading READ reading NOTIFY stateChanged)
  // The view's key: another value is another view.
  Q_PROPERTY(QString key READ key NOTIFY stateChanged)

 public:
  static constexpr int kDecodeWidth = 384;
  explicit LocalGridModel(QObject* parent = nullptr);
  ~LocalGridModel() override;

  QString scope() const { return scope_; }
  void setScope(const QString& value);
  QString projectId() const { return projectId_; }
  void setProjectId(const QString& value);
  QVariant slide() const { return slideGiven_; }
  void setSlide(const QVariant& value);
  bool reading() const { return reading_; }
  QString key() const { return key_; }

  QImage image() const override { return image_; }
  bool hasPicture() const override { return !image_.isNull(); }
  bool failed() const override { return false; }

  void componentComplete() override;

 protected:
  std::optional<CachedThumbnail::Config> build() override { return std::nullopt; }

 private:
  void read();
  QString scope_;
  QString projectId_;
  QVariant slideGiven_;
  QString slideText_;
  QString key_;
  QImage image_;
  bool reading_ = false;
  bool started_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Draws a model's decoded picture, cropped to fill (cover) or fitted inside (contain).
class KorvelPreviewPicture : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korvel::PreviewViewModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool cover READ cover WRITE setCover NOTIFY modelChanged)
  // With a model that mounts its picture on a card: the card drawn, upright, while its photo is
  // not (loading, or a frame after another photo came), with its inner part of this fill. Unset:
  // nothing then.
  Q_PROPERTY(QColor waitingFill READ waitingFill WRITE setWaitingFill NOTIFY modelChanged)

 public:
  explicit KorvelPreviewPicture(QQuickItem* parent = nullptr);
  QColor waitingFill() const { return waitingFill_; }
  void setWaitingFill(const QColor& value);
  PreviewViewModel* model() const { return model_; }
  void setModel(PreviewViewModel* model);
  bool cover() const { return cover_; }
  void setCover(bool value);

  // The upright empty card of a view of `drawn` pixels turned and framed as `mount`, its inner
  // part of `fill`: made once and kept (a few sizes at a time). Ahead, it is made on a worker and
  // the frames that ask for it meanwhile make it themselves; `hasEmptyCard` is true once it is made.
  static QImage emptyCardOf(QSize drawn, const CachedThumbnail::Mount& mount, const QColor& fill);
  static void emptyCardAhead(QSize drawn, const CachedThumbnail::Mount& mount, const QColor& fill);
  static bool hasEmptyCard(QSize drawn, const CachedThumbnail::Mount& mount, const QColor& fill);

 Q_SIGNALS:
  void modelChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
  // The model's look-up of a changed photo, before the frame that shows it.
  void updatePolish() override;

 private:
  QPointer<PreviewViewModel> model_;
  QMetaObject::Connection connection_;
  QMetaObject::Connection lookUp_;
  QMetaObject::Connection inputs_;
  void makeEmptyCardsAhead();
  bool cover_ = true;
  QColor waitingFill_;
  qint64 shownKey_ = -1;
  // The photo drawn (its identity), and the one whose frame of waiting is over.
  QString shownPhoto_, heldPhoto_;
  bool drawSoon_ = false;
};

}  // namespace korvel
