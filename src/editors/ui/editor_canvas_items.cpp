/*
 * Draws one CalloutEditor on a Qt Quick canvas and turns pointer events into calls on it. A
 * gesture changes the editor, the model passes the editor's signal on, and the painting items
 * compare, repaint or ignore it. The photo is decoded in a worker for the width it is shown at,
 * and the result is dropped if a newer request has started. The callouts are painted into a
 * picture that is kept between frames, so a change can repaint just the area it touches. Those
 * pictures are recycled through a small pool under a lock, since scene graph nodes may be
 * destroyed on the render thread.
 */
#include "editors/ui/editor_canvas_items.h"

#include "base/json.h"
#include "base/text_units.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/callout_painting.h"
#include "runtime/short_lived_worker.h"
#include "views/ui/activity_items.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace korvel {

namespace {

constexpr QRgb kSelectionFrame = 0xFFE5BFFF;
constexpr double kSelectionMargin = 4;
constexpr double kSelectionStroke = 1.5;
constexpr double kProxyMinimum = 2;
// In device pixels. The full-size mode is not bound by it.
constexpr int kMaxPhotoWidth = 1080;

// Pictures of painters that went away, for the next canvas of their size: a fresh one of a
// canvas's size is a few hundred pages the first paint faults in.
constexpr std::size_t kKeptPictures = 2;
// Guards keptPictures, which is reached from painter nodes being updated or destroyed and from the
// end of preparePicture.
QMutex picturesLock;
std::vector<QImage>& keptPictures() {
  static std::vector<QImage> kept;
  return kept;
}
std::atomic<int> freshPicturesCount{0};

void keepPicture(QImage picture);

// Only an exact size match is reused. The pixels are whatever the last painter left, or
// uninitialised in a fresh picture, and the device pixel ratio may be an old one, so the caller
// sets the ratio and clears the picture before painting.
QImage takePicture(QSize pixels) {
  {
    QMutexLocker lock(&picturesLock);
    auto& kept = keptPictures();
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it->size() == pixels) {
        // Moved out rather than copied: a second owner of the pixels would make the first paint
        // copy the whole picture.
        QImage picture = std::move(*it);
        kept.erase(it);
        return picture;
      }
  }
  // Counts pictures the pool could not supply; those made by preparePicture are not included.
  ++freshPicturesCount;
  return QImage(pixels, QImage::Format_ARGB32_Premultiplied);
}

// A clear picture for a painter about to paint its first time, made in a worker: the fresh
// pages are faulted in there, not in the frame that first paints.
Task<> preparePicture(QSize pixels) {
  std::function<QImage()> work = [pixels] {
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    return picture;
  };
  QImage picture;
  try {
    picture = co_await runInShortLivedWorker<QImage>(QStringLiteral("editor-picture"), std::move(work));
  } catch (...) {
    co_return;  // the first paint makes its own
  }
  // The result goes to the pool and not to an item, so it does not matter whether the item that
  // asked still exists.
  keepPicture(std::move(picture));
}

void keepPicture(QImage picture) {
  // A node that has not painted yet, or whose picture was moved out, hands over a null one.
  if (picture.isNull()) return;
  QMutexLocker lock(&picturesLock);
  auto& kept = keptPictures();
  kept.push_back(std::move(picture));
  // The oldest goes first: with two kept, a third pushes out the one at the front.
  if (kept.size() > kKeptPictures) kept.erase(kept.begin());
}

// A painter's picture and the texture that shows it. The texture shares the picture's pixels,
// so it goes before each paint (the picture is painted in place, not copied first) and a new one
// shows the result.
class PainterPictureNode final : public QSGNode {
 public:
  explicit PainterPictureNode(QSGImageNode* shown) : image(shown) {
    // This class deletes the texture itself, before each paint and in the destructor; an owning
    // image node would delete it a second time.
    image->setOwnsTexture(false);
    image->setFiltering(QSGTexture::Linear);
    appendChildNode(image);
  }
  ~PainterPictureNode() override {
    // The texture goes before the picture is pooled, so the next painter gets pixels nobody else
    // shares. The image node is a child and is deleted by the base destructor.
    delete texture;
    keepPicture(std::move(picture));
  }
  QSGImageNode* image;
  QSGTexture* texture = nullptr;
  QImage picture;
};

}  // namespace

