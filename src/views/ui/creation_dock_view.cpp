/*
 * Passes a dock state's signals on to QML and sifts the frequent changed signal into two rarer
 * ones. Each changed, whether relayed from the state or emitted by a setter here, runs
 * followDestinations and followLook, which compare a fresh snapshot with the stored one and emit
 * only when it differs. The lookMark text holds the same look, so QML can keep it and compare
 * later.
 */
#include "views/ui/creation_dock_view.h"

#include <QStringList>
#include <QVariantMap>

namespace korvel {

CreationDockView::CreationDockView(CreationNavigationPort* controller, bool reduceMotion, QObject* parent)
    : QObject(parent), state_(std::make_unique<CreationDockState>(controller, reduceMotion)) {
  connect(state_.get(), &CreationDockState::changed, this, &CreationDockView::changed);
  connect(state_.get(), &CreationDockState::runEntrance, this, &CreationDockView::runEntrance);
  connect(state_.get(), &CreationDockState::runActionsReveal, this, &CreationDockView::runActionsReveal);
  connect(state_.get(), &CreationDockState::runFanForward, this, &CreationDockView::runFanForward);
  connect(state_.get(), &CreationDockState::runFanReverse, this, &CreationDockView::runFanReverse);
  connect(this, &CreationDockView::changed, this, &CreationDockView::followDestinations);
  connect(this, &CreationDockView::changed, this, &CreationDockView::followLook);
  // The first snapshots are taken here, so the first changed is compared with the starting state
  // and not with empty values.
  destinations_ = makeDestinations();
  look_ = look();
}

void CreationDockView::setAvailableWidth(double w) {
  if (w == width_) return;
  width_ = w;
  Q_EMIT changed();
}

void CreationDockView::setFan(double f) {
  state_->setFan(f);
  Q_EMIT changed();
}

void CreationDockView::followDestinations() {
  QVariantList now = makeDestinations();
  if (now == destinations_) return;
  // Stored before the signal, so that a handler reading destinations gets the new list.
  destinations_ = std::move(now);
  Q_EMIT destinationsChanged();
}

void CreationDockView::followLook() {
  const Look now = look();
  if (now == look_) return;
  look_ = now;
  Q_EMIT lookChanged();
}

QString CreationDockView::lookMark() const {
  // Text, so that it comes back from script as it went.
  const Look l = look();
  const DockMotion& m = l.motion;
  QStringList parts;
  // Seventeen significant digits bring any finite double back exactly, so equal texts mean equal
  // values; 0.1 is written as 0.10000000000000001.
  for (double v : {m.circleScale, m.slide, m.reveal, m.circleLeft, m.actionsShift, m.actionsOpacity})
    parts << QString::number(v, 'g', 17);
  for (bool b : {m.circleEnabled, m.actionsInteractive, l.blocked, l.menuOpen})
    parts << QString(b ? QLatin1Char('1') : QLatin1Char('0'));
  return parts.join(QLatin1Char(','));
}

QVariantList CreationDockView::makeDestinations() const {
  QVariantList list;
  for (const auto& d : kCreationDestinations) {
    list.append(QVariantMap{{QStringLiteral("tab"), d.tab},
                            {QStringLiteral("label"), QString::fromUtf8(d.label)},
                            {QStringLiteral("selected"), state_->slotSelected(d.tab)},
                            {QStringLiteral("enabled"), state_->slotEnabled()},
                            {QStringLiteral("badge"), state_->slotBadge(d.tab)}});
  }
  return list;
}

void CreationDockView::toggle(double screenWidth, double screenHeight, QRectF circle) {
  // A rectangle without positive width and height is not valid and is passed on as no circle at
  // all.
  state_->toggle(screenWidth, screenHeight, 0, 0, circle.isValid() ? std::optional<QRectF>(circle) : std::nullopt);
}

}  // namespace korvel
