#include "dashboard/ui/processing_border.h"

#include "base/platform/app_lifecycle.h"
#include "runtime/work_budget.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>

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

static int sweepShade(QPointF centre, QPointF p, double value);
static bool shadeLit(int shade);

// One piece of the ring: it paints the border's ring shifted to its own place.
class ProcessingBorderPiece final : public QQuickPaintedItem {
 public:
  explicit ProcessingBorderPiece(ProcessingBorderItem* border) : QQuickPaintedItem(border), border_(border) {
    setAcceptedMouseButtons(Qt::NoButton);
    setAntialiasing(true);
    setZ(-1);  // behind the card the border holds
  }
  void paint(QPainter* painter) override {
    painter->setClipRect(QRectF(QPointF(0, 0), size()), Qt::IntersectClip);  // what lies elsewhere is skipped
    painter->translate(-position());
    border_->paintRing(painter);
    ++border_->piecePaints_;
  }

 private:
  ProcessingBorderItem* border_;
};

ProcessingBorderItem::ProcessingBorderItem(QQuickItem* parent) : QQuickItem(parent) {
  for (QQuickItem*& piece : pieces_) piece = new ProcessingBorderPiece(this);
  connect(&KorvelWorkBudget::instance(), &KorvelWorkBudget::changed, this, [this] { update_(); });
  connect(&ReducedAnimations::instance(), &ReducedAnimations::changed, this, [this] { update_(); });
  watchWindow(window());  // made inside a window: no scene change will say so
}

ProcessingBorderItem::~ProcessingBorderItem() {
  if (controller_) controller_->stop();
  disconnect(windowConnection_);
}

void ProcessingBorderItem::setAnimate(bool animate) {
  if (animate == animate_) return;
  animate_ = animate;
  update_();
  repaintPieces();
  Q_EMIT changed();
}

void ProcessingBorderItem::setTicking(bool ticking) {
  if (ticking == ticking_) return;
  ticking_ = ticking;
  update_();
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

void ProcessingBorderItem::tick() {
  const double turned = startValue_ + double(since_.elapsed()) / kProcessingBorderMs;
  value_ = turned - std::floor(turned);
  // A piece is painted again only when the shades of the points that colour its part of the ring
  // changed: most frames leave a few pieces as they were.
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    std::vector<int> look = lookOf(i);
    if (look == looks_[i]) continue;
    looks_[i] = std::move(look);
    static_cast<ProcessingBorderPiece*>(pieces_[i])->update();
  }
  Q_EMIT valueChanged();
}

void ProcessingBorderItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) placePieces();
}

void ProcessingBorderItem::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange) watchWindow(data.window);
  if (change == ItemVisibleHasChanged) update_();
}

void ProcessingBorderItem::placePieces() {
  const double w = width(), h = height();
  const double c = std::min({kCorner, w / 2, h / 2});
  const double e = std::min(kEdge, c);
  const QRectF places[8] = {
      QRectF(0, 0, c, c),          QRectF(w - c, 0, c, c),     QRectF(0, h - c, c, c), QRectF(w - c, h - c, c, c),
      QRectF(c, 0, w - 2 * c, e),  QRectF(c, h - e, w - 2 * c, e),
      QRectF(0, c, e, h - 2 * c),  QRectF(w - e, c, e, h - 2 * c)};
  ring_ = outline(boundingRect()).toFillPolygon();
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const QRectF place = places[i].width() > 0 && places[i].height() > 0 ? places[i] : QRectF();
    pieces_[i]->setPosition(place.topLeft());
    pieces_[i]->setSize(place.size());
    // A segment of the outline takes the shade of its first point, and joins its neighbours when
    // they share it: the piece's look follows the shades of the points around each segment it holds.
    std::vector<int>& points = touching_[i];
    points.clear();
    const QRectF reach = place.adjusted(-kStroke - 1, -kStroke - 1, kStroke + 1, kStroke + 1);
    const int n = int(ring_.size());
    for (int k = 0; !place.isEmpty() && k + 1 < n; ++k) {
      if (!QRectF(ring_[k], ring_[k + 1]).normalized().adjusted(-0.5, -0.5, 0.5, 0.5).intersects(reach)) continue;
      for (int j = std::max(0, k - 1); j <= std::min(n - 1, k + 2); ++j)
        if (points.empty() || points.back() < j) points.push_back(j);
    }
  }
  repaintPieces();
}

void ProcessingBorderItem::repaintPieces() {
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    looks_[i] = lookOf(i);
    static_cast<ProcessingBorderPiece*>(pieces_[i])->update();
  }
}

std::vector<int> ProcessingBorderItem::lookOf(std::size_t piece) const {
  std::vector<int> look;
  look.reserve(touching_[piece].size());
  const QPointF centre = boundingRect().center();
  for (int k : touching_[piece]) {
    const int shade = sweepShade(centre, ring_[k], value_);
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

// The sweep's shade at point `p` of the outline: counter-clockwise on screen from the sweep's head,
// which turns clockwise with the value.
static int sweepShade(QPointF centre, QPointF p, double value) {
  double degrees = std::atan2(centre.y() - p.y(), p.x() - centre.x()) * 180 / M_PI + value * 360.0;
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

void ProcessingBorderItem::paintRing(QPainter* painter) {
  const QRectF bounds = boundingRect();
  if (bounds.width() <= 0 || bounds.height() <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing);
  const QPainterPath path = outline(bounds);
  painter->strokePath(path, QPen(QColor::fromRgba(0x596A45E8), kStroke));
  if (!animate_) return;
  // The sweep turns with the value. Each point of the outline takes the colour of its angle about
  // the centre, in a few dozen shades drawn as runs of one colour each: the same sweep as a conical
  // gradient, which the raster engine would fetch pixel by pixel on every frame.
  const QPolygonF ring = path.toFillPolygon();
  const QPointF centre = bounds.center();
  const QRectF clip = painter->clipBoundingRect();
  const auto shadeOf = [&](QPointF p) { return sweepShade(centre, p, value_); };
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
