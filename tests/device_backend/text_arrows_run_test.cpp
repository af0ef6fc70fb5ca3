/*
 * Runs the Text & Arrows planner end to end and checks both sides of it: the request a provider
 * receives and the plan that comes back. The tests cover feature-map, classic, landmark and demo
 * runs, replans of a photo that has a draft, and refusals that must not reach a provider. Most set
 * an answer function, call run or failure, then read the recorded requests. The last test holds a
 * reply back to change the project while the call is open.
 */
#include "text_arrows_fixture.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace korvel::testing::text_arrows;
using korvel::testing::runTask;
using korvel::testing::PendingTask;
using korvel::testing::FakeRequest;
using korvel::testing::FakeResponse;

TEST_F(TextArrowsRunTest, AFeatureMapRunSendsOneRequestAssembledInOrder) {
  // Cleared first, so the event found further down belongs to this run.
  runTask(KorvelDiagnostics::current()->clear());
  const Json plan_ = run(project(), plan({"s3", "s1", "s2"}));
  ASSERT_EQ(gemini.requests().size(), 1u);
  EXPECT_EQ(openai.requests().size(), 0u);
  EXPECT_EQ(gemini.requests()[0].path.toStdString(), kGeminiPath);

  const Json body = lastBody(gemini);
  EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 20500);
  // The indexes used below follow from this order: 0 is the context, 1 and 2 the evidence, 3 to 8
  // the examples, and then four parts per photo, with s1 at 9, s2 at 13 and s3 at 17.
  const Json& parts = body["contents"][0]["parts"];
  // Context, one evidence pair, three style examples, four parts per photo.
  ASSERT_EQ(parts.size(), 1u + 2 + 6 + 12);

  const Json context = Json::parse(parts[0]["text"].get<std::string>());
  std::vector<std::string> keys;
  for (auto it = context.begin(); it != context.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.front(), "caption_strategy_version");
  EXPECT_EQ(keys.back(), "slideshow_copy_context");
  // Gives a key's position in the context. An absent key yields keys.size(), so the left key of
  // each comparison below must be present to pass.
  const auto at = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
  EXPECT_LT(at("opening_variant"), at("product_owner_instruction"));
  EXPECT_LT(at("cover_identity_request"), at("product"));
  EXPECT_FALSE(context.contains("closing_target_request"));  // s4 closes the slideshow
  EXPECT_LT(at("product"), at("scene"));
  EXPECT_EQ(context["brand"], "Fizz Co");

  // rfind from position 0 is a prefix test. Of the three references only ref.png is sent,
  // recognisable by its 300 by 300 size.
  EXPECT_EQ(parts[1]["text"].get<std::string>().rfind("PRODUCT REFERENCE EVIDENCE for the selected variant", 0), 0u);
  EXPECT_EQ(imageSize(parts[2]["inlineData"]["data"]), QSize(300, 300));
  EXPECT_EQ(parts[2]["mediaResolution"]["level"], "MEDIA_RESOLUTION_MEDIUM");

  EXPECT_EQ(parts[3]["text"].get<std::string>().rfind("STYLE EXAMPLE only: held-drink.jpg\nA hand holds", 0), 0u);
  EXPECT_EQ(parts[4]["mediaResolution"]["level"], "MEDIA_RESOLUTION_LOW");
  EXPECT_LE(imageSize(parts[4]["inlineData"]["data"]).width(), 720);

  // Targets in project order, whatever the order of the ids.
  EXPECT_EQ(parts[9]["text"], "TARGET Photo id: s1. Internal shot context (positioning only, never caption copy): Hero. "
                              "slideshow_position: 1 of 4.");
  // 1200 by 2000 becomes 1080 by 1800, both sides times 0.9, and the guide image is half of that.
  // s2 is small enough to be sent at 90 by 160.
  EXPECT_EQ(imageSize(parts[10]["inlineData"]["data"]), QSize(1080, 1800));
  EXPECT_EQ(parts[10]["mediaResolution"]["level"], "MEDIA_RESOLUTION_HIGH");
  EXPECT_EQ(parts[11]["text"], "Coordinate guide for SAME TARGET s1. Grid labels are x,y; analysis only.");
  EXPECT_EQ(imageSize(parts[12]["inlineData"]["data"]), QSize(540, 900));
  // The searched sentence is 27 characters long, so finding it at size minus 27 means that it ends
  // the text.
  EXPECT_EQ(parts[13]["text"].get<std::string>().find("slideshow_position: 2 of 4."), parts[13]["text"].get<std::string>().size() - 27);
  EXPECT_EQ(imageSize(parts[14]["inlineData"]["data"]), QSize(90, 160));

  // The diagnostics count the decoded bytes of every image part.
  std::int64_t bytes = 0, images = 0;
  // Ten images are expected here: one reference, three examples, and a photo plus a guide for each
  // of three targets. The count of three high-detail parts below fits the photos without their
  // guides.
  for (const Json& part : parts) {
    if (!part.contains("inlineData")) continue;
    ++images;
    bytes += QByteArray::fromBase64(QByteArray::fromStdString(part["inlineData"]["data"].get<std::string>())).size();
  }
  Json prepared;
  for (const Json& event : KorvelDiagnostics::current()->entries()) {
    if (event.dump().find("ai.vision_prepared") != std::string::npos) prepared = event;
  }
  ASSERT_FALSE(prepared.is_null());
  // The event is searched as text, so the check does not depend on how deep the fields are nested.
  EXPECT_NE(prepared.dump().find("\"input_bytes\":" + std::to_string(bytes)), std::string::npos) << prepared.dump();
  EXPECT_NE(prepared.dump().find("\"image_parts\":" + std::to_string(images)), std::string::npos);
  EXPECT_NE(prepared.dump().find("\"high_detail_parts\":3"), std::string::npos);

  EXPECT_EQ(plan_["layout_contract"], 1);
  EXPECT_EQ(plan_["photo_order"], Json::array({"s1", "s2", "s3", "s4"}));
  // A fixed value can match only if the seed is the same on each run, so nothing random may enter
  // it.
  EXPECT_EQ(plan_["layout_seed"], "66d326b36f7d4145faef9d9ac556277c");
  EXPECT_EQ(plan_["placement_algorithm"], "feature_map_v2");
  EXPECT_TRUE(plan_.contains("fact_inventory"));
  // The reply listed no slides, yet the selected s2 still gets an entry.
  EXPECT_TRUE(plan_["feature_maps"].contains("s2"));
}

