// Post copy of a finished slideshow: the worker's text call, the copy request and the rules that
// turn the model's draft into a title and a description with hashtags.
#include "base/api_exception.h"
#include "base/assets.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "device_backend/caption_rules.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "overlay/planning/gemini_text.h"
#include "runtime/json_codecs.h"
#include "runtime/short_lived_worker.h"

#include <QChar>
#include <QFile>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

namespace {

// Limits the entries looked at, not the tags accepted: unusable entries count as well.
constexpr std::size_t kDraftHashtagsRead = 20;
// A brand tag takes one of these places, leaving two for the model. Custom tags are added on top
// and are not counted.
constexpr std::size_t kModelTagsKept = 3;
constexpr std::size_t kDescriptionBudget = 3'899;  // body and hashtag block together
constexpr std::size_t kSentenceCutFloor = 3'599;   // a sentence cut shorter than this is too short
constexpr std::size_t kWordCutReach = 80;
constexpr std::size_t kDossierDescriptionUnits = 6'000;
constexpr int kCopyPhotoSide = 768;
constexpr const char* kDefaultPersona = "TikTok Shop Affiliate";
// Describes the order in which copyPhotos() lists the pictures, so the two must change together.
constexpr const char* kImageNote = "Slideshow photos first; original identity/back references last. No video or audio.";
constexpr const char* kDemoTitle = "Korvel bottle in a simple everyday setup";
constexpr const char* kDemoBody =
    "A fictional sage green korvel bottle shown in a simple everyday setting. These slideshow images are demo "
    "illustrations.";
constexpr const char* kDemoModel = "Free local demo";
constexpr const char* kAutoCaptionPrefix = "auto-caption-";

// Compared with lower-cased tags, so entries here must be lower case and start with '#'. The list
// filters the model's tags only; brand and custom tags pass it by.
const std::array<const char*, 6> kBannedTags = {
    "#fyp", "#viral", "#creatorsearchinsights", "#creatorsearchinsightsincentive", "#tiktokmademebuyit", "#unboxing",
};

const KorvelRegex& hashtagPattern() {
  // Matches letters and digits of any script, so it also strips tags from running text that
  // validHashtag() would refuse for not being ASCII.
  static const KorvelRegex& pattern = korvelPattern<R"(#[\p{L}\p{N}_]+)", RegexFlag::Unicode>();
  return pattern;
}

// Zero-width joiner, the two text and emoji variation selectors, and the tag characters: code
// points with no picture of their own that would be left behind once the emoji beside them is
// gone.
bool joiner(char32_t c) { return c == 0x200D || c == 0xFE0E || c == 0xFE0F || (c >= 0xE0020 && c <= 0xE007F); }

bool whiteSpace(char32_t c) {
  // QChar holds one UTF-16 unit, so a larger code point would be truncated by the cast and tested
  // as a different character.
  if (c > 0xFFFF) return false;
  return QChar(char16_t(c)).isSpace() || c == 0xFEFF;
}

// Each branch puts the high bits in the lead byte and six bits in each following byte: 0x20AC
// becomes E2 82 AC. The input is not checked for being a valid code point.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// The range is half open, and begin must not exceed end, since the difference is unsigned.
std::string utf8Of(const std::vector<char32_t>& points, std::size_t begin, std::size_t end) {
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) appendUtf8(out, points[i]);
  return out;
}

std::string utf8Of(const std::vector<char32_t>& points) { return utf8Of(points, 0, points.size()); }

// Bytes outside A-Z are left alone, so multi-byte UTF-8 sequences come through unchanged.
std::string asciiLower(std::string tag) {
  for (char& c : tag) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return tag;
}

bool banned(const std::string& lower) {
  return std::any_of(kBannedTags.begin(), kBannedTags.end(), [&](const char* tag) { return lower == tag; });
}

bool validHashtag(const std::string& tag) {
  static const KorvelRegex& pattern = korvelPattern<"^#[A-Za-z0-9_]+$">();
  // The pattern admits ASCII only, so the byte count equals the character count. The '#' is part
  // of the length.
  return tag.size() <= kMaxTagLength && pattern.test(tag);
}

// Text of a value that should be text: null is empty, other scalars their JSON text.
std::string asText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null() || value.is_object() || value.is_array()) return {};
  return writeJson(value);
}

