/*
 * Feeds one request shape to two converters, GeminiText and OpenAiOverlay, and checks both the
 * body each one builds and the common result each one makes from a provider's reply. Requests are
 * put together by textRequest and image, replies by candidate, openAiReply and message, so that a
 * test spells out little more than the part it varies. Refusals run through failure, which turns a
 * thrown ApiException into its message for comparison with the ai_text constants. The tests share
 * no changing state and can run in any order.
 */
#include "overlay/planning/gemini_text.h"

#include "base/api_exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace korvel {
namespace {

// The expected rule is the lower-case prefix, then at least one more character, with no space,
// newline or slash anywhere. The bare prefix therefore falls back, and so does gemini-3 with a
// line break at its end, which a pattern whose end anchor tolerates a final newline would let
// through. A rejected id is replaced by the default without an error.
TEST(GeminiTextModel, KeepsGeminiIdsAndFallsBackForEverythingElse) {
  struct Case {
    const char* name;
    // Held as Json and not as a string, so that a number, null or a map can stand where an id
    // belongs.
    Json value;
    std::string expected;
  };
  const Case cases[] = {
      {"plain id", "gemini-4-hydrogen", "gemini-4-hydrogen"},
      {"dots and underscores", "gemini-2.5_pro-x", "gemini-2.5_pro-x"},
      {"prefix alone", "gemini-", "gemini-3.8-flash"},
      {"other provider", "gpt-6.2-sol", "gemini-3.8-flash"},
      {"space inside", "gemini-3 flash", "gemini-3.8-flash"},
      {"trailing newline", "gemini-3\n", "gemini-3.8-flash"},
      {"slash", "gemini-3/../x", "gemini-3.8-flash"},
      {"upper-case prefix", "Gemini-3", "gemini-3.8-flash"},
      {"number", 3, "gemini-3.8-flash"},
      {"null", nullptr, "gemini-3.8-flash"},
      {"map", Json{{"id", "gemini-3"}}, "gemini-3.8-flash"},
  };
  for (const Case& c : cases) EXPECT_EQ(GeminiText::model(c.value), c.expected) << c.name;
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// The part after the comma is repeated as the expected data value in
// MapsMessagesPartsResolutionAndThinking, so both must change together.
const char* kPng = "data:image/png;base64,iVBORw0KGgo=";

// Wraps the content in a single user message and fills in the model, instructions and schema, so a
// refusal can be traced to the content or to the keys in extra.
Json textRequest(Json content, Json extra = Json::object()) {
  Json request{{"model", "gemini-3.8-flash"},
               {"store", false},
               {"instructions", "Plan."},
               {"input", Json::array({Json{{"role", "user"}, {"content", std::move(content)}}})},
               {"text", {{"format", {{"type", "json_schema"}, {"name", "product_scenarios"}, {"strict", true},
                                     {"schema", {{"type", "object"}}}}}}}};
  // An extra key replaces the whole top-level value and is not merged into it. Passing text as an
  // empty object thus removes the format and its schema together, which the missing-schema cases
  // depend on.
  for (auto& [key, value] : extra.items()) request[key] = value;
  return request;
}

// The url is Json so that a test can pass a non-string such as 5. For the resolution, leaving the
// argument out omits the key, while passing nullptr writes the key with an explicit null; these
// are two different inputs for the converters.
Json image(Json url, std::optional<Json> resolution = std::nullopt) {
  Json item{{"type", "input_image"}, {"image_url", std::move(url)}, {"detail", "high"}};
  if (resolution) item["media_resolution"] = *resolution;
  return item;
}

// Catches ApiException alone. An exception of another type leaves this function and GoogleTest
// reports it as a failure of the running test, so a refusal with the wrong type cannot pass as a
// match.
std::string failure(const std::function<void()>& call) {
  try {
    call();
    return "";
  } catch (const ApiException& e) {
    // The refusals tested here must carry no status code. EXPECT is needed because the ASSERT
    // macros return without a value and do not compile in a function that returns a string.
    EXPECT_FALSE(e.statusCode()) << e.message();
    return e.message();
  }
}

// The limit must be brought into 1 to 65536 while it is still a real number. 1e30 does not fit a
// 64-bit integer, so converting it first would be undefined behaviour; clamped first, it becomes
// 65536. The largest unsigned value would turn into -1 as a signed integer and end up as 1 instead
// of 65536. Within the range the fraction is cut off and not rounded: 6500.9 gives 6500.
TEST(GeminiTextRequest, ClampsTheOutputLimitAsARealBeforeConverting) {
  struct Case {
    const char* name;
    std::optional<Json> value;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, 8000},     {"null", Json(nullptr), 8000},  {"zero", 0, 1},
      {"negative", -5, 1},                {"over", 100000, 65536},        {"fraction", 6500.9, 6500},
      {"huge real", 1e30, 65536},         {"tiny fraction", 0.4, 1},      {"unsigned", Json(std::uint64_t(-1)), 65536},
  };
  for (const Case& c : cases) {
    Json extra = Json::object();
    // This tests whether the optional is filled, not what the Json holds. The null row therefore
    // still writes the key, and both it and the absent row must give 8000.
    if (c.value) extra["max_output_tokens"] = *c.value;
    const Json body = GeminiText::request(textRequest(Json::array({Json{{"type", "input_text"}, {"text", "a"}}}), extra),
                                          "gemini-3.8-flash");
    EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], c.expected) << c.name;
  }
}

