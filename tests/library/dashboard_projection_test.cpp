/*
 * Pins down how full project records are cut down to what the dashboard shows, and how a fresh
 * list is merged with the one on screen. The projection tests compare exact text, so key order
 * counts, while dashboardProjectsTo must give the same verdict without regard to order. The
 * reconcile tests compare list and record handles rather than contents, because reusing a shown
 * object is the result being checked. The closing tests cover values read from a record: the media
 * signature, the need for preview metadata, and the name.
 */
#include "library/dashboard_projection.h"

#include "base/canonical_json.h"
#include "library/project_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel {
namespace {

Json project(const char* text) { return Json::parse(text); }

// A record with copied keys out of order, every reduced record, raw errors and keys that must go.
const char* kFullRecord = R"({
  "zzz_extra": 1,
  "slides": [
    {"prompt": "p", "error": "HTTP 429 from provider", "overlay": {"layers": []}, "id": "s1", "asset": "a1", "shot": {"x": 1}},
    {"id": "s2", "status": "queued", "error": null, "grid_version": null}
  ],
  "quality_review": {"status": "done", "error": null, "history": [1]},
  "scenario_plan": {"request_id": "r1", "error": "Provider said: quota exceeded for key sk-123", "status": "failed", "model": "x"},
  "variant": {"name": "Blue", "sku": "v1"},
  "product": {"title": "Mug", "price": 5},
  "caption_error": "The request timed out",
  "cloud_job": {"state": "running", "detail": "connection was interrupted", "extra": 1},
  "retention": {"state": "kept", "other": 1},
  "_network_media_pending": true,
  "background_pause_reason": null,
  "project_home": {"id": "h1", "kind": "nas"},
  "created": 1714550400,
  "name": "Mug deal",
  "id": "p1"
})";

TEST(DashboardProjection, GoldenTextKeepsTheFixedKeyOrder) {
  const Json projected = dashboardProjection(project(kFullRecord));
  // Missing members are treated differently by place. The reduced retention and cloud_job maps
  // gain nulls for absent keys, while slide s1 gets no null status. Copied nulls such as
  // background_pause_reason and grid_version stay, but a null error is dropped. Failure texts
  // become fixed sentences: both the HTTP 429 and the quota message turn into the same one, so the
  // provider's raw wording, including the key quoted in it, does not reach the result.
  EXPECT_EQ(orderedJsonText(projected),
            R"({"id":"p1","name":"Mug deal","created":1714550400,"project_home":{"id":"h1","kind":"nas"},)"
            R"("background_pause_reason":null,"retention":{"state":"kept","label":null,"delete_at":null},)"
            R"("cloud_job":{"kind":null,"state":"running","detail":"The korvel connection was interrupted. Check the )"
            R"(original korvel for a saved result before retrying."},"caption_error":"This step did not finish. Open )"
            R"(the slideshow to check saved results before retrying.","product":{"title":"Mug"},)"
            R"("variant":{"name":"Blue"},"scenario_plan":{"status":"failed","error":"Provider quota or rate limit )"
            R"(reached. Check quota before retrying.","request_id":"r1"},"quality_review":{"status":"done"},)"
            R"("slides":[{"error":"Provider quota or rate limit reached. Check quota before retrying.","id":"s1",)"
            R"("asset":"a1","overlay":{"layers":[]}},{"id":"s2","grid_version":null,"status":"queued"}]})");
  // Servers may answer with a projection that the dashboard projects again: nothing may change.
  EXPECT_EQ(orderedJsonText(dashboardProjection(projected)), orderedJsonText(projected));
  EXPECT_FALSE(projected.contains("_network_media_pending"));
  // The pending note depends on a key that the projection drops, so the label has to be taken from
  // the full record when that note matters.
  EXPECT_EQ(projectStorageLabel(project(kFullRecord)), "This device · photos pending download");
  EXPECT_EQ(projectStorageLabel(projected), "This device");
  // The slide values that the signature reads survive the projection, so a signature taken from
  // either form can be compared with the other.
  EXPECT_EQ(dashboardMediaSignature(projected), dashboardMediaSignature(project(kFullRecord)));
}