bool hasText(const Json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

// Cuts the body to fit beside a hashtag block of `t` code points: after the last sentence end,
// else at a word near the limit with "...".
std::vector<char32_t> fittedBody(const std::vector<char32_t>& body, std::size_t t) {
  // Both this and the sentence floor below subtract `t` from unsigned constants, so `t` must not
  // exceed kSentenceCutFloor. A block of 40 code points leaves 3859 for the body and puts the
  // floor at 3559.
  const std::size_t limit = kDescriptionBudget - t;
  if (body.size() <= limit) return body;
  // One code point more than may be kept, so that the white space after a sentence ending exactly
  // at the limit can still be seen. The cut itself stops before that white space and so never
  // exceeds the limit.
  const std::size_t window = std::min(body.size(), limit + 1);
  std::size_t sentenceEnd = 0;
  for (std::size_t i = 0; i < window; ++i) {
    const char32_t c = body[i];
    if (c != '.' && c != '!' && c != '?') continue;
    // Closing quotes and brackets belong to the sentence and are kept with it.
    std::size_t j = i + 1;
    while (j < window && (body[j] == '"' || body[j] == '\'' || body[j] == 0x201D || body[j] == 0x2019 ||
                          body[j] == ')')) {
      ++j;
    }
    // White space must follow, so the point in "3.5" ends nothing. Later matches overwrite earlier
    // ones, which leaves the last sentence end.
    if (j < window && whiteSpace(body[j])) sentenceEnd = j;
  }
  std::vector<char32_t> cut(body.begin(), body.begin() + std::ptrdiff_t(sentenceEnd));
  // Without any sentence end the cut is empty. That, or a cut that would throw away too much text,
  // leads to the word cut below.
  if (cut.size() >= kSentenceCutFloor - t) return cut;

  // Three places are held back for the dots.
  cut.assign(body.begin(), body.begin() + std::ptrdiff_t(std::min(body.size(), limit - 3)));
  // Only the last blank is considered. If it lies more than 80 code points back, the text is cut
  // inside the word rather than losing that much.
  for (std::size_t i = cut.size(); i-- > 0;) {
    if (cut[i] != ' ') continue;
    if (cut.size() - i <= kWordCutReach) cut.resize(i);
    break;
  }
  while (!cut.empty() && whiteSpace(cut.back())) cut.pop_back();
  cut.insert(cut.end(), {'.', '.', '.'});
  return cut;
}

// The lock guards the filling of `value`. Once set, the value is never replaced, so spec() can
// hand out a reference that outlives the lock.
struct SpecCache {
  std::mutex lock;
  std::optional<Json> value;
};

SpecCache& captionSpecCache() {
  static SpecCache cache;
  return cache;
}

}  // namespace

// ---- Copy rules ----

std::string CaptionRules::generatedCopyText(std::string_view text) {
  // Works on code points, because the emoji positions are indexes into this same list. The list
  // must not change length until the blanks have been applied.
  std::vector<char32_t> points = captionCodePoints(text);
  const std::set<std::size_t> emoji = emojiPositions(points);
  std::vector<bool> blank(points.size(), false);
  for (std::size_t i : emoji) blank[i] = true;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // A joiner is blanked only when the nearest character on either side that is not a joiner is
    // an emoji. In emoji, variation selector, joiner, emoji, both middle ones go, while a joiner
    // between two letters stays, as some scripts need it.
    if (!joiner(points[i]) || emoji.count(i)) continue;
    std::optional<std::size_t> before;
    for (std::size_t j = i; j-- > 0;) {
      if (!joiner(points[j])) {
        before = j;
        break;
      }
    }
    std::optional<std::size_t> after;
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      if (!joiner(points[j])) {
        after = j;
        break;
      }
    }
    if ((before && emoji.count(*before)) || (after && emoji.count(*after))) blank[i] = true;
  }

  // Blanks for emoji, one blank per run of blanks and tabs, none before closing punctuation.
  std::vector<char32_t> collapsed;
  collapsed.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // An emoji becomes a blank rather than nothing, so the words around it do not run together. In
    // "Nice", blank, emoji, "!", the two blanks collapse into one and the "!" then removes it,
    // giving "Nice!".
    const char32_t c = blank[i] || points[i] == '\t' ? U' ' : points[i];
    if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    if (c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?') {
      while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    }
    collapsed.push_back(c);
  }

  std::string result;
  std::size_t start = 0;
  // Runs one step past the end so that the last line, which has no line feed after it, is written
  // too. Each line is trimmed separately; empty lines inside the text stay, and the final trim
  // removes those at either end.
  for (std::size_t i = 0; i <= collapsed.size(); ++i) {
    if (i < collapsed.size() && collapsed[i] != '\n') continue;
    if (start > 0) result.push_back('\n');
    result += trimText(utf8Of(collapsed, start, i));
    start = i + 1;
  }
  return trimText(result);
}

