/*
 * Keeps the screen-awake switch, the saved preference and the device in step for one account. Both
 * restore and setEnabled send the state through keepAwake and then emit changed, with error_
 * holding the sentence to show after a failure.
 */
#include "linking/screen_awake.h"

#include "cloud/account_state.h"

#include <QVariantMap>

namespace korvel {

namespace {
const QString kUnavailable = QStringLiteral("Screen-awake control is unavailable. Install the latest app build.");
const QString kNotUpdated = QStringLiteral("Could not update the screen-awake setting. Try again.");
}  // namespace

ScreenAwake::ScreenAwake() : ScreenAwake(Options{}) {}

ScreenAwake::ScreenAwake(Options options)
    : preferences_(captureKorvelPreferences()),
      scopeGeneration_(KorvelPreferenceScope::generation()),
      mobile_(options.mobile),
      channel_(options.channel.value_or(MethodChannel(QStringLiteral("korvel/background_generation"), nullptr))) {}

std::shared_ptr<ScreenAwake> ScreenAwake::instance() {
  static KorvelAccountState<ScreenAwake> cell([] { return std::make_shared<ScreenAwake>(); });
  return cell.value();
}

bool ScreenAwake::belongsToCurrentAccount() const { return KorvelPreferenceScope::generation() == scopeGeneration_; }

Task<> ScreenAwake::keepAwake(bool enabled) {
  QVariantMap arguments;
  arguments.insert(QString::fromLatin1("enabled"), enabled);
  co_await channel_.invokeMethod(QString::fromLatin1("keepAwake"), arguments);
}

Task<> ScreenAwake::restore() {
  if (!mobile_) co_return;
  // Holds the object alive across the waits below; it must therefore be owned by a shared_ptr.
  auto self = shared_from_this();
  bool failed = false;
  try {
    const QVariant saved = preferences_()->get(QString::fromLatin1(kPreferenceKey));
    // With nothing saved yet, the switch starts on.
    enabled_ = saved.isValid() ? saved.toBool() : true;
  } catch (...) {
    failed = true;
  }
  // After an account change, this object must not apply the old account's choice to the device.
  if (!belongsToCurrentAccount()) co_return;
  if (!failed) {
    try {
      co_await keepAwake(enabled_);
      error_.reset();
    } catch (...) {
      failed = true;
    }
  }
  if (failed) error_ = kUnavailable;
  Q_EMIT changed();
}

Task<> ScreenAwake::setEnabled(bool value) {
  // A second change during a running one is dropped, not queued.
  if (busy_ || !belongsToCurrentAccount()) co_return;
  auto self = shared_from_this();
  busy_ = true;
  error_.reset();
  Q_EMIT changed();
  bool saved = false;
  try {
    // The device is asked first, so a value it refused is never saved. enabled_ changes only when
    // both steps succeed.
    co_await keepAwake(value);
    saved = co_await preferences_()->setBool(QString::fromLatin1(kPreferenceKey), value);
  } catch (...) {
    saved = false;
  }
  if (saved) {
    enabled_ = value;
  } else {
    // The device goes back to the state the switch still shows.
    if (belongsToCurrentAccount()) {
      try {
        co_await keepAwake(enabled_);
      } catch (...) {
      }
    }
    error_ = kNotUpdated;
  }
  busy_ = false;
  Q_EMIT changed();
}

}  // namespace korvel
