#include "cloud/ui/velto_wall.h"

#include "base/assets.h"
#include "base/platform/app_lifecycle.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHash>
#include <QJSValue>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGOpacityNode>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QSGTransformNode>
#include <cmath>
#include <utility>

namespace korvel {

bool veltoReducedMotion() { return ReducedAnimations::instance().requested() || QAccessible::isActive(); }

QImage veltoSampleImage(int sample, QSize size, std::optional<QColor> backdrop) {
  static QHash<int, QImage> decoded;
  if (!decoded.contains(sample)) {
    QImage image(assetPath(QStringLiteral("velto/") + QLatin1String(veltoSamples[sample]) + QStringLiteral(".webp")));
    if (image.isNull()) {
      // Without the asset: a soft gradient in a colour of its own, so the wall still reads.
      image = QImage(270, 480, QImage::Format_ARGB32_Premultiplied);
      QPainter p(&image);
      const QColor base = QColor::fromHsvF(std::fmod(sample * 0.137, 1.0), 0.35, 0.8);
      QLinearGradient g(0, 0, 0, 480);
      g.setColorAt(0, base.lighter(130));
      g.setColorAt(1, base.darker(160));
      p.fillRect(image.rect(), g);
    }
    decoded.insert(sample, image);
  }
  QImage card(size, backdrop ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  card.fill(backdrop ? *backdrop : QColor(Qt::transparent));
  QPainter p(&card);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 15, 15);
  p.setClipPath(clip);
  const QImage& source = decoded[sample];
  const QSize fill = source.size().scaled(size, Qt::KeepAspectRatioByExpanding);
  p.drawImage(QRect(QPoint((size.width() - fill.width()) / 2, (size.height() - fill.height()) / 2), fill), source);
  return card;
}

QVariantList VeltoDeck::order() const {
  QVariantList list;
  if (layout_)
    for (int v : layout_->order) list.push_back(v);
  return list;
}

void VeltoDeck::setLayout(std::shared_ptr<const VeltoLayout> layout, double startAt) {
  layout_ = std::move(layout);
  start = startAt;
  Q_EMIT layoutChanged();
}

void VeltoDeck::shuffle(double clockNow) {
  if (shuffling_) return;
  shuffling_ = true;
  Task<> running = shuffleOn(QPointer<VeltoDeck>(this), clockNow);
  (void)running;
}

namespace {

Task<PreferenceStore*> processPreferences() { co_return PlatformPlugins::instance().preferences().get(); }

}  // namespace

Task<> VeltoDeck::shuffleOn(QPointer<VeltoDeck> self, double clockNow) {
  Task<std::shared_ptr<const VeltoLayout>> next = VeltoLayout::next(processPreferences);
  std::shared_ptr<const VeltoLayout> layout = co_await std::move(next);
  if (!self) co_return;
  self->shuffling_ = false;
  self->setLayout(std::move(layout), clockNow);
}

namespace {
constexpr int kCoverCheckMs = 250;
}  // namespace

VeltoWallItem::VeltoWallItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  timer_.setInterval(frameIntervalMs_);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (timer_.interval() != frameIntervalMs_) timer_.setInterval(frameIntervalMs_);
    const double seconds = elapsed_.restart() / 1000.0;
    tick(seconds);
    if (covered()) updateAnimating();
  });
  // Nothing says when an item above stops covering the wall; a few looks a second cost nothing.
  coverCheck_.setInterval(kCoverCheckMs);
  connect(&coverCheck_, &QTimer::timeout, this, &VeltoWallItem::updateAnimating);
}

void VeltoWallItem::setDeck(VeltoDeck* deck) {
  if (deck_ == deck) return;
  if (deck_) disconnect(deck_, nullptr, this, nullptr);
  deck_ = deck;
  if (deck_) {
    clock_ = deck_->time;
    connect(deck_, &VeltoDeck::layoutChanged, this, &QQuickItem::update);
  }
  update();
  Q_EMIT deckChanged();
}

void VeltoWallItem::setMoving(bool on) {
  if (on == moving_) return;
  moving_ = on;
  updateAnimating();
  Q_EMIT movingChanged();
}

void VeltoWallItem::setLayered(bool on) {
  if (on == layered_) return;
  layered_ = on;
  builtFor_ = nullptr;  // the cards' nodes are built anew
  update();
  Q_EMIT layeredChanged();
}

