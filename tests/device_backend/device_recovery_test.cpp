/*
 * Opens libraries whose saved state says work was still running, and checks what each job, photo,
 * task and project becomes. A test writes a state to a temporary folder as a previous run would
 * have left it, adds the files a job may have received, opens the library and compares the result
 * with a table of JSON pointers. Whether a running job resumes or fails hangs on those files, so
 * the state and the files on disk must be set up together. The repaired state has to agree in
 * memory and in the store, and a second open must change nothing more.
 */
#include "device_backend/device_state.h"

#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "device_backend/mobile_korvel.h"
#include "runtime/short_lived_worker.h"
#include "store/device_store.h"

#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace korvel {
namespace {

using testing::runTask;

// A value the table expects to be absent.
const Json kAbsent = Json::binary({0xde, 0xad});

// A library that a restart interrupted in the middle of everything it does.
Json interruptedLibrary() {
  // Slides s1 and s2 of the local project have jobs with a file on disk, s3 is running with no
  // job, and s4 is finished. The lost project names two files that SetUp does not create. The
  // remote project carries _network_execution, so its work belongs to another device. The junk
  // entries have the wrong type on purpose: they must survive the open and must not stop it.
  return Json::parse(R"({
    "projects": {
      "local": {
        "id": "local",
        "expansion": {"status": "running", "request_id": "x1", "count": 2},
        "additional_batches": {"x0": {"status": "complete"}},
        "reference_analysis": {"status": "running"},
        "scenario_plan": {"status": "running", "plans": [1]},
        "caption_status": "running",
        "quality_review": {"status": "running", "request_id": "quality-q"},
        "slides": [
          {"id": "s1", "status": "running"},
          {"id": "s2", "status": "running", "error": "old"},
          {"id": "s3", "status": "running"},
          {"id": "s4", "status": "complete", "error": null}
        ]
      },
      "lost": {"id": "lost", "slides": [{"id": "s1", "status": "running"}]},
      "remote": {
        "id": "remote",
        "_network_execution": {"id": "peer-device-1", "name": "Studio korvel"},
        "expansion": {"status": "running", "request_id": "x9"},
        "caption_status": "running",
        "slides": [{"id": "s1", "status": "running"}, {"id": "s2", "status": "running"}]
      },
      "junk": 7
    },
    "products": {},
    "jobs": {
      "received": {"id": "received", "project_id": "local", "slide_id": "s1", "status": "running",
                   "received_asset": "assets/local/s1-received-received.png"},
      "receipt": {"id": "receipt", "project_id": "local", "slide_id": "s2", "status": "running",
                  "response_asset": "receipts/local/s2-receipt-image-response.json"},
      "lost": {"id": "lost", "project_id": "lost", "slide_id": "s1", "status": "running",
               "received_asset": "assets/lost/s1-lost-received.png",
               "response_asset": "receipts/lost/s1-lost-image-response.json"},
      "remote": {"id": "remote", "project_id": "remote", "slide_id": "s2", "status": "running",
                 "response_asset": "receipts/remote/s2-remote-image-response.json"},
      "caption": {"id": "caption", "project_id": "local", "mode": "caption", "status": "queued"},
      "done": {"id": "done", "project_id": "local", "slide_id": "s4", "status": "complete"},
      "orphan": {"id": "orphan", "project_id": "gone", "slide_id": "s1", "status": "running"},
      "junk": "not a job"
    },
    "requests": {
      "r-running": {"status": "running", "project_id": "local"},
      "r-complete": {"status": "complete", "project_id": "local"},
      "junk": [1, 2]
    },
    "layout_tasks": {
      "t-saved": {"status": "running", "request_id": "r-complete"},
      "t-lost": {"status": "running", "request_id": "r-running"},
      "t-unknown": {"status": "running"},
      "t-queued": {"status": "queued", "request_id": "r-running"}
    },
    "edit_outbox": {"e1": {"id": "e1", "project_id": "local"}}
  })");
}

