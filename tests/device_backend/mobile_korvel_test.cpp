/*
 * Tests how the phone library is opened, committed and forgotten, with a fake keychain and real
 * SQLite files in temporary folders. The restore tests go through the process-wide MobileKorvel
 * instance, which is why their fixture resets it around each test; the library tests open one of
 * their own. Both kinds change state in memory, run or hold a task, and then read the keychain or
 * the database again to see what was really stored. SQL triggers stand in for a failing disk, so a
 * commit can be refused and later let through.
 */
#include "device_backend/mobile_korvel.h"

#include "base/api_exception.h"
#include "base/korvel_regex.h"
#include "base/platform/platform_plugins.h"
#include "device_backend/device_state.h"
#include "device_backend/provider_credentials.h"
#include "runtime/short_lived_worker.h"
#include "store/device_store.h"
#include "store/sqlite_connection.h"

#include "device_backend/fake_credential_store.h"
#include "device_backend/mobile_korvel_probe.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace korvel {

namespace {

using testing::FakeCredentialStore;
using testing::PendingTask;
using testing::runTask;

// Works on the database file through a connection of its own, beside the library's. It can create
// the file, so a test may prepare a table or trigger before the library is first opened; the
// folder has to exist by then.
void sql(const QString& directory, const char* statement) {
  SqliteConnection db(QDir(directory).filePath("korvel.sqlite3"), SqliteConnection::Mode::readWriteCreate);
  db.exec(statement);
}

// SQLite refuses a trigger on a table that does not exist, so a test that blocks the very first
// commit has to create this table itself. IF NOT EXISTS keeps the statement harmless when the
// table is already there.
constexpr const char* kValuesTable =
    "CREATE TABLE IF NOT EXISTS korvel_values (section TEXT NOT NULL, item TEXT NOT NULL, value TEXT NOT NULL, "
    "section_order INTEGER NOT NULL, item_order INTEGER NOT NULL, PRIMARY KEY(section, item))";

// The library instance outlives a single test, so it is reset before and after each one. SetUp
// also puts the fake keychain in place before any restore can read keys.
class RestoreTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  std::shared_ptr<FakeCredentialStore> keychain = std::make_shared<FakeCredentialStore>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();

  void SetUp() override {
    MobileKorvel::resetForTests();
    PlatformPlugins::instance().setSecureStore(keychain);
  }
  void TearDown() override {
    // A test's probe may hold a reference to a local counter. Clearing it here keeps a later
    // worker from calling into a stack frame that has ended.
    setShortLivedWorkerProbe(nullptr);
    MobileKorvel::resetForTests();
  }

  void putItem(const std::string& text) {
    keychain->items[{kKorvelKeychainService, kProviderCredentialsItem}] = QByteArray::fromStdString(text);
  }
  // An empty result means the item is absent, which differs from an item holding empty text; the
  // forget tests rely on that difference.
  std::optional<std::string> item() const {
    auto bytes = keychain->item(kKorvelKeychainService, kProviderCredentialsItem);
    if (!bytes) return std::nullopt;
    return bytes->toStdString();
  }
  QString folder() const { return QDir(platform.folders->documents()).filePath(kDeviceKorvelFolder); }
  // Returns the instance as a LocalImageStore pointer, the form in which it is compared with the
  // store set on an api.
  std::shared_ptr<LocalImageStore> library() const { return MobileKorvel::instance(); }
};

// Zero keychain reads and a missing folder show that restore turns back before its first side
// effect, not merely that it installs nothing.
TEST_F(RestoreTest, ClientOfARemoteWorkspaceIsLeftAlone) {
  api->remoteWorkspace = true;
  runTask(MobileKorvel::restore(api));
  EXPECT_EQ(keychain->reads, 0);
  EXPECT_FALSE(api->localStore);
  EXPECT_FALSE(MobileKorvel::instance());
  EXPECT_FALSE(QDir(folder()).exists());
}

TEST_F(RestoreTest, InstallsTheLibraryWithNormalisedKeysAndWritesThemOnce) {
  putItem(R"({"gemini":"g-key","scrape":"s-key"})");
  runTask(MobileKorvel::restore(api));
  auto instance = MobileKorvel::instance();
  ASSERT_TRUE(instance);
  EXPECT_EQ(api->localStore, library());
  EXPECT_EQ(instance->directory(), folder());
  // The expected map comes from the same normalising function, so this checks that restore applies
  // it and stores the outcome, not which names it produces.
  const Json expected = currentImageCredentials(Json{{"gemini", "g-key"}, {"scrape", "s-key"}});
  EXPECT_EQ(instance->credentials, expected);
  EXPECT_EQ(item(), writeJson(expected));
  EXPECT_EQ(keychain->writes, 1);

  // The item now holds the normalised map: another restore reads it and writes nothing.
  auto other = KorvelApi::create();
  runTask(MobileKorvel::restore(other));
  EXPECT_EQ(keychain->writes, 1);
  EXPECT_EQ(other->localStore, library());
  EXPECT_EQ(MobileKorvel::instance(), instance);
}

