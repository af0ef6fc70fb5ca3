#pragma once
// The rules of a slideshow's post copy (title, description, hashtags), the order of caption
// settings records, and the body and reply reader that every AI text request of the device shares.

#include "base/json.h"
#include "base/task.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

namespace caption_rules_text {
inline constexpr const char* kTitle = "Title must contain 1–90 characters.";
inline constexpr const char* kDescription = "Description must contain 1–4,000 characters including hashtags.";
inline constexpr const char* kInvalidCharacters = "Remove invalid characters from the draft before saving.";
inline constexpr const char* kEmoji = "Remove emojis from the draft before saving.";
inline constexpr const char* kTooManyTags = "Choose at most two universal custom hashtags.";
inline constexpr const char* kTagNotText = "Custom hashtags must be text.";
inline constexpr const char* kBadTag =
    "Use one hashtag per slot, with letters, numbers or underscores (40 characters maximum).";
inline constexpr const char* kTooManyPresets = "Save at most 50 hashtag presets.";
inline constexpr const char* kIncomplete = "The text response was incomplete. Previous saved copy was kept.";
inline constexpr const char* kDeclined = "The AI provider declined this copy request. Previous saved copy was kept.";
inline constexpr const char* kUnusable = "The AI provider returned no usable copy. Previous saved copy was kept.";
}  // namespace caption_rules_text

inline constexpr std::size_t kTitleMaxCodePoints = 90;
inline constexpr std::size_t kDescriptionMaxCodePoints = 4'000;
inline constexpr std::size_t kMaxCustomTags = 2;
inline constexpr std::size_t kMaxTagBank = 50;
inline constexpr std::size_t kMaxTagLength = 40;

class CaptionRules {
 public:
  // The first failing message for the copy, or none when it is acceptable.
  static Task<std::optional<std::string>> validate(Json title, Json description);
  // The custom hashtags, trimmed, "#"-prefixed and without case-insensitive repeats; at most two.
  static Task<Json> normalizeTags(Json tags);
  // The hashtag presets, each checked as a custom hashtag; at most 50.
  static Task<Json> normalizeTagBank(Json tags);
  // Indexes into `codePoints` that belong to an emoji.
  static std::set<std::size_t> emojiPositions(const std::vector<char32_t>& codePoints);
  // A total order of caption settings records: `updated`, then the JSON texts of `custom_tags`
  // and `tag_bank`. Negative when a is older.
  static int compareSettings(const Json& a, const Json& b);
  // The AI request of one device text step.
  static Json payload(std::string instructions, Json content, Json schema, std::string schemaName, std::string model);
  // The map the model produced from an AI reply.
  static Json response(const Json& reply);

  // The synchronous forms behind the tasks above.
  static std::optional<std::string> check(const Json& title, const Json& description);
  static Json tags(const Json& tags);
  static Json tagBank(const Json& tags);
};

// The code points of a UTF-8 text; encoded surrogates are kept as the code units they stand for.
std::vector<char32_t> captionCodePoints(std::string_view utf8);

}  // namespace korvel
