#pragma once
// Per-account preferences: every setting of a signed-in account lives in the shared
// preference store under "account.<account id>.<key>". The scope says which account is
// active; services built for one account keep writing into it after a switch.

#include "base/platform/preference_store.h"
#include "base/task.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

// Told of every stored text or truth-value write of an account's setting (account id, key
// without prefix, value); the write counts as finished when the hook has.
using KorvelPreferenceChangeHook = std::function<Task<>(QString accountId, QString key, QVariant value)>;

// How many times a cloud settings round changed a local preference. Observable.
class KorvelRemoteRevision final : public QObject {
  Q_OBJECT

 public:
  std::int64_t value() const { return value_; }
  void increment() {
    ++value_;
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  std::int64_t value_ = 0;
};

// Process-wide state of the active account.
class KorvelPreferenceScope {
 public:
  KorvelPreferenceScope() = delete;

  static std::optional<QString> accountId();
  static KorvelPreferenceChangeHook changeHook();
  static void setChangeHook(KorvelPreferenceChangeHook hook);
  // Increases at every change of the active account, never goes back.
  static std::int64_t generation();
  static KorvelRemoteRevision& remoteRevision();

  // A different id (null included) moves the generation and drops the hook; the same id
  // changes nothing.
  static void activate(std::optional<QString> accountId);
  // Forgets the active account (and the hook), moving the generation when one was active.
  static void clear();

  // A hooked write of this account's key is being saved; cloud values must not overwrite it.
  static bool hookedWriteInFlight(const QString& accountId, const QString& key);

  // Drops the active account, the hook and every scoped view (the end of a test).
  static void reset();
};

// A way back to the preferences of the account active now, with its hook, for later use.
using KorvelPreferencesOpener = std::function<std::shared_ptr<PreferenceStore>()>;
KorvelPreferencesOpener captureKorvelPreferences();

// The scoped view of one account on the shared store; the plain store for a null id.
std::shared_ptr<PreferenceStore> korvelPreferencesForAccount(std::optional<QString> accountId);
// The same for the account active at the call.
std::shared_ptr<PreferenceStore> korvelPreferences();

// The defaults a new project starts with, from the caller's scoped view.
struct KorvelCreationDefaults {
  std::optional<bool> allowHands;
  std::optional<int> photoCount;  // 3..7
};
KorvelCreationDefaults korvelCreationDefaults(const PreferenceStore* store);

inline constexpr const char* kDefaultPhotoCountKey = "korvel_default_photo_count_v1";
inline constexpr const char* kDefaultAllowHandsKey = "korvel_default_allow_hands_v1";

}  // namespace korvel
