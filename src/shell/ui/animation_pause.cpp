#include "shell/ui/animation_pause.h"

#include <QSet>
#include <algorithm>

namespace korvel {

namespace {

bool isAnimation(const QObject* o) { return o->inherits("QQuickAbstractAnimation"); }

// Behaviors, transitions and groups run their animations themselves.
bool ownedByAnother(const QObject* animation) {
  const QObject* parent = animation->parent();
  return parent && (isAnimation(parent) || parent->inherits("QQuickBehavior") || parent->inherits("QQuickTransition"));
}

bool pausable(const QObject* o) {
  if (o->inherits("QQuickAnimatedImage")) return o->property("playing").toBool();
  return isAnimation(o) && !ownedByAnother(o) && o->property("running").toBool();
}

// Every object beneath `item`: its child items and each one's own objects (animations, timers).
void visit(QQuickItem* item, QSet<QObject*>& seen, const std::function<void(QObject*)>& f) {
  std::vector<QObject*> pending{item};
  while (!pending.empty()) {
    QObject* o = pending.back();
    pending.pop_back();
    if (!o || seen.contains(o)) continue;
    seen.insert(o);
    f(o);
    for (QObject* c : o->children()) pending.push_back(c);
    if (auto* i = qobject_cast<QQuickItem*>(o))
      for (QQuickItem* c : i->childItems()) pending.push_back(c);
  }
}

}  // namespace

KorvelAnimationPause::KorvelAnimationPause(QObject* parent) : QObject(parent) {}

KorvelAnimationPause::~KorvelAnimationPause() { resumeAll(); }

void KorvelAnimationPause::setTarget(QQuickItem* target) {
  if (target == target_) return;
  resumeAll();
  if (target_) disconnect(target_, nullptr, this, nullptr);
  target_ = target;
  if (target_) {
    connect(target_, &QQuickItem::windowChanged, this, &KorvelAnimationPause::attachWindow);
    attachWindow(target_->window());
  }
  if (paused_) sweep();
  Q_EMIT changed();
}

void KorvelAnimationPause::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (paused_) sweep();
  else resumeAll();
  Q_EMIT changed();
}

int KorvelAnimationPause::pausedCount() const {
  return int(std::count_if(held_.begin(), held_.end(), [](const QPointer<QObject>& p) { return !p.isNull(); }));
}

void KorvelAnimationPause::sweep() {
  if (!paused_ || !target_) return;
  QSet<QObject*> seen;
  const int before = pausedCount();
  visit(target_, seen, [this](QObject* o) {
    if (!pausable(o) || o->property("paused").toBool()) return;
    o->setProperty("paused", true);
    held_.emplace_back(o);
  });
  held_.erase(std::remove_if(held_.begin(), held_.end(), [](const QPointer<QObject>& p) { return p.isNull(); }), held_.end());
  if (pausedCount() != before) Q_EMIT changed();
}

void KorvelAnimationPause::resumeAll() {
  auto held = std::move(held_);
  held_.clear();
  for (const auto& o : held)
    if (o) o->setProperty("paused", false);
}

void KorvelAnimationPause::attachWindow(QQuickWindow* window) {
  if (window == window_) return;
  if (window_) disconnect(window_, nullptr, this, nullptr);
  window_ = window;
  // Animations started under the cover are caught after the frame they started in.
  if (window_) connect(window_, &QQuickWindow::afterAnimating, this, &KorvelAnimationPause::sweep);
}

KorvelScrollBehavior::KorvelScrollBehavior(QObject* parent) : QObject(parent) {
  settled_.setSingleShot(true);
  settled_.setInterval(kSettledWalkMs);
  connect(&settled_, &QTimer::timeout, this, &KorvelScrollBehavior::walk);
}

void KorvelScrollBehavior::setRoot(QQuickItem* root) {
  if (root == root_) return;
  if (root_) disconnect(root_, nullptr, this, nullptr);
  root_ = root;
  if (root_) {
    connect(root_, &QQuickItem::windowChanged, this, &KorvelScrollBehavior::attachWindow);
    attachWindow(root_->window());
    apply(root_);
  }
  Q_EMIT changed();
}

int KorvelScrollBehavior::apply(QQuickItem* root) {
  if (!root) return 0;
  int changed = 0;
  std::vector<QQuickItem*> pending{root};
  while (!pending.empty()) {
    QQuickItem* item = pending.back();
    pending.pop_back();
    if (item->inherits("QQuickFlickable")) {
      // Flickable.StopAtBounds: no dragging or flicking past the content's edges.
      constexpr int stopAtBounds = 0;
      if (item->property("boundsBehavior").toInt() != stopAtBounds) {
        item->setProperty("boundsBehavior", stopAtBounds);
        ++changed;
      }
    }
    const auto children = item->childItems();
    pending.insert(pending.end(), children.begin(), children.end());
  }
  return changed;
}

void KorvelScrollBehavior::attachWindow(QQuickWindow* window) {
  if (window == window_) return;
  if (window_) {
    disconnect(window_, nullptr, this, nullptr);
    window_->removeEventFilter(this);
  }
  window_ = window;
  if (!window_) return;
  // Only a gesture can carry a view past its bounds, so the views are looked at when one starts,
  // before the window hands it on. Views made meanwhile are also looked at a little after frames
  // were drawn, once for a run of frames: an animation does not walk the items on every frame.
  window_->installEventFilter(this);
  connect(window_, &QQuickWindow::afterAnimating, this, [this] {
    framesSinceWalk_ = true;
    if (!settled_.isActive()) settled_.start();
  });
}

bool KorvelScrollBehavior::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      walk();
      break;
    case QEvent::Wheel: {
      // A wheel turn is one event a frame: the views are looked at when a turn starts.
      const bool newTurn = !sinceWheel_.isValid() || sinceWheel_.elapsed() > kWheelTurnGapMs;
      sinceWheel_.start();
      if (newTurn) walk();
      break;
    }
    default:
      break;
  }
  return false;
}

void KorvelScrollBehavior::walk() {
  if (!framesSinceWalk_) return;  // nothing was drawn since: no view came
  framesSinceWalk_ = false;
  apply(root_);
}

}  // namespace korvel
