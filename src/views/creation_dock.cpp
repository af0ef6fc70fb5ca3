/*
 * Works out where the dock's circle, actions and pill stand for a given animation value, and holds
 * the open state of the dock and of a collapsible section. The pill opens through toggle() and
 * closes through close(), which ends in finishClose() either at once or when the view calls
 * fanReversed(). In between, menuOpen_ stays true and closing_ is set. changed() tells the view to
 * read the state again.
 */
#include "views/creation_dock.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace korvel {

QString unreadBadge(int unread) {
  if (unread < 1) return {};
  if (unread < 100) return QString::number(unread);
  return QStringLiteral("99+");
}

// Starts at 0, passes 1 and comes back to it: t = 0.5 already gives about 1.09, so dockMotion's
// circle briefly grows past full size before it settles.
double easeOutBack(double t) {
  constexpr double c1 = 1.70158;
  constexpr double c3 = c1 + 1;
  return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
}

double easeInOutCubic(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }

double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }

DockMotion dockMotion(double entrance, bool entranceCompleted, double actionsReveal, bool blocked, bool menuOpen,
                      double availableWidth) {
  DockMotion m;
  const double v = std::clamp(entrance, 0.0, 1.0);
  m.circleScale = v < 0.25 ? 0.88 + (1.0 - 0.88) * easeOutBack(v / 0.25) : 1.0;
  m.slide = easeInOutCubic(std::clamp((v - 0.18) / 0.5, 0.0, 1.0));
  // Once the entrance is complete, actionsReveal alone drives the actions, so it has to be 1 by
  // then unless they are to fade in on their own.
  const double raw = entranceCompleted ? std::clamp(actionsReveal, 0.0, 1.0) : std::clamp((v - 0.56) / 0.44, 0.0, 1.0);
  m.reveal = easeOutCubic(raw);
  m.circleEnabled = (entranceCompleted || v >= 0.7) && !blocked;
  const double e = std::max(0.0, (availableWidth - kDockCircleSize) / 2);
  m.circleLeft = e * (1 - m.slide);
  m.actionsShift = (1 - m.reveal) * 12;
  m.actionsOpacity = menuOpen ? 0.35 : m.reveal;
  m.actionsInteractive = m.reveal >= 0.9 && !menuOpen;
  return m;
}

PillGeometry pillGeometry(double screenWidth, double screenHeight, double leftInset, double bottomInset,
                          std::optional<QRectF> anchor) {
  const QRectF a = anchor && anchor->isValid()
                       ? *anchor
                       : QRectF(16, screenHeight - bottomInset - 62, kDockCircleSize, kDockCircleSize);
  const double margin = std::max(16.0, leftInset + 16);
  PillGeometry g;
  g.width = std::clamp(screenWidth - 2 * margin, 260.0, 404.0);
  // The inner max keeps the upper bound from falling below margin, which std::clamp requires: a
  // screen 280 wide gets width 260, and 280 - 16 - 260 is only 4.
  g.left = std::clamp(a.left() - 5, margin, std::max(margin, screenWidth - margin - g.width));
  g.bottom = std::max(bottomInset + 8, screenHeight - a.bottom() - 5);
  return g;
}

PillMotion pillMotion(double fan, double fanWidth) {
  PillMotion p;
  const double f = std::clamp(fan, 0.0, 1.0);
  const double t = easeOutCubic(f);
  const double c = std::clamp((f - 0.22) / 0.78, 0.0, 1.0);
  p.scrimOpacity = 0.16 * t;
  p.width = 62 + (fanWidth - 62) * t;
  p.closeRotation = -0.5 * (1 - f);
  p.slotsOpacity = c;
  p.slotsShift = (1 - c) * 14;
  p.slotsShown = c > 0.02;
  return p;
}

DockIntro dockIntro(bool reduceMotion, bool hasSettledDock, bool hasOtherActiveDock) {
  if (reduceMotion) return DockIntro::Instant;
  if (hasSettledDock || hasOtherActiveDock) return DockIntro::ActionsOnly;
  return DockIntro::Full;
}

CreationDockState::CreationDockState(CreationNavigationPort* controller, bool reduceMotion, QObject* parent)
    : QObject(parent), controller_(controller), reduceMotion_(reduceMotion) {
  if (controller_) controller_->setCreationDockMounted(this, true);
}

// mounted_ drops first so that finishClose() clears the controller's close hook without emitting
// changed() during destruction. The controller is called here, so it must outlive the dock or be
// detached with setController(nullptr).
CreationDockState::~CreationDockState() {
  mounted_ = false;
  if (menuOpen_) finishClose();
  if (controller_) controller_->setCreationDockMounted(this, false);
}

void CreationDockState::setController(CreationNavigationPort* controller) {
  if (controller == controller_) return;
  if (controller_) {
    if (menuOpen_) controller_->setCloseCreationMenu({});
    controller_->setCreationDockMounted(this, false);
  }
  controller_ = controller;
  if (!controller_) return;
  controller_->setCreationDockMounted(this, true);
  // The settled flag and the close hook are carried over by hand, since setEntrance() reports only
  // changes and toggle() sets the hook only on opening.
  controller_->setCreationDockSettled(this, entranceCompleted_);
  if (menuOpen_) controller_->setCloseCreationMenu([this] { close(); });
}

