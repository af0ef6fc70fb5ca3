#include "editors/tiktok_editor_setting.h"

#include "base/api_exception.h"
#include "base/platform/preference_store.h"
#include "cloud/account_state.h"

namespace korvel {

TiktokEditorSetting::TiktokEditorSetting(KorvelPreferencesOpener opener)
    : opener_(opener ? std::move(opener) : captureKorvelPreferences()) {}

std::shared_ptr<TiktokEditorSetting> TiktokEditorSetting::instance() {
  static KorvelAccountState<TiktokEditorSetting> cell([] { return std::make_shared<TiktokEditorSetting>(); });
  return cell.value();
}

void TiktokEditorSetting::assign(bool value) {
  enabled_ = value;
  Q_EMIT changed();
}

Task<> TiktokEditorSetting::load(std::shared_ptr<PreferenceStore> preferences) {
  const int writes = writes_;
  std::optional<bool> stored;
  try {
    auto store = preferences ? preferences : opener_();
    if (store) stored = store->getBool(QString::fromLatin1(kTiktokEditorKey)).value_or(false);
  } catch (...) {
    stored.reset();
  }
  // A turn of the switch, in flight or done meanwhile, is newer than what the store held.
  if (!stored || writes != writes_ || writing_ > 0) co_return;
  assign(*stored);
}

Task<> TiktokEditorSetting::setEnabled(bool value) {
  const bool before = enabled_;
  const int write = ++writes_;
  ++writing_;
  assign(value);
  bool written = false;
  try {
    auto store = opener_();
    if (store) {
      auto writing = store->setBool(QString::fromLatin1(kTiktokEditorKey), value);
      written = co_await std::move(writing);
    }
  } catch (...) {
    written = false;
  }
  --writing_;
  if (written) co_return;
  // Only the latest change puts its old value back; a later one already showed its own.
  if (write == writes_ && enabled_ == value) assign(before);
  throw ApiException(kEditorChoiceNotSaved);
}

}  // namespace korvel
