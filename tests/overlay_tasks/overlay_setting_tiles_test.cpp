/*
 * Drives the model and engine setting tiles against an in-memory store and a toast port that
 * records. The tiles reach the setting and the session through callbacks, so a test can change
 * either between openSheet and sheetClosed. A pick goes from sheetClosed to the shared setting and
 * on to the store, and a failed write comes back as a toast.
 */
#include "overlay_tasks/overlay_setting_tiles.h"

#include "base/platform/platform_plugins.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace korvel {
namespace {

using testing::runTask;

// Keeps a toast as four strings in the order message, detail, full text, seconds, so shown[1][2]
// is the long text of the second toast.
struct RecordingToast final : OverlaySettingsToastPort {
  std::vector<std::vector<std::string>> shown;
  void showErrorToast(const std::string& message, const std::string& detail, const std::string& fullText,
                      int seconds) override {
    shown.push_back({message, detail, fullText, std::to_string(seconds)});
  }
};

class OverlaySettingTilesTest : public ::testing::Test {
 protected:
  // Loads from an empty store, so a test starts with engine 1 and gemini-3.8-flash in effect.
  void SetUp() override {
    store = std::make_shared<testing::MemoryPreferenceStore>();
    setting = std::make_shared<OverlayModelSetting>([this] { return std::static_pointer_cast<PreferenceStore>(store); });
    setting->load();
  }

  OverlayModelSettingTile modelTile() {
    // The callbacks capture the fixture, so a tile already built sees a session assigned later.
    return OverlayModelSettingTile([this] { return setting; }, [this] { return session; }, toast);
  }

  std::shared_ptr<testing::MemoryPreferenceStore> store;
  std::shared_ptr<OverlayModelSetting> setting;
  OverlayModelSession session;
  std::shared_ptr<RecordingToast> toast = std::make_shared<RecordingToast>();
};

// A GPT model needs an enabled entry in the config just when the session's first field is true and
// an account id is set; otherwise it is available even with an empty config. The Gemini row passes
// with no entry. An overlays object keyed by model id does not count as an entry, since the rule
// wants a list of objects with "id" and "enabled".
TEST(OverlayModelAvailability, OpenAiModelsNeedTheCloudToEnableThem) {
  const Json enabled = {{"models", {{"overlays", {{{"id", "gpt-6.2-sol"}, {"enabled", true}}}}}}};
  // The string "true" is not the JSON boolean and must not enable the model.
  const Json disabled = {{"models", {{"overlays", {{{"id", "gpt-6.2-sol"}, {"enabled", "true"}}}}}}};
  struct Case {
    OverlayModelSession session;
    const char* model;
    bool available;
  };
  const Case cases[] = {
      {{true, "acct", enabled}, "gpt-6.2-sol", true},
      {{true, "acct", disabled}, "gpt-6.2-sol", false},
      {{true, "acct", Json::object()}, "gpt-6.2-sol", false},
      {{true, "acct", {{"models", {{"overlays", {{"gpt-6.2-sol", true}}}}}}}, "gpt-6.2-sol", false},
      {{true, "acct", Json::object()}, "gemini-4-hydrogen", true},
      {{false, "acct", Json::object()}, "gpt-6.2-sol", true},
      {{true, std::nullopt, Json::object()}, "gpt-6.2-sol", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session.config.dump() + c.model);
    EXPECT_EQ(overlayModelAvailable(c.session, c.model), c.available);
  }
}

TEST_F(OverlaySettingTilesTest, UnderTheLandmarkEngineTheRowAndSheetShowGeminiOnly) {
  runTask(store->setString(kOverlayModelKey, "gpt-6.2-sol"));
  runTask(store->setString(kOverlayEngineKey, "4"));
  // SetUp loaded before these two writes, so without a second load the setting would still hold
  // the defaults.
  setting->load();
  OverlayModelSettingTile tile = modelTile();
  EXPECT_EQ(tile.subtitle(), "Gemini 3.8 Flash · Low reasoning");
  tile.openSheet();
  EXPECT_EQ(tile.explanation(),
            "Text & Arrows 2.0 uses Gemini Flash. Your saved GPT choice is available when you select 1.0, 1.1 or 1.2.");
  const auto rows = tile.choices();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "Gemini 3.8 Flash");
  EXPECT_TRUE(rows[0].selected);
  EXPECT_EQ(rows[1].subtitle, "Medium reasoning");
  EXPECT_EQ(tile.footnote(),
            "Models use the selected processor’s API key. A ChatGPT subscription does not include OpenAI API usage.");