// Starts from one full request, then changes only the models, then only the reasoning, so a
// differing thinking level can be put down to that one change.
TEST(GeminiTextRequest, MapsMessagesPartsResolutionAndThinking) {
  Json request = textRequest(Json::array({Json{{"type", "input_text"}, {"text", "Image 1"}}, image(kPng, "high"),
                                          image(kPng, nullptr)}),
                             {{"model", "gemini-4-hydrogen"}, {"reasoning", {{"effort", "medium"}}}});
  request["input"].push_back(Json{{"role", "assistant"}, {"content", Json::array({Json{{"type", "input_text"},
                                                                                        {"text", "ok"}}})}});
  // A message with no parts must leave no entry behind: three messages go in and two contents are
  // expected.
  request["input"].push_back(Json{{"role", "user"}, {"content", Json::array()}});
  const Json body = GeminiText::request(request, "gemini-4-hydrogen");
  // ASSERT stops the test here on a wrong count, before the lines below index into entries that
  // may not exist.
  ASSERT_EQ(body["contents"].size(), 2u);
  EXPECT_EQ(body["contents"][0]["role"], "user");
  EXPECT_EQ(body["contents"][1]["role"], "model");
  const Json& parts = body["contents"][0]["parts"];
  EXPECT_EQ(parts[0], Json({{"text", "Image 1"}}));
  EXPECT_EQ(parts[1]["inlineData"], Json({{"mimeType", "image/png"}, {"data", "iVBORw0KGgo="}}));
  EXPECT_EQ(parts[1]["mediaResolution"], Json({{"level", "MEDIA_RESOLUTION_HIGH"}}));
  // The third part was built with a null resolution, which has to be accepted like a missing one
  // and must not be sent on.
  EXPECT_FALSE(parts[2].contains("mediaResolution"));
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], "Plan.");
  EXPECT_EQ(body["generationConfig"]["responseFormat"], Json({{"type", "object"}}));
  EXPECT_EQ(body["generationConfig"]["thinkingConfig"]["thinkingLevel"], "medium");
  EXPECT_EQ(body["generationConfig"]["candidateCount"], 1);

  struct Case {
    const char* name;
    Json model;
    Json requestModel;
    std::string level;
    bool resolution;
  };
  // The request asks for medium effort in each row, yet low is expected each time. In the first
  // two rows the request's model differs from the one used: gpt-6.2-sol counts as
  // gemini-3.8-flash, which is not gemini-4-hydrogen. In the last row the two are equal, so equal
  // names alone do not carry the effort over.
  const Case cases[] = {
      {"other request model", "gemini-4-hydrogen", "gemini-3.8-flash", "low", true},
      {"non-Gemini argument counts as the default", "gpt-6.2-sol", "gemini-4-hydrogen", "low", true},
      {"older model gets no resolution", "gemini-2.5-pro", "gemini-2.5-pro", "low", false},
  };
  for (const Case& c : cases) {
    Json other = request;
    other["model"] = c.requestModel;
    const Json mapped = GeminiText::request(other, c.model);
    EXPECT_EQ(mapped["generationConfig"]["thinkingConfig"]["thinkingLevel"], c.level) << c.name;
    EXPECT_EQ(mapped["contents"][0]["parts"][1].contains("mediaResolution"), c.resolution) << c.name;
  }
  // With no reasoning key at all the level must still be set, to low, even though the models
  // match.
  Json shotPlan = request;
  shotPlan.erase("reasoning");
  EXPECT_EQ(GeminiText::request(shotPlan, "gemini-4-hydrogen")["generationConfig"]["thinkingConfig"]["thinkingLevel"],
            "low");
}

