#include "shell/ui/idle_collector.h"

#include "runtime/work_budget.h"
#include "views/ui/rest_release.h"
#include "views/scroll_activity.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaType>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <vector>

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

bool isItemView(const QQuickItem* item) {
  // Known once Qt Quick registered its types.
  static const QMetaObject* type = nullptr;
  if (!type) type = QMetaType::fromName("QQuickItemView*").metaObject();
  return type ? item->metaObject()->inherits(type) : item->inherits("QQuickItemView");
}

int releasePool(QQuickItem* view) {
  if (!view->property("reuseItems").toBool()) return 0;
  const auto* content = view->property("contentItem").value<QQuickItem*>();
  const qsizetype before = content ? content->childItems().size() : 0;
  // A view told not to reuse its delegates drains its pool at once.
  view->setProperty("reuseItems", false);
  view->setProperty("reuseItems", true);
  return int(before - (content ? content->childItems().size() : 0));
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
  const QPointer<QQuickWindow> shown(window);
  collector->setRelease([shown] {
    if (!shown) return false;
    // Pages that let their rows go at a rest do so first: with a pool, their rows land in it.
    const int pages = KorvelRestReleaseFlag::releaseHidden();
    if (releaseHiddenPools(shown->contentItem()) + pages == 0) return false;
    // The pooled delegates go in this turn, not in the turn of whatever comes next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
  });
  window->installEventFilter(collector);
  connect(window, &QQuickWindow::afterAnimating, collector, &KorvelIdleCollector::noteFrame);
  return collector;
}

std::int64_t KorvelIdleCollector::processCollections() { return processCount(); }

int KorvelIdleCollector::releaseHiddenPools(QQuickItem* root) {
  int released = 0;
  std::vector<QQuickItem*> pending;
  if (root) pending.push_back(root);
  while (!pending.empty()) {
    QQuickItem* item = pending.back();
    pending.pop_back();
    if (!item->isVisible() && isItemView(item)) released += releasePool(item);
    const QList<QQuickItem*> children = item->childItems();
    pending.insert(pending.end(), children.begin(), children.end());
  }
  return released;
}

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
  if (released_) activitySinceRelease_ = true;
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
  ++processCount();
  if (release_ && (!released_ || activitySinceRelease_)) {
    // A screen left between the release and its collection is let go at this rest too: its rows
    // would be marked with the rest. The collection stays at this rest, a turn later.
    const bool again = released_;
    released_ = true;
    activitySinceRelease_ = false;
    // The collection comes the next turn, or at the next rest when something went (its deletion
    // took this turn's room).
    timer_->start(release_() && !again ? kQuietMs : Duration(0), false, [this] { check(); });
    return;
  }
  released_ = false;
  activitySinceRelease_ = false;
  inputSince_ = false;
  scrollAtCollection_ = user_.lastScroll();
  ++collections_;
  collect_();
}

}  // namespace korvel
