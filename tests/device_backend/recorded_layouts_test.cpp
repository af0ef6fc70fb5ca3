/*
 * Runs photo-callout requests against a fake Gemini and checks that a request id is sent at most
 * once, with repeats answered from what was stored. The fixture builds a request, runs the
 * library's asynchronous call to its end and turns an ApiException into its message, so outcomes
 * are compared as text. The tests then read three places: the record in the library's "requests"
 * section, the receipt file on disk and the requests the fake received. Order matters within a
 * test, since each call sees the record, receipt and request count left by those before it.
 */
#include "device_backend/recorded_layouts.h"

#include "runtime/json_codecs.h"

#include "mobile_korvel_probe.h"
#include "text_arrows_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace korvel::testing::text_arrows;
using korvel::testing::FakeRequest;
using korvel::testing::FakeResponse;
using korvel::testing::PendingTask;
using korvel::testing::runTask;
using namespace recorded_layout_text;

// Stores proj-7 after the base SetUp, because the library must exist first. Tests that change the
// project edit a copy and pass it by value.
class RecordedLayoutsTest : public TextArrowsRunTest {
 protected:
  void SetUp() override {
    TextArrowsRunTest::SetUp();
    library->storeProject("proj-7", project());
  }

  Json request(const char* id, std::vector<std::string> ids = {"s1", "s2"}) {
    Json out = plan(std::move(ids));
    out["request_id"] = id;
    return out;
  }

  Json recorded(Json request) { return runTask(library->recordedStoredPhotoCallouts("proj-7", std::move(request))); }

  // An empty string means that no ApiException came. With a value the given project is used,
  // without one the stored proj-7. Exceptions of other types pass through and fail the test.
  std::string refusal(Json request, std::optional<Json> value = std::nullopt) {
    try {
      if (value) {
        runTask(library->recordedPhotoCallouts(*value, std::move(request)));
      } else {
        recorded(std::move(request));
      }
    } catch (const ApiException& e) {
      return e.message();
    }
    return "";
  }

  // Refers into the section instead of copying, so fetch it again after a call that may change the
  // record.
  const Json& record(const std::string& id) { return library->section("requests")[id]; }

  QString receipt(const std::string& id) { return QDir(dir.path()).filePath(QString::fromStdString("receipts/layouts/" + id + ".json")); }
};

