#include "device_backend/mobile_korvel.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_state.h"
#include "runtime/work_budget.h"

#include "device_backend/mobile_korvel_probe.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// Resuming one coroutine can post work for the next, so a single turn is not enough. The rounds
// are limited because the tests also check that something has not started, which gives no event to
// wait for.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

class EntryTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  KorvelWorkBudget budget;
  // Takes the address of budget, so budget has to be declared before it and is destroyed after it.
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>(&budget);
  std::shared_ptr<MobileKorvel> library = runTask(MobileKorvel::open(dir.path(), Json::object()));

  // "start <label>" and "end <label>" of every stand-in call; each waits on its own completer.
  std::vector<std::string> log;
  // A queue for each label, because two calls with the same label can be running at once, as in
  // the test of "/generate". The oldest is finished first.
  std::map<std::string, std::deque<Completer<Json>>> waiting;
  // What the stand-in saw when it started: background processing allowed, a local lease held.
  std::map<std::string, std::pair<bool, bool>> leaseSeen;

  void SetUp() override {
    KorvelWorkBudget::overrideInstance(&budget);
    BackgroundGeneration::overrideCoordinator(coordinator);
    // Only the ends of the routes are replaced. An import is labelled by the "n" of its body,
    // since two imports share one path and could not be told apart by it.
    MobileKorvelProbe::replaceRoutes(
        *library,
        [this](std::string method, std::string path, LocalImageStore::Body, std::optional<KorvelQuery>) {
          return standIn(this, method + " " + path);
        },
        [this](Json body) { return standIn(this, "import " + body.value("n", std::string())); });
  }
  void TearDown() override {
    // The coordinator and the budget belong to this fixture, so the global overrides must not
    // outlast it.
    BackgroundGeneration::overrideCoordinator(nullptr);
    KorvelWorkBudget::overrideInstance(nullptr);
  }

  // Static, with its state passed as parameters, because a coroutine keeps its parameters in its
  // own frame. The captures of a coroutine lambda would last only as long as the lambda object.
  static Task<Json> standIn(EntryTest* self, std::string label) {
    self->log.push_back("start " + label);
    self->leaseSeen[label] = {self->budget.backgroundProcessingAllowed(),
                              self->coordinator->hasLocalProcessingLease()};
    Completer<Json> gate;
    // The copy in the queue and the local gate share one state: finish() completes the copy and
    // the wait below ends.
    self->waiting[label].push_back(gate);
    std::exception_ptr failure;
    Json answer;
    try {
      Task<Json> held = gate.wait();
      answer = co_await std::move(held);
    } catch (...) {
      // Kept until after the log entry, so that "end" is written for a failed call too; then it is
      // thrown on to the caller.
      failure = std::current_exception();
    }
    self->log.push_back("end " + label);
    if (failure) std::rethrow_exception(failure);
    co_return answer;
  }

  PendingTask<Json> call(const std::string& method, const std::string& path, Json body = Json::object()) {
    PendingTask<Json> task(library->request(method, path, std::move(body), std::nullopt));
    settle();
    return task;
  }
  void finish(const std::string& label, bool fail = false) {
    ASSERT_FALSE(waiting[label].empty()) << label << " is not running";
    Completer<Json> gate = waiting[label].front();
    // Removed before the gate opens, so afterwards the size of the queue counts only the calls
    // still running.
    waiting[label].pop_front();
    if (fail) gate.fail(std::make_exception_ptr(ApiException("stand-in failed")));
    else gate.complete(Json{{"label", label}});
    settle();
  }
  // Searches the whole log, so it stays true after the call has ended and cannot tell a second run
  // from the first. For that the tests look at the size of the waiting queue.
  bool started(const std::string& label) const {
    return std::find(log.begin(), log.end(), "start " + label) != log.end();
  }
};

TEST(EntryHandles, ServesItsPrefixesAndExactPaths) {
  QTemporaryDir dir;
  auto library = std::make_shared<MobileKorvel>(dir.path(), Json::object(), Json::object(), true);
  // Some entries are bare prefixes, so "/productsX" matches. Others need the slash: "/tiktok/a" is
  // taken and "/tiktok" is not. "/config" and "/overlays/tasks" match only as a whole, as the
  // second list shows.
  for (const char* path : {"/network/x", "/caption/settings", "/productsX", "/tiktok/a", "/projects", "/projects/p",
                           "/project-archive/conflicts", "/assets/a.png", "/config", "/creator/profile", "/overlays/tasks"})
    EXPECT_TRUE(library->handles(path)) << path;
  for (const char* path : {"/tiktok", "/overlays/tasks/x", "/health", "/settings", "/network", "/config/x", "/"})
    EXPECT_FALSE(library->handles(path)) << path;
}

