/*
 * Supplies the state behind two settings rows, one for the overlay model and one for the placement
 * engine, and the choice sheet each row opens. A tile asks its getters for the settings object and
 * session on each call, so a row follows an account switch. openSheet notes what the sheet was
 * opened for, choices lists the rows, and sheetClosed compares that note with the present before
 * it writes. A refused write ends in a toast, and the displayed value stays as it was because the
 * settings object moves only on success.
 */
#include "overlay_tasks/overlay_setting_tiles.h"

#include "base/json_values.h"
#include "overlay/planning/overlay_model.h"

namespace korvel {
namespace {

// Any effort other than "low" reads as medium, so a further effort level needs its own case here.
std::string reasoning(const OverlayModel& model) {
  return model.effort == "low" ? "Low reasoning" : "Medium reasoning";
}

bool signedIn(const OverlayModelSession& session) { return session.hasToken && session.accountId.has_value(); }

}  // namespace

// An id outside the catalogue throws from resolve, even for a signed-out session.
bool overlayModelAvailable(const OverlayModelSession& session, std::string_view modelId) {
  const OverlayModel model = OverlayModel::resolve(modelId);
  if (!signedIn(session) || model.provider != "openai") return true;
  const Json& overlays = field(field(session.config, "models"), "overlays");
  // A session whose configuration has no such list, for instance before it is loaded, leaves every
  // OpenAI model unavailable.
  if (!overlays.is_array()) return false;
  for (const Json& entry : overlays) {
    // The scan goes on past an entry that is not enabled, so a later enabled entry with the same
    // id still counts.
    if (entry.is_object() && field(entry, "id") == Json(std::string(model.id)) && fieldIsTrue(entry, "enabled")) {
      return true;
    }
  }
  return false;
}

// An engine added to kOverlayEngines needs a case here, otherwise its row in the sheet has an
// empty subtitle.
std::string_view overlayEngineChoiceText(int engine) {
  switch (engine) {
    case 1:
      return "Original direct placement";
    case 11:
      return "Direct placement with clearer caption spacing and arrow guidance";
    case 12:
      return "Balanced spacing · short arrows and more room around products";
    case 4:
      return "Direct-style arrows with checked targets · Beta";
    default:
      return "";
  }
}

OverlayModelSettingTile::OverlayModelSettingTile(std::function<std::shared_ptr<OverlayModelSetting>()> current,
                                                 std::function<OverlayModelSession()> session,
                                                 std::shared_ptr<OverlaySettingsToastPort> toast)
    : current_(std::move(current)), session_(std::move(session)), toast_(std::move(toast)) {}

// Names the model in effect, which under engine 4 can differ from the saved choice.
std::string OverlayModelSettingTile::subtitle() const {
  const OverlayModel model = OverlayModel::resolve(current_()->selected());
  return std::string(model.label) + " · " + reasoning(model);
}

// Holding the shared pointer keeps the old settings object alive while the sheet is open. A new
// object therefore cannot take its address, and the pointer comparison in sheetClosed stays
// reliable.
void OverlayModelSettingTile::openSheet() {
  openedAccount_ = session_().accountId;
  openedFor_ = current_();
}

std::string OverlayModelSettingTile::explanation() const {
  return current_()->usingLandmarkDefaultModel()
             ? "Text & Arrows 2.0 uses Gemini Flash. Your saved GPT choice is available when you select 1.0, 1.1 or 1.2."
             : "Applies to new Text & Arrows plans. Photos always use Google.";
}

std::vector<OverlayChoiceRow> OverlayModelSettingTile::choices() const {
  const std::shared_ptr<OverlayModelSetting> setting = current_();
  const OverlayModelSession session = session_();
  const std::string effective = setting->selected();
  std::vector<OverlayChoiceRow> rows;
  for (const OverlayModel& model : OverlayModel::list()) {
    // Under the landmark engines other providers are left out altogether, while an unavailable
    // OpenAI model under engines 1, 11 or 12 stays listed, disabled, with the reason as its
    // subtitle.
    if (setting->usesGeminiLandmarks() && model.provider != "gemini") continue;
    const bool available = overlayModelAvailable(session, model.id);
    rows.push_back({std::string(model.id), std::string(model.label),
                    available ? reasoning(model) : "Requires an OpenAI key on the Korvel server", model.id == effective,
                    available});
  }
  return rows;
}

std::string OverlayModelSettingTile::footnote() const {
  return signedIn(session_()) ? "Provider keys stay on the Korvel server."
                              : "Models use the selected processor’s API key. A ChatGPT subscription does not include "
                                "OpenAI API usage.";
}

// On failure `mounted` and `toast_` are read after the wait, so the tile must outlive the returned
// task.
Task<> OverlayModelSettingTile::sheetClosed(std::optional<std::string> id) {
  if (!id || !mounted) co_return;
  const std::shared_ptr<OverlayModelSetting> setting = current_();
  const OverlayModelSession session = session_();
  // If account A opened the sheet and B is current when it closes, nothing is written and no toast
  // appears. Choosing the model already in effect also writes nothing.
  if (session.accountId != openedAccount_ || setting != openedFor_ || *id == setting->selected() ||
      !overlayModelAvailable(session, *id)) {
    co_return;
  }
  try {
    co_await setting->select(*id);
  } catch (const std::exception&) {
    // The page may have gone while the write was pending, so `mounted` is tested a second time.
    if (mounted && toast_) {
      toast_->showErrorToast("Could not save model", "Click to read troubleshooting steps",
                             "Could not save your overlay model preference (" + *id +
                                 "). Keep your connection active and try selecting again.",
                             3);
    }
  }
}

OverlayEngineSettingTile::OverlayEngineSettingTile(std::function<std::shared_ptr<OverlayModelSetting>()> current,
                                                   std::shared_ptr<OverlaySettingsToastPort> toast)
    : current_(std::move(current)), toast_(std::move(toast)) {}

std::string OverlayEngineSettingTile::subtitle() const {
  return OverlayModelSetting::displayVersion(current_()->engine()) + " · Applies to new plans";
}

void OverlayEngineSettingTile::openSheet() { openedFor_ = current_(); }

// engine() starts at 1, and load and setEngine admit only listed engines, so exactly one row is
// selected.
std::vector<OverlayChoiceRow> OverlayEngineSettingTile::choices() const {
  const int engine = current_()->engine();
  std::vector<OverlayChoiceRow> rows;
  for (int choice : kOverlayEngines) {
    rows.push_back({std::to_string(choice), "Text & Arrows " + OverlayModelSetting::displayVersion(choice),
                    std::string(overlayEngineChoiceText(choice)), choice == engine, true});
  }
  return rows;
}

Task<> OverlayEngineSettingTile::sheetClosed(std::optional<int> engine) {
  if (!engine || !mounted) co_return;
  const std::shared_ptr<OverlayModelSetting> setting = current_();
  // Comparing the object is enough to notice an account switch, since each switch brings a fresh
  // settings object.
  if (setting != openedFor_ || *engine == setting->engine()) co_return;
  try {
    co_await setting->setEngine(*engine);
  } catch (const std::exception&) {
    if (mounted && toast_) {
      toast_->showErrorToast("Could not save engine", "Preference unchanged · try again",
                             "Could not save the layout engine setting. Your existing saved slideshows are untouched.",
                             3);
    }
  }
}

}  // namespace korvel
