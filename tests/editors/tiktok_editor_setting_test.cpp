// The editor choice: false until loaded, shown at once when turned, a refused write undone.
#include "editors/tiktok_editor_setting.h"

#include "base/api_exception.h"
#include "base/completer.h"
#include "cloud/preference_scope.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::MemoryPreferenceStore;
using testing::PendingTask;
using testing::processEvents;
using testing::runTask;

// A store whose writes wait for the test and then answer `accept`.
class HeldStore final : public PreferenceStore {
 public:
  // A write that is still held or was refused does not show here, because write inserts its key
  // only after release and acceptance. An absent key gives an invalid QVariant.
  QVariant get(const QString& key) const override { return values.value(key); }
  QSet<QString> getKeys() const override { return QSet<QString>(values.keyBegin(), values.keyEnd()); }
  Task<bool> remove(QString key) override {
    values.remove(key);
    co_return true;
  }
  QHash<QString, QVariant> values;
  // The gate for writes: until the test completes it, a write stays suspended and the task that
  // awaits it stays pending.
  Completer<void> release;
  bool accept = true;

 protected:
  // accept is read after the wait, so its value at release decides. A refused write answers false
  // without throwing and leaves values as it was.
  Task<bool> write(QString key, QVariant value) override {
    co_await release.wait();
    if (accept) values.insert(key, value);
    co_return accept;
  }
};

// The lambda keeps its own shared_ptr, so the store lives as long as the setting can still ask for
// it.
std::shared_ptr<TiktokEditorSetting> settingOver(std::shared_ptr<PreferenceStore> store) {
  return std::make_shared<TiktokEditorSetting>([store] { return store; });
}

TEST(TiktokEditorSetting, LoadReadsTheStoredValueAndAbsentIsFalse) {
  auto store = std::make_shared<MemoryPreferenceStore>();
  auto setting = settingOver(store);
  EXPECT_FALSE(setting->enabled());
  runTask(setting->load());
  EXPECT_FALSE(setting->enabled());
  runTask(store->setBool(QString::fromLatin1(kTiktokEditorKey), true));
  // The spy starts after the first load, so the single signal counted below is the turn from false
  // to true.
  QSignalSpy changed(setting.get(), &TiktokEditorSetting::changed);
  runTask(setting->load());
  EXPECT_TRUE(setting->enabled());
  EXPECT_EQ(changed.count(), 1);

  // The home passes the preferences it has just opened.
  auto other = std::make_shared<MemoryPreferenceStore>();
  // The provider still returns the first store, which holds true. Reading false here proves that
  // the store passed as an argument was used instead.
  runTask(setting->load(other));
  EXPECT_FALSE(setting->enabled());
}

TEST(TiktokEditorSetting, AFailedReadKeepsTheValue) {
  // The provider itself throws, so the load fails before it has a store to read from.
  auto setting = std::make_shared<TiktokEditorSetting>([]() -> std::shared_ptr<PreferenceStore> {
    throw ApiException("locked");
  });
  QSignalSpy changed(setting.get(), &TiktokEditorSetting::changed);
  runTask(setting->load());
  EXPECT_FALSE(setting->enabled());
  EXPECT_EQ(changed.count(), 0);
}

TEST(TiktokEditorSetting, SetEnabledShowsAtOnceThenStores) {
  auto store = std::make_shared<HeldStore>();
  auto setting = settingOver(store);
  QSignalSpy changed(setting.get(), &TiktokEditorSetting::changed);
  PendingTask<void> turning(setting->setEnabled(true));
  processEvents();
  EXPECT_TRUE(setting->enabled()) << "before the write";
  EXPECT_EQ(changed.count(), 1);
  // Still pending, because the write waits on release. The value already shown is not in the store
  // yet.
  EXPECT_FALSE(turning.done());
  store->release.complete();
  processEvents();
  ASSERT_TRUE(turning.done() && !turning.failed());
  EXPECT_EQ(store->values.value(QString::fromLatin1(kTiktokEditorKey)), QVariant(true));
}

TEST(TiktokEditorSetting, ARefusedWriteReturnsToTheStoredValueAndFails) {
  auto store = std::make_shared<HeldStore>();
  store->accept = false;
  auto setting = settingOver(store);
  PendingTask<void> turning(setting->setEnabled(true));
  processEvents();
  EXPECT_TRUE(setting->enabled());
  // The write now answers false. Nothing was stored, so the value to return to is the false of an
  // absent key.
  store->release.complete();
  processEvents();
  ASSERT_TRUE(turning.done());
  EXPECT_TRUE(turning.failed());
  EXPECT_FALSE(setting->enabled()) << "the switch shows what the next start will read";
}

TEST(TiktokEditorSetting, ALoadDuringAWriteDoesNotUndoTheTurn) {
  auto store = std::make_shared<HeldStore>();
  auto setting = settingOver(store);
  PendingTask<void> turning(setting->setEnabled(true));
  // The write is still held and the store is empty, so a load that took the stored value now would
  // turn the setting back to false.
  runTask(setting->load());
  EXPECT_TRUE(setting->enabled());
  store->release.complete();
  processEvents();
  EXPECT_TRUE(setting->enabled());
}

TEST(TiktokEditorSetting, AnAccountSwitchGivesAFreshFalseSettingUntilLoaded) {
  testing::ScopedMemoryPlatform platform;
  KorvelPreferenceScope::activate(QStringLiteral("first-account"));
  auto first = TiktokEditorSetting::instance();
  EXPECT_EQ(TiktokEditorSetting::instance(), first);
  runTask(first->setEnabled(true));
  EXPECT_TRUE(first->enabled());

  KorvelPreferenceScope::activate(QStringLiteral("second-account"));
  auto second = TiktokEditorSetting::instance();
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->enabled());

  // The true written for this account is still stored, but it shows only after load has read it.
  KorvelPreferenceScope::activate(QStringLiteral("first-account"));
  auto again = TiktokEditorSetting::instance();
  EXPECT_FALSE(again->enabled()) << "false until load";
  runTask(again->load());
  EXPECT_TRUE(again->enabled());
  // The active account is global state, so it is cleared before the next test runs.
  KorvelPreferenceScope::reset();
}

}  // namespace
}  // namespace korvel
