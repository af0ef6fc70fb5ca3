/*
 * Works out the layout of a processing card and runs the photo cycle of its cover. HomeSidecar is
 * stateless: each answer follows from its arguments. StoryCover keeps the front and previous
 * photo, and schedule() is the one place that creates or drops its timer, so whatever changes a
 * condition of the cycle has to end in a call to it. Each effective tick moves the front photo and
 * starts a fade, which lasts until the view calls endFade() or the cycle stops.
 */
#include "dashboard/home_sidecar.h"

#include "base/platform/app_lifecycle.h"

#include <QFont>
#include <QFontMetricsF>
#include <QVariantMap>

#include <algorithm>

namespace korvel {

double interTextWidth(const QString& text, double fontSize, double /*lineHeight*/, double textScale) {
  // The line height changes a line's height only; its width is the advance of the text.
  QFont font(QStringLiteral("Inter"));
  // Font pixel sizes are whole numbers above zero, so the scaled size is rounded and kept at 1 or
  // more.
  font.setPixelSize(std::max(1, int(std::lround(fontSize * textScale))));
  return QFontMetricsF(font).horizontalAdvance(text);
}

double HomeSidecar::railHeight(double textScale, double width, const TextWidthMeasurer& measure) {
  const double s = textScaleFactor(textScale);
  // Without a measurer the sample counts as 0 wide, which selects the lower base height.
  const double sample = measure ? measure(QString::fromUtf8(kSidecarSampleText), 11, 1.3, textScale) : 0;
  // The wrap limit grows with the text scale. At scale 1.2 and width 280, a sample of 130 stays
  // under 144, so the height is 248 + 12 + 330 * 0.2 = 326.
  double height = sample > 120 * s ? 336 : 248;
  if (width < 300) height += 12;
  if (s > 1) height += 330 * (s - 1);
  return height;
}

QColor HomeSidecar::statusColor(bool attention, bool working) {
  if (attention) return QColor::fromRgba(0xFF993A3D);
  if (working) return QColor::fromRgba(0xFF77511E);
  return QColor::fromRgba(0xFF6A45E8);
}

std::vector<TrackerStep> HomeSidecar::tracker(int step) {
  static const char* const names[] = {"Photos", "Text & Arrows", "Export"};
  std::vector<TrackerStep> steps;
  for (int i = 0; i < 3; ++i) {
    TrackerStep s;
    s.name = QString::fromUtf8(names[i]);
    // Step 1 gives completed, current, upcoming; a negative step leaves all three upcoming.
    s.state = i < step ? TrackerState::Completed : i == step ? TrackerState::Current : TrackerState::Upcoming;
    s.label = (s.state == TrackerState::Completed ? QStringLiteral("✓ ") : QString()) + s.name;
    s.leftLine = i > 0;
    // The line between two columns is drawn as two halves. The right half of column i is accented
    // when i < step and the left half of column i + 1 when i + 1 <= step, which is the same
    // condition, so both halves always match.
    s.leftAccent = i <= step;
    s.rightLine = i < 2;
    s.rightAccent = i < step;
    const char* state = s.state == TrackerState::Completed ? "completed"
                        : s.state == TrackerState::Current ? "current"
                                                           : "upcoming";
    s.accessibleLabel = s.name + QStringLiteral(", ") + QString::fromLatin1(state);
    steps.push_back(s);
  }
  return steps;
}

QVariantList HomeSidecar::trackerItems(int step) {
  QVariantList items;
  for (const TrackerStep& s : tracker(step)) {
    const char* state = s.state == TrackerState::Completed ? "completed"
                        : s.state == TrackerState::Current ? "current"
                                                           : "upcoming";
    items.push_back(QVariantMap{{QStringLiteral("name"), s.name},
                                {QStringLiteral("state"), QString::fromLatin1(state)},
                                {QStringLiteral("label"), s.label},
                                {QStringLiteral("leftLine"), s.leftLine},
                                {QStringLiteral("leftAccent"), s.leftAccent},
                                {QStringLiteral("rightLine"), s.rightLine},
                                {QStringLiteral("rightAccent"), s.rightAccent},
                                {QStringLiteral("accessibleLabel"), s.accessibleLabel}});
  }
  return items;
}

SidecarFooter HomeSidecar::footer(bool hasVersions, double windowWidth, double textScale) {
  const double s = textScaleFactor(textScale);
  if (!hasVersions) return s > 1.4 ? SidecarFooter::Stacked : SidecarFooter::Row;
  return windowWidth < 580 || s > 1.4 ? SidecarFooter::VersionsStacked : SidecarFooter::VersionsRow;
}

QString HomeSidecar::footerName(SidecarFooter footer) {
  switch (footer) {
    case SidecarFooter::Row: return QStringLiteral("row");
    case SidecarFooter::Stacked: return QStringLiteral("stacked");
    case SidecarFooter::VersionsStacked: return QStringLiteral("versionsStacked");
    case SidecarFooter::VersionsRow: return QStringLiteral("versionsRow");
  }
  // Reached by a value outside the enum, which gets the plain row.
  return QStringLiteral("row");
}

double HomeSidecar::coverHeight(double textScale) { return std::max(98.0, 98.0 * textScale); }

StoryCover::StoryCover(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  connect(&ReducedAnimations::instance(), &ReducedAnimations::changed, this, [this] { schedule(); });
  connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this] { schedule(); });
}

