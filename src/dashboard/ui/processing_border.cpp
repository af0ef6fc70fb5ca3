#include "dashboard/ui/processing_border.h"

#include "base/platform/app_lifecycle.h"
#include "runtime/work_budget.h"

#include <QPainter>
#include <QPainterPath>
#include <QCache>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace korvel {

namespace {

constexpr double kInset = 1.5;
constexpr double kRadius = 20;
constexpr double kStroke = 2.5;
// How far the ring reaches into the card: its inset, half its stroke and a pixel of smoothing.
constexpr double kEdge = kInset + kStroke / 2 + 1;
// A corner piece holds the whole rounded corner.
constexpr double kCorner = kInset + kRadius + kStroke / 2 + 1;

QPainterPath outline(const QRectF& bounds) {
  QPainterPath path;
  path.addRoundedRect(bounds.adjusted(kInset, kInset, -kInset, -kInset), kRadius, kRadius);
  return path;
}

}  // namespace

static int sweepBase(QPointF centre, QPointF p);
static bool shadeLit(int shade);

namespace {

// Pictures of pieces, kept for every border of the same size: a rail's cards share theirs.
constexpr qsizetype kPictureBytes = 24 << 20;
QCache<QByteArray, QImage>& pictures() {
  static QCache<QByteArray, QImage> cache(kPictureBytes);
  return cache;
}
int ringPaintCount = 0;

// What a piece's node shows, with the texture it owns.
class PictureNode final : public QSGNode {
 public:
  explicit PictureNode(QSGImageNode* image) : image(image) { appendChildNode(image); }
  ~PictureNode() override {
    removeAllChildNodes();
    delete image;
  }
  QSGImageNode* image;
  std::unique_ptr<QSGTexture> texture;
};

// The pieces' nodes, one a piece (none for a piece without a picture), and the placing they show.
class PiecesNode final : public QSGNode {
 public:
  int placing = -1;
  std::vector<PictureNode*> pieces;
};

// A ring at rest in the software renderer: its pieces' pictures drawn by one node. A page's scroll
// walks every node under the content it moves, and a card's ring was a dozen of them; drawn here the
// pieces keep their short blits. A sweeping ring keeps a node a piece, as a frame of the sweep then
// repaints only the pieces it changed, where one node would repaint the card under the whole ring.
class RestingRingNode final : public QSGRenderNode {
 public:
  explicit RestingRingNode(QQuickWindow* window) : window_(window) {}
  int placing = -1;
  std::vector<std::pair<QRectF, QImage>> pictures;
  QRectF bounds;
  StateFlags changedStates() const override { return {}; }
  RenderingFlags flags() const override { return BoundedRectRendering; }
  QRectF rect() const override { return bounds; }
  void render(const RenderState* state) override {
    auto* painter = static_cast<QPainter*>(
        window_->rendererInterface()->getResource(window_, QSGRendererInterface::PainterResource));
    if (!painter) return;
    painter->save();
    const QRegion* clip = state->clipRegion();
    if (clip && !clip->isEmpty()) painter->setClipRegion(*clip, Qt::ReplaceClip);  // before the transform
    painter->setTransform(matrix()->toTransform());
    painter->setOpacity(inheritedOpacity());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& [place, picture] : pictures) painter->drawImage(place, picture);
    painter->restore();
  }

 private:
  QQuickWindow* window_;
};

}  // namespace

ProcessingBorderItem::ProcessingBorderItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  connect(&KorvelWorkBudget::instance(), &KorvelWorkBudget::changed, this, [this] { update_(); });
  connect(&ReducedAnimations::instance(), &ReducedAnimations::changed, this, [this] { update_(); });
  watchWindow(window());  // made inside a window: no scene change will say so
}

ProcessingBorderItem::~ProcessingBorderItem() {
  if (controller_) controller_->stop();
  disconnect(windowConnection_);
}

int ProcessingBorderItem::ringPaints() { return ringPaintCount; }

