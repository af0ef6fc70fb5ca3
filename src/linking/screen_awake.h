#pragma once
// "Keep screen awake": while on, the device is asked not to let the screen sleep while Korvel
// is open, so jobs running on the device are not interrupted. Only an instance made with
// `mobile` applies it; the account's own instance (`instance`) is not one, so on this desktop
// the setting does nothing and its row shows nothing.

#include "base/named_channel.h"
#include "base/task.h"
#include "cloud/preference_scope.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace korvel {

class ScreenAwake final : public QObject, public std::enable_shared_from_this<ScreenAwake> {
  Q_OBJECT
  Q_PROPERTY(bool mobile READ mobile CONSTANT)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)

 public:
  static constexpr const char* kPreferenceKey = "keep_screen_awake_v1";

  struct Options {
    bool mobile = false;
    // Default: "korvel/background_generation", which the desktop executable does not serve.
    std::optional<MethodChannel> channel;
  };

  // Capture the active account's preferences and the scope's generation.
  ScreenAwake();
  explicit ScreenAwake(Options options);

  // The active account's instance; a change of account gives a fresh one.
  static std::shared_ptr<ScreenAwake> instance();

  bool mobile() const { return mobile_; }
  bool enabled() const { return enabled_; }
  bool busy() const { return busy_; }
  QString error() const { return error_.value_or(QString()); }
  bool hasError() const { return error_.has_value(); }

  // Reads and applies the saved setting (mobile instances only).
  Task<> restore();
  // Applies and saves the value; ignored while busy or once the account changed.
  Task<> setEnabled(bool value);
  // The settings row's switch: setEnabled, not awaited.
  Q_INVOKABLE void change(bool value) { setEnabled(value); }

 Q_SIGNALS:
  void changed();

 private:
  bool belongsToCurrentAccount() const;
  Task<> keepAwake(bool enabled);

  KorvelPreferencesOpener preferences_;
  std::int64_t scopeGeneration_;
  bool mobile_;
  MethodChannel channel_;
  bool enabled_ = true;
  bool busy_ = false;
  std::optional<QString> error_;
};

}  // namespace korvel