TEST(DashboardProjection, BareRecordGetsItsFixedEntries) {
  // Only product, variant and slides are added when absent. Other keys, such as name, are simply
  // left out.
  EXPECT_EQ(orderedJsonText(dashboardProjection(project(R"({"id":"p2"})"))),
            R"({"id":"p2","product":{"title":null},"variant":{"name":null},"slides":[]})");
  // A record that is not a map at all still projects to the fixed entries.
  EXPECT_EQ(orderedJsonText(dashboardProjection(Json(5))), R"({"product":{"title":null},"variant":{"name":null},"slides":[]})");
}

TEST(DashboardProjection, SlideThatIsNotAMapFailsAsMapsDoes) {
  // One bad slide fails the whole record, even after a good one. A null slides value is different:
  // record p3 in the agreement test below projects without throwing.
  EXPECT_THROW(dashboardProjection(project(R"({"id":"p","slides":[{"id":"s1"},"s2"]})")), Json::type_error);
  EXPECT_THROW(dashboardProjection(project(R"({"id":"p","slides":{"id":"s1"}})")), Json::type_error);
}

TEST(DashboardProjection, ListFormsAgree) {
  const Json list = Json::array({project(kFullRecord), project(R"({"id":"p2","name":"Other"})")});
  const Json asJson = dashboardProjectCache(list);
  const ProjectList asRefs = dashboardProjectCache(projectListFromJson(list));
  // A refresh hands its reply over: the kept members move out, the text stays the same.
  const ProjectList handedOver = dashboardProjectCache(std::vector<Json>(list.begin(), list.end()));
  // Without this check two empty lists would also agree in the comparisons below.
  ASSERT_EQ(asJson.size(), 2u);
  EXPECT_EQ(orderedJsonText(projectListJson(asRefs)), orderedJsonText(asJson));
  EXPECT_EQ(orderedJsonText(projectListJson(handedOver)), orderedJsonText(asJson));
}