  OverlayEngineSettingTile engines([this] { return setting; }, toast);
  EXPECT_EQ(engines.subtitle(), "2.0 · Applies to new plans");
  // Index 3 is the stored engine 4, which is displayed as 2.0.
  const auto engineRows = engines.choices();
  ASSERT_EQ(engineRows.size(), 4u);
  EXPECT_EQ(engineRows[1].title, "Text & Arrows 1.1");
  EXPECT_TRUE(engineRows[3].selected);
  engines.openSheet();
  // Leaving engine 4 for 11 brings the saved GPT choice back into effect. The model tile was built
  // before the change, yet shows the new subtitle and a third choice because it reads the same
  // setting.
  runTask(engines.sheetClosed(11));
  EXPECT_EQ(tile.subtitle(), "GPT-6.2 Sol · Medium reasoning");
  EXPECT_EQ(tile.choices().size(), 3u);
}

// Works in two halves: first picks that must be dropped before the store, then valid picks whose
// writes fail. With failWrites on, an empty toast list shows that no write was tried.
TEST_F(OverlaySettingTilesTest, AChoiceIsAppliedOnlyWhenItStillMakesSense) {
  session = {true, "acct", Json::object()};
  OverlayModelSettingTile tile = modelTile();
  tile.openSheet();
  EXPECT_FALSE(tile.choices()[2].enabled) << "GPT without the cloud enabling it";
  EXPECT_EQ(tile.choices()[2].subtitle, "Requires an OpenAI key on the Korvel server");
  EXPECT_EQ(tile.footnote(), "Provider keys stay on the Korvel server.");

  store->failWrites = true;  // any write reaching the store would now toast
  runTask(tile.sheetClosed("gemini-3.8-flash"));     // the effective model
  runTask(tile.sheetClosed("gpt-6.2-sol"));          // not available
  runTask(tile.sheetClosed(std::nullopt));           // dismissed
  // The account seen at openSheet was "acct", so a pick made then must not be saved for "other".
  // Once the account is back, the same pick goes through below and reaches the failing store.
  session.accountId = "other";
  runTask(tile.sheetClosed("gemini-4-hydrogen"));    // another account since the sheet opened
  EXPECT_TRUE(toast->shown.empty());
  EXPECT_TRUE(store->getKeys().isEmpty());

  session.accountId = "acct";
  OverlayEngineSettingTile engines([this] { return setting; }, toast);
  engines.openSheet();
  runTask(engines.sheetClosed(1));  // the current engine
  EXPECT_TRUE(toast->shown.empty());

  runTask(tile.sheetClosed("gemini-4-hydrogen"));
  ASSERT_EQ(toast->shown.size(), 1u);
  EXPECT_EQ(toast->shown[0],
            (std::vector<std::string>{"Could not save model", "Click to read troubleshooting steps",
                                      "Could not save your overlay model preference (gemini-4-hydrogen). Keep your "
                                      "connection active and try selecting again.",
                                      "3"}));
  runTask(engines.sheetClosed(12));
  ASSERT_EQ(toast->shown.size(), 2u);
  EXPECT_EQ(toast->shown[1][0], "Could not save engine");
  EXPECT_EQ(toast->shown[1][2], "Could not save the layout engine setting. Your existing saved slideshows are untouched.");
  // The refused 12 must leave the old engine in force.
  EXPECT_EQ(setting->engine(), 1);

  // This pick raised a toast above while the tile was mounted, so the flag alone accounts for the
  // silence now.
  tile.mounted = false;
  runTask(tile.sheetClosed("gemini-4-hydrogen"));
  EXPECT_EQ(toast->shown.size(), 2u) << "an unmounted row neither writes nor toasts";
}

}  // namespace
}  // namespace korvel
