/*
 * Runs the creative preset controller against an in-memory fake host and compares the places a
 * preset touches: the list in the host's setup, the JSON text in the preferences, the stored draft
 * and the requests to the caption settings. Each controller test builds a fresh fixture, so no
 * preset, reply or notice carries over. Replies are scripted by method and path, and erasing one
 * makes that request throw. Every task is run to its end before the expectations read the state it
 * changed.
 */
#include "creation/creative_presets.h"

#include "base/canonical_json.h"
#include "base/text_units.h"
#include "creation/scene_table.h"
#include "device_backend/shot_lookups.h"
#include "fake_creation_host.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeCreationHost;

// attach() is given the addresses of this fixture's own members, so a fixture must not be copied
// or moved. The host is declared first and therefore outlives the presets that point to it.
struct PresetsFixture {
  FakeCreationHost host;
  CreativePresets presets;
  PresetsFixture() {
    presets.attach(&host, &host.draft, nullptr);
    host.replies["GET /caption/settings"] = Json{{"custom_tags", Json::array({"#home"})}};
    host.replies["PATCH /caption/settings"] = Json::object();
  }
  // Reads the preference text back and not the list in memory. A missing key or text that does not
  // parse gives an empty Json, so a comparison with a list fails instead of throwing.
  Json stored() const {
    return parseJson(host.prefs->values.value(kCreativePresetsKey).toString().toStdString()).value_or(Json());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Json& p : host.s.creativePresets) out.push_back(text(p, "name"));
    return out;
  }
};

TEST(CreativePresets, SavingUnderOneNameKeepsOneTheLaterAtTheEnd) {
  PresetsFixture f;
  testing::runTask(f.presets.savePreset(QStringLiteral("Cozy")));
  testing::runTask(f.presets.savePreset(QStringLiteral("cozy")));  // letter case counts
  f.host.s.count = 7;
  // The first Cozy stood at index 0. This save drops it and appends the new one, which leaves cozy
  // at 0 and Cozy with count 7 at 1.
  testing::runTask(f.presets.savePreset(QStringLiteral("Cozy")));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"cozy", "Cozy"}));
  EXPECT_EQ(f.host.s.creativePresets[1]["count"], 7);
  EXPECT_EQ(f.host.s.creativePresets[1]["custom_tags"], Json::array({"#home"}));
  EXPECT_EQ(f.stored(), f.host.s.creativePresets);
  EXPECT_EQ(f.host.notices.back(), QStringLiteral("Creative preset saved."));
}

TEST(CreativePresets, UnreadableCaptionSettingsSaveAnEmptyTagList) {
  PresetsFixture f;
  // With no reply scripted the GET throws. The save still goes through with no tags, and the empty
  // error field shows that the failure is not passed on to the user.
  f.host.replies.erase("GET /caption/settings");
  testing::runTask(f.presets.savePreset(QStringLiteral("Plain")));
  EXPECT_EQ(f.host.s.creativePresets[0]["custom_tags"], Json::array());
  EXPECT_TRUE(f.host.h.error.isEmpty());
}

TEST(CreativePresets, AFailedWriteKeepsTheStoredAndTheShownList) {
  PresetsFixture f;
  testing::runTask(f.presets.savePreset(QStringLiteral("Keep")));
  const Json before = f.host.s.creativePresets;
  // The refused write answers false and does not throw. Saving reports that through the error
  // field, deleting through a notice, and in both cases the shown list must stay equal to the
  // stored one.
  f.host.prefs->refuse.insert(kCreativePresetsKey);
  testing::runTask(f.presets.savePreset(QStringLiteral("New")));
  EXPECT_EQ(f.host.h.error, kPresetsNotSavedText);
  testing::runTask(f.presets.deletePreset(QStringLiteral("Keep")));
  EXPECT_EQ(f.host.notices.back(), kPresetsNotSavedText);
  EXPECT_EQ(f.host.s.creativePresets, before);
  EXPECT_EQ(f.stored(), before);
}