// Several rows fix which check wins, not just that one fails, so reordering the checks in the
// converter can break them.
TEST(GeminiTextRequest, RefusesBadInputBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    Json request;
    const char* model;
    std::string expected;
  };
  const Json text = Json{{"type", "input_text"}, {"text", "a"}};
  // A wrong resolution is refused even for a model that would not receive it. The long header has
  // 33 characters before its comma and names JPEG and base64, yet must be refused because of the
  // added charset. Where both an item and the schema are bad, the item's error is the one
  // expected, so content is checked before the schema.
  const Case cases[] = {
      {"upper-case resolution", textRequest(Json::array({image(kPng, "High")})), "gemini-3.8-flash",
       ai_text::kInvalidResolution},
      {"upper-case resolution, model without resolutions", textRequest(Json::array({image(kPng, "High")})),
       "gemini-2.5-pro", ai_text::kInvalidResolution},
      {"GIF", textRequest(Json::array({image("data:image/gif;base64,R0lGOD")})), "gemini-3.8-flash",
       ai_text::kPhotoUnavailable},
      {"33-character header", textRequest(Json::array({image("data:image/jpeg;base64;charset=ab,QUJD")})),
       "gemini-3.8-flash", ai_text::kPhotoUnavailable},
      {"not a text", textRequest(Json::array({image(5)})), "gemini-3.8-flash", ai_text::kPhotoUnavailable},
      {"file type", textRequest(Json::array({Json{{"type", "input_file"}}})), "gemini-3.8-flash",
       ai_text::kUnsupportedInput},
      {"text not a string", textRequest(Json::array({Json{{"type", "input_text"}, {"text", 3}}})), "gemini-3.8-flash",
       ai_text::kUnsupportedInput},
      {"bad item before an empty schema",
       textRequest(Json::array({Json{{"type", "input_file"}}}), {{"text", Json::object()}}), "gemini-3.8-flash",
       ai_text::kUnsupportedInput},
      {"only an empty message", textRequest(Json::array()), "gemini-3.8-flash", ai_text::kIncompleteRequest},
      {"no schema", textRequest(Json::array({text}), {{"text", Json::object()}}), "gemini-3.8-flash",
       ai_text::kIncompleteRequest},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { GeminiText::request(c.request, c.model); }), c.expected) << c.name;
  }
}