TEST_F(TextArrowsRunTest, OutputBudgets) {
  const Json none = Json::object();
  const Json high{{"max_output_tokens", 40000}};
  // One photo gives 13500 and the three photos of the first test 20500, which fits 10000 plus 3500
  // a photo. Fifteen would make 62500, so the result stops at 60000. Version 1 and classic runs
  // have lower ceilings, and a max_output_tokens of 40000 in the rules gives 36000 for two photos.
  const struct {
    const Json* spec;
    std::size_t photos;
    std::optional<std::string> algorithm;
    std::int64_t budget;
  } cases[] = {
      {&none, 1, "feature_map_v2", 13500}, {&none, 20, "feature_map_v2", 60000}, {&none, 15, "feature_map_v2", 60000},
      {&none, 20, "feature_map_v1", 28000}, {&none, 1, std::nullopt, 18000},      {&high, 2, std::nullopt, 36000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MobileKorvel::overlayOutputTokenBudget(*c.spec, c.photos, c.algorithm), c.budget) << c.photos;
  }
}

TEST_F(TextArrowsRunTest, ClassicAndVersionOneRunsCarryNoLayoutKeys) {
  geminiAnswer = [](const FakeRequest&) {
    return FakeResponse::json(geminiReply(Json{{"feature_map_version", 1}, {"slides", Json::array()}}));
  };
  const Json v1 = run(project(), plan({"s2"}, "feature_map_v1"));
  // These keys belong to version 2 plans. A version 1 run must leave them out of its result, and
  // the strategy keys out of its context.
  for (const char* key : {"layout_contract", "layout_seed", "photo_order", "fact_inventory"}) EXPECT_FALSE(v1.contains(key)) << key;
  const Json context = Json::parse(lastBody(gemini)["contents"][0]["parts"][0]["text"].get<std::string>());
  EXPECT_FALSE(context.contains("caption_strategy_version"));
  EXPECT_FALSE(context.contains("product_owner_instruction"));

  geminiAnswer = [](const FakeRequest&) { return FakeResponse::json(geminiReply(kEmptyClassic)); };
  const Json classic = run(project(), plan({"s2"}, std::nullopt));
  EXPECT_FALSE(classic.contains("layout_seed"));
  EXPECT_EQ(lastBody(gemini)["generationConfig"]["maxOutputTokens"], 18000);
  EXPECT_EQ(gemini.requests().size(), 2u);
}