TEST_F(RestoreTest, ConcurrentRestoresShareOneOpen) {
  std::atomic<int> opens{0};
  // Counts workers by name, so other short-lived workers do not disturb the total. The counter is
  // atomic, which lets the probe run on any thread.
  setShortLivedWorkerProbe([&opens](const QString& name) {
    if (name == kOpenLibraryWorker) ++opens;
  });
  auto other = KorvelApi::create();
  // Both restores are started before either is waited for, so the second one arrives while the
  // first is still under way. One open must then serve two different apis.
  PendingTask<void> first(MobileKorvel::restore(api));
  PendingTask<void> second(MobileKorvel::restore(other));
  ASSERT_TRUE(first.waitDone());
  ASSERT_TRUE(second.waitDone());
  EXPECT_FALSE(first.failed());
  EXPECT_FALSE(second.failed());
  EXPECT_EQ(opens.load(), 1);
  ASSERT_TRUE(MobileKorvel::instance());
  EXPECT_EQ(api->localStore, library());
  EXPECT_EQ(other->localStore, library());
  EXPECT_FALSE(MobileKorvel::opening());
}

TEST_F(RestoreTest, ForgetWhileTheKeysAreBeingStoredEndsTheRestoreQuietly) {
  // Read 1 finds no item; read 2 is the one inside the store step.
  keychain->heldRead = 2;
  PendingTask<void> restoring(MobileKorvel::restore(api));
  // Pumps events until the held read is reached. The limit of 100 rounds turns a restore that
  // never gets there into a failed assertion instead of a hang.
  for (int i = 0; i < 100 && keychain->reads < 2; ++i) testing::processEvents();
  ASSERT_EQ(keychain->reads, 2);
  // The order matters: forget has to begin while read 2 is still held. Released first, the restore
  // could store its keys before forget had started, and the zero writes expected below would no
  // longer test the overlap.
  PendingTask<void> forgetting(MobileKorvel::forget(api));
  keychain->release.complete();
  ASSERT_TRUE(restoring.waitDone());
  ASSERT_TRUE(forgetting.waitDone());
  EXPECT_FALSE(restoring.failed());
  EXPECT_FALSE(forgetting.failed());
  EXPECT_EQ(keychain->writes, 0);
  EXPECT_EQ(keychain->removes, 1);
  EXPECT_FALSE(item());
  EXPECT_FALSE(api->localStore);
  EXPECT_FALSE(MobileKorvel::instance());
  EXPECT_EQ(MobileKorvel::credentialGeneration(), 1);
}

// Forget detaches the api, removes the item and empties the keys, yet the library object stays and
// is reused by the next restore. After forget the credentials are a bare empty object; after
// restore they are the normalised form of an empty map, and that form is stored.
TEST_F(RestoreTest, ForgetThenRestoreInstallsTheSameLibraryWithEmptyKeys) {
  putItem(R"({"gemini":"g-key","openai":"o-key"})");
  runTask(MobileKorvel::restore(api));
  auto instance = MobileKorvel::instance();
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->credentials["openai"], "o-key");

  runTask(MobileKorvel::forget(api));
  EXPECT_FALSE(api->localStore);
  EXPECT_FALSE(item());
  EXPECT_EQ(instance->credentials, Json::object());
  EXPECT_EQ(MobileKorvel::instance(), instance);

  runTask(MobileKorvel::restore(api));
  EXPECT_EQ(MobileKorvel::instance(), instance);
  EXPECT_EQ(api->localStore, library());
  EXPECT_EQ(instance->credentials, currentImageCredentials(Json::object()));
  EXPECT_EQ(item(), writeJson(currentImageCredentials(Json::object())));
}