// ---- CalloutEditorModel

void CalloutEditorModel::setEditor(CalloutEditor* editor) {
  if (editor == editor_) return;
  disconnect(connection_);
  editor_ = editor;
  if (editor) {
    connection_ = connect(editor, &CalloutEditor::changed, this, &CalloutEditorModel::changed);
    connect(editor, &CalloutEditor::photoReplaced, this, &CalloutEditorModel::photoReplaced, Qt::UniqueConnection);
  }
  // Also sent when the editor is cleared, so the items rebuild to an empty canvas.
  Q_EMIT changed();
}

QRectF CalloutEditorModel::handleBox(const QString& key, qreal width, qreal height) const {
  return editor_ ? editor_->handleBoxAt(key, QSizeF(width, height)) : QRectF();
}

QString CalloutEditorModel::photoTag() const {
  if (!editor_ || !editor_->inputs().photoTag) return {};
  return qtext(editor_->inputs().photoTag->key());
}

void CalloutEditorModel::chooseArrowHandle(const QString& key) {
  if (editor_) editor_->setArrowHandle(key);
}

void CalloutEditorModel::grabArrow(const QString& key) {
  // New presses, moves and taps are refused while the editor is busy.
  if (editor_ && !editor_->busy()) editor_->grabArrow(key);
}

void CalloutEditorModel::drag(qreal dx, qreal dy, qreal width, qreal height) {
  if (editor_ && !editor_->busy()) editor_->drag(QPointF(dx, dy), QSizeF(width, height));
}

void CalloutEditorModel::finishDrag() {
  // Not held back by busy, unlike drag: a drag that began before the editor got busy still has to
  // end.
  if (editor_) editor_->finishDrag();
}

void CalloutEditorModel::tapHandle(const QString& key, qreal x, qreal y, qreal width, qreal height) {
  if (editor_ && !editor_->busy()) editor_->tapHandle(key, QPointF(x, y), QSizeF(width, height));
}

// ---- EditorPhotoItem

EditorPhotoItem::EditorPhotoItem(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  // Nothing to draw before the first picture: the editor's first frame makes no empty
  // photo-sized surface for it.
  setFlag(ItemHasContents, false);
}

void EditorPhotoItem::setModel(CalloutEditorModel* model) {
  if (model == model_) return;
  disconnect(photoConnection_);
  model_ = model;
  CalloutEditor* editor = model ? model->editor() : nullptr;
  // The bytes are read once here and later on photoReplaced, not on changed, so the model should
  // already hold its editor when it is set.
  setPhotoBytes(editor ? editor->inputs().photoBytes : QByteArray());
  // The same editor on another photo: its bytes, with the present picture kept until they decode.
  if (model)
    photoConnection_ = connect(model, &CalloutEditorModel::photoReplaced, this, [this] {
      CalloutEditor* shown = model_ ? model_->editor() : nullptr;
      if (shown) setPhotoBytes(shown->inputs().photoBytes);
    });
  Q_EMIT modelChanged();
}

void EditorPhotoItem::setPhotoBytes(QByteArray bytes) {
  bytes_ = std::move(bytes);
  // No wanted width is negative, so this forces a decode even when the new photo needs the same
  // width as the last. With empty bytes decode returns at once and the present picture stays.
  requestedWidth_ = -1;
  decode();
}

void EditorPhotoItem::setFullSize(bool value) {
  if (value == fullSize_) return;
  fullSize_ = value;
  decode();
  Q_EMIT modelChanged();
}

int EditorPhotoItem::wantedWidth() const {
  if (fullSize_) return 0;  // no decode width: the photo's own
  qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  // An item 300 wide at ratio 2.5 asks for 750 pixels; 400 wide at ratio 3 would be 1200 and is
  // held to 1080.
  return std::clamp(int(std::ceil(width() * ratio)), 1, kMaxPhotoWidth);
}

// The largest rectangle of the image's proportions inside the box, centred. A 1080 x 1920 image in
// a 400 x 600 box becomes 337.5 x 600, starting at x = 31.25.
QRectF EditorPhotoItem::fittedRect(QSizeF image, QSizeF box) {
  if (image.isEmpty() || box.isEmpty()) return {};
  QSizeF fitted = image.scaled(box, Qt::KeepAspectRatio);
  return QRectF(QPointF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2), fitted);
}

