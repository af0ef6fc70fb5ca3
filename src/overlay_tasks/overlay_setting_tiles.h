#pragma once
// The state of the profile page's two Text & Arrows rows and their choice sheets: the texts,
// which models may be chosen, the checks made again when a sheet closes, and the toast of a
// refused write. The QML rows sit on KorvelSettingsRow and the app's common sheet route.

#include "base/json.h"
#include "base/task.h"
#include "overlay_tasks/overlay_settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// What the rows need of the toast; the shell supplies it.
class OverlaySettingsToastPort {
 public:
  virtual ~OverlaySettingsToastPort() = default;
  virtual void showErrorToast(const std::string& message, const std::string& detail, const std::string& fullText,
                              int seconds) = 0;
};

// The account session as the model row sees it.
struct OverlayModelSession {
  bool hasToken = false;
  std::optional<std::string> accountId;
  Json config;  // the session's cloud configuration
};

// Whether `modelId` may be chosen: an OpenAI model under a signed-in session only when the
// cloud lists it under models.overlays as enabled; every other case yes.
bool overlayModelAvailable(const OverlayModelSession& session, std::string_view modelId);

struct OverlayChoiceRow {
  std::string value;  // model id, or the engine number as text
  std::string title;
  std::string subtitle;
  bool selected = false;
  bool enabled = true;
};

class OverlayModelSettingTile {
 public:
  OverlayModelSettingTile(std::function<std::shared_ptr<OverlayModelSetting>()> current,
                          std::function<OverlayModelSession()> session, std::shared_ptr<OverlaySettingsToastPort> toast);

  static constexpr const char* title() { return "Text & Arrows model"; }
  std::string subtitle() const;  // "Gemini 3.8 Flash · Low reasoning"

  // Opening the sheet notes the account and the object it was opened for.
  void openSheet();
  std::string explanation() const;
  std::vector<OverlayChoiceRow> choices() const;
  std::string footnote() const;
  // The sheet closed with `id` (none: dismissed). Writes only when the checks still pass.
  Task<> sheetClosed(std::optional<std::string> id);

  bool mounted = true;

 private:
  std::function<std::shared_ptr<OverlayModelSetting>()> current_;
  std::function<OverlayModelSession()> session_;
  std::shared_ptr<OverlaySettingsToastPort> toast_;
  std::optional<std::string> openedAccount_;
  std::shared_ptr<OverlayModelSetting> openedFor_;
};

class OverlayEngineSettingTile {
 public:
  OverlayEngineSettingTile(std::function<std::shared_ptr<OverlayModelSetting>()> current,
                           std::shared_ptr<OverlaySettingsToastPort> toast);

  static constexpr const char* title() { return "Text & Arrows placement"; }
  std::string subtitle() const;  // "2.0 · Applies to new plans"

  void openSheet();
  std::vector<OverlayChoiceRow> choices() const;
  Task<> sheetClosed(std::optional<int> engine);

  bool mounted = true;

 private:
  std::function<std::shared_ptr<OverlayModelSetting>()> current_;
  std::shared_ptr<OverlaySettingsToastPort> toast_;
  std::shared_ptr<OverlayModelSetting> openedFor_;
};

std::string_view overlayEngineChoiceText(int engine);

}  // namespace korvel