// A failed read must not be taken for a missing item. If it were, the normalised empty map would
// be written over the stored keys, so the test insists on zero writes and an unchanged item.
TEST_F(RestoreTest, UnreadableKeychainServesWithoutKeysAndKeepsTheStoredOnes) {
  const std::string stored = R"({"gemini":"g-key"})";
  putItem(stored);
  keychain->failReads = true;
  runTask(MobileKorvel::restore(api));
  ASSERT_TRUE(MobileKorvel::instance());
  EXPECT_EQ(api->localStore, library());
  EXPECT_EQ(MobileKorvel::instance()->credentials["gemini"], "");
  EXPECT_EQ(keychain->writes, 0);
  EXPECT_EQ(item(), stored);

  // The next restore reads again.
  keychain->failReads = false;
  runTask(MobileKorvel::restore(api));
  EXPECT_EQ(MobileKorvel::instance()->credentials["gemini"], "g-key");
  EXPECT_EQ(item(), writeJson(currentImageCredentials(Json{{"gemini", "g-key"}})));
}

TEST_F(RestoreTest, ItemThatIsNotJsonOrAFailingWriteFailsTheRestore) {
  putItem("gemini=g-key");
  try {
    runTask(MobileKorvel::restore(api));
    ADD_FAILURE() << "restored from an unreadable item";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), device_text::kUnreadableCredentials);
  }
  EXPECT_EQ(item(), "gemini=g-key");
  EXPECT_EQ(keychain->writes, 0);

  // An empty object parses, so this restore gets past reading and fails only when it stores the
  // normalised map. No instance may be left installed after that.
  putItem("{}");
  keychain->failWrites = true;
  EXPECT_THROW(runTask(MobileKorvel::restore(api)), SecureStoreError);
  EXPECT_FALSE(MobileKorvel::instance());
  EXPECT_FALSE(api->localStore);
}

TEST_F(RestoreTest, FailedFirstCommitFailsTheOpenAndTheNextRestoreOpensAgain) {
  QDir().mkpath(folder());
  sql(folder(), kValuesTable);
  // Aborts every insert into the table, whatever the row holds, so the commit made while opening
  // cannot succeed.
  sql(folder(), "CREATE TRIGGER refuse BEFORE INSERT ON korvel_values BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_ANY_THROW(runTask(MobileKorvel::restore(api)));
  EXPECT_FALSE(MobileKorvel::instance());
  EXPECT_FALSE(MobileKorvel::opening());
  EXPECT_FALSE(api->localStore);
  // Read from the file itself: the refused commit left no projects behind. The failed open is not
  // remembered either, since the same call succeeds once the trigger is dropped.
  EXPECT_TRUE(readKorvelState(folder())["projects"].empty());

  sql(folder(), "DROP TRIGGER refuse");
  runTask(MobileKorvel::restore(api));
  ASSERT_TRUE(MobileKorvel::instance());
  EXPECT_EQ(api->localStore, library());
  EXPECT_EQ(readKorvelState(folder())["source_id"], MobileKorvel::instance()->sourceId());
}

// The folder is declared before the library because the library's initialiser uses its path.
// Members are destroyed in reverse, so the fixture lets go of the library before the folder is
// deleted.
class LibraryTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library = runTask(MobileKorvel::open(dir.path(), Json::object()));

  // Reads the database afresh on each call, so a comparison with it shows what a commit wrote and
  // not what memory holds.
  Json stored() { return readKorvelState(dir.path()); }
  // Makes a commit fail when any row it writes contains the text. Both triggers are needed because
  // a row may be updated or inserted. The text becomes part of a LIKE pattern, where % and _ are
  // wildcards, so tests pass plain words. Call allow() before refusing again, as the trigger names
  // are fixed.
  void refuse(const char* text) {
    const std::string condition = std::string("WHEN NEW.value LIKE '%") + text + "%' BEGIN SELECT RAISE(ABORT, 'refused'); END";
    sql(dir.path(), ("CREATE TRIGGER refuse_update BEFORE UPDATE ON korvel_values " + condition).c_str());
    sql(dir.path(), ("CREATE TRIGGER refuse_insert BEFORE INSERT ON korvel_values " + condition).c_str());
  }
  void allow() {
    sql(dir.path(), "DROP TRIGGER refuse_update");
    sql(dir.path(), "DROP TRIGGER refuse_insert");
  }
};