std::string CaptionRules::generatedTitle(std::string_view text) {
  const std::string cleaned = generatedCopyText(text);
  // The limit applies to the cleaned text, so removed emoji do not use up title length.
  const std::vector<char32_t> points = captionCodePoints(cleaned);
  if (points.size() <= kTitleMaxCodePoints) return cleaned;

  std::vector<char32_t> kept(points.begin(), points.begin() + kTitleMaxCodePoints);
  // Zero means no question mark, so one in the very first position is ignored. The last one within
  // the limit wins, which keeps a complete question instead of a cut phrase.
  std::size_t question = 0;
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (kept[i] == '?') question = i;
  }
  if (question > 0) {
    kept.resize(question + 1);
  } else if (!whiteSpace(points[kTitleMaxCodePoints]) && !whiteSpace(kept.back())) {
    for (std::size_t i = kept.size(); i-- > 0;) {
      if (!whiteSpace(kept[i])) continue;
      // Falls back to the last blank unless that would leave less than half the limit; then the
      // word stays split.
      if (i >= kTitleMaxCodePoints / 2) kept.resize(i);
      break;
    }
  }
  // The cut may end on a separator that led into the dropped words.
  while (!kept.empty() &&
         (whiteSpace(kept.back()) || kept.back() == ',' || kept.back() == ';' || kept.back() == ':' ||
          kept.back() == '-')) {
    kept.pop_back();
  }
  return utf8Of(kept);
}

std::string CaptionRules::description(const std::string& body, const Json& hashtags, const Json& customTags,
                                      const std::string& brandTag) {
  // Custom and brand tags both go through tags() first, so the comparisons below work on its
  // output rather than on raw input.
  const Json custom = tags(customTags);
  const Json brand = brandTag.empty() ? Json::array() : tags(Json::array({brandTag}));

  // Hashtags are taken out of the body so that only those chosen below appear. A blank replaces
  // each one to keep its neighbours apart, and the cleaning then collapses the spare blanks.
  const std::string cleanedBody = generatedCopyText(hashtagPattern().replaceAll(body, " "));

  std::set<std::string> used;
  // Entered before the others are considered, so a brand or model tag that repeats a custom one is
  // skipped and the custom tag keeps its place at the end.
  for (const Json& tag : custom) used.insert(asciiLower(tag.get<std::string>()));
  std::vector<std::string> block;
  auto consider = [&](const std::string& tag, bool isBrand) {
    if (block.size() >= kModelTagsKept) return;
    const std::string lower = asciiLower(tag);
    if (used.count(lower)) return;
    if (!isBrand && banned(lower)) return;
    used.insert(lower);
    block.push_back(tag);
  };
  // The brand goes first so that model tags cannot take its place. With brand #Brand, offered
  // #fyp, #Sale, #sale, #New and custom #New, the block is "#Brand #Sale #New": #fyp is banned,
  // #sale repeats #Sale, and #New comes from the custom list.
  for (const Json& tag : brand) consider(tag.get<std::string>(), true);
  for (const Json& tag : arr(hashtags)) {
    if (tag.is_string()) consider(tag.get<std::string>(), false);
  }
  for (const Json& tag : custom) block.push_back(tag.get<std::string>());

  std::string tagText;
  for (const std::string& tag : block) tagText += (tagText.empty() ? "" : " ") + tag;
  const std::string blockText = block.empty() ? std::string() : "\n\n" + tagText;

  // The block is measured with its two line feeds, so body and block together stay within the
  // budget. Only the body is shortened, never the tags.
  const std::vector<char32_t> fitted = fittedBody(captionCodePoints(cleanedBody), codePointLength(blockText));
  // Tags alone do not make a description: a body that held nothing but emoji and hashtags ends
  // here.
  if (fitted.empty()) throw ApiException(caption_rules_text::kDescriptionEmpty);
  return utf8Of(fitted) + blockText;
}