int ProcessingBorderItem::step() const {
  return std::clamp(int(value_ * kProcessingBorderShades), 0, kProcessingBorderShades - 1);
}

void ProcessingBorderItem::setAnimate(bool animate) {
  if (animate == animate_) return;
  animate_ = animate;
  update_();
  // The ring at rest and the sweeping ring are cut differently: placed again for the new one.
  if (outlined_ && !placedSize_.isEmpty())
    placePieces();
  else
    repaintPieces();
  Q_EMIT changed();
}

void ProcessingBorderItem::setTicking(bool ticking) {
  if (ticking == ticking_) return;
  ticking_ = ticking;
  update_();
  Q_EMIT changed();
}

void ProcessingBorderItem::setOutlined(bool outlined) {
  if (outlined == outlined_) return;
  outlined_ = outlined;
  placedSize_ = QSizeF();
  if (outlined_) {
    polish();
  } else {
    pieces_.clear();
    touching_.clear();
    looks_.clear();
    ++placing_;
    update();
  }
  Q_EMIT changed();
}

bool ProcessingBorderItem::running() const { return controller_ && controller_->isActive(); }

bool ProcessingBorderItem::windowShown() const {
  if (!window_) return true;  // not on screen yet: the window decides once there is one
  const QWindow::Visibility v = window_->visibility();
  return v != QWindow::Hidden && v != QWindow::Minimized;
}

void ProcessingBorderItem::watchWindow(QWindow* window) {
  if (window == window_) return;
  disconnect(windowConnection_);
  window_ = window;
  if (window) windowConnection_ = connect(window, &QWindow::visibilityChanged, this, [this] { update_(); });
  update_();
}

void ProcessingBorderItem::update_() {
  const bool wanted = animate_ && ticking_ && isVisible() && windowShown() &&
                      KorvelWorkBudget::instance().foreground() && !ReducedAnimations::instance().requested();
  const bool was = running();
  if (wanted && !controller_) {
    controller_ = new QTimer(this);
    controller_->setInterval(kProcessingBorderFrameMs);
    controller_->setTimerType(Qt::PreciseTimer);
    connect(controller_, &QTimer::timeout, this, &ProcessingBorderItem::tick);
  }
  if (wanted && !was) {
    startValue_ = value_;
    since_.start();
    controller_->start();
  }
  // Stopped where it stands: a later start goes on from there.
  if (!wanted && was) {
    tick();
    controller_->stop();
  }
  if (was != running()) Q_EMIT changed();
}

void ProcessingBorderItem::restart() {
  const bool moved = value_ != 0;
  value_ = 0;
  startValue_ = 0;
  since_.start();
  if (!moved) return;
  repaintPieces();
  Q_EMIT valueChanged();
}

void ProcessingBorderItem::tick() {
  const double turned = startValue_ + double(since_.elapsed()) / kProcessingBorderMs;
  value_ = turned - std::floor(turned);
  // A piece shows a new picture only when the shades of the points that colour its part of the
  // ring changed: most frames leave a few pieces as they were.
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    std::vector<int> look = lookOf(i);
    if (look == looks_[i]) continue;
    looks_[i] = std::move(look);
    showPiece(i);
  }
  Q_EMIT valueChanged();
}

void ProcessingBorderItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Placed at the next frame's polish: an item laid out in steps (a card whose parts come one by
  // one) places its pieces once, at the size it shows.
  if (newGeometry.size() != oldGeometry.size()) polish();
}

void ProcessingBorderItem::updatePolish() {
  QQuickItem::updatePolish();
  if (outlined_ && size() != placedSize_) placePieces();
}

void ProcessingBorderItem::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange) {
    watchWindow(data.window);
    if (data.window) repaintPieces();  // pictures at the new window's scale
  }
  if (change == ItemVisibleHasChanged) update_();
  if (change == ItemDevicePixelRatioHasChanged) repaintPieces();
}