TEST_F(TextArrowsRunTest, RefusalsSendNothing) {
  Json unfinished = project();
  unfinished["slides"][3]["status"] = "generating";
  // 21 distinct ids, so only their number is wrong. Some are not in the project, yet the expected
  // message is about choosing photos, so the count is checked before the photos are looked up.
  std::vector<std::string> many;
  for (int i = 0; i < 21; ++i) many.push_back("s" + std::to_string(i));
  Json v2One = plan({"s1"});
  v2One["placement_version"] = 1;
  Json unknown = plan({"s1"});
  unknown["placement_algorithm"] = "feature_map_v9";
  Json openAi = plan({"s1"});
  openAi["overlay_model"] = "gpt-6.2-sol";
  // Copied from the OpenAI request while both keys are present, so the refusal is about the model
  // and not about a missing key.
  Json landmarkOpenAi = openAi;
  landmarkOpenAi["overlay_engine_version"] = 3;

  const struct {
    const char* name;
    Json record;
    Json request;
    std::string message;
  } cases[] = {
      {"21 ids", project(), plan(many), text_arrows_text::kChoosePhotos},
      {"a repeat", project(), plan({"s1", "s1"}), text_arrows_text::kChoosePhotos},
      {"no ids", project(), plan({}), text_arrows_text::kChoosePhotos},
      {"an unfinished photo", unfinished, plan({"s3", "s4"}), text_arrows_text::kUnfinishedPhotos},
      {"an unknown photo", project(), plan({"s9"}), text_arrows_text::kUnfinishedPhotos},
      {"v2 with placement 1", project(), v2One, text_arrows_text::kUnsupportedPlacement},
      {"an unknown algorithm", project(), unknown, text_arrows_text::kUnsupportedPlacement},
      {"a landmark run on OpenAI", project(), landmarkOpenAi,
       "Text & Arrows V3 requires a Gemini model and feature-map placement. No AI request was made."},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.record, c.request), c.message) << c.name;

  // Only the key of the selected provider matters: the Gemini key is still there, but an OpenAI
  // run is refused.
  library->credentials.erase("openai");
  EXPECT_EQ(failure(project(), openAi), "Sync the selected OpenAI key before planning text and arrows. No AI request was made.");
  library->credentials = Json::object();
  EXPECT_EQ(failure(project(), plan({"s1"})), "Sync the selected Gemini key before planning text and arrows. No AI request was made.");

  // A style example missing from the application ends the run before anything is sent.
  library->credentials = Json{{"gemini", kKey}};
  // Removes the file from the test's own copy of the assets. The removal is asserted, because the
  // run would otherwise find all its examples.
  ASSERT_TRUE(QFile::remove(assets.filePath("overlay_examples/pour-drink.jpg")));
  EXPECT_EQ(failure(project(), plan({"s1"})), text_arrows_text::kExampleMissing);
  // Covers every attempt above, since nothing in this test resets the servers.
  EXPECT_EQ(sent(), 0u);
}

