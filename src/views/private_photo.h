#pragma once
// The state of one stored photo on screen. Photos of linked libraries may not have reached this
// device yet, so a failed load is tried again by itself after 1, 2, 4, 8 and 15 s, but only while
// the view's page is on top and the application is in the foreground; after the fifth retry the
// view says where the photo is and offers "Retry photo". A successful frame, "Retry photo", a new
// path or scope, or a library change (the API's revision moved) start the count again.
//
// The view reports what its image did (frameShown, loadFailed); this object decides what is on
// screen, which source to load and at which width. Timers come from the process's clock.

#include "base/clock.h"
#include "base/platform/app_lifecycle.h"
#include "views/korvel_photo_image.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace korvel {

class KorvelApi;

namespace private_photo_texts {
inline constexpr const char* kLoading = "Loading photo\u2026";
inline constexpr const char* kWaiting = "Waiting for this photo to finish syncing. Retrying automatically.";
inline constexpr const char* kOnNas = "This photo is on your NAS. Connect to home Wi-Fi or Tailscale to download its device copy.";
inline constexpr const char* kOnPairedKorvel = "This photo is on your paired korvel. Reconnect to sync it.";
inline constexpr const char* kNotSynced =
    "This photo has not finished syncing to this device. Your source photo is kept. Reconnect to a linked korvel and "
    "sync from Settings.";
inline constexpr const char* kNotAvailableYet = "Photo not available yet. Open the project to retry syncing.";
inline constexpr const char* kRetry = "Retry photo";
}  // namespace private_photo_texts

// Automatic retries after one failure, and the delay before each.
inline constexpr int kPrivatePhotoRetries = 5;
Duration privatePhotoRetryDelay(int attempts);

// The width a photo is decoded at: the shown width in device pixels, rounded up to a multiple of
// 120, between 120 and 1080 (1440 when a loading preview stands in for it). A width that is not
// finite or not above 0 decodes at the cap.
int privatePhotoDecodeWidth(double availableWidth, double devicePixelRatio, bool hasLoadingPreview);

// Moves an API's library revision (the library behind it changed) and tells every stored photo on
// screen, so a photo that failed because it had not arrived yet loads again at once.
void bumpLibraryRevision(KorvelApi& api);

class LibraryRevisions final : public QObject {
  Q_OBJECT
 public:
  static LibraryRevisions& instance();
 Q_SIGNALS:
  void bumped();
};

class PrivatePhotoState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY inputChanged)
  // The image cache scope the view was given; the API's own scope wins when there is an API.
  Q_PROPERTY(QString scope READ scopeText WRITE setScope NOTIFY inputChanged)
  Q_PROPERTY(bool hasLoadingPreview READ hasLoadingPreview WRITE setHasLoadingPreview NOTIFY inputChanged)
  // The box the layout gives the view and the screen's pixel ratio.
  Q_PROPERTY(double boxWidth READ boxWidth WRITE setBoxWidth NOTIFY inputChanged)
  Q_PROPERTY(double boxHeight READ boxHeight WRITE setBoxHeight NOTIFY inputChanged)
  Q_PROPERTY(double devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY inputChanged)
  // Whether the view's page is the top page; a page pushed over it stops the retries.
  Q_PROPERTY(bool topPage READ topPage WRITE setTopPage NOTIFY inputChanged)
  // Raised by the owner when the library behind the API may have changed: the API's revision is read again.
  Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY inputChanged)

  Q_PROPERTY(int reloadGeneration READ reloadGeneration NOTIFY changed)
  Q_PROPERTY(int attempts READ attempts NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(int decodeWidth READ decodeWidth NOTIFY changed)
  // What fills the box: "photo", "previous" (the last frame while a reload runs), "preview",
  // "loadingText", "loadingBar", "icon" (a failure in a small box) or "message".
  Q_PROPERTY(QString display READ display NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool retryPending READ retryPending NOTIFY changed)

 public:
  explicit PrivatePhotoState(QObject* parent = nullptr);
  ~PrivatePhotoState() override;

  // The client the photo is read through; without one the photo is read through the API that
  // answers `scope` when it loads, and the final text is the paired korvel's.
  void setApi(std::shared_ptr<KorvelApi> api);
  const std::shared_ptr<KorvelApi>& api() const { return api_; }
  // The source in use (one owner is this object), or none before there is an API and a path.
  const std::optional<KorvelPhotoImage>& source() const { return source_; }

  QString path() const { return path_; }
  void setPath(const QString& path);
  QString scopeText() const { return scopeText_; }
  void setScope(const QString& scope);
  bool hasLoadingPreview() const { return hasLoadingPreview_; }
  void setHasLoadingPreview(bool value);
  double boxWidth() const { return boxWidth_; }
  void setBoxWidth(double value);
  double boxHeight() const { return boxHeight_; }
  void setBoxHeight(double value);
  double devicePixelRatio() const { return dpr_; }
  void setDevicePixelRatio(double value);
  bool topPage() const { return topPage_; }
  void setTopPage(bool value);
  int revision() const { return revision_; }
  void setRevision(int value);

  int reloadGeneration() const { return generation_; }
  int attempts() const { return attempts_; }
  bool failed() const { return failed_; }
  bool shown() const { return shown_; }
  bool loaded() const { return loaded_; }
  bool foreground() const { return foreground_; }
  int decodeWidth() const;
  QString display() const;
  QString message() const;
  bool retryPending() const { return timer_ && timer_->isActive(); }

  // The view's image showed a frame of the current source.
  Q_INVOKABLE void frameShown();
  // The view's image could not load the current source.
  Q_INVOKABLE void loadFailed();
  // "Retry photo".
  Q_INVOKABLE void retry();
  // The path, the API's scope or its revision may have changed.
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void inputChanged();
  void changed();
  void sourceChanged();

 private:
  void lifecycleChanged(AppLifecycleState state);
  void scheduleRetry();
  void retryFired();
  void cancelRetry();
  void reload();
  void rebuildSource();
  std::string scope() const;

  std::shared_ptr<KorvelApi> api_;
  QString path_;
  QString scopeText_;
  bool hasLoadingPreview_ = false;
  double boxWidth_ = 0, boxHeight_ = 0, dpr_ = 1;
  bool topPage_ = true;
  int revision_ = 0;

  int generation_ = 0;
  std::int64_t seenRevision_ = 0;
  bool failed_ = false, shown_ = false, loaded_ = false;
  // The current source's image reported an error (what the view shows; `failed_` drives the retries).
  bool imageError_ = false;
  int attempts_ = 0;
  bool foreground_ = true;
  std::unique_ptr<Timer> timer_;
  std::optional<KorvelPhotoImage> source_;
  // The path and scope the inputs were last checked with.
  std::string checkedPath_, checkedScope_;
  QMetaObject::Connection lifecycle_;
};

}  // namespace korvel
