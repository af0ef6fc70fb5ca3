/*
 * Works out what the connection badge shows and drives its ripple, from a weakly held navigation
 * controller and optional overrides that win over it. A changed signal of the controller first
 * lets syncMotion restart the pulse timer if the attention state has flipped, and is then passed
 * on to the view. Opening and retrying run callbacks that may outlast the badge, so those
 * coroutines copy alive_, which the destructor sets to false, and read it before they touch
 * members again.
 */
#include "shell/connection_badge.h"

#include <algorithm>
#include <chrono>

namespace korvel {

namespace {
// Takes the function by value so that the coroutine frame owns it: a coroutine lambda's captures
// live in that object and must last until the step has finished. An empty function completes at
// once.
Task<> swallow(std::function<Task<>()> step) {
  try {
    if (step) co_await step();
  } catch (...) {
  }
}
}  // namespace

BadgeWidth badgeWidth(bool pulsing, double screenWidth) {
  if (!pulsing) return {};
  // A screen 300 wide gives 168; 150 gives 84, raised to 112; 500 gives 280, cut to 240.
  return {48, std::clamp(0.56 * screenWidth, 112.0, 240.0)};
}

KorvelConnectionBadgeState::KorvelConnectionBadgeState(KorvelNavigationController* controller, bool accountSession,
                                                       Clock& clock, bool animationsDisabled, QObject* parent)
    : QObject(parent),
      controller_(controller),
      account_(accountSession),
      clock_(clock),
      animationsDisabled_(animationsDisabled),
      pulseTimer_(clock.createTimer()) {
  if (controller_) {
    connect(controller_, &KorvelNavigationController::changed, this, [this] {
      syncMotion();
      Q_EMIT changed();
    });
  }
  syncMotion();
}

KorvelConnectionBadgeState::~KorvelConnectionBadgeState() {
  *alive_ = false;
  pulseTimer_->stop();
}

void KorvelConnectionBadgeState::setNote(const QString& note) {
  if (note == note_) return;
  note_ = note;
  // A changed input pulses once unless an attention was shown at the last set-up.
  if (!motionAttention_) triggerPulse();
  Q_EMIT changed();
}

QString KorvelConnectionBadgeState::label() const {
  if (labelOverride) return *labelOverride;
  return controller_ ? controller_->connectionLabel() : QString();
}

QString KorvelConnectionBadgeState::detail() const {
  if (detailOverride) return *detailOverride;
  return controller_ ? controller_->connectionDetail() : QString();
}

QString KorvelConnectionBadgeState::text() const {
  if (!pulsing()) return label();
  // pulsing() implies attention() and so a controller, which is why the pointer is not tested
  // here.
  return label() + QStringLiteral(" · ") + controller_->attention()->shortMessage(label());
}

QString KorvelConnectionBadgeState::message() const {
  QStringList parts;
  if (!detail().isEmpty()) parts << detail();
  if (attention()) parts << controller_->attentionDetail();
  return parts.join(QStringLiteral("\n\n"));
}

bool KorvelConnectionBadgeState::enabled() const {
  if (!controller_) return false;
  // An override alone is not enough: without a controller the badge stays disabled, and a blocked
  // controller disables it too.
  const bool canOpen = openOverride || controller_->onOpenConnections;
  return canOpen && !controller_->blocked();
}

QString KorvelConnectionBadgeState::explanation() const {
  if (enabled()) return {};
  if (controller_ && controller_->blocked()) return kBlockedConnectionsPrefix + message();
  return message();
}

QString KorvelConnectionBadgeState::accessibleLabel() const {
  return QStringLiteral("Processing: ") + label() + QStringLiteral(". ") +
         (attention() ? QStringLiteral("Connection needs attention. ") : QString()) + message();
}

QString KorvelConnectionBadgeState::icon() const {
  if (attention()) return QStringLiteral("error");
  // The match is exact and on the shown label, so a labelOverride of "NAS" picks the server icon
  // too; attention wins over both.
  if (label() == QLatin1String("NAS")) return QStringLiteral("server");
  if (label() == QLatin1String("PC")) return QStringLiteral("laptop");
  return QStringLiteral("devices");
}

QString KorvelConnectionBadgeState::sheetSubtitle() const {
  return attention() ? QStringLiteral("Connection needs attention · Click to retry")
                     : QStringLiteral("Connected · Ready for slideshows");
}

QString KorvelConnectionBadgeState::sheetStatus() const {
  return attention() ? QStringLiteral("Connection checked · Review linked korvel status")
                     : QStringLiteral("Connection rechecked & korvel refreshed");
}

void KorvelConnectionBadgeState::syncMotion() {
  if (account_) {
    pulseTimer_->stop();
    return;
  }
  const bool attention = this->attention();
  // Unchanged attention keeps the running timer, since a restart on each changed signal would push
  // the next pulse back every time. motionSetUp_ lets the first call through, when
  // motionAttention_ still holds its initial false.
  if (motionSetUp_ && attention == motionAttention_) return;
  motionSetUp_ = true;
  motionAttention_ = attention;
  pulseTimer_->stop();
  if (animationsDisabled_ || !controller_) return;
  auto alive = alive_;
  pulseTimer_->start(std::chrono::milliseconds(attention ? kBadgePulseAttentionEveryMs : kBadgePulseEveryMs), true,
                     [this, alive] {
                       if (*alive) triggerPulse();
                     });
}

void KorvelConnectionBadgeState::triggerPulse() {
  if (account_ || animationsDisabled_) return;
  ++ripples_;
  Q_EMIT ripple();
}

Task<> KorvelConnectionBadgeState::openSettings() {
  triggerPulse();
  // Copied into the coroutine frame, so the callback lasts through a change of the override or the
  // end of the controller while it runs.
  auto open = openOverride ? openOverride : controller_ ? controller_->onOpenConnections : std::function<Task<>()>();
  if (!open) co_return;
  auto alive = alive_;
  bool failed = false;
  try {
    co_await open();
  } catch (...) {
    failed = true;
  }
  // alive comes before toast because toast is a member and may be gone after the await.
  if (failed && *alive && toast)
    toast(QStringLiteral("Connections unavailable"), QStringLiteral("Saved work stays on device"),
          QStringLiteral("Could not open Connections right now. All your saved slideshows, drafts, and photos remain safe."),
          2800);
}

void KorvelConnectionBadgeState::openQuickStatus() {
  triggerPulse();
  auto retry = retryOverride ? retryOverride : controller_ ? controller_->onRetryConnections : std::function<Task<>()>();
  swallow(retry);  // starts now, before the sheet shows
  if (showSheet) showSheet();
}

Task<> KorvelConnectionBadgeState::refresh() {
  refreshing_ = true;
  Q_EMIT changed();
  triggerPulse();
  auto retry = retryOverride ? retryOverride : controller_ ? controller_->onRetryConnections : std::function<Task<>()>();
  auto alive = alive_;
  auto running = swallow(retry);
  co_await std::move(running);
  // refreshing_ stays set until the retry has ended, which makes refreshNow() ignore further
  // clicks meanwhile.
  if (!*alive) co_return;
  refreshing_ = false;
  Q_EMIT changed();
}

void KorvelConnectionBadgeState::tap() {
  if (enabled()) openSettings();
}

void KorvelConnectionBadgeState::longPress() {
  if (enabled()) openQuickStatus();
}

void KorvelConnectionBadgeState::refreshNow() {
  if (!refreshing_) refresh();
}

void KorvelConnectionBadgeState::allSettings() {
  if (closeSheet) closeSheet();
  swallow(openOverride ? openOverride : controller_ ? controller_->onOpenConnections : std::function<Task<>()>());
}

}  // namespace korvel