TEST(CreativePresets, DeleteRemovesEveryPresetOfThatName) {
  PresetsFixture f;
  // Saving replaces a preset of the same name, so a list with A twice is loaded from text here.
  f.presets.applyPresets(QStringLiteral(R"([{"name":"A"},{"name":"B"},{"name":"A"}])"));
  testing::runTask(f.presets.deletePreset(QStringLiteral("A")));
  EXPECT_EQ(f.names(), std::vector<std::string>{"B"});
  EXPECT_EQ(f.stored(), f.host.s.creativePresets);
}

TEST(CreativePresets, TheStoredListIsReadLeniently) {
  EXPECT_EQ(readCreativePresets(QStringLiteral("[]")), Json::array());
  // One element that is no object empties the whole result: the valid A is dropped along with the
  // 3.
  EXPECT_EQ(readCreativePresets(QStringLiteral(R"([{"name":"A"},3])")), Json::array());
  EXPECT_EQ(readCreativePresets(QStringLiteral("{oops")), Json::array());
  EXPECT_EQ(readCreativePresets(QStringLiteral(R"({"name":"A"})")), Json::array());
}

TEST(CreativePresets, ApplyingClampsAndRefillsShotsAsTheCountNeeds) {
  // Three shots, so they fit only a preset whose count is 3. The first prompt is a number to show
  // that kept values come out as text.
  const Json ownShots = Json::array({Json{{"title", "t"}, {"prompt", 5}}, Json{{"title", "u"}, {"prompt", "p"}},
                                     Json{{"title", "v"}, {"prompt", "q"}}});
  struct Case {
    const char* name;
    Json preset;
    int count;
    bool ownShotsKept;
  } cases[] = {
      {"count 9 applies as 7 with fresh ideas", Json{{"scene", 4}, {"count", 9}, {"shots", ownShots}}, 7, false},
      {"no count applies as 5", Json{{"scene", 4}, {"shots", ownShots}}, 5, false},
      {"matching shots are kept, values as text", Json{{"scene", 4}, {"count", 3}, {"shots", ownShots}}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresetsFixture f;
    // The presets below name neither constraints nor a stage, so both values must survive the
    // apply.
    f.host.s.sceneConstraints = QStringLiteral("kept");
    f.host.s.stage = 3;
    testing::runTask(f.presets.applyPreset(c.preset));
    EXPECT_EQ(f.host.s.count, c.count);
    EXPECT_EQ(f.host.s.scene, 4);
    if (c.ownShotsKept) {
      EXPECT_EQ(f.host.s.shots[0]["prompt"], "5");
    } else {
      // Three shots fit neither 7 nor 5, so the preset's own are dropped and the ideas for scene 4
      // fill the whole count.
      EXPECT_EQ(f.host.s.shots, shotIdeas(c.count, "Desk / tech", false));
    }
    EXPECT_EQ(f.host.s.sceneConstraints, QStringLiteral("kept"));
    EXPECT_EQ(f.host.s.stage, 3);
    EXPECT_EQ(f.host.prefs->values.value("image_provider"), QVariant(QStringLiteral("gemini")));
    EXPECT_EQ(f.host.storedDraft()["count"], c.count);
  }
}

TEST(CreativePresets, HashtagsAreSentOnlyForAListAndTheToastShowsAlsoAfterAFailure) {
  struct Case {
    const char* name;
    Json preset;
    bool sent;
    bool replyFails;
  } cases[] = {
      {"an empty list is sent", Json{{"custom_tags", Json::array()}}, true, false},
      {"no list sends nothing", Json{{"name", "x"}}, false, false},
      {"a failed PATCH still applies", Json{{"custom_tags", Json::array({"#a"})}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresetsFixture f;
    // The fake host records a request before it looks for the reply, so the failing PATCH still
    // counts as sent below.
    if (c.replyFails) f.host.replies.erase("PATCH /caption/settings");
    testing::runTask(f.presets.applyPreset(c.preset));
    ASSERT_EQ(f.host.requests.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(f.host.requests[0].body, (Json{{"custom_tags", c.preset["custom_tags"]}}));
    }
    EXPECT_EQ(f.host.notices.back(), QStringLiteral("Creative preset applied."));
    // After a failed PATCH both are present: the error in its field and the notice that the preset
    // was applied.
    EXPECT_EQ(f.host.h.error.isEmpty(), !c.replyFails);
  }
}

}  // namespace
}  // namespace korvel