Json CaptionRules::draft(const Json& reply, const std::string& brandTag, const Json& customTags) {
  const Json& titles = field(reply, "titles");
  const Json& body = field(reply, "body");
  // One to three titles are accepted, but only the first is used, so only that one has to be a
  // string.
  if (!titles.is_array() || titles.empty() || titles.size() > 3 || !titles[0].is_string() || !body.is_string()) {
    throw ApiException(caption_rules_text::kDraftIncomplete);
  }
  Json hashtags = Json::array();
  const Json& offered = arr(field(reply, "hashtags"));
  for (std::size_t i = 0; i < offered.size() && i < kDraftHashtagsRead; ++i) {
    if (!offered[i].is_string()) continue;
    std::string tag = trimText(offered[i].get_ref<const std::string&>());
    // One leading '#' is dropped and one put back, so "Sale" and "#Sale" both give "#Sale".
    // "##Sale" keeps two and an empty entry becomes a bare "#"; both fail the pattern and are
    // skipped without an error.
    if (!tag.empty() && tag.front() == '#') tag.erase(0, 1);
    tag.insert(tag.begin(), '#');
    if (validHashtag(tag)) hashtags.push_back(std::move(tag));
  }
  const std::string composed = description(body.get<std::string>(), hashtags, customTags, brandTag);
  const std::string title = generatedTitle(hashtagPattern().replaceAll(titles[0].get<std::string>(), " "));
  // The check runs on the final title and description, after cutting and tag selection, since
  // those are what the caption holds.
  if (std::optional<std::string> message = check(title, composed)) throw ApiException(*message);
  return Json{{"title", title},
              {"title_options", Json::array({title})},
              {"description", composed},
              {"checked", false},
              {"claims_policy", "prompt_only"},
              {"created", appClock().epochSeconds()}};
}

// The arguments are taken by value so that the coroutine frame owns them for as long as the task
// lives.
Task<Json> CaptionRules::parseDraft(Json reply, std::string brandTag, Json customTags) {
  co_return draft(reply, brandTag, customTags);
}

Task<std::string> CaptionRules::composeDescription(std::string body, Json hashtags, Json customTags,
                                                   std::string brandTag) {
  co_return description(body, hashtags, customTags, brandTag);
}

Task<std::string> CaptionRules::appendTags(Json customTags) {
  // The demo text passes through the same tag and length rules as a model draft. No brand tag is
  // given, so the three fixed tags can fill all three places.
  co_return description(kDemoBody, Json::array({"#KorvelBottle", "#SageBottle", "#Korvel"}), customTags, {});
}

const Json& CaptionRules::spec() {
  SpecCache& cache = captionSpecCache();
  // Held while the file is read, so callers arriving together wait and share one read. A failure
  // throws before the cache is filled, and the next call tries again.
  std::lock_guard<std::mutex> guard(cache.lock);
  if (!cache.value) {
    QFile file(assetPath("caption_spec.json"));
    if (!file.open(QIODevice::ReadOnly)) throw ApiException(caption_rules_text::kSpecUnreadable);
    std::optional<Json> decoded = parseJson(file.readAll().toStdString());
    if (!decoded || !decoded->is_object()) throw ApiException(caption_rules_text::kSpecUnreadable);
    cache.value = std::move(*decoded);
  }
  return *cache.value;
}

// ---- The copy job ----