TEST_F(LibraryTest, CommitsReachTheStoreAndBringBackTheAncestors) {
  library->storeProject("p1", Json{{"id", "p1"}, {"name", "Tea"}});
  PendingTask<void> saving(library->persist());
  // Checked before the task is waited for: a started commit already counts as writing, and the
  // mark is gone once it has finished.
  EXPECT_TRUE(MobileKorvelProbe::writing(*library));
  ASSERT_TRUE(saving.waitDone());
  EXPECT_FALSE(saving.failed());
  EXPECT_FALSE(MobileKorvelProbe::writing(*library));
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Tea");

  library->project("p1")["name"] = "Cocoa";
  runTask(library->persistProjects({"p1"}));
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Cocoa");
  // The store remembered the revision the edit left behind, and the library holds it too.
  EXPECT_EQ(arr(library->project("p1")["_network_ancestors"]).size(), 1u);
  EXPECT_EQ(library->project("p1")["_network_ancestors"], stored()["projects"]["p1"]["_network_ancestors"]);

  // Changes a request along with the project, because persistWorkProjects has to write the
  // requests section as well as the projects it is given.
  library->mutableSection(device_section::kRequests)["r1"] = Json{{"status", "running"}};
  library->project("p1")["name"] = "Chai";
  runTask(library->persistWorkProjects({"p1"}));
  EXPECT_EQ(stored()["requests"]["r1"]["status"], "running");
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Chai");
}

TEST_F(LibraryTest, DirtyStoreStaysDirtyUntilTheWholeStateIsWritten) {
  library->storeProject("p1", Json{{"id", "p1"}, {"name", "Tea"}});
  runTask(library->persist());
  EXPECT_FALSE(library->storeDirty());

  refuse("refuse me");
  library->project("p1")["name"] = "refuse me";
  EXPECT_ANY_THROW(runTask(library->persistProjects({"p1"})));
  EXPECT_TRUE(library->storeDirty());
  // The state in memory is kept to be written with the next commit.
  EXPECT_EQ(library->project("p1")["name"], "refuse me");
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Tea");
  allow();

  library->project("p1")["name"] = "Cocoa";
  // Calls the writer directly, past the queue that would widen the scope after a failure. The
  // write succeeds, but it covers one project, so the store stays dirty with either value of the
  // scope's second field.
  runTask(MobileKorvelProbe::writeLibrary(*library, KorvelCommitScope{std::set<std::string>{"p1"}, false}));
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Cocoa");
  EXPECT_TRUE(library->storeDirty());
  runTask(MobileKorvelProbe::writeLibrary(*library, KorvelCommitScope{std::set<std::string>{"p1"}, true}));
  EXPECT_TRUE(library->storeDirty());

  // After a failure the queue writes everything, which clears the mark.
  refuse("refuse me");
  library->project("p1")["name"] = "refuse me";
  EXPECT_ANY_THROW(runTask(library->persist()));
  EXPECT_TRUE(library->storeDirty());
  allow();
  library->project("p1")["name"] = "Chai";
  runTask(library->persistProjects({"p1"}));
  EXPECT_FALSE(library->storeDirty());
  EXPECT_EQ(stored()["projects"]["p1"]["name"], "Chai");
}

TEST_F(LibraryTest, ScopedCommitOfAProjectThatIsGoneWritesEverything) {
  library->storeProject("p1", Json{{"id", "p1"}});
  runTask(library->persist());
  // This edit lies outside the project named in the commit. Finding it in the store proves that
  // the whole state was written once "p1" could no longer be found.
  library->mutableSection(device_section::kCaptionSettings)["tone"] = "warm";
  library->removeProject("p1");
  runTask(library->persistProjects({"p1"}));
  EXPECT_FALSE(stored()["projects"].contains("p1"));
  EXPECT_EQ(stored()["caption_settings"]["tone"], "warm");
}

TEST_F(LibraryTest, CommitResultsLayOverWhatTheStateHoldsNow) {
  Json ids = Json::array();
  for (int i = 0; i < 70; ++i) ids.push_back("rev-" + std::to_string(i));
  auto revisions = [](int from, int to) {
    Json out = Json::array();
    for (int i = from; i < to; ++i) out.push_back("rev-" + std::to_string(i));
    return out;
  };
  struct Case {
    const char* name;
    Json current;
    Json committed;
    Json expected;
  };
  // In the first case 70 revisions lose the oldest six, leaving rev-6 to rev-69. In the second the
  // committed rev-1 and rev-2 lead, then rev-9 and "late" follow from the held list, and the held
  // rev-1 is skipped as a duplicate.
  const Case cases[] = {
      {"seventy keep the newest 64", Json::array(), ids, revisions(6, 70)},
      {"commit first, then the ones held now", Json::array({"rev-9", "rev-1", "late"}), Json::array({"rev-1", "rev-2"}),
       Json::array({"rev-1", "rev-2", "rev-9", "late"})},
      {"a held list of another type counts as empty", "broken", Json::array({"rev-1"}), Json::array({"rev-1"})},
  };
  for (const Case& c : cases) {
    library->storeProject("p", Json{{"id", "p"}, {"_network_ancestors", c.current}});
    KorvelCommitResult result;
    // "gone" is a project the library no longer holds. Its ancestry must be ignored, or a commit
    // finishing late would bring a removed project back.
    result.ancestry = Json{{"p", c.committed}, {"gone", Json::array({"rev-1"})}};
    MobileKorvelProbe::applyCommit(*library, result);
    EXPECT_EQ(library->project("p")["_network_ancestors"], c.expected) << c.name;
    EXPECT_FALSE(library->state["projects"].contains("gone")) << c.name;
  }

  // For the outbox the held value wins: e1 keeps "now", e2 exists only in the result and is added,
  // and e3 exists only in memory and stays. The comparison is on text, so key order counts too.
  library->mutableSection(device_section::kEditOutbox) = Json{{"e1", {{"v", "now"}}}, {"e3", {{"v", "new here"}}}};
  KorvelCommitResult result;
  result.editOutbox = Json{{"e1", {{"v", "written"}}}, {"e2", {{"v", "made by the write"}}}};
  MobileKorvelProbe::applyCommit(*library, result);
  EXPECT_EQ(writeJson(library->state["edit_outbox"]),
            R"({"e1":{"v":"now"},"e2":{"v":"made by the write"},"e3":{"v":"new here"}})");
}

