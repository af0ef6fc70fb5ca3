/*
 * Checks how finished photo exports become records, reach the account's server and survive
 * failures. A project's JSON is cut down to a recipe under a UUID; the ledger saves it as an
 * intent file, posts it, and on success moves it to history.json and removes the intent. The
 * ledger tests share a fake clock, a fake server and a temporary folder, so retries happen only
 * when a test advances the clock. Gates and held replies fix the order in which page reads and
 * sends finish. Later tests start from files on disk, sign out, dispose the ledger midway or kill
 * a child process while it writes.
 */
#include "cloud_workspace/cloud_export_ledger.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "runtime/file_pool.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/fake_cloud_workspace.h"
#include "support/restart_child.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProjectId = "0f0e0d0c-0b0a-4909-8807-060504030201";

// A valid UUID whose last group is the number padded to 12 digits: 7 ends in 000000000007. Its 36
// characters and the terminator fit the buffer.
std::string assetId(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "aaaaaaaa-0000-4000-8000-%012d", i);
  return id;
}

Json callout(const std::string& text) {
  return Json{{"text", text}, {"x", 0.3}, {"y", 0.3}, {"width", 0.4}, {"size", 0.05}, {"rotation", 0}};
}

// A cloud project with `count` finished photos; photo i carries a saved overlay for its own photo.
Json cloudProject(int count, Json layers = Json::array({callout("Soft  grip")})) {
  // The default layer text has two spaces on purpose: the snapshot must keep them, while the text
  // for posts folds them into one.
  Json slides = Json::array();
  for (int i = 1; i <= count; ++i) {
    const std::string asset = "assets/" + assetId(i);
    slides.push_back(Json{{"id", "slide-" + std::to_string(i)},
                          {"asset", asset},
                          {"status", "complete"},
                          {"overlay", {{"source_asset", asset}, {"layers", layers}}}});
  }
  return Json{{"id", kProjectId},
              {"name", "Set #2"},
              {"caption", {{"title", "Desk lamp"}, {"description", "Warm light #lamp"}}},
              {"slides", slides}};
}

std::vector<std::string> slideIds(int count) {
  std::vector<std::string> ids;
  for (int i = 1; i <= count; ++i) ids.push_back("slide-" + std::to_string(i));
  return ids;
}

// Gives the message of the two expected exception types. A run without failure returns a text of
// its own, so it cannot pass for an expected message; other exceptions escape and fail the test.
std::string failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const FormatException& failure) {
    return failure.message();
  } catch (const ApiException& failure) {
    return failure.message();
  }
  return "(no failure)";
}

TEST(CloudExportId, LocalIdsMapToOneVersionFiveIdAndUuidsStay) {
  // Golden values made with Python's uuid.uuid5 over the ledger's namespace.
  EXPECT_EQ(cloudExportId("export-1767052800000-1"), "455a8a3b-310b-5358-93d0-63cc895f9f6f");
  EXPECT_EQ(cloudExportId("export-0-0"), "8b30d712-45b0-5a63-881f-4671f933df87");
  // The same local id must give the same UUID each time, since that is how a repeated send is
  // recognised as the same export.
  EXPECT_EQ(cloudExportId("export-1767052800000-1"), cloudExportId("export-1767052800000-1"));
  // A UUID passes through unchanged, so mapping an id twice equals mapping it once.
  EXPECT_EQ(cloudExportId("455a8a3b-310b-5358-93d0-63cc895f9f6f"), "455a8a3b-310b-5358-93d0-63cc895f9f6f");
  // Accepted are "export-" with two numbers, or a lower-case UUID. Near misses such as a trailing
  // space, a third number or upper-case digits are refused, not repaired.
  for (const char* bad : {"", "export-1-", "Export-1-2", "export-1-2 ", "export-1-2-3", "export-a-2",
                          "455A8A3B-310B-5358-93D0-63CC895F9F6F"})
    EXPECT_EQ(failureOf([&] { cloudExportId(bad); }), kExportInvalidId) << bad;
}