namespace {

// Whether `item` paints every pixel of `area` (scene coordinates): a visible rectangle filled with
// one opaque colour (no gradient, no rounded corners), neither rotated nor scaled.
bool coversWhole(const QQuickItem* item, const QRectF& area) {
  if (!item->inherits("QQuickRectangle")) return false;
  if (!item->isVisible() || item->opacity() < 1.0 || item->rotation() != 0 || item->scale() != 1) return false;
  if (item->property("color").value<QColor>().alpha() != 255) return false;
  const QJSValue gradient = item->property("gradient").value<QJSValue>();
  if (!gradient.isUndefined() && !gradient.isNull()) return false;
  if (item->property("radius").toReal() > 0) return false;
  return item->mapRectToScene(item->boundingRect()).contains(area);
}

}  // namespace

bool VeltoWallItem::covered() const {
  const QQuickWindow* shownIn = window();
  if (shownIn == nullptr) return false;
  const QRectF area = mapRectToScene(boundingRect()).intersected(QRectF(QPointF(0, 0), shownIn->size()));
  if (area.isEmpty()) return false;
  for (const QQuickItem* item = this; item->parentItem() != nullptr; item = item->parentItem()) {
    const QList<QQuickItem*> siblings = item->parentItem()->childItems();
    const qsizetype at = siblings.indexOf(const_cast<QQuickItem*>(item));
    for (qsizetype i = 0; i < siblings.size(); ++i) {
      const QQuickItem* other = siblings[i];
      if (other == item) continue;
      const bool above = other->z() > item->z() || (other->z() == item->z() && i > at);
      if (above && coversWhole(other, area)) return true;
    }
  }
  return false;
}

// A wall nobody sees asks for no frames: not while it or an ancestor is hidden, nor while its
// window is hidden, minimised or covered whole (not exposed), nor under an opaque item.
void VeltoWallItem::updateAnimating() {
  QQuickWindow* shownIn = window();
  const bool shown = isVisible() && shownIn != nullptr && shownIn->isVisible() && shownIn->isExposed() &&
                     shownIn->visibility() != QWindow::Minimized;
  const bool underCover = moving_ && shown && covered();
  if (underCover != coverCheck_.isActive()) underCover ? coverCheck_.start() : coverCheck_.stop();
  const bool run = moving_ && shown && !underCover;
  if (run == timer_.isActive()) return;
  if (run) {
    elapsed_.start();
    timer_.start();
  } else {
    timer_.stop();
    if (deck_) deck_->time = clock_;
  }
  Q_EMIT animatingChanged();
}

void VeltoWallItem::watchWindow(QQuickWindow* window) {
  if (watched_ == window) return;
  if (watched_) {
    watched_->removeEventFilter(this);
    disconnect(watched_, nullptr, this, nullptr);
  }
  watched_ = window;
  if (watched_) {
    watched_->installEventFilter(this);
    connect(watched_, &QWindow::visibleChanged, this, &VeltoWallItem::updateAnimating);
    connect(watched_, &QWindow::visibilityChanged, this, &VeltoWallItem::updateAnimating);
  }
}

void VeltoWallItem::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange) watchWindow(data.window);
  if (change == ItemSceneChange || change == ItemVisibleHasChanged) updateAnimating();
}

bool VeltoWallItem::eventFilter(QObject* watched, QEvent* event) {
  // The window's exposure is already updated when its expose event is delivered.
  if (watched == watched_ && event->type() == QEvent::Expose) updateAnimating();
  return QQuickItem::eventFilter(watched, event);
}

void VeltoWallItem::setClock(double value) {
  clock_ = value - std::floor(value);
  update();
  Q_EMIT clockChanged();
}

void VeltoWallItem::tick(double seconds) { setClock(clock_ + seconds / kVeltoClockPeriodSeconds); }

void VeltoWallItem::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  update();
}

