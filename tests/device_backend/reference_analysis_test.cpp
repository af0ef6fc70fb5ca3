/*
 * Checks how a model's reply about reference photos becomes the stored choice of references. The
 * first tests call parse and candidates directly on hand-built JSON; the later ones run
 * inspectReferences on a stored project against a fake Gemini and look at the request, the project
 * and the error. The helpers build replies and candidate lists that fit together by position:
 * image numbers start at 1, so image 2 is candidates[1]. Tests take a good reply, change a few
 * fields and compare the selection, the repair counters or the message.
 */
#include "device_backend/reference_analysis.h"

#include "base/api_exception.h"
#include "base/text_units.h"
#include "device_backend/mobile_korvel.h"

#include "device_backend/worker_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::inlineImageSize;
using testing::PendingTask;
using testing::runTask;

// The number in each path and URL is the image number a reply uses, so a wrong pairing shows in
// the result. The first candidate is the identity photo.
Json candidateList(std::size_t n) {
  Json list = Json::array();
  for (std::size_t i = 1; i <= n; ++i) {
    list.push_back(Json{{"path", "assets/p1/reference-c-" + std::to_string(i) + ".png"},
                        {"role", i == 1 ? "identity" : "extra"},
                        {"url", "https://img.example/" + std::to_string(i) + ".jpg"}});
  }
  return list;
}

// The defaults describe a confident match that is no duplicate, duplicate_of 0 meaning none. The
// image number is Json, so a test can pass text or a real.
Json entry(Json image, const std::string& view = "side", const std::string& match = "same",
           const std::string& confidence = "high", Json duplicateOf = 0, Json components = Json::array()) {
  return Json{{"image", std::move(image)},       {"view", view},
              {"match", match},                  {"confidence", confidence},
              {"duplicate_of", std::move(duplicateOf)}, {"description", "A photo."},
              {"components", std::move(components)}, {"component_match", "same"}};
}

// n entries: image 1 a high "front" identity photo, the others distinct views in turn.
Json goodReply(std::size_t n) {
  const std::vector<std::string> views = {"back", "side", "top", "detail", "component"};
  Json images = Json::array({entry(1, "front")});
  // Image 2 gets "back", image 6 "component", and image 7 starts again at "back". Replies of up to
  // six images therefore have no repeated view.
  for (std::size_t i = 2; i <= n; ++i) images.push_back(entry(std::int64_t(i), views[(i - 2) % views.size()]));
  return Json{{"images", images}};
}

// An empty string means that parse accepted the reply.
std::string failure(const Json& reply, const Json& candidates) {
  try {
    ReferenceAnalysis::parse(reply, candidates);
  } catch (const ApiException& e) {
    return e.message();
  }
  return "";
}

// Image numbers in the order chosen, not indexes into the candidates.
Json selected(const Json& result) { return result["reference_analysis"]["selected_images"]; }