TEST_F(EntryTest, GenerationRunsOnePerProjectInCallOrderEvenAfterAFailure) {
  auto a1 = call("POST", "/projects/A/generate");
  auto a2 = call("POST", "/projects/A/generate");
  auto caption = call("POST", "/projects/A/caption/generate");
  auto b = call("POST", "/projects/B/generate");
  // Four calls were made and two run. The second generate and the caption of project A wait behind
  // the first, while project B has its own chain.
  EXPECT_EQ(log, (std::vector<std::string>{"start POST /projects/A/generate", "start POST /projects/B/generate"}));

  finish("POST /projects/A/generate", true);
  ASSERT_TRUE(a1.done());
  ASSERT_TRUE(a1.failed());
  try {
    std::rethrow_exception(a1.error());
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "stand-in failed");  // unchanged
  }
  EXPECT_TRUE(started("POST /projects/A/generate"));
  EXPECT_EQ(waiting["POST /projects/A/generate"].size(), 1u);  // the second one runs now
  EXPECT_FALSE(started("POST /projects/A/caption/generate"));

  finish("POST /projects/A/generate");
  EXPECT_TRUE(a2.done() && !a2.failed());
  EXPECT_TRUE(started("POST /projects/A/caption/generate"));
  finish("POST /projects/A/caption/generate");
  finish("POST /projects/B/generate");
  EXPECT_TRUE(caption.done() && b.done());
  // A chain is dropped once its last call ends, so the table does not grow with each project ever
  // used.
  EXPECT_EQ(MobileKorvelProbe::generationChains(*library), 0u);
}

TEST_F(EntryTest, AGenerateEndingWithoutAProjectSegmentGoesStraightToTheSwitch) {
  auto shortPath = call("POST", "/generate");
  auto second = call("POST", "/generate");
  // The path names no project, so there is no chain to join and both calls run at once.
  EXPECT_EQ(waiting["POST /generate"].size(), 2u);  // not serialised
  EXPECT_EQ(MobileKorvelProbe::generationChains(*library), 0u);
  finish("POST /generate");
  finish("POST /generate");
  EXPECT_TRUE(shortPath.done() && second.done());
}

TEST_F(EntryTest, JournalRequestsShareOneChainOtherReadsDoNot) {
  // The delete, the edit journal and the archive wait for each other although two of them only
  // read. The project list is outside the chain and starts at once.
  auto remove = call("POST", "/projects/A/delete");
  auto journal = call("GET", "/network/edit-journal");
  auto archive = call("GET", "/project-archive");
  auto list = call("GET", "/projects");
  EXPECT_TRUE(started("GET /projects"));
  EXPECT_FALSE(started("GET /network/edit-journal"));
  // The delete fails, yet the turn still passes to the next call in the chain.
  finish("POST /projects/A/delete", true);
  EXPECT_TRUE(remove.failed());
  EXPECT_TRUE(started("GET /network/edit-journal"));
  EXPECT_FALSE(started("GET /project-archive"));
  finish("GET /network/edit-journal");
  finish("GET /project-archive");
  EXPECT_TRUE(MobileKorvelProbe::journalIdle(*library));
  finish("GET /projects");
  EXPECT_TRUE(journal.done() && archive.done() && list.done());
}

TEST_F(EntryTest, ImportsRunOneAtATimeInCallOrder) {
  auto first = call("POST", "/projects/import-photos", Json{{"n", "1"}});
  auto second = call("POST", "/projects/import-photos", Json{{"n", "2"}});
  EXPECT_FALSE(started("POST /projects/import-photos"));  // never the switch
  EXPECT_TRUE(started("import 1"));
  EXPECT_FALSE(started("import 2"));
  finish("import 1");
  EXPECT_EQ(first.value(), Json({{"label", "import 1"}}));
  EXPECT_TRUE(started("import 2"));
  finish("import 2");
  EXPECT_TRUE(second.done());
}

