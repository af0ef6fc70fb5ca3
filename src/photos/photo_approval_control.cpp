/*
 * Turns new approval values into a label that appears beside the button, stays a while and hides
 * again. configure stores the values, then introduces the control or reports a changed approval;
 * both paths go through show, which emits changed so that the view rereads the properties. remove
 * stops both timers and makes later taps and presses do nothing.
 */
#include "photos/photo_approval_control.h"

namespace korvel {

PhotoApprovalControl::PhotoApprovalControl(bool approved, bool enabled, bool selected, std::function<void()> onPressed,
                                           bool reduceMotion, QObject* parent)
    : QObject(parent),
      approved_(approved),
      enabled_(enabled),
      selected_(selected),
      onPressed_(std::move(onPressed)),
      reduceMotion_(reduceMotion),
      hideTimer_(appClock().createTimer()),
      feedbackTimer_(appClock().createTimer()) {}

QString PhotoApprovalControl::tooltip() const {
  return approved_ ? QStringLiteral("Approved. Click to remove approval.")
                   : QStringLiteral("Mark this photo as reviewed. Export does not require approval.");
}

QString PhotoApprovalControl::accessibleName() const {
  return approved_ ? QStringLiteral("Remove image approval") : QStringLiteral("Approve image");
}

void PhotoApprovalControl::firstFrame() {
  if (shown_) introduce();
}

void PhotoApprovalControl::introduce() {
  // The hint comes once in the control's life, and an unselected photo does not use it up: it
  // waits for a configure that selects the photo.
  if (introduced_ || !selected_) return;
  introduced_ = true;
  if (!feedbackTimer_->isActive()) show(approved_ ? QStringLiteral("Marked approved") : QStringLiteral("Mark approved"));
}

void PhotoApprovalControl::show(const QString& text) {
  hideTimer_->stop();
  label_ = text;
  labelVisible_ = true;
  Q_EMIT changed();
  hideTimer_->start(kLabelShown, false, [this] {
    if (!shown_) return;
    labelVisible_ = false;  // the text stays for the fade
    Q_EMIT changed();
  });
}

void PhotoApprovalControl::showApprovalFeedback() {
  label_ = approved_ ? QStringLiteral("Marked approved") : QStringLiteral("Approval removed");
  // Read before the start below, which makes the timer active. Changes at 0, 400 and 900 ms are
  // each within 600 ms of the last, so they form one burst and the label still hides at 2000 ms.
  const bool burst = feedbackTimer_->isActive();
  feedbackTimer_->start(kFeedbackWindow, false, [] {});
  // Changes within the window update the text without restarting its two seconds.
  if (!burst) show(label_);
  else Q_EMIT changed();
}

void PhotoApprovalControl::configure(bool approved, bool enabled, bool selected) {
  const bool changedValue = approved != approved_;
  approved_ = approved;
  enabled_ = enabled;
  selected_ = selected;
  introduce();
  // setPressed ignores a disabled button, so the release would not arrive and the button would
  // stay drawn as pressed.
  if (!enabled_) pressed_ = false;
  if (changedValue) showApprovalFeedback();
  Q_EMIT changed();
}

void PhotoApprovalControl::setPressed(bool pressed) {
  if (!enabled_ || !shown_ || pressed_ == pressed) return;
  pressed_ = pressed;
  Q_EMIT changed();
}

void PhotoApprovalControl::activate() {
  if (!enabled_ || !shown_) return;
  if (onPressed_) onPressed_();
}

void PhotoApprovalControl::remove() {
  shown_ = false;
  hideTimer_->stop();
  feedbackTimer_->stop();
}

}  // namespace korvel
