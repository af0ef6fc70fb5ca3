/*
 * Checks how the transport turns local POST requests into project rows and overlay tasks on the
 * modelled cloud workspace. The creation tests send a product or demo request and read back the
 * row that reached the server. The queue tests start from a stored slideshow of three approved
 * photos and look at what is encoded, uploaded and posted for a task. State is seeded or changed
 * directly in the model, requests go through the fixture's helpers, and the results are read from
 * the request log. A request id names one creation or task, so tests that queue several different
 * tasks give each its own id.
 */
#include "cloud_transport_fixture.h"

#include <QCryptographicHash>

#include <utility>

namespace korvel::testing {
namespace {

using namespace cloud_texts;

// The variant's image is the second of the product's two images, so a row that lists it first
// shows that the variant was taken into account.
class CloudCreationTest : public CloudTransportTest {
 protected:
  void SetUp() override {
    cloud.products["p1"] = Json{{"id", "p1"},
                                {"title", "Canvas tote"},
                                {"images", {"https://shop/front.jpg", "https://shop/side.jpg"}},
                                {"variants", {{{"id", "v1"}, {"name", "Blue"}, {"image", "https://shop/side.jpg"}}}}};
  }
  // Matches by prefix, so posts to /projects/sample or below a project count as well.
  std::size_t posts() const { return count("POST", "/projects"); }
};

// The project id is derived from the request id, so a repeat names the same row: the second call
// answers with the same id and sends no second POST.
TEST_F(CloudCreationTest, ARepeatedCreationRequestMakesOneRow) {
  const Json request{{"request_id", "req-77"}, {"product_id", "p1"}, {"variant_id", "v1"},
                     {"shots", {{{"title", "Front"}, {"prompt", "front view"}}}}};
  const Json first = call("POST", "/projects", request);
  const Json second = call("POST", "/projects", request);
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(first["id"], CloudKorvelTransport::projectId_("req-77"));
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(cloud.projects.size(), 1u);
  const Json row = lastBody("POST", "/projects");
  // The names are compared in sequence, so this fixes the order of the row's fields as well as the
  // set. A field added to the row must be added here in the same place.
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "origin_request_id", "name", "product", "variant", "scene",
                                            "scene_constraints", "style", "allow_hands", "batch_mode", "image_provider",
                                            "photo_count", "slides", "references", "reference_views",
                                            "reference_candidates"}));
  // The shot in the request has no id; the row numbers it from 1.
  EXPECT_EQ(row["slides"], (Json::array({{{"id", "shot-1"}, {"title", "Front"}, {"prompt", "front view"}}})));
  EXPECT_EQ(row["references"], (Json::array({"https://shop/side.jpg", "https://shop/front.jpg"})))
      << "the variant's photo first, once";
  // Roles go by position: the variant's photo, now first, is the identity view and the one after
  // it is extra.
  EXPECT_EQ(row["reference_views"][0]["role"], "identity");
  EXPECT_EQ(row["reference_views"][1]["role"], "extra");
  EXPECT_EQ(row["name"], "Canvas tote");
  EXPECT_EQ(first["_network_origin"], "cloud:req-77");
}

// The photo_count of 3 must not reach the server: a demo product goes to its own route with just
// the derived id and the request id.
TEST_F(CloudCreationTest, ADemoProductPostsOnlyItsIds) {
  const Json project = call("POST", "/projects", Json{{"request_id", "demo-1"}, {"product", {{"id", "d"}, {"demo", true}}},
                                                      {"photo_count", 3}});
  EXPECT_EQ(lastBody("POST", "/projects/sample"),
            (Json{{"id", CloudKorvelTransport::projectId_("demo-1")}, {"origin_request_id", "demo-1"}}));
  EXPECT_EQ(count("POST", "/projects/sample"), 1u);
  EXPECT_EQ(project["name"], "Demo slideshow");
}

