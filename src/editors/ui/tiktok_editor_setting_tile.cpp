/*
 * Feeds a switch from whichever setting `current_` returns at that moment and writes its turns
 * back. Reads and turns both go through setting(), which also moves the change listener, so a new
 * account is noticed only when one of them runs.
 */
#include "editors/ui/tiktok_editor_setting_tile.h"

namespace korvel {

TiktokEditorSettingTileState::TiktokEditorSettingTileState(Toast toast,
                                                           std::function<std::shared_ptr<TiktokEditorSetting>()> current,
                                                           QObject* parent)
    : QObject(parent), toast_(std::move(toast)), current_(current ? std::move(current) : [] {
        return TiktokEditorSetting::instance();
      }) {
  // Called for its side effect: without it no `changed` would be forwarded until the first read.
  setting();
}

std::shared_ptr<TiktokEditorSetting> TiktokEditorSettingTileState::setting() const {
  auto now = current_();
  // Another account: follow its setting from now on.
  if (now != listened_) {
    QObject::disconnect(listening_);
    listened_ = now;
    if (now) {
      auto* self = const_cast<TiktokEditorSettingTileState*>(this);
      listening_ = connect(now.get(), &TiktokEditorSetting::changed, self, &TiktokEditorSettingTileState::changed);
    }
  }
  return now;
}

bool TiktokEditorSettingTileState::enabled() const {
  auto s = setting();
  return s && s->enabled();
}

void TiktokEditorSettingTileState::toggle(bool on) {
  auto s = setting();
  if (!s || on == s->enabled()) return;
  turn(this, s, on);
}

// Static, with its own share of the setting, so the write can outlive the tile; `self` turns null
// if the tile goes, and the toast is then skipped.
Task<> TiktokEditorSettingTileState::turn(QPointer<TiktokEditorSettingTileState> self,
                                          std::shared_ptr<TiktokEditorSetting> setting, bool on) {
  bool refused = false;
  try {
    co_await setting->setEnabled(on);
  } catch (...) {
    refused = true;
  }
  if (refused && self && self->toast_)
    self->toast_(QString::fromUtf8(kEditorChoiceNotSaved), QString::fromUtf8(kEditorChoiceNotSavedDetail));
}

}  // namespace korvel
