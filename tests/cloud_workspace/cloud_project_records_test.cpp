/*
 * Checks the translation between cloud rows and local project records, in both directions. The
 * static converters come first: project ids, asset names and times. Then project_ is given rows
 * directly, to see how stored fields and a running cloud job appear in a local record. The patch
 * tests go through the server model: an edit reads the project, is checked against it, and leaves
 * as one PATCH in the server's terms, with bare asset ids and a revision. Malformed list entries
 * are dropped in the conversions tested here, while unknown edits are refused.
 */
#include "cloud_transport_fixture.h"

#include "base/korvel_regex.h"

namespace korvel::testing {
namespace {

using namespace cloud_texts;
using T = CloudKorvelTransport;

// Two different ids in lowercase UUID form, used for projects and assets alike, so that a swapped
// asset shows up in a comparison.
const std::string kA = "0a0a0a0a-0000-4000-8000-00000000000a";
const std::string kB = "0b0b0b0b-0000-4000-8000-00000000000b";

// A UUID is kept and lowercased. Other accepted text is turned into a UUID that depends on the
// text alone, which lets a repeated request find the same project.
TEST(CloudProjectIds, SavedIdsBecomeStableCloudIds) {
  EXPECT_EQ(T::projectId_("0A0A0A0A-0000-4000-8000-00000000000A"), kA);
  const std::string derived = T::projectId_("req-1729_a");
  EXPECT_EQ(derived, T::projectId_("req-1729_a"));
  EXPECT_NE(derived, T::projectId_("req-1729_b"));
  // The third group must begin with 5, the version digit of a name-based UUID, and the fourth with
  // 8, a valid variant digit.
  EXPECT_TRUE(KorvelRegex("^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-8[0-9a-f]{3}-[0-9a-f]{12}$").test(derived)) << derived;
  EXPECT_NO_THROW(T::projectId_(std::string(160, 'x')));
  // The length limit lies between the two calls: 160 characters pass, 161 do not. Empty text, a
  // space and a slash are refused too.
  for (const std::string& bad : {std::string(161, 'x'), std::string("has space"), std::string(""), std::string("a/b")}) {
    SCOPED_TRACE(bad);
    try {
      T::projectId_(bad);
      ADD_FAILURE() << "accepted";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), kInvalidProjectId);
    }
  }
}

// Adding the prefix keeps the letters' case, unlike projectId_, and names that are not UUIDs pass
// through both ways unchanged.
TEST(CloudProjectIds, AssetFormsConvertOnlyUuids) {
  EXPECT_EQ(T::assetPath_("0A0A0A0A-0000-4000-8000-00000000000A"), "assets/0A0A0A0A-0000-4000-8000-00000000000A");
  EXPECT_EQ(T::assetPath_("assets/" + kA), "assets/" + kA);
  EXPECT_EQ(T::assetPath_("photo.png"), "photo.png");
  EXPECT_EQ(T::assetId_("assets/" + kA), kA);
  EXPECT_EQ(T::assetId_("assets/network/abc.png"), "assets/network/abc.png");
  // The converter is applied to bare strings and to the asset field of objects in the list; the
  // number 3 is neither and is dropped.
  EXPECT_EQ(T::assetFields_(Json{{"history", {kA, {{"asset", kB}}, 3}}}, T::assetPath_),
            (Json{{"history", {"assets/" + kA, {{"asset", "assets/" + kB}}}}}));
  // A stamp is a pair of slide id and asset. The entry with one element and the one whose asset is
  // a number are left out.
  EXPECT_EQ(T::stamp_(Json::array({{"s1", "assets/" + kA}, {"s2"}, {"s3", 4}}), T::assetId_),
            Json::array({{"s1", kA}}));
}

// A double at this size has steps of about 0.00000024 seconds, fine enough to keep the six
// decimals. Text that is not a time, and values that are already numbers, come back as they were.
TEST(CloudProjectIds, TimesBecomeSecondsWithTheirMicroseconds) {
  EXPECT_DOUBLE_EQ(T::time_("2026-12-01T10:00:00.123456+00:00").get<double>(), 1796119200.123456);
  EXPECT_DOUBLE_EQ(T::time_("2026-12-01T10:00:00Z").get<double>(), 1796119200.0);
  EXPECT_EQ(T::time_("yesterday"), "yesterday");
  EXPECT_EQ(T::time_(12), 12);
}