// All seven cases run on one transport, so the request counts after the loop cover the whole table
// and not a single case.
TEST_F(CloudCreationTest, CountsAndIdentitiesAreCheckedBeforeTheRowIsPosted) {
  Json shots = Json::array();
  for (int i = 0; i < 21; ++i) shots.push_back(Json{{"title", "Shot"}});
  const std::string good(64, 'a'), unknown(64, 'b');
  // Registers the first digest as a source photo the account holds. The second stays unregistered,
  // which is what makes its lookup end in "Not found."
  cloud.sources[good] = cloud.newId();
  struct Case {
    const char* name;
    Json request;
    std::string message;
  };
  // In c5 the first photo has the assets/network/ form and is looked up, while the second lacks
  // the network step and is refused for its form. In c6 the form is right and the lookup fails.
  const std::vector<Case> cases = {
      {"twenty-one shots", {{"request_id", "c1"}, {"product_id", "p1"}, {"variant_id", "v1"}, {"shots", shots}}, kPhotoCount},
      {"a photo count of 21", {{"request_id", "c2"}, {"product_id", "p1"}, {"variant_id", "v1"}, {"photo_count", 21}},
       kPhotoCount},
      {"no request id", {{"product_id", "p1"}}, kRequestIdMissing},
      {"a variant the product does not list", {{"request_id", "c3"}, {"product_id", "p1"}, {"variant_id", "v9"}},
       kConfirmVariant},
      {"a product id that is a path step", {{"request_id", "c4"}, {"product_id", ".."}}, kOpenProductListing},
      {"an import of a photo not uploaded here",
       {{"request_id", "c5"}, {"product_id", "p1"}, {"variant_id", "v1"},
        {"photos", {{{"asset", "assets/network/" + good + ".png"}}, {{"asset", "assets/" + good + ".png"}}}}},
       kInvalidPhotoIdentity},
      {"an import the account does not hold",
       {{"request_id", "c6"}, {"product_id", "p1"}, {"variant_id", "v1"},
        {"photos", {{{"asset", "assets/network/" + unknown + ".png"}}}}},
       "Not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure("POST", "/projects", c.request).message(), c.message);
  }
  // The prefix match also covers /projects/sample, so no refused request left a row by either
  // route.
  EXPECT_EQ(posts(), 0u);
  EXPECT_EQ(count("GET", "/products/cached/"), 1u) << "p1 is read once and remembered; \"..\" is never sent";
  EXPECT_EQ(count("GET", "/assets/source/" + good), 1u) << "the first photo was looked up before the second failed";
}

// Here the id comes from "id" and the product is passed whole. With neither shots nor photo_count
// the slides default to seven, and titles count from 1, so index 6 is view 7.
TEST_F(CloudCreationTest, WithoutShotsSevenProductViewsAreMade) {
  const Json project = call("POST", "/projects", Json{{"id", "c7"}, {"product", cloud.products["p1"]}, {"variant_id", "v1"}});
  ASSERT_EQ(project["slides"].size(), 7u);
  EXPECT_EQ(project["slides"][6]["title"], "Product view 7");
  EXPECT_EQ(project["photo_count"], 7);
}

// The photos of a slideshow ready for Text & Arrows.
class CloudQueueTest : public CloudTransportTest {
 protected:
  // Each detail serves a later test: the slides are complete and approved so that the default
  // request is accepted, revision 2 is the number a task must carry, the scene goes with the
  // default food notes, and s1 alone has a crop hint, whose source_asset is the slide's current
  // asset.
  void SetUp() override {
    Json slides = Json::array();
    for (int i = 1; i <= 3; ++i) {
      const std::string asset = cloud.addPhoto(QByteArray("photo-") + QByteArray::number(i));
      slides.push_back(Json{{"id", "s" + std::to_string(i)}, {"title", "Photo " + std::to_string(i)}, {"status", "complete"},
                            {"asset", asset}, {"approved", true}});
    }
    cloud.addProject(Json{{"id", kProject}, {"slides", slides}, {"revision", 2}, {"scene", "Kitchen / food"},
                          {"overlay_crop_hints", {{"s1", {{"source_asset", slides[0]["asset"]}, {"rect", {{"x", 0.1}}}}}}}});
  }
  // The extra fields replace defaults by top-level key and are not merged deeper: passing
  // slide_ids swaps the whole list.
  Json request(Json extra = Json::object()) {
    Json r{{"request_id", "ta-1"}, {"slide_ids", {"s1", "s2", "s3"}}, {"placement_version", 1}};
    for (const auto& [key, value] : extra.items()) r[key] = value;
    return r;
  }
  Json queue(Json body) { return call("POST", tasks(), std::move(body)); }
  std::string tasks() const { return "/projects/" + kProject + "/overlays/tasks"; }
  Json queued() const { return lastBody("POST", tasks()); }
  // Analysis copies, guides and crops go through the same route, so this is their sum.
  std::size_t uploads() const { return count("PUT", "/network/assets/"); }
  const std::string kProject = "0c0c0c0c-0000-4000-8000-00000000000c";
};

// Placement 1 takes no algorithm, and engine 4 there also needs direct_quality. Placement 2 passes
// with feature_map_v2 and engine 3, but not with engine 11 or another algorithm. Placement 3 is
// refused.
TEST_F(CloudQueueTest, OnlyPlacementsTheCloudPlansAreAccepted) {
  struct Case {
    const char* name;
    Json fields;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"placement 1, no engine", {{"placement_version", 1}}, true},
      {"engine 4 with direct quality", {{"overlay_engine_version", 4}, {"direct_quality", 1}}, true},
      {"engine 4 without direct quality", {{"overlay_engine_version", 4}}, false},
      {"engine 12", {{"overlay_engine_version", 12}}, true},
      {"placement 1 with an algorithm", {{"placement_algorithm", "feature_map_v2"}}, false},
      {"feature map with engine 11", {{"placement_version", 2}, {"placement_algorithm", "feature_map_v2"},
                                      {"overlay_engine_version", 11}}, false},
      {"feature map with engine 3", {{"placement_version", 2}, {"placement_algorithm", "feature_map_v2"},
                                     {"overlay_engine_version", 3}}, true},
      {"placement 2 with another algorithm", {{"placement_version", 2}, {"placement_algorithm", "classic"}}, false},
      {"placement 3", {{"placement_version", 3}}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json body = request(c.fields);
    Json r = body;
    // Every case needs a new id. With the default "ta-1", later accepted cases would be answered
    // from the task already queued and would not test their own fields.
    r["request_id"] = "acc-" + std::to_string(++n);
    if (c.accepted) {
      EXPECT_EQ(queue(r)["request_id"], r["request_id"]);
    } else {
      EXPECT_EQ(failure("POST", tasks(), r).message(), kUnsupportedPlacement);
    }
  }
}

TEST_F(CloudQueueTest, AQueuedRequestIdReturnsItsTaskWithoutReadingOrUploading) {
  queue(request());
  EXPECT_EQ(uploads(), 6u) << "three analysis copies and three guides";
  // The prefix also matches the task's own path below the project. One more read is therefore the
  // lookup of the task, and leaves no room for a read of the project itself.
  const std::size_t reads = count("GET", "/projects/" + kProject), before = uploads();
  const Json again = queue(request());
  EXPECT_EQ(again["request_id"], "ta-1");
  EXPECT_EQ(count("GET", "/projects/" + kProject), reads + 1) << "only the task itself is read";
  EXPECT_EQ(uploads(), before);
  EXPECT_EQ(count("POST", tasks()), 1u);
}

TEST_F(CloudQueueTest, TheRequestCarriesItsAnalysisCopiesAndDefaults) {
  // Without a size the crop encoder gives no value, and s1's hint would produce no crop to upload.
  counting.cropBytes = 1000;
  queue(request({{"placement_version", 2}, {"placement_algorithm", "feature_map_v2"}}));
  const Json body = queued();
  EXPECT_EQ(body["revision"], 2);
  EXPECT_EQ(body["analysis_assets"].size(), 3u);
  // The map goes from slide id to upload id, and every id must already be stored in the model, so
  // the uploads have to finish before the task is posted.
  for (const auto& [slide, id] : body["analysis_assets"].items())
    EXPECT_TRUE(cloud.uploads.contains(id.get<std::string>())) << slide;
  EXPECT_EQ(body["guide_assets"].size(), 3u);
  EXPECT_EQ(body["occlusion_crop_assets"].size(), 1u) << "only s1 has a crop hint";
  EXPECT_FALSE(body.contains("detail_grids"));
  EXPECT_EQ(body["detail_profile"], "native-v2-202");
  EXPECT_FALSE(body.contains("placement_notes"));
  // The fixture's jpeg encoder puts "jpeg:" before the bytes it is given, so this prefix shows
  // both that the photo was encoded and that s2 got its own photo and not a neighbour's.
  const std::string analysed = body["analysis_assets"]["s2"];
  EXPECT_TRUE(cloud.uploads[analysed].startsWith("jpeg:photo-2")) << "the analysis copy, not the photo";

  // Adding engine 3 to the same placement swaps the optional material: detail grids take the place
  // of the detail profile and the crops. Each grid names the asset it was made from and carries
  // the encoder's bytes as Base64 text.
  queue(request({{"request_id", "ta-2"}, {"placement_version", 2}, {"placement_algorithm", "feature_map_v2"},
                 {"overlay_engine_version", 3}}));
  EXPECT_EQ(queued()["detail_grids"]["s1"], (Json{{"source_asset", cloud.projects[0]["slides"][0]["asset"]}, {"values", "Z3JpZA=="}}));
  EXPECT_FALSE(queued().contains("detail_profile"));
  EXPECT_FALSE(queued().contains("occlusion_crop_assets")) << "landmark plans get no crops";

  // Notes in the request win over the defaults. Without any, engine 11 sends the food notes for
  // this kitchen scene; with engine 12, notes made of spaces count as none and are replaced by
  // text.
  queue(request({{"request_id", "ta-3"}, {"overlay_engine_version", 11}}));
  EXPECT_EQ(queued()["placement_notes"], kFoodNotes);
  queue(request({{"request_id", "ta-4"}, {"overlay_engine_version", 11}, {"placement_notes", "Mine."}}));
  EXPECT_EQ(queued()["placement_notes"], "Mine.");
  queue(request({{"request_id", "ta-5"}, {"overlay_engine_version", 12}, {"placement_notes", "  "}}));
  EXPECT_FALSE(queued()["placement_notes"].get<std::string>().empty());
  EXPECT_NE(queued()["placement_notes"], "  ");
}

TEST_F(CloudQueueTest, OptionalMaterialStaysWithinItsBudgets) {
  counting.cropBytes = 600'000;
  // Each guide comes to 800,003 bytes: the filler, two bytes of its input and a one-digit counter.
  // Two guides, 1,600,006 bytes, fit the budget; a third would bring it to 2,400,009, so s3 goes
  // without. Three analysis copies and two guides make the five uploads.
  counting.guideBytes = 800'000;
  queue(request({{"placement_version", 2}, {"placement_algorithm", "feature_map_v2"}}));
  const Json body = queued();
  EXPECT_FALSE(body.contains("occlusion_crop_assets")) << "a crop over 524,288 bytes";
  // Must be an ASSERT, because the lines after it index into this field.
  ASSERT_TRUE(body.contains("guide_assets"));
  EXPECT_EQ(body["guide_assets"].size(), 2u);
  EXPECT_FALSE(body["guide_assets"].contains("s3"));
  EXPECT_EQ(uploads(), 5u);

  // The encoder now throws, yet the task must still be posted: a detail grid is optional and its
  // failure does not fail the request.
  counting.failDetail = true;
  queue(request({{"request_id", "ta-6"}, {"placement_version", 2}, {"placement_algorithm", "feature_map_v2"},
                 {"overlay_engine_version", 4}}));
  EXPECT_FALSE(queued().contains("detail_grids")) << "a failed grid is left out";
}

// Every refusal here comes before any encoding is stored, which the upload count at the end
// confirms.
TEST_F(CloudQueueTest, TheSelectionMustBeTheApprovedFinishedPhotos) {
  cloud.projects[0]["slides"][2]["approved"] = false;
  const ApiException unapproved = failure("POST", tasks(), request());
  EXPECT_EQ(unapproved.message(), kApproveExactPhotos);
  EXPECT_EQ(unapproved.statusCode(), 409);
  EXPECT_EQ(failure("POST", tasks(), request({{"slide_ids", {"s1", "s1"}}})).message(), kDistinctPhotos);
  EXPECT_EQ(failure("POST", tasks(), request({{"slide_ids", Json::array()}})).message(), kDistinctPhotos);
  // The default selection still holds the unapproved s3, so this message also shows that the
  // request id is checked before the approvals.
  EXPECT_EQ(failure("POST", tasks(), request({{"request_id", "bad id"}})).message(), kInvalidTaskRequestId);
  // Selects s1 alone to keep the unapproved s3 out of the way. The row is at revision 2 and the
  // request says 1, so the revision is the one thing wrong.
  const ApiException stale = failure("POST", tasks(), request({{"slide_ids", {"s1"}}, {"revision", 1}}));
  EXPECT_EQ(stale.message(), kSlideshowChanged);
  EXPECT_EQ(stale.statusCode(), 409);
  EXPECT_EQ(uploads(), 0u);
}

TEST_F(CloudQueueTest, OnlyThePlanningsOwnEditsMayHappenDuringThePreparation) {
  // The row changes as the first analysis copy is stored, before the client hears of it: the
  // uploads run side by side, so a change made after one is seen could come after them all.
  const auto run = [&](const std::string& id, std::function<void(Json&)> change) {
    bool changed = false;
    cloud.onUpload = [&] {
      // The hook runs for each upload; exchange lets the first one through and makes the others
      // return, so the row changes and its revision rises exactly once per run.
      if (std::exchange(changed, true)) return;
      Json& row = cloud.projects[0];
      change(row);
      row["revision"] = row["revision"].get<int>() + 1;
    };
    PendingTask<Json> pending(transport->request("POST", tasks(), request({{"request_id", id}, {"slide_ids", {"s1", "s2"}}})));
    ASSERT_TRUE(drive(pending, clock));
    // The hook refers to the local flag, so it must be removed before this lambda returns.
    cloud.onUpload = nullptr;
    ASSERT_TRUE(changed);
    cloud.uploads.clear();
    // Rethrows the task's error so that the callers can use EXPECT_NO_THROW and catch on a run.
    if (pending.failed()) throw *pending.errorAs<ApiException>();
  };
  EXPECT_NO_THROW(run("d-1", [](Json& row) {
    row["slides"][0]["overlay_draft"] = Json{{"request_id", "d-1"}, {"callouts", Json::array()}};
    row["slides"][1]["feature_suggestions"] = Json{{"a", 1}};
  })) << "a planning draft alone";
  // The row began at 2 and the hook raised it to 3. Posting the 2 read at the start would name a
  // revision that no longer exists.
  EXPECT_EQ(queued()["revision"], 3) << "the revision read after the uploads";
  try {
    run("d-2", [](Json& row) { row["slides"][1]["title"] = "Renamed"; });
    ADD_FAILURE() << "a title change passed";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), kSlideshowChanged);
    EXPECT_EQ(e.statusCode(), 409);
  }
}