TEST_F(TextArrowsRunTest, DemoProjectsGetTheFixedPlanWithoutAKey) {
  library->credentials = Json::object();
  Json demo = project();
  demo["demo"] = true;
  const Json classic = run(demo, plan({"s2", "s4"}, std::nullopt));
  EXPECT_EQ(classic["model"], "Free local demo");
  ASSERT_EQ(classic["slides"]["s4"].size(), 1u);
  const Json& callout = classic["slides"]["s4"][0];
  EXPECT_EQ(callout["text"], "Everyday essentials");
  EXPECT_EQ(callout["x"], 0.35);
  EXPECT_EQ(callout["y"], 0.22);
  EXPECT_EQ(callout["rotation"], -8.0);

  Json untitled = demo;
  // Without a product title the feature-map demo falls back to a fixed caption.
  untitled["product"].erase("title");
  const Json closer = run(untitled, plan({"s1", "s4"}));
  const Json& map = closer["feature_maps"]["s1"];
  EXPECT_EQ(map["features"][0]["captions"], Json::array({"A closer look"}));
  EXPECT_EQ(map["is_opening_slide"], true);
  EXPECT_EQ(closer["feature_maps"]["s4"]["is_final_slide"], true);
  EXPECT_EQ(closer["feature_map_version"], 2);

  // 50 code points, a few of them outside the basic plane: the caption keeps the first 35.
  std::string title;
  // Each round adds two code points, so 35 of them are 18 letters and 17 cherries, 86 bytes in
  // UTF-8. Cutting by bytes or UTF-16 units would give another length and could split a cherry.
  for (int i = 0; i < 25; ++i) title += "a\xF0\x9F\x8D\x92";  // "a" and a cherry
  Json longTitle = demo;
  longTitle["product"]["title"] = title;
  const std::string caption = run(longTitle, plan({"s1"}))["feature_maps"]["s1"]["features"][0]["captions"][0];
  EXPECT_EQ(codePointLength(caption), 35u);
  EXPECT_EQ(caption, firstCodePoints(title, 35));
  EXPECT_EQ(sent(), 0u);
}

TEST_F(TextArrowsRunTest, AGeminiReplanGoesOutInCornersAndItsReplyIsDecoded) {
  Json record = project();
  // The draft on s2 is what makes this a replan; the same request for a project without one goes
  // out unrewritten further down.
  record["slides"][1]["overlay_draft"] =
      Json{{"source_asset", "assets/proj-7/s2.png"},
           {"placement_algorithm", "feature_map_v2"},
           {"base_revision", 0},
           {"layers", Json::array({Json{{"text", "Cold fizz"}, {"arrow", {{"cx", 0.5}, {"cy", 0.5}, {"ex", 0.4}, {"ey", 0.6}}}}})}};
  const Json corners{{"feature_map_version", 2},
                     {"coordinate_space", "normalized_1000_minmax"},
                     {"slides", Json::array({Json{{"slide_id", "s2"},
                                                  {"visual_summary", "A can."},
                                                  {"product_regions", Json::array({Json{{"min_x", 100}, {"min_y", 200}, {"max_x", 600}, {"max_y", 800}, {"arrow_protection", "whole_region"}}})},
                                                  {"important_regions", Json::array()},
                                                  {"features", Json::array()}}})}};
  // Captures corners by reference, so corners has to outlive each request this function answers.
  geminiAnswer = [&](const FakeRequest&) { return FakeResponse::json(geminiReply(corners)); };
  const Json out = run(record, plan({"s2"}));
  ASSERT_EQ(gemini.requests().size(), 1u);
  const Json body = lastBody(gemini);
  const Json& schema = body["generationConfig"]["responseFormat"];
  EXPECT_EQ(schema["properties"]["coordinate_space"]["enum"], Json::array({"normalized_1000_minmax"}));
  const Json& region = schema["properties"]["slides"]["items"]["properties"]["product_regions"]["items"];
  EXPECT_TRUE(region["properties"].contains("min_x"));
  EXPECT_FALSE(region["properties"].contains("width"));
  EXPECT_EQ(region["required"][0], "min_x");
  const std::string instructions = body["systemInstruction"]["parts"][0]["text"];
  EXPECT_NE(instructions.find(planning::detail::cornerRuleText()), std::string::npos);
  const std::string dumped = body.dump();
  // The message is built only when the check fails, and then find has a real position. Taking at
  // least 300 before subtracting 300 keeps the start from wrapping below zero.
  EXPECT_EQ(dumped.find("x,y,width,height"), std::string::npos) << dumped.substr(std::max<std::size_t>(dumped.find("x,y,width,height"), 300) - 300, 400);
  // Corners 100, 200 and 600, 800 on the 1000 scale become x 0.1, y 0.2, width (600 - 100) / 1000
  // = 0.5 and height 0.6.
  EXPECT_EQ(out["protected_regions"]["s2"][0], (Json{{"x", 0.1}, {"y", 0.2}, {"width", 0.5}, {"height", 0.6}}));

  // The usual coordinate space in reply to a replan is refused.
  geminiAnswer = [](const FakeRequest&) { return FakeResponse::json(geminiReply(kEmptyV2)); };
  // The refusal comes after the reply, so this run still counts as a sent request.
  EXPECT_EQ(failure(record, plan({"s2"})), planning::kUnexpectedCoordinateFormat);

  // A first plan and every OpenAI run go out unrewritten.
  run(project(), plan({"s2"}));
  EXPECT_NE(lastBody(gemini).dump().find("x,y,width,height"), std::string::npos);
  Json openAi = plan({"s2"});
  openAi["overlay_model"] = "gpt-6.2-sol";
  run(record, openAi);
  ASSERT_EQ(openai.requests().size(), 1u);
  EXPECT_EQ(openai.requests()[0].path, "/v1/responses");
  const Json openAiSchema = lastBody(openai)["text"]["format"]["schema"];
  EXPECT_EQ(openAiSchema["properties"]["coordinate_space"]["enum"], Json::array({"normalized_1000"}));
  // The replan, the refused replan and the first plan make three; the OpenAI run adds none here.
  EXPECT_EQ(gemini.requests().size(), 3u);
}