void ProcessingBorderItem::placePieces() {
  placedSize_ = size();
  // Whole pixels apart, so that the pieces' pictures meet without a seam.
  const int w = width() > 0 ? int(std::ceil(width())) : 0, h = height() > 0 ? int(std::ceil(height())) : 0;
  const int c = std::min({int(std::ceil(kCorner)), w / 2, h / 2});
  const int e = std::min(int(std::ceil(kEdge)), c);
  std::vector<QRectF> places;
  if (c > 0) {
    places = {QRectF(0, 0, c, c), QRectF(w - c, 0, c, c), QRectF(0, h - c, c, c), QRectF(w - c, h - c, c, c)};
    // The sides in runs of at most kProcessingBorderRun, so that a sweep repaints short runs. A
    // ring at rest never repaints: its top and bottom are a piece each (a blit of a few rows), and
    // only its left and right stay cut, as a blit that tall is handed to worker threads. A page's
    // scroll moves every piece of its cards: a ring at rest is about a dozen pieces, not four dozen.
    const auto cut = [&](int length, int most, const std::function<void(int, int)>& add) {
      const int runs = (length + most - 1) / most;
      for (int r = 0; r < runs; ++r) add(c + length * r / runs, c + length * (r + 1) / runs);
    };
    cut(w - 2 * c, animate_ ? kProcessingBorderRun : std::max(1, w), [&](int from, int to) {
      places.emplace_back(from, 0, to - from, e);
      places.emplace_back(from, h - e, to - from, e);
    });
    cut(h - 2 * c, kProcessingBorderRun, [&](int from, int to) {
      places.emplace_back(0, from, e, to - from);
      places.emplace_back(w - e, from, e, to - from);
    });
  }
  pieces_.assign(places.size(), Piece{});
  ++placing_;
  touching_.assign(places.size(), {});
  looks_.assign(places.size(), {});
  ring_ = outline(boundingRect()).toFillPolygon();
  bases_.clear();
  for (const QPointF& p : ring_) bases_.push_back(sweepBase(boundingRect().center(), p));
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const QRectF place = places[i];
    pieces_[i].place = place;
    // A segment of the outline takes the shade of its first point, and joins its neighbours at its
    // ends when they share it: the piece's look follows the shade of each segment it holds, and
    // where it holds an end, the shades of the points around it. The middle of a long side
    // follows the side's one shade alone.
    std::vector<int>& points = touching_[i];
    const QRectF reach = place.adjusted(-kStroke - 1, -kStroke - 1, kStroke + 1, kStroke + 1);
    const int n = int(ring_.size());
    for (int k = 0; !place.isEmpty() && k + 1 < n; ++k) {
      if (!QRectF(ring_[k], ring_[k + 1]).normalized().adjusted(-0.5, -0.5, 0.5, 0.5).intersects(reach)) continue;
      const bool holdsAnEnd = reach.contains(ring_[k]) || reach.contains(ring_[k + 1]);
      for (int j = holdsAnEnd ? std::max(0, k - 1) : k; j <= (holdsAnEnd ? std::min(n - 1, k + 2) : k); ++j)
        if (points.empty() || points.back() < j) points.push_back(j);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
  }
  repaintPieces();
}

void ProcessingBorderItem::repaintPieces() {
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    looks_[i] = lookOf(i);
    showPiece(i);
  }
}

