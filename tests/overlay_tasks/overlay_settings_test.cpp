/*
 * Exercises the overlay settings over a file-backed store whose writes can be held or refused,
 * then the server check for callout composition. A setting writes through the account-scoped
 * preferences into GatedStore and takes its new value after the store confirms it. The fixture
 * activates account "a", so keys land under "account.a.". The composition test uses a local fake
 * HTTP server and none of that store state.
 */
#include "overlay_tasks/overlay_settings.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/platform/platform_plugins.h"
#include "base/state_exception.h"
#include "support/async.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// A settings file in a temporary folder whose writes a test can hold or refuse.
class GatedStore final : public PreferenceStore {
 public:
  // Relies on dir_ being declared before inner_: members are initialised in declaration order, and
  // the path needs the folder to exist.
  GatedStore() : inner_(std::make_shared<SettingsPreferenceStore>(dir_.filePath("prefs.ini"))) {}

  QVariant get(const QString& key) const override { return inner_->get(key); }
  QSet<QString> getKeys() const override { return inner_->getKeys(); }
  Task<bool> remove(QString key) override { return inner_->remove(std::move(key)); }

  bool holding = false;
  std::deque<bool> refuse;  // per later write, in order: true refuses it
  std::vector<QString> written;  // "key=value" of every write the store took

  // Opens the gates held at this moment. They are moved out first because a write that resumes may
  // let another one start, and that one appends to gates_ while the loop is running. Writes held
  // after the call need another release.
  void release() {
    auto gates = std::move(gates_);
    gates_.clear();
    for (auto& gate : gates) gate.complete();
  }
  std::size_t held() const { return gates_.size(); }

 protected:
  Task<bool> write(QString key, QVariant value) override {
    // The verdict is taken on entry, before the gate, so refuse matches the order in which writes
    // arrive, not the order in which they are released. With the queue empty, a write is accepted.
    const bool refused = !refuse.empty() && refuse.front();
    if (!refuse.empty()) refuse.pop_front();
    if (holding) {
      Completer<void> gate;
      // The copy in gates_ shares its state with the local gate, so completing it there wakes this
      // coroutine.
      gates_.push_back(gate);
      co_await gate.wait();
    }
    if (refused) co_return false;
    written.push_back(key + "=" + value.toString());
    // Booleans keep their type in the file; other values are stored as text.
    if (value.typeId() == QMetaType::Bool) co_return co_await inner_->setBool(key, value.toBool());
    co_return co_await inner_->setString(key, value.toString());
  }

 private:
  QTemporaryDir dir_;
  std::shared_ptr<SettingsPreferenceStore> inner_;
  std::vector<Completer<void>> gates_;
};

class OverlaySettingsTest : public ::testing::Test {
 protected:
  // The preference scope and the plugin registry are global and outlive a fixture, so state left
  // from an earlier test is cleared before this store goes in.
  void SetUp() override {
    KorvelPreferenceScope::reset();
    PlatformPlugins::instance().setPreferences(store);
    KorvelPreferenceScope::activate(QStringLiteral("a"));
  }
  void TearDown() override {
    KorvelPreferenceScope::reset();
    PlatformPlugins::instance().clear();
  }
  // Seeds a value for the active account. Holding is switched off because runTask would otherwise
  // wait on a gate that nobody opens, and it stays off afterwards. Clearing written leaves the
  // test with its own writes alone.
  void put(const char* key, const QString& value) {
    store->holding = false;
    runTask(korvelPreferences()->setString(key, value));
    store->written.clear();
  }

  std::shared_ptr<GatedStore> store = std::make_shared<GatedStore>();
};

TEST_F(OverlaySettingsTest, StoredEnginesOutsideTheChoicesReadAsOne) {
  struct Case {
    std::optional<QString> stored;
    int engine;
  };
  // "2" and "3" are numbers but not offered engines, so they fall back to 1 just like "abc" or a
  // missing key, while 4, 11 and 12 are kept.
  const Case cases[] = {{"3", 1}, {"2", 1}, {"abc", 1}, {"", 1}, {std::nullopt, 1}, {"12", 12}, {"11", 11}, {"4", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)").toStdString());
    if (c.stored) put(kOverlayEngineKey, *c.stored);
    else runTask(korvelPreferences()->remove(kOverlayEngineKey));
    OverlayModelSetting setting;
    setting.load();
    EXPECT_EQ(setting.engine(), c.engine);
    EXPECT_EQ(runTask(setting.capturePlacementEngine()), c.engine);
  }
}