TEST(ReferenceAnalysisParse, TheReplyMustNumberEveryCandidateOnce) {
  struct Case {
    const char* name;
    std::function<void(Json& images)> change;
    std::string message;
  };
  const std::string incomplete = inspection_text::kIncomplete;
  // An empty message marks a reply that must be accepted. In the last case the "different" match
  // of image 1 decides, although its view is unknown too; an unknown view alone would only be
  // repaired.
  const std::vector<Case> cases = {
      {"numbers as text and as integral reals", [](Json& i) { i[1]["image"] = "2"; i[2]["image"] = 3.0; }, ""},
      {"one image short", [](Json& i) { i.erase(3); }, incomplete},
      {"numbers 1, 1, 3", [](Json& i) { i[1]["image"] = 1; }, incomplete},
      {"a number out of range", [](Json& i) { i[3]["image"] = 5; }, incomplete},
      {"a fractional number", [](Json& i) { i[3]["image"] = 3.5; }, incomplete},
      {"an entry that is not a map", [](Json& i) { i[3] = "4"; }, incomplete},
      {"image 1 different, its other fields bad too",
       [](Json& i) { i[0] = Json{{"image", 1}, {"match", "different"}, {"view", "sideways"}}; },
       inspection_text::kMainMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json reply = goodReply(4);
    c.change(reply["images"]);
    EXPECT_EQ(failure(reply, candidateList(4)), c.message);
  }
  EXPECT_EQ(failure(Json::object(), candidateList(2)), incomplete);
  // Numbers are stored as integers however the reply wrote them: "2" becomes 2, and a duplicate_of
  // of 0.0 becomes an integer.
  const Json result = ReferenceAnalysis::parse(
      Json{{"images", {entry(1, "front"), entry("2", "back"), entry(3.0, "side", "same", "high", 0.0)}}},
      candidateList(3));
  EXPECT_EQ(result["reference_analysis"]["images"][1]["image"], 2);
  EXPECT_TRUE(result["reference_analysis"]["images"][2]["duplicate_of"].is_number_integer());
}

TEST(ReferenceAnalysisParse, StoresChosenViewsIdentityFirstWithTheirInspection) {
  Json reply = goodReply(4);
  // Makes image 3 a second front view, while the uncertain match on the next line keeps image 4
  // out of the selection.
  reply["images"][2]["view"] = "front";
  reply["images"][3]["match"] = "uncertain";
  // The emoji takes UTF-16 units 240 and 241, so a cut at 240 would split its pair. The stored
  // text must end before it, at 239.
  reply["images"][1]["description"] = std::string(239, 'd') + "\U0001F600" + "more";  // across 240
  const Json candidates = candidateList(4);
  const Json result = ReferenceAnalysis::parse(reply, candidates);
  EXPECT_EQ(selected(result), Json::array({1, 2, 3}));
  EXPECT_EQ(result["references"],
            Json::array({candidates[0]["path"], candidates[1]["path"], candidates[2]["path"]}));
  const Json& views = result["reference_views"];
  EXPECT_EQ(views[0]["role"], "identity");
  EXPECT_EQ(views[0]["view"], "front");
  // The role follows the view, "back" here, but a second front view gets "extra", so "identity"
  // stays with image 1.
  EXPECT_EQ(views[1]["role"], "back");
  EXPECT_EQ(views[2]["role"], "extra") << "a chosen front view";
  EXPECT_EQ(views[2]["view"], "front");
  EXPECT_EQ(views[1]["description"], std::string(239, 'd'));
  for (const Json& v : views) {
    EXPECT_EQ(v["source"], "ai");
    EXPECT_EQ(v["url"].get<std::string>().rfind("https://img.example/", 0), 0u) << "a copy of the candidate";
  }
  const Json& analysis = result["reference_analysis"];
  EXPECT_EQ(analysis["status"], "complete");
  EXPECT_EQ(analysis["version"], "reference-vision-v6");
  EXPECT_EQ(analysis["model"], "gemini-3.8-flash");
  EXPECT_EQ(analysis["excluded_count"], 1);
  EXPECT_EQ(analysis["images"].size(), 4u);
  // Counters and warnings with nothing to report are left out rather than stored as zero or empty
  // text.
  for (const char* key : {"recovered_entries", "warning", "recovered_duplicate_entries", "user_selected_excluded_count",
                          "selection_warning"}) {
    EXPECT_FALSE(analysis.contains(key)) << key;
  }
}

TEST(ReferenceAnalysisParse, BadEntriesAreRepairedAndCounted) {
  // Image 1 with an unknown view: the default entry, still first.
  Json reply = goodReply(3);
  reply["images"][0]["view"] = "panorama";
  Json result = ReferenceAnalysis::parse(reply, candidateList(3));
  EXPECT_EQ(selected(result)[0], 1);
  // The whole entry is replaced, not just the unknown view: match, confidence and description
  // change too. Image 1 is chosen even so, although an uncertain match keeps other images out.
  EXPECT_EQ(result["reference_analysis"]["images"][0],
            (Json{{"image", 1}, {"view", "extra"}, {"match", "uncertain"}, {"confidence", "low"}, {"duplicate_of", 0},
                  {"description", "Selected product identity photo"}, {"component_match", "none"},
                  {"components", Json::array()}}));
  EXPECT_EQ(result["reference_analysis"]["recovered_entries"], 1);
  EXPECT_EQ(result["reference_analysis"]["warning"], inspection_text::kRecoveredWarning);
  EXPECT_EQ(result["reference_views"][0]["role"], "identity");

  // 25 components: dropped and counted; the photo is still chosen.
  reply = goodReply(3);
  Json many = Json::array();
  for (int i = 0; i < 25; ++i) many.push_back("Part " + std::to_string(i));
  reply["images"][1]["components"] = many;
  // Trimming and joining runs of spaces makes the first two names equal, so one is dropped. This
  // tidying is not a repair: the count of 1 below comes from image 2.
  reply["images"][2]["components"] = {"  Lavender   Soap ", "Lavender Soap", "Towel"};
  result = ReferenceAnalysis::parse(reply, candidateList(3));
  EXPECT_EQ(result["reference_analysis"]["recovered_entries"], 1);
  EXPECT_EQ(result["reference_analysis"]["images"][1]["components"], Json::array());
  EXPECT_EQ(result["reference_analysis"]["images"][2]["components"], Json::array({"Lavender Soap", "Towel"}));
  EXPECT_EQ(selected(result), Json::array({1, 2, 3}));

  // Components of a low-confidence photo are not kept; a blank entry drops them all.
  reply = goodReply(3);
  reply["images"][1]["confidence"] = "low";
  reply["images"][1]["components"] = {"Soap"};
  reply["images"][2]["components"] = {"Soap", "  "};
  result = ReferenceAnalysis::parse(reply, candidateList(3));
  EXPECT_EQ(result["reference_analysis"]["images"][1]["components"], Json::array());
  // Two photos lose their components here, but just one of them counts as recovered.
  EXPECT_EQ(result["reference_analysis"]["recovered_entries"], 1);
}

TEST(ReferenceAnalysisParse, DuplicatesStayOutUnlessTheyAddAViewOrAreUserSelected) {
  struct Case {
    const char* name;
    std::string thirdView;
    bool userSelected;
    Json chosen;
    Json duplicateOf;
    int recovered;  // recovered_duplicate_entries, 0 for absent
  };
  // Image 3 claims in each case to duplicate image 2, a "back" view. A different view clears the
  // claim and counts as recovered. A user's choice leaves the claim in place but puts image 3
  // ahead of image 2.
  const std::vector<Case> cases = {
      {"same view, nothing new: stays a duplicate", "back", false, {1, 2}, 2, 0},
      {"same view but user-selected: chosen", "back", true, {1, 3, 2}, 2, 0},
      {"another view: no longer a duplicate", "side", false, {1, 2, 3}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json reply{{"images", {entry(1, "front"), entry(2, "back"), entry(3, c.thirdView, "same", "high", 2)}}};
    Json candidates = candidateList(3);
    if (c.userSelected) candidates[2]["user_selected"] = true;
    const Json result = ReferenceAnalysis::parse(reply, candidates);
    EXPECT_EQ(selected(result), c.chosen);
    EXPECT_EQ(result["reference_analysis"]["images"][2]["duplicate_of"], c.duplicateOf);
    // An absent counter reads as 0.
    EXPECT_EQ(result["reference_analysis"].value("recovered_duplicate_entries", 0), c.recovered);
  }
  // New components make a duplicate of the same view a view of its own.
  Json reply{{"images", {entry(1, "front"), entry(2, "back", "same", "high", 0, {"Soap"}),
                         entry(3, "back", "same", "high", 2, {"Soap", "Towel"})}}};
  // "Towel" is not among the components of image 2, so the claim is cleared even though both are
  // "back" views.
  EXPECT_EQ(ReferenceAnalysis::parse(reply, candidateList(3))["reference_analysis"]["images"][2]["duplicate_of"], 0);
}

TEST(ReferenceAnalysisParse, SelectionKeepsTwelvePreferringUserChoicesAndNewComponents) {
  Json reply = goodReply(20);
  Json result = ReferenceAnalysis::parse(reply, candidateList(20));
  EXPECT_EQ(result["references"].size(), 12u);
  EXPECT_EQ(selected(result)[0], 1);
  // 20 images less the 12 kept.
  EXPECT_EQ(result["reference_analysis"]["excluded_count"], 8);
  // Views not yet covered first, then the lowest number: back, side, top, detail, component, then 7, 8, ...
  EXPECT_EQ(selected(result), Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  // A user-selected candidate first; an image with a new component before plain new views;
  // a user-selected candidate that cannot be verified is counted.
  reply = goodReply(6);
  reply["images"][5]["view"] = "component";
  reply["images"][5]["components"] = {"Brush"};
  reply["images"][4]["match"] = "uncertain";
  Json candidates = candidateList(6);
  candidates[3]["user_selected"] = true;
  candidates[4]["user_selected"] = true;
  result = ReferenceAnalysis::parse(reply, candidates);
  // Image 4 is the user's choice and follows the identity photo, then image 6 brings the new
  // component "Brush", and 2 and 3 fill up by number. Image 5 is also the user's choice, but its
  // uncertain match keeps it out and gives the count of 1 below.
  EXPECT_EQ(selected(result), Json::array({1, 4, 6, 2, 3}));
  EXPECT_EQ(result["reference_analysis"]["user_selected_excluded_count"], 1);
  EXPECT_EQ(result["reference_analysis"]["selection_warning"], inspection_text::kSelectionWarning);
}

TEST(ReferenceAnalysisCandidates, ManyExtrasAreSpreadEvenlyWithHalvesRoundedAway) {
  // Besides the numbered extras the product holds the chosen variant's photo, another variant's
  // photo and a repeat of x0, the last two of which must not appear among the candidates.
  auto product = [](int extras) {
    Json references = Json::array({"https://img.example/main.jpg", "https://img.example/other-option.jpg"});
    for (int i = 0; i < extras; ++i) references.push_back("https://img.example/x" + std::to_string(i) + ".jpg");
    references.push_back("https://img.example/x0.jpg");  // a repeat
    return Json{{"references", references},
                {"variants", {{{"id", "v1"}, {"image", "https://img.example/main.jpg"}},
                              {{"id", "v2"}, {"image", "https://img.example/other-option.jpg"}}}}};
  };
  auto extraIndexes = [](const Json& list) {
    std::vector<int> out;
    // Starts after the identity photo. For ".../x12.jpg" the text after "/x" is "12.jpg", and stoi
    // stops at the dot and gives 12.
    for (std::size_t i = 1; i < list.size(); ++i) {
      const std::string url = list[i]["url"].get<std::string>();
      out.push_back(std::stoi(url.substr(url.find("/x") + 2)));
    }
    return out;
  };
  const Json forty = ReferenceAnalysis::candidates(product(40), Json{{"id", "v1"}, {"image", "https://img.example/main.jpg"}});
  ASSERT_EQ(forty.size(), 24u);
  EXPECT_EQ(forty[0], (Json{{"url", "https://img.example/main.jpg"}, {"role", "identity"}}));
  // With one identity photo, 23 places remain for 40 extras. Place i takes index i * 39 / 22,
  // rounded: place 1 gives 1.77, so 2, and place 22 gives 39. First and last are thus both kept.
  EXPECT_EQ(extraIndexes(forty), (std::vector<int>{0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 18, 20, 21, 23, 25, 27, 28, 30,
                                                   32, 34, 35, 37, 39}));
  const Json twentySix =
      ReferenceAnalysis::candidates(product(26), Json{{"id", "v1"}, {"image", "https://img.example/main.jpg"}});
  // Place 11 of 26 extras falls on 11 * 25 / 22 = 12.5. Rounding halves to even would give 12; the
  // forty extras cannot show this, because their 19.5 becomes 20 either way.
  EXPECT_EQ(extraIndexes(twentySix)[11], 13) << "12.5 rounds away from zero";
  const Json few = ReferenceAnalysis::candidates(product(3), Json{{"id", "v1"}, {"image", "https://img.example/main.jpg"}});
  EXPECT_EQ(extraIndexes(few), (std::vector<int>{0, 1, 2})) << "other options' photos and repeats left out";
}

// ---- The inspection against the fake ----

Task<bool> unchangedMark() { co_return false; }

// Runs the whole inspection on project p1 with a fake Gemini, and replaces the stale marker by one
// that counts its calls and reports no change.
class InspectionTest : public testing::WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    // The lambda is a plain function and the coroutine a separate one without captures, so no
    // suspended frame depends on the closure.
    library->scenarioStaleMarker = [this](std::shared_ptr<MobileKorvel>, std::string) {
      ++staleMarks;
      return unchangedMark();
    };
  }

  int staleMarks = 0;

  // A stored project of `n` candidate photos 2048 × 1536, automatic views on and pending.
  void storeProject(std::size_t n, Json analysis = Json{{"status", "pending"}, {"request_id", "inspect-1"}}) {
    Json candidates = candidateList(n);
    // Each candidate needs a real file, because the photos themselves are read and sent.
    for (const Json& c : candidates) storePhoto(c["path"].get<std::string>(), 2048, 1536);
    // The project starts with one reference, so a stored selection is easy to tell from the old
    // state. In features the emoji covers UTF-16 units 3000 and 3001, in the description units
    // 1500 and 1501, so each crosses the limit tested later.
    library->storeProject(
        "p1", Json{{"id", "p1"},
                   {"auto_reference_views", true},
                   {"reference_candidates", candidates},
                   {"reference_views", {candidates[0]}},
                   {"references", {candidates[0]["path"]}},
                   {"reference_analysis", std::move(analysis)},
                   {"product",
                    {{"title", "Sage Bottle"},
                     {"features", std::string(2999, 'f') + "\U0001F600" + "ff"},
                     {"description", std::string(1499, 'd') + "\U0001F600"}}},
                   {"variant", {{"name", "Sage"}, {"features", {"Leak proof", "500 ml"}}}}});
  }

  // A timeout and a foreign exception get texts of their own, so neither can pass for success or
  // for an expected message.
  std::string inspectFailure() {
    PendingTask<void> task(library->inspectReferences("p1"));
    if (!task.waitDone(60000)) return "timed out";
    if (auto e = task.errorAs<ApiException>()) return e->message();
    return task.failed() ? "not an ApiException" : "";
  }

  // Refers to the stored project, so each call shows the state after the latest run.
  const Json& analysis() { return library->project("p1")["reference_analysis"]; }
};

TEST_F(InspectionTest, FiveCandidatesSendOnePostAndStoreTheChosenReferences) {
  storeProject(5);
  Json reply = goodReply(5);
  gemini.answerWith(FakeGemini::Kind::references, reply);
  EXPECT_EQ(inspectFailure(), "");
  ASSERT_EQ(gemini.posts(), 1);
  const Json body = gemini.bodies(FakeGemini::Kind::references)[0];
  EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 12000);
  EXPECT_EQ(body["generationConfig"]["responseFormat"], ReferenceAnalysis::spec()["schema"]);
  const Json& parts = body["contents"][0]["parts"];
  // One context part, then a label and a picture for each photo: image 3 has its label at index 5
  // and its picture at 6.
  ASSERT_EQ(parts.size(), 1u + 2u * 5u);
  const Json context = Json::parse(parts[0]["text"].get<std::string>());
  std::vector<std::string> keys;
  for (auto it = context.begin(); it != context.end(); ++it) keys.push_back(it.key());
  // The keys are compared in sequence, and they are not alphabetical, so this also fixes the order
  // in which the context is written.
  EXPECT_EQ(keys, (std::vector<std::string>{"product", "selected_variant", "image_count", "listing_features",
                                             "selected_variant_features", "listing_context"}));
  EXPECT_EQ(context["image_count"], 5);
  EXPECT_EQ(context["listing_features"], std::string(2999, 'f')) << "no half of the pair across 3,000";
  EXPECT_EQ(context["listing_context"], std::string(1499, 'd'));
  EXPECT_EQ(context["selected_variant_features"], "Leak proof\n500 ml");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(parts[1 + 2 * i]["text"], "Image " + std::to_string(i + 1));
    // The 2048 × 1536 photo goes out at half its size, with its proportions kept.
    EXPECT_EQ(inlineImageSize(parts[2 + 2 * i]), QSize(1024, 768));
  }

  const Json& project = library->project("p1");
  EXPECT_EQ(project["references"].size(), 5u);
  EXPECT_EQ(project["references"][0], "assets/p1/reference-c-1.png");
  EXPECT_EQ(project["reference_views"][0]["role"], "identity");
  EXPECT_EQ(project["reference_views"][0]["source"], "ai");
  EXPECT_EQ(project["reference_candidates"].size(), 5u) << "the candidates stay";
  EXPECT_EQ(analysis()["status"], "complete");
  EXPECT_EQ(analysis()["excluded_count"], 0);
  // Carried over from the pending record when the result replaces it.
  EXPECT_EQ(analysis()["request_id"], "inspect-1");
  EXPECT_EQ(analysis()["usage"]["promptTokenCount"], 10);
  EXPECT_TRUE(project["updated"].is_number_float());
  EXPECT_EQ(staleMarks, 1);

  // Complete now: a second call sends nothing.
  EXPECT_EQ(inspectFailure(), "");
  EXPECT_EQ(gemini.posts(), 1);
}