// The card with a pixel of transparency round it: drawn smoothly, its edge fades out over a pixel,
// which is the antialiasing of its outline at the cost of the smooth drawing alone.
const QImage& VeltoWallItem::layerSource(int sample, QSize pixels) {
  QImage& source = sources_[size_t(sample)];
  if (source.size() != pixels + QSize(2, 2)) {
    source = QImage(pixels + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    QPainter p(&source);
    p.drawImage(QPoint(1, 1), veltoSampleImage(sample, pixels, QColor::fromRgba(kVeltoBackground)));
  }
  return source;
}

namespace {

// One card: transform → opacity (0 culls the subtree) → texture. A layered card's texture is the card
// already drawn tilted, and its transform only a whole-pixel offset.
class CardNode final : public QSGTransformNode {
 public:
  CardNode() { appendChildNode(cull); }
  ~CardNode() override {
    if (!texture) delete picture;  // not in the tree
  }
  CardNode(const CardNode&) = delete;
  CardNode& operator=(const CardNode&) = delete;
  // The picture joins the tree with its first texture.
  void show(std::unique_ptr<QSGTexture> next, const QRectF& rect) {
    picture->setTexture(next.get());
    picture->setRect(rect);
    if (!texture) cull->appendChildNode(picture);
    texture = std::move(next);
  }
  // A layer shown from the top left `size` of `image`, which its texture shares; returns the image
  // the layer had before, no longer shared once the texture it backed is gone.
  QImage showLayer(std::unique_ptr<QSGTexture> next, QImage image, QSize size) {
    const QRectF rect(QPointF(0, 0), QSizeF(size));
    show(std::move(next), rect);
    picture->setSourceRect(rect);  // read against the texture: after it
    return std::exchange(layer, std::move(image));
  }
  // A layer out of view is let go: back in view, the perspective has changed it anyway.
  QImage forget() {
    if (!texture) return {};
    cull->removeChildNode(picture);
    texture.reset();
    return std::exchange(layer, QImage());
  }
  QSGOpacityNode* cull = new QSGOpacityNode;
  QSGSimpleTextureNode* picture = new QSGSimpleTextureNode;
  std::unique_ptr<QSGTexture> texture;
  QImage layer;      // the pixels of a layered card's texture
  QTransform drawn;  // the card rectangle onto its layer
};

// Room a fresh layer image leaves round the card, so that the next draws of a card whose tilt and
// scale the perspective changes still fit in it.
constexpr int kLayerRoomPixels = 24;
// Images of layers let go, kept for the next draws: a fresh image of a few megabytes costs more in
// page faults than drawing the card into it.
constexpr std::size_t kSpareLayers = 3;

// Layers drawn again in one frame for drift; the rest follow in the next frames.
constexpr int kLayerRedrawsPerFrame = 2;

}  // namespace

QImage VeltoWallItem::takeLayer(QSize size) {
  auto best = spareLayers_.end();
  for (auto it = spareLayers_.begin(); it != spareLayers_.end(); ++it) {
    const bool fits = it->width() >= size.width() && it->height() >= size.height();
    if (fits && (best == spareLayers_.end() || it->width() * it->height() < best->width() * best->height())) best = it;
  }
  QImage image;
  if (best != spareLayers_.end()) {
    image = std::move(*best);
    spareLayers_.erase(best);
  } else {
    image = QImage(size + QSize(kLayerRoomPixels, kLayerRoomPixels), QImage::Format_ARGB32_Premultiplied);
    ++freshLayers_;
  }
  image.fill(Qt::transparent);
  return image;
}

void VeltoWallItem::keepLayer(QImage image) {
  // Still shared with a texture, painting into it would copy it: not worth keeping.
  if (image.isNull() || !image.isDetached()) return;
  if (spareLayers_.size() == kSpareLayers) spareLayers_.erase(spareLayers_.begin());
  spareLayers_.push_back(std::move(image));
}

QSGNode* VeltoWallItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const VeltoLayout* layout = deck_ && deck_->layout() ? deck_->layout().get() : nullptr;
  const QSizeF size(width(), height());
  if (layout == nullptr || size.isEmpty()) {
    delete old;
    builtFor_ = nullptr;
    painted_ = 0;
    return nullptr;
  }
  const VeltoWall wall = veltoWall(*layout, size.width(), size.height(), clock_, deck_->start);
  const QSize pixels(int(std::ceil(wall.cardWidth)), int(std::ceil(wall.cardHeight)));
  QSGNode* root = old;
  if (root == nullptr || builtFor_ != layout || builtSize_ != size) {
    delete root;
    root = new QSGNode;
    spareLayers_.clear();  // sized for the wall before
    // The software rasteriser maps a projective image pixel by pixel through a slow path; there the
    // cards take the affine map closest to theirs, a fraction of a pixel off on this weak perspective.
    flat_ = window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    for (const VeltoCard& card : wall.cards) {
      auto* node = new CardNode;
      if (!(flat_ && layered_)) {
        std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(
            veltoSampleImage(card.sample, pixels, QColor::fromRgba(kVeltoBackground))));
        texture->setFiltering(QSGTexture::Nearest);  // low filter quality keeps the frame cheap
        node->show(std::move(texture), QRectF(0, 0, wall.cardWidth, wall.cardHeight));
      }
      root->appendChildNode(node);
    }
    builtFor_ = layout;
    builtSize_ = size;
    // Layers stand on whole pixels: a slow wall takes fewer frames and looks the same. Set here, where
    // the renderer is known; the GUI thread waits while the scene graph syncs.
    frameIntervalMs_ = flat_ && layered_ ? veltoFrameIntervalMs(*layout, size.width(), size.height()) : 16;
    ++nodeBuilds_;
  }
  painted_ = 0;
  int redraws = 0;
  const double driftLimit = veltoLayerDriftLimit(wall.cardHeight);
  int i = 0;
  for (QSGNode* n = root->firstChild(); n != nullptr; n = n->nextSibling(), ++i) {
    auto* node = static_cast<CardNode*>(n);
    const VeltoCard& card = wall.cards[size_t(i)];
    node->cull->setOpacity(card.visible ? 1 : 0);
    painted_ += card.visible;
    if (!flat_) {
      node->setMatrix(card.transform);
      continue;
    }
    const QMatrix4x4 flat = veltoFlatTransform(card.transform, wall.cardWidth, wall.cardHeight);
    if (!layered_) {
      node->setMatrix(flat);
      continue;
    }
    if (!card.visible) {
      keepLayer(node->forget());
      continue;
    }
    const QTransform now = flat.toTransform();
    VeltoLayerPlacement placed{};
    if (node->texture) placed = veltoLayerPlacement(node->drawn, now, wall.cardWidth, wall.cardHeight);
    if (!node->texture || (placed.drift > driftLimit && redraws < kLayerRedrawsPerFrame)) {
      if (node->texture) ++redraws;
      QSize layerSize;
      node->drawn = veltoLayerMap(now, wall.cardWidth, wall.cardHeight, layerSize);
      QImage layer = takeLayer(layerSize);
      QPainter p(&layer);
      // Drawn once per many frames, so smoothly: finer than the per-frame path's nearest pixels.
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.setCompositionMode(QPainter::CompositionMode_Source);  // onto a cleared image: nothing to blend with
      p.setTransform(node->drawn);
      const QPointF texel(wall.cardWidth / pixels.width(), wall.cardHeight / pixels.height());
      p.drawImage(QRectF(-texel, QSizeF(wall.cardWidth, wall.cardHeight) + 2 * QSizeF(texel.x(), texel.y())),
                  layerSource(card.sample, pixels));
      p.end();
      std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(layer));
      texture->setFiltering(QSGTexture::Nearest);  // shown pixel for pixel
      keepLayer(node->showLayer(std::move(texture), std::move(layer), layerSize));
      ++layerDraws_;
      placed = veltoLayerPlacement(node->drawn, now, wall.cardWidth, wall.cardHeight);
    }
    QMatrix4x4 offset;
    offset.translate(float(placed.offset.x()), float(placed.offset.y()));
    if (node->matrix() != offset) node->setMatrix(offset);
  }
  return root;
}