TEST_F(RecordedLayoutsTest, SentOnceThenAnsweredFromItsReceipt) {
  const Json first = recorded(request("request-0001"));
  ASSERT_EQ(gemini.requests().size(), 1u);
  const Json& r = record("request-0001");
  EXPECT_EQ(r["status"], "complete");
  EXPECT_EQ(r["result_saved"], true);
  EXPECT_EQ(r["project_id"], "proj-7");
  EXPECT_EQ(r["ai_provider"], "gemini");
  // The fingerprint pairs the two requested ids with their asset paths, so a new file for the same
  // photo id changes it. The photo order also lists s3 and s4, which were not asked for.
  EXPECT_EQ(r["fingerprint"], R"([["s1","assets/proj-7/s1.png"],["s2","assets/proj-7/s2.png"]])");
  EXPECT_EQ(r["photo_order"], Json::array({"s1", "s2", "s3", "s4"}));
  QFile file(receipt("request-0001"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The receipt must hold exactly the bytes of the serialized plan, because the record's digest is
  // taken over those bytes.
  EXPECT_EQ(bytes.toStdString(), writeJson(first));
  EXPECT_EQ(r["result_digest"], runTask(korvelImageDigest(bytes)));
  const Json work = library->project("proj-7")["task_completion"]["work_ids"];
  EXPECT_NE(std::find(work.begin(), work.end(), "request-0001"), work.end());

  // Asked again, by value or from the stored project: the same plan, no second request.
  EXPECT_EQ(writeJson(recorded(request("request-0001"))), bytes.toStdString());
  EXPECT_EQ(writeJson(runTask(library->recordedPhotoCallouts(project(), request("request-0001")))), bytes.toStdString());
  EXPECT_EQ(gemini.requests().size(), 1u);
}

TEST_F(RecordedLayoutsTest, ConcurrentCallsOfOneRequestOrProjectSendOnce) {
  PendingTask<Json> first(library->recordedStoredPhotoCallouts("proj-7", request("request-0002")));
  // Same event-loop turn: the record is already there.
  EXPECT_EQ(refusal(request("request-0002")), kStillProcessing);
  // Another id of the same project gets a different message from a repeat of the running id. It
  // must leave no record either, or its later run would not count as a first one.
  EXPECT_EQ(refusal(request("request-0003")), kAlreadyProcessing);
  ASSERT_TRUE(first.waitDone(30000));
  ASSERT_FALSE(first.failed());
  EXPECT_EQ(gemini.requests().size(), 1u);
  EXPECT_FALSE(library->section("requests").contains("request-0003"));
  // Once the first is done, a second id of the project may run.
  recorded(request("request-0003"));
  EXPECT_EQ(gemini.requests().size(), 2u);
}

TEST_F(RecordedLayoutsTest, AnAlteredOrMissingReceiptIsNeverReplacedByANewRequest) {
  recorded(request("request-0004"));
  QFile file(receipt("request-0004"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray good = file.readAll();
  file.close();
  QByteArray changed = good;
  // Changes one byte and keeps the length, so size alone cannot reveal it. A middle byte that is
  // already 'a' becomes 'b', so the content differs in either case.
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'a' ? 'b' : 'a';
  const struct {
    const char* name;
    std::optional<QByteArray> bytes;  // none: no file
  } cases[] = {{"one changed byte", changed}, {"missing", std::nullopt}, {"not JSON", QByteArray("\xff\xfe{")}};
  for (const auto& c : cases) {
    // Removed first in each round, so the case without bytes really has no file.
    QFile::remove(receipt("request-0004"));
    if (c.bytes) {
      QFile out(receipt("request-0004"));
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(*c.bytes);
    }
    EXPECT_EQ(refusal(request("request-0004")), kReceiptUnavailable) << c.name;
  }
  // A record holding its plan answers from it.
  library->mutableSection("requests")["request-0004"]["result"] = Json{{"slides", Json::object()}, {"from", "record"}};
  // The file on disk is still the unparsable one from the last case, so "from" can only come from
  // the record.
  EXPECT_EQ(recorded(request("request-0004"))["from"], "record");
  EXPECT_EQ(gemini.requests().size(), 1u);
}

TEST_F(RecordedLayoutsTest, ARecordAnswersOnlyItsOwnPhotosModelEngineAndPlacement) {
  recorded(request("request-0005"));
  Json replaced = project();
  // Same photo id with a new asset path: the ids alone would still match the record.
  replaced["slides"][1]["asset"] = "assets/proj-7/s2-new.png";
  Json other = project();
  other["id"] = "proj-8";
  library->storeProject("proj-8", other);
  Json hydrogen = request("request-0005");
  hydrogen["overlay_model"] = "gemini-4-hydrogen";
  Json version1 = request("request-0005");
  version1["placement_algorithm"] = "feature_map_v1";
  const struct {
    const char* name;
    Json request;
    Json project;
  } refused[] = {{"a replaced photo", request("request-0005"), replaced},
                 {"another project", request("request-0005"), other},
                 {"another model", hydrogen, project()},
                 {"another algorithm", version1, project()},
                 {"other photos", request("request-0005", {"s1", "s3"}), project()}};
  for (const auto& c : refused) EXPECT_EQ(refusal(c.request, c.project), kDifferentPhotos) << c.name;

  // Naming this model or this engine version still matches the record, unlike the values refused
  // above.
  Json named = request("request-0005");
  named["overlay_model"] = "gemini-3.8-flash";
  Json engine2 = request("request-0005");
  engine2["overlay_engine_version"] = 2;
  for (const Json& same : {named, engine2}) EXPECT_NO_THROW(runTask(library->recordedPhotoCallouts(project(), same)));
  EXPECT_EQ(gemini.requests().size(), 1u);
}

TEST_F(RecordedLayoutsTest, AnUnconfirmedReplyIsNeverSentAgain) {
  // An HTTP 500 does not show whether the work was done, so the record becomes "uncertain", no
  // receipt is written and the same id is refused from then on.
  geminiAnswer = [](const FakeRequest&) { return FakeResponse::json(R"({"error":"busy"})", 500); };
  EXPECT_NE(refusal(request("request-0006")), "");
  EXPECT_EQ(record("request-0006")["status"], "uncertain");
  EXPECT_FALSE(QFile::exists(receipt("request-0006")));
  EXPECT_EQ(refusal(request("request-0006")), kNotConfirmed);
  EXPECT_EQ(gemini.requests().size(), 1u);

  // A key missing at run time is found after the record exists: uncertain too, and nothing was sent.
  library->credentials = Json::object();
  EXPECT_EQ(refusal(request("request-0007")),
            "Sync the selected Gemini key before planning text and arrows. No AI request was made.");
  EXPECT_EQ(record("request-0007")["status"], "uncertain");
  EXPECT_EQ(refusal(request("request-0007")), kNotConfirmed);
  // The one request counted here is the one for request-0006.
  EXPECT_EQ(gemini.requests().size(), 1u);
}

TEST_F(RecordedLayoutsTest, AFailedFirstCommitLeavesNoRecordAndARetrySendsOnce) {
  bool fail = true;
  // The gate throws at the first commit and lets later ones through. It refers to the local flag,
  // so it is taken off again before the test returns.
  MobileKorvelProbe::gateCommits(*library, [&fail]() -> Task<> {
    if (fail) {
      fail = false;
      throw ApiException("disk full");
    }
    co_return;
  });
  EXPECT_EQ(refusal(request("request-0009")), "disk full");
  EXPECT_FALSE(library->section("requests").contains("request-0009"));
  EXPECT_EQ(gemini.requests().size(), 0u);
  // One of the two calls sends and the other is answered from what it stored, so the order in
  // which the arguments run does not matter.
  EXPECT_EQ(recorded(request("request-0009")), recorded(request("request-0009")));
  EXPECT_EQ(gemini.requests().size(), 1u);
  MobileKorvelProbe::gateCommits(*library, nullptr);
}

TEST_F(RecordedLayoutsTest, RefusalsRecordNothing) {
  std::vector<std::string> many;
  for (int i = 0; i < 21; ++i) many.push_back("s" + std::to_string(i));
  Json unfinished = project();
  unfinished["slides"][2]["status"] = "generating";
  Json v2One = request("request-0008");
  v2One["placement_version"] = 1;
  Json version3 = request("request-0008");
  // Without the algorithm the version number is judged by itself, which gives a different message
  // from an algorithm paired with the wrong version.
  version3.erase("placement_algorithm");
  version3["placement_version"] = 3;
  const struct {
    const char* name;
    Json request;
    Json project;
    const char* message;
  } cases[] = {
      {"seven characters", request("abcdefg"), project(), kChooseRequest},
      {"a dot", request("request.0008"), project(), kChooseRequest},
      {"21 ids", request("request-0008", many), project(), kChooseRequest},
      {"no ids", request("request-0008", {}), project(), kChooseRequest},
      {"a repeat", request("request-0008", {"s1", "s1"}), project(), kChooseRequest},
      {"an unfinished photo", request("request-0008", {"s3"}), unfinished, kChooseRequest},
      {"v2 with placement 1", v2One, project(), kUnsupportedPlacement},
      {"placement 3", version3, project(), kUnsupportedPlacementVersion},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.request, c.project), c.message) << c.name;
  // Shared by all cases: no refusal may leave a record behind, or the same id could not be used
  // once the request is corrected.
  EXPECT_TRUE(library->section("requests").empty());
  EXPECT_EQ(sent(), 0u);
}

}  // namespace
}  // namespace korvel