// Scales smoothly to the shown size once, when the texture is made. A difference of one pixel per
// side, which rounding can cause, is let through unscaled: 1000 x 1778 for a wanted 1000 x 1777 is
// returned as it is.
QImage EditorPhotoItem::shownAt(const QImage& image, QSize pixels) {
  if (image.isNull() || pixels.isEmpty()) return {};
  if (std::abs(image.width() - pixels.width()) <= 1 && std::abs(image.height() - pixels.height()) <= 1) return image;
  return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void EditorPhotoItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Height has no part in wantedWidth, so a new height alone only moves the fitted rectangle and
  // needs a repaint, not a decode.
  if (newGeometry.width() != oldGeometry.width()) decode();
  if (newGeometry.size() != oldGeometry.size()) update();
}

void EditorPhotoItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  // The window supplies the pixel ratio, so joining one or a changed ratio can raise the wanted
  // width. decode does nothing if the width comes out the same.
  if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) decode();
}

// Cheap to call on any change: it starts a worker only when the wanted width differs from the last
// one asked for. In full size that width is 0 whatever the item's size, so resizing does not
// decode again. Raising the generation makes decodes still running count as outdated.
void EditorPhotoItem::decode() {
  if (bytes_.isEmpty() || width() <= 0) return;
  int wanted = wantedWidth();
  if (wanted == requestedWidth_) return;
  requestedWidth_ = wanted;
  decodeInWorker(QPointer<EditorPhotoItem>(this), bytes_, wanted, ++generation_);
}

// Static, with a QPointer, because the item may be destroyed while the worker runs; the members
// are touched only after that check. The worker gets its own handle on the bytes.
Task<> EditorPhotoItem::decodeInWorker(QPointer<EditorPhotoItem> self, QByteArray bytes, int width, int generation) {
  std::function<QImage()> work = [bytes, width] {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // Decoding straight to the shown size avoids holding the full photo: 3000 x 4000 at width 1080
    // is read as 1080 x 1440. The minimum of 1 keeps a very flat photo from rounding to no rows.
    // Width 0 or an unknown size reads the photo unscaled.
    if (width > 0 && size.isValid() && size.width() > 0)
      reader.setScaledSize(QSize(width, std::max(1, int(std::lround(double(size.height()) * width / size.width())))));
    QImage image = reader.read();
    // In the format a texture shows as it is, so the UI thread converts nothing.
    if (!image.isNull() && image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
      image = std::move(image).convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                        : QImage::Format_RGB32);
    return image;
  };
  QImage image;
  try {
    image = co_await runInShortLivedWorker<QImage>(QStringLiteral("editor-photo"), std::move(work));
  } catch (...) {
    co_return;  // the previous picture stays
  }
  // A later request wins; an image that could not be read leaves the previous picture.
  if (!self || generation != self->generation_ || image.isNull()) co_return;
  self->image_ = std::move(image);
  self->setFlag(ItemHasContents, true);
  self->update();
  Q_EMIT self->imageChanged();
}

// Keeps the texture while both the image's cache key and its size in pixels are unchanged, so a
// repaint for other reasons only places the node again.
QSGNode* EditorPhotoItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  const QRectF rect = fittedRect(image_.size(), size());
  const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSize pixels(int(std::lround(rect.width() * ratio)), int(std::lround(rect.height() * ratio)));
  if (image_.isNull() || pixels.isEmpty() || !window()) {
    // Returning null after deleting the node is how an item tells the scene graph it draws
    // nothing.
    delete node;
    return nullptr;
  }
  if (!node) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
    // A new node has no texture. With the old key kept, an unchanged image would skip the upload
    // and the lines below would use a null texture.
    shownKey_ = 0;
  }
  if (shownKey_ != image_.cacheKey() || shownPixels_ != pixels) {
    QSGTexture* texture = window()->createTextureFromImage(shownAt(image_, pixels));
    if (!texture) {
      delete node;
      return nullptr;
    }
    node->setTexture(texture);
    shownKey_ = image_.cacheKey();
    shownPixels_ = pixels;
  }
  // Drawn pixel for pixel, centred where the fitted rectangle is (within half a pixel): a picture
  // scaled by a hair would be filtered again in every frame that draws it.
  const QSizeF drawn = QSizeF(node->texture()->textureSize()) / ratio;
  // At ratio 1 a fit 337.5 wide in a box of 400 rounds to 338 pixels; such a texture is drawn 338
  // wide around the same centre, from x = 31 instead of 31.25.
  node->setRect(QRectF(rect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn));
  node->setSourceRect(QRectF(QPointF(0, 0), node->texture()->textureSize()));
  return node;
}