void CreationDockState::start() {
  if (started_) return;
  started_ = true;
  // A second dock also counts itself, so "another active" means more than one mounted.
  const auto intro = dockIntro(reduceMotion_, controller_ && controller_->hasSettledCreationDock(),
                               controller_ && controller_->hasActiveOtherCreationDock());
  switch (intro) {
    case DockIntro::Instant:
      setActionsReveal(1);
      setEntrance(1, true);
      break;
    case DockIntro::ActionsOnly:
      setEntrance(1, true);
      actionsReveal_ = 0;
      Q_EMIT runActionsReveal();
      break;
    case DockIntro::Full:
      // Held at 1 through the entrance, so the actions don't vanish when dockMotion switches to
      // this value on completion.
      setActionsReveal(1);
      Q_EMIT runEntrance();
      break;
  }
  Q_EMIT changed();
}

void CreationDockState::setEntrance(double value, bool completed) {
  entrance_ = value;
  if (completed != entranceCompleted_) {
    entranceCompleted_ = completed;
    if (controller_) controller_->setCreationDockSettled(this, completed);
  }
  Q_EMIT changed();
}

void CreationDockState::setActionsReveal(double value) {
  actionsReveal_ = value;
  Q_EMIT changed();
}

DockMotion CreationDockState::motion(double availableWidth) const {
  return dockMotion(entrance_, entranceCompleted_, actionsReveal_, controller_ && controller_->blocked(), menuOpen_,
                    availableWidth);
}

bool CreationDockState::slotSelected(int tab) const { return controller_ && controller_->currentTab() == tab; }

bool CreationDockState::slotEnabled() const { return !(controller_ && controller_->blocked()); }

QString CreationDockState::slotBadge(int tab) const {
  return tab == 3 && controller_ ? unreadBadge(controller_->unreadCount()) : QString();
}

void CreationDockState::toggle(double screenWidth, double screenHeight, double leftInset, double bottomInset,
                               std::optional<QRectF> circle) {
  if (menuOpen_) {
    // menuOpen_ is still true during the reverse fan, so a tap then lands here and close() ignores
    // it. Blocked navigation stops only opening.
    close();
    return;
  }
  if ((controller_ && controller_->blocked()) || closing_) return;
  menuOpen_ = true;
  if (controller_) controller_->setCloseCreationMenu([this] { close(); });
  pill_ = pillGeometry(screenWidth, screenHeight, leftInset, bottomInset, circle);
  fan_ = 0;
  if (reduceMotion_) {
    fan_ = 1;
  } else {
    Q_EMIT runFanForward();
  }
  Q_EMIT changed();
}

void CreationDockState::close(bool immediate) {
  if (!menuOpen_ || closing_) return;
  closing_ = true;
  // With nothing to animate, the close finishes at once. Otherwise the rest waits for
  // fanReversed(), and until it comes closing_ makes further close() calls return early.
  if (!immediate && mounted_ && !reduceMotion_ && fan_ > 0) {
    Q_EMIT runFanReverse();
    return;
  }
  finishClose();
}

void CreationDockState::fanReversed() {
  if (closing_) finishClose();
}

void CreationDockState::finishClose() {
  if (controller_) controller_->setCloseCreationMenu({});
  fan_ = 0;
  closing_ = false;
  if (mounted_) {
    menuOpen_ = false;
    Q_EMIT changed();
  }
}

void CreationDockState::tapDestination(int tab) {
  if (!slotEnabled()) return;
  close(/*immediate=*/true);
  // After the frame that removes the pill, and only while this dock is still on screen.
  QPointer<CreationDockState> self(this);
  QTimer::singleShot(0, this, [self, tab] {
    if (self && self->mounted_ && self->controller_) self->controller_->select(tab);
  });
}

bool CreationDockState::handleBack() {
  if (!menuOpen_) return false;
  close();
  return true;
}

void CreationDockState::navigationChanged() {
  if (menuOpen_ && controller_ && controller_->blocked()) {
    QPointer<CreationDockState> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->close();
    });
  }
  Q_EMIT changed();
}

std::optional<bool> PageStorage::read(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

CreationSectionState::CreationSectionState(PageStorage* storage, std::string id, bool expanded, QObject* parent)
    : QObject(parent), storage_(storage), id_(std::move(id)), expanded_(expanded) {
  // A stored choice wins over expanded: a section the user closed comes back closed even when the
  // host passes true.
  const auto stored = storage_ ? storage_->read(storageKey()) : std::nullopt;
  open_ = stored.value_or(expanded);
}

void CreationSectionState::setOpen(bool open) {
  // Written even when open_ doesn't change, so confirming the default is kept too and a later
  // rebuild with another default doesn't undo it.
  if (storage_) storage_->write(storageKey(), open);
  if (open == open_) return;
  open_ = open;
  Q_EMIT openChanged(open_);
}

void CreationSectionState::setExpanded(bool expanded) {
  const bool rising = expanded && !expanded_;
  // Updated at once, so repeated rebuilds with true post a single opening and don't reopen what
  // the user has closed since.
  expanded_ = expanded;
  if (!rising) return;
  QPointer<CreationSectionState> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->setOpen(true);
  });
}

}  // namespace korvel
