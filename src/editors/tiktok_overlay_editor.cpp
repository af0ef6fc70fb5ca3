/*
 * Drives a full-screen caption and arrow editor on top of a CalloutEditor core, which holds the
 * layers, selection, history and saving. User actions become edits passed to the core's change(),
 * and the core calls back through the hooks built in coreOptions() to pull in typed text or update
 * the text menu and interaction marks. Typed text waits in the core's fieldText_ until
 * commitInlineText() moves it into the selected callout, so it has to be committed before inline
 * editing ends or the draft is flushed. Switching photos is asynchronous: it flushes the draft,
 * then loads, and rechecks after each wait that the editor still exists.
 */
#include "editors/tiktok_overlay_editor.h"

#include "base/format_exception.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/model/callout_layout.h"
#include "views/korvel_keyboard.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

// A plain decimal integer, or none when it does not read (too long, for one).
std::optional<int> decimal(const std::string& digits) {
  // Nine digits at most keep the value at or below 999999999, which fits an int, so the loop below
  // cannot overflow.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

QPointF midpoint(const CalloutArrow& a) { return (a.start + a.end) / 2; }

double unitDistance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

QPointF clampArrowPoint(QPointF p) { return QPointF(std::clamp(p.x(), -1.0, 2.0), std::clamp(p.y(), -1.0, 2.0)); }

bool blankText(const std::string& text) { return trimText(text).empty(); }

}  // namespace

// Fits a caption to the portrait frame in two stages: shrink until the box fits or the size floor
// is reached, then shift it back inside. A blank caption is left untouched, geometry included.
void keepCaptionOnPhoto(PhotoCallout& callout) {
  if (blankText(callout.text())) return;
  CalloutEditor::freeGeometry(callout);
  const QSizeF frame = kPortraitFrame;
  QRectF box = calloutLayout(callout, frame).bounds();
  // Each step a little smaller, down to a size that still reads on a phone.
  for (int i = 0; i < 40 && callout.size() > 0.024 && (box.height() > kCaptionMostHeight * frame.height() ||
                                                      box.width() > frame.width());
       ++i) {
    callout.setSize(std::max(callout.size() / 1.08, 0.024));
    box = calloutLayout(callout, frame).bounds();
  }
  // Layout boxes are in frame units and callout positions are fractions of the frame, hence the
  // division below. A box starting at -30 moves right by 30 / width. If the box is still too
  // large, the left and top edges win.
  double dx = 0, dy = 0;
  if (box.left() < 0) dx = -box.left();
  else if (box.right() > frame.width()) dx = frame.width() - box.right();
  if (box.top() < 0) dy = -box.top();
  else if (box.bottom() > frame.height()) dy = frame.height() - box.bottom();
  callout.setX(callout.x() + dx / frame.width());
  callout.setY(callout.y() + dy / frame.height());
}

// Works out the slide count and zero-based position from the best source at hand: the exportable
// photos, then a label such as "3 of 7" (total 7, active 2), then the mere presence of neighbours.
SlidePosition tiktokSlidePosition(int exportableCount, int activeIndex, const std::optional<std::string>& photoLabel,
                                  bool hasPrevious, bool hasNext) {
  SlidePosition p;
  if (exportableCount > 0) {
    p.total = exportableCount;
    p.active = std::clamp(activeIndex, 0, exportableCount - 1);
    return p;
  }
  if (photoLabel) {
    if (auto m = korvelPattern<R"((\d+)\s+of\s+(\d+))">().firstMatch(std::string_view(*photoLabel))) {
      // A number too long for decimal() counts as 1 instead of failing the whole label.
      p.total = decimal(m->group(2)).value_or(1);
      const int position = decimal(m->group(1)).value_or(1);
      // The inner max keeps the upper bound from falling to -1 for a total of 0, since std::clamp
      // needs low <= high. "5 of 3" ends on the last slide, index 2.
      p.active = std::clamp(position - 1, 0, std::max(p.total - 1, 0));
      return p;
    }
  }
  p.total = 1 + (hasPrevious ? 1 : 0) + (hasNext ? 1 : 0);
  p.active = hasPrevious ? 1 : 0;
  return p;
}

// Keeps 100 units of the strip visible before the active thumbnail. Index 0 gives -100, so there
// is no target and no scroll is requested.
std::optional<double> stripScrollTarget(int activeIndex) {
  const double target = activeIndex * kStripThumbStep - 100;
  if (target > 0) return target;
  return std::nullopt;
}

