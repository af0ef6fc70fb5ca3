/*
 * Checks the preference stores, the copies kept aside, the plugin registry and the secure stores
 * against real files in temporary folders and objects in memory. Store changes are tasks, driven
 * here by runTask or PendingTask, while the preference getters answer directly. The reopen tests
 * end one store's scope before opening the next on the same path, which tells what reached the
 * disk from what was only in memory. The plugin registry is one object shared by the whole
 * process, so its test clears it first.
 */
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/platform/standard_folders.h"

#include "support/async.h"
#include "support/memory_platform.h"

#include "base/json.h"
#include "base/text_units.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

// Both stores must behave alike, so callers can be tested on the memory one.
class PreferenceStores : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The parameter is a C string; wrapping it in std::string compares the text, where == on two
    // pointers would compare addresses.
    if (std::string(GetParam()) == "settings") {
      store = std::make_unique<SettingsPreferenceStore>(dir.filePath("prefs.ini"));
    } else {
      store = std::make_unique<testing::MemoryPreferenceStore>();
    }
  }
  // Declared before the store so that it is destroyed after it: members go in reverse order, and
  // the settings store must be gone before the folder with prefs.ini is removed.
  QTemporaryDir dir;
  std::unique_ptr<PreferenceStore> store;
};

TEST_P(PreferenceStores, KeepValueTypesAndRefuseOtherTypedReads) {
  EXPECT_TRUE(runTask(store->setString("account.ab.server", "http://127.0.0.1:8787")));
  EXPECT_TRUE(runTask(store->setString("digits", "5")));
  EXPECT_TRUE(runTask(store->setBool("flag", false)));
  EXPECT_TRUE(runTask(store->setInt("count", 12)));
  // 2.0 has no fraction, so this checks that a whole number stored as a double is still read as
  // one.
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
  // Six keys were set above; neither the refused reads nor the lookup of a missing key may have
  // added one.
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
    // Quotes, a line break, brackets and an equals sign have a meaning of their own in an INI
    // file; here they must come back as plain text.
    runTask(store.setString("quote", "say \"hi\"\n[x]=y"));
  }
  SettingsPreferenceStore again(path);
  EXPECT_EQ(again.getInt("batch_submissions_v1"), 3);
  EXPECT_EQ(again.getString("quote"), "say \"hi\"\n[x]=y");
}

// A file that cannot be opened reads as empty bytes.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A large value lives in a file of its own: writing it leaves the settings file alone, writing a
// small key leaves the value file alone, and both read back after a reopen. What the settings file
// already held is read as before and moves out at its next write.
TEST(SettingsPreferenceStore, LargeValuesLiveInFilesOfTheirOwn) {
  QTemporaryDir dir;
  const QString path = dir.filePath("prefs.ini");
  // Exactly at the limit, so a value of kLargeValueChars characters already counts as large.
  const QString large(SettingsPreferenceStore::kLargeValueChars, QChar('q'));
  const QString older = QStringLiteral("[") + QString(SettingsPreferenceStore::kLargeValueChars, QChar('o')) + "]";
  QStringList read;
  // No entry is longer than 12 characters, but the 400 together hold 4690, so it is the list as a
  // whole that counts as large.
  for (int i = 0; i < 400; ++i) read << QStringLiteral("activity-%1").arg(i);
  {
    // A settings file as the earlier store wrote it: every value in it, the large one included.
    QSettings earlier(path, QSettings::IniFormat);
    earlier.setValue("account.ab.batch_composer_v1", QString::fromStdString(writeJson(Json(utf8(older)))));
    // Values are stored as JSON text, so the quotes belong to the stored form; the read after the
    // reopen expects the word without them.
    earlier.setValue("small", QStringLiteral("\"kept\""));
  }
  QString valueFiles;
  {
    SettingsPreferenceStore store(path);
    valueFiles = store.valuesFolder();
    EXPECT_EQ(store.getString("account.ab.batch_composer_v1"), older) << "read as before";

    EXPECT_TRUE(runTask(store.setString("account.ab.batch_submissions_v1", large)));
    EXPECT_TRUE(runTask(store.setStringList("korvel_activity_read_v1", read)));
    EXPECT_FALSE(fileBytes(path).contains("qqqq")) << "the settings file never holds the large value";
    EXPECT_FALSE(fileBytes(path).contains("activity-399"));
    const QStringList files = QDir(valueFiles).entryList(QDir::Files);
    // One file for the submissions and one for the activity list. The older composer value has
    // none, because reading it did not move it.
    EXPECT_EQ(files.size(), 2) << files.join(", ").toStdString();

    const QByteArray settingsBefore = fileBytes(path);
    EXPECT_TRUE(runTask(store.setString("account.ab.batch_composer_v1", QStringLiteral("{}"))));
    EXPECT_FALSE(fileBytes(path).contains("oooo")) << "the older large copy is gone at the next write";
    EXPECT_NE(fileBytes(path), settingsBefore);

    const QDateTime valueWritten = QFileInfo(QDir(valueFiles).filePath(files[0])).lastModified();
    EXPECT_TRUE(runTask(store.setInt("count", 7)));
    EXPECT_EQ(QFileInfo(QDir(valueFiles).filePath(files[0])).lastModified(), valueWritten);

    // Written one after another without waiting: the last one stands.
    testing::PendingTask<bool> first(store.setString("account.ab.batch_submissions_v1", large + "1"));
    testing::PendingTask<bool> second(store.setString("account.ab.batch_submissions_v1", large + "2"));
    // Read before either write has been waited for, so the store must answer with the newest value
    // it was given.
    EXPECT_EQ(store.getString("account.ab.batch_submissions_v1"), large + "2") << "seen at once";
    // Both tasks have to end, and both report true, even the first, whose value the second
    // replaced.
    ASSERT_TRUE(second.waitDone() && first.waitDone());
    EXPECT_TRUE(second.value());
    EXPECT_TRUE(first.value());
    EXPECT_TRUE(store.getKeys().contains("korvel_activity_read_v1"));
  }
  {
    SettingsPreferenceStore again(path);
    EXPECT_EQ(again.getString("account.ab.batch_submissions_v1"), large + "2");
    EXPECT_EQ(again.getStringList("korvel_activity_read_v1"), read);
    EXPECT_EQ(again.getString("account.ab.batch_composer_v1"), QStringLiteral("{}"));
    EXPECT_EQ(again.getString("small"), QStringLiteral("kept"));
    EXPECT_EQ(again.getInt("count"), 7);
    EXPECT_TRUE(runTask(again.remove("korvel_activity_read_v1")));
    EXPECT_FALSE(again.containsKey("korvel_activity_read_v1"));
  }
  // Opened once more after the removal: a key dropped from memory but left on disk would show up
  // here.
  SettingsPreferenceStore last(path);
  EXPECT_FALSE(last.containsKey("korvel_activity_read_v1"));
  // The queue's file is left; the composer's small value went back into the settings file.
  EXPECT_EQ(QDir(valueFiles).entryList(QDir::Files).size(), 1);
}

