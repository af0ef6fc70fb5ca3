/*
 * Turns touches, keys and tool names into calls on the editor it owns, and the editor's state into
 * values QML can bind. A gesture runs scaleStart(), scaleUpdate() and scaleEnd() over shared swipe
 * and twist members; what the start finds under the finger decides between moving a callout and
 * swiping to another photo. The view passes on the editor's `changed`, which leads the painter
 * item to rebuild(): it compares signatures, copies the callouts and asks for a repaint. paint()
 * draws from that copy, not from the editor. Gestures are measured against `canvas_`, so
 * setCanvasSize() has to follow the canvas.
 */
#include "editors/ui/tiktok_overlay_editor_view.h"

#include "base/json.h"
#include "base/text_units.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/callout_painting.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace korvel {

// Fits a 9:16 frame into the space by the tighter side. For 1000 x 640 without the panel, the
// height allows 640 * 9 / 16 = 360, so the frame is 360 x 640, and `wide` holds because 1000 >
// 768.
TiktokPhotoArea tiktokPhotoArea(double width, double height, bool landscape, bool arrowToolsShown) {
  TiktokPhotoArea a;
  a.sidePanel = landscape && arrowToolsShown;
  double w = a.sidePanel ? width - kTiktokSidePanel : width;
  // The floors of 1 keep the frame positive when the panel is wider than the window: 300 - 416 =
  // -116 becomes 1.
  w = std::min(std::max(w, 1.0), std::max(height * 9.0 / 16.0, 1.0));
  a.frameWidth = w;
  a.frameHeight = w * 16.0 / 9.0;
  a.wide = width > height * 1.2;
  return a;
}

// Centres the menu over the text with a gap of 8, then pushes it back inside the frame. In a 360 x
// 640 frame at scale 1 the menu is 176 x 44; for a 40 high text centred at (180, 320) it lands at
// left 92, top 320 - 20 - 44 - 8 = 248. Near the top edge the clamp wins over the gap, so the menu
// can cover the text.
QRectF tiktokTextMenuBox(QPointF textCentre, double textHeight, QSizeF frame, double textScale) {
  const double w = std::min(std::max(112 * textScale, 176.0), frame.width());
  const double h = std::min(std::max(14 * textScale + 20, 44.0), frame.height());
  const double left = std::clamp(textCentre.x() - w / 2, 0.0, std::max(frame.width() - w, 0.0));
  const double top = std::clamp(textCentre.y() - textHeight / 2 - h - 8, 0.0, std::max(frame.height() - h, 0.0));
  return QRectF(left, top, w, h);
}

// Rotation is in degrees, the two angles in radians. The half turn added before the wrap and taken
// off after it centres the range on zero: 170 turned by 20 gives 370, wraps to 10 and returns
// -170. Exactly 180 comes back as -180.
double twistRotation(double startRotation, double startAngle, double angle) {
  const double turned = startRotation + (angle - startAngle) * 180 / M_PI + 180;
  double wrapped = std::fmod(turned, 360.0);
  // fmod keeps the sign of its first argument: -170 turned by -20 gives -10 here, lifted to 350
  // and returned as 170.
  if (wrapped < 0) wrapped += 360;
  return wrapped - 180;
}

int swipeStep(bool swipe, bool swipeStarted, QPointF travel, QPointF velocity, double frameWidth) {
  // Equal speeds pass, so a finger that stops before lifting, with velocity (0, 0), can still
  // swipe by distance alone.
  const bool horizontal =
      std::abs(travel.x()) > std::abs(travel.y()) && std::abs(velocity.x()) >= std::abs(velocity.y());
  if (!swipe || !horizontal || !swipeStarted) return 0;
  // Distance or speed is enough: in a 360 wide frame, more than 57.6 px of travel or more than 200
  // px/s.
  if (!(std::abs(travel.x()) > kSwipeShare * frameWidth || std::abs(velocity.x()) > kSwipeSpeed)) return 0;
  // A flick of 4 px or less has no reliable direction in its travel, so its velocity decides.
  const double direction = std::abs(travel.x()) > 4 ? travel.x() : velocity.x();
  return direction >= 0 ? -1 : 1;  // a swipe to the right shows the previous photo
}

// ---- the view

