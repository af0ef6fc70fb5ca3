#pragma once
// Which full-screen editor the review opens: the classic one or the TikTok-style one. One value
// per account, false until it has been loaded; a change shows at once and is then stored. A write
// the store refuses puts the stored value back and fails the caller, so the switch never shows a
// choice that the next start would not.

#include "base/task.h"
#include "cloud/preference_scope.h"

#include <QObject>
#include <QString>
#include <memory>

namespace korvel {

inline constexpr const char* kTiktokEditorKey = "tiktok_overlay_editor_enabled";
inline constexpr const char* kEditorChoiceNotSaved = "Could not save editor choice";
inline constexpr const char* kEditorChoiceNotSavedDetail = "Preference unchanged · try again";

class TiktokEditorSetting final : public QObject {
  Q_OBJECT
 public:
  explicit TiktokEditorSetting(KorvelPreferencesOpener opener = {});

  // The active account's setting (a new one, false, after every account switch).
  static std::shared_ptr<TiktokEditorSetting> instance();

  bool enabled() const { return enabled_; }

  // Reads the stored value (absent: false); a failure leaves the value as it was.
  Task<> load(std::shared_ptr<PreferenceStore> preferences = nullptr);
  // Shows the value at once, then stores it; a refused write restores the value before the
  // call and fails with kEditorChoiceNotSaved.
  Task<> setEnabled(bool value);

 Q_SIGNALS:
  void changed();

 private:
  void assign(bool value);
  KorvelPreferencesOpener opener_;
  bool enabled_ = false;
  int writes_ = 0;   // a load that began before a change does not undo it
  int writing_ = 0;  // writes in flight
};

}  // namespace korvel
