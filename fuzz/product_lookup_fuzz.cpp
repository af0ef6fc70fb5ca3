// The readers of the product-data service's answers: catalog, productDetail and
// normalizeTikTokProfile on one decoded answer, and tiktokUrl and the profile handle on input that
// is not JSON. Only their own sentences may come out; what they accept keeps their promises: links
// that pass the link check, https photos listed once, feature lines within their lengths and
// budget, counts that are non-negative integers.

#include "base/api_exception.h"
#include "base/json.h"
#include "base/text_units.h"
#include "device_backend/product_records.h"

#include "fuzz_support.h"

#include <set>
#include <string>

namespace {

using namespace korvel;

// Null and the empty string both stand for "no link" and pass. Any other value must be a string
// that tiktokUrl returns unchanged, so a link the check would still alter, for instance by
// trimming, fails here as well as one it refuses.
void checkLink(const Json& value) {
  if (value.is_null() || value == Json("")) return;
  KORVEL_FUZZ_CHECK(value.is_string(), writeJson(value));
  try {
    KORVEL_FUZZ_CHECK(product_records::tiktokUrl(value.get<std::string>()) == value.get<std::string>(),
                      "an accepted link was not kept as checked");
  } catch (const ApiException&) {
    fuzz::fail("a link of a record fails the link check", value.get<std::string>());
  }
}

// An absent field is fine, but a present one must hold text: feature lines joined by "\n", with
// the budget counted in code points over the whole string, line breaks included.
void checkFeatures(const Json& record) {
  if (!record.contains("features")) return;
  const std::string& lines = record.at("features").get_ref<const std::string&>();
  KORVEL_FUZZ_CHECK(!lines.empty() && codePointLength(lines) <= kListingFeatureBudget, lines);
  std::size_t start = 0;
  // The "<=" makes an empty last line count. For "abc\n" the first pass ends at 3 and sets start
  // to 4, which equals the size, so a second pass measures length 0 and fails the minimum of 3.
  while (start <= lines.size()) {
    const std::size_t end = std::min(lines.find('\n', start), lines.size());
    const std::size_t length = codePointLength(std::string_view(lines).substr(start, end - start));
    KORVEL_FUZZ_CHECK(length >= 3 && length <= 240, lines.substr(start, end - start));
    start = end + 1;
  }
}

// Returns false when the call went through, so the caller goes on to check its result. It returns
// true when the call threw ApiException with exactly this sentence and no status code; another
// sentence, a status code or another standard exception fails the run.
template <typename F>
bool refusedWith(F&& call, const char* sentence) {
  try {
    call();
    return false;
  } catch (const ApiException& refusal) {
    KORVEL_FUZZ_CHECK(refusal.message() == sentence, refusal.message());
    KORVEL_FUZZ_CHECK(!refusal.statusCode().has_value(), refusal.message());
    return true;
  } catch (const std::exception& other) {
    fuzz::fail("a reader failed with another error than its sentence", other.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const auto answer = parseJson(input);
  if (!answer) {
    const std::string link(input);
    std::string checked;
    if (!refusedWith([&] { checked = product_records::tiktokUrl(link); }, product_text::kBadTikTokUrl)) {
      KORVEL_FUZZ_CHECK(checked == trimText(link), checked);
      // Read as unsigned char, so that bytes of 0x80 and above compare as large values and pass;
      // spaces and control characters fail.
      for (const unsigned char c : checked) KORVEL_FUZZ_CHECK(c > 0x20, checked);
    }
    std::string handle;
    if (!refusedWith([&] { handle = product_records::profileHandle(link); }, product_text::kHandleRequired))
      KORVEL_FUZZ_CHECK(!handle.empty() && handle == trimText(handle), handle);
    return 0;
  }

  Json page;
  if (!refusedWith([&] { page = product_records::catalog(*answer, 7); }, product_text::kServiceFailed)) {
    KORVEL_FUZZ_CHECK(page.at("page") == 7 && page.at("cursor").is_string(), writeJson(page));
    // An answer that is no object, or has no "products", gives null here, and the page must then
    // list nothing. With an array the sizes must match, so a reader may not drop an entry it
    // cannot make sense of.
    const Json& listed = answer->is_object() && answer->contains("products") ? answer->at("products") : Json();
    KORVEL_FUZZ_CHECK(page.at("products").size() == (listed.is_array() ? listed.size() : 0), "entries were lost");
    for (const Json& entry : page.at("products")) {
      checkLink(entry.at("url"));
      const Json& rating = entry.at("rating");
      KORVEL_FUZZ_CHECK(rating.is_null() || (rating.get<double>() >= 0 && rating.get<double>() <= 5), writeJson(rating));
      for (const char* key : {"review_count", "sold_count"})
        KORVEL_FUZZ_CHECK(entry.at(key).is_null() || entry.at(key).get<double>() >= 0, writeJson(entry.at(key)));
    }
  }

  const std::string url = "https://www.tiktok.com/view/product/1";
  Json detail;
  if (!refusedWith([&] { detail = product_records::productDetail(*answer, url); }, product_text::kNoDetails)) {
    KORVEL_FUZZ_CHECK(detail.at("id").is_string() && !detail.at("id").get_ref<const std::string&>().empty(),
                      writeJson(detail.at("id")));
    std::set<std::string> seen;
    for (const Json& reference : detail.at("references")) {
      KORVEL_FUZZ_CHECK(reference.is_string() && reference.get<std::string>().starts_with("https://"), writeJson(reference));
      // insert reports false in its second member when the address is already in the set, which is
      // how a repeated photo shows.
      KORVEL_FUZZ_CHECK(seen.insert(reference.get<std::string>()).second, "a photo is listed twice");
    }
    checkLink(detail.at("store_url"));
    checkFeatures(detail);
    for (const Json& variant : detail.at("variants")) {
      KORVEL_FUZZ_CHECK(variant.at("id").is_string() && variant.at("name").is_string(), writeJson(variant));
      const Json& image = variant.at("image");
      KORVEL_FUZZ_CHECK(image.is_null() || image.get<std::string>().starts_with("https://"), writeJson(image));
      checkFeatures(variant);
    }
  }

  Json profile;
  if (!refusedWith([&] { profile = product_records::normalizeTikTokProfile(*answer, "asked"); },
                   product_text::kUnreadableProfile)) {
    KORVEL_FUZZ_CHECK(profile.at("verified").is_boolean(), writeJson(profile));
    // A profile with a handle must have a name: handle "a" with name "" fails, while both empty
    // passes.
    KORVEL_FUZZ_CHECK(!profile.at("name").get_ref<const std::string&>().empty() ||
                          profile.at("handle").get_ref<const std::string&>().empty(),
                      writeJson(profile));
    for (const char* key : {"follower_count", "following_count", "heart_count", "video_count"}) {
      const Json& count = profile.at(key);
      // The integer test comes first, so a count kept as 3.0 fails before its value is read.
      KORVEL_FUZZ_CHECK(count.is_null() || (count.is_number_integer() && count.get<std::int64_t>() >= 0),
                        writeJson(count));
    }
  }
  return 0;
}
