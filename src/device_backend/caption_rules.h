#pragma once
// The rules of a slideshow's post copy (title, description, hashtags), the order of caption
// settings records, and the body and reply reader that every AI text request of the device shares.

#include "base/json.h"
#include "base/task.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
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
inline constexpr const char* kDraftIncomplete =
    "The text response or hashtags were incomplete. Previous saved copy was kept.";
inline constexpr const char* kDescriptionEmpty = "The generated description was empty. Previous saved copy was kept.";
inline constexpr const char* kNoPhotos =
    "Generate at least one slideshow photo before generating a title and description.";
// The app's own copy instructions are missing or unreadable; nothing was sent.
inline constexpr const char* kSpecUnreadable =
    "The app's copy instructions could not be read. No AI request was made. Reinstall the app to restore them.";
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

  // ---- Post copy (caption_client.cpp) ----

  // assets/caption_spec.json, decoded on first use and kept; a failed read is not kept, so the
  // next call reads again. ApiException when it is missing or not a JSON map.
  static const Json& spec();
  // The caption record (without `model`) of the model's draft map.
  static Task<Json> parseDraft(Json reply, std::string brandTag, Json customTags);
  // The text without emoji (and the joiners that belong to them), with runs of blanks collapsed,
  // no blank before punctuation, and every line trimmed.
  static std::string generatedCopyText(std::string_view text);
  // The cleaned title, shortened to 90 code points at a question mark or a word boundary.
  static std::string generatedTitle(std::string_view text);
  // The cleaned body, cut to fit, and the hashtag block: brand tag, at most three of the model's
  // tags without banned ones, then the custom tags.
  static Task<std::string> composeDescription(std::string body, Json hashtags, Json customTags,
                                              std::string brandTag = {});
  // The description of the demo copy with the custom tags.
  static Task<std::string> appendTags(Json customTags);

  // The synchronous forms behind the tasks above.
  static Json draft(const Json& reply, const std::string& brandTag, const Json& customTags);
  static std::string description(const std::string& body, const Json& hashtags, const Json& customTags,
                                 const std::string& brandTag);
  static std::optional<std::string> check(const Json& title, const Json& description);
  static Json tags(const Json& tags);
  static Json tagBank(const Json& tags);
};

// The code points of a UTF-8 text; encoded surrogates are kept as the code units they stand for.
std::vector<char32_t> captionCodePoints(std::string_view utf8);

}  // namespace korvel
