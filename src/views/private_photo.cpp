/*
 * Keeps one stored photo loading, shown or waiting. Setters that change what is read, and library
 * bumps, go through refresh, which settles the retry count and then lets rebuildSource compare the
 * wanted source with the held one. A swap emits sourceChanged, and the view answers with
 * frameShown or loadFailed. A failure starts a timer, and its firing raises the generation and
 * rebuilds the source, which closes the loop. Setters that only affect size or display emit
 * signals and leave the source alone.
 */
#include "views/private_photo.h"

#include "api/korvel_api.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvel {

Duration privatePhotoRetryDelay(int attempts) {
  static constexpr std::array<int, kPrivatePhotoRetries> seconds{1, 2, 4, 8, 15};
  // The clamp keeps the index inside the table: 0 gives 1 s, 4 gives 15 s, and a larger count also
  // gives 15 s.
  return std::chrono::seconds(seconds[std::size_t(std::clamp(attempts, 0, kPrivatePhotoRetries - 1))]);
}

int privatePhotoDecodeWidth(double availableWidth, double devicePixelRatio, bool hasLoadingPreview) {
  const int cap = hasLoadingPreview ? 1440 : 1080;
  int width = cap;
  if (std::isfinite(availableWidth) && availableWidth > 0) {
    const double pixels = std::ceil(availableWidth * devicePixelRatio);
    // The comparison is made in double, so a huge product takes the cap and is not converted to an
    // int it does not fit.
    width = pixels >= cap ? cap : std::max(1, int(pixels));
  }
  // Integer division rounds up to the next step: 300.5 × 2 gives 601 pixels, (601 + 119) / 120 is
  // 6, so 720. Both caps are multiples of 120, so the clamp below cannot break the step.
  width = (width + 119) / 120 * 120;
  return std::clamp(width, 120, cap);
}

LibraryRevisions& LibraryRevisions::instance() {
  // Allocated once and not destroyed, so a state that dies late during exit can still disconnect
  // from it.
  static auto* revisions = new LibraryRevisions();
  return *revisions;
}

void bumpLibraryRevision(KorvelApi& api) {
  // The revision moves before the signal, because refresh runs from it and compares the new number
  // with the one it last saw.
  ++api.libraryRevision;
  Q_EMIT LibraryRevisions::instance().bumped();
}

PrivatePhotoState::PrivatePhotoState(QObject* parent) : QObject(parent) {
  connect(&LibraryRevisions::instance(), &LibraryRevisions::bumped, this, &PrivatePhotoState::refresh);
  AppLifecycle& lifecycle = AppLifecycle::instance();
  // Read once here, since the signal connected below reports later changes only.
  foreground_ = lifecycle.state() == AppLifecycleState::resumed;
  lifecycle_ = connect(&lifecycle, &AppLifecycle::stateChanged, this, &PrivatePhotoState::lifecycleChanged);
}

PrivatePhotoState::~PrivatePhotoState() {
  cancelRetry();
  disconnect(lifecycle_);
  if (source_) source_->release();
}

void PrivatePhotoState::setApi(std::shared_ptr<KorvelApi> api) {
  if (api == api_) return;
  api_ = std::move(api);
  // A new client is noted as it is: its revision is no library change.
  if (api_) seenRevision_ = api_->libraryRevision;
  refresh();
}

void PrivatePhotoState::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  Q_EMIT inputChanged();
  refresh();
}

void PrivatePhotoState::setScope(const QString& scope) {
  if (scope == scopeText_) return;
  scopeText_ = scope;
  Q_EMIT inputChanged();
  refresh();
}

void PrivatePhotoState::setHasLoadingPreview(bool value) {
  if (value == hasLoadingPreview_) return;
  hasLoadingPreview_ = value;
  Q_EMIT inputChanged();
  Q_EMIT changed();
}

void PrivatePhotoState::setBoxWidth(double value) {
  if (value == boxWidth_) return;
  boxWidth_ = value;
  Q_EMIT inputChanged();
  Q_EMIT changed();
}

void PrivatePhotoState::setBoxHeight(double value) {
  if (value == boxHeight_) return;
  boxHeight_ = value;
  Q_EMIT inputChanged();
  Q_EMIT changed();
}

void PrivatePhotoState::setDevicePixelRatio(double value) {
  // Written as a negated test so that NaN is refused along with zero and negative ratios.
  if (value == dpr_ || !(value > 0)) return;
  dpr_ = value;
  Q_EMIT inputChanged();
  Q_EMIT changed();
}

void PrivatePhotoState::setTopPage(bool value) {
  if (value == topPage_) return;
  topPage_ = value;
  Q_EMIT inputChanged();
  // Coming back on top picks up a failure whose retry was held back. Leaving does not stop a
  // running timer; retryFired checks the page instead.
  if (topPage_) scheduleRetry();
  Q_EMIT changed();
}

void PrivatePhotoState::setRevision(int value) {
  if (value == revision_) return;
  revision_ = value;
  Q_EMIT inputChanged();
  refresh();
}

int PrivatePhotoState::decodeWidth() const { return privatePhotoDecodeWidth(boxWidth_, dpr_, hasLoadingPreview_); }