namespace {

// Holding `self` by value keeps the object alive while the coroutine is suspended.
Task<Json> completeTextOn(std::shared_ptr<MobileKorvel> self, Json request, std::optional<std::string> receipt) {
  const std::string model = self->textModel();
  // A vision request carries megabytes of photo text: it is translated in a worker, and moved
  // rather than copied on this thread.
  auto given = std::make_shared<Json>(std::move(request));
  std::function<Json()> translate = [given, model] { return GeminiText::request(*given, model); };
  Task<Json> translating = runInShortLivedWorker<Json>(kVisionRequestWorker, std::move(translate));
  Json body = co_await std::move(translating);
  // Drops this frame's hold on the photo text before the wait for the network begins.
  given.reset();
  Task<Json> sending = self->provider(kGeminiHost, "/v1beta/models/" + model + ":generateContent", std::move(body),
                                      std::nullopt, std::move(receipt));
  const Json reply = co_await std::move(sending);
  co_return GeminiText::response(reply);
}

// Has the same keys as the result of draft() plus the model name, so a reader of captions need not
// tell the two apart.
Json demoCaption(const std::string& description) {
  return Json{{"title", kDemoTitle},
              {"title_options", Json::array({kDemoTitle})},
              {"description", description},
              {"checked", false},
              {"claims_policy", "prompt_only"},
              {"created", appClock().epochSeconds()},
              {"model", kDemoModel}};
}

// The asset paths the copy request shows, in order: the chosen photos, then the back view and
// the identity photo when they are not among them.
std::vector<std::string> copyPhotos(const Json& project, const Json& slideIds) {
  std::set<std::string> chosen;
  for (const Json& id : arr(slideIds)) {
    if (id.is_string()) chosen.insert(id.get<std::string>());
  }
  std::vector<std::string> paths;
  for (const Json& slide : arr(field(project, "slides"))) {
    if (!hasText(field(slide, "asset"))) continue;
    // An empty selection means every slide with an asset. Photos follow the order of the slides,
    // not that of the given ids.
    if (!arr(slideIds).empty() && !(field(slide, "id").is_string() && chosen.count(slide["id"].get<std::string>()))) {
      continue;
    }
    paths.push_back(slide["asset"].get<std::string>());
  }
  // Tested before the reference photos are added, so references alone cannot stand in for
  // slideshow photos.
  if (paths.empty()) throw ApiException(caption_rules_text::kNoPhotos);
  auto add = [&](const Json& path) {
    if (hasText(path) && std::find(paths.begin(), paths.end(), path.get<std::string>()) == paths.end()) {
      paths.push_back(path.get<std::string>());
    }
  };
  for (const Json& view : arr(field(project, "reference_views"))) {
    if (fieldIsText(view, "role", "back")) {
      add(field(view, "path"));
      // Only the first back view is considered, even if its path turns out to be empty or already
      // listed.
      break;
    }
  }
  const Json& references = arr(field(project, "references"));
  if (!references.empty()) add(references[0]);
  return paths;
}

Json copyContext(const Json& project, const Json& spec, const std::string& notes, const std::string& brandTag,
                 const Json& customTags, const std::string& persona) {
  // Missing values keep their keys: absent facts become an empty list and an unknown persona
  // becomes null. The shop name fills in when the product has no brand.
  const Json& product = field(project, "product");
  const Json& facts = field(project, "product_facts");
  const std::string brand = text(product, "brand");
  const Json& personas = field(spec, "personas");
  return Json{{"product", text(product, "title")},
              {"variant", text(field(project, "variant"), "name")},
              {"scene", text(project, "scene")},
              {"confirmed_facts", facts.is_null() ? Json::array() : facts},
              {"product_dossier",
               {{"name", text(product, "title")},
                {"brand_or_store", brand.empty() ? text(product, "shop_name") : brand},
                {"description", firstUtf16Units(asText(field(product, "description")), kDossierDescriptionUnits)}}},
              {"user_confirmed_notes", notes},
              {"brand_tag", brandTag},
              {"custom_tags", customTags},
              {"persona", personas.is_object() && personas.contains(persona) ? personas[persona] : Json()},
              {"image_note", kImageNote}};
}

Task<Json> generateCaptionOn(std::shared_ptr<MobileKorvel> self, Json project, Json options,
                             std::optional<std::string> receipt) {
  const Json givenTags = field(options, "custom_tags");
  Task<Json> normalizing = CaptionRules::normalizeTags(givenTags);
  const Json custom = co_await std::move(normalizing);
  std::string brandTag = trimText(asText(field(options, "brand_tag")));
  if (!brandTag.empty()) {
    const Json brandList = Json::array({brandTag});
    Task<Json> normalizingBrand = CaptionRules::normalizeTags(brandList);
    const Json normalized = co_await std::move(normalizingBrand);
    // Normalizing may leave nothing of the brand tag, which then counts as none given.
    brandTag = normalized.empty() ? std::string() : normalized[0].get<std::string>();
  }
  // Leaves before the text model, the spec or any photo is touched, so a demo needs none of them.
  if (fieldIsTrue(project, "demo")) {
    Task<std::string> composing = CaptionRules::appendTags(custom);
    const std::string description = co_await std::move(composing);
    co_return demoCaption(description);
  }

  const std::string model = self->textModel();
  // The reference stays good across the suspensions below because the cached spec is never
  // replaced.
  const Json& spec = CaptionRules::spec();
  const std::vector<std::string> photos = copyPhotos(project, field(options, "slide_ids"));
  const std::string persona = hasText(field(options, "persona")) ? options["persona"].get<std::string>()
                                                                   : std::string(kDefaultPersona);
  const Json context = copyContext(project, spec, asText(field(options, "notes")), brandTag, custom, persona);

  // The user's tags are validated under a placeholder title before photos are read and the model
  // is asked, so a refusal costs no model call.
  const Json draftTitle = "Draft";
  const Json tagLine = writeJson(custom) + " " + brandTag;
  Task<std::optional<std::string>> checking = CaptionRules::validate(draftTitle, tagLine);
  const std::optional<std::string> refused = co_await std::move(checking);
  if (refused) throw ApiException(*refused);

  // The context text comes first and the pictures follow in the order copyPhotos() gave them.
  Json input = Json::array({Json{{"type", "input_text"}, {"text", writeJson(context)}}});
  const std::string detail = "auto";
  Task<Json> reading = self->imageParts(photos, kCopyPhotoSide, detail);
  Json parts = co_await std::move(reading);
  for (Json& part : parts) input.push_back(std::move(part));

  Json request = CaptionRules::payload(text(spec, "instructions"), std::move(input), obj(field(spec, "draft_schema")),
                                             "slideshow_copy", model);
  Task<Json> asking = self->completeText(std::move(request), std::move(receipt));
  const Json reply = co_await std::move(asking);
  const Json draft = CaptionRules::response(reply);
  // Takes the same normalized tags that were validated above, so the finished description carries
  // what was checked.
  Task<Json> parsing = CaptionRules::parseDraft(draft, brandTag, custom);
  Json caption = co_await std::move(parsing);
  caption["model"] = model;
  co_return caption;
}

bool everySlideDone(const Json& slides) {
  // Also true for an empty list, which is why maybeAutoCaption() tests for that separately.
  return std::all_of(slides.begin(), slides.end(), [](const Json& slide) {
    return hasText(field(slide, "asset")) && fieldIsText(slide, "status", "complete");
  });
}

}  // namespace