TEST(GeminiTextInlineImage, AcceptsOnlyThreeHeadersAndAPlainBase64Payload) {
  struct Case {
    std::string payload;
    bool ok;
  };
  // Padding may appear only at the end and at most twice. The length is not held to a multiple of
  // four, as the five characters of abcde are accepted.
  const Case cases[] = {{"abcde", true}, {"ab+/9==", true}, {"abc=", true}, {"", false},
                        {"=abc", false}, {"ab=c", false},   {"abc===", false}, {"ab c", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(GeminiText::inlineImage("data:image/jpeg;base64," + c.payload).has_value(), c.ok) << c.payload;
  }
  EXPECT_EQ(*GeminiText::inlineImage("data:image/webp;base64,QQ"), Json({{"mimeType", "image/webp"}, {"data", "QQ"}}));
  EXPECT_FALSE(GeminiText::inlineImage("data:image/png;base64"));
  // The header is compared with case, so DATA does not count as data.
  EXPECT_FALSE(GeminiText::inlineImage("DATA:image/png;base64,QQ"));
}

Json candidate(Json parts, const char* finish = "STOP") {
  return Json{{"content", {{"parts", std::move(parts)}}}, {"finishReason", finish}};
}

// The three usable fragments are not objects by themselves; only joined in order do they give
// {"a": [1, 2] }. The part marked as a thought and the part without text are left out, and the
// joined text is kept as written, spaces included.
TEST(GeminiTextResponse, AcceptsOneFinishedCandidateWithAnObjectText) {
  const Json usage{{"promptTokenCount", 10}};
  const Json reply{{"candidates", Json::array({candidate(Json::array({Json{{"text", "{\"a\": "}},
                                                                      Json{{"text", "skip"}, {"thought", true}},
                                                                      Json{{"text", "[1, 2]"}}, Json{{"inline", 1}},
                                                                      Json{{"text", " }"}}}))})},
                   {"usageMetadata", usage},
                   {"modelVersion", "gemini-3.8-flash-001"}};
  const Json result = GeminiText::response(reply);
  EXPECT_EQ(result["status"], "completed");
  EXPECT_EQ(result["output"][0]["content"][0]["text"], "{\"a\": [1, 2] }");
  EXPECT_EQ(result["usage"], usage);
  EXPECT_EQ(result["model"], "gemini-3.8-flash-001");

  const Json good = candidate(Json::array({Json{{"text", "{}"}}}));
  struct Case {
    const char* name;
    Json reply;
    std::string expected;
  };
  // Two messages are kept apart. Incomplete covers a reply without exactly one normally finished,
  // unblocked candidate, even when its text would parse. Unusable covers a finished candidate
  // whose remaining text is not a JSON object.
  const Case cases[] = {
      {"two candidates", {{"candidates", Json::array({good, good})}}, ai_text::kGeminiIncomplete},
      {"no candidates", Json::object(), ai_text::kGeminiIncomplete},
      {"a list reply", Json::array({good}), ai_text::kGeminiIncomplete},
      {"token limit", {{"candidates", Json::array({candidate(Json::array({Json{{"text", "{}"}}}), "MAX_TOKENS")})}},
       ai_text::kGeminiIncomplete},
      {"block reason beside a good candidate",
       {{"candidates", Json::array({good})}, {"promptFeedback", {{"blockReason", "SAFETY"}}}},
       ai_text::kGeminiIncomplete},
      {"only thoughts",
       {{"candidates", Json::array({candidate(Json::array({Json{{"text", "{}"}, {"thought", true}}}))})}},
       ai_text::kGeminiUnusable},
      {"a JSON list", {{"candidates", Json::array({candidate(Json::array({Json{{"text", "[1]"}}}))})}},
       ai_text::kGeminiUnusable},
      {"no content", {{"candidates", Json::array({Json{{"finishReason", "STOP"}}})}}, ai_text::kGeminiUnusable},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { GeminiText::response(c.reply); }), c.expected) << c.name;
  // A block reason that is present but null does not count as a block. The reply also has no
  // modelVersion, and the model must then compare equal to null.
  const Json unblocked{{"candidates", Json::array({good})}, {"promptFeedback", {{"blockReason", nullptr}}}};
  EXPECT_EQ(GeminiText::response(unblocked)["model"], nullptr);
}

// One schema with objects at every level: in properties, in items and in an anyOf alternative.
Json nestedSchema() {
  // The required lists are partial or absent on purpose of the strictness test: only a and x are
  // listed, so each name added by the converter shows.
  return Json::parse(R"({
    "type": "object",
    "properties": {
      "a": {"type": "string"},
      "b": {"type": "array", "items": {"type": "object", "properties": {"x": {"type": "number"}, "y": {"type": "string"}},
                                       "required": ["x"]}},
      "c": {"anyOf": [{"type": "object", "properties": {"z": {"type": "string"}}}, {"type": "null"}]},
      "d": {"type": ["object", "null"], "properties": {"e": {"type": "object"}}}
    },
    "required": ["a"]
  })");
}