// The hooks look up core_ when they run, because it is still empty while the constructor calls
// this.
CalloutEditorOptions TiktokOverlayEditor::coreOptions() {
  CalloutEditorOptions o;
  o.flushOnce = true;
  o.saveKeepsLateEdits = true;
  o.arrowReach = 36;
  // Typed text lives only in the field until now; without this commit the core would store the
  // callout's older text.
  o.beforeStore = [this] { commitInlineText(); };
  o.beforeSelect = [this] { dismissTextMenu(); };
  // After an undo or redo the next commit must take a fresh checkpoint, or it could not be undone
  // on its own.
  o.historyRestored = [this] { inlineCheckpointed_ = false; };
  o.added = [this](bool withArrow) {
    if (!withArrow) openInlineEditor();
  };
  o.handleTappedText = [this] { showTextMenu(); };
  o.arrowGrabbed = [this] { interacting_ = true; };
  o.dragFinished = [this] { interacting_ = false; };
  // True while the open field holds text that the callout does not have yet, so a finished save
  // does not close over it.
  o.keepOpenAfterSave = [this] {
    const PhotoCallout* c = core_->current();
    return inlineEditing_ && c && c->text() != core_->fieldText_;
  };
  return o;
}

TiktokOverlayEditor::TiktokOverlayEditor(TiktokEditorInputs inputs, EditorBarPort* bar, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), bar_(bar) {
  CalloutEditorInputs base = inputs_.base;
  base.fromPhotoReview = false;
  base.sourceChanged = false;
  Clock& clock = inputs_.base.clock ? *inputs_.base.clock : appClock();
  // Created before the core because the beforeSelect hook stops this timer.
  textMenuTimer_ = clock.createTimer();
  core_ = std::make_unique<CalloutEditor>(std::move(base), coreOptions());
  connect(core_.get(), &CalloutEditor::changed, this, &TiktokOverlayEditor::changed);
  connect(core_.get(), &CalloutEditor::unfocusText, this, &TiktokOverlayEditor::unfocusText);
}

TiktokOverlayEditor::~TiktokOverlayEditor() { dispose(); }

// Also runs from the destructor, so a second call does nothing. The mark is set first, which lets
// a suspended photo switch or a late timer callback see it and stop.
void TiktokOverlayEditor::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // The core cancels the pre-render, drops the route's handler and marks, and sends the edits
  // that no timer stored yet through the present photo's onDraft.
  core_->dispose();
  textMenuTimer_->stop();
}

int TiktokOverlayEditor::totalSlides() const {
  const auto& b = inputs_.base;
  return tiktokSlidePosition(int(inputs_.exportablePhotos.size()), inputs_.activeIndex, b.photoLabel,
                             b.previousTitle.has_value(), b.nextTitle.has_value())
      .total;
}

int TiktokOverlayEditor::activeSlideIndex() const {
  const auto& b = inputs_.base;
  return tiktokSlidePosition(int(inputs_.exportablePhotos.size()), inputs_.activeIndex, b.photoLabel,
                             b.previousTitle.has_value(), b.nextTitle.has_value())
      .active;
}

void TiktokOverlayEditor::setInputs(TiktokEditorInputs next) {
  if (disposed_) return;
  // Only these three fields tell one photo from another. Inputs that differ elsewhere are dropped
  // whole, and the editor goes on with the old ones, callbacks included.
  const bool another = next.activeIndex != inputs_.activeIndex || next.base.photoLabel != inputs_.base.photoLabel ||
                       next.photoToken != inputs_.photoToken;
  if (!another) return;
  inputs_ = std::move(next);
  textMenuTimer_->stop();
  textMenuShown_ = false;
  interacting_ = false;
  // Cleared before startOver(), so that a commit triggered from there finds nothing to do and
  // cannot put the old photo's text into a callout of the new one.
  inlineEditing_ = false;
  inlineCheckpointed_ = false;
  CalloutEditorInputs base = inputs_.base;
  base.fromPhotoReview = false;
  base.sourceChanged = false;
  core_->startOver(std::move(base));
  Q_EMIT changed();
  if (auto target = stripScrollTarget(activeSlideIndex())) Q_EMIT stripScrollRequested(*target);
}

// ---- photos

Task<> TiktokOverlayEditor::selectPhoto(int index) { return selectOn(QPointer<TiktokOverlayEditor>(this), index); }