Task<Json> MobileKorvel::completeText(Json request, std::optional<std::string> receipt) {
  // shared_from_this() requires the object to be owned by a shared_ptr already. Taking it here
  // passes that ownership into the coroutine.
  return completeTextOn(shared_from_this(), std::move(request), std::move(receipt));
}

Task<Json> MobileKorvel::generateCaption(Json project, Json options, std::optional<std::string> receipt) {
  return generateCaptionOn(shared_from_this(), std::move(project), std::move(options), std::move(receipt));
}

// Only queues a job; no text is requested here. It can be called repeatedly, since the tests below
// let a project through once.
void MobileKorvel::maybeAutoCaption(Json& project) {
  if (!project.is_object()) return;
  const std::string projectId = text(project, "id");
  const Json& slides = arr(field(project, "slides"));
  const Json& status = field(project, "caption_status");
  // A caption, an earlier attempt or a job under way each stop a second one, and every slide must
  // be complete so that the copy is written from the full set of photos.
  if (fieldEquals(project, "auto_caption", false) || !field(project, "caption").is_null() ||
      fieldIsTrue(project, "auto_caption_attempted") || status == Json("queued") ||
      status == Json("running") || slides.empty() || !everySlideDone(slides)) {
    return;
  }
  // The id is derived from the project, such as "auto-caption-p7" for project p7, so a job already
  // stored under it blocks another even when the project's own flags do not.
  const std::string jobId = kAutoCaptionPrefix + projectId;
  if (!field(section(device_section::kJobs), jobId).is_null()) return;

  // Before the project gains keys: `slides` refers into it.
  Json slideIds = Json::array();
  for (const Json& slide : slides) slideIds.push_back(field(slide, "id"));
  // Set when the job is queued, not when it succeeds, so a failed job is not queued again from
  // here.
  project["auto_caption_attempted"] = true;
  project["caption_status"] = "queued";
  project["caption_error"] = nullptr;
  // Taken after the status fields are set, so the job's copy shows them too. The change to
  // scene_first below touches the copy alone.
  Json snapshot = cloneKorvelValue(project);
  snapshot["scene_first"] = false;
  const Json& settingsTags = field(section(device_section::kCaptionSettings), "custom_tags");
  // The option keys are the ones generateCaptionOn() reads. The custom tags are copied into the
  // job before the jobs section is opened for writing.
  Json job{{"id", jobId},
           {"project_id", projectId},
           {"mode", "caption"},
           {"ai_provider", "gemini"},
           {"status", "queued"},
           {"project", std::move(snapshot)},
           {"options",
            {{"slide_ids", std::move(slideIds)},
             {"persona", kDefaultPersona},
             {"notes", ""},
             {"brand_tag", ""},
             {"custom_tags", settingsTags.is_array() ? settingsTags : Json::array()},
             {"automatic", true}}}};
  mutableSection(device_section::kJobs)[jobId] = std::move(job);
}

}  // namespace korvel