TiktokOverlayEditorView::TiktokOverlayEditorView(TiktokEditorInputs inputs, EditorBarPort* bar, QObject* parent)
    : QObject(parent),
      editor_(std::make_unique<TiktokOverlayEditor>(std::move(inputs), bar)),
      model_(std::make_unique<CalloutEditorModel>()) {
  model_->setEditor(&editor_->core());
  connect(editor_.get(), &TiktokOverlayEditor::changed, this, &TiktokOverlayEditorView::changed);
  connect(editor_.get(), &TiktokOverlayEditor::stripScrollRequested, this,
          &TiktokOverlayEditorView::stripScrollRequested);
  connect(editor_.get(), &TiktokOverlayEditor::inlineFieldReset, this, &TiktokOverlayEditorView::inlineFieldReset);
  connect(editor_.get(), &TiktokOverlayEditor::unfocusText, this, &TiktokOverlayEditorView::unfocusText);
}

// The body runs before the members are destroyed, so the model is still there during dispose().
// Afterwards `model_` goes before `editor_`, whose core it was given; keep the members declared in
// that order.
TiktokOverlayEditorView::~TiktokOverlayEditorView() { editor_->dispose(); }

QString TiktokOverlayEditorView::pillText() const {
  const auto& label = editor_->inputs().base.photoLabel;
  if (label) return qtext(*label);
  return QStringLiteral("Photo %1 of %2").arg(activeSlideIndex() + 1).arg(totalSlides());
}

// Joins the active index with the photo's label or, when there is none, its token; a token change
// alone therefore shows only on unlabelled photos.
QString TiktokOverlayEditorView::canvasIdentity() const {
  const auto& in = editor_->inputs();
  return QString::number(in.activeIndex) + QLatin1Char(':') +
         (in.base.photoLabel ? qtext(*in.base.photoLabel) : QString::number(in.photoToken));
}

bool TiktokOverlayEditorView::textMenuShown() const {
  return editor_->textMenuShown() && !previewing() && !inlineEditing() && core().current() && core().tool() == "text";
}

bool TiktokOverlayEditorView::arrowToolsShown() const {
  return !previewing() && !inlineEditing() && core().tool() == "arrow" && core().currentHasArrow();
}

bool TiktokOverlayEditorView::textSizeShown() const {
  const PhotoCallout* c = core().current();
  return !previewing() && !inlineEditing() && core().tool() == "text" && c && !trimText(c->text()).empty();
}

QString TiktokOverlayEditorView::error() const {
  const auto& e = core().error();
  return e ? qtext(*e) : QString();
}

TiktokPainterInputs TiktokOverlayEditorView::painterInputs() const {
  TiktokPainterInputs in;
  const bool text = core().tool() == "text";
  in.textMode = text;
  // -1 means no selection to draw. With the text tool, the index passes only while the editor's
  // menu flag is set or a gesture is under way; with another tool it passes whenever the preview
  // is off.
  in.selection = previewing() || (text && !editor_->textMenuShown() && !editor_->interacting()) ? -1 : core().selected();
  in.safeZones = !previewing() && (guidesShown() || editor_->interacting());
  return in;
}

// Whatever the picture depends on has to be in this string, since rebuild() skips a repaint when
// it is equal. Selection 2 with safe zones and the arrow tool starts as `[2,true,false,`.
QString TiktokOverlayEditorView::painterSignature() const {
  const TiktokPainterInputs in = painterInputs();
  // The compact JSON of [selection, safe zones, text mode, callouts]; the callouts' part is the
  // core's snapshot, kept until the next change.
  return qtext("[" + std::to_string(in.selection) + (in.safeZones ? ",true," : ",false,") +
               (in.textMode ? "true," : "false,") + core().snapshot() + "]");
}

// runTool() compares against these labels, so a label changed here has to change there too.
QVariantList TiktokOverlayEditorView::tools() const {
  QVariantList list;
  auto add = [&list](const QString& label, const QString& key, bool active, bool enabled) {
    list.append(QVariantMap{{QStringLiteral("label"), label},
                            {QStringLiteral("key"), key},
                            {QStringLiteral("active"), active},
                            {QStringLiteral("enabled"), enabled}});
  };
  if (previewing()) {
    add(QStringLiteral("Edit"), QStringLiteral("clean-preview"), false, true);
    return list;
  }
  add(QStringLiteral("Text"), QStringLiteral("editor-tool-Text"), false, true);
  add(QStringLiteral("Arrow"), QStringLiteral("editor-tool-Arrow"), core().tool() == "arrow", true);
  add(QStringLiteral("Undo"), QStringLiteral("editor-tool-Undo"), false, canUndo());
  add(QStringLiteral("Redo"), QStringLiteral("editor-tool-Redo"), false, canRedo());
  add(QStringLiteral("Guides"), QStringLiteral("editor-tool-Guides"), guidesShown(), true);
  add(QStringLiteral("Preview"), QStringLiteral("editor-tool-Preview"), false, true);
  return list;
}