// Holds a QPointer because the editor can be destroyed while the coroutine is suspended; self must
// be checked again after every co_await before it is used.
Task<> TiktokOverlayEditor::selectOn(QPointer<TiktokOverlayEditor> self, int index) {
  CalloutEditor& core = *self->core_;
  if (core.busy() || index == self->activeSlideIndex() || index < 0 || index >= self->totalSlides()) co_return;
  // Has to precede flushDraft(), so that the text still in the field is part of what is flushed.
  self->commitInlineText();
  self->textMenuTimer_->stop();
  self->textMenuShown_ = false;
  // Set before the first wait: a second switch, key presses and the back gesture are all refused
  // while this is on.
  core.busy_ = true;
  core.error_.reset();
  Q_EMIT self->changed();
  std::string failure;
  try {
    Task<> flushed = core.flushDraft();
    co_await std::move(flushed);
  } catch (...) {
    failure = editorErrorText(std::current_exception());
  }
  if (!self || self->disposed_) co_return;
  // The next photo is loaded only once the draft is stored; a failed flush keeps the present photo
  // and its edits on screen.
  if (failure.empty()) {
    try {
      Task<> loading = self->loadPhoto(index);
      co_await std::move(loading);
    } catch (...) {
      failure = editorErrorText(std::current_exception());
    }
    if (!self || self->disposed_) co_return;
  }
  CalloutEditor& after = *self->core_;
  after.busy_ = false;
  if (failure.empty()) {
    // The edits were flushed above, so nothing is left to hold back a close. On failure the mark
    // stays as it was.
    after.dirty_ = false;
    Q_EMIT self->changed();
    co_return;
  }
  Q_EMIT self->changed();
  after.showError("Could not open this photo: " + failure + ". Your edits are still here; try again.");
}

Task<> TiktokOverlayEditor::loadPhoto(int index) {
  auto open = inputs_.openPhoto;
  // The co_return after the throw makes this lambda a coroutine, so the error travels in the Task
  // and ends up in selectOn()'s message.
  if (!open) return []() -> Task<> {
    throw FormatException("That photo is no longer available.");
    co_return;
  }();
  return open(index);
}

// ---- inline text

void TiktokOverlayEditor::openInlineEditor() {
  // With nothing selected, the new callout's added hook calls this method again, and that second
  // call opens the field.
  if (!core_->current()) {
    core_->add(false);  // selects the new callout and comes back here
    return;
  }
  dismissTextMenu();
  core_->fieldText_ = core_->current()->text();
  inlineCheckpointed_ = false;
  inlineEditing_ = true;
  Q_EMIT inlineFieldReset(qtext(core_->fieldText_), true);
  Q_EMIT changed();
}

// Only records the text and starts the draft timer; the callout itself changes at the next commit.
// Text over the limit is cut by code points, and the field is reset to the cut version.
void TiktokOverlayEditor::inlineTextChanged(const QString& text) {
  std::string typed = utf8(text);
  if (codePointLength(typed) > kInlineTextMaxCodePoints) {
    typed = firstCodePoints(typed, kInlineTextMaxCodePoints);
    Q_EMIT inlineFieldReset(qtext(typed), false);
  }
  core_->fieldText_ = std::move(typed);
  core_->startDraftTimer();
}

// Moves the field's text into the selected callout. The first commit of an editing session takes a
// history checkpoint and later ones do not: typing "He", a store, then "Hello" makes one undo
// step, not two.
void TiktokOverlayEditor::commitInlineText() {
  const PhotoCallout* c = core_->current();
  if (!inlineEditing_ || !c || c->text() == core_->fieldText_) return;
  const std::size_t index = std::size_t(core_->selected());
  const std::string text = core_->fieldText_;
  const bool checkpoint = !inlineCheckpointed_;
  core_->change(
      [index, text](CalloutList& layers) {
        layers[index].setText(text);
        keepCaptionOnPhoto(layers[index]);
      },
      checkpoint);
  inlineCheckpointed_ = true;
}

void TiktokOverlayEditor::closeInlineEditor() {
  // Must come before inlineEditing_ is cleared, since commitInlineText() does nothing once it is
  // false.
  commitInlineText();
  Q_EMIT unfocusText();
  inlineEditing_ = false;
  Q_EMIT changed();
}

// ---- text menu

void TiktokOverlayEditor::showTextMenu() {
  textMenuShown_ = true;
  startTextMenuTimer();
  Q_EMIT changed();
}

void TiktokOverlayEditor::startTextMenuTimer() {
  QPointer<TiktokOverlayEditor> self(this);
  textMenuTimer_->start(kTextMenuDuration, false, [self] {
    if (!self || self->disposed_) return;
    self->textMenuShown_ = false;
    Q_EMIT self->changed();
  });
}

