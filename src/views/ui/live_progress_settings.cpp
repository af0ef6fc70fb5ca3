/*
 * Keeps the latest status answer for as long as the item is in a window. Entering a window
 * connects to the application lifecycle, and leaving one disconnects; each request runs as a
 * coroutine that may outlive the item.
 */
#include "views/ui/live_progress_settings.h"

#include "views/live_progress.h"

#include <QPointer>

namespace korvel {

namespace {

Task<> askOn(QPointer<LiveProgressSettings> self, std::function<void(std::optional<Json>)> store) {
  auto asking = LiveSlideshowProgress::instance().status();
  std::optional<Json> answer = co_await std::move(asking);
  // The item may have been deleted during the wait, so it is checked again here.
  if (self) store(std::move(answer));
}

}  // namespace

LiveProgressSettings::LiveProgressSettings(QQuickItem* parent) : QQuickItem(parent) {
  setImplicitSize(0, 0);
}

LiveProgressSettings::~LiveProgressSettings() { disconnect(lifecycle_); }

void LiveProgressSettings::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change != ItemSceneChange) return;
  if (value.window) shown();
  else removed();
}

void LiveProgressSettings::shown() {
  // A repeated call adds neither a second connection nor another request.
  if (shown_) return;
  shown_ = true;
  lifecycle_ = connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) askStatus();
  });
  askStatus();
}

void LiveProgressSettings::removed() {
  shown_ = false;
  disconnect(lifecycle_);
}

void LiveProgressSettings::askStatus() {
  QPointer<LiveProgressSettings> self(this);
  std::function<void(std::optional<Json>)> store = [self](std::optional<Json> answer) {
    // An answer that lands while the item is out of a window is dropped, and the earlier status
    // stays.
    if (!self || !self->shown_) return;
    self->status_ = std::move(answer);
    self->update();
    Q_EMIT self->statusChanged();
  };
  askOn(self, std::move(store));
}

}  // namespace korvel
