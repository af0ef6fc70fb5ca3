#pragma once
// The user's own photos on their way to a new slideshow: each picked image prepared as a
// 1080 × 1920 PNG, kept with a manifest in a staging folder of this device (so a selection
// survives closing the sheet, a restart and failed attempts), frozen into one import request when
// submitted, and committed to the library through idempotent calls under that request's id.

#include "base/json.h"
#include "base/task.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class KorvelApi;

namespace own_photo_text {
inline constexpr const char* kOpenFailed =
    "The saved photo selection could not be opened. Discard this selection and choose your photos again.";
inline constexpr const char* kPhotoMissing =
    "A saved photo is missing. Discard this selection and choose your photos again.";
inline constexpr const char* kMismatch =
    "The saved import does not match this photo selection. Open the saved slideshow from your library.";
inline constexpr const char* kInvalid = "Invalid saved photo selection.";
inline constexpr const char* kFull = "This selection is full or already submitted.";
inline constexpr const char* kTooLarge = "Choose a photo smaller than 40 MB.";
inline constexpr const char* kDimensions = "Photo dimensions are too large.";
inline constexpr const char* kAnimated = "Choose a still photo rather than an animation.";
inline constexpr const char* kNotPrepared = "This photo could not be prepared. Try a smaller image.";
inline constexpr const char* kSelectionTooLarge = "This selection is too large. Import fewer photos at a time.";
inline constexpr const char* kLibraryChanged =
    "The library changed. Your selection is saved; reopen it in the original korvel.";
inline constexpr const char* kDifferentPhotos = "This saved import has different photos. Open it from your library.";
inline constexpr const char* kIncomplete = "A selected photo is incomplete. Your saved project is kept.";
inline constexpr const char* kFinishing = "Finishing your slideshow";
inline constexpr const char* kProductNotPortable = "This product cannot be saved with your photos.";
}  // namespace own_photo_text

inline constexpr qint64 kMaxOwnPhotoFileBytes = 41'943'040;
inline constexpr qint64 kMaxOwnPhotoPixels = 100'000'000;
inline constexpr qint64 kMaxOwnPhotoPngBytes = 20'000'000;
inline constexpr qint64 kMaxOwnPhotoSelectionBytes = 167'772'160;
inline constexpr int kOwnPhotoCanvasWidth = 1080;
inline constexpr int kOwnPhotoCanvasHeight = 1920;

// <application support>/own-photo-imports/<SHA-256 of the compact array [scope, product id,
// variant id(, "batch")]>. The scope is already a hash, so no token reaches the path.
QString ownPhotoStagingKey(const std::string& imageCacheScope, const Json& productId, const std::string& variantId,
                           bool batch);
QString ownPhotoStagingFolder(const std::string& imageCacheScope, const Json& productId, const std::string& variantId,
                              bool batch);

// The steps of preparing one photo, apart so that each can be timed.
namespace own_photo_steps {
// Reads the size from the header, refuses before any decode, and decodes at most 2160 × 3840.
QImage decode(const QByteArray& bytes);
// The soft background: the cover-fit part of the frame, blurred (sigma 24 at canvas scale) and
// sized to the canvas grown by 24 on every side.
QImage background(const QImage& frame);
// The canvas: the dark fill, the darkened background, the whole frame contained and centred.
QImage draw(const QImage& frame, const QImage& background);
QByteArray encode(const QImage& canvas);
// A separable Gaussian blur with edge pixels repeated; the same input gives the same pixels.
QImage gaussianBlur(const QImage& image, double sigma);
}  // namespace own_photo_steps

// The picked bytes as the PNG of the slide; the same input gives the same bytes.
QByteArray prepareOwnPhotoNow(const QByteArray& bytes);
// The same in a short-lived worker.
Task<QByteArray> prepareOwnPhoto(QByteArray bytes);

struct OwnPhotoEntry {
  std::string digest;
  std::string title;
  bool operator==(const OwnPhotoEntry&) const = default;
};

// A picked file: reads at most `limit` bytes (one more tells it is larger).
using PickedPhotoRead = std::function<Task<QByteArray>(qint64 limit)>;

// One staging folder. Callers run one operation at a time and keep the session alive (it is
// shared) until the operation has ended.
class OwnPhotoSession : public std::enable_shared_from_this<OwnPhotoSession> {
 public:
  // Touches no file.
  static std::shared_ptr<OwnPhotoSession> create(QString folder, Json settings, Json product);

  Task<> open();
  // True when added, false when the same photo is already listed.
  Task<bool> add(PickedPhotoRead file);
  QString file(const std::string& digest) const;
  QString manifest() const;
  Task<> save();
  Task<Json> commit(std::shared_ptr<KorvelApi> api, std::function<bool()> isCurrent,
                    std::function<void(QString)> onProgress);
  Task<> discard();

  const QString& folder() const { return folder_; }
  const std::string& requestId() const { return requestId_; }
  const std::vector<OwnPhotoEntry>& photos() const { return photos_; }
  // The sheet's reorders and removals; refused once submitted. `save` makes them last.
  void setPhotos(std::vector<OwnPhotoEntry> photos);
  const std::optional<Json>& submitted() const { return submitted_; }
  bool isSubmitted() const { return submitted_.has_value(); }
  // The photos as request items: {asset: "assets/network/<digest>.png", title}.
  Json requestPhotos() const;

  struct Token {};
  OwnPhotoSession(Token, QString folder, Json settings, Json product);

 private:
  static Task<> openOn(std::shared_ptr<OwnPhotoSession> self);
  static Task<bool> addOn(std::shared_ptr<OwnPhotoSession> self, PickedPhotoRead file);
  static Task<> saveOn(std::shared_ptr<OwnPhotoSession> self);
  static Task<Json> commitOn(std::shared_ptr<OwnPhotoSession> self, std::shared_ptr<KorvelApi> api,
                             std::function<bool()> isCurrent, std::function<void(QString)> onProgress);
  Json manifestRecord() const;
  void checkProject(const Json& project) const;

  QString folder_;
  Json settings_;
  Json product_;
  std::vector<OwnPhotoEntry> photos_;
  std::string requestId_;
  std::optional<Json> submitted_;
};

}  // namespace korvel