// model() is the saved choice and selected() the one in effect. They differ under engine 4 and
// agree again after the switch to 11, because the override never touches the saved model.
TEST_F(OverlaySettingsTest, LandmarkEnginesUseTheDefaultGeminiModel) {
  put(kOverlayModelKey, "gpt-6.2-sol");
  put(kOverlayEngineKey, "4");
  OverlayModelSetting setting;
  setting.load();
  EXPECT_EQ(setting.model(), "gpt-6.2-sol");
  EXPECT_EQ(setting.selected(), "gemini-3.8-flash");
  EXPECT_TRUE(setting.usingLandmarkDefaultModel());
  runTask(setting.setEngine(11));
  EXPECT_EQ(setting.selected(), "gpt-6.2-sol");
  EXPECT_FALSE(setting.usingLandmarkDefaultModel());

  put(kOverlayModelKey, "gpt-7");
  setting.load();
  EXPECT_EQ(setting.model(), "gemini-3.8-flash") << "a model outside the catalogue reads as the default";
  // Version 3 still has a display name although it cannot be chosen.
  EXPECT_EQ(OverlayModelSetting::displayVersion(3), "3.0");
  EXPECT_EQ(OverlayModelSetting::displayVersion(1), "1.0");
  EXPECT_EQ(OverlayModelSetting::displayVersion(4), "2.0");
}

// Two engine writes and a capture are in flight together. The first write, 12, is refused and the
// second, 4, is taken, so the store, the setting, the listener and the capture must all end with 4
// alone.
TEST_F(OverlaySettingsTest, WritesOfOneKindReachTheStoreInCallOrderAndOnlyConfirmedValuesAreSeen) {
  OverlayModelSetting setting;
  setting.load();
  std::vector<int> seen;
  // Reads the engine at the time of the signal, so a signal sent before the value moved would
  // record the old engine.
  QObject::connect(&setting, &OverlayModelSetting::changed, [&] { seen.push_back(setting.engine()); });

  store->holding = true;
  store->refuse = {true, false};
  PendingTask<void> first(setting.setEngine(12));
  PendingTask<void> second(setting.setEngine(4));
  PendingTask<int> captured(setting.capturePlacementEngine());
  EXPECT_EQ(setting.engine(), 1) << "nothing moves before the store answers";
  // One release may not be enough, since the second write can arrive at the gate after the first
  // has been answered. Processing events lets the resumed coroutines run between rounds.
  while (store->held() > 0 || !second.done()) {
    store->release();
    testing::processEvents();
  }
  ASSERT_TRUE(captured.waitDone());
  ASSERT_TRUE(first.failed());
  EXPECT_EQ(first.errorAs<StateException>()->message(), "Could not save the placement engine.");
  EXPECT_FALSE(second.failed());
  EXPECT_EQ(store->written, std::vector<QString>{"account.a.overlay_placement_engine=4"});
  EXPECT_EQ(setting.engine(), 4);
  EXPECT_EQ(seen, std::vector<int>{4}) << "no listener saw the refused 12";
  EXPECT_EQ(captured.value(), 4) << "the capture answers the store after both writes";
}

// A bad choice must throw from the call itself: the returned task is discarded here, so an error
// kept inside it would go unnoticed. The engine check throws std::invalid_argument, the model
// check ApiException.
TEST_F(OverlaySettingsTest, BadChoicesFailBeforeAnythingIsQueued) {
  OverlayModelSetting setting;
  try {
    (void)setting.setEngine(2);
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("Unsupported placement engine"), std::string::npos);
    EXPECT_NE(message.find("version"), std::string::npos);
    EXPECT_NE(message.find('2'), std::string::npos);
  }
  EXPECT_THROW((void)setting.select("gpt-7"), ApiException);
  EXPECT_TRUE(store->written.empty());

  store->refuse = {true};
  PendingTask<void> refused(setting.select("gpt-6.2-sol"));
  ASSERT_TRUE(refused.waitDone());
  EXPECT_EQ(refused.errorAs<StateException>()->message(), "Could not save the model setting.");
  EXPECT_EQ(setting.model(), "gemini-3.8-flash");
  runTask(setting.select("gemini-4-hydrogen"));
  EXPECT_EQ(setting.model(), "gemini-4-hydrogen") << "a refused write stops no later one";

  OverlayPlacementSetting placement;
  placement.load();
  store->refuse = {true};
  PendingTask<void> off(placement.setEnabled());
  ASSERT_TRUE(off.waitDone());
  EXPECT_EQ(off.errorAs<StateException>()->message(), "Could not save the placement setting.");
  EXPECT_FALSE(placement.enabled());
  runTask(placement.setEnabled());
  // A second object loads from the store, which shows that the value was saved and not just held
  // in memory by the first.
  OverlayPlacementSetting reread;
  reread.load();
  EXPECT_TRUE(reread.enabled());
}

