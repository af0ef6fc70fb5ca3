#include "dashboard/ui/processing_border.h"

#include "base/platform/app_lifecycle.h"
#include "runtime/work_budget.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>


namespace korvel {

namespace {

QPainterPath outline(const QRectF& bounds) {
  QPainterPath path;
  path.addRoundedRect(bounds.adjusted(1.5, 1.5, -1.5, -1.5), 20, 20);
  return path;
}

}  // namespace

ProcessingBorderItem::ProcessingBorderItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(&KorvelWorkBudget::instance(), &KorvelWorkBudget::changed, this, [this] { update_(); });
  connect(&ReducedAnimations::instance(), &ReducedAnimations::changed, this, [this] { update_(); });
}

ProcessingBorderItem::~ProcessingBorderItem() {
  if (controller_) controller_->stop();
}

void ProcessingBorderItem::setAnimate(bool animate) {
  if (animate == animate_) return;
  animate_ = animate;
  update_();
  update();
  Q_EMIT changed();
}

void ProcessingBorderItem::setTicking(bool ticking) {
  if (ticking == ticking_) return;
  ticking_ = ticking;
  update_();
  Q_EMIT changed();
}

bool ProcessingBorderItem::running() const {
  return controller_ && controller_->state() == QAbstractAnimation::Running;
}

void ProcessingBorderItem::update_() {
  const bool wanted = animate_ && ticking_ && KorvelWorkBudget::instance().foreground() &&
                      !ReducedAnimations::instance().requested();
  const bool was = running();
  if (wanted && !controller_) {
    controller_ = new QVariantAnimation(this);
    controller_->setStartValue(0.0);
    controller_->setEndValue(1.0);
    controller_->setDuration(kProcessingBorderMs);
    controller_->setLoopCount(-1);
    connect(controller_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      value_ = v.toDouble();
      update();
      Q_EMIT valueChanged();
    });
  }
  if (wanted && controller_->state() == QAbstractAnimation::Paused) controller_->resume();
  else if (wanted && controller_->state() == QAbstractAnimation::Stopped) controller_->start();
  // Stopped where it stands: a later start resumes from there.
  if (!wanted && was) controller_->pause();
  if (was != running()) Q_EMIT changed();
}

void ProcessingBorderItem::paint(QPainter* painter) {
  const QRectF bounds = boundingRect();
  if (bounds.width() <= 0 || bounds.height() <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing);
  const QPainterPath path = outline(bounds);
  painter->strokePath(path, QPen(QColor::fromRgba(0x596A45E8), 2.5));
  if (!animate_) return;
  // The sweep's stops turn with the value; a conical gradient runs counter-clockwise from its angle.
  QConicalGradient sweep(bounds.center(), -value_ * 360.0);
  const std::pair<double, unsigned> stops[] = {
      {0, 0x006A45E8}, {0.18, 0x406A45E8}, {0.38, 0xFF9B7BFF}, {0.52, 0xFF6A45E8}, {0.72, 0x006A45E8}};
  for (const auto& [at, colour] : stops) sweep.setColorAt(1.0 - at, QColor::fromRgba(colour));
  sweep.setColorAt(0, QColor::fromRgba(0x006A45E8));
  painter->strokePath(path, QPen(QBrush(sweep), 2.5));
}

}  // namespace korvel