class CloudProjectRecordTest : public CloudTransportTest {
 protected:
  // s1 is finished and stays outside the job in the tests below. s3 is pending but already has an
  // asset, which sets it apart from s2 and s4 when a job fails.
  Json slides4() {
    return Json::array({{{"id", "s1"}, {"status", "complete"}, {"asset", kA}},
                        {{"id", "s2"}, {"status", "pending"}},
                        {{"id", "s3"}, {"status", "pending"}, {"asset", kB}},
                        {{"id", "s4"}, {"status", "pending"}}});
  }
  std::vector<std::string> statuses(const Json& project) {
    std::vector<std::string> out;
    for (const Json& s : project["slides"]) out.push_back(s.value("status", ""));
    return out;
  }
};

// One row covers many conversions: the slide entry 7 is no object and is dropped, "pending" reads
// as "draft", a plain variant name becomes an object, a batch_id turns batch_mode on, and a
// "ready" caption is "complete".
TEST_F(CloudProjectRecordTest, RowsReadAsKorvelProjectRecords) {
  const Json p = transport->project_(Json{{"id", kA},
                                          {"slides", {{{"id", "s1"}, {"status", "pending"}, {"asset", kA}}, 7}},
                                          {"variant", "Blue"},
                                          {"batch_id", "b1"},
                                          {"caption_status", "ready"},
                                          {"photo_source", "imported"},
                                          {"origin_request_id", "req-1"},
                                          {"references", {kA, 3}},
                                          {"reference_views", {{{"path", kB}}, "x"}},
                                          {"batch_review", Json::array({Json::array({"s1", kA})})},
                                          {"revision", 4},
                                          {"created", "2026-12-01T10:00:00Z"}});
  EXPECT_EQ(p["slides"], (Json::array({{{"id", "s1"}, {"status", "draft"}, {"asset", "assets/" + kA}}})));
  EXPECT_EQ(p["variant"], (Json{{"name", "Blue"}}));
  EXPECT_EQ(p["batch_mode"], true);
  EXPECT_EQ(p["caption_status"], "complete");
  EXPECT_EQ(p["auto_scenarios"], false);
  EXPECT_EQ(p["auto_reference_views"], false);
  EXPECT_EQ(p["_network_origin"], "cloud:req-1");
  EXPECT_EQ(p["_network_revision"], 4);
  EXPECT_EQ(p["references"], Json::array({"assets/" + kA}));
  EXPECT_EQ(p["reference_views"], (Json::array({{{"path", "assets/" + kB}}})));
  EXPECT_EQ(p["batch_review"], (Json::array({{"s1", "assets/" + kA}})));
  // The same "cloud:" plus account id that the fixture's client uses as its workspace.
  EXPECT_EQ(p["project_home"], (Json{{"id", "cloud:" + cloud.accountId}, {"kind", "cloud"}, {"name", "Korvel account"}}));
  EXPECT_TRUE(p["created"].is_number_float());
  // The variant always reads as an object with a text name: a missing one gives an empty name, and
  // the number 5 becomes "5" while the id keeps its type.
  EXPECT_EQ(transport->project_(Json{{"id", kA}})["variant"], (Json{{"name", ""}}));
  EXPECT_EQ(transport->project_(Json{{"variant", {{"id", 2}, {"name", 5}}}})["variant"], (Json{{"id", 2}, {"name", "5"}}));
}

