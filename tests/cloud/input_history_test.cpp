/*
 * Checks the remembered inputs of InputHistory, which live as one JSON text for each account: a
 * map from field name to a list of entries with value, count and last use. The tests write and
 * read that text directly in the platform store, which shows what is really saved, and ask
 * values() for what is suggested. Changes go through a queue and belong to the account that was
 * active when they were requested, which the account-switch test proves by blocking the queue.
 */
#include "cloud/input_history.h"

#include "base/completer.h"
#include "base/json.h"
#include "cloud/preference_scope.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::processEvents;
using testing::runTask;

const QString kAccount1 = QString(64, '1');
const QString kAccount2 = QString(64, '2');

class InputHistoryTest : public ::testing::Test {
 protected:
  // The scope is process-wide, so it is cleared first. An account must then be active, because the
  // history is kept under that account's prefix.
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(kAccount1);
  }
  void TearDown() override { KorvelPreferenceScope::reset(); }

  // Stores the field's entries as given, for the account's history.
  void store(const QString& account, const Json& map) {
    // Spells out the prefixed key and writes to the platform store, so the text gets there without
    // InputHistory's queue or checks, malformed entries included.
    runTask(platform.preferences->setString("account." + account + "." + kRememberedInputsPreference,
                                            QString::fromStdString(map.dump())));
  }
  Json stored(const QString& account) {
    auto text = platform.preferences->getString("account." + account + "." + kRememberedInputsPreference);
    // Null means that nothing was ever saved for the account, which differs from an empty map; the
    // is_null() checks rely on that.
    return text ? Json::parse(text->toStdString()) : Json();
  }
  static Json entry(const char* value, int count, std::int64_t last) {
    return Json{{"value", value}, {"count", count}, {"last", last}};
  }

  FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  testing::ScopedMemoryPlatform platform;
};

TEST_F(InputHistoryTest, OftenUsedComeFirstThenTheMoreUsedThenTheNewer) {
  store(kAccount1, Json{{"brand_tag", Json::array({entry("A", 1, 900), entry("B", 3, 100), entry("C", 2, 200),
                                                   entry("D", 2, 300)})}});
  // B leads with 3 uses although it is the oldest. C and D tie at 2 uses, so the later time, 300
  // against 200, puts D first. A is the newest by far but comes last with a single use.
  EXPECT_EQ(InputHistory::values("brand_tag"), (QStringList{"B", "D", "C", "A"}));
}

TEST_F(InputHistoryTest, OnlyFiveValuesAreSuggestedAndMalformedEntriesAreDroppedAtTheNextChange) {
  // Each entry breaks one rule: a value that is no text, a count that is no whole number, a time
  // that is no number, and an item that is no map.
  Json list = Json::array({Json{{"value", 7}, {"count", 1}, {"last", 1}}, Json{{"value", "bad count"}, {"count", 1.5}, {"last", 1}},
                           Json{{"value", "bad last"}, {"count", 1}, {"last", "x"}}, "not a map"});
  // Times fall from 100 to 95, so v0 is the newest and v5 is the sixth value, which is left out of
  // the suggestions.
  for (int i = 0; i < 6; ++i) list.push_back(entry(("v" + std::to_string(i)).c_str(), 1, 100 - i));
  store(kAccount1, Json{{"overlay_text", list}, {"brand_tag", Json::array({entry("kept", 1, 1)})}});
  EXPECT_EQ(InputHistory::values("overlay_text"), (QStringList{"v0", "v1", "v2", "v3", "v4"}));

  runTask(InputHistory::remember("overlay_text", "new"));
  const Json after = stored(kAccount1);
  // Six valid entries and the new one make seven: the four malformed ones are gone, while the
  // limit of five applies to suggestions and not to what is stored.
  ASSERT_EQ(after["overlay_text"].size(), 7u);
  EXPECT_EQ(after["overlay_text"][0]["value"], "new");
  EXPECT_EQ(after["overlay_text"][1]["value"], "v0");
  EXPECT_EQ(after["brand_tag"], Json::array({entry("kept", 1, 1)}));
}

TEST_F(InputHistoryTest, ACaseVariantReplacesTheEntrySpelledAsJustTyped) {
  clock.advance(5s);
  store(kAccount1, Json{{"product_search", Json::array({entry("other", 1, 5), entry("Red Shoes", 2, 4)})}});
  // The text is trimmed to "red SHOES" and matches "Red Shoes" regardless of case. The entry takes
  // the new spelling, its count goes from 2 to 3, its time becomes now in microseconds, and it
  // moves to the front.
  runTask(InputHistory::remember("product_search", "  red SHOES \n"));
  const Json list = stored(kAccount1)["product_search"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], entry("red SHOES", 3, clock.epochMicros()));
  EXPECT_EQ(list[1]["value"], "other");
}