// ---- EditorPainterItem

EditorPainterItem::EditorPainterItem(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAntialiasing(true);
  // The callouts are first painted in the frame after the screen's first one (see itemChange).
  setFlag(ItemHasContents, false);
  // Pictures made in the worker are drawn at once.
  sprites_.setReady([this] {
    // An unset pending area means the whole picture is due, as the new sprites may belong anywhere
    // on it.
    pending_.reset();
    if (flags() & ItemHasContents) update();
  });
}

void EditorPainterItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  // The screen's first frame draws its bars and the photo's place; the callouts' surface is made
  // and painted in the next, so that no frame makes and paints both.
  if (change != ItemSceneChange || !value.window || (flags() & ItemHasContents)) return;
  // Asked for before the first paint is scheduled, so the blank picture has a frame's time to
  // reach the pool.
  prepare();
  runAfterFrame(this, [this] {
    // Two scene changes before a frame queue this twice; the second finds the flag set and leaves.
    if (flags() & ItemHasContents) return;
    pending_.reset();
    setFlag(ItemHasContents, true);
    update();
  });
}

void EditorPainterItem::setModel(CalloutEditorModel* model) {
  if (model == model_) return;
  disconnect(connection_);
  model_ = model;
  if (model) connection_ = connect(model, &CalloutEditorModel::changed, this, &EditorPainterItem::rebuild);
  // Run at once, so the model's present state is painted without waiting for its next signal.
  rebuild();
  Q_EMIT modelChanged();
}

void EditorPainterItem::setCleanPreview(bool value) {
  if (value == cleanPreview_) return;
  cleanPreview_ = value;
  rebuild();
  Q_EMIT optionsChanged();
}

void EditorPainterItem::setShowSafeZones(bool value) {
  if (value == showSafeZones_) return;
  showSafeZones_ = value;
  rebuild();
  Q_EMIT optionsChanged();
}

// Works out what would be painted and schedules the smallest repaint that shows it. The signature
// reads like [2,false,true,[...]] for callout 2 selected, no safe zones and the text tool; without
// an editor it is [-1,false,true,[]]. The clean preview turns off both the selection and the
// zones.
void EditorPainterItem::rebuild() {
  CalloutEditor* editor = model_ ? model_->editor() : nullptr;
  int selected = editor && !cleanPreview_ ? editor->selected() : -1;
  bool safeZones = showSafeZones_ && !cleanPreview_;
  bool textTool = !editor || editor->tool() == "text";
  // The compact JSON of [selected, safe zones, text tool, layers]; the layers' part is the
  // editor's snapshot, which it keeps until the next change.
  std::string signature = "[" + std::to_string(selected) + (safeZones ? ",true," : ",false,") +
                          (textTool ? "true," : "false,") + (editor ? editor->snapshot() : std::string("[]")) + "]";
  // A signal that alters none of the four parts ends here without a repaint.
  if (signature == signature_) return;
  signature_ = std::move(signature);
  CalloutList layers = editor ? editor->layers() : CalloutList{};
  // The selection frame stands 4 past the text block, stroked 1.5 wide.
  const bool sameFrame = selected == selected_ && textTool == textTool_ && safeZones == safeZones_;
  // Has to run before layers_ is replaced, as it compares old with new. A partial area is used
  // only if the frame, tool and zones are unchanged and no whole repaint is already due.
  const std::optional<QRectF> area = sameFrame && pending_ ? calloutRepaintArea(layers_, layers, size(), 6) : std::nullopt;
  selected_ = selected;
  textTool_ = textTool;
  safeZones_ = safeZones;
  layers_ = std::move(layers);
  ++repaints_;
  if (!(flags() & ItemHasContents)) return;  // painted whole once it has a surface
  if (area) {
    *pending_ |= *area;
    // An empty area means no visible callout changed, so no frame is requested.
    if (!area->isEmpty()) update();
  } else {
    pending_.reset();
    update();
  }
}

