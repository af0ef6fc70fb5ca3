/*
 * Keeps a list of the attached flags. releaseHidden turns the flags of hidden items to released,
 * noting the scroll position where the item has one. When such an item becomes visible again its
 * flag turns back and the position is restored. Both turns are told through releasedChanged, whose
 * handlers may delete items and flags, so pointers are checked again around it.
 */
#include "views/ui/rest_release.h"

#include <QQuickItem>

#include <algorithm>
#include <vector>

namespace korvel {

namespace {

// The UI thread's flags, in the order they were made.
std::vector<KorvelRestReleaseFlag*>& restFlags() {
  static std::vector<KorvelRestReleaseFlag*> flags;
  return flags;
}

}  // namespace

KorvelRestReleaseFlag::KorvelRestReleaseFlag(QObject* attachee) : QObject(attachee), item_(qobject_cast<QQuickItem*>(attachee)) {
  restFlags().push_back(this);
  if (item_) connect(item_, &QQuickItem::visibleChanged, this, &KorvelRestReleaseFlag::visibilityChanged);
}

KorvelRestReleaseFlag::~KorvelRestReleaseFlag() {
  auto& flags = restFlags();
  flags.erase(std::remove(flags.begin(), flags.end(), this), flags.end());
}

int KorvelRestReleaseFlag::releaseHidden() {
  // A released page deletes its rows and with them the flags of rows that asked for one.
  std::vector<QPointer<KorvelRestReleaseFlag>> hidden;
  for (KorvelRestReleaseFlag* flag : restFlags())
    if (!flag->released_ && flag->item_ && !flag->item_->isVisible()) hidden.emplace_back(flag);
  int released = 0;
  for (const auto& flag : hidden) {
    if (!flag || flag->released_ || !flag->item_ || flag->item_->isVisible()) continue;
    flag->released_ = true;
    ++released;
    if (flag->item_->metaObject()->indexOfProperty("contentY") >= 0) {
      flag->keptX_ = flag->item_->property("contentX");
      flag->keptY_ = flag->item_->property("contentY");
    }
    Q_EMIT flag->releasedChanged();
  }
  return released;
}

void KorvelRestReleaseFlag::visibilityChanged() {
  if (!released_ || !item_ || !item_->isVisible()) return;
  released_ = false;
  // Told before the position is restored, because bound rows are made again in the handlers and
  // the bounds below need their size. With content 1000 high in a 600 high item, a kept offset of
  // 700 becomes 400.
  Q_EMIT releasedChanged();
  if (!item_ || !keptY_.isValid()) return;
  const qreal across = item_->property("contentWidth").toReal() - item_->width();
  const qreal room = item_->property("contentHeight").toReal() - item_->height();
  item_->setProperty("contentX", std::clamp(keptX_.toReal(), 0.0, std::max(0.0, across)));
  item_->setProperty("contentY", std::clamp(keptY_.toReal(), 0.0, std::max(0.0, room)));
  keptX_ = {};
  keptY_ = {};
}

}  // namespace korvel