// The content is the word "reply" even under a .png name, so the expected requeue cannot depend on
// an image that decodes. The ASSERT leaves this helper alone; the calling test goes on.
void touch(const QString& directory, const QString& relative) {
  const QString path = QDir(directory).filePath(relative);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("reply");
}

// One row of a table: where to look, and the value expected there. A value of kAbsent means that
// the key must not exist, while nullptr means that it must exist and hold null.
struct Expectation {
  const char* pointer;
  Json value;
};

const Json::json_pointer at(const char* pointer) { return Json::json_pointer(pointer); }

// Presence is asserted before the lookup because indexing a const Json at a missing key is not
// checked. A missing key therefore ends this table, whereas a wrong value is recorded and the
// later rows still run. The where text tells the in-memory pass from the stored one.
void expectState(const Json& state, const std::vector<Expectation>& table, const std::string& where) {
  for (const Expectation& e : table) {
    const auto pointer = at(e.pointer);
    if (e.value == kAbsent) {
      EXPECT_FALSE(state.contains(pointer)) << where << ": " << e.pointer;
    } else {
      ASSERT_TRUE(state.contains(pointer)) << where << ": " << e.pointer;
      EXPECT_EQ(state[pointer], e.value) << where << ": " << e.pointer;
    }
  }
}

class DeviceRecoveryTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;

  // Creates one file for each job that should resume: a received image for one, a saved reply for
  // the other two. The files of the lost job are left out, and that absence is what makes it fail.
  void SetUp() override {
    touch(dir.path(), "assets/local/s1-received-received.png");
    touch(dir.path(), "receipts/local/s2-receipt-image-response.json");
    touch(dir.path(), "receipts/remote/s2-remote-image-response.json");
  }

  // Stores the state as a previous run left it.
  void store(Json state) { writeKorvelCommit(dir.path(), state); }
};

