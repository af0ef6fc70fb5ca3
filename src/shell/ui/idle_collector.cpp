#include "shell/ui/idle_collector.h"

#include "runtime/work_budget.h"
#include "views/scroll_activity.h"

#include <QEvent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace korvel {

namespace {

std::int64_t& processCount() {
  static std::int64_t count = 0;
  return count;
}

bool isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

}  // namespace

KorvelIdleCollector::KorvelIdleCollector(Clock& clock, std::function<void()> collect, User user, QObject* parent)
    : QObject(parent), collect_(std::move(collect)), user_(std::move(user)), clock_(&clock), timer_(clock.createTimer()) {
  if (!user_.busy) user_.busy = [] { return KorvelWorkBudget::instance().interactive(); };
  if (!user_.lastScroll) user_.lastScroll = [] { return KorvelScrollActivity::clock().lastEvent(); };
  scrollAtCollection_ = user_.lastScroll();
}

KorvelIdleCollector::~KorvelIdleCollector() = default;

KorvelIdleCollector* KorvelIdleCollector::install(QQmlEngine* engine, QQuickWindow* window, Clock& clock, User user) {
  if (!engine || !window) return nullptr;
  const QPointer<QQmlEngine> held(engine);
  auto* collector = new KorvelIdleCollector(clock, [held] {
    if (held) held->collectGarbage();
  }, std::move(user), engine);
  window->installEventFilter(collector);
  connect(window, &QQuickWindow::afterAnimating, collector, &KorvelIdleCollector::noteFrame);
  return collector;
}

std::int64_t KorvelIdleCollector::processCollections() { return processCount(); }

bool KorvelIdleCollector::eventFilter(QObject* watched, QEvent* event) {
  if (isInput(event->type())) noteInput();
  return QObject::eventFilter(watched, event);
}

void KorvelIdleCollector::noteFrame() {
  lastActivity_ = now();
  // Frames put a coming collection off; alone they start none.
  if (worthCollecting()) activity();
}

void KorvelIdleCollector::noteInput() {
  inputSince_ = true;
  activity();
}

Duration KorvelIdleCollector::now() const { return clock_->monotonic(); }

void KorvelIdleCollector::activity() {
  lastActivity_ = now();
  if (!timer_->isActive()) timer_->start(kQuietMs, false, [this] { check(); });
}

bool KorvelIdleCollector::worthCollecting() const { return inputSince_ || user_.lastScroll() != scrollAtCollection_; }

void KorvelIdleCollector::check() {
  const Duration quietFor = now() - lastActivity_;
  if (quietFor < kQuietMs) {
    timer_->start(kQuietMs - quietFor, false, [this] { check(); });
    return;
  }
  if (user_.busy()) {
    timer_->start(kQuietMs, false, [this] { check(); });
    return;
  }
  if (!worthCollecting()) return;
  inputSince_ = false;
  scrollAtCollection_ = user_.lastScroll();
  ++collections_;
  ++processCount();
  collect_();
}

}  // namespace korvel