// Uses the same rounding up as updatePaintNode, because the pool matches exact sizes: 360.5 at
// ratio 3 gives 1081.5, so 1082 in both. A size already prepared is not made twice, and once the
// item has a surface updatePaintNode gets its own pictures.
void EditorPainterItem::prepare() {
  if (!window() || (flags() & ItemHasContents)) return;
  const qreal ratio = window()->effectiveDevicePixelRatio();
  const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
  if (pixels.isEmpty() || pixels == prepared_) return;
  prepared_ = pixels;
  preparePicture(pixels);
}

void EditorPainterItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  prepare();
  if (newGeometry.size() == oldGeometry.size() || !(flags() & ItemHasContents)) return;
  pending_.reset();
  update();
}

namespace {

bool sameArrow(const PhotoCallout& a, const PhotoCallout& b) {
  const auto& x = a.arrow();
  const auto& y = b.arrow();
  // Two callouts without an arrow are alike; one with and one without are not.
  if (!x || !y) return x.has_value() == y.has_value();
  return x->start == y->start && x->control == y->control && x->end == y->end && a.arrowWidth() == b.arrowWidth();
}

// Anything that alters how a caption is painted has to be compared here, or a partial repaint
// would leave the old look on screen.
bool sameCaption(const PhotoCallout& a, const PhotoCallout& b) {
  return a.text() == b.text() && a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.size() == b.size() &&
         a.rotation() == b.rotation() && a.manualPlacement() == b.manualPlacement() &&
         a.preserveFontSize() == b.preserveFontSize();
}

}  // namespace

// No value means the lists cannot be matched and all must be repainted; an empty rectangle means
// nothing changed. Callouts are compared by position in the list, so swapping two different ones
// marks both. Old and new places are joined: a caption moved from 10–110 to 50–150 gives 10–150,
// which erases the one and paints the other.
std::optional<QRectF> calloutRepaintArea(const CalloutList& before, const CalloutList& after, QSizeF frame,
                                         double margin) {
  if (before.size() != after.size() || frame.isEmpty()) return std::nullopt;
  QRectF area;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (!sameArrow(before[i], after[i]))
      area |= CalloutSprites::arrowCoverage(before[i], frame) | CalloutSprites::arrowCoverage(after[i], frame);
    if (!sameCaption(before[i], after[i]))
      area |= CalloutSprites::captionCoverage(before[i], frame, margin) |
              CalloutSprites::captionCoverage(after[i], frame, margin);
  }
  return area & QRectF(QPointF(0, 0), frame);
}

// Draws all the layers each time and relies on the caller's clip for a partial repaint, so
// callouts that merely overlap the changed area are restored too.
void EditorPainterItem::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  QSizeF frame = size();
  painter->save();
  // Intersecting keeps the clip set by updatePaintNode. Replacing it would paint over pixels that
  // were not cleared, and translucent edges would grow darker.
  painter->setClipRect(QRectF(QPointF(0, 0), frame), Qt::IntersectClip);
  sprites_.paint(*painter, frame, layers_);
  if (safeZones_) paintTikTokSafeZones(*painter, frame);
  if (textTool_ && selected_ >= 0 && selected_ < int(layers_.size())) {
    const PhotoCallout& c = layers_[std::size_t(selected_)];
    // The layout the caption's picture was placed with; a caption first measured in the worker
    // gets its frame with its picture, in the paint the worker's end asks for.
    const std::optional<CalloutLayout> layout =
        trimText(c.text()).empty() ? std::nullopt : sprites_.keptLayout(c, frame);
    if (layout) {
      QSizeF text = layout->textSize();
      // The origin moves to the caption's centre and turns with it, so the frame is a plain
      // rectangle around zero. The layout's angle is in radians and QPainter wants degrees.
      painter->translate(layout->center);
      painter->rotate(layout->rotation * 180 / M_PI);
      painter->setPen(QPen(QColor::fromRgba(kSelectionFrame), kSelectionStroke));
      painter->setBrush(Qt::NoBrush);
      // A text of 100 x 40 gets a frame of 108 x 48, drawn from (-54, -24).
      double w = text.width() + 2 * kSelectionMargin, h = text.height() + 2 * kSelectionMargin;
      painter->drawRect(QRectF(-w / 2, -h / 2, w, h));
    }
  }
  painter->restore();
  // Empty, not unset: nothing is waiting, and rebuild can now collect partial areas.
  pending_ = QRectF();
  ++paintCount_;
  Q_EMIT painted();
}