TEST_F(InspectionTest, ProjectsThatNeedNoInspectionSendNothing) {
  struct Case {
    const char* name;
    std::function<void(Json& project)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"automatic views off", [](Json& p) { p["auto_reference_views"] = false; }, ""},
      {"a demo project", [](Json& p) { p["demo"] = true; }, ""},
      {"a complete inspection", [](Json& p) { p["reference_analysis"]["status"] = "complete"; }, ""},
      {"a failed inspection", [](Json& p) { p["reference_analysis"]["status"] = "failed"; },
       inspection_text::kNeedsAttention},
      {"a running inspection", [](Json& p) { p["reference_analysis"]["status"] = "running"; },
       inspection_text::kNeedsAttention},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stores a fresh project for each case, so a change made by one does not reach the next.
    storeProject(2);
    c.change(library->project("p1"));
    const Json before = library->project("p1");
    EXPECT_EQ(inspectFailure(), c.message);
    // Compares the whole project: even a refused call must not touch the status or a timestamp. A
    // "running" inspection is refused like a failed one, not taken up again.
    EXPECT_EQ(library->project("p1"), before);
  }
  EXPECT_EQ(gemini.posts(), 0);
}

TEST_F(InspectionTest, FailuresAreStoredAndRaisedAndReachNoReferences) {
  struct Case {
    const char* name;
    std::size_t candidates;
    std::function<void(InspectionTest& t)> arrange;
    std::string message;
    int posts;
  };
  // The first case has one photo more than the 24 that the candidates test ends up with. Count,
  // file and path problems stop the run before anything is sent, hence 0 posts; a single
  // unreadable photo is enough.
  const std::vector<Case> cases = {
      {"more candidates than the rules allow", 25, [](InspectionTest&) {}, inspection_text::kNoInventory, 0},
      {"the main photo is another option", 3,
       [](InspectionTest& t) {
         Json reply = goodReply(3);
         reply["images"][0]["match"] = "different";
         t.gemini.answerWith(FakeGemini::Kind::references, reply);
       },
       inspection_text::kMainMismatch, 1},
      {"an unreadable candidate", 3,
       [](InspectionTest& t) { QFile::remove(t.library->asset("assets/p1/reference-c-2.png")); },
       inspection_text::kUnconfirmed, 0},
      {"a bad candidate path", 3,
       [](InspectionTest& t) { t.library->project("p1")["reference_candidates"][1]["path"] = "../../etc/passwd.png"; },
       inspection_text::kUnconfirmed, 0},
      {"a provider failure keeps its text", 2,
       [](InspectionTest& t) {
         t.gemini.server().setHandler([](const testing::FakeRequest&) { return testing::FakeResponse::json("{}", 500); });
       },
       "Gemini returned HTTP 500. Check API access, billing and limits. No automatic retry was made.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeProject(c.candidates);
    c.arrange(*this);
    // The server's list grows through all cases, so each one counts the difference.
    const int before = int(gemini.server().requests().size());
    // A copy, because the comparison after the run needs the old value.
    const Json references = library->project("p1")["references"];
    EXPECT_EQ(inspectFailure(), c.message);
    EXPECT_EQ(int(gemini.server().requests().size()) - before, c.posts);
    // The failure replaces the whole analysis with these three fields. It keeps the request id and
    // stores the same text that was raised.
    EXPECT_EQ(analysis(), (Json{{"status", "failed"}, {"request_id", "inspect-1"}, {"error", c.message}}));
    EXPECT_EQ(library->project("p1")["references"], references);
    // The mismatch case changes what the fake answers, so a good reply for three photos is put
    // back for the cases after it.
    gemini.answer(FakeGemini::Kind::references, [](const Json&) { return goodReply(3); });
  }
}

}  // namespace
}  // namespace korvel
