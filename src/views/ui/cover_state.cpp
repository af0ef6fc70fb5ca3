/*
 * Works out whether an item is covered from its window's visibility and the hides flags of itself
 * and the layers above it. follow walks up the parents, gathers the layers and connects to
 * whatever could change the answer; update then recomputes covered and emits only on a difference.
 * A list shared by all states lets a layer that appears late make the items beneath it follow
 * again.
 */
#include "views/ui/cover_state.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include <algorithm>

namespace korvel {

namespace {

// The UI thread's states, for a layer made after the items beneath it looked for theirs.
std::vector<KorvelCoverState*>& coverStates() {
  static std::vector<KorvelCoverState*> states;
  return states;
}

// The item an attached object belongs to: the object itself, or the item that holds an animation.
QQuickItem* itemOf(QObject* object) {
  for (QObject* o = object; o; o = o->parent())
    if (auto* item = qobject_cast<QQuickItem*>(o)) return item;
  return nullptr;
}

}  // namespace

KorvelCoverState::KorvelCoverState(QObject* attachee) : QObject(attachee), item_(itemOf(attachee)) {
  coverStates().push_back(this);
  follow();
}

KorvelCoverState::~KorvelCoverState() {
  unlink();
  auto& states = coverStates();
  states.erase(std::remove(states.begin(), states.end(), this), states.end());
}

void KorvelCoverState::setHides(bool hides) {
  // The first call makes this a layer even when it sets false, so items beneath are linked before
  // it ever hides anything.
  const bool newLayer = !layer_;
  layer_ = true;
  if (newLayer) {
    // Items beneath that looked for their layers before this one was one.
    const std::vector<KorvelCoverState*> states = coverStates();
    for (KorvelCoverState* state : states)
      if (state != this && state->item_ && item_ && item_->isAncestorOf(state->item_)) state->follow();
  }
  if (hides == hides_ && !newLayer) return;
  hides_ = hides;
  Q_EMIT hidesChanged();
  update();
}

void KorvelCoverState::unlink() {
  for (const auto& link : links_) disconnect(link);
  links_.clear();
  layers_.clear();
}

void KorvelCoverState::follow() {
  unlink();
  window_ = item_ ? item_->window() : nullptr;
  if (item_) {
    for (QQuickItem* at = item_; at; at = at->parentItem()) {
      // Every ancestor is watched, since moving any of them can change which layers hold the item.
      links_.push_back(connect(at, &QQuickItem::parentChanged, this, &KorvelCoverState::follow));
      // Passing false only looks up an existing attached object; the walk attaches nothing to the
      // ancestors.
      auto* state = qobject_cast<KorvelCoverState*>(qmlAttachedPropertiesObject<KorvelCover>(at, false));
      // The item's own state is left out here because update reads its hides_ directly.
      if (state && state->layer_ && state != this) {
        layers_.emplace_back(state);
        links_.push_back(connect(state, &KorvelCoverState::hidesChanged, this, &KorvelCoverState::update));
      }
    }
    links_.push_back(connect(item_, &QQuickItem::windowChanged, this, &KorvelCoverState::follow));
  }
  if (window_) links_.push_back(connect(window_, &QWindow::visibilityChanged, this, &KorvelCoverState::update));
  update();
}

void KorvelCoverState::update() {
  // An item in no window counts as hidden, and so as covered.
  const QWindow::Visibility shown = window_ ? window_->visibility() : QWindow::Hidden;
  bool covered = hides_ || shown == QWindow::Hidden || shown == QWindow::Minimized;
  for (const auto& layer : layers_)
    if (layer && layer->hides_) covered = true;
  if (covered == covered_) return;
  covered_ = covered;
  Q_EMIT coveredChanged();
}

}  // namespace korvel