QVariantMap TiktokOverlayEditorView::photoArea(double width, double height, bool landscape, bool arrowTools) const {
  const TiktokPhotoArea a = tiktokPhotoArea(width, height, landscape, arrowTools);
  return {{QStringLiteral("sidePanel"), a.sidePanel},
          {QStringLiteral("frameWidth"), a.frameWidth},
          {QStringLiteral("frameHeight"), a.frameHeight},
          {QStringLiteral("wide"), a.wide}};
}

QRectF TiktokOverlayEditorView::textMenuBox(double frameWidth, double frameHeight, double textScale) const {
  const PhotoCallout* c = core().current();
  const QSizeF frame(frameWidth, frameHeight);
  // Without a selection, or while the frame still has no size, the result is a null rectangle.
  if (!c || frame.isEmpty()) return {};
  // Measured for the menu only, and let go at once.
  const CalloutLayout layout = calloutLayout(*c, frame);
  return tiktokTextMenuBox(layout.center, layout.textSize().height(), frame, textScale);
}

QRectF TiktokOverlayEditorView::handleBox(const QString& key, double frameWidth, double frameHeight) const {
  return core().handleBoxAt(key, QSizeF(frameWidth, frameHeight));
}

QString TiktokOverlayEditorView::inlineCounter(const QString& text) const {
  return QStringLiteral("%1 / %2").arg(codePointLength(utf8(text))).arg(kInlineTextMaxCodePoints);
}

QVariantMap TiktokOverlayEditorView::thumbnail(int index) const {
  const auto& f = editor_->inputs().thumbnailFor;
  return f ? f(index) : QVariantMap();
}

// ---- gestures

void TiktokOverlayEditorView::setCanvasSize(double width, double height) { canvas_ = QSizeF(width, height); }

void TiktokOverlayEditorView::pointerPressed(int id) {
  pointers_.insert(id);
  // Stays set until the last finger lifts. After two fingers go down and one comes up, the gesture
  // of the remaining finger still counts as multi-touch and neither moves a callout nor swipes.
  if (pointers_.size() > 1) multiTouch_ = true;
  Q_EMIT changed();
}

void TiktokOverlayEditorView::pointerReleased(int id) {
  pointers_.remove(id);
  if (pointers_.isEmpty()) multiTouch_ = false;
  Q_EMIT changed();
}

void TiktokOverlayEditorView::tap(double x, double y) {
  if (busy() || previewing() || inlineEditing()) return;
  // A drag without movement serves as the hit test, and its target is read before the drag is
  // finished. Any target other than text closes the menu but keeps the selection.
  editor_->startDrag(QPointF(x, y), canvas_, /*preferSelectedArrow=*/false);
  const std::string hit = core().dragTarget();
  editor_->finishDrag();
  if (hit == "text") {
    editor_->showTextMenu();
    return;
  }
  editor_->dismissTextMenu();
  if (hit.empty()) {
    // The selection goes; the text field keeps its text.
    core().selected_ = -1;
    // `selected_` was written directly, past the core's own methods, so the core's signal has to
    // be raised here.
    Q_EMIT core().changed();
  }
  Q_EMIT changed();
}

void TiktokOverlayEditorView::scaleStart(double x, double y, int pointers) {
  // A refused start leaves `swipeStart_` empty, which makes scaleUpdate() return at once and
  // swipeStep() answer 0.
  if (busy() || previewing() || inlineEditing()) return;
  editor_->dismissTextMenu();
  swipeStart_ = QPointF(x, y);
  travel_ = QPointF();
  twistLayer_.reset();
  twisting_ = multiTouch_;
  // startDrag() may be skipped below, and a target left from an earlier gesture would then rule
  // out a swipe.
  core().dragTarget_.clear();
  // Two fingers on a selected callout in the text tool begin no drag, because scaleUpdate() will
  // treat them as a twist.
  if (!multiTouch_ || (pointers > 1 && (!core().current() || core().tool() != "text")))
    editor_->startDrag(QPointF(x, y), canvas_);
  swipeCandidate_ = core().dragTarget().empty();
  Q_EMIT changed();
}