TEST_F(EntryTest, AiRoutesHoldALocalLeaseForTheirWholeRun) {
  auto suggest = call("POST", "/projects/A/overlays/suggest");
  // The pair is background processing allowed, then local lease held, both as seen from inside the
  // running call.
  EXPECT_EQ(leaseSeen["POST /projects/A/overlays/suggest"], std::make_pair(true, true));
  EXPECT_EQ(coordinator->lastId(), 1);
  finish("POST /projects/A/overlays/suggest", true);
  EXPECT_TRUE(suggest.failed());
  // The failed call has given its lease back, and with it the budget's permission.
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());
  EXPECT_FALSE(budget.backgroundProcessingAllowed());

  for (const char* path : {"/projects/A/scenarios/plan", "/projects/A/references/analyze",
                           "/projects/A/additional-photos", "/projects/A/regenerate-copy"}) {
    auto running = call("POST", path);
    EXPECT_TRUE(leaseSeen[std::string("POST ") + path].second) << path;
    finish(std::string("POST ") + path);
    EXPECT_FALSE(coordinator->hasLocalProcessingLease()) << path;
  }
  auto tasks = call("POST", "/overlays/tasks");
  auto reading = call("GET", "/projects/A/overlays/suggest");
  EXPECT_EQ(leaseSeen["POST /overlays/tasks"], std::make_pair(false, false));
  EXPECT_EQ(leaseSeen["GET /projects/A/overlays/suggest"], std::make_pair(false, false));
  // One lease for suggest and one for each of the four paths in the loop make 5. The task list and
  // the GET added none.
  EXPECT_EQ(coordinator->lastId(), 5);
  finish("POST /overlays/tasks");
  finish("GET /projects/A/overlays/suggest");
}

TEST_F(EntryTest, ImageStoreIdentityGivesTheCacheScope) {
  library->state[device_section::kSourceId] = "";
  EXPECT_EQ(library->imageStoreIdentity(), QDir(dir.path()).absolutePath().toStdString());
  library->state[device_section::kSourceId] = "abc";
  EXPECT_EQ(library->imageStoreIdentity(), "library:abc");
  auto api = KorvelApi::create();
  // The scope is the hex SHA-256 of "local|" followed by the identity, so another source id gives
  // another cache scope.
  api->localStore = library;
  EXPECT_EQ(api->imageCacheScope(),
            QCryptographicHash::hash("local|library:abc", QCryptographicHash::Sha256).toHex().toStdString());
}

TEST_F(EntryTest, AnUnchangedCompletionBatchWaitsForTheCommitOfAnEarlierChange) {
  std::deque<Completer<void>> commits;
  int written = 0;
  bool open = false;
  // Runs once for each commit. Until open is set, a commit hangs on its own completer, as a slow
  // disk write would.
  std::function<Task<>()> gate = [&commits, &written, &open]() -> Task<> {
    ++written;
    if (open) return []() -> Task<> { co_return; }();
    commits.emplace_back();
    return commits.back().wait();
  };
  MobileKorvelProbe::gateCommits(*library, gate);

  PendingTask<void> changing(library->settleCompletionBatch(true));
  settle();
  PendingTask<void> unchanged(library->settleCompletionBatch(false));
  settle();
  // The unchanged batch started no commit of its own, but it may not report success before the
  // change ahead of it is on disk.
  ASSERT_EQ(written, 1);
  EXPECT_FALSE(changing.done());
  EXPECT_FALSE(unchanged.done());  // the change before it is not stored yet
  // Set before the first commit is released, so that any commit that follows goes through at once.
  open = true;
  commits.front().complete();
  ASSERT_TRUE(changing.waitDone());
  ASSERT_TRUE(unchanged.waitDone());
  EXPECT_FALSE(changing.failed() || unchanged.failed());

  // Everything accepted is stored: an unchanged batch answers without a commit.
  const int before = written;
  runTask(library->settleCompletionBatch(false));
  EXPECT_EQ(written, before);
  runTask(library->settleCompletionBatch(true));
  EXPECT_EQ(written, before + 1);
}

TEST(EntryThroughTheClient, AClientWithTheLibraryAsItsStoreIsAnsweredInProcess) {
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  auto library = runTask(MobileKorvel::open(dir.path(), Json::object()));
  auto api = KorvelApi::create({.base = "http://127.0.0.1:9", .token = "", .fingerprint = std::nullopt, .diagnostics = nullptr});
  // With the library as its store the client gets its answers from there, and an unknown project
  // still arrives as an ApiException with status 404, as it would from a server.
  api->localStore = library;
  EXPECT_EQ(runTask(api->get("/config"))["phone_local"], true);
  EXPECT_EQ(runTask(api->get("/projects")), Json::array());
  try {
    runTask(api->get("/projects/none"));
    FAIL() << "answered an unknown project";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.statusCode(), 404);
  }
}