// The order of the tests is the priority: an error hides the previous frame, and a previous frame
// hides the preview. A failure in a 100 × 200 box gives "icon", since one side under 120 is
// enough, while the loading text needs both of its minimums.
QString PrivatePhotoState::display() const {
  if (loaded_) return QStringLiteral("photo");
  if (imageError_) return boxWidth_ < 120 || boxHeight_ < 120 ? QStringLiteral("icon") : QStringLiteral("message");
  if (shown_) return QStringLiteral("previous");
  if (hasLoadingPreview_) return QStringLiteral("preview");
  if (boxWidth_ >= 150 && boxHeight_ >= 180) return QStringLiteral("loadingText");
  return QStringLiteral("loadingBar");
}

QString PrivatePhotoState::message() const {
  if (!imageError_) return {};
  // The waiting text holds until the fifth retry has fired, even while the retry is paused by the
  // page or the lifecycle.
  if (attempts_ < kPrivatePhotoRetries) return QString::fromUtf8(private_photo_texts::kWaiting);
  if (api_ && api_->localStore) return QString::fromUtf8(private_photo_texts::kNotSynced);
  if (api_ && api_->remoteWorkspace) return QString::fromUtf8(private_photo_texts::kOnNas);
  return QString::fromUtf8(private_photo_texts::kOnPairedKorvel);
}

void PrivatePhotoState::frameShown() {
  failed_ = false;
  imageError_ = false;
  cancelRetry();
  // Counting from 0 again means a later failure of the same photo waits 1 s first.
  attempts_ = 0;
  shown_ = true;
  loaded_ = true;
  Q_EMIT changed();
}

void PrivatePhotoState::loadFailed() {
  failed_ = true;
  imageError_ = true;
  loaded_ = false;
  // Scheduled after failed_ is set, which scheduleRetry requires, and before changed(), so that
  // readers of retryPending see the new timer.
  scheduleRetry();
  Q_EMIT changed();
}

void PrivatePhotoState::retry() {
  cancelRetry();
  attempts_ = 0;
  reload();
}

void PrivatePhotoState::refresh() {
  const std::string path = path_.toStdString();
  const std::string scope = this->scope();
  // The count belongs to one path and scope; a different photo must not inherit the used-up
  // retries of the last one.
  if (path != checkedPath_ || scope != checkedScope_) {
    cancelRetry();
    attempts_ = 0;
    checkedPath_ = path;
    checkedScope_ = scope;
  }
  if (api_) {
    // Only a failed photo is reloaded for a library change. With 5 attempts used up, a bump sets
    // the count to 0 and raises the generation, so the rebuild below asks for the photo again.
    if (failed_ && api_->libraryRevision != seenRevision_) {
      cancelRetry();
      attempts_ = 0;
      failed_ = false;
      ++generation_;
    }
    // Noted even without a failure, so an earlier bump is not taken for news when a later load
    // fails.
    seenRevision_ = api_->libraryRevision;
  }
  rebuildSource();
  Q_EMIT changed();
}

void PrivatePhotoState::lifecycleChanged(AppLifecycleState state) {
  if (state == AppLifecycleState::resumed) {
    foreground_ = true;
    scheduleRetry();
  } else {
    foreground_ = false;
    cancelRetry();
  }
  Q_EMIT changed();
}

void PrivatePhotoState::scheduleRetry() {
  // A pending timer is left to run, so repeated failure reports do not push the retry further
  // away.
  if (!failed_ || !foreground_ || retryPending() || attempts_ >= kPrivatePhotoRetries) return;
  if (!topPage_) return;
  if (!timer_) timer_ = appClock().createTimer();
  // The timer belongs to this object, so the callback never outlives it.
  timer_->start(privatePhotoRetryDelay(attempts_), false, [this] { retryFired(); });
}

void PrivatePhotoState::retryFired() {
  // The page may have been covered since the timer started. The attempt is then not counted, and
  // setTopPage schedules it again.
  if (!failed_ || !foreground_ || !topPage_) {
    Q_EMIT changed();
    return;
  }
  // Counted on firing, not on scheduling, so a cancelled timer uses up no attempt. After the fifth
  // firing the count is 5 and scheduleRetry does nothing more.
  ++attempts_;
  reload();
}

void PrivatePhotoState::cancelRetry() {
  if (timer_) timer_->stop();
}

void PrivatePhotoState::reload() {
  ++generation_;
  failed_ = false;
  rebuildSource();
  Q_EMIT changed();
}

void PrivatePhotoState::rebuildSource() {
  const std::string scope = this->scope();
  // Without a path or a scope there is nothing to read, so the held source is let go and its
  // display flags are cleared.
  if (path_.isEmpty() || scope.empty()) {
    if (source_) {
      source_->release();
      source_.reset();
      shown_ = false;
      loaded_ = false;
      imageError_ = false;
      Q_EMIT sourceChanged();
    }
    return;
  }
  KorvelPhotoImage next(api_, path_.toStdString(), generation_, scope);
  // Equal photos read through another client are a new source: one built before the view found
  // its client has none, and every load of it would fail.
  if (source_ && next == *source_ && source_->api() == next.api()) return;
  // A new generation of the same photo keeps the last frame on screen while it loads.
  if (!source_ || source_->cacheScope() != next.cacheScope() || source_->path() != next.path()) shown_ = false;
  if (source_) source_->release();
  // Pairs with the one release() made when this source is replaced, dropped or outlived by nothing
  // but the destructor.
  next.retain();
  source_ = std::move(next);
  loaded_ = false;
  imageError_ = false;
  Q_EMIT sourceChanged();
}

std::string PrivatePhotoState::scope() const { return api_ ? api_->imageCacheScope() : scopeText_.toStdString(); }

}  // namespace korvel
