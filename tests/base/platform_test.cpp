#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/platform/standard_folders.h"

#include "support/async.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

// Both stores must behave alike, so callers can be tested on the memory one.
class PreferenceStores : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "settings") {
      store = std::make_unique<SettingsPreferenceStore>(dir.filePath("prefs.ini"));
    } else {
      store = std::make_unique<testing::MemoryPreferenceStore>();
    }
  }
  QTemporaryDir dir;
  std::unique_ptr<PreferenceStore> store;
};

TEST_P(PreferenceStores, KeepValueTypesAndRefuseOtherTypedReads) {
  EXPECT_TRUE(runTask(store->setString("account.ab.server", "http://127.0.0.1:8787")));
  EXPECT_TRUE(runTask(store->setString("digits", "5")));
  EXPECT_TRUE(runTask(store->setBool("flag", false)));
  EXPECT_TRUE(runTask(store->setInt("count", 12)));
  EXPECT_TRUE(runTask(store->setDouble("ratio", 2.0)));
  EXPECT_TRUE(runTask(store->setStringList("list", {"a", "b"})));

  EXPECT_EQ(store->getString("account.ab.server"), "http://127.0.0.1:8787");
  EXPECT_EQ(store->getBool("flag"), false);
  EXPECT_EQ(store->getInt("count"), 12);
  EXPECT_EQ(store->getDouble("ratio"), 2.0);
  EXPECT_EQ(store->getStringList("list"), QStringList({"a", "b"}));
  // A text "5" is not an integer, and an integer is not a double.
  EXPECT_FALSE(store->getInt("digits"));
  EXPECT_FALSE(store->getDouble("count"));
  EXPECT_FALSE(store->getString("flag"));
  EXPECT_FALSE(store->containsKey("missing"));
  EXPECT_EQ(store->getKeys().size(), 6);

  EXPECT_TRUE(runTask(store->remove("count")));
  EXPECT_FALSE(store->containsKey("count"));
}

INSTANTIATE_TEST_SUITE_P(Stores, PreferenceStores, ::testing::Values("settings", "memory"));

TEST(SettingsPreferenceStore, ValuesSurviveAReopen) {
  QTemporaryDir dir;
  const QString path = dir.filePath("prefs.ini");
  {
    SettingsPreferenceStore store(path);
    runTask(store.setInt("batch_submissions_v1", 3));
    runTask(store.setString("quote", "say \"hi\"\n[x]=y"));
  }
  SettingsPreferenceStore again(path);
  EXPECT_EQ(again.getInt("batch_submissions_v1"), 3);
  EXPECT_EQ(again.getString("quote"), "say \"hi\"\n[x]=y");
}

TEST(PlatformPlugins, MissingRegistrationIsAClearError) {
  PlatformPlugins::instance().clear();
  EXPECT_THROW(PlatformPlugins::instance().preferences(), MissingPlugin);
  testing::ScopedMemoryPlatform platform;
  EXPECT_EQ(PlatformPlugins::instance().preferences().get(), platform.preferences.get());
  EXPECT_TRUE(QDir(PlatformPlugins::instance().folders()->applicationSupport()).exists());
}

TEST(MemorySecureStore, LockedStoreFailsOnlyReadsThatMayNotPrompt) {
  testing::MemorySecureStore store;
  runTask(store.write("Korvel Account", "session", "token"));
  store.locked = true;
  EXPECT_THROW(runTask(store.read("Korvel Account", "session", {.allowPrompt = false})), SecureStoreError);
  EXPECT_EQ(runTask(store.read("Korvel Account", "session")), QByteArray("token"));
  runTask(store.remove("Korvel Account", "session"));
  EXPECT_FALSE(runTask(store.read("Korvel Account", "session")));
}

Task<bool> reportLocked(int* calls) {
  ++*calls;
  co_return true;
}

TEST(SystemSecureStore, AReadThatMayNotPromptFailsOnALockedKeychainWithoutAskingIt) {
  int calls = 0;
  SystemSecureStore store([&calls] { return reportLocked(&calls); });
  EXPECT_THROW(runTask(store.read("Korvel Account", "session", {.allowPrompt = false})), SecureStoreError);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace korvel
