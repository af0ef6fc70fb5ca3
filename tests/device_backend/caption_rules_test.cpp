/*
 * Checks CaptionRules function by function: validation, the search for emoji, tag lists, the order
 * of settings, and the building and reading of AI requests. Each test runs a table of cases in a
 * loop and prints the case's name when one fails. validation() reads a refusal that is returned,
 * while failure() reads one that is thrown as ApiException, because the rules report in these two
 * ways. utf8Of turns code points into UTF-8, so emoji and letters outside the BMP can be written
 * by number.
 */
#include "device_backend/caption_rules.h"

#include "base/api_exception.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvel {
namespace {

using testing::runTask;

// The range of the code point sets the length: one byte below 0x80, two below 0x800, three below
// 0x10000, otherwise four. The lead byte holds the top bits and each later byte the next six.
// U+2764 gives E2 9D A4.
std::string utf8Of(std::u32string_view points) {
  std::string out;
  for (char32_t c : points) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      // For U+1D4B3 the shift by 18 leaves 0, so the lead byte is F0, and 9D 92 B3 follow.
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// No value means that the pair was accepted; otherwise the value is the refusal sentence.
std::optional<std::string> validation(Json title, Json description) {
  return runTask(CaptionRules::validate(std::move(title), std::move(description)));
}

// The return inside the try is reached only when the task did not throw, so an unexpected success
// gives an empty string.
std::string failure(Task<Json> task) {
  try {
    runTask(std::move(task));
    return "";
  } catch (const ApiException& e) {
    return e.message();
  }
}

TEST(CaptionRulesValidate, CountsCodePointsAndRefusesInvalidCharactersAndEmoji) {
  const std::string astral = utf8Of(U"\U0001D4B3");  // a letter outside the BMP, not an emoji
  struct Case {
    const char* name;
    Json title;
    Json description;
    std::optional<std::string> expected;
  };
  // Both limits are inclusive, and the title is trimmed before it is counted. The 4,000 astral
  // letters are 8,000 UTF-16 units and still pass. A lone surrogate takes three bytes: counted as
  // three, 88 + 3 would be 91 and 3,999 + 3 would be 4,002, yet both rows must report invalid
  // characters and not a length. The NUL row gives the length 3, since the literal alone would end
  // after "a".
  const Case cases[] = {
      {"90 code points", repeated("é", 90), "ok", std::nullopt},
      {"91 code points", repeated("a", 91), "ok", caption_rules_text::kTitle},
      {"90 after trimming", "  " + repeated("a", 90) + "  ", "ok", std::nullopt},
      {"only spaces", "   ", "ok", caption_rules_text::kTitle},
      {"title not text", 5, "ok", caption_rules_text::kTitle},
      {"4,000 astral letters", "t", repeated(astral, 4000), std::nullopt},
      {"4,001 code points", "t", repeated("a", 4001), caption_rules_text::kDescription},
      {"empty description", "t", "", caption_rules_text::kDescription},
      {"NUL", "t", std::string("a\0b", 3), caption_rules_text::kInvalidCharacters},
      {"encoded surrogate", "t", "a\xED\xA0\x80", caption_rules_text::kInvalidCharacters},
      {"89 code points with a lone surrogate", repeated("a", 88) + "\xED\xB0\x80", "ok",
       caption_rules_text::kInvalidCharacters},
      {"4,000 code points with a lone surrogate", "t", repeated("a", 3999) + "\xED\xA0\x80",
       caption_rules_text::kInvalidCharacters},
      {"emoji in the title", "Glow " + utf8Of(U"\U0001F31F"), "ok", caption_rules_text::kEmoji},
      {"heart in the description", "t", "love " + utf8Of(U"\u2764"), caption_rules_text::kEmoji},
  };
  for (const Case& c : cases) EXPECT_EQ(validation(c.title, c.description), c.expected) << c.name;
}

// The positions index code points, not bytes, and a sequence reports each of its members that has
// to go.
TEST(CaptionRulesEmoji, FindsDefaultPresentationAndKeycapSequences) {
  struct Case {
    const char* name;
    std::u32string points;
    std::set<std::size_t> expected;
  };
  const Case cases[] = {
      {"heart alone", U"a\u2764", {1}},
      {"heart with selector", U"\u2764\uFE0F", {0}},
      {"copyright alone", U"\u00A9", {}},
      {"copyright with selector", U"x\u00A9\uFE0F", {1, 2}},
      {"hash keycap", U"#\uFE0F\u20E3", {0, 1, 2}},
      {"digit keycap", U"1\u20E3", {0, 1}},
      {"keycap without a base", U"a\u20E3", {}},
      {"keycap mark first", U"\u20E3", {}},
      {"pictograph", U"\U0001F600b", {0}},
      {"last of the pictograph range", U"\U0001FAFF\U0001FB00", {0}},
      {"plain text", U"Caf\u00E9 #1", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptionRules::emojiPositions(std::vector<char32_t>(c.points.begin(), c.points.end())), c.expected)
        << c.name;
  }
}

TEST(CaptionRulesTags, NormalisesCustomTagsAndTheBank) {
  // Blanks are trimmed and the # added before the two are compared, so "#Glow" is a repeat and the
  // first spelling stays.
  EXPECT_EQ(runTask(CaptionRules::normalizeTags(Json::array({" glow ", "#Glow"}))), Json::array({"#glow"}));
  EXPECT_EQ(runTask(CaptionRules::normalizeTags(Json::array({"", "  "}))), Json::array());
  // The # counts towards the length: 1 + 39 is 40, the longest tag accepted, and one more letter
  // is refused below.
  const std::string forty = "#" + repeated("a", 39);
  EXPECT_EQ(runTask(CaptionRules::normalizeTags(Json::array({forty}))), Json::array({forty}));

  struct Case {
    const char* name;
    Json list;
    std::string expected;
  };
  // Entries are counted as given, before empty ones are dropped: three empty strings are too many,
  // although two simply give an empty list.
  const Case cases[] = {
      {"three entries, even empty", Json::array({"", "", ""}), caption_rules_text::kTooManyTags},
      {"not text", Json::array({1}), caption_rules_text::kTagNotText},
      {"41 characters", Json::array({forty + "a"}), caption_rules_text::kBadTag},
      {"two words", Json::array({"glow up"}), caption_rules_text::kBadTag},
      {"only a hash", Json::array({"#"}), caption_rules_text::kBadTag},
      {"non-ASCII letter", Json::array({"café"}), caption_rules_text::kBadTag},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(CaptionRules::normalizeTags(c.list)), c.expected) << c.name;

  // The bank takes more entries than the custom list, but it shares the same clean-up: empty
  // entries vanish and the first spelling wins.
  EXPECT_EQ(runTask(CaptionRules::normalizeTagBank(Json::array({"Sale", "", "#sale", "new_in", "#NEW_IN"}))),
            Json::array({"#Sale", "#new_in"}));
  // One bad tag refuses the whole bank; the good one beside it is not kept.
  EXPECT_EQ(failure(CaptionRules::normalizeTagBank(Json::array({"ok", "bad tag"}))), caption_rules_text::kBadTag);
  Json many = Json::array();
  for (int i = 0; i < 51; ++i) many.push_back("#t" + std::to_string(i));
  EXPECT_EQ(failure(CaptionRules::normalizeTagBank(many)), caption_rules_text::kTooManyPresets);
  // Dropping the last of 51 distinct tags leaves exactly 50, which must pass in full.
  many.erase(many.size() - 1);
  EXPECT_EQ(runTask(CaptionRules::normalizeTagBank(many)).size(), 50u);
}

TEST(CaptionRulesSettings, OrdersByTimeThenTagsThenBank) {
  struct Case {
    const char* name;
    Json a;
    Json b;
    int sign;
  };
  // A later field counts only when the ones before it are equal. Absent fields have a default,
  // zero for the time and an empty list for the tags, so old settings without them can still be
  // compared.
  const Case cases[] = {
      {"older time", {{"updated", 1}}, {{"updated", 2}}, -1},
      {"absent time counts as zero", Json::object(), {{"updated", 0.5}}, -1},
      {"tags decide a tie", {{"updated", 5}, {"custom_tags", {"#b"}}}, {{"updated", 5}, {"custom_tags", {"#a"}}}, 1},
      {"absent tags equal an empty list", {{"updated", 5}}, {{"updated", 5}, {"custom_tags", Json::array()}}, 0},
      // By the JSON text, not the length: "]" sorts after ",".
      {"bank decides the rest", {{"updated", 5}, {"tag_bank", {"#a"}}}, {{"updated", 5}, {"tag_bank", {"#a", "#b"}}},
       1},
  };
  for (const Case& c : cases) {
    const int order = CaptionRules::compareSettings(c.a, c.b);
    // Only the sign of the result matters, so it is reduced to -1, 0 or 1: an order of 7 gives 1 -
    // 0 = 1.
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.name;
    const int reverse = CaptionRules::compareSettings(c.b, c.a);
    // Swapping the sides must flip the sign, or two holders of the same pair would disagree on
    // which one is newer.
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.name;
  }
}

TEST(CaptionRulesAi, BuildsTheRequestAndReadsTheReply) {
  const Json content = Json::array({Json{{"type", "input_text"}, {"text", "Write."}}});
  const Json body = CaptionRules::payload("Be brief.", content, {{"type", "object"}}, "slideshow_copy", "gemini-3.8-flash");
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(body.dump(),
            R"({"model":"gemini-3.8-flash","store":false,"instructions":"Be brief.","input":[{"role":"user","content":)"
            R"([{"type":"input_text","text":"Write."}]}],"text":{"format":{"type":"json_schema","name":"slideshow_copy",)"
            R"("strict":true,"schema":{"type":"object"}}},"max_output_tokens":3500})");
  // This name gets 3,000 output tokens where slideshow_copy gets 3,500.
  EXPECT_EQ(CaptionRules::payload("", content, Json::object(), "slideshow_quality", "m")["max_output_tokens"], 3000);

  // The photo text is moved into the request, never copied: a vision request holds megabytes of it.
  Json photos = Json::array({Json{{"type", "input_image"}, {"image_url", std::string(1 << 20, 'A')}}});
  // Taken before the move, since photos must not be read afterwards. An equal address in the
  // request means that the buffer itself was handed over; a copy would have its own.
  const char* photoText = photos[0]["image_url"].get_ref<const std::string&>().data();
  const Json moved = CaptionRules::payload("", std::move(photos), Json::object(), "slideshow_copy", "m");
  EXPECT_EQ(moved["input"][0]["content"][0]["image_url"].get_ref<const std::string&>().data(), photoText);

  // Wraps the parts in a reply with a single message, so the rows below differ only in their parts
  // or status.
  auto reply = [](Json parts, const char* status = "completed") {
    return Json{{"status", status}, {"output", Json::array({Json{{"type", "message"}, {"content", std::move(parts)}}})}};
  };
  // Neither piece is valid JSON alone, so the texts have to be joined before they are parsed.
  EXPECT_EQ(CaptionRules::response(reply(Json::array({Json{{"type", "output_text"}, {"text", "{\"title\":"}},
                                                      Json{{"type", "output_text"}, {"text", "\"T\"}"}}}))),
            Json({{"title", "T"}}));
  // Valid JSON that is not an object gives an empty object and no error, unlike the broken text
  // "{" below.
  EXPECT_EQ(CaptionRules::response(reply(Json::array({Json{{"type", "output_text"}, {"text", "[1]"}}}))),
            Json::object());
  struct Case {
    const char* name;
    Json reply;
    std::string expected;
  };
  // In the refusal row the text part "{}" could be parsed, yet the refusal beside it decides.
  const Case cases[] = {
      {"incomplete", reply(Json::array(), "incomplete"), caption_rules_text::kIncomplete},
      {"refusal", reply(Json::array({Json{{"type", "output_text"}, {"text", "{}"}}, Json{{"type", "refusal"}}})),
       caption_rules_text::kDeclined},
      {"not JSON", reply(Json::array({Json{{"type", "output_text"}, {"text", "{"}}})), caption_rules_text::kUnusable},
      {"not a map", Json::array(), caption_rules_text::kUnusable},
  };
  for (const Case& c : cases) {
    // Stays empty when response() returns normally, so a reply that should have been refused shows
    // as a mismatch.
    std::string message;
    try {
      CaptionRules::response(c.reply);
    } catch (const ApiException& e) {
      message = e.message();
    }
    EXPECT_EQ(message, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace korvel