// The job's state is laid over the row: project_ derives slide and section statuses from the job,
// and the row's own statuses may lag behind it.
TEST_F(CloudProjectRecordTest, CloudJobsShowOnTheirSlidesAndSections) {
  struct Case {
    const char* name;
    Json job;
    std::vector<std::string> statuses;
    bool paused;
  };
  const Json ids = {"s2", "s3", "s4"};
  // completed counts from the front of slide_ids. With 1 done, s2 is past, s3 is running and s4 is
  // queued. Without the field the count is 0, so s2 runs. In the failed case s3, which has an
  // asset, stays a draft, and s4, which has none, is failed.
  const std::vector<Case> cases = {
      {"running", {{"kind", "generate"}, {"state", "running"}, {"slide_ids", ids}, {"completed", 1}},
       {"complete", "draft", "running", "queued"}, false},
      {"paused", {{"kind", "generate"}, {"state", "paused"}, {"slide_ids", ids}, {"completed", 1}},
       {"complete", "draft", "queued", "queued"}, true},
      {"pause asked", {{"kind", "generate"}, {"state", "running"}, {"slide_ids", ids}, {"pause_requested", true}},
       {"complete", "running", "queued", "queued"}, true},
      {"failed", {{"kind", "generate"}, {"state", "failed"}, {"slide_ids", ids}, {"completed", 1}, {"detail", "No credit."}},
       {"complete", "draft", "draft", "failed"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json p = transport->project_(Json{{"id", kA}, {"slides", slides4()}, {"cloud_job", c.job}});
    EXPECT_EQ(statuses(p), c.statuses);
    EXPECT_EQ(p["queue_paused"], c.paused);
    // The job's detail becomes the error of the failed slide, s4, at index 3.
    if (std::string(c.name) == "failed") {
      EXPECT_EQ(p["slides"][3]["error"], "No credit.");
    }
  }
  // The rows below hold just the fields under test, so project_ must cope with a row that has no
  // id and no slides.
  const auto with = [&](Json row) { return transport->project_(row); };
  EXPECT_EQ(with({{"caption_status", "ready"}, {"cloud_job", {{"kind", "caption"}, {"state", "ready"}}}})["caption_status"],
            "complete");
  // The row still says draft, but the finished job decides.
  EXPECT_EQ(with({{"caption_status", "draft"}, {"cloud_job", {{"kind", "caption"}, {"state", "ready"}}}})["caption_status"],
            "complete");
  // A paused caption job shows as queued, while a paused quality job further down keeps the word
  // paused.
  EXPECT_EQ(with({{"cloud_job", {{"kind", "caption"}, {"state", "paused"}}}})["caption_status"], "queued");
  const Json failedCaption = with({{"cloud_job", {{"kind", "caption"}, {"state", "failed"}, {"detail", "d"}}}});
  EXPECT_EQ(failedCaption["caption_status"], "failed");
  EXPECT_EQ(failedCaption["caption_error"], "d");
  EXPECT_EQ(with({{"cloud_job", {{"kind", "quality"}, {"state", "paused"}}}})["quality_review"], (Json{{"status", "paused"}}));
  // An interrupted plan counts as failed. The status and error are added to the stored plan, and
  // its shots survive.
  EXPECT_EQ(with({{"scenario_plan", {{"shots", 3}}}, {"cloud_job", {{"kind", "plan"}, {"state", "interrupted"}, {"detail", "x"}}}})
                ["scenario_plan"],
            (Json{{"shots", 3}, {"status", "failed"}, {"error", "x"}}));
  // A finished plan job adds nothing, so a row without a plan does not gain an empty one.
  EXPECT_FALSE(with({{"cloud_job", {{"kind", "plan"}, {"state", "ready"}}}}).contains("scenario_plan"));
}

class CloudPatchTest : public CloudTransportTest {
 protected:
  // s2 and s3 share one asset and are unapproved, so approving one of them shows whether slides
  // are told apart by id. The caption has a title but no description.
  void SetUp() override {
    Json slides = Json::array();
    for (int i = 1; i <= 3; ++i)
      slides.push_back(Json{{"id", "s" + std::to_string(i)}, {"status", "complete"}, {"asset", i == 1 ? kA : kB},
                            {"approved", i == 1}});
    cloud.addProject(Json{{"id", kA}, {"slides", slides}, {"revision", 5}, {"caption", {{"title", "T"}}}});
  }
  std::size_t patches() const { return count("PATCH", "/projects/"); }
  const std::string base = "/projects/" + kA;
};

// Each edit is compared with a freshly read project, and a refused one costs one GET and no PATCH.
// Conflicts with the stored state carry 409; the order, missing slide, malformed body and unknown
// edit cases carry no status.
TEST_F(CloudPatchTest, EveryCheckRunsBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::string sub;
    Json body;
    std::string message;
    std::optional<int> status;
  };
  Json many = Json::object();
  for (int i = 0; i < 21; ++i) many["x" + std::to_string(i)] = "assets/" + kB;
  const std::vector<Case> cases = {
      {"a repeated id in the order", "", {{"order", {"s1", "s1", "s2"}}}, kOrderChanged, std::nullopt},
      {"an order missing a slide", "", {{"order", {"s1", "s2"}}}, kOrderChanged, std::nullopt},
      {"an unknown id in the order", "", {{"order", {"s1", "s2", "s9"}}}, kOrderChanged, std::nullopt},
      {"twenty-one approvals", "/overlays/approvals", {{"sources", many}}, kSelectionChanged, 409},
      {"no approvals", "/overlays/approvals", {{"sources", Json::object()}}, kSelectionChanged, 409},
      {"a changed photo", "/overlays/approvals", {{"sources", {{"s2", "assets/" + kA}}}}, kSelectionChanged, 409},
      {"sources not an object", "/overlays/approvals", {{"sources", "s2"}}, kIncompleteReply, std::nullopt},
      {"a stale expected asset", "/slides/s2", {{"approved", true}, {"expected_asset", "assets/" + kA}}, kSourceChanged, 409},
      {"a slide that is not there", "/slides/s9", {{"approved", true}}, kSlideNotFound, std::nullopt},
      {"post copy changed", "/caption", {{"title", "N"}, {"expected_caption", {{"title", "Old"}, {"description", ""}}}},
       kCaptionChanged, 409},
      {"an unknown edit", "/references", {{"a", 1}}, kEditUnavailable, std::nullopt},
      {"an unknown three-segment edit", "/slides/s1/overlay", {}, kEditUnavailable, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model keeps the log of all earlier cases, so the read is measured as a difference.
    const std::size_t reads = count("GET", base);
    const ApiException e = failure("PATCH", base + c.sub, c.body);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.statusCode(), c.status);
    EXPECT_EQ(count("GET", base), reads + 1) << "the project is read first";
  }
  EXPECT_EQ(patches(), 0u);
}

TEST_F(CloudPatchTest, EditsGoOutInTheServersTerms) {
  // All approved already: nothing is sent.
  const Json same = call("PATCH", base + "/overlays/approvals", Json{{"sources", {{"s1", "assets/" + kA}}}});
  EXPECT_EQ(same["id"], kA);
  EXPECT_EQ(patches(), 0u);

  call("PATCH", base + "/overlays/approvals", Json{{"sources", {{"s2", "assets/" + kB}}}});
  // lastBody matches the whole path: an edit sent locally to a path below the project reaches the
  // server as a PATCH of the project itself.
  Json sent = lastBody("PATCH", base);
  EXPECT_EQ(sent["revision"], 5);
  EXPECT_EQ(sent["slides"][1]["approved"], true);
  // s3 has the same photo as s2 but was not named, so it stays unapproved.
  EXPECT_EQ(sent["slides"][2]["approved"], false);

  call("PATCH", base + "/slides/s3", Json{{"approved", true}, {"expected_asset", "assets/" + kB}, {"revision", 6}});
  sent = lastBody("PATCH", base);
  EXPECT_EQ(sent["revision"], 6);
  // The asset goes out as a bare id, and expected_asset, which served for the check, is not stored
  // in the slide.
  EXPECT_EQ(sent["slides"][2], (Json{{"id", "s3"}, {"status", "complete"}, {"asset", kB}, {"approved", true}}));

  // The server gets no order field: the slides themselves are sent in the new order. Clearing the
  // limit is sent as an explicit null. No revision is given, so the row's own is used, which is 7
  // after two patches from 5.
  call("PATCH", base, Json{{"order", {"s3", "s1", "s2"}}, {"clear_request_limit", true}, {"name", "N"}});
  sent = lastBody("PATCH", base);
  EXPECT_FALSE(sent.contains("order"));
  EXPECT_TRUE(sent["max_image_requests"].is_null());
  EXPECT_EQ(sent["slides"][0]["id"], "s3");
  EXPECT_EQ(sent["revision"], 7);

  // The stored caption has no description, and it must compare equal to the expected empty one, or
  // this edit would be refused as changed.
  call("PATCH", base + "/caption", Json{{"title", "New"}, {"description", "D"}, {"expected_caption", {{"title", "T"}, {"description", ""}}}});
  sent = lastBody("PATCH", base);
  EXPECT_EQ(sent["caption"], (Json{{"title", "New"}, {"description", "D"}}));
  EXPECT_EQ(sent["caption_status"], "complete");
}

// The draft entry 3 is not an object and is dropped, and the source asset loses its prefix.
TEST_F(CloudPatchTest, PostsUnderAProjectConvertTheirAssets) {
  call("POST", base + "/overlays/drafts",
       Json{{"drafts", {{{"slide_id", "s1"}, {"source_asset", "assets/" + kA}}, 3}}});
  EXPECT_EQ(lastBody("POST", base + "/overlays/drafts")["drafts"],
            (Json::array({{{"slide_id", "s1"}, {"source_asset", kA}}})));
  call("POST", base + "/queue", Json{{"paused", true}, {"request_id", "r1"}});
  EXPECT_EQ(lastBody("POST", base + "/queue"), (Json{{"paused", true}, {"request_id", "r1"}})) << "a pause, not a job";
  // Read from the model just before the call, because the posts above may have moved it.
  const Json revision = (*cloud.project(kA))["revision"];
  call("POST", base + "/generate", Json{{"slide_ids", {"s2"}}});
  EXPECT_EQ(lastBody("POST", base + "/generate")["revision"], revision) << "the revision read just before";
  // An empty body asks for neither a pause nor a job, so there is nothing to send.
  EXPECT_EQ(failure("POST", base + "/queue").message(), kActionUnavailable);
}

}  // namespace
}  // namespace korvel::testing