void TiktokOverlayEditorView::scaleUpdate(double dx, double dy, int pointers, double rotationRadians) {
  if (!swipeStart_) return;
  if (pointers > 1 && core().current() && core().tool() == "text") {
    CalloutEditor& c = core();
    const std::size_t index = std::size_t(c.selected());
    // True on the first twist update, when `twistLayer_` is empty, and again if the selection
    // changes midway; either way the twist gets a new base.
    if (twistLayer_ != c.selected()) {
      // Kept from before the first change and not overwritten by later updates, so the whole twist
      // goes back to one starting state.
      if (!c.dragStartSnapshot_) c.dragStartSnapshot_ = c.snapshot();
      c.change([index](CalloutList& layers) { CalloutEditor::freeGeometry(layers[index]); }, false);
      twistLayer_ = c.selected();
      // Read after freeGeometry() has run, so the base is the rotation the callout has from then
      // on.
      twistStartRotation_ = c.layers()[index].rotation();
      twistStartAngle_ = rotationRadians;
    }
    twisting_ = true;
    swipeCandidate_ = false;
    editor_->setInteracting(true);
    // Worked out from the start values each time, so rounding does not build up over many updates.
    // From 30 degrees, fingers going from 0.1 to 0.6 rad give about 58.6.
    const double rotation = twistRotation(twistStartRotation_, twistStartAngle_, rotationRadians);
    c.change([index, rotation](CalloutList& layers) { layers[index].setRotation(rotation); }, false);
    return;
  }
  // Once a twist has begun, lifting one finger must not turn the rest of the gesture into a move.
  if (twisting_) return;
  travel_ += QPointF(dx, dy);
  if (!swipeCandidate_) core().drag(QPointF(dx, dy), canvas_);
}

void TiktokOverlayEditorView::scaleEnd(double vx, double vy) {
  // Taken before the flags are cleared below. finishDrag() also comes before selectPhoto(), so a
  // move is recorded while its own photo is still the active one.
  const bool swipe = swipeCandidate_ && !twisting_;
  swipeCandidate_ = false;
  twistLayer_.reset();
  editor_->finishDrag();  // records the undo entry of a move or a twist
  const int step = swipeStep(swipe, swipeStart_.has_value(), travel_, QPointF(vx, vy), canvas_.width());
  swipeStart_.reset();
  twisting_ = false;
  if (step != 0) selectPhoto(activeSlideIndex() + step);
}

// ---- controls

void TiktokOverlayEditorView::runTool(const QString& label) {
  // While busy, every tool is refused, Preview and Edit included. An unknown label does nothing.
  if (busy()) return;
  if (label == QLatin1String("Text")) {
    core().add(false);
  } else if (label == QLatin1String("Arrow")) {
    editor_->arrowTool();
  } else if (label == QLatin1String("Undo")) {
    core().restoreHistory(false);
  } else if (label == QLatin1String("Redo")) {
    core().restoreHistory(true);
  } else if (label == QLatin1String("Guides")) {
    editor_->setGuidesShown(!guidesShown());
  } else if (label == QLatin1String("Preview")) {
    editor_->setPreviewing(true);
  } else if (label == QLatin1String("Edit")) {
    editor_->setPreviewing(false);
  }
}

void TiktokOverlayEditorView::selectPhoto(int index) {
  Task<> switching = editor_->selectPhoto(index);
  (void)switching;  // runs to its end; its failures show in the editor
}

void TiktokOverlayEditorView::dragArrow(double dx, double dy) { core().drag(QPointF(dx, dy), canvas_); }

void TiktokOverlayEditorView::tapHandle(const QString& key, double x, double y) {
  editor_->tapHandle(key, QPointF(x, y), canvas_);
}

void TiktokOverlayEditorView::save() {
  Task<> saving = editor_->save();
  (void)saving;
}

void TiktokOverlayEditorView::close() { editor_->core().requestClose(); }

bool TiktokOverlayEditorView::handleKey(int key, int modifiers, bool autoRepeat) {
  return editor_->handleKey(key, Qt::KeyboardModifiers(modifiers), pointerDown(), autoRepeat);
}

// ---- the painter

TiktokEditorPainterItem::TiktokEditorPainterItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAntialiasing(true);
  // Pictures made in the worker are drawn at once.
  sprites_.setReady([this] {
    pending_.reset();
    update();
  });
}

