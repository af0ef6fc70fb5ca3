/*
 * Carries a turn of the layout switch to the shared setting and brings the outcome back to QML.
 * The tile repeats the setting's changed() signal as its own, and the control around it unlocks
 * the tile once the restore has succeeded.
 */
#include "creation/ui/layout_preference_view.h"

namespace korvel {

ProductFirstLayoutSettingTile::ProductFirstLayoutSettingTile(std::shared_ptr<ProductFirstLayoutSetting> setting,
                                                             Toast toast, QObject* parent)
    : QObject(parent), setting_(std::move(setting)), toast_(std::move(toast)) {
  if (setting_) connect(setting_.get(), &ProductFirstLayoutSetting::changed, this, &ProductFirstLayoutSettingTile::changed);
}

ProductFirstLayoutSettingTile::~ProductFirstLayoutSettingTile() = default;

void ProductFirstLayoutSettingTile::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Q_EMIT changed();
}

void ProductFirstLayoutSettingTile::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  Q_EMIT changed();
}

void ProductFirstLayoutSettingTile::toggle(bool value) {
  // A value equal to the setting's is dropped, so a switch put back to the stored value does not
  // start another save.
  if (!switchEnabled() || value == this->value()) return;
  choose(this, setting_, value);
}

// Static, with a QPointer and its own share of the setting, because the tile may be destroyed
// while the save is awaited.
Task<> ProductFirstLayoutSettingTile::choose(QPointer<ProductFirstLayoutSettingTile> self,
                                             std::shared_ptr<ProductFirstLayoutSetting> setting, bool value) {
  bool failed = false;
  try {
    co_await setting->choose(value);
  } catch (...) {
    failed = true;
  }
  // The switch shows the setting's value again either way; a refusal is told only while shown.
  if (!self) co_return;
  Q_EMIT self->changed();
  if (failed && self->shown_ && self->toast_) self->toast_(kLayoutNotSavedToast);
}

LayoutPreferenceControl::LayoutPreferenceControl(std::shared_ptr<ProductFirstLayoutSetting> setting,
                                                 ProductFirstLayoutSettingTile::Toast toast, QObject* parent)
    : QObject(parent), tile_(std::move(setting), std::move(toast)) {}

void LayoutPreferenceControl::restored(bool ok, const QString& restoreError) {
  tile_.setEnabled(ok);
  // Success clears any earlier text; a failure without a message gets the general one.
  restoreText_ = ok ? QString() : (restoreError.isEmpty() ? kLayoutRestoreFailed : restoreError);
  Q_EMIT changed();
}

}  // namespace korvel
