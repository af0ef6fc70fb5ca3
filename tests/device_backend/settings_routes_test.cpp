/*
 * Exercises the caption settings and creator profile routes through KorvelApi clients backed by
 * in-process libraries. For settings, PATCH is a local edit stamped from the clock, while POST
 * carries another device's value and is stored only if it orders after the present one. The tests
 * read results from the library state and use commit counts to tell a write from a no-op.
 * exchange() joins the two routes into a sync round, and a round with no commits means both sides
 * have settled. The profile test swaps in FakeProfile, which counts loads and merges.
 */
#include "device_backend/network_fixture.h"

#include "api/korvel_api.h"
#include "device_backend/caption_rules.h"
#include "device_backend/sync_routes.h"

#include "support/fake_clock.h"

#include <random>

namespace korvel {
namespace {

using testing::runTask;

// Two libraries, A and B, each behind its own client, with a clock that only moves when told.
class SettingsRoutesTest : public testing::NetworkFixture {
 protected:
  // Edits are stamped 1'000 at the start, above the small stored times most cases use. The clock
  // is declared before scopedClock, which is built from it.
  testing::FakeClock clock{std::chrono::milliseconds(1'000)};
  testing::ScopedAppClock scopedClock{clock};
  std::shared_ptr<KorvelApi> apiA = client(sender);
  std::shared_ptr<KorvelApi> apiB = client(receiver);
  int commitsA = 0, commitsB = 0;

  void SetUp() override {
    countCommits(*sender, commitsA);
    countCommits(*receiver, commitsB);
  }

  static std::shared_ptr<KorvelApi> client(std::shared_ptr<MobileKorvel> library) {
    auto api = KorvelApi::create(
        {.base = "http://127.0.0.1:9", .token = "", .fingerprint = std::nullopt, .diagnostics = nullptr});
    // With a local store set, requests are answered from this library, which is how the tests can
    // check them against its state.
    api->localStore = std::move(library);
    return api;
  }
  // The gate keeps a reference to the counter, so the counter must outlive the library's use of
  // the gate.
  static void countCommits(MobileKorvel& library, int& count) {
    // The outer lambda is an ordinary function, so the count rises as soon as the gate is called.
    // The inner coroutine lambda captures nothing, because its closure is gone once the return
    // statement ends, while its task may run later.
    std::function<Task<>()> gate = [&count]() -> Task<> {
      ++count;
      return []() -> Task<> { co_return; }();
    };
    MobileKorvelProbe::gateCommits(library, gate);
  }
  static Json settings(const std::shared_ptr<KorvelApi>& api) { return runTask(api->get("/caption/settings")); }
  static Json patch(const std::shared_ptr<KorvelApi>& api, Json body) {
    return runTask(api->patch("/caption/settings", std::move(body)));
  }
  static Json receive(const std::shared_ptr<KorvelApi>& api, Json body) {
    return runTask(api->post("/caption/settings", std::move(body)));
  }
  // Reads the section directly, past the routes, so a reply can be compared with what was really
  // kept.
  static Json stored(MobileKorvel& library) { return library.state[device_section::kCaptionSettings]; }
  // Absent presets and empty presets look the same here; a test that needs the difference must
  // check for the key itself. The check also matters because indexing a const Json with a missing
  // key is not allowed.
  static Json presets(const Json& s) { return s.contains("tag_bank") ? s["tag_bank"] : Json::array(); }

  // One exchange round as the sync driver runs it: the higher value goes to the lower side.
  // Answers the number of commits it caused.
  int exchange() {
    const int before = commitsA + commitsB;
    // Both sides are read before either is written, so one round moves at most one value in one
    // direction.
    const Json a = settings(apiA), b = settings(apiB);
    // Positive means A's value orders higher and is sent to B, negative the reverse; on zero
    // nothing is sent.
    const int order = CaptionRules::compareSettings(a, b);
    if (order > 0) receive(apiB, a);
    if (order < 0) receive(apiA, b);
    return commitsA + commitsB - before;
  }
};

TEST_F(SettingsRoutesTest, ALocalEditNormalisesTheTagsAndKeepsOrClearsThePresets) {
  // A library without stored settings answers with time 0, so a stamped edit orders after it.
  EXPECT_EQ(settings(apiA), Json::parse(R"({"custom_tags":[],"updated":0})"));
  struct Case {
    const char* name;
    Json body;
    std::optional<Json> tags;      // none: refused
    std::optional<Json> presets;   // the stored presets after the edit
    std::string refusal;
  };
  const Json bank = Json::array({"#one", "#two"});
  // The presets follow three rules: a body without the key keeps them, null or an empty list
  // clears them, and a list replaces them. The hashtags have no such keep rule: a body that leaves
  // them out empties them, as "no tags" and "presets set" show. Of "#A" and "#a" the first
  // spelling stays.
  const Case cases[] = {
      {"three tags", {{"custom_tags", {"a", "b", "c"}}}, std::nullopt, bank,
       "Choose at most two universal custom hashtags."},
      {"tag not text", {{"custom_tags", {1}}}, std::nullopt, bank, "Custom hashtags must be text."},
      {"bad preset", {{"custom_tags", Json::array()}, {"tag_bank", {"no spaces allowed"}}}, std::nullopt, bank,
       "Use one hashtag per slot, with letters, numbers or underscores (40 characters maximum)."},
      {"hash added", {{"custom_tags", {"glow"}}}, Json::array({"#glow"}), bank, ""},
      {"case repeat", {{"custom_tags", {"#A", "#a"}}}, Json::array({"#A"}), bank, ""},
      {"no tags", Json::object(), Json::array(), bank, ""},
      {"presets null", {{"custom_tags", {"x"}}, {"tag_bank", nullptr}}, Json::array({"#x"}), Json::array(), ""},
      {"presets empty", {{"custom_tags", {"x"}}, {"tag_bank", Json::array()}}, Json::array({"#x"}), Json::array(), ""},
      {"presets set", {{"tag_bank", {"new"}}}, Json::array(), Json::array({"#new"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same value, with time 7 well below the clock, so an accepted edit
    // must show 1'000.
    sender->state[device_section::kCaptionSettings] = {{"custom_tags", {"#keep"}}, {"tag_bank", bank}, {"updated", 7}};
    const int commits = commitsA;
    try {
      const Json reply = patch(apiA, c.body);
      // A case without expected tags must throw, so getting here with one means the bad edit was
      // accepted.
      ASSERT_TRUE(c.tags) << reply.dump();
      EXPECT_EQ(reply, stored(*sender));
      EXPECT_EQ(reply["custom_tags"], *c.tags);
      EXPECT_EQ(presets(reply), *c.presets);
      EXPECT_EQ(reply["updated"], 1'000);
      EXPECT_EQ(commitsA, commits + 1);
    } catch (const ApiException& e) {
      ASSERT_FALSE(c.tags);
      EXPECT_EQ(e.message(), c.refusal);
      // A refused local edit carries no status code, unlike a refused received value, which
      // carries 422.
      EXPECT_FALSE(e.statusCode());
      EXPECT_EQ(stored(*sender)["custom_tags"], Json::array({"#keep"}));
      // The refusal must come before the commit, leaving the stored value as it was.
      EXPECT_EQ(commitsA, commits);
    }
  }

  // A clock behind the stored time still moves it on.
  sender->state[device_section::kCaptionSettings] = {{"custom_tags", Json::array()}, {"updated", 5'000}};
  // The clock reads 1'000 but the stored time is 5'000, so the edit gets 5'000 + 1. Otherwise the
  // newer edit would order before the value it replaced and lose in an exchange.
  EXPECT_EQ(patch(apiA, {{"custom_tags", {"x"}}})["updated"], 5'001);
}

TEST_F(SettingsRoutesTest, AReceivedValueWinsOnlyWhenItOrdersAfterTheStoredOne) {
  const Json current = {{"custom_tags", {"#m"}}, {"tag_bank", {"#p"}}, {"updated", 50}};
  struct Case {
    const char* name;
    Json body;
    bool wins;
  };
  // Time decides first: 49 loses to 50 even with later tags. On equal times the tags decide, so
  // "#a" loses to the stored "#m" and "#z" wins.
  const Case cases[] = {
      {"older", {{"custom_tags", {"#z"}}, {"tag_bank", {"#p"}}, {"updated", 49}}, false},
      {"the same", current, false},
      {"same time, earlier tags", {{"custom_tags", {"#a"}}, {"tag_bank", {"#p"}}, {"updated", 50}}, false},
      {"same time, later tags", {{"custom_tags", {"#z"}}, {"tag_bank", {"#p"}}, {"updated", 50}}, true},
      {"newer", {{"custom_tags", Json::array()}, {"tag_bank", Json::array()}, {"updated", 51}}, true},
      {"no time counts as 0", {{"custom_tags", {"#z"}}, {"tag_bank", {"#p"}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sender->state[device_section::kCaptionSettings] = current;
    const int commits = commitsA;
    const Json reply = receive(apiA, c.body);
    // The reply is the value held after the request, so a sender that lost gets the winning
    // settings back.
    EXPECT_EQ(reply, stored(*sender));
    EXPECT_TRUE(korvelValuesEqual(reply, c.wins ? c.body : current)) << reply.dump();
    // A losing or identical value must cause no commit, or exchange() could not fall to zero once
    // the sides agree.
    EXPECT_EQ(commitsA, commits + (c.wins ? 1 : 0));
  }

  // A time that is not a non-negative integer is refused before anything is written.
  for (const Json& updated : {Json("51"), Json(51.5), Json(-1), Json(true)}) {
    SCOPED_TRACE(updated.dump());
    sender->state[device_section::kCaptionSettings] = current;
    try {
      receive(apiA, {{"custom_tags", {"#z"}}, {"updated", updated}});
      // Records the failure without ending the test, so the state check below and the remaining
      // times still run.
      ADD_FAILURE() << "accepted";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), "Invalid caption settings.");
      EXPECT_EQ(e.statusCode(), 422);
    }
    EXPECT_EQ(stored(*sender), current);
  }
}

TEST_F(SettingsRoutesTest, PresetsReachADeviceThatNeverHadThem) {
  // A has presets; B never had any and edits its hashtags later.
  patch(apiA, {{"custom_tags", {"a1"}}, {"tag_bank", {"saved"}}});
  // A's edit is stamped 1'000 and B's 2'000, so B's value orders higher although it has no
  // presets.
  clock.advance(std::chrono::seconds(1));
  patch(apiB, {{"custom_tags", {"b1"}}});
  ASSERT_FALSE(stored(*receiver).contains("tag_bank"));

  // B's hashtags reach A, but the missing preset key does not wipe A's presets. A then holds the
  // fuller value, and the next round carries the presets back to B.
  exchange();
  EXPECT_EQ(stored(*sender)["custom_tags"], Json::array({"#b1"}));
  EXPECT_EQ(presets(stored(*sender)), Json::array({"#saved"}));
  exchange();
  EXPECT_EQ(exchange(), 0);
  EXPECT_EQ(stored(*receiver)["custom_tags"], Json::array({"#b1"}));
  EXPECT_EQ(presets(stored(*receiver)), Json::array({"#saved"}));
}

TEST_F(SettingsRoutesTest, TwoDevicesExchangingSettingsAgreeWithinTwoRounds) {
  // The fixed seed gives the same trials on each run, so a failing trial number can be reproduced.
  std::mt19937 random(3118);
  const std::vector<Json> tagChoices = {Json::array(), Json::array({"#a"}), Json::array({"#b"}),
                                        Json::array({"#a", "#b"})};
  // No value leaves the key out, as on a device that never had presets, while an empty list stands
  // for presets that were cleared.
  const std::vector<std::optional<Json>> bankChoices = {std::nullopt, Json::array(), Json::array({"#p"}),
                                                        Json::array({"#q", "#r"})};
  const auto pick = [&random](const auto& list) { return list[random() % list.size()]; };
  const auto randomSettings = [&] {
    // Times are 0, 500 or 1'000. So few values make ties between the two sides common, and the
    // highest equals the clock, which this test never advances.
    Json s = {{"custom_tags", pick(tagChoices)}, {"updated", std::int64_t(random() % 3) * 500}};
    if (const auto bank = pick(bankChoices)) s["tag_bank"] = *bank;
    return s;
  };
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    for (MobileKorvel* library : {sender.get(), receiver.get()}) {
      // About one library in four starts without the section and answers with the defaults.
      if (random() % 4 == 0)
        library->state.erase(device_section::kCaptionSettings);
      else
        library->state[device_section::kCaptionSettings] = randomSettings();
    }
    // Local edits on either side, sometimes at the same clock reading as a stored time.
    for (const auto& api : {apiA, apiB}) {
      if (random() % 3 != 0) continue;
      Json edit = {{"custom_tags", pick(tagChoices)}};
      if (const auto bank = pick(bankChoices)) edit["tag_bank"] = *bank;
      patch(api, edit);
    }
    exchange();
    exchange();
    // The first round may hand over the winner and the second may return presets it lacked; a
    // third commit would mean the sides keep overwriting each other.
    EXPECT_EQ(exchange(), 0);
    const Json a = settings(apiA), b = settings(apiB);
    EXPECT_EQ(a["custom_tags"], b["custom_tags"]);
    EXPECT_EQ(presets(a), presets(b));
  }
}

// ---- Creator profile ----

class FakeProfile final : public device_routes::DeviceCreatorProfile {
 public:
  // One group at revision 1, so a received revision 2 replaces it and revision 1 would not.
  Json stored = {{"version", 1}, {"groups", {{"bio", {{"revision", 1}, {"value", "old"}}}}}};
  int loads = 0, merges = 0;
  Task<> load() override {
    ++loads;
    co_return;
  }
  Task<> merge(Json received) override {
    ++merges;
    for (auto& [name, group] : received["groups"].items())
      if (group["revision"] > stored["groups"][name]["revision"]) stored["groups"][name] = group;
    co_return;
  }
  Json envelope() const override { return stored; }
  Json summary() const override { return {{"version", 1}, {"digest", "d"}}; }
};

TEST_F(SettingsRoutesTest, TheProfileRouteLoadsThenMergesOrAnswers) {
  EXPECT_THROW(runTask(apiA->get("/creator/profile")), ApiException);  // no profile installed
  auto profile = std::make_shared<FakeProfile>();
  // The lambda shares ownership, so the route works on the same object whose counters the test
  // reads.
  device_routes::setDeviceCreatorProfile([profile] { return profile; });

  EXPECT_EQ(runTask(apiA->get("/creator/profile", KorvelQuery{{"summary", "1"}})), profile->summary());
  EXPECT_EQ(runTask(apiA->get("/creator/profile")), profile->stored);
  const Json newer = {{"version", 1}, {"groups", {{"bio", {{"revision", 2}, {"value", "new"}}}}}};
  // PATCH answers with the stored profile even though the body has a higher revision; only the
  // POST below merges it.
  EXPECT_EQ(runTask(apiA->patch("/creator/profile", newer))["groups"]["bio"]["value"], "old");
  EXPECT_EQ(profile->merges, 0);
  EXPECT_EQ(runTask(apiA->post("/creator/profile", newer))["groups"]["bio"]["value"], "new");
  EXPECT_EQ(profile->merges, 1);
  // Two GETs, one PATCH and one POST, each loading once. The first GET came before the profile was
  // installed and is not counted.
  EXPECT_EQ(profile->loads, 4);
  // The installed profile is not tied to the fixture, so leaving it would break a later test that
  // expects none, including the first check here on a repeated run.
  device_routes::setDeviceCreatorProfile(nullptr);
}

}  // namespace
}  // namespace korvel