// instance() returns the same object until the active account changes. An object obtained earlier
// stays bound to its account, so its late write of 12 goes to "account.a." even though "b" is
// active. The raw store keys are read to see past the scoping.
TEST_F(OverlaySettingsTest, AnAccountSwitchGivesFreshObjectsAndTheOldOneKeepsItsAccount) {
  const std::shared_ptr<OverlayModelSetting> first = OverlayModelSetting::instance();
  EXPECT_EQ(OverlayModelSetting::instance(), first);
  KorvelPreferenceScope::activate(QStringLiteral("b"));
  const std::shared_ptr<OverlayModelSetting> second = OverlayModelSetting::instance();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->engine(), 1);
  runTask(first->setEngine(12));
  EXPECT_EQ(store->get("account.a.overlay_placement_engine").toString(), "12");
  EXPECT_FALSE(store->get("account.b.overlay_placement_engine").isValid());
  EXPECT_NE(OverlayPlacementSetting::instance(), nullptr);
}

TEST(CalloutCompositionSupport, AsksTheProcessorOnlyForTwoPointZero) {
  Json reply;
  int status = 200;
  // Captures reply and status by reference, so one server can give a different answer for each
  // case below.
  testing::FakeHttpServer server{[&](const testing::FakeRequest&) {
    return testing::FakeResponse::json(reply.dump(), status);
  }};
  KorvelApiOptions options;
  options.base = server.base();
  auto api = KorvelApi::create(options);

  // A plan with no version, or with version 1, must pass without a request to the server.
  runTask(ensureCalloutCompositionSupport(api, {{"title", "Lamp"}}));
  runTask(ensureCalloutCompositionSupport(api, {{"callout_composition_version", 1}}));
  EXPECT_TRUE(server.requests().empty());

  struct Case {
    Json reply;
    bool passes;
  };
  // The reply needs a numeric version of at least 2: 2.0 and 3 pass, while 1, the string "2", a
  // missing field and the bare array [2] are refused.
  const Case cases[] = {{{{"callout_composition_version", 1}}, false},
                        {{{"callout_composition_version", "2"}}, false},
                        {Json::object(), false},
                        {Json::array({2}), false},
                        {{{"callout_composition_version", 2.0}}, true},
                        {{{"callout_composition_version", 3}}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    reply = c.reply;
    PendingTask<void> check(ensureCalloutCompositionSupport(api, {{"callout_composition_version", 2}}));
    ASSERT_TRUE(check.waitDone());
    if (c.passes) {
      EXPECT_FALSE(check.failed());
    } else {
      ASSERT_TRUE(check.errorAs<ApiException>());
      EXPECT_EQ(check.errorAs<ApiException>()->message(), kCalloutCompositionUnsupported);
    }
  }
  EXPECT_EQ(server.requests().back().path, "/config");

  // A server error must keep its own status and message. Reporting it as unsupported would make a
  // processor that is offline look like one that lacks the feature.
  status = 503;
  reply = {{"error", "Processor offline."}};
  PendingTask<void> failing(ensureCalloutCompositionSupport(api, {{"callout_composition_version", 2}}));
  ASSERT_TRUE(failing.waitDone());
  ASSERT_TRUE(failing.errorAs<ApiException>());
  EXPECT_EQ(failing.errorAs<ApiException>()->statusCode(), 503);
  EXPECT_NE(failing.errorAs<ApiException>()->message(), kCalloutCompositionUnsupported);
}

}  // namespace
}  // namespace korvel