void ProcessingBorderItem::showPiece(std::size_t i) {
  Piece& piece = pieces_[i];
  const auto show = [&](QImage picture) {
    piece.picture = std::move(picture);
    piece.fresh = true;
    update();
  };
  const bool lit = animate_ && std::any_of(looks_[i].begin(), looks_[i].end(), [](int shade) { return shade >= 0; });
  const int shown = lit ? step() : -1;  // -1: the faint ring alone
  const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const QRectF& place = piece.place;
  // By the piece's place, as the ring at rest and the sweeping ring cut the sides differently.
  const QByteArray key = QByteArray::number(width()) + 'x' + QByteArray::number(height()) + '@' +
                         QByteArray::number(scale) + '/' + QByteArray::number(place.x()) + ',' +
                         QByteArray::number(place.y()) + ',' + QByteArray::number(place.width()) + 'x' +
                         QByteArray::number(place.height()) + '/' + QByteArray::number(shown);
  if (const QImage* kept = pictures().object(key)) {
    show(*kept);
    ++piecePaints_;
    return;
  }
  const QSize pixels(int(std::ceil(place.width() * scale)), int(std::ceil(place.height() * scale)));
  if (pixels.isEmpty()) {
    show(QImage());
    return;
  }
  QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(scale);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.setClipRect(QRectF(QPointF(0, 0), place.size()));  // what lies elsewhere is skipped
    painter.translate(-place.topLeft());
    paintRing(&painter, shown);
  }
  ++ringPaintCount;
  ++piecePaints_;
  pictures().insert(key, new QImage(picture), qsizetype(picture.sizeInBytes()));
  show(std::move(picture));
}

// The pieces as nodes of the border's own: a piece whose picture changed takes a new texture, the
// others are left as they were, so a frame of the sweep repaints only the pieces it changed.
QSGNode* ProcessingBorderItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  if (pieces_.empty() || !window()) {
    delete old;
    return nullptr;
  }
  const bool asOne = !animate_ && window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
  if (old && (old->type() == QSGNode::RenderNodeType) != asOne) {
    delete old;
    old = nullptr;
    for (Piece& piece : pieces_) piece.fresh = true;
  }
  if (asOne) {
    auto* ring = static_cast<RestingRingNode*>(old);
    if (!ring) ring = new RestingRingNode(window());
    const bool fresh = ring->placing != placing_ ||
                       std::any_of(pieces_.begin(), pieces_.end(), [](const Piece& piece) { return piece.fresh; });
    if (!fresh) return ring;
    ring->placing = placing_;
    ring->pictures.clear();
    ring->bounds = QRectF();
    for (Piece& piece : pieces_) {
      piece.fresh = false;
      if (piece.picture.isNull() || piece.place.isEmpty()) continue;
      ring->pictures.emplace_back(piece.place, piece.picture);
      ring->bounds |= piece.place;
    }
    ring->markDirty(QSGNode::DirtyMaterial);
    return ring;
  }
  auto* node = static_cast<PiecesNode*>(old);
  if (!node) {
    node = new PiecesNode;
    node->placing = placing_;
    node->pieces.assign(pieces_.size(), nullptr);
    for (Piece& piece : pieces_) piece.fresh = true;
  }
  // Placed again, every piece shows a new picture in a new place: the nodes are kept for them.
  if (node->placing != placing_) {
    node->placing = placing_;
    while (node->pieces.size() > pieces_.size()) {
      if (PictureNode* extra = node->pieces.back()) {
        node->removeChildNode(extra);
        delete extra;
      }
      node->pieces.pop_back();
    }
    node->pieces.resize(pieces_.size(), nullptr);
    for (Piece& piece : pieces_) piece.fresh = true;
  }
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    Piece& piece = pieces_[i];
    PictureNode*& shown = node->pieces[i];
    if (!piece.fresh && shown) continue;
    piece.fresh = false;
    std::unique_ptr<QSGTexture> texture(piece.picture.isNull() || piece.place.isEmpty()
                                            ? nullptr
                                            : window()->createTextureFromImage(piece.picture));
    if (!texture) {
      if (shown) {
        node->removeChildNode(shown);
        delete shown;
        shown = nullptr;
      }
      continue;
    }
    // A node is given its picture before it joins the tree: the renderer looks at it as it joins.
    const bool joining = !shown;
    if (joining) {
      shown = new PictureNode(window()->createImageNode());
      shown->image->setFiltering(QSGTexture::Linear);
    }
    shown->image->setTexture(texture.get());
    shown->image->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
    shown->image->setRect(piece.place);
    shown->texture = std::move(texture);  // the picture it replaces goes once the node lets it go
    if (joining) node->appendChildNode(shown);
  }
  return node;
}

