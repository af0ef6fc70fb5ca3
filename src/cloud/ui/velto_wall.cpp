#include "cloud/ui/velto_wall.h"

#include "base/assets.h"
#include "base/platform/app_lifecycle.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGOpacityNode>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QSGTransformNode>
#include <cmath>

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

VeltoWallItem::VeltoWallItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, [this] {
    const double seconds = elapsed_.restart() / 1000.0;
    tick(seconds);
  });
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
  if (on == moving()) return;
  if (on) {
    elapsed_.start();
    timer_.start();
  } else {
    timer_.stop();
    if (deck_) deck_->time = clock_;
  }
  Q_EMIT movingChanged();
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

// One card: transform → opacity (0 culls the subtree) → texture.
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
  QSGNode* root = old;
  if (root == nullptr || builtFor_ != layout || builtSize_ != size) {
    delete root;
    root = new QSGNode;
    // The software rasteriser maps a projective image pixel by pixel through a slow path; there the
    // cards take the affine map closest to theirs, a fraction of a pixel off on this weak perspective.
    flat_ = window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    const QSize pixels(int(std::ceil(wall.cardWidth)), int(std::ceil(wall.cardHeight)));
    for (const VeltoCard& card : wall.cards) {
      auto* move = new QSGTransformNode;
      auto* cull = new QSGOpacityNode;
      auto* picture = new QSGSimpleTextureNode;
      QSGTexture* texture = window()->createTextureFromImage(veltoSampleImage(card.sample, pixels, QColor::fromRgba(kVeltoBackground)));
      texture->setFiltering(QSGTexture::Nearest);  // low filter quality keeps the frame cheap
      picture->setTexture(texture);
      picture->setOwnsTexture(true);
      picture->setRect(QRectF(0, 0, wall.cardWidth, wall.cardHeight));
      cull->appendChildNode(picture);
      move->appendChildNode(cull);
      root->appendChildNode(move);
    }
    builtFor_ = layout;
    builtSize_ = size;
    ++nodeBuilds_;
  }
  painted_ = 0;
  int i = 0;
  for (QSGNode* n = root->firstChild(); n != nullptr; n = n->nextSibling(), ++i) {
    auto* move = static_cast<QSGTransformNode*>(n);
    move->setMatrix(flat_ ? veltoFlatTransform(wall.cards[i].transform, wall.cardWidth, wall.cardHeight)
                          : wall.cards[i].transform);
    static_cast<QSGOpacityNode*>(move->firstChild())->setOpacity(wall.cards[i].visible ? 1 : 0);
    painted_ += wall.cards[i].visible;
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
