/*
 * Connects the overlay setting rows to the process-wide session, model setting and toast. The
 * factories hand each tile functions for the setting and the session instead of values, so every
 * call reads the instance that is current then.
 */
#include "shell/overlay_settings_adapters.h"

#include "cloud/cloud_session.h"
#include "shell/korvel_toast.h"

#include <chrono>

namespace korvel {

namespace {

class ShellOverlaySettingsToast final : public OverlaySettingsToastPort {
 public:
  void showErrorToast(const std::string& message, const std::string& detail, const std::string& fullText,
                      int seconds) override {
    ToastOptions options;
    options.type = KorvelToastType::error;
    // Empty texts leave the option unset instead of passing an empty string to the toast.
    if (!detail.empty()) options.detail = QString::fromStdString(detail);
    if (!fullText.empty()) options.details = QString::fromStdString(fullText);
    options.duration = std::chrono::seconds(seconds);
    KorvelToast::show(QString::fromStdString(message), options);
  }
};

std::shared_ptr<OverlayModelSetting> currentModelSetting() { return OverlayModelSetting::instance(); }

}  // namespace

OverlayModelSession overlayModelSessionOf(const CloudSession& session) {
  OverlayModelSession out;
  // Only the presence of a token is passed on, not the token itself.
  out.hasToken = session.token().has_value();
  out.accountId = session.accountId();
  out.config = session.config();
  return out;
}

std::shared_ptr<OverlaySettingsToastPort> overlaySettingsToastPort() {
  return std::make_shared<ShellOverlaySettingsToast>();
}

std::unique_ptr<OverlayModelSettingTile> makeOverlayModelSettingTile() {
  // The session is turned into a new snapshot on each call of the lambda, so a snapshot taken
  // earlier does not follow an account change.
  return std::make_unique<OverlayModelSettingTile>(
      currentModelSetting, [] { return overlayModelSessionOf(CloudSession::instance()); }, overlaySettingsToastPort());
}

std::unique_ptr<OverlayEngineSettingTile> makeOverlayEngineSettingTile() {
  return std::make_unique<OverlayEngineSettingTile>(currentModelSetting, overlaySettingsToastPort());
}

}  // namespace korvel
