#pragma once
// Product records of the device back end: the product-data service's loosely shaped answers turned
// into catalog pages, product details and creator profiles; TikTok link checks; and the portable
// product record that linked devices exchange. Pure: each function reads its arguments, never the
// device state, never waits, and raises ApiException without a status code.

#include "base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

namespace product_text {
inline constexpr const char* kBadTikTokUrl = "Use an HTTPS TikTok product or store URL.";
inline constexpr const char* kServiceFailed = "Product service could not complete the request.";
inline constexpr const char* kNoDetails = "No usable product details. Try another US listing.";
inline constexpr const char* kUnreadableProfile = "The profile service returned an unreadable response.";
inline constexpr const char* kHandleRequired = "A TikTok handle is required.";

inline constexpr const char* kSharedMetadata = "Invalid shared product metadata.";
inline constexpr const char* kSharedDemo = "Load the free demo on the destination korvel instead.";
inline constexpr const char* kSharedIdentity = "Invalid shared product identity.";
inline constexpr const char* kSharedLists = "Invalid shared product references or variants.";
inline constexpr const char* kSharedPhotoUrl = "Invalid shared product photo URL.";
inline constexpr const char* kSharedPhotoHost = "Unsupported shared product photo host.";
inline constexpr const char* kSharedVariant = "Invalid shared product variant.";
inline constexpr const char* kSharedVariantFeatures = "Invalid shared variant features.";
inline constexpr const char* kSharedVariantStock = "Invalid shared variant stock.";
inline constexpr const char* kSharedDetails = "Invalid shared product details.";
inline constexpr const char* kSharedFeatures = "Invalid shared product features.";
inline constexpr const char* kSharedDate = "Invalid shared product date.";
inline constexpr const char* kSharedNotFound = "Shared product not found. Reload the selected product details.";
}  // namespace product_text

// The shop store page of a seller is this origin + "/shop/store/shop/" + the seller id.
inline constexpr const char* kTikTokWebOrigin = "https://www.tiktok.com";

inline constexpr std::size_t kPortableProductMaxBytes = 1'048'576;
inline constexpr std::size_t kListingFeatureBudget = 6'000;

// The domains links and photos are checked against: TikTok's web domain (links, with its
// subdomains), the hosts shared product photos may name, and the two hosts of TikTok's share
// short links.
struct ProductHosts {
  std::string webDomain;
  std::vector<std::string> photoHosts;
  std::vector<std::string> shortLinkHosts;

  // The compiled-in lists.
  static const ProductHosts& compiled();
};

namespace product_records {

// ---- Links and photos ----

// The trimmed text when it is an https link without user information, with no port or 443, on the
// web domain or a subdomain of it; ApiException "Use an HTTPS TikTok product or store URL." else.
std::string tiktokUrl(const std::string& link);
std::string tiktokUrl(const std::string& link, const std::string& webDomain);

// The "https://" addresses of a text, or of a map's `url_list` (else its `thumb_url_list`).
std::vector<std::string> imageUrls(const Json& value);
// The first of imageUrls, or null.
Json firstImage(const Json& value);

// The shop link made https and checked, else the store page of an all-digit seller id, else null.
Json productStoreUrl(const Json& shopLink, const std::string& sellerId, const ProductHosts& hosts = ProductHosts::compiled());
// The first of the element's `seo_url.canonical_url` and `product_url` that passes tiktokUrl, trimmed; "" else.
std::string catalogProductUrl(const Json& element, const ProductHosts& hosts = ProductHosts::compiled());

// ---- Numbers ----

// A finite number from 0 (up to `maximum`), from a number or a decimal text; null else. Integers stay integers.
Json catalogNumber(const Json& value, std::optional<double> maximum = std::nullopt);
// The value of the first key that has one, as a non-negative 64-bit integer; null when unusable.
Json tikTokStatCount(const Json& stats, const std::vector<std::string>& keys);

// ---- Listing features ----

// The text form of a text or finite number with tags and runs of white space made single spaces,
// trimmed; "" for anything else.
std::string clean(const Json& value);
// The leaf lines under a value: labelled maps by their label, other maps by their keys in code point
// order, lists element by element, to depth 4 and 24 members per map or list.
std::vector<std::string> leaves(const Json& value);
// "key: leaf" lines from the sources (highest priority first), one source per key, within 6,000
// code points, joined by "\n".
std::string listingFeatures(const std::vector<Json>& sources);

// ---- Answers ----

// A search or shop page; ApiException when `success` is false.
Json catalog(const Json& answer, std::int64_t page, const ProductHosts& hosts = ProductHosts::compiled());
// The product detail record for the checked URL (without `retrieved`). A product without
// `product_id` is named by its URL: "listing-" + 24 hex digits of the URL's SHA-256.
Json productDetail(const Json& answer, const std::string& url, const ProductHosts& hosts = ProductHosts::compiled());
// The creator profile record; `handle` is the fallback when the answer names none.
Json normalizeTikTokProfile(const Json& answer, const std::string& handle);

// The handle asked for by a profile route: a profile address reduced to its handle, the first
// "@" removed, trimmed; ApiException "A TikTok handle is required." when that leaves nothing.
std::string profileHandle(const std::string& query, const std::string& webDomain = ProductHosts::compiled().webDomain);

// ---- The portable product record ----

// A clean copy of a shared product record holding only the known keys; ApiException naming the
// first rule it breaks. The input is written as JSON once, before any other check.
Json portableKorvelProduct(const Json& value, const ProductHosts& hosts = ProductHosts::compiled());

// none and "" pass; a text must be an allowed photo address; anything else is refused.
void checkSharedPhoto(const Json& value, const ProductHosts& hosts = ProductHosts::compiled());

}  // namespace product_records
}  // namespace korvel