// Emits no changed(); callers that need a repaint emit it themselves.
void TiktokOverlayEditor::dismissTextMenu() {
  textMenuTimer_->stop();
  textMenuShown_ = false;
}

// ---- text size and arrow style

void TiktokOverlayEditor::resizeSelectedText(double factor) {
  if (core_->busy() || !core_->current() || core_->tool() != "text") return;
  const std::size_t index = std::size_t(core_->selected());
  core_->change([index, factor](CalloutList& layers) {
    PhotoCallout& c = layers[index];
    CalloutEditor::freeGeometry(c);
    // Growing 0.08 by a factor of 1.2 gives 0.096, which is held at 0.09.
    c.setSize(std::clamp(c.size() * factor, 0.001, 0.09));
  });
}

bool TiktokOverlayEditor::isArrowStraight() const {
  const PhotoCallout* c = core_->current();
  if (!c || !c->arrow()) return false;
  const CalloutArrow& a = *c->arrow();
  // A small tolerance instead of equality: for an arrow from (0.2, 0.4) to (0.6, 0.4), a control
  // at (0.4, 0.41) counts as straight and one at (0.4, 0.48) as curved.
  return unitDistance(a.control, midpoint(a)) < 0.02;
}

// Shared path for arrow edits; does nothing without a selected arrow. `edit` is captured by
// reference, so it must be run before change() returns.
void TiktokOverlayEditor::changeArrow(const std::function<void(PhotoCallout&)>& edit) {
  const PhotoCallout* c = core_->current();
  if (!c || !c->arrow()) return;
  const std::size_t index = std::size_t(core_->selected());
  core_->change([index, &edit](CalloutList& layers) {
    PhotoCallout& callout = layers[index];
    CalloutEditor::freeGeometry(callout);
    edit(callout);
  });
}

void TiktokOverlayEditor::toggleCurvature() {
  const bool straight = isArrowStraight();
  changeArrow([straight](PhotoCallout& c) {
    CalloutArrow a = *c.arrow();
    const QPointF m = midpoint(a);
    if (!straight) {
      a.control = m;
    } else {
      // The arrow's direction turned by 90 degrees. From (0.2, 0.5) to (0.6, 0.5) it is (0, 0.4),
      // so the bend is (0, 0.08) and the control lands at (0.4, 0.58).
      const QPointF n(-(a.end.y() - a.start.y()), a.end.x() - a.start.x());
      const double length = std::hypot(n.x(), n.y());
      // An arrow of almost no length has no usable direction and would divide by nearly zero, so
      // it gets a fixed bend to the left.
      const QPointF bend = length > 0.001 ? n / length * 0.08 : QPointF(-0.08, 0);
      // A bend off an arrow along the edge of the allowed area would leave it: the stored
      // record only reads points within -1 … 2.
      a.control = clampArrowPoint(m + bend);
    }
    c.setArrow(a);
  });
}

void TiktokOverlayEditor::cycleThickness() {
  changeArrow([](PhotoCallout& c) {
    const double w = c.arrowWidth();
    // Cycles 0.008, 0.016, 0.025 and back. The limits lie between these widths, so any other width
    // joins the cycle too: 0.012 goes to 0.025.
    const double next = w < 0.011 ? 0.016 : w < 0.02 ? 0.025 : 0.008;
    PhotoCallout::Changes changes;
    changes.arrowWidth = next;
    c = c.copyWith(changes);
  });
}

void TiktokOverlayEditor::flipArrow() {
  changeArrow([](PhotoCallout& c) {
    CalloutArrow a = *c.arrow();
    // The control point stays, so the curve keeps its shape and only its direction turns round.
    std::swap(a.start, a.end);
    c.setArrow(a);
  });
}

void TiktokOverlayEditor::arrowTool() {
  dismissTextMenu();
  const PhotoCallout* c = core_->current();
  if (!c) {
    core_->add(true);
    return;
  }
  if (!c->arrow()) {
    const std::size_t index = std::size_t(core_->selected());
    core_->change([index](CalloutList& layers) {
      PhotoCallout& callout = layers[index];
      CalloutEditor::freeGeometry(callout);
      CalloutArrow a;
      // Starts a little below the callout but inside the photo: y 0.5 gives 0.58, while 0.95 would
      // give 1.03 and is held at 0.98.
      a.start = QPointF(callout.x(), std::clamp(callout.y() + 0.08, 0.02, 0.98));
      a.control = QPointF(0.25, 0.4);
      a.end = QPointF(0.45, 0.5);
      callout.setArrow(a);
    });
  }
  core_->setTool("arrow");
}