void TiktokEditorPainterItem::setView(TiktokOverlayEditorView* view) {
  if (view == view_) return;
  disconnect(connection_);
  view_ = view;
  if (view) connection_ = connect(view, &TiktokOverlayEditorView::changed, this, [this] { rebuild(); });
  // Two views can have equal signatures; clearing the old one makes rebuild() take the new view's
  // callouts anyway.
  signature_.clear();
  rebuild();
  Q_EMIT viewChanged();
}

bool TiktokEditorPainterItem::rebuild() {
  if (!view_) return false;
  QString signature = view_->painterSignature();
  if (signature == signature_) return false;
  signature_ = std::move(signature);
  const TiktokPainterInputs inputs = view_->painterInputs();
  CalloutList layers = view_->core().layers();
  // The selection frame is 6 past the text block on each side, stroked 2 wide.
  const bool sameInputs = inputs.selection == inputs_.selection && inputs.safeZones == inputs_.safeZones &&
                          inputs.textMode == inputs_.textMode;
  // A partial repaint needs unchanged inputs, since the selection frame and safe zones reach
  // beyond the callouts that changed, and no full repaint already waiting. `layers_` must still
  // hold the previous list here, so it is replaced only afterwards.
  const std::optional<QRectF> area =
      sameInputs && pending_ ? calloutRepaintArea(layers_, layers, size(), 12) : std::nullopt;
  inputs_ = inputs;
  layers_ = std::move(layers);
  // Counts accepted signatures, not paint() calls: two changes before one frame add 2.
  ++repaints_;
  // Several rebuilds may come before one paint, so their areas are joined rather than replaced.
  if (area) {
    *pending_ |= *area;
    // toAlignedRect() rounds outwards, so partly covered edge pixels are included: a span from
    // 10.4 to 20.2 becomes 10 to 21.
    if (!area->isEmpty()) update(area->toAlignedRect());
  } else {
    pending_.reset();
    update();
  }
  return true;
}

void TiktokEditorPainterItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  // Only a new size changes the drawing; moving the item does not.
  if (newGeometry.size() == oldGeometry.size()) return;
  pending_.reset();
  update();
}

void TiktokEditorPainterItem::paintFrame(QPainter& painter, QSizeF frame, const CalloutList& layers,
                                         const TiktokPainterInputs& in, CalloutSprites* sprites) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.save();
  // Intersecting keeps a clip the painter already carries, while callouts that hang over the edge
  // are cut at the frame.
  painter.setClipRect(QRectF(QPointF(0, 0), frame), Qt::IntersectClip);
  if (sprites) sprites->paint(painter, frame, layers);
  else paintCallouts(painter, frame, layers);
  if (in.safeZones) paintTikTokSafeZones(painter, frame);
  // The selection is a plain index from the caller: -1, or one past the end of the list, draws no
  // frame.
  if (in.textMode && in.selection >= 0 && in.selection < int(layers.size())) {
    const PhotoCallout& c = layers[std::size_t(in.selection)];
    // The caption's layout the pictures were placed with, not measured again on this thread; a
    // caption still measured in the worker gets its frame with its picture, when the worker is done.
    const std::optional<CalloutLayout> layout =
        trimText(c.text()).empty() ? std::nullopt
        : sprites                  ? sprites->keptLayout(c, frame)
                                   : std::optional<CalloutLayout>(calloutLayout(c, frame));
    if (layout) {
      const QSizeF text = layout->textSize();
      // Moving to the centre first lets the box turn about its own middle; in the other order the
      // centre itself would swing around the frame's corner.
      painter.translate(layout->center);
      // The layout's rotation is in radians and QPainter takes degrees.
      painter.rotate(layout->rotation * 180 / M_PI);
      painter.setPen(QPen(QColor::fromRgba(kTiktokSelectionFrame), 2.0));
      painter.setBrush(Qt::NoBrush);
      // Six on each side: a 100 x 40 text gets a 112 x 52 box starting at (-56, -26).
      const double w = text.width() + 12, h = text.height() + 12;
      painter.drawRoundedRect(QRectF(-w / 2, -h / 2, w, h), 6, 6);
    }
  }
  painter.restore();
}

void TiktokEditorPainterItem::paint(QPainter* painter) {
  paintFrame(*painter, size(), layers_, inputs_, &sprites_);
  // An empty rectangle, not an empty optional: nothing is waiting, so the next rebuild() may again
  // repaint only a part.
  pending_ = QRectF();
  Q_EMIT painted();
}

}  // namespace korvel