int EditorPainterItem::freshPictures() { return freshPicturesCount; }

// Repaints the kept picture, wholly or in the pending area, and wraps it in a new texture. With
// nothing pending the old texture is simply placed again.
QSGNode* EditorPainterItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<PainterPictureNode*>(old);
  const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
  if (pixels.isEmpty() || !window()) {
    delete node;
    return nullptr;
  }
  if (!node) node = new PainterPictureNode(window()->createImageNode());
  // A partial repaint needs a picture whose other pixels are still right, so a new size, a new
  // pixel ratio or a missing texture calls for a whole one.
  const bool whole = !pending_ || node->picture.size() != pixels || node->picture.devicePixelRatio() != ratio ||
                     !node->texture;
  if (whole || !pending_->isEmpty()) {
    delete node->texture;
    // Cleared at once, so the node's destructor does not delete it again if no new texture can be
    // made.
    node->texture = nullptr;
    if (node->picture.size() != pixels) {
      keepPicture(std::move(node->picture));
      node->picture = takePicture(pixels);
    }
    // Lets the painter work in item units while the picture holds device pixels.
    node->picture.setDevicePixelRatio(ratio);
    {
      // The inner block ends the painter before the texture is made from the picture.
      QPainter painter(&node->picture);
      // Grown outwards to whole units: an area from 10.3 to 20.6 is cleared and painted from 10 to
      // 21, so no half-covered edge keeps old pixels.
      const QRect area = (whole ? QRectF(QPointF(0, 0), size()) : *pending_).toAlignedRect();
      painter.setClipRect(area);
      // Source mode writes the transparent pixels over the old ones; the usual mode would blend
      // them and erase nothing.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(area, Qt::transparent);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      paint(&painter);
    }
    node->texture = window()->createTextureFromImage(node->picture);
    if (!node->texture) {
      // The node goes with its picture; the next update starts with a new node, which has no
      // texture and so is painted whole.
      delete node;
      return nullptr;
    }
    node->image->setTexture(node->texture);
  }
  // Pixel for pixel (the picture's last column or row may stand a fraction past the item, clear).
  node->image->setRect(QRectF(QPointF(0, 0), QSizeF(node->texture->textureSize()) / ratio));
  node->image->setSourceRect(QRectF(QPointF(0, 0), node->texture->textureSize()));
  return node;
}

// ---- ArrowProxyLinksItem

ArrowProxyLinksItem::ArrowProxyLinksItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAntialiasing(true);
}

void ArrowProxyLinksItem::setModel(CalloutEditorModel* model) {
  if (model == model_) return;
  disconnect(connection_);
  model_ = model;
  // Every rebuild repaints the lines while they show.
  if (model) connection_ = connect(model, &CalloutEditorModel::changed, this, [this] { update(); });
  update();
  Q_EMIT modelChanged();
}

QSGNode* ArrowProxyLinksItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
  if (!isVisible()) {
    // A repaint while hidden is put off: the old node stays and itemChange asks again when the
    // item is shown.
    paintWaits_ = true;
    return old;
  }
  paintWaits_ = false;
  return QQuickPaintedItem::updatePaintNode(old, data);
}

void ArrowProxyLinksItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change == ItemVisibleHasChanged && value.boolValue && paintWaits_) update();
}

void ArrowProxyLinksItem::paint(QPainter* painter) {
  ++paints_;
  lineCount_ = 0;
  CalloutEditor* editor = model_ ? model_->editor() : nullptr;
  // Either is missing when there is no editor or it reports no points, and then no line is drawn.
  auto actual = editor ? editor->actualArrowPoints(size()) : std::nullopt;
  auto shown = editor ? editor->handlePositions(size()) : std::nullopt;
  if (actual && shown) {
    painter->setRenderHint(QPainter::Antialiasing);
    QColor white(255, 255, 255);
    white.setAlphaF(0.7);
    painter->setPen(QPen(white, 1));
    for (std::size_t i = 0; i < 3; ++i) {
      QPointF d = (*actual)[i] - (*shown)[i];
      // A handle that stands on its point needs no link: an offset of (1, 1) is 1.41 long and
      // skipped, (2, 1) is 2.24 and drawn.
      if (std::hypot(d.x(), d.y()) <= kProxyMinimum) continue;
      painter->drawLine((*actual)[i], (*shown)[i]);
      ++lineCount_;
    }
  }
  Q_EMIT painted();
}