// In arrow mode a callout with a caption loses only its arrow and returns to the text tool.
// Otherwise the whole callout goes, since an arrow without a caption would leave nothing behind.
void TiktokOverlayEditor::deleteSelected() {
  const int selected = core_->selected();
  const int count = int(core_->layers().size());
  if (selected < 0 || selected >= count) return;
  dismissTextMenu();
  const std::size_t index = std::size_t(selected);
  const bool arrowMode = core_->tool() == "arrow";
  const bool keepsText = !blankText(core_->layers()[index].text());
  if (arrowMode && keepsText) {
    core_->change([index](CalloutList& layers) { layers[index].setArrow(std::nullopt); });
    core_->setTool("text");
    return;
  }
  core_->change([index](CalloutList& layers) { layers.erase(layers.begin() + std::ptrdiff_t(index)); });
  const int left = int(core_->layers().size());
  // The same index now holds the following callout, or the new last one when the last was removed:
  // deleting index 2 of 3 selects 1. An empty list selects -1.
  core_->select(left == 0 ? -1 : std::min(selected, left - 1));
}

void TiktokOverlayEditor::setPreviewing(bool on) {
  previewing_ = on;
  Q_EMIT changed();
}

void TiktokOverlayEditor::setGuidesShown(bool on) {
  guidesShown_ = on;
  Q_EMIT changed();
}

void TiktokOverlayEditor::setInteracting(bool on) {
  if (interacting_ == on) return;
  interacting_ = on;
  Q_EMIT changed();
}

// ---- direct manipulation

void TiktokOverlayEditor::startDrag(QPointF point, QSizeF frame, bool preferSelectedArrow) {
  core_->startDrag(point, frame, preferSelectedArrow);
  // An empty target means the press hit nothing to drag. The mark is cleared again by the
  // dragFinished hook.
  if (!core_->dragTarget().empty()) setInteracting(true);
}

void TiktokOverlayEditor::finishDrag() { core_->finishDrag(); }

void TiktokOverlayEditor::tapHandle(const QString& key, QPointF point, QSizeF frame) {
  if (!core_->busy()) core_->tapHandle(key, point, frame);  // a text under it shows its menu
}

void TiktokOverlayEditor::grabArrow(const QString& key) {
  if (!core_->busy()) core_->grabArrow(key);  // sets interacting
}

// ---- surroundings

void TiktokOverlayEditor::updateNavigation() {
  if (disposed_ || markedImmersive_ || !bar_) return;
  // Set before calling the bar, so that a call coming back in from routesChanged() returns at
  // once.
  markedImmersive_ = true;
  bar_->markImmersive();  // and no editor bar: no previous, next, expand or tools entry
  bar_->routesChanged();
}

bool TiktokOverlayEditor::handleKey(int key, Qt::KeyboardModifiers modifiers, bool pointerDown, bool autoRepeat) {
  if (core_->busy() || inlineEditing_ || pointerDown) return false;
  KeyboardHandlers handlers;
  handlers.step = true;
  // Previewing turns off undo and redo, but stepping between photos still works.
  handlers.undo = !previewing_;
  // The keypad flag is masked out so that it does not count as a held modifier.
  switch (keyboardAction(key, modifiers & ~Qt::KeypadModifier, true, autoRepeat, false, handlers)) {
    case KeyboardAction::Undo:
      core_->restoreHistory(false);
      return true;
    case KeyboardAction::Redo:
      core_->restoreHistory(true);
      return true;
    case KeyboardAction::StepBack:
    case KeyboardAction::StepForward: {
      // Stepping past either end is refused inside selectOn(), for example -1 from the first
      // photo, yet the key still counts as taken.
      Task<> switching = selectPhoto(activeSlideIndex() + (key == Qt::Key_Left ? -1 : 1));
      (void)switching;  // runs to its end; its failures show in the editor
      return true;
    }
    default:
      return false;
  }
}

bool TiktokOverlayEditor::backAllowed() const { return !core_->busy() && !core_->dirty() && !inlineEditing_; }

// The first back only closes the text field. That may commit text and leave unsaved edits, in
// which case the next back arrives here again and asks the core to close.
void TiktokOverlayEditor::refusedBack() {
  if (inlineEditing_) {
    closeInlineEditor();
    return;
  }
  core_->requestClose();
}

}  // namespace korvel