TEST_F(TextArrowsRunTest, ALandmarkRunSendsNoExamplesAndSeedsWithItsRequestId) {
  geminiAnswer = [](const FakeRequest&) { return FakeResponse::json(geminiReply(Json{{"slides", Json::array()}})); };
  Json request = plan({"s1", "s2"});
  // Engine version 3 selects the landmark run even though the placement keys still say
  // feature_map_v2.
  request["overlay_engine_version"] = 3;
  const Json out = run(project(), request);
  const Json body = lastBody(gemini);
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], landmarkInstructions());
  EXPECT_EQ(body.dump().find("STYLE EXAMPLE"), std::string::npos);
  const Json context = Json::parse(body["contents"][0]["parts"][0]["text"].get<std::string>());
  EXPECT_EQ(context.begin().key(), "variant");
  EXPECT_EQ(out["layout_seed"], "req-1");
  EXPECT_EQ(out["overlay_engine_version"], 3);
  // Source assets cover just the two selected photos, while photo_order lists all four of the
  // project.
  EXPECT_EQ(out["source_assets"], (Json{{"s1", "assets/proj-7/s1.png"}, {"s2", "assets/proj-7/s2.png"}}));
  EXPECT_EQ(out["photo_order"], Json::array({"s1", "s2", "s3", "s4"}));
  // Entries that are not objects are passed over, since they have no grid to check.
  for (const auto& [id, map] : out["feature_maps"].items()) {
    if (map.is_object()) EXPECT_EQ(map["v3_detail_grid"]["width"], 48) << id;
  }
}

TEST_F(TextArrowsRunTest, AStoredProjectWhosePhotoChangesDuringTheCallFails) {
  library->storeProject("proj-7", project());
  geminiAnswer = [](const FakeRequest&) {
    FakeResponse response = FakeResponse::json(geminiReply(kEmptyClassic));
    // Holds the body back, so the call stays open until feed delivers the answer.
    response.sendBodyBytes = 0;
    return response;
  };
  PendingTask<Json> pending(library->suggestStoredPhotoCallouts("proj-7", plan({"s1", "s2"}, std::nullopt)));
  // Events are processed while waiting so that the request can arrive, and the 20 second limit
  // keeps a failed run from hanging.
  QElapsedTimer waited;
  waited.start();
  while (gemini.heldReplies() == 0 && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_EQ(gemini.heldReplies(), 1);
  // s2 is one of the selected photos, and its asset changes after the request was sent but before
  // the answer is delivered.
  library->project("proj-7")["slides"][1]["asset"] = "assets/proj-7/s2-new.png";
  gemini.feed(QByteArray::fromStdString(geminiReply(kEmptyClassic)), true);
  ASSERT_TRUE(pending.waitDone(20000));
  ASSERT_TRUE(pending.failed());
  // failed() is asserted first, because rethrowing a null exception pointer is undefined. An
  // exception of another type escapes and fails the test.
  try {
    std::rethrow_exception(pending.error());
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), text_arrows_text::kPhotosChanged);
  }
  // The changed photo ends the run; it does not lead to a second request.
  EXPECT_EQ(gemini.requests().size(), 1u);
}

}  // namespace
}  // namespace korvel
