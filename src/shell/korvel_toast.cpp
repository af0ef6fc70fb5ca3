/*
 * Shows one transient message at a time and takes it away again by timer, tap, drag or scrim. A
 * show call resolves the text and look, then creates a view in the installed layer or updates the
 * one already there, and the center starts the dismiss countdown. The view turns pointer input
 * into pause, resume and dismiss calls on the center, while the center asks the view to animate
 * out and removes it once that animation reports completion. Both sides depend on the view's held
 * and expanded flags, which keep the countdown from closing a toast in use.
 */
#include "shell/korvel_toast.h"

namespace korvel {

using std::chrono::milliseconds;

ToastLook toastLook(KorvelToastType type) {
  switch (type) {
    case KorvelToastType::success: return {QStringLiteral("check_circle"), 0xFF1E8E5A, 0xFFFFFFFF};
    case KorvelToastType::error: return {QStringLiteral("error_outline"), 0xFFD93B4A, 0xFFFFFFFF};
    case KorvelToastType::warning: return {QStringLiteral("warning"), 0xFFF3A73C, 0xFF1D170E};
    case KorvelToastType::info: break;
  }
  return {QStringLiteral("bolt"), 0xFF6A45E8, 0xFFFFFFFF};
}

// ---- the view ----

ToastView::ToastView(ToastCenter& center, Clock& clock, double topClearance, const detail::ParsedNotification& parsed,
                     const ToastLook& look, bool reducedMotion)
    : center_(center),
      topClearance_(topClearance),
      parsed_(parsed),
      look_(look),
      entrance_(clock, milliseconds(460), milliseconds(340)),
      holdTimer_(clock.createTimer()) {
  entrance_.setReducedMotion(reducedMotion);
  entrance_.runForward(0.0);
}

ToastView::~ToastView() = default;

QString ToastView::note() const {
  if (parsed_.details) return *parsed_.details;
  if (parsed_.detail) return *parsed_.detail;
  return parsed_.title;
}

// The entrance restarts only when the toast is leaving or not far enough in, and never from below
// 0.55: at 0.3 it jumps to 0.55, at 0.7 it goes on from 0.7, and at 0.9 without an exit it is left
// alone.
void ToastView::update(const detail::ParsedNotification& parsed, const ToastLook& look) {
  parsed_ = parsed;
  look_ = look;
  if (!canExpand()) expanded_ = false;
  // A show during the exit always revives the toast: an exit left running would take the new
  // text away with it.
  if (dismissing_ || entrance_.value() < 0.85) entrance_.runForward(std::max(entrance_.value(), 0.55));
  dismissing_ = false;
  Q_EMIT changed();
}

// A second call during an exit returns early and drops its callback, so only the first one's
// completion is passed on.
void ToastView::animateOut(std::function<void()> done) {
  if (dismissing_) return;
  dismissing_ = true;
  holdTimer_->stop();
  Q_EMIT changed();
  entrance_.runReverse(std::move(done));
}

void ToastView::pointerDown() {
  if (dismissing_) return;
  center_.pause();
  holdTimer_->start(pill::holdDelay, false, [this] {
    if (dismissing_ || center_.current() != this) return;
    // The release that ends a hold can also arrive as a tap, which would otherwise expand or
    // dismiss the toast.
    suppressNextTap_ = true;
    held_ = true;
    Q_EMIT changed();
  });
}

void ToastView::pointerReleased() {
  holdTimer_->stop();
  if (dismissing_ || center_.current() != this) return;
  if (held_) {
    held_ = false;
    Q_EMIT changed();
    if (!expanded_) center_.resume(milliseconds(2200));
    return;
  }
  // A short press restarts the full latest duration, not the remainder; an expanded toast stays
  // paused.
  if (!expanded_) center_.resume();
}

void ToastView::tap() {
  if (dismissing_) return;
  if (suppressNextTap_) {
    suppressNextTap_ = false;
    return;
  }
  if (!canExpand()) {
    center_.dismiss();
    return;
  }
  expanded_ = !expanded_;
  Q_EMIT changed();
  if (expanded_) {
    center_.pause();
  } else {
    center_.resume(milliseconds(2400));
  }
}

void ToastView::dragUpdate(double movement) {
  if (dismissing_) return;
  if (movement < pill::holdCancelMove && !held_) holdTimer_->stop();
  const double offset = clampedDragOffset(dragOffset_, movement);
  bool rebuild = offset != dragOffset_;
  dragOffset_ = offset;
  // Dragging past the break offset ends the hold here, so the later release takes the short-press
  // path.
  if (held_ && offset < pill::holdBreakOffset) {
    held_ = false;
    rebuild = true;
  }
  if (rebuild) Q_EMIT changed();
}

void ToastView::dragEnd(double velocity) {
  if (dismissing_) return;
  // Distance or speed alone is enough to dismiss; otherwise the toast returns to offset 0.
  if (dragOffset_ < pill::dismissOffset || velocity < pill::dismissVelocity) {
    center_.dismiss();
    return;
  }
  if (dragOffset_ != 0) {
    dragOffset_ = 0;
    Q_EMIT changed();
  }
}

void ToastView::scrimTap() {
  if (!(expanded_ || held_)) return;  // the scrim takes taps only while elevated
  if (expanded_ && !held_) {
    expanded_ = false;
    Q_EMIT changed();
  }
  center_.dismiss();
}

void ToastView::dismissButton() {
  if (!open()) return;
  center_.dismiss();
}

// ---- the center ----

namespace {
ToastCenter* processCenter = nullptr;
}

ToastCenter::ToastCenter(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), dismissTimer_(clock.createTimer()) {}

ToastCenter::~ToastCenter() {
  if (processCenter == this) processCenter = nullptr;
  dismissTimer_->stop();
  if (current_ && layer_) layer_->removeToast(current_.get());
}

ToastCenter* ToastCenter::instance() { return processCenter; }
void ToastCenter::setInstance(ToastCenter* center) { processCenter = center; }

void ToastCenter::setLayer(ToastLayer* layer) {
  if (layer == layer_) return;
  // The toast must leave through the old layer before the pointer changes; it is not carried over
  // to the new one.
  removeCurrentEntry();
  layer_ = layer;
}

void ToastCenter::show(const QString& message, const ToastOptions& options) {
  retired_.clear();
  const QString trimmed = message.trimmed();
  if (trimmed.isEmpty() || !layer_) return;
  ToastLook look = toastLook(options.type);
  if (!options.icon.isEmpty()) look.icon = options.icon;
  const auto parsed = detail::ParsedNotification::resolve(options.details, options.detail, trimmed);
  dismissTimer_->stop();
  latestDuration_ = options.duration;
  // A view's clearance is fixed at construction, so a different value needs a new view.
  if (!current_ || options.topClearance != entryTopClearance_) {
    removeCurrentEntry();
    entryTopClearance_ = options.topClearance;
    current_ = std::make_unique<ToastView>(*this, clock_, options.topClearance, parsed, look, reducedMotion_);
    layer_->insertToast(current_.get());
    Q_EMIT currentChanged();
  } else {
    current_->update(parsed, look);
    // No countdown starts while the toast is in use; releasing or collapsing it resumes one.
    if (current_->held() || current_->expanded()) return;
  }
  scheduleDismiss(options.duration);
}

void ToastCenter::pause() { dismissTimer_->stop(); }

void ToastCenter::resume(std::optional<Duration> duration) { scheduleDismiss(duration.value_or(latestDuration_)); }

void ToastCenter::scheduleDismiss(Duration duration) {
  dismissTimer_->stop();
  // Zero leaves the timer stopped, so the toast stays until something else dismisses it.
  if (duration.count() == 0) return;
  dismissTimer_->start(duration, false, [this] {
    if (current_ && (current_->held() || current_->expanded())) return;
    dismiss();
  });
}

void ToastCenter::dismiss() {
  dismissTimer_->stop();
  if (!current_) return;
  ToastView* view = current_.get();
  view->animateOut([this, view] {
    // The comparison keeps a late completion from removing a newer toast.
    if (current_.get() == view) removeCurrentEntry();
  });
}

void ToastCenter::removeCurrentEntry() {
  dismissTimer_->stop();
  if (!current_) return;
  if (layer_) layer_->removeToast(current_.get());
  // The view may be running one of its own callbacks: free it later.
  retired_.push_back(std::move(current_));
  // The move has already emptied current_, so listeners see no toast here.
  Q_EMIT currentChanged();
}

namespace KorvelToast {
void show(const QString& message, const ToastOptions& options) {
  if (auto* center = ToastCenter::instance()) center->show(message, options);
}

void notice(const QString& message, const QString& detail) {
  ToastOptions options;
  // An empty detail stays unset, because a present but empty one would win over the title in the
  // note.
  if (!detail.isEmpty()) options.detail = detail;
  options.duration = std::chrono::milliseconds(kNoticeMs);
  show(message, options);
}
}  // namespace KorvelToast

}  // namespace korvel