// What a store holds under a key is copied beside it once per content, and the store is not changed.
TEST(SettingsPreferenceStore, AValueIsKeptAsideBesideTheStore) {
  QTemporaryDir dir;
  SettingsPreferenceStore store(dir.filePath("prefs.ini"));
  runTask(store.setString("account.ab.batch_submissions_v1", "[{oops"));
  bool made = false;
  const std::optional<QString> kept = keepPreferenceAside(store, "account.ab.batch_submissions_v1", &made);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(made);
  EXPECT_EQ(QFileInfo(*kept).absolutePath(), QDir(dir.filePath("Set aside")).absolutePath());
  EXPECT_EQ(fileBytes(*kept), QByteArray("[{oops"));
  // made is still true from the first call, so the second must write false into it. The same
  // content under the same key gives the same path back.
  EXPECT_EQ(keepPreferenceAside(store, "account.ab.batch_submissions_v1", &made), kept);
  EXPECT_FALSE(made);
  EXPECT_EQ(store.getString("account.ab.batch_submissions_v1"), "[{oops");
  EXPECT_FALSE(keepPreferenceAside(store, "missing"));
}

TEST(PlatformPlugins, MissingRegistrationIsAClearError) {
  // Registrations outlive a single test, so one left by an earlier test would hide the missing
  // plugin.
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
  // The default options allow a prompt, so the locked store still answers here; with allowPrompt =
  // false the same read throws.
  EXPECT_EQ(runTask(store.read("Korvel Account", "session")), QByteArray("token"));
  runTask(store.remove("Korvel Account", "session"));
  EXPECT_FALSE(runTask(store.read("Korvel Account", "session")));
}

// Lock probe for the store below: true means locked, and the counter shows how often it ran. The
// int must outlive the task, which keeps the pointer.
Task<bool> reportLocked(int* calls) {
  ++*calls;
  co_return true;
}

TEST(SystemSecureStore, AReadThatMayNotPromptFailsOnALockedKeychainWithoutAskingIt) {
  int calls = 0;
  // The lambda hands on the task of a plain function instead of being a coroutine itself, so the
  // task does not depend on the lambda's captures staying alive.
  SystemSecureStore store([&calls] { return reportLocked(&calls); });
  EXPECT_THROW(runTask(store.read("Korvel Account", "session", {.allowPrompt = false})), SecureStoreError);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace korvel