TEST(DashboardProjection, ProjectsToAgreesWithTheBuiltProjection) {
  // The odd shapes matter here: a record that is no map, null slides, a cloud_job with a single
  // key, and a numeric request_id.
  const std::vector<Json> records = {
      project(kFullRecord),
      project(R"({"id":"p2"})"),
      Json(5),
      project(R"({"id":"p3","slides":null,"cloud_job":{"state":"done"},"expansion":{"status":"x","request_id":7}})"),
  };
  for (const Json& record : records) {
    SCOPED_TRACE(record.dump());
    const Json projected = dashboardProjection(record);
    // The check must accept exactly what dashboardProjection builds, since its answer stands in
    // for building and comparing.
    EXPECT_TRUE(dashboardProjectsTo(record, projected));
    Json reordered = Json::object();  // the same members, last first: still equal
    const auto& members = projected.get_ref<const Json::object_t&>();
    for (auto it = members.rbegin(); it != members.rend(); ++it) reordered[it->first] = it->second;
    EXPECT_TRUE(dashboardProjectsTo(record, reordered));
  }

  const Json full = project(kFullRecord);
  const Json shown = dashboardProjection(full);
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // Each row makes one edit to a fresh copy of the correct projection, and that edit alone must
  // turn the answer to false. The raw failure row puts back the very text held by the full record,
  // so a check that compared raw values would wrongly accept it. The retention row removes a label
  // that was null, which shows that absent and null are not the same.
  const std::vector<Case> changes = {
      {"a copied value", [](Json& j) { j["name"] = "Other"; }},
      {"an extra member", [](Json& j) { j["zzz_extra"] = 1; }},
      {"a missing member", [](Json& j) { j.erase("created"); }},
      {"a slide's overlay", [](Json& j) { j["slides"][0]["overlay"]["layers"].push_back(1); }},
      {"a slide's extra member", [](Json& j) { j["slides"][1]["prompt"] = "p"; }},
      {"a missing slide", [](Json& j) { j["slides"].erase(1); }},
      {"a raw failure in place of its reason", [](Json& j) { j["cloud_job"]["detail"] = "connection was interrupted"; }},
      {"a reduced map's extra member", [](Json& j) { j["product"]["price"] = 5; }},
      {"a reduced map's missing member", [](Json& j) { j["retention"].erase("label"); }},
      {"a step's request id", [](Json& j) { j["scenario_plan"].erase("request_id"); }},
      {"not a map", [](Json& j) { j = Json::array(); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    Json changed = shown;
    c.change(changed);
    EXPECT_FALSE(dashboardProjectsTo(full, changed));
  }
  // A malformed slide throws here too, instead of merely answering false, so both functions fail
  // alike on the same record.
  EXPECT_THROW(dashboardProjectsTo(project(R"({"id":"p","slides":[{"id":"s1"},"s2"]})"), shown), Json::type_error);
}

TEST(DashboardProjection, AHandedOverReplyReusesTheShownRecordsItWouldProjectTo) {
  const ProjectList shown = dashboardProjectCache(projectListFromJson(
      Json::array({project(kFullRecord), project(R"({"id":"p2","name":"Two"})"), project(R"({"id":"p3"})")})));
  // The reply is in another order than the shown list: p3 moves from last to first, p2 has a new
  // name, p1 is unchanged and p4 is new. Reuse must therefore go by id and not by position.
  std::vector<Json> reply = {project(R"({"id":"p3","zzz_extra":true})"), project(R"({"id":"p2","name":"Renamed"})"),
                             project(kFullRecord), project(R"({"id":"p4"})")};
  // Taken before the move below, because the handed over records may be emptied and the final
  // comparison needs them whole.
  const std::vector<Json> copy = reply;
  const ProjectList fresh = dashboardProjectCache(std::move(reply), shown);
  ASSERT_EQ(fresh->size(), 4u);
  // Handles are compared, so this holds only if the shown record itself was put into the new list.
  EXPECT_EQ((*fresh)[0], (*shown)[2]) << "only a dropped key changed: the shown record stays";
  EXPECT_NE((*fresh)[1], (*shown)[1]);
  EXPECT_EQ((*fresh)[2], (*shown)[0]);
  EXPECT_EQ(orderedJsonText(projectListJson(fresh)),
            orderedJsonText(dashboardProjectCache(Json(copy)))) << "the same text as projecting every record";
}

// ---- Reconciliation ----

ProjectList listOf(std::initializer_list<const char*> records) {
  std::vector<ProjectRef> out;
  for (const char* r : records) out.push_back(makeProject(project(r)));
  return makeProjectList(std::move(out));
}

const char* kP1 = R"({"id":"p1","slides":[{"id":"s1","n":1},{"id":"s2","asset":"a2"}]})";
const char* kP2 = R"({"id":"p2","slides":[]})";

TEST(DashboardReconcile, EqualFreshListReturnsTheShownList) {
  const ProjectList shown = listOf({kP1, kP2});
  // The first record has its keys swapped and 1.0 where the shown one has 1. Both differences
  // count as equal, so the shown list itself comes back and a caller can detect "nothing changed"
  // by comparing handles.
  const ProjectList fresh = listOf({R"({"slides":[{"n":1.0,"id":"s1"},{"id":"s2","asset":"a2"}],"id":"p1"})", kP2});
  EXPECT_EQ(reconcileDashboardProjects(shown, fresh), shown);
}

TEST(DashboardReconcile, ReorderedProjectsGiveANewListOfTheShownRecords) {
  const ProjectList shown = listOf({kP1, kP2});
  // A change of order alone needs a new list, but the records inside it are still the shown ones.
  const ProjectList result = reconcileDashboardProjects(shown, listOf({kP2, kP1}));
  ASSERT_NE(result, shown);
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0], (*shown)[1]);
  EXPECT_EQ((*result)[1], (*shown)[0]);
}

TEST(DashboardReconcile, ChangedSecondSlideKeepsTheShownFirstSlide) {
  const ProjectList shown = listOf({kP1, kP2});
  // Slide s1 differs only in writing 1.0 for 1, while s2 really changes from a2 to a3.
  const ProjectList fresh = listOf({R"({"id":"p1","slides":[{"id":"s1","n":1.0},{"id":"s2","asset":"a3"}]})", kP2});
  const ProjectList result = reconcileDashboardProjects(shown, fresh);
  ASSERT_NE(result, shown);
  const Json& changed = *(*result)[0];
  EXPECT_NE((*result)[0], (*shown)[0]);
  // The result is neither the shown nor the fresh record but a third one, made of the shown s1 and
  // the fresh s2. The untouched project p2 keeps its shown handle.
  EXPECT_NE((*result)[0], (*fresh)[0]);
  EXPECT_TRUE(changed["slides"][0]["n"].is_number_integer()) << "the shown slide value stays, 1 rather than 1.0";
  EXPECT_EQ(changed["slides"][1]["asset"], "a3");
  EXPECT_EQ((*result)[1], (*shown)[1]);
}

