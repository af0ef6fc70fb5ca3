// The chips' state without a window: loads, choosing, and the disabled state.
#include "cloud/ui/input_history_suggestions.h"

#include "base/json.h"
#include "cloud/preference_scope.h"

#include "support/async.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel {
namespace {

using testing::processEvents;
using testing::runTask;

const QString kAccount1 = QString(64, '1');
const QString kAccount2 = QString(64, '2');

// Each test starts with no active account, activates the first one and resets again at the end,
// because the active account lives in static state that would otherwise reach the next test.
class SuggestionsStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(kAccount1);
  }
  void TearDown() override { KorvelPreferenceScope::reset(); }

  // Reads the saved history straight from the preference store under the account's own key,
  // bypassing the class under test. Nothing saved gives a null Json.
  Json stored() {
    auto text = platform.preferences->getString("account." + kAccount1 + "." + kRememberedInputsPreference);
    return text ? Json::parse(text->toStdString()) : Json();
  }

  testing::ScopedMemoryPlatform platform;
};

TEST_F(SuggestionsStateTest, SuggestionsFollowTheHistoryAndFillTheTarget) {
  InputHistorySuggestions chips;
  chips.setField("project_search");
  runTask(InputHistory::remember("project_search", "kitchen"));
  processEvents();
  EXPECT_EQ(chips.values(), (QStringList{"kitchen"}));
  EXPECT_EQ(chips.chipId("kitchen"), "history-project_search-kitchen");

  QObject target;
  target.setProperty("text", QString("ki"));
  target.setProperty("cursorPosition", 2);
  chips.setTarget(&target);
  std::vector<QString> calls;
  chips.onChosen = [&](const QString& v) { calls.push_back("chosen " + v); };
  chips.onApplied = [&] { calls.push_back("applied"); };

  // A refusal from canApply must come before the target is touched, so the half-typed "ki" stays
  // and neither callback runs.
  chips.canApply = [](const QString&) { return false; };
  EXPECT_FALSE(chips.choose("kitchen"));
  EXPECT_EQ(target.property("text").toString(), "ki");
  chips.canApply = {};
  chips.setEnabled(false);
  EXPECT_FALSE(chips.choose("kitchen"));
  EXPECT_EQ(chips.explanation(), InputHistorySuggestions::disabledReason());
  chips.clearHistory();  // disabled: nothing happens
  processEvents();
  EXPECT_EQ(chips.values(), (QStringList{"kitchen"}));

  chips.setEnabled(true);
  EXPECT_TRUE(chips.explanation().isEmpty());
  EXPECT_TRUE(chips.choose("kitchen"));
  EXPECT_EQ(target.property("text").toString(), "kitchen");
  // The cursor moves from 2 to the end of the new text: "kitchen" has 7 characters.
  EXPECT_EQ(target.property("cursorPosition").toInt(), 7);
  EXPECT_EQ(calls, (std::vector<QString>{"chosen kitchen", "applied"}));
  EXPECT_EQ(stored()["project_search"][0]["count"], 1);  // choosing is not a use

  chips.forgetValue("kitchen");
  // Forgetting may need several rounds of events before the chips follow; ten rounds bound the
  // wait so that a failure ends the test.
  for (int i = 0; i < 10 && !chips.values().isEmpty(); ++i) processEvents();
  EXPECT_TRUE(chips.values().isEmpty());
}

TEST_F(SuggestionsStateTest, ALoadThatIsOvertakenOrOutlivesItsAccountShowsNothing) {
  runTask(InputHistory::remember("brand_tag", "acme"));
  runTask(InputHistory::remember("store_link", "https://shop.example"));
  InputHistorySuggestions chips;
  chips.setField("brand_tag");
  chips.setField("store_link");  // the brand_tag load is overtaken
  std::vector<QStringList> shown;
  // Connected after both setField calls but before events run, so the list records each change the
  // loads produce. One entry means that the overtaken load never showed "acme".
  QObject::connect(&chips, &InputHistorySuggestions::valuesChanged, [&] { shown.push_back(chips.values()); });
  processEvents();
  EXPECT_EQ(shown, (std::vector<QStringList>{{"https://shop.example"}}));

  InputHistorySuggestions stale;
  stale.setField("brand_tag");
  // The same account is active again when the load finishes, so comparing account ids alone would
  // wrongly accept it. Any switch in between has to make the load stale.
  KorvelPreferenceScope::activate(kAccount2);
  KorvelPreferenceScope::activate(kAccount1);
  processEvents();
  EXPECT_TRUE(stale.values().isEmpty());
}

}  // namespace
}  // namespace korvel
