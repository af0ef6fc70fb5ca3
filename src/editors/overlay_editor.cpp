/*
 * Turns quick tools, sliders, keys and back presses into edits on a shared CalloutEditor, and
 * works out from that core what the view shows. Layers, selection, active tool and history stay in
 * the core; this class adds only view state such as expansion, pan mode, zoom and preview flags.
 * Layer edits pass through the core's change or typeText, and the core's changed signal is passed
 * on as this object's own. Tool and slider lists are rebuilt on each request, and the methods that
 * run them look the id up there first, so what is not offered cannot be run. Free functions at the
 * top do the layout and zoom arithmetic.
 */
#include "editors/overlay_editor.h"

#include "base/json.h"
#include "base/text_units.h"
#include "views/korvel_keyboard.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace korvel {
namespace {

bool blankText(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

// Arrow points may lie up to one frame size outside the photo on either side, the same -1 to 2
// range the position sliders offer.
QPointF clampArrowPoint(QPointF p) { return QPointF(std::clamp(p.x(), -1.0, 2.0), std::clamp(p.y(), -1.0, 2.0)); }

QString twoDecimals(double v) { return QString::number(v, 'f', 2); }

// The callout keeps its arrow width behind its record; a value already in range round-trips.
void setArrowWidth(PhotoCallout& c, double width) {
  // The whole callout is replaced by the one parsed back, so only what the record carries survives
  // this call.
  Json record = c.toJson();
  record["arrowWidth"] = width;
  c = PhotoCallout::fromJson(record);
}

}  // namespace

// Collapsed and narrow, the page scrolls and the photo row takes the smaller of 62% of the height
// and a 9:16 photo's height at the width less 72. For 400 by 800 that is min(496, 583) = 496.
// Expanded and narrow, open tools take 42% of the height up to 360, so 336 of 800.
EditorBody editorBody(double width, double height, bool expanded, bool toolsOpen) {
  EditorBody body;
  if (!expanded) {
    if (width >= kEditorToolsBesideWidth) {
      body.toolsBeside = true;
    } else {
      body.scrolls = true;
      body.photoRowHeight = std::min(0.62 * height, (width - 72) * 16.0 / 9.0);
    }
    return body;
  }
  body.zoomBar = true;
  body.toolsShown = toolsOpen;
  if (toolsOpen) {
    if (width >= kEditorToolsBesideWidth) {
      body.toolsBeside = true;
    } else {
      body.toolsHeight = std::min(0.42 * height, 360.0);
    }
  }
  return body;
}

// Fits a 9:16 canvas into the area with 24 pixels taken off each dimension. An area of 384 by 700
// gives min(676, 640) = 640, so the width decides; the floor of 40 keeps tiny or zero areas from
// giving a negative height.
double editorCanvasHeight(double areaWidth, double areaHeight) {
  return std::max(40.0, std::min(areaHeight - 24, (areaWidth - 24) * 16.0 / 9.0));
}

// Measures the length of each transformed axis, so a rotation in the transform does not alter the
// result.
double largestAxisScale(const QTransform& t) {
  const double sx = std::hypot(t.m11(), t.m12());
  const double sy = std::hypot(t.m21(), t.m22());
  return std::max(sx, sy);
}

// The limits apply to the resulting scale, not to the factor: the factor is recomputed as k, so at
// a limit a further step in that direction gives k = 1 and leaves the view where it is. A scale of
// zero returns early because k divides by it.
QTransform zoomAbout(const QTransform& present, double factor, QPointF centre) {
  const double s = largestAxisScale(present);
  if (s <= 0) return present;
  const double target = std::clamp(factor * s, kEditorMinZoom, kEditorMaxZoom);
  const double k = target / s;
  QTransform about;
  about.translate(centre.x(), centre.y());
  about.scale(k, k);
  about.translate(-centre.x(), -centre.y());
  // Qt multiplies row vectors: present first, then the scaling about the centre.
  return present * about;
}

QString zoomLabel(const QTransform& t) {
  return QString::number(static_cast<long>(std::lround(largestAxisScale(t) * 100))) + QLatin1Char('%');
}

// The core is read during construction and must not be null; the bar may be null, in which case
// nothing is published.
OverlayEditor::OverlayEditor(CalloutEditor* core, EditorBarPort* bar, QObject* parent)
    : QObject(parent), core_(core), bar_(bar), expanded_(core->inputs().fromPhotoReview) {
  connect(core_, &CalloutEditor::changed, this, &OverlayEditor::changed);
}

QString OverlayEditor::title() const {
  return expanded_ ? QStringLiteral("Fine-tune") : QStringLiteral("Text & arrows");
}

QString OverlayEditor::leadingLabel() const {
  return expanded_ && !core_->inputs().fromPhotoReview ? QStringLiteral("Exit expanded view")
                                                       : QStringLiteral("Close editor");
}

// Opened normally, the expanded view is left through the leading button, so the toggle would
// repeat it. From photo review the leading button closes the editor instead, and the toggle stays.
bool OverlayEditor::expandToggleShown() const { return !expanded_ || core_->inputs().fromPhotoReview; }

// Pan mode, open tools and zoom do not carry over between the two layouts; each switch starts from
// an unscaled photo.
void OverlayEditor::toggleExpanded() {
  Q_EMIT core_->unfocusText();
  expanded_ = !expanded_;
  toolsOpen_ = false;
  panMode_ = false;
  zoom_ = QTransform();
  Q_EMIT changed();
}

void OverlayEditor::openTools() {
  if (expanded_) {
    toolsOpen_ = !toolsOpen_;
    Q_EMIT changed();
  } else {
    Q_EMIT scrollToTools();
  }
}

void OverlayEditor::setPanMode(bool on) {
  panMode_ = expanded_ && on;
  Q_EMIT changed();
}

// Ends a tracked press on switching either way. While the preview is on, handleKey also turns the
// undo keys off.
void OverlayEditor::setCleanPreview(bool on) {
  cleanPreview_ = on;
  core_->finishDrag();
  Q_EMIT changed();
}

void OverlayEditor::setShowSafeZones(bool on) {
  showSafeZones_ = on;
  Q_EMIT changed();
}

void OverlayEditor::zoom(double factor, QPointF areaCentre) {
  zoom_ = zoomAbout(zoom_, factor, areaCentre);
  Q_EMIT changed();
}

void OverlayEditor::pan(QPointF delta) {
  if (!panMode_) return;
  // The translation comes after the zoom, so it counts in area pixels: at scale 2 a drag of 10
  // moves the photo by 10, not 20.
  zoom_ = zoom_ * QTransform::fromTranslate(delta.x(), delta.y());
  Q_EMIT changed();
}

std::vector<QuickTool> OverlayEditor::quickTools() const {
  const bool busy = core_->busy();
  const bool selection = core_->current() != nullptr;
  const bool arrowTool = core_->tool() == "arrow";
  std::vector<QuickTool> tools;
  auto add = [&](std::string id, QString tooltip, bool available) {
    QuickTool t{std::move(id), std::move(tooltip), !busy && available, {}};
    // Being busy takes precedence over a missing selection as the reason shown.
    if (!t.enabled) t.reason = QString::fromUtf8(busy ? kQuickToolBusyReason : kQuickToolReason);
    tools.push_back(std::move(t));
  };
  add("larger", arrowTool ? QStringLiteral("Thicker arrow") : QStringLiteral("Larger text"), selection);
  add("smaller", arrowTool ? QStringLiteral("Thinner arrow") : QStringLiteral("Smaller text"), selection);
  if (!arrowTool) add("rotate", QStringLiteral("Rotate text"), selection);
  add("center", QStringLiteral("Bring selected item to center"), selection);
  add("undo", QStringLiteral("Undo"), core_->canUndo());
  add("redo", QStringLiteral("Redo"), core_->canRedo());
  add("details", QStringLiteral("Selected item settings"), true);
  add("delete", QStringLiteral("Remove selected item"), selection);
  return tools;
}

std::optional<QuickTool> OverlayEditor::quickTool(const std::string& id) const {
  for (auto& t : quickTools())
    if (t.id == id) return t;
  return std::nullopt;
}

// Index and tool are read once before the edit, since the edit may change both. True means the
// tool ran, not that the callout changed: a value already at its limit stays the same.
bool OverlayEditor::runQuickTool(const std::string& id) {
  const auto tool = quickTool(id);
  if (!tool || !tool->enabled) return false;
  const int index = core_->selected();
  const bool arrowTool = core_->tool() == "arrow";
  auto onSelected = [this, index](const std::function<void(PhotoCallout&)>& edit) {
    core_->change([index, &edit](CalloutList& layers) {
      if (index < 0 || index >= int(layers.size())) return;
      CalloutEditor::freeGeometry(layers[index]);
      edit(layers[index]);
    });
  };
  if (id == "larger" || id == "smaller") {
    const double sign = id == "larger" ? 1 : -1;
    onSelected([sign, arrowTool](PhotoCallout& c) {
      if (arrowTool) {
        // A step of 0.0008 is about 0.86 pixels at 1080 wide, by the conversion the thickness
        // slider uses.
        setArrowWidth(c, std::clamp(c.arrowWidth() + sign * 0.0008, 0.006, 0.03));
        return;
      }
      // A size the slider set below the tool's range stays as it is when shrinking.
      if (sign < 0 && c.size() < 0.03) return;
      // Growing from below the range jumps to its lower end: 0.02 becomes 0.03, not 0.024.
      c.setSize(std::clamp(c.size() + sign * 0.004, 0.03, 0.09));
    });
  } else if (id == "rotate") {
    onSelected([](PhotoCallout& c) {
      const double r = c.rotation() + 3;
      // Wraps round past the limit: 27 goes to 30, and the next step goes to -30.
      c.setRotation(r > 30 ? -30 : r);
    });
  } else if (id == "center") {
    onSelected([arrowTool](PhotoCallout& c) {
      if (arrowTool && c.arrow()) {
        CalloutArrow a = *c.arrow();
        // Centres the midpoint of the two ends and ignores the curve. Ends (0.2, 0.2) and (0.4,
        // 0.6) have their middle at (0.3, 0.4), so all three points shift by (0.2, 0.1).
        const QPointF shift = QPointF(0.5, 0.5) - (a.start + a.end) / 2;
        // The curve's control point may lie far off; it stays within what a callout may store.
        a.start = clampArrowPoint(a.start + shift);
        a.control = clampArrowPoint(a.control + shift);
        a.end = clampArrowPoint(a.end + shift);
        c.setArrow(a);
        return;
      }
      // Also reached with the arrow tool when the callout has no arrow.
      c.setX(0.5);
      c.setY(0.5);
    });
  } else if (id == "undo") {
    core_->restoreHistory(false);
  } else if (id == "redo") {
    core_->restoreHistory(true);
  } else if (id == "details") {
    openTools();
  } else if (id == "delete") {
    // Set inside the mutation and read after it, so this relies on change running the mutation
    // before it returns.
    std::string nextTool;
    bool removeWhole = false;
    core_->change([&](CalloutList& layers) {
      if (index < 0 || index >= int(layers.size())) return;
      PhotoCallout& c = layers[index];
      if (arrowTool) {
        c.setArrow(std::nullopt);
      } else {
        c.setText("");
      }
      // Only the half belonging to the active tool was removed. If the other half remains, the
      // callout stays and the tool switches to it; with no arrow and only blank text left, the
      // whole callout goes.
      if (c.arrow() || !blankText(c.text())) {
        nextTool = c.text().empty() ? "arrow" : "text";
      } else {
        layers.erase(layers.begin() + index);
        removeWhole = true;
      }
    });
    if (!arrowTool) Q_EMIT clearTextField();
    if (removeWhole) {
      selectAfterRemoval(index);
    } else if (!nextTool.empty()) {
      core_->setTool(nextTool);
    }
  }
  return true;
}

// Keeps the index, so the callout that moved into the gap is selected. Removing index 2 of 3
// leaves two and selects 1; an empty list selects -1. Call it after the removal, as it counts the
// remaining layers.
void OverlayEditor::selectAfterRemoval(int index) {
  const int count = int(core_->layers().size());
  core_->select(count == 0 ? -1 : std::min(index, count - 1));
}

std::vector<EditorSlider> OverlayEditor::sliders() const {
  std::vector<EditorSlider> list;
  const PhotoCallout* c = core_->current();
  if (!c) return list;
  auto add = [&](std::string id, QString label, double min, double max, double value) {
    // The clamp affects only the displayed value; the callout keeps its own until the slider is
    // moved.
    EditorSlider s{std::move(id), std::move(label), min, max, std::clamp(value, min, max), {}};
    s.accessibleValue = s.id == "arrowThickness"
                            ? QString::number(static_cast<long>(std::lround(s.value * 1080))) +
                                  QStringLiteral(" pixels at 1080 wide")
                            : twoDecimals(s.value);
    list.push_back(std::move(s));
  };
  if (core_->tool() != "arrow") {
    add("textSize", QStringLiteral("Text size"), c->manualPlacement() ? 0.001 : 0.03, 0.09, c->size());
    add("textWidth", QStringLiteral("Text width"), 0.16, 0.9, c->width());
    add("tilt", QStringLiteral("Tilt"), -30, 30, c->rotation());
  } else if (c->arrow()) {
    add("arrowThickness", QStringLiteral("Arrow thickness"), 0.006, 0.03, c->arrowWidth());
    const std::string& handle = core_->arrowHandle();
    // With the whole arrow held there is no single point to show, so the position sliders are left
    // out.
    if (handle != "arrow") {
      const CalloutArrow& a = *c->arrow();
      const QPointF p = handle == "start" ? a.start : handle == "curve" ? a.control : a.end;
      add("horizontal", QStringLiteral("Horizontal"), -1, 2, p.x());
      add("vertical", QStringLiteral("Vertical"), -1, 2, p.y());
    }
  }
  return list;
}

// Only a slider offered at this moment is accepted, with its range read before freeGeometry runs.
// For a drag to become one undo entry, the caller must bracket these calls with the core's
// beginEdit and endEdit.
void OverlayEditor::setSlider(const std::string& id, double value) {
  if (core_->busy()) return;
  const auto list = sliders();
  const auto it = std::find_if(list.begin(), list.end(), [&](const EditorSlider& s) { return s.id == id; });
  if (it == list.end()) return;
  const double v = std::clamp(value, it->minimum, it->maximum);
  const int index = core_->selected();
  const std::string handle = core_->arrowHandle();
  core_->change([&](CalloutList& layers) {
    if (index < 0 || index >= int(layers.size())) return;
    PhotoCallout& c = layers[index];
    CalloutEditor::freeGeometry(c);
    if (id == "textSize") {
      c.setSize(v);
    } else if (id == "textWidth") {
      c.setWidth(v);
    } else if (id == "tilt") {
      c.setRotation(v);
    } else if (id == "arrowThickness") {
      setArrowWidth(c, v);
    } else if (c.arrow()) {
      CalloutArrow a = *c.arrow();
      // Must pick the point the same way sliders() does, or a slider would show one point and move
      // another.
      QPointF& p = handle == "start" ? a.start : handle == "curve" ? a.control : a.end;
      if (id == "horizontal") p.setX(v);
      if (id == "vertical") p.setY(v);
      c.setArrow(a);
    }
  });
}

// The mutation indexes without a check, relying on the current() test above it.
void OverlayEditor::setCornerPreset(bool right, bool lower) {
  if (core_->busy() || !core_->current()) return;
  const int index = core_->selected();
  core_->change([&](CalloutList& layers) {
    CalloutEditor::freeGeometry(layers[index]);
    layers[index].position(right, lower);
  });
}

void OverlayEditor::setCurvedArrow(bool on) {
  if (core_->busy() || !core_->current()) return;
  const int index = core_->selected();
  core_->change([&](CalloutList& layers) {
    PhotoCallout& c = layers[index];
    CalloutEditor::freeGeometry(c);
    if (on) {
      CalloutArrow a;
      // Starts the arrow 0.08 below the callout's y, kept inside the photo: 0.3 gives 0.38, 0.95
      // gives 0.98. Switching on replaces an arrow already there.
      a.start = QPointF(c.x(), std::clamp(c.y() + 0.08, 0.02, 0.98));
      a.control = QPointF(0.25, 0.4);
      a.end = QPointF(0.45, 0.5);
      c.setArrow(a);
    } else {
      c.setArrow(std::nullopt);
    }
  });
  core_->setTool(on ? "arrow" : "text");
}

// Removes text and arrow together, unlike the delete quick tool, which takes the active half
// first.
void OverlayEditor::removeCallout() {
  if (core_->busy() || !core_->current()) return;
  const int index = core_->selected();
  core_->change([index](CalloutList& layers) { layers.erase(layers.begin() + index); });
  selectAfterRemoval(index);
}

// False means the text was refused and the callout is unchanged. Length counts code points, so a
// character stored as a surrogate pair counts once.
bool OverlayEditor::setText(const QString& text) {
  if (core_->busy() || !core_->current()) return false;
  const std::string utf8 = text.toStdString();
  if (codePointLength(utf8) > kEditorMaxTextCodePoints) return false;
  core_->typeText(core_->selected(), utf8);
  return true;
}

bool OverlayEditor::handleKey(int key, Qt::KeyboardModifiers modifiers, EditorFocus focus, bool autoRepeat) {
  // Active while the editor is neither saving nor tracking a press.
  if (core_->busy() || !core_->dragTarget().empty()) return false;
  KeyboardHandlers handlers;
  handlers.step = true;
  handlers.undo = !cleanPreview_;
  // The keypad flag is masked out because some platforms set it on ordinary arrow keys.
  switch (keyboardAction(key, modifiers & ~Qt::KeypadModifier, true, autoRepeat, focus != EditorFocus::None,
                         handlers)) {
    case KeyboardAction::Undo:
      core_->restoreHistory(false);
      return true;
    case KeyboardAction::Redo:
      core_->restoreHistory(true);
      return true;
    case KeyboardAction::StepBack:
    case KeyboardAction::StepForward: {
      const int direction = key == Qt::Key_Left ? -1 : 1;
      const auto& title = direction < 0 ? core_->inputs().previousTitle : core_->inputs().nextTitle;
      // Without a neighbour's title there is no photo to step to, and the key is reported as
      // unhandled.
      if (!title) return false;
      step(direction);
      return true;
    }
    default:
      return false;
  }
}

void OverlayEditor::step(int direction) {
  Task<> closing = core_->close(direction);
  (void)closing;  // runs to its end; its failures show in the editor
}

// Expanded from the normal view, back is refused even without changes, so that refusedBack can
// collapse the view first.
bool OverlayEditor::backAllowed() const {
  return !core_->busy() && !core_->dirty() && (!expanded_ || core_->inputs().fromPhotoReview);
}

void OverlayEditor::refusedBack() {
  if (expanded_ && !core_->busy() && !core_->inputs().fromPhotoReview) {
    toggleExpanded();
    return;
  }
  core_->requestClose();
}

// The actions are a snapshot, so publish again when busy, expansion or the neighbours change. A
// callback for a missing neighbour stays unset. The callbacks hold a bare `this` and are valid
// only while this object lives.
void OverlayEditor::publishNavigation() {
  if (!bar_ || !core_->open()) return;
  EditorBarActions actions;
  if (core_->inputs().previousTitle) actions.previous = [this] { step(-1); };
  if (core_->inputs().nextTitle) actions.next = [this] { step(1); };
  actions.expand = [this] { toggleExpanded(); };
  actions.tools = [this] { openTools(); };
  actions.busy = core_->busy();
  actions.immersive = expanded_;
  bar_->publish(actions);
  bar_->routesChanged();
}

}  // namespace korvel