std::vector<int> ProcessingBorderItem::lookOf(std::size_t piece) const {
  std::vector<int> look;
  look.reserve(touching_[piece].size());
  for (int k : touching_[piece]) {
    const int shade = (bases_[std::size_t(k)] + step()) % kProcessingBorderShades;
    look.push_back(shadeLit(shade) ? shade : -1);
  }
  return look;
}

namespace {

struct SweepStop {
  double at;
  QRgb colour;
};
// The sweep's colours along its turn (0 leads, 1 trails), transparent past 0.72.
constexpr SweepStop kSweep[] = {
    {0, 0x006A45E8}, {0.18, 0x406A45E8}, {0.38, 0xFF9B7BFF}, {0.52, 0xFF6A45E8}, {0.72, 0x006A45E8}};
constexpr int kSweepShades = kProcessingBorderShades;

}  // namespace

// The sweep's shade at point `p` of the outline at step 0: counter-clockwise on screen from the
// sweep's head, which turns clockwise a shade a step.
static int sweepBase(QPointF centre, QPointF p) {
  double degrees = std::atan2(centre.y() - p.y(), p.x() - centre.x()) * 180 / M_PI;
  degrees = std::fmod(degrees, 360.0);
  if (degrees < 0) degrees += 360;
  return std::min(kSweepShades - 1, int(degrees / 360.0 * kSweepShades));
}

// Where a shade lies along the sweep (its head leads), and whether it is drawn at all.
static double shadeAt(int shade) { return 1.0 - (shade + 0.5) / kSweepShades; }
static bool shadeLit(int shade) { return shadeAt(shade) < kSweep[4].at; }

namespace {

QColor sweepColour(double at) {
  if (at >= kSweep[4].at) return QColor::fromRgba(kSweep[4].colour);
  int i = 0;
  while (at > kSweep[i + 1].at) ++i;
  const double t = (at - kSweep[i].at) / (kSweep[i + 1].at - kSweep[i].at);
  const QColor a = QColor::fromRgba(kSweep[i].colour), b = QColor::fromRgba(kSweep[i + 1].colour);
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

void ProcessingBorderItem::paintRing(QPainter* painter, int step) const {
  const QRectF bounds = boundingRect();
  if (bounds.width() <= 0 || bounds.height() <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing);
  const QPainterPath path = outline(bounds);
  painter->strokePath(path, QPen(QColor::fromRgba(0x596A45E8), kStroke));
  if (step < 0) return;
  // The sweep turns with the value. Each point of the outline takes the colour of its angle about
  // the centre, in a few dozen shades drawn as runs of one colour each: the same sweep as a conical
  // gradient, which the raster engine would fetch pixel by pixel on every frame.
  const QPolygonF ring = path.toFillPolygon();
  const QPointF centre = bounds.center();
  const QRectF clip = painter->clipBoundingRect();
  const auto shadeOf = [&](QPointF p) { return (sweepBase(centre, p) + step) % kSweepShades; };
  int runShade = -1;
  QPolygonF run;
  const auto flush = [&] {
    // The head of the sweep leads: a point further round counter-clockwise lies nearer its tail.
    const double at = shadeAt(runShade);
    const bool seen = clip.isNull() || clip.intersects(run.boundingRect().adjusted(-kStroke, -kStroke, kStroke, kStroke));
    if (run.size() >= 2 && shadeLit(runShade) && seen) {
      painter->setPen(QPen(sweepColour(at), kStroke, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
      painter->drawPolyline(run);
    }
    run.clear();
  };
  for (qsizetype i = 0; i < ring.size(); ++i) {
    const QPointF p = ring[i];
    const int shade = shadeOf(p);
    if (shade != runShade && !run.isEmpty()) {
      run.append(p);  // the runs meet
      flush();
    }
    runShade = shade;
    run.append(p);
  }
  flush();
}

}  // namespace korvel