TEST(DashboardReconcile, ShorterListAndDuplicateIds) {
  const ProjectList shown = listOf({kP1, kP2});
  // The remaining project is unchanged, yet the list must be new because p2 has gone.
  const ProjectList shorter = reconcileDashboardProjects(shown, listOf({kP1}));
  ASSERT_NE(shorter, shown);
  ASSERT_EQ(shorter->size(), 1u);
  EXPECT_EQ((*shorter)[0], (*shown)[0]);

  // Of two shown records with one id the later is matched; a fresh record of a new id is shown as it is.
  const ProjectList twice = listOf({R"({"id":"p1","v":1})", R"({"id":"p1","v":2})"});
  const ProjectList fresh = listOf({R"({"id":"p1","v":2})", R"({"id":"p9"})"});
  const ProjectList result = reconcileDashboardProjects(twice, fresh);
  // The fresh p1 has v 2, equal to the later of the two shown records. Matching the earlier one,
  // with v 1, would not give back this handle.
  EXPECT_EQ((*result)[0], (*twice)[1]);
  EXPECT_EQ((*result)[1], (*fresh)[1]);
}

// ---- Media signature, preview metadata, display name ----

TEST(DashboardProjection, MediaSignature) {
  // A slide gives five places: its id, its asset, the source and rendered assets of its overlay,
  // and a last one that is null in these cases. Absent values are written as null so that the
  // places do not shift.
  EXPECT_EQ(dashboardMediaSignature(project(R"({"slides":[{"id":"s1","asset":"a1"}]})")), R"([["s1","a1",null,null,null]])");
  EXPECT_EQ(dashboardMediaSignature(project(R"({"id":"p"})")), "[]");
  // The slide that is a number is skipped rather than refused, unlike in the projection. An
  // overlay_draft that is plain text leaves the last place null.
  EXPECT_EQ(dashboardMediaSignature(project(
                R"({"slides":[7,{"id":"s1","overlay":{"source_asset":"o","rendered_asset":"r"},"overlay_draft":"x"}]})")),
            R"([["s1",null,"o","r",null]])");
}

TEST(DashboardProjection, PreviewMetadataCountsANullGridVersionAsPresent) {
  // Metadata is needed when a slide has a text asset but no grid_version key at all. A slide
  // without an asset, or with a number as its asset, does not ask for it.
  EXPECT_FALSE(dashboardNeedsPreviewMetadata(listOf({R"({"slides":[{"asset":"a","grid_version":null},{"id":"s"}]})"})));
  // One such slide is enough, even when the project before it has no slides.
  EXPECT_TRUE(dashboardNeedsPreviewMetadata(listOf({kP2, R"({"slides":[{"asset":"a"}]})"})));
  EXPECT_FALSE(dashboardNeedsPreviewMetadata(listOf({R"({"slides":[{"asset":5}]})"})));
  EXPECT_THROW(dashboardNeedsPreviewMetadata(listOf({R"({"slides":[7]})"})), Json::type_error);
  EXPECT_THROW(dashboardNeedsPreviewMetadata(listOf({R"({"slides":"x"})"})), Json::type_error);
}

TEST(DashboardProjection, ProjectName) {
  // An empty name is still a name and wins over the product title. Only an absent or null one
  // falls through to the title, and then to the fixed text.
  EXPECT_EQ(korvelProjectName(project(R"({"name":"","product":{"title":"Mug"}})")), "");
  EXPECT_EQ(korvelProjectName(project(R"({"product":{"title":"Mug"}})")), "Mug");
  EXPECT_EQ(korvelProjectName(project(R"({"name":null,"product":{"title":null}})")), "Untitled slideshow");
  EXPECT_EQ(korvelProjectName(project(R"({"name":42})")), "42");
}

}  // namespace
}  // namespace korvel
