/*
 * Holds the checks for a post's title, description and hashtags, the comparison of caption
 * settings records, and the building and reading of one AI text call. No state is kept: the
 * functions work from their arguments. A draft that fails comes back from check as a message,
 * while bad tags and unusable replies throw ApiException. tagBank sends each preset through tags,
 * so presets and custom tags obey the same rules, and the task forms only wrap the synchronous
 * functions.
 */
#include "device_backend/caption_rules.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "base/utf8_decoding.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace korvel {

namespace {

bool in(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

// A match here is not enough: emojiPositions also wants U+FE0F next, so a bare U+00A9 passes and
// U+00A9 U+FE0F does not.
bool presentationEmoji(char32_t c) {
  switch (c) {
    case 0x00A9: case 0x00AE: case 0x203C: case 0x2049: case 0x2122: case 0x2139: case 0x2328: case 0x23CF:
    case 0x24C2: case 0x3030: case 0x303D: case 0x3297: case 0x3299:
      return true;
    default:
      return in(c, 0x2194, 0x21AA) || in(c, 0x23ED, 0x23EF) || in(c, 0x23F1, 0x23F2) || in(c, 0x23F8, 0x23FA) ||
             in(c, 0x25AA, 0x25FE) || in(c, 0x2934, 0x2935) || in(c, 0x2B05, 0x2B07);
  }
}

// Counts on its own, without a selector. The range from U+2600 is wide, so plain symbols such as
// the check mark U+2713 are refused too.
bool defaultEmoji(char32_t c) {
  return in(c, 0x231A, 0x231B) || in(c, 0x23E9, 0x23EC) || c == 0x23F0 || c == 0x23F3 || in(c, 0x25FD, 0x25FE) ||
         in(c, 0x2600, 0x27FF) || in(c, 0x2B1B, 0x2B1C) || c == 0x2B50 || c == 0x2B55;
}

bool keycapBase(char32_t c) { return in(c, '0', '9') || c == '#' || c == '*'; }

// Works on bytes: a non-ASCII letter fails the ranges, so "#café" is refused, as is a lone "#".
// For a valid tag the byte size therefore equals the character count.
bool validTag(const std::string& tag) {
  if (tag.size() < 2 || tag.front() != '#') return false;
  return std::all_of(tag.begin() + 1, tag.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Tags are ASCII once valid, so their case folds in ASCII.
std::string folded(std::string tag) {
  for (char& c : tag) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return tag;
}

bool keptAlready(const Json& kept, const std::string& tag) {
  const std::string key = folded(tag);
  return std::any_of(kept.begin(), kept.end(), [&](const Json& t) { return folded(t.get<std::string>()) == key; });
}

// -1, 0 or 1 by UTF-16 code units.
int compareTexts(const std::string& a, const std::string& b) {
  // Byte order would differ: U+1F600 sorts before U+FF01 by UTF-16 units (D83D < FF01) but after
  // it in UTF-8.
  const int order = QString::compare(qtext(a), qtext(b), Qt::CaseSensitive);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::string listText(const Json& record, const char* key) {
  const Json& value = field(record, key);
  return writeJson(value.is_null() ? Json::array() : value);
}

}  // namespace

std::vector<char32_t> captionCodePoints(std::string_view utf8) {
  std::vector<char32_t> points;
  points.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // Surrogates are kept so that check can find and refuse them.
    const Utf8Step step = decodeUtf8At(utf8, i, Utf8Surrogates::keep);
    points.push_back(step.codePoint);
    i += step.length;
  }
  return points;
}

std::set<std::size_t> CaptionRules::emojiPositions(const std::vector<char32_t>& cps) {
  std::set<std::size_t> positions;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (in(cps[i], 0x1F000, 0x1FAFF) || defaultEmoji(cps[i])) positions.insert(i);
  }
  for (std::size_t i = 1; i < cps.size(); ++i) {
    if (cps[i] == 0xFE0F && presentationEmoji(cps[i - 1])) {
      positions.insert(i - 1);
      positions.insert(i);
    } else if (cps[i] == 0x20E3) {
      // Signed because j can drop below zero: U+FE0F U+20E3 at the start gives -1. For "1" U+FE0F
      // U+20E3, i is 2, j goes from 1 to 0, and positions 0 to 2 are inserted.
      std::ptrdiff_t j = std::ptrdiff_t(i) - 1;
      if (cps[i - 1] == 0xFE0F) --j;
      if (j >= 0 && keycapBase(cps[std::size_t(j)])) {
        for (std::size_t k = std::size_t(j); k <= i; ++k) positions.insert(k);
      }
    }
  }
  return positions;
}

// The first failing test wins: title, description, invalid characters, emoji. Lengths are taken
// from the trimmed texts, so outer blanks do not count towards 90 or 4,000.
std::optional<std::string> CaptionRules::check(const Json& title, const Json& description) {
  // Every step counts the same code points: an encoded lone surrogate is one, as the invalid-character step sees it.
  const auto length = [](const std::string& text) { return captionCodePoints(text).size(); };
  if (!title.is_string()) return caption_rules_text::kTitle;
  const std::string trimmedTitle = trimText(title.get_ref<const std::string&>());
  if (trimmedTitle.empty() || length(trimmedTitle) > kTitleMaxCodePoints) return caption_rules_text::kTitle;
  if (!description.is_string()) return caption_rules_text::kDescription;
  const std::string trimmedDescription = trimText(description.get_ref<const std::string&>());
  if (trimmedDescription.empty() || length(trimmedDescription) > kDescriptionMaxCodePoints) {
    return caption_rules_text::kDescription;
  }
  // One scan covers both untrimmed texts. The newline stands between them so that a title ending
  // in "1" and a description starting with U+20E3 do not read as a keycap.
  const std::vector<char32_t> cps =
      captionCodePoints(title.get_ref<const std::string&>() + "\n" + description.get_ref<const std::string&>());
  for (char32_t c : cps) {
    if (c == 0 || in(c, 0xD800, 0xDFFF)) return caption_rules_text::kInvalidCharacters;
  }
  if (!emojiPositions(cps).empty()) return caption_rules_text::kEmoji;
  return std::nullopt;
}

Json CaptionRules::tags(const Json& tags) {
  const Json& list = arr(tags);
  // Counted before blanks and repeats are dropped: three entries are refused even if one is blank.
  if (list.size() > kMaxCustomTags) throw ApiException(caption_rules_text::kTooManyTags);
  Json kept = Json::array();
  for (const Json& entry : list) {
    if (!entry.is_string()) throw ApiException(caption_rules_text::kTagNotText);
    std::string tag = trimText(entry.get_ref<const std::string&>());
    if (tag.empty()) continue;
    if (tag.front() != '#') tag.insert(tag.begin(), '#');
    // The sign is part of the length, so at most 39 characters may follow it.
    if (!validTag(tag) || tag.size() > kMaxTagLength) throw ApiException(caption_rules_text::kBadTag);
    // The first spelling stays: "#Cat" followed by "cat" leaves only "#Cat".
    if (!keptAlready(kept, tag)) kept.push_back(std::move(tag));
  }
  return kept;
}

Json CaptionRules::tagBank(const Json& tags) {
  const Json& list = arr(tags);
  if (list.size() > kMaxTagBank) throw ApiException(caption_rules_text::kTooManyPresets);
  Json kept = Json::array();
  for (const Json& entry : list) {
    // Wrapping each entry in its own list keeps the two-tag limit from applying to the bank. It
    // also means that tags cannot see repeats across entries, so they are tested here.
    for (const Json& tag : CaptionRules::tags(Json::array({entry}))) {
      if (!keptAlready(kept, tag.get<std::string>())) kept.push_back(tag);
    }
  }
  return kept;
}

Task<std::optional<std::string>> CaptionRules::validate(Json title, Json description) {
  co_return check(title, description);
}

Task<Json> CaptionRules::normalizeTags(Json list) { co_return tags(list); }

Task<Json> CaptionRules::normalizeTagBank(Json list) { co_return tagBank(list); }

int CaptionRules::compareSettings(const Json& a, const Json& b) {
  const double ua = number(a, "updated");
  const double ub = number(b, "updated");
  if (ua != ub) return ua < ub ? -1 : 1;
  if (int order = compareTexts(listText(a, "custom_tags"), listText(b, "custom_tags"))) return order;
  return compareTexts(listText(a, "tag_bank"), listText(b, "tag_bank"));
}

Json CaptionRules::payload(std::string instructions, Json content, Json schema, std::string schemaName,
                           std::string model) {
  // Read here because schemaName is moved away further down.
  const std::int64_t limit = schemaName == "slideshow_copy" ? 3'500 : 3'000;
  // The content carries every photo as text: it is moved, never copied. An object's keys live in one
  // vector whose growth copies every value already in it, so each object gets room for all its keys
  // before the photos go in.
  Json message = Json::object();
  message.get_ref<Json::object_t&>().reserve(2);
  message["role"] = "user";
  message["content"] = std::move(content);
  Json input = Json::array();
  input.push_back(std::move(message));
  Json request = Json::object();
  // Six is the number of keys set below; another key needs more room, or growth would copy the
  // photo text.
  request.get_ref<Json::object_t&>().reserve(6);
  request["model"] = std::move(model);
  request["store"] = false;
  request["instructions"] = std::move(instructions);
  request["input"] = std::move(input);
  request["text"] = Json{{"format", {{"type", "json_schema"},
                                     {"name", std::move(schemaName)},
                                     {"strict", true},
                                     {"schema", std::move(schema)}}}};
  request["max_output_tokens"] = limit;
  return request;
}

Json CaptionRules::response(const Json& reply) {
  if (fieldIsText(reply, "status", "incomplete")) throw ApiException(caption_rules_text::kIncomplete);
  std::string text;
  for (const Json& item : arr(field(reply, "output"))) {
    for (const Json& part : arr(field(item, "content"))) {
      if (fieldIsText(part, "type", "refusal")) throw ApiException(caption_rules_text::kDeclined);
      if (fieldIsText(part, "type", "output_text") && field(part, "text").is_string()) {
        // Parts are joined in order before parsing, so JSON split over several parts still
        // decodes.
        text += part["text"].get_ref<const std::string&>();
      }
    }
  }
  std::optional<Json> decoded = parseJson(text);
  if (!decoded) throw ApiException(caption_rules_text::kUnusable);
  // Valid JSON that is not a map becomes an empty map, not an error.
  return decoded->is_object() ? std::move(*decoded) : Json::object();
}

}  // namespace korvel