// Both transports use the fixture's one set of counters, so mostAtOnce spans them. The second
// request has its own id so that it encodes its photos and is not answered with the first one's
// task.
TEST_F(CloudQueueTest, TwoTransportsNeverEncodeAtOnce) {
  auto otherClient = client();  // the home owns its client; the transport only follows it
  auto other = makeTransport(otherClient);
  PendingTask<Json> first(transport->request("POST", tasks(), request()));
  PendingTask<Json> second(other->request("POST", tasks(), request({{"request_id", "ta-other"}})));
  ASSERT_TRUE(drive(first, clock));
  ASSERT_TRUE(drive(second, clock));
  EXPECT_FALSE(first.failed());
  EXPECT_FALSE(second.failed()) << (second.failed() ? second.errorAs<ApiException>()->message() : "");
  // Three photos for each of two requests. Each encoding yields to the event loop three times,
  // which gives an overlap the chance to show up in the next count.
  EXPECT_EQ(counting.jpegs, 6);
  EXPECT_EQ(counting.mostAtOnce, 1);
}

TEST_F(CloudQueueTest, AnAccountChangeStopsThePreparation) {
  PendingTask<Json> pending(transport->request("POST", tasks(), request()));
  // Waits for the first stored upload, so the token changes while the preparation is under way.
  // The steps are 10 ms, finer than those of drive, to stop soon after that upload.
  ASSERT_TRUE(spinUntil([&] {
    clock.advance(std::chrono::milliseconds(10));
    return !cloud.uploads.empty();
  }));
  api->token = "someone-else-0123456789abcdefghij";
  ASSERT_TRUE(drive(pending, clock));
  ASSERT_TRUE(pending.failed());
  EXPECT_EQ(pending.errorAs<ApiException>()->message(), kAccountChanged);
  EXPECT_EQ(count("POST", tasks()), 0u);
  // The turn is free again for the next encoding.
  api->token = cloud.token;
  // A new transport over the same client, with the right token back. If the stopped preparation
  // had kept its turn, this request would wait until drive gives up.
  auto fresh = makeTransport(api);
  PendingTask<Json> next(fresh->request("POST", tasks(), request({{"request_id", "ta-9"}})));
  ASSERT_TRUE(drive(next, clock));
  EXPECT_FALSE(next.failed());
}

}  // namespace
}  // namespace korvel::testing