// Zero means that no record is held. Otherwise the number belongs to one act of storing, not to
// the content: storing an equal record again changes it, and a record stored after a removal gets
// neither of the earlier numbers.
TEST_F(LibraryTest, IncarnationChangesOnlyWhenAnotherRecordIsStored) {
  EXPECT_EQ(library->incarnation("p"), 0u);
  library->storeProject("p", Json{{"id", "p"}, {"name", "one"}});
  const auto first = library->incarnation("p");
  EXPECT_NE(first, 0u);

  // Edits in place and other projects coming and going leave it.
  library->project("p")["name"] = "edited";
  for (int i = 0; i < 50; ++i) library->storeProject("other-" + std::to_string(i), Json{{"id", i}});
  library->removeProject("other-3");
  EXPECT_EQ(library->incarnation("p"), first);
  EXPECT_EQ(library->project("p")["name"], "edited");

  library->storeProject("p", Json{{"id", "p"}, {"name", "one"}});
  const auto second = library->incarnation("p");
  EXPECT_NE(second, first);

  EXPECT_TRUE(library->removeProject("p"));
  EXPECT_FALSE(library->removeProject("p"));
  EXPECT_EQ(library->incarnation("p"), 0u);
  library->storeProject("p", Json{{"id", "p"}, {"name", "one"}});
  EXPECT_NE(library->incarnation("p"), second);
  EXPECT_NE(library->incarnation("p"), first);
}

TEST_F(LibraryTest, RecordsIdsAndSections) {
  try {
    library->project("missing");
    ADD_FAILURE() << "found a missing project";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "Project not found on this phone.");
    EXPECT_EQ(e.statusCode(), 404);
  }
  // An entry that is not an object is treated like a missing project, so callers of project() do
  // not receive a reference to a string.
  library->state["projects"]["odd"] = "not a project";
  EXPECT_THROW(library->project("odd"), ApiException);

  for (int i = 0; i < 20; ++i) {
    const std::string id = MobileKorvel::id();
    // An id is at least sixteen digits, a dash and a number below 2^30; the checks on both parts
    // run over twenty ids.
    auto match = korvelRegex(R"(^(\d{16,})-(\d+)$)").firstMatch(id);
    ASSERT_TRUE(match) << id;
    EXPECT_LT(std::stoll(match->group(2)), 1LL << 30) << id;
  }
  EXPECT_NE(MobileKorvel::id(), MobileKorvel::id());
  EXPECT_EQ(MobileKorvel::deviceKorvelName(), "Mac korvel");

  EXPECT_EQ(library->section(device_section::kDeletions), Json::object());
  // Reading a missing section yields an empty object without adding it to the state. Only
  // mutableSection creates the entry.
  EXPECT_FALSE(library->state.contains(device_section::kDeletions));
  library->mutableSection(device_section::kDeletions)["e"] = 1;
  EXPECT_EQ(library->section(device_section::kDeletions)["e"], 1);

  const Json original{{"slides", Json::array({{{"id", "s"}}})}};
  // The change is made two levels down, so a copy that shared its nested arrays would alter the
  // original as well.
  Json copied = MobileKorvel::copy(original);
  copied["slides"][0]["id"] = "changed";
  EXPECT_EQ(original["slides"][0]["id"], "s");

  auto client = library->client();
  EXPECT_EQ(library->client(), client);
}

}  // namespace
}  // namespace korvel