TEST_F(InputHistoryTest, LengthsAreUtf16UnitsAndBlanksAreNotRemembered) {
  struct Case {
    const char* name;
    QString text;
    bool kept;
  };
  // 600 units are still kept. A character outside the BMP takes two units, so 300 of them just fit
  // (600) and 301 do not (602), although both are far below 600 characters.
  const Case cases[] = {
      {"600 units", QString(600, 'x'), true},
      {"601 units", QString(601, 'y'), false},
      {"300 characters outside the BMP are 600 units", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(300), true},
      {"301 of them are 602 units", QString::fromUtf8("\xF0\x9F\x98\x81").repeated(301), false},
      {"spaces only", "    ", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the field, so the size below counts this case's text and no value kept by an earlier
    // one.
    runTask(InputHistory::forget("custom_scene"));
    runTask(InputHistory::remember("custom_scene", c.text));
    EXPECT_EQ(InputHistory::values("custom_scene").size(), c.kept ? 1 : 0);
  }
}

TEST_F(InputHistoryTest, The21stValueDropsTheLastPlacedEntry) {
  for (int i = 1; i <= 21; ++i) runTask(InputHistory::remember("repair_notes", QString("note %1").arg(i)));
  const Json list = stored(kAccount1)["repair_notes"];
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list[0]["value"], "note 21");
  // Each new value goes to the front, so after 21 of them "note 1" stood at the end and was
  // dropped, leaving "note 2" as the last of 20.
  EXPECT_EQ(list[19]["value"], "note 2");
}

TEST_F(InputHistoryTest, ForgetIsCaseSensitiveAndWithoutAValueClearsTheField) {
  store(kAccount1, Json{{"brand_tag", Json::array({entry("Acme", 1, 2), entry("Other", 1, 1)})},
                        {"caption_notes", Json::array({entry("keep", 1, 1)})}});
  // Unlike remember(), which merges case variants, forget() needs the exact spelling, so "acme"
  // leaves "Acme" in place.
  runTask(InputHistory::forget("brand_tag", QString("acme")));
  EXPECT_EQ(InputHistory::values("brand_tag"), (QStringList{"Acme", "Other"}));
  runTask(InputHistory::forget("brand_tag", QString("Acme")));
  EXPECT_EQ(InputHistory::values("brand_tag"), (QStringList{"Other"}));
  runTask(InputHistory::forget("brand_tag"));
  EXPECT_TRUE(InputHistory::values("brand_tag").isEmpty());
  EXPECT_EQ(InputHistory::values("caption_notes"), (QStringList{"keep"}));
}

// Takes the gate by value: copies share one state, so completing the test's own copy also wakes
// this one.
Task<> waitFor(Completer<void> gate) { co_await gate.wait(); }

TEST_F(InputHistoryTest, AChangeQueuedForOneAccountLandsThereAfterASwitch) {
  // The first change's write waits in the account's change hook; the second waits behind it.
  Completer<void> gate;
  KorvelPreferenceScope::setChangeHook([gate](QString, QString, QVariant) { return waitFor(gate); });
  // Read before any change, to compare with the counter after the switch.
  const std::int64_t before = InputHistory::instance().changed();
  testing::PendingTask<void> first(InputHistory::remember("brand_tag", "one"));
  testing::PendingTask<void> second(InputHistory::remember("brand_tag", "two"));
  // The change that is being written counts as waiting too, not just the one behind it.
  EXPECT_EQ(InputHistory::instance().waiting(), 2);
  // The switch happens while both changes are pending. The second has not run yet, so it must
  // remember its account from the time of the call.
  KorvelPreferenceScope::activate(kAccount2);
  gate.complete();
  ASSERT_TRUE(second.waitDone());
  // Two entries show that the second change built on the result of the first and did not overwrite
  // it.
  EXPECT_EQ(stored(kAccount1)["brand_tag"].size(), 2u);
  EXPECT_TRUE(stored(kAccount2).is_null());
  EXPECT_TRUE(InputHistory::values("brand_tag").isEmpty());
  // The counter stays put because the history of the account now active did not change.
  EXPECT_EQ(InputHistory::instance().changed(), before);
  EXPECT_EQ(InputHistory::instance().waiting(), 0);
}

TEST_F(InputHistoryTest, AnUnknownFieldIsNeitherStoredNorSuggested) {
  runTask(InputHistory::remember("password", "secret"));
  EXPECT_TRUE(stored(kAccount1).is_null());
  // Even an entry already in the store, with enough uses to rank high, is not suggested, so the
  // field name is checked on reading as well as on writing.
  store(kAccount1, Json{{"password", Json::array({entry("secret", 3, 1)})}});
  EXPECT_TRUE(InputHistory::values("password").isEmpty());
}

}  // namespace
}  // namespace korvel