TEST_F(DeviceRecoveryTest, OpeningRepairsInterruptedWorkAndStoresTheRepair) {
  store(interruptedLibrary());
  // Counts how often the open worker is started. It is atomic so that the count holds whichever
  // thread calls the probe.
  std::atomic<int> opens{0};
  setShortLivedWorkerProbe([&opens](const QString& name) {
    if (name == kOpenLibraryWorker) ++opens;
  });
  auto library = runTask(MobileKorvel::open(dir.path(), Json::object()));
  // The probe holds a reference to the local counter, so it is cleared before the second open
  // below and before the counter goes out of scope.
  setShortLivedWorkerProbe(nullptr);
  EXPECT_EQ(opens.load(), 1);

  const std::string restart = recovery_text::kSlide;
  // Compared as a whole object, so request_id and count must survive the failure. The same object
  // is expected under additional_batches with its request id x1 as the key, next to the finished
  // x0.
  const Json failedExpansion{{"status", "failed"}, {"request_id", "x1"}, {"count", 2}, {"error", recovery_text::kExpansion}};
  // The task rows follow their requests: t-saved points at a complete request and becomes
  // completed, t-lost points at one that was running and becomes uncertain, and t-unknown names no
  // request and becomes uncertain too. A queued task had not begun, so t-queued keeps its status
  // although its request is uncertain.
  const std::vector<Expectation> table = {
      // Text-plan requests and tasks.
      {"/requests/r-running/status", "uncertain"},
      {"/requests/r-complete/status", "complete"},
      {"/requests/junk", Json::array({1, 2})},
      {"/layout_tasks/t-saved/status", "completed"},
      {"/layout_tasks/t-saved/detail", kAbsent},
      {"/layout_tasks/t-lost/status", "uncertain"},
      {"/layout_tasks/t-lost/detail", recovery_text::kLayoutTaskDetail},
      {"/layout_tasks/t-unknown/status", "uncertain"},
      {"/layout_tasks/t-queued/status", "queued"},
      {"/layout_tasks/t-queued/detail", kAbsent},
      // A project that runs its own work.
      {"/projects/local/expansion", failedExpansion},
      {"/projects/local/additional_batches/x1", failedExpansion},
      {"/projects/local/additional_batches/x0/status", "complete"},
      {"/projects/local/reference_analysis/status", "failed"},
      {"/projects/local/reference_analysis/error", recovery_text::kReferenceAnalysis},
      {"/projects/local/scenario_plan/status", "failed"},
      {"/projects/local/scenario_plan/error", recovery_text::kScenarioPlan},
      {"/projects/local/scenario_plan/plans", Json::array({1})},
      {"/projects/local/caption_status", "failed"},
      {"/projects/local/caption_error", recovery_text::kCaption},
      {"/projects/local/quality_review/status", "failed"},
      {"/projects/local/quality_review/error", recovery_text::kQualityReview},
      // Photos: a received image or a saved reply queue the job and its photo again.
      {"/jobs/received/status", "queued"},
      {"/projects/local/slides/0/status", "queued"},
      {"/projects/local/slides/0/error", nullptr},
      {"/jobs/receipt/status", "queued"},
      {"/projects/local/slides/1/status", "queued"},
      {"/projects/local/slides/1/error", nullptr},
      {"/projects/local/slides/2/status", "failed"},
      {"/projects/local/slides/2/error", restart},
      {"/projects/local/slides/3/status", "complete"},
      {"/projects/local/queue_paused", kAbsent},
      // Neither file: the job fails and its project pauses.
      {"/jobs/lost/status", "failed"},
      {"/projects/lost/slides/0/status", "failed"},
      {"/projects/lost/slides/0/error", restart},
      {"/projects/lost/queue_paused", true},
      {"/projects/lost/background_pause_reason", recovery_text::kQueuePaused},
      // Work that runs on another device is left as it is, except for its own resumable job.
      {"/projects/remote/expansion/status", "running"},
      {"/projects/remote/caption_status", "running"},
      {"/projects/remote/caption_error", kAbsent},
      {"/projects/remote/slides/0/status", "running"},
      {"/jobs/remote/status", "queued"},
      {"/projects/remote/slides/1/status", "queued"},
      {"/projects/remote/queue_paused", kAbsent},
      // Everything else stays.
      {"/jobs/caption/status", "queued"},
      {"/jobs/done/status", "complete"},
      {"/jobs/orphan/status", "failed"},
      {"/jobs/junk", "not a job"},
      {"/projects/junk", 7},
      {"/edit_outbox/e1/id", "e1"},
  };
  expectState(library->state, table, "in memory");
  // Reads the folder again instead of trusting the open library, so a repair made in memory but
  // not saved fails here.
  expectState(readKorvelState(dir.path()), table, "stored");
  EXPECT_FALSE(library->sourceId().empty());
  EXPECT_EQ(readKorvelState(dir.path())["source_id"], library->sourceId());

  // A second open finds nothing left to repair.
  auto again = runTask(MobileKorvel::open(dir.path(), Json::object()));
  // The whole states are compared, so a repair that runs twice, such as a batch added again or a
  // new source id, would show up.
  EXPECT_TRUE(korvelJsonValuesEqual(again->state, library->state));
}

TEST_F(DeviceRecoveryTest, EmptyFolderOpensEmptyWithANewIdentityThatStays) {
  QTemporaryDir empty;
  // Neither folder of this path exists yet, so opening has to create both before it can create the
  // store.
  const QString folder = QDir(empty.path()).filePath("nested/device-korvel");
  auto first = runTask(MobileKorvel::open(folder, Json::object()));
  EXPECT_EQ(first->state["projects"], Json::object());
  EXPECT_EQ(first->state["products"], Json::object());
  EXPECT_EQ(first->state["jobs"], Json::object());
  const std::string sourceId = first->sourceId();
  // At least 16 digits, a hyphen, then one to ten digits: 1767000000123456-42 would match.
  EXPECT_TRUE(korvelRegex(R"(^\d{16,}-\d{1,10}$)").test(sourceId)) << sourceId;
  EXPECT_TRUE(QFile::exists(QDir(folder).filePath("korvel.sqlite3")));

  auto second = runTask(MobileKorvel::open(folder, Json::object()));
  // The first library is still open here, so the id must already have been written when the first
  // open returned.
  EXPECT_EQ(second->sourceId(), sourceId);
}