// Model and effort are fixed whatever the request says, while 90000 output tokens pass unchanged,
// though the Gemini converter would cut them to 65536.
TEST(OpenAiOverlayRequest, FixesModelEffortDetailAndMakesEverySchemaLevelStrict) {
  Json request = textRequest(Json::array({image(kPng, "low"), image(kPng, "medium"), image(kPng, nullptr),
                                          image(kPng), Json{{"type", "input_text"}, {"text", "t"}}}),
                             {{"reasoning", {{"effort", "low"}}}, {"max_output_tokens", 90000}});
  // The fourth image has no media_resolution, so its own detail of auto is the only hint, and high
  // is still expected.
  request["input"][0]["content"][3]["detail"] = "auto";
  request["text"]["format"]["schema"] = nestedSchema();
  // This copy proves that the converter works on its own Json and leaves the caller's request as
  // it was.
  const Json before = request;

  const Json body = OpenAiOverlay::request(request);
  EXPECT_EQ(request, before);
  EXPECT_EQ(body["model"], "gpt-6.2-sol");
  EXPECT_EQ(body["reasoning"], Json({{"effort", "medium"}}));
  EXPECT_EQ(body["store"], false);
  EXPECT_EQ(body["max_output_tokens"], 90000);
  const Json& content = body["input"][0]["content"];
  // Only low survives as low; medium, null and a missing resolution become high. The loop stops at
  // four because the fifth item is text.
  const char* details[] = {"low", "high", "high", "high"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(content[i]["detail"], details[i]) << i;
    EXPECT_FALSE(content[i].contains("media_resolution")) << i;
    EXPECT_EQ(content[i]["image_url"], kPng);
  }

  const Json& schema = body["text"]["format"]["schema"];
  EXPECT_EQ(schema["required"], Json::array({"a", "b", "c", "d"}));
  EXPECT_EQ(schema["additionalProperties"], false);
  const Json& item = schema["properties"]["b"]["items"];
  EXPECT_EQ(item["required"], Json::array({"x", "y"}));
  EXPECT_EQ(item["additionalProperties"], false);
  const Json& alternative = schema["properties"]["c"]["anyOf"][0];
  EXPECT_EQ(alternative["required"], Json::array({"z"}));
  EXPECT_EQ(alternative["additionalProperties"], false);
  EXPECT_EQ(schema["properties"]["c"]["anyOf"][1], Json({{"type", "null"}}));
  // The type of d is a list and not the plain word object, so d itself gets neither key. The walk
  // must still go down into its properties, where e becomes strict with an empty required list.
  const Json& nullable = schema["properties"]["d"];
  EXPECT_FALSE(nullable.contains("required"));
  EXPECT_FALSE(nullable.contains("additionalProperties"));
  EXPECT_EQ(nullable["properties"]["e"]["required"], Json::array());
  EXPECT_EQ(nullable["properties"]["e"]["additionalProperties"], false);
}

Json openAiReply(Json output, Json usage = Json::object()) {
  return Json{{"status", "completed"}, {"output", std::move(output)}, {"usage", std::move(usage)}};
}

Json message(Json content) { return Json{{"type", "message"}, {"content", std::move(content)}}; }

// Text inside the reasoning item must not be joined in, or the result would start with x. Of the
// counts, -1 and the string "250" are dropped, 200 stays, and the nested 64 moves up to
// reasoning_tokens beside it.
TEST(OpenAiOverlayResponse, JoinsMessageTextsAndKeepsOnlySoundCounts) {
  const Json reply = openAiReply(
      Json::array({Json{{"type", "reasoning"}, {"content", Json::array({Json{{"type", "output_text"}, {"text", "x"}}})}},
                   message(Json::array({Json{{"type", "output_text"}, {"text", "{\"a\":"}},
                                        Json{{"type", "output_text"}, {"text", "1}"}}}))}),
      {{"input_tokens", -1}, {"output_tokens", 200}, {"total_tokens", "250"},
       {"output_tokens_details", {{"reasoning_tokens", 64}}}});
  const Json result = OpenAiOverlay::response(reply);
  EXPECT_EQ(result["output"][0]["content"][0]["text"], "{\"a\":1}");
  EXPECT_EQ(result["usage"], Json({{"output_tokens", 200}, {"reasoning_tokens", 64}}));
  EXPECT_FALSE(result.contains("model"));

  const Json good = Json{{"type", "output_text"}, {"text", "{}"}};
  struct Case {
    const char* name;
    Json reply;
    std::string expected;
  };
  // A refusal outweighs a usable text in the same message. A completed reply without a message is
  // unusable and not incomplete.
  const Case cases[] = {
      {"not completed", {{"status", "incomplete"}, {"output", Json::array({message(Json::array({good}))})}},
       ai_text::kOpenAiIncomplete},
      {"a list", Json::array(), ai_text::kOpenAiIncomplete},
      {"refusal beside a good text",
       openAiReply(Json::array({message(Json::array({good, Json{{"type", "refusal"}, {"refusal", "no"}}}))})),
       ai_text::kOpenAiRefused},
      {"a JSON list", openAiReply(Json::array({message(Json::array({Json{{"type", "output_text"}, {"text", "[]"}}}))})),
       ai_text::kOpenAiUnusable},
      {"no message", openAiReply(Json::array()), ai_text::kOpenAiUnusable},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { OpenAiOverlay::response(c.reply); }), c.expected) << c.name;
}

}  // namespace
}  // namespace korvel