// ---- Export archives ----

QByteArray pngOf(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

std::vector<std::string> zipNames(const QByteArray& archive) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to take over the buffer. It reads from archive in place, so archive has
  // to live until the zip is closed.
  zip_source_t* source = zip_source_buffer_create(archive.constData(), archive.size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  std::vector<std::string> names;
  if (!zip) {
    // After a failed open the source still belongs to the caller. After a successful one it
    // belongs to the archive, and zip_close releases it.
    zip_source_free(source);
    return names;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.push_back(zip_get_name(zip, i, 0));
  zip_close(zip);
  return names;
}

class ExportBytesTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library = runTask(MobileKorvel::open(dir.path(), Json::object()));

  void storeProject(const std::string& id, int slides, bool demo) {
    Json list = Json::array();
    for (int i = 1; i <= slides; ++i) {
      const std::string asset = "assets/" + id + "/s" + std::to_string(i) + ".png";
      list.push_back(Json{{"id", "s" + std::to_string(i)}, {"status", "complete"}, {"asset", asset}});
      // The slide number goes into the colour, so each file has its own bytes: slide 1 is
      // 0xFF000001, which the asset test below expects.
      runTask(library->storeAsset(asset, pngOf(18, 32, 0xFF000000u + i)));
    }
    library->storeProject(id, Json{{"id", id}, {"demo", demo}, {"slides", list}});
  }
  // Returns an empty text when the call succeeds, so comparing with a message also proves that it
  // failed.
  std::string failure(const std::string& path) {
    try {
      runTask(library->bytes(path));
      return "";
    } catch (const ApiException& e) {
      return e.message();
    }
  }
};

TEST_F(ExportBytesTest, ArchivesTheChosenSlidesNamedByPosition) {
  storeProject("p", 5, false);
  storeProject("d", 3, true);
  // Asked for s5 before s2, the archive still follows the order of the project. The names come
  // from the position, padded to two digits.
  EXPECT_EQ(zipNames(runTask(library->bytes("/projects/p/export?slide_ids=s5&slide_ids=s2"))),
            (std::vector<std::string>{"02.png", "05.png"}));
  EXPECT_EQ(zipNames(runTask(library->bytes("/projects/d/export?slide_ids=s2"))),
            std::vector<std::string>{"DEMO-02.png"});
  EXPECT_EQ(zipNames(runTask(library->bytes("/projects/d/export"))).size(), 3u);

  // Two digits are a minimum: position 100 keeps all three.
  storeProject("big", 100, false);
  EXPECT_EQ(zipNames(runTask(library->bytes("/projects/big/export?slide_ids=s100"))),
            std::vector<std::string>{"100.png"});

  // One missing file fails the whole export instead of leaving a gap, and the message names the
  // slide by its padded position.
  QFile::remove(library->asset("assets/p/s5.png"));
  EXPECT_EQ(failure("/projects/p/export?slide_ids=s2&slide_ids=s5"),
            "Image 05 is unavailable. Refresh the project and try again.");
}

TEST_F(ExportBytesTest, OtherPathsAreRefused) {
  storeProject("p", 2, false);
  EXPECT_EQ(runTask(library->bytes("/assets/p/s1.png")), pngOf(18, 32, 0xFF000001u));
  EXPECT_EQ(failure("/projects/p/export/x"), "Image unavailable on this phone.");
  EXPECT_EQ(failure("/projects/p"), "Image unavailable on this phone.");
  EXPECT_EQ(failure("/other"), "Image unavailable on this phone.");
  // A query or a parent step makes an asset path invalid, which has its own message, apart from
  // the one for paths that are of no known kind.
  EXPECT_EQ(failure("/assets/a.png?x=1"), "Invalid image path.");
  EXPECT_EQ(failure("/assets/../korvel.sqlite3"), "Invalid image path.");
  EXPECT_EQ(failure("/projects/none/export"), "Project not found on this phone.");
  EXPECT_EQ(failure("/projects/p/export?slide_ids=zz"), "Choose valid images from this project.");
}

}  // namespace
}  // namespace korvel