// The escape job names an image outside the assets folder and has no reply to fall back on, so it
// fails, pauses p and fails slide a. The bad-receipt job fails and pauses q, but its slide was
// queued rather than running and stays so. The typed job has a number where a path belongs; that
// value is passed over and its reply on disk queues it again, even though its project is paused by
// the other job.
TEST_F(DeviceRecoveryTest, OneDamagedJobFailsAloneAndTheOpenGoesOn) {
  Json state = Json::parse(R"({
    "projects": {
      "p": {"id": "p", "slides": [{"id": "a", "status": "running"}, {"id": "b", "status": "running"}]},
      "q": {"id": "q", "slides": [{"id": "a", "status": "queued"}]}
    },
    "jobs": {
      "escape": {"project_id": "p", "slide_id": "a", "status": "running",
                 "received_asset": "assets/../../outside.png"},
      "bad-receipt": {"project_id": "q", "slide_id": "a", "status": "running",
                      "response_asset": "receipts/../q/a.json"},
      "typed": {"project_id": "p", "slide_id": "b", "status": "running", "received_asset": 12,
                "response_asset": "receipts/p/b-typed-image-response.json"}
    }
  })");
  // The typed job's own fallback file. Without it that job would have nothing to resume from.
  touch(dir.path(), "receipts/p/b-typed-image-response.json");
  store(state);
  auto library = runTask(MobileKorvel::open(dir.path(), Json::object()));
  expectState(library->state, {{"/jobs/escape/status", "failed"},
                               {"/projects/p/queue_paused", true},
                               {"/projects/p/slides/0/status", "failed"},
                               {"/jobs/bad-receipt/status", "failed"},
                               {"/projects/q/queue_paused", true},
                               {"/projects/q/slides/0/status", "queued"},
                               {"/jobs/typed/status", "queued"},
                               {"/projects/p/slides/1/status", "queued"}},
              "damaged jobs");
}

TEST_F(DeviceRecoveryTest, SectionsOfAnotherTypeAreLeftAlone) {
  Json state{{"projects", Json::array({1})},
             {"jobs", "none"},
             {"requests", 3},
             {"layout_tasks", nullptr},
             {"source_id", "kept-id"}};
  // Called directly on a value, with no store or worker, so sections of the wrong type reach the
  // repair exactly as written.
  recoverKorvelState(state, dir.path());
  EXPECT_EQ(state["projects"], Json::array({1}));
  EXPECT_EQ(state["jobs"], "none");
  EXPECT_EQ(state["requests"], 3);
  // An id that is already there is kept; a new one would make the library look like another
  // device's.
  EXPECT_EQ(state["source_id"], "kept-id");

  // The top level itself may be of the wrong type, and then nothing may be added to it, not even a
  // source id.
  Json notAMap = Json::array();
  recoverKorvelState(notAMap, dir.path());
  EXPECT_EQ(notAMap, Json::array());
}

TEST_F(DeviceRecoveryTest, LegacyLibraryIsMigratedWhileOpening) {
  QFile legacy(QDir(dir.path()).filePath("korvel.json"));
  ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
  legacy.write(R"({"projects":{"p":{"id":"p","slides":[{"id":"a","status":"running"}]}},"products":{},"jobs":{}})");
  // Closing flushes the text to disk; the open below could otherwise read an empty or partial
  // file.
  legacy.close();
  auto library = runTask(MobileKorvel::open(dir.path(), Json::object()));
  // The slide was running with no job, so migration and repair must both happen in this one open.
  // The reads below then check that the repaired state, with its new source id, is what reached
  // the store.
  EXPECT_EQ(library->state["projects"]["p"]["slides"][0]["status"], "failed");
  const Json stored = readKorvelState(dir.path());
  EXPECT_EQ(stored["projects"]["p"]["slides"][0]["status"], "failed");
  EXPECT_EQ(stored["source_id"], library->sourceId());
}

}  // namespace
}  // namespace korvel