StoryCover::~StoryCover() { timer_.reset(); }

bool StoryCover::canCycle() const { return count_ >= 2 && !ReducedAnimations::instance().requested(); }

void StoryCover::setCount(int count) {
  count = std::max(0, count);
  if (count == count_) return;
  count_ = count;
  // Going from 5 photos to 3 while photo 3 is in front would leave an index without a photo, so
  // both indexes restart at 0. This must come before changed(), because listeners read them at
  // once.
  if (index_ >= count_ || previous_ >= count_) {
    index_ = 0;
    previous_ = 0;
    fading_ = false;
  }
  Q_EMIT changed();
  schedule();
}

void StoryCover::setTicking(bool ticking) {
  if (ticking == ticking_) return;
  ticking_ = ticking;
  schedule();
}

void StoryCover::schedule() {
  const AppLifecycleState state = AppLifecycle::instance().state();
  if (canCycle() && ticking_ && state == AppLifecycleState::resumed) {
    // A running timer is kept, so repeated calls don't restart the three-second interval and delay
    // the next photo.
    if (!timer_) {
      timer_ = clock_.createTimer();
      timer_->start(kStoryCoverInterval, true, [this] { tick(); });
    }
    return;
  }
  timer_.reset();
  // A fade under way is ended too, so that fading() doesn't stay true once the cycle has stopped.
  stopFade();
}

void StoryCover::tick() {
  // An invisible cover keeps its timer but does no work on its ticks.
  if (!onScreen_ || !onScreen_() || count_ < 1) return;
  // The old front is remembered before the index moves, so the view can keep it under the new
  // photo during the fade. With 3 photos, index 2 wraps to 0.
  previous_ = index_;
  index_ = (index_ + 1) % count_;
  fading_ = true;
  Q_EMIT changed();
  Q_EMIT fadeStarted();
}

void StoryCover::endFade() { stopFade(); }

void StoryCover::stopFade() {
  if (!fading_) return;
  fading_ = false;
  Q_EMIT changed();
}

QString StoryCover::roleOf(int number) const {
  // Front is tested first because index_ and previous_ are equal before the first move and after a
  // reset.
  if (number == index_) return QStringLiteral("front");
  if (number == previous_) return QStringLiteral("previous");
  return QStringLiteral("hidden");
}

// With 3 photos, index 1 and previous 0, the order is 2 hidden, 0 previous, 1 front. No photos
// still gives one front layer, number 0. A previous photo equal to the front is left out, so no
// number appears twice.
QVariantList StoryCover::layers() const {
  QVariantList layers;
  const int photos = std::max(count_, 1);
  // Built but invisible, so that they are loaded before they come to the front.
  for (int n = 0; n < photos; ++n)
    if (n != index_ && n != previous_)
      layers.push_back(QVariantMap{{QStringLiteral("number"), n}, {QStringLiteral("role"), QStringLiteral("hidden")}});
  if (previous_ != index_)
    layers.push_back(QVariantMap{{QStringLiteral("number"), previous_}, {QStringLiteral("role"), QStringLiteral("previous")}});
  layers.push_back(QVariantMap{{QStringLiteral("number"), index_}, {QStringLiteral("role"), QStringLiteral("front")}});
  return layers;
}

}  // namespace korvel