// Times come in as microseconds since 1970. The last three digits show only when they are not
// zero: 120'000 prints as .120, while 120'034 prints as .120034.
TEST(CloudExportTime, MillisecondsAlwaysAndMicrosecondsOnlyWhenSet) {
  EXPECT_EQ(cloudExportTime(1'772'705'045'120'000), "2026-03-05T10:04:05.120Z");
  EXPECT_EQ(cloudExportTime(1'772'705'045'000'000), "2026-03-05T10:04:05.000Z");
  EXPECT_EQ(cloudExportTime(1'772'705'045'120'034), "2026-03-05T10:04:05.120034Z");
}

TEST(CloudExportSnapshot, BuildsTheRecordInOrderWithCutTexts) {
  Json project = cloudProject(2);
  // 119 letters and an astral character reach the limit of 120 code points (121 UTF-16 units).
  project["name"] = std::string(119, 'a') + "\U0001F600" + "zz";
  project["caption"]["title"] = std::string(100, 't');
  project["slides"][1]["asset"] = assetId(2);  // a bare id is as good as "assets/<id>"
  // The destination has spaces around it, which the record must trim; slide 1 names its asset with
  // the prefix and slide 2 without.
  const Json record = cloudExportSnapshot(1'772'705'045'120'000, "  folder ", "export-0-0", true, project, slideIds(2));
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  // Compares the keys in the order they are held, so moving a field in the snapshot fails here
  // even though its value is right.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "title", "caption", "slides", "include_overlays",
                                            "destination", "format", "exported_at"}));
  EXPECT_EQ(record["id"], "8b30d712-45b0-5a63-881f-4671f933df87");
  // 119 letters and the emoji make 120 code points, so "zz" is cut and the emoji stays. Counting
  // UTF-16 units would split the emoji in two.
  EXPECT_EQ(record["title"], std::string(119, 'a') + "\U0001F600");
  EXPECT_EQ(record["caption"]["title"], std::string(90, 't'));
  EXPECT_EQ(record["destination"], "folder");
  EXPECT_EQ(record["exported_at"], "2026-03-05T10:04:05.120Z");
  ASSERT_EQ(record["slides"].size(), 2u);
  EXPECT_EQ(record["slides"][0]["source_asset"], assetId(1));
  EXPECT_EQ(record["slides"][1]["source_asset"], assetId(2));
  EXPECT_EQ(record["slides"][0]["layers"][0]["text"], "Soft  grip");

  // Without overlays each slide still has a layers field, holding an empty list.
  const Json clean = cloudExportSnapshot(0, "photos", "export-0-0", false, project, slideIds(1));
  EXPECT_EQ(clean["slides"][0]["layers"], Json::array());
  Json plain = cloudProject(1);
  plain.erase("caption");
  // A project without a caption yields a record without the key, not one with empty texts.
  EXPECT_FALSE(cloudExportSnapshot(0, "photos", "export-0-0", true, plain, slideIds(1)).contains("caption"));
}

// Each case breaks one rule and expects that rule's own message, so a refusal for another reason
// also fails the test.
TEST(CloudExportSnapshot, RefusesWhatCannotSync) {
  Json notCloud = cloudProject(1);
  notCloud["id"] = "local-project-1";
  Json badAsset = cloudProject(1);
  badAsset["slides"][0]["asset"] = "assets/photo.png";
  Json layers = Json::array();
  // 50 layers of 180 characters on 20 photos come to 180,000 characters. The child process test
  // further down records 20 * 30 * 170 = 102,000, which is accepted.
  for (int i = 0; i < 50; ++i) layers.push_back(callout(std::string(180, 'x')));
  const struct {
    const char* name;
    Json project;
    int photos;
    std::string exportId;
    const char* message;
  } cases[] = {
      {"21 photos", cloudProject(21), 21, "export-1-1", kExportTooManyPhotos},
      {"not a cloud id", notCloud, 1, "export-1-1", kExportNotCloud},
      {"asset without a cloud original", badAsset, 1, "export-1-1", kExportOriginalUnavailable},
      {"too much text", cloudProject(20, layers), 20, "export-1-1", kExportTooMuchText},
      {"bad local id", cloudProject(1), 1, "export-1", kExportInvalidId},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failureOf([&] { cloudExportSnapshot(0, "folder", c.exportId, true, c.project, slideIds(c.photos)); }),
              c.message)
        << c.name;
}

TEST(CloudExportEntry, ReadsCountsAvailabilityAndPostText) {
  // A summary from a list has a count but no slides, so the number of photos has to come from
  // slide_count.
  const CloudExportEntry summary{Json{{"id", assetId(9)}, {"slide_count", 3}, {"created", "2026-03-05T10:04:05.120Z"}}};
  EXPECT_EQ(summary.photoCount(), 3);
  EXPECT_FALSE(summary.available());
  ASSERT_TRUE(summary.created());
  EXPECT_EQ(summary.created()->toMSecsSinceEpoch(), 1'772'705'045'120);

  const Json record = cloudExportSnapshot(0, "folder", "export-0-0", true,
                                          cloudProject(2, Json::array({callout(" Soft \n grip "), callout("Bright!"),
                                                                       callout("   ")})),
                                          slideIds(2));
  CloudExportEntry entry{record, true, false};
  EXPECT_TRUE(entry.available());
  EXPECT_EQ(entry.photoCount(), 2);
  // The record has no "created" field, so the date falls back to exported_at, which is time 0
  // here.
  EXPECT_EQ(entry.created()->toMSecsSinceEpoch(), 0);
  const ExportCopy copy = entry.copy();
  EXPECT_EQ(copy.title, "Desk lamp");
  EXPECT_EQ(copy.description, "Warm light #lamp");
  // In each layer, runs of white space become one space and a missing end mark is added; "Bright!"
  // keeps its own. The blank layer is dropped, and the two photos' texts are joined.
  EXPECT_EQ(copy.text, "Soft grip. Bright! Soft grip. Bright!");
  // An explicit false overrides the availability that the same record had a moment ago.
  entry.json["available"] = false;
  EXPECT_FALSE(entry.available());
  entry.json["include_overlays"] = false;
  // The layers are still in the record, but an export made without overlays must not offer their
  // text.
  EXPECT_EQ(entry.copy().text, "");
}

// Members are declared in the order they depend on each other: the clock before its scope, the
// server before the workspace and session, the API before the ledger. Reordering them would use
// some before they exist.
class CloudExportLedgerTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ScopedAppClock clockScope{clock};
  FakeAccountServer server;
  FakeCloudWorkspace cloud{server, clock};
  QTemporaryDir support;
  // The ledger reads this through a callback, so clearing the token here signs the account out
  // while the ledger is running.
  CloudMediaSession session{cloud.accountId, cloud.token, server.origin()};
  std::shared_ptr<KorvelApi> api = client();
  std::shared_ptr<CloudExportLedger> ledger = makeLedger();

  // Stops the ledger first, then frees whatever a test still holds back and waits until requests,
  // file writes and workers are done. Without that wait, late work would reach members already
  // destroyed.
  ~CloudExportLedgerTest() override {
    if (ledger) ledger->dispose();
    // A gate left closed keeps its request in flight, and the wait below would not end quietly.
    // The check avoids completing one that a test has already opened.
    if (cloud.exportListGate && !cloud.exportListGate->isCompleted()) cloud.exportListGate->complete();
    server.hold(false);
    server.release();
    spinUntil([&] { return quiet() && shortLivedWorkersInFlight() == 0; });
  }

  std::shared_ptr<KorvelApi> client() {
    auto made = KorvelApi::create({.base = server.origin() + "/api/korvel", .token = cloud.token,
                                   .fingerprint = server.fingerprint(), .diagnostics = nullptr});
    made->workspace = "cloud:" + cloud.accountId;
    made->remoteWorkspace = true;
    return made;
  }

  std::shared_ptr<CloudExportLedger> makeLedger() {
    return CloudExportLedger::create(api, {.session = [this] { return session; }, .supportFolder = support.path()});
  }

  // The path contains the account id, so each account has a ledger folder of its own.
  QString folder() const {
    return support.path() + "/cloud-workspaces/" + QString::fromStdString(cloud.accountId) + "/export-ledger";
  }
  QString intentPath(const std::string& id) const { return folder() + "/" + QString::fromStdString(id) + ".intent.json"; }
  // A file that cannot be opened gives null and broken JSON gives a discarded value instead of an
  // exception; is_object() is false for both.
  Json readFile(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return Json::parse(file.readAll().toStdString(), nullptr, false);
  }
  void writeFile(const QString& path, const Json& value) const {
    QDir().mkpath(folder());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(value.dump()));
  }

  // Matches the whole path, so reading one export's detail is not counted as reading the list;
  // such reads are counted by passing their path.
  std::size_t requests(const char* method, const QByteArray& path = "/api/korvel/exports") const {
    std::size_t n = 0;
    for (const FakeRequest& r : server.requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }
  // The offsets of the page reads in order of arrival, which show both how far paging went and
  // whether a page was read again.
  std::vector<QByteArray> listOffsets() const {
    std::vector<QByteArray> offsets;
    for (const FakeRequest& r : server.requests())
      if (r.method == "GET" && r.path == "/api/korvel/exports")
        offsets.push_back(QUrlQuery(QString::fromUtf8(r.query)).queryItemValue("offset").toUtf8());
    return offsets;
  }
  // No request and no file write under way.
  bool quiet() const { return api->inFlightCount() == 0 && filePoolCallsInFlight() == 0; }
  // Waits twice with a round of events between, because a finished reply may start a file write or
  // another request only when its event is handled.
  void settle() { ASSERT_TRUE(spinUntil([&] { return quiet(); })); processEvents(); ASSERT_TRUE(spinUntil([&] { return quiet(); })); }

  // Returns the refusal's message, or an empty string once the export is accepted. Sending goes on
  // afterwards, so a failing POST does not show up here.
  std::string record(const std::string& exportId, int photos = 1) {
    try {
      runTask(ledger->record("folder", exportId, true, cloudProject(photos), slideIds(photos)));
    } catch (const FormatException& failure) {
      return failure.message();
    } catch (const ApiException& failure) {
      return failure.message();
    }
    return {};
  }
  // The pointer belongs to an entry the ledger owns and may replace, so tests look it up again
  // after each step that can change the list.
  const CloudExportEntry* shown(const std::string& id) const {
    for (const auto& entry : ledger->entries())
      if (entry->id() == id) return entry.get();
    return nullptr;
  }
};

TEST_F(CloudExportLedgerTest, RecordedExportTurnsFromPendingToConfirmed) {
  cloud.exportListGate = Completer<void>();  // the first page waits, so the pending entry is seen
  // Only the first POST fails; the retry finds no fault left and succeeds.
  cloud.postFaults = {FakeCloudWorkspace::ExportFault::serverError};
  EXPECT_EQ(record("export-0-0"), "");
  const std::string id = cloudExportId("export-0-0");
  // Both conditions matter: the request may have arrived while the ledger has not yet handled the
  // failure and set its retry.
  ASSERT_TRUE(spinUntil([&] { return requests("POST") == 1 && ledger->retryScheduled(); }));
  ASSERT_NE(shown(id), nullptr);
  EXPECT_TRUE(shown(id)->pending);
  EXPECT_EQ(readFile(intentPath(id))["blocked"], false);
  EXPECT_EQ(ledger->total(), 1);

  // The first retry is due five seconds after the failure; the page read is still held back, so
  // the confirmation comes from the POST alone.
  clock.advance(5s);
  ASSERT_TRUE(spinUntil([&] { return shown(id) && !shown(id)->pending; }));
  EXPECT_FALSE(QFile::exists(intentPath(id)));
  const Json history = readFile(folder() + "/history.json");
  ASSERT_TRUE(history.is_object());
  // "exports" has to be the first key in the written file, which a check by name alone would not
  // notice.
  EXPECT_EQ(history.begin().key(), "exports");
  EXPECT_EQ(history["exports"][0]["id"], id);
  EXPECT_EQ(history["count"], 1);
  EXPECT_FALSE(ledger->retryScheduled());
  EXPECT_EQ(requests("POST"), 2u);
  cloud.exportListGate->complete();
  settle();
  // The page now lists the same export the POST confirmed; it must be merged by id and not counted
  // twice.
  EXPECT_EQ(ledger->total(), 1);
  EXPECT_EQ(ledger->entries().size(), 1u);
  // Files are first written under a temporary name, so none may remain after a successful write.
  EXPECT_EQ(QDir(folder()).entryList({"*.tmp"}, QDir::Files).size(), 0);
}

// The checks run before anything is stored: a refused export has no entry, no file and no request.
TEST_F(CloudExportLedgerTest, RefusedRecordsStoreNothing) {
  EXPECT_EQ(record("export-1-1", 21), kExportTooManyPhotos);
  EXPECT_EQ(record("bad"), kExportInvalidId);
  settle();
  EXPECT_TRUE(ledger->entries().empty());
  EXPECT_EQ(requests("POST"), 0u);
  EXPECT_TRUE(QDir(folder()).entryList({"*.intent.json"}, QDir::Files).isEmpty());
}

TEST_F(CloudExportLedgerTest, FailedSendsRetryWithDoublingDelaysUpToOneHundredSixtySeconds) {
  using Fault = FakeCloudWorkspace::ExportFault;
  // Eight faults cover the first send and the seven retries in the loop, so the ninth send is the
  // first to succeed. Dropped connections and server errors must lead to the same delays.
  cloud.postFaults = {Fault::serverError, Fault::drop, Fault::serverError, Fault::drop,
                      Fault::serverError, Fault::serverError, Fault::drop, Fault::serverError};
  EXPECT_EQ(record("export-0-0"), "");
  ASSERT_TRUE(spinUntil([&] { return requests("POST") == 1 && ledger->retryScheduled() && quiet(); }));
  std::size_t posts = 1;
  // The delay doubles from 5 s and stops growing at 160 s, which is why 160 appears twice.
  for (auto delay : {5s, 10s, 20s, 40s, 80s, 160s, 160s}) {
    // Stops one millisecond early to show that nothing is sent yet, then takes the last step.
    clock.advance(delay - 1ms);
    EXPECT_EQ(requests("POST"), posts) << "too early before " << delay.count() << " s";
    clock.advance(1ms);
    ++posts;
    ASSERT_TRUE(spinUntil([&] { return requests("POST") == posts && ledger->retryScheduled() && quiet(); }))
        << "no retry after " << delay.count() << " s";
  }
  clock.advance(160s);
  ASSERT_TRUE(spinUntil([&] { return shown(cloudExportId("export-0-0")) && !shown(cloudExportId("export-0-0"))->pending; }));
  EXPECT_FALSE(ledger->retryScheduled());
  // Success sets the count of attempts back to zero along with clearing the retry.
  EXPECT_EQ(ledger->retryAttempt(), 0);
}

TEST_F(CloudExportLedgerTest, ConflictBlocksAnExportUnlessTheServerAlreadyHasIt) {
  using Fault = FakeCloudWorkspace::ExportFault;
  runTask(ledger->start());
  settle();
  // The first export's reply is lost after the server stored it: the second send meets a 409 and
  // finds it stored. The second export meets a 409 the server cannot explain and is blocked.
  cloud.postFaults = {Fault::dropAfterStore};
  EXPECT_EQ(record("export-1-1"), "");
  ASSERT_TRUE(spinUntil([&] { return ledger->retryScheduled() && quiet(); }));
  // The retry meets the 409, and the ledger then has to settle it by finding the export on the
  // server.
  clock.advance(5s);
  ASSERT_TRUE(spinUntil([&] { return quiet() && !ledger->retryScheduled(); }));
  settle();
  cloud.postFaults = {Fault::conflict};
  EXPECT_EQ(record("export-2-2"), "");
  settle();
  const std::string first = cloudExportId("export-1-1");
  const std::string second = cloudExportId("export-2-2");
  ASSERT_NE(shown(first), nullptr);
  EXPECT_FALSE(shown(first)->pending);
  EXPECT_FALSE(QFile::exists(intentPath(first)));
  ASSERT_NE(shown(second), nullptr);
  EXPECT_TRUE(shown(second)->pending);
  EXPECT_TRUE(shown(second)->blocked);
  // The block is written to the intent file too, so it still holds after a restart.
  EXPECT_EQ(readFile(intentPath(second))["blocked"], true);
  const std::size_t posts = requests("POST");
  // Asking for a retry directly must pass over the blocked export as well.
  runTask(ledger->retryOutbox());
  EXPECT_EQ(requests("POST"), posts) << "a blocked export is never sent again";
}

TEST_F(CloudExportLedgerTest, ConfirmationDuringAPageReadReadsTheFirstPageAgain) {
  cloud.exportListGate = Completer<void>();
  runTask(ledger->start());
  // Waits until the first page is really under way; an export recorded before that would not test
  // the overlap.
  ASSERT_TRUE(spinUntil([&] { return listOffsets().size() == 1; }));
  EXPECT_EQ(record("export-0-0"), "");
  ASSERT_TRUE(spinUntil([&] { return shown(cloudExportId("export-0-0")) && !shown(cloudExportId("export-0-0"))->pending; }));
  cloud.exportListGate->complete();
  ASSERT_TRUE(spinUntil([&] { return listOffsets().size() == 2 && quiet(); }));
  settle();
  // The held page was asked for before the confirmation and may miss the new export, so its reply
  // is not enough and offset 0 is read a second time.
  EXPECT_EQ(listOffsets(), (std::vector<QByteArray>{"0", "0"}));
  EXPECT_EQ(ledger->entries().size(), 1u);
  EXPECT_EQ(ledger->total(), 1);
  EXPECT_FALSE(ledger->error());
}

TEST_F(CloudExportLedgerTest, TotalCountsServerHistoryAndUnconfirmedExports) {
  // Before the start nothing is known, so the total is empty and not 0.
  EXPECT_FALSE(ledger->total());
  const Json a{{"id", assetId(1)}, {"created", "2026-03-05T10:00:00.000Z"}, {"slide_count", 1}};
  const Json b{{"id", assetId(2)}, {"created", "2026-03-06T10:00:00.000Z"}, {"slide_count", 2}};
  // The file lists two exports but says the server has three. The total must be 3 + 1 unconfirmed
  // = 4, while only 2 + 1 = 3 entries can be shown.
  writeFile(folder() + "/history.json", Json{{"exports", {a, b}}, {"count", 3}});
  const Json recipe = cloudExportSnapshot(0, "folder", "export-5-5", true, cloudProject(1), slideIds(1));
  writeFile(intentPath(text(recipe, "id")), Json{{"recipe", recipe}, {"blocked", true}});
  // With the server down, whatever appears must come from the files written above.
  server.stop(true);
  runTask(ledger->start());
  settle();
  EXPECT_EQ(ledger->total(), 4);
  ASSERT_EQ(ledger->entries().size(), 3u);
  EXPECT_EQ(ledger->entries()[0]->id(), assetId(2));  // newest first; the recipe of 1970 last
  EXPECT_TRUE(ledger->entries()[2]->blocked);
  EXPECT_EQ(ledger->error(), kExportHistoryUnreachable);
  EXPECT_EQ(requests("POST"), 0u) << "a blocked intent is not sent";
}

TEST_F(CloudExportLedgerTest, StartReloadsIntentsAndHistoryAndIgnoresMisnamedOrPartialFiles) {
  const Json kept = cloudExportSnapshot(0, "folder", "export-1-1", true, cloudProject(1), slideIds(1));
  const Json misnamed = cloudExportSnapshot(0, "folder", "export-2-2", true, cloudProject(1), slideIds(1));
  Json notUuid = kept;
  notUuid["id"] = "export-3-3";
  writeFile(intentPath(text(kept, "id")), Json{{"recipe", kept}, {"blocked", false}});
  // The file is named after one id while its recipe holds another; the two must agree for an
  // intent to be loaded.
  writeFile(intentPath(assetId(7)), Json{{"recipe", misnamed}, {"blocked", false}});
  // Here name and recipe agree, but the id is no UUID, so the intent is ignored all the same.
  writeFile(folder() + "/export-3-3.intent.json", Json{{"recipe", notUuid}, {"blocked", false}});
  // What a write cut short leaves behind: a temporary file, never a half-written intent.
  QFile partial(intentPath(text(misnamed, "id")) + ".1b4e28ba-2fa1-41d2-883f-0016d3cca427.tmp");
  ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
  partial.write("{\"recipe\": {\"id\"");
  partial.close();
  writeFile(folder() + "/history.json", Json{{"exports", {{{"id", assetId(8)}, {"slide_count", 1}}}}, {"count", 1}});
  server.stop(true);
  runTask(ledger->start());
  settle();
  ASSERT_EQ(ledger->entries().size(), 2u);
  EXPECT_NE(shown(text(kept, "id")), nullptr);
  EXPECT_NE(shown(assetId(8)), nullptr);

  // The same export again with another recipe is refused; the saved intent stays as it was.
  clock.advance(1s);
  // Id, project, folder and overlay setting are all equal, so the time of export is what makes
  // this another recipe. Accepting it would overwrite an intent not yet sent.
  EXPECT_EQ(record("export-1-1"), kExportOtherRecipe);
  EXPECT_EQ(readFile(intentPath(text(kept, "id")))["recipe"], kept);
}

TEST_F(CloudExportLedgerTest, BrokenHistoryFileShowsTheUnavailableLine) {
  QDir().mkpath(folder());
  QFile broken(folder() + "/history.json");
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("{\"exports\": [");
  broken.close();
  // Holds the server's page back; otherwise a good page could clear the error before it is
  // checked.
  cloud.exportListGate = Completer<void>();
  runTask(ledger->start());
  EXPECT_EQ(ledger->error(), kExportHistoryUnreadable);
  cloud.exportListGate->complete();
  settle();
  EXPECT_FALSE(ledger->error()) << "a good page clears it";
}

TEST_F(CloudExportLedgerTest, PendingIntentListedByTheServerIsDropped) {
  const Json recipe = cloudExportSnapshot(0, "folder", "export-4-4", true, cloudProject(1), slideIds(1));
  const std::string id = text(recipe, "id");
  writeFile(intentPath(id), Json{{"recipe", recipe}, {"blocked", false}});
  Json stored = recipe;
  stored["created"] = "2026-03-05T10:00:00.000Z";
  cloud.exportRecords.push_back(stored);
  // The POST fails, so the only thing that can confirm the export is the server's list.
  cloud.postFaults = {FakeCloudWorkspace::ExportFault::serverError};
  runTask(ledger->start());
  ASSERT_TRUE(spinUntil([&] { return shown(id) && !shown(id)->pending && quiet(); }));
  settle();
  // Once listed, the intent has served its purpose; left on disk, it would be sent again at the
  // next start.
  EXPECT_FALSE(QFile::exists(intentPath(id)));
  EXPECT_EQ(ledger->entries().size(), 1u);
  EXPECT_EQ(ledger->total(), 1);
}

TEST_F(CloudExportLedgerTest, PagesReadOnAndKeepDetailedSlides) {
  // 120 records at 50 a page give reads at offsets 0, 50 and 100, the last one with 20 records.
  for (int i = 0; i < 120; ++i) {
    cloud.exportRecords.push_back(Json{{"id", assetId(1000 + i)},
                                       {"title", "Export " + std::to_string(i)},
                                       {"slide_count", 1},
                                       {"slides", {{{"id", "s"}, {"source_asset", assetId(1)}, {"layers", Json::array()}}}},
                                       {"available", true}});
  }
  runTask(ledger->start());
  settle();
  EXPECT_EQ(ledger->loaded(), 50);
  EXPECT_EQ(ledger->serverCount(), 120);
  EXPECT_EQ(ledger->total(), 120);
  // A copy, since the refreshes below may replace the ledger's own entry.
  const CloudExportEntry summary = *ledger->entries()[0];
  // The server's record has a slide, but a list page leaves it out; only the detail request brings
  // it.
  EXPECT_TRUE(summary.slides().empty());
  const CloudExportEntry detailed = runTask(ledger->detail(summary));
  EXPECT_EQ(detailed.slides().size(), 1u);
  EXPECT_EQ(requests("GET", QByteArray::fromStdString("/api/korvel/exports/" + summary.id())), 1u);
  // Passing true reads the next page after what is loaded, whereas the plain refresh further down
  // goes back to the first page.
  runTask(ledger->refresh(true));
  runTask(ledger->refresh(true));
  EXPECT_EQ(ledger->loaded(), 120);
  EXPECT_EQ(listOffsets(), (std::vector<QByteArray>{"0", "50", "100"}));
  // A later first page keeps the slides read by the detail.
  runTask(ledger->refresh());
  EXPECT_EQ(ledger->loaded(), 50);
  for (const auto& entry : ledger->entries())
    if (entry->id() == summary.id()) EXPECT_EQ(entry->slides().size(), 1u);
  // A reply about another export is no detail of this one.
  server.script("GET", QByteArray::fromStdString("/api/korvel/exports/" + assetId(5)),
                FakeResponse::json(Json{{"export", {{"id", assetId(6)}}}}.dump()));
  EXPECT_EQ(failureOf([&] { runTask(ledger->detail(CloudExportEntry{Json{{"id", assetId(5)}}})); }), kExportUnavailable);
}

TEST_F(CloudExportLedgerTest, RenderPhotoDrawsTheCloudOriginal) {
  QImage photo(108, 192, QImage::Format_RGB32);
  photo.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  photo.save(&buffer, "PNG");
  const std::string asset = cloud.addPhoto(png);
  Json project = cloudProject(1);
  // The slide and its overlay must name the same uploaded photo, as an overlay belongs to one
  // source asset.
  project["slides"][0]["asset"] = "assets/" + asset;
  project["slides"][0]["overlay"]["source_asset"] = "assets/" + asset;
  const CloudExportEntry entry{cloudExportSnapshot(0, "folder", "export-1-1", true, project, slideIds(1))};
  const QByteArray drawn = runTask(ledger->renderPhoto(entry, entry.slides()[0]));
  const QImage image = QImage::fromData(drawn, "PNG");
  EXPECT_FALSE(image.isNull());
  // The picture is drawn from the original fetched from the server, asked for exactly once.
  EXPECT_EQ(requests("GET", QByteArray::fromStdString("/api/korvel/assets/" + asset)), 1u);

  Json badSlide = entry.slides()[0];
  // The space makes the slide id invalid; the photo is then refused with the same message as an
  // export that is no longer available.
  badSlide["id"] = "slide 1";
  EXPECT_EQ(failureOf([&] { runTask(ledger->renderPhoto(entry, badSlide)); }), kExportSavedOriginalUnavailable);
  CloudExportEntry gone = entry;
  gone.json["available"] = false;
  EXPECT_EQ(failureOf([&] { runTask(ledger->renderPhoto(gone, entry.slides()[0])); }), kExportSavedOriginalUnavailable);
}

TEST_F(CloudExportLedgerTest, AfterSignOutNothingRunsAndNoRetryIsScheduled) {
  runTask(ledger->start());
  settle();
  // Holding the replies keeps the send open, so that the sign-out falls between the request and
  // its answer.
  server.hold(true);
  EXPECT_EQ(record("export-0-0"), "");
  ASSERT_TRUE(spinUntil([&] { return server.heldReplies() >= 1; }));
  session.token = std::nullopt;  // signed out while the send is under way
  server.release();
  server.hold(false);
  settle();
  EXPECT_FALSE(ledger->active());
  EXPECT_FALSE(ledger->retryScheduled());
  const std::size_t sent = server.requests().size();
  // Recording after sign-out raises no error, yet it stores no intent and sends nothing, as the
  // checks below confirm.
  EXPECT_EQ(record("export-1-1"), "");
  runTask(ledger->retryOutbox());
  runTask(ledger->refresh());
  // 600 s is well past the longest retry delay of 160 s, so a retry left behind would have fired
  // by now.
  clock.advance(600s);
  settle();
  EXPECT_EQ(server.requests().size(), sent);
  EXPECT_FALSE(QFile::exists(intentPath(cloudExportId("export-1-1"))));
}

TEST_F(CloudExportLedgerTest, DisposedLedgerTellsNoListener) {
  int told = 0;
  ledger->listen([&] { ++told; });
  cloud.exportListGate = Completer<void>();
  runTask(ledger->start());
  // Starting may already tell the listener, so the count is taken afterwards and only later calls
  // matter.
  const int before = told;
  // The page read is still open here; its reply arrives after the disposal and must be dropped.
  // The fixture disposes again at the end, so a second call has to be harmless.
  ledger->dispose();
  cloud.exportListGate->complete();
  settle();
  EXPECT_EQ(told, before);
  EXPECT_FALSE(ledger->active());
}

// Run by the test below in a child process: records ever more large exports into the parent's
// folder, with a server that cannot be reached, until the parent kills it.
TEST(CloudExportLedgerChild, RecordsExportsUntilKilled) {
  // In an ordinary run there is no setup from a parent, and the test skips itself instead of
  // looping for ever.
  const auto setup = restartChildSetup();
  if (!setup) GTEST_SKIP() << "started by AChildKilledWhileWritingLeavesWholeIntents";
  // The parent looks in the folder of its own account id, so both processes must use the same id
  // to meet in one folder.
  const std::string account(64, 'c');
  const std::string origin = "https://127.0.0.1:1";
  auto api = KorvelApi::create({.base = origin + "/api/korvel", .token = "child-token", .fingerprint = std::nullopt,
                                .diagnostics = nullptr});
  auto ledger = CloudExportLedger::create(
      api, {.session = [&] { return CloudMediaSession{account, std::string("child-token"), origin}; },
            .supportFolder = setup->dir});
  Json layers = Json::array();
  // Large recipes make each write take longer, which raises the chance that the kill lands in the
  // middle of one.
  for (int i = 0; i < 30; ++i) layers.push_back(callout(std::string(170, char('a' + i % 26))));
  const Json project = cloudProject(20, layers);
  // Each round uses a new id and so writes a new intent file; repeating an id would only be
  // refused as another recipe.
  for (int n = 1;; ++n) runTask(ledger->record("folder", "export-" + std::to_string(n) + "-1", true, project, slideIds(20)));
}

TEST_F(CloudExportLedgerTest, AChildKilledWhileWritingLeavesWholeIntents) {
  RestartChild child(std::string(), support.path(), "CloudExportLedgerChild.RecordsExportsUntilKilled");
  ASSERT_TRUE(child.killWhen([&] {
    const QDir dir(folder());
    const auto done = dir.entryList({"*.intent.json"}, QDir::Files).size();
    // Waits for three finished intents and a temporary file, the sign of a write under way. Forty
    // finished ones end the wait too, in case no temporary file is ever caught.
    return done >= 3 && (!dir.entryList({"*.tmp"}, QDir::Files).isEmpty() || done >= 40);
  })) << child.transcript();
  const QStringList intents = QDir(folder()).entryList({"*.intent.json"}, QDir::Files);
  // A file under its final name must parse completely; a torn write may exist only under a
  // temporary name.
  for (const QString& name : intents) EXPECT_TRUE(readFile(folder() + "/" + name).is_object()) << name.toStdString();
  // The next start reloads every intent the child finished; the cut-short write is not one of them.
  server.stop(true);
  runTask(ledger->start());
  settle();
  // Every finished intent becomes one entry and nothing more, so a leftover temporary file is
  // neither loaded nor counted.
  EXPECT_EQ(ledger->entries().size(), std::size_t(intents.size()));
  EXPECT_EQ(ledger->total(), intents.size());
}

}  // namespace
}  // namespace korvel::testing