void VeltoSampleItem::setSample(int value) {
  if (value == sample_ || value < 0 || value >= kVeltoSampleCount) return;
  sample_ = value;
  update();
  Q_EMIT sampleChanged();
}

void VeltoSampleItem::paint(QPainter* painter) {
  const QSize size(int(std::ceil(width())), int(std::ceil(height())));
  if (size.isEmpty()) return;
  painter->drawImage(QPointF(0, 0), veltoSampleImage(sample_, size));
}

VeltoRules::VeltoRules(QObject* parent) : QObject(parent) {
  connect(&ReducedAnimations::instance(), &ReducedAnimations::changed, this, &VeltoRules::reducedMotionChanged);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &VeltoRules::applicationStateChanged);
}

int VeltoRules::applicationState() const { return int(QGuiApplication::applicationState()); }

double VeltoRules::openness(double height) const { return std::clamp((height - 540) / 210, 0.0, 1.0); }

QVariantList VeltoRules::headerPhotos(double width, double bandHeight, const QVariantList& order) const {
  QVariantList cards;
  const int n = int(std::ceil(width / 123));
  for (int i = 0; i < n + 2; ++i) {
    const int sample = order.size() == kVeltoSampleCount ? order[i % kVeltoSampleCount].toInt() : (8 * i + 2) % 21;
    const double x = 123.0 * i + (width - (123.0 * n + 246)) / 2 + 5;
    const double y = (bandHeight - 222) / 2 + (i % 2 == 0 ? 9 : -9);
    cards.push_back(QVariantMap{{QStringLiteral("sample"), sample}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
  }
  return cards;
}

}  // namespace korvel