// ---- EditorGestureArea

EditorGestureArea::EditorGestureArea(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
}

void EditorGestureArea::setModel(CalloutEditorModel* model) {
  if (model == model_) return;
  model_ = model;
  Q_EMIT modelChanged();
}

// An empty key makes this the area of the whole canvas, where a press tests what lies under it;
// any other key makes it the area of that arrow handle.
void EditorGestureArea::setHandleKey(const QString& key) {
  if (key == handleKey_) return;
  handleKey_ = key;
  Q_EMIT modelChanged();
}

void EditorGestureArea::setFrame(QQuickItem* frame) {
  if (frame == frame_) return;
  frame_ = frame;
  Q_EMIT modelChanged();
}

void EditorGestureArea::setInteractive(bool value) {
  if (value == interactive_) return;
  interactive_ = value;
  Q_EMIT modelChanged();
}

QSizeF EditorGestureArea::frameSize() const { return frame_ ? frame_->size() : size(); }

// The editor is given positions in the frame it lays the callouts out in, which a small handle
// area does not share.
QPointF EditorGestureArea::inFrame(QPointF scene) const {
  return frame_ ? frame_->mapFromScene(scene) : mapFromScene(scene);
}

void EditorGestureArea::mousePressEvent(QMouseEvent* event) {
  CalloutEditor* e = editor();
  if (!e || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Noted even when the area is not interactive or the editor is busy, so that the release is
  // still matched with its press.
  pressed_ = true;
  dragging_ = false;
  // Scene positions: a handle moves with the point it drags.
  pressPoint_ = lastPoint_ = event->scenePosition();
  // On the canvas the press itself is tested at once; on a handle nothing happens until it is
  // dragged or tapped.
  if (interactive_ && !e->busy() && handleKey_.isEmpty()) e->startDrag(inFrame(pressPoint_), frameSize());
  event->accept();
}

void EditorGestureArea::mouseMoveEvent(QMouseEvent* event) {
  CalloutEditor* e = editor();
  if (!pressed_ || !e) return;
  QPointF point = event->scenePosition();
  bool allowed = interactive_ && !e->busy();
  if (!dragging_) {
    QPointF moved = point - pressPoint_;
    // Until the pointer has gone further than the slop, the press can still end as a tap.
    if (std::hypot(moved.x(), moved.y()) <= kTouchSlop) return;
    dragging_ = true;
    // Keeps a surrounding flickable from taking the drag over once it has begun.
    setKeepMouseGrab(true);
    if (allowed) {
      if (handleKey_.isEmpty())
        e->startDrag(inFrame(pressPoint_), frameSize());
      else
        e->grabArrow(handleKey_);
    }
    // If the first move past the slop is 12 from the press, the editor gets all 12; a next move to
    // 15 sends 3.
    lastPoint_ = pressPoint_;  // the drag counts from the press point
  }
  if (allowed) e->drag(point - lastPoint_, frameSize());
  // Advances even while drags are refused, so the distance covered meanwhile is dropped and does
  // not arrive as one jump.
  lastPoint_ = point;
  event->accept();
}

void EditorGestureArea::mouseReleaseEvent(QMouseEvent* event) {
  end(!dragging_, event->scenePosition());
  event->accept();
}

// A lost grab ends the drag but never counts as a tap.
void EditorGestureArea::mouseUngrabEvent() { end(false, {}); }

void EditorGestureArea::end(bool tapped, QPointF scene) {
  // A release and a lost grab may both arrive for one press; the second does nothing.
  if (!pressed_) return;
  pressed_ = false;
  dragging_ = false;
  setKeepMouseGrab(false);
  CalloutEditor* e = editor();
  if (!e) return;
  if (tapped && !handleKey_.isEmpty() && interactive_ && !e->busy())
    e->tapHandle(handleKey_, inFrame(scene), frameSize());
  // Called for a tap as well, after tapHandle, because a canvas press has already started a drag
  // in the editor.
  e->finishDrag();
}

}  // namespace korvel
