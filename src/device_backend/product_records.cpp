#include "device_backend/product_records.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "device_backend/reference_photos.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace korvel {

const ProductHosts& ProductHosts::compiled() {
  static const ProductHosts hosts{kTikTokWebDomain, referenceImageHosts(), {"vm.tiktok.com", "vt.tiktok.com"}};
  return hosts;
}

namespace product_records {

namespace {

constexpr int kLeafDepth = 4;
constexpr std::size_t kLeafMembers = 24;
constexpr std::size_t kMinLine = 3;
constexpr std::size_t kMaxLine = 240;

constexpr std::array<const char*, 15> kFeatureKeys = {
    "features",  "highlights",      "key_features", "bullet_points",  "attributes",
    "product_attributes", "product_properties", "specifications", "product_specs", "nutrition",
    "nutrition_facts", "ingredients", "materials", "included_items", "benefits",
};

bool startsWithHttps(const Json& value) {
  return value.is_string() && value.get_ref<const std::string&>().starts_with("https://");
}

// The value written as text; null when absent or null.
std::string writtenOr(const Json& value, std::string fallback) {
  return value.is_null() ? std::move(fallback) : textForm(value);
}

// The first member of `keys` that is present and not null, else null.
const Json& firstPresent(const Json& map, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json& value = field(map, key);
    if (!value.is_null()) return value;
  }
  return field(Json(), "");
}

bool hasControlOrSpace(const std::string& link) {
  static const KorvelRegex& spaces = korvelPattern<R"(\s)">();
  for (const unsigned char c : link)
    if (c < 0x20) return true;
  return spaces.test(std::string_view(link));
}

bool onDomain(const QString& host, const std::string& domain) {
  const QString d = qtext(domain).toLower();
  return !d.isEmpty() && (host == d || host.endsWith("." + d));
}

// Integer text of the lenient readers: optional sign, ASCII digits, fitting 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view digits) {
  std::int64_t value = 0;
  const char* begin = digits.data();
  if (!digits.empty() && digits.front() == '+') ++begin;
  const char* end = digits.data() + digits.size();
  if (begin == end) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

void collectLeaves(const Json& value, std::vector<std::string>& path, int depth, std::vector<std::string>& out) {
  if (depth >= kLeafDepth) return;
  if (value.is_object()) {
    std::string label;
    for (const char* key : {"name", "attribute_name", "prop_name"}) {
      label = clean(field(value, key));
      if (!label.empty()) break;
    }
    const Json* inner = nullptr;
    for (const char* key : {"value", "values", "attribute_value", "prop_value"}) {
      auto found = value.find(key);
      if (found != value.end()) {
        inner = &*found;
        break;
      }
    }
    if (!label.empty() && inner != nullptr && !inner->is_null()) {
      path.push_back(std::move(label));
      collectLeaves(*inner, path, depth + 1, out);
      path.pop_back();
      return;
    }
    // Byte order of UTF-8 is code point order, and a prefix sorts first.
    std::vector<const std::string*> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(&it.key());
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    if (keys.size() > kLeafMembers) keys.resize(kLeafMembers);
    for (const std::string* key : keys) {
      path.push_back(clean(Json(*key)));
      collectLeaves(value.at(*key), path, depth + 1, out);
      path.pop_back();
    }
    return;
  }
  if (value.is_array()) {
    const std::size_t count = std::min(value.size(), kLeafMembers);
    for (std::size_t i = 0; i < count; ++i) collectLeaves(value[i], path, depth + 1, out);
    return;
  }
  std::string leaf = clean(value);
  if (leaf.empty()) return;
  std::string line;
  for (const std::string& part : path) {
    if (part.empty()) continue;
    line += part;
    line += ": ";
  }
  out.push_back(line + leaf);
}

// currency symbol + the first present of the two price keys, as one text; null when both are null.
Json priceText(const Json& info, const char* formatted, const char* decimal) {
  const Json& value = firstPresent(info, {formatted, decimal});
  if (value.is_null()) return nullptr;
  return writtenOr(field(info, "currency_symbol"), "") + textForm(value);
}

Json catalogEntry(const Json& element, const ProductHosts& hosts) {
  const Json info = obj(field(element, "product_price_info"));
  const Json rate = obj(field(element, "rate_info"));
  const Json& title = field(element, "title");
  Json entry = Json::object();
  entry["id"] = writtenOr(field(element, "product_id"), "");
  entry["title"] = title.is_null() ? Json("Untitled product") : title;
  entry["url"] = catalogProductUrl(element, hosts);
  entry["thumbnail"] = firstImage(field(element, "image"));
  entry["price"] = priceText(info, "sale_price_format", "sale_price_decimal");
  entry["seller"] = field(obj(field(element, "seller_info")), "shop_name");
  entry["rating"] = catalogNumber(field(rate, "score"), 5.0);
  entry["review_count"] = catalogNumber(field(rate, "review_count"));
  entry["sold_count"] = catalogNumber(field(obj(field(element, "sold_info")), "sold_count"));
  entry["original_price"] = priceText(info, "origin_price_format", "origin_price_decimal");
  const Json& discount = field(info, "discount_format");
  entry["discount"] = discount.is_string() ? discount : Json();
  const Json& currency = field(info, "currency_name");
  entry["currency"] = currency.is_string() ? currency : Json();
  return entry;
}

// "Name: value" of a sale property, "Option" standing in for a missing name.
std::string propertyName(const Json& nameValue, const Json& value) {
  return writtenOr(nameValue, "Option") + ": " + writtenOr(value, "");
}

void addFeatures(Json& record, const Json& source) {
  std::string lines = listingFeatures({source});
  if (!lines.empty()) record["features"] = std::move(lines);
}

bool detailValue(const Json& value) { return value.is_null() || value.is_string() || value.is_number(); }

bool textWithin(const Json& value, std::size_t maxUnits) {
  return value.is_string() && utf16Length(value.get_ref<const std::string&>()) <= maxUnits;
}

bool featuresWithin(const Json& value) {
  return value.is_string() && codePointLength(value.get_ref<const std::string&>()) <= kListingFeatureBudget;
}

bool allowedPhoto(const std::string& address, const ProductHosts& hosts) {
  // The photo rule reads the address exactly as sent: no trimming, no look for blanks.
  const QUrl parsed(qtext(address), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().toLower() != "https" || !parsed.userInfo().isEmpty()) return false;
  if (parsed.port() != -1 && parsed.port() != 443) return false;
  const QString host = parsed.host().toLower();
  if (host.isEmpty()) return false;
  for (const std::string& domain : hosts.photoHosts)
    if (onDomain(host, domain)) return true;
  return false;
}

}  // namespace

// ---- Links and photos ----

std::string tiktokUrl(const std::string& link) { return tiktokUrl(link, ProductHosts::compiled().webDomain); }

std::string tiktokUrl(const std::string& link, const std::string& webDomain) {
  std::string trimmed = trimText(link);
  if (trimmed.empty() || hasControlOrSpace(trimmed)) throw ApiException(product_text::kBadTikTokUrl);
  const QUrl parsed(qtext(trimmed), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().toLower() != "https" || !parsed.userInfo().isEmpty())
    throw ApiException(product_text::kBadTikTokUrl);
  if (parsed.port() != -1 && parsed.port() != 443) throw ApiException(product_text::kBadTikTokUrl);
  if (!onDomain(parsed.host().toLower(), webDomain)) throw ApiException(product_text::kBadTikTokUrl);
  return trimmed;
}

std::vector<std::string> imageUrls(const Json& value) {
  std::vector<std::string> urls;
  if (value.is_string()) {
    if (startsWithHttps(value)) urls.push_back(value.get<std::string>());
    return urls;
  }
  for (const char* list : {"url_list", "thumb_url_list"}) {
    for (const Json& item : arr(field(value, list)))
      if (startsWithHttps(item)) urls.push_back(item.get<std::string>());
    if (!urls.empty()) break;
  }
  return urls;
}

Json firstImage(const Json& value) {
  std::vector<std::string> urls = imageUrls(value);
  return urls.empty() ? Json() : Json(std::move(urls.front()));
}

Json productStoreUrl(const Json& shopLink, const std::string& sellerId, const ProductHosts& hosts) {
  if (shopLink.is_string() && !shopLink.get_ref<const std::string&>().empty()) {
    std::string link = trimText(shopLink.get_ref<const std::string&>());
    if (link.starts_with("//")) link = "https:" + link;
    else if (link.starts_with("http://")) link = "https://" + link.substr(7);
    else if (link.find("://") == std::string::npos) link = "https://" + link;
    try {
      return tiktokUrl(link, hosts.webDomain);
    } catch (const ApiException&) {
      // An unusable link falls back to the seller's store page.
    }
  }
  const bool digits = !sellerId.empty() && std::all_of(sellerId.begin(), sellerId.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
  if (digits) return std::string(kTikTokWebOrigin) + "/shop/store/shop/" + sellerId;
  return nullptr;
}

std::string catalogProductUrl(const Json& element, const ProductHosts& hosts) {
  for (const Json* candidate : {&field(field(element, "seo_url"), "canonical_url"), &field(element, "product_url")}) {
    if (!candidate->is_string() || trimText(candidate->get_ref<const std::string&>()).empty()) continue;
    try {
      return tiktokUrl(candidate->get<std::string>(), hosts.webDomain);
    } catch (const ApiException&) {
      // The next candidate may be usable.
    }
  }
  return {};
}

// ---- Numbers ----

Json catalogNumber(const Json& value, std::optional<double> maximum) {
  Json number;
  if (value.is_number()) {
    number = value;
  } else if (value.is_string()) {
    static const KorvelRegex& decimal = korvelPattern<R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)">();
    const std::string t = trimText(value.get_ref<const std::string&>());
    if (!decimal.test(std::string_view(t))) return nullptr;
    if (const auto whole = parseInteger(t); whole && t.find_first_of(".eE") == std::string::npos) {
      number = *whole;
    } else {
      double parsed = 0;
      const char* begin = t.data() + (t.front() == '+' ? 1 : 0);
      const auto [ptr, ec] = std::from_chars(begin, t.data() + t.size(), parsed);
      if (ptr != t.data() + t.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) return nullptr;
      if (ec == std::errc::result_out_of_range) return nullptr;
      number = parsed;
    }
  } else {
    return nullptr;
  }
  const double v = number.get<double>();
  if (!std::isfinite(v) || v < 0 || (maximum && v > *maximum)) return nullptr;
  return number;
}

Json tikTokStatCount(const Json& stats, const std::vector<std::string>& keys) {
  const Json* chosen = nullptr;
  for (const std::string& key : keys) {
    const Json& value = field(stats, key);
    if (!value.is_null()) {
      chosen = &value;
      break;
    }
  }
  if (chosen == nullptr) return nullptr;
  const Json& value = *chosen;
  if (value.is_string()) {
    const std::string t = trimText(value.get_ref<const std::string&>());
    const std::string_view digits = t.starts_with('+') ? std::string_view(t).substr(1) : std::string_view(t);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return nullptr;
    const auto count = parseInteger(digits);
    return count ? Json(*count) : Json();
  }
  if (value.is_number_unsigned()) {
    const auto count = value.get<std::uint64_t>();
    return count <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? Json(std::int64_t(count)) : Json();
  }
  if (value.is_number_integer()) {
    const auto count = value.get<std::int64_t>();
    return count >= 0 ? Json(count) : Json();
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (!std::isfinite(v) || v < 0 || v >= 9223372036854775808.0 || std::floor(v) != v) return nullptr;
    return Json(static_cast<std::int64_t>(v));
  }
  return nullptr;
}

// ---- Listing features ----

std::string clean(const Json& value) {
  if (!value.is_string() && !value.is_number()) return {};
  if (value.is_number_float() && !std::isfinite(value.get<double>())) return {};
  static const KorvelRegex& tags = korvelPattern<"<[^>]*>">();
  static const KorvelRegex& spaces = korvelPattern<R"(\s+)">();
  const std::string raw = textForm(value);
  std::string t = raw.find('<') == std::string::npos ? raw : tags.replaceAll(std::string_view(raw), " ");
  t = spaces.replaceAll(std::string_view(t), " ");
  return trimText(t);
}

std::vector<std::string> leaves(const Json& value) {
  std::vector<std::string> out;
  std::vector<std::string> path;
  collectLeaves(value, path, 0, out);
  return out;
}

std::string listingFeatures(const std::vector<Json>& sources) {
  std::vector<std::string> lines;
  std::set<std::string> seen;
  std::size_t total = 0;
  for (const char* key : kFeatureKeys) {
    for (const Json& source : sources) {
      if (!source.is_object() || !source.contains(key)) continue;
      std::vector<std::pair<std::string, std::size_t>> candidates;
      for (std::string& leaf : leaves(source.at(key))) {
        std::string line = std::string(key) + ": " + leaf;
        const std::size_t length = codePointLength(line);
        if (length >= kMinLine && length <= kMaxLine) candidates.emplace_back(std::move(line), length);
      }
      if (candidates.empty()) continue;
      for (auto& [line, length] : candidates) {
        if (seen.contains(line)) continue;
        total += length + (lines.empty() ? 0 : 1);
        if (total > kListingFeatureBudget) goto done;
        seen.insert(line);
        lines.push_back(std::move(line));
      }
      break;
    }
  }
done:
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

// ---- Answers ----

Json catalog(const Json& answer, std::int64_t page, const ProductHosts& hosts) {
  const Json root = obj(answer);
  if (const Json& success = field(root, "success"); success.is_boolean() && !success.get<bool>())
    throw ApiException(product_text::kServiceFailed);
  Json products = Json::array();
  for (const Json& element : arr(field(root, "products"))) products.push_back(catalogEntry(obj(element), hosts));
  const Json& hasMore = field(root, "has_more");
  Json page_ = Json::object();
  page_["products"] = std::move(products);
  page_["page"] = page;
  page_["cursor"] = writtenOr(field(root, "cursor"), "");
  page_["has_more"] = hasMore.is_null() ? Json(!page_["products"].empty()) : hasMore;
  page_["store"] = field(obj(field(root, "shopInfo")), "shop_name");
  return page_;
}

Json productDetail(const Json& answer, const std::string& url, const ProductHosts& hosts) {
  const Json root = obj(answer);
  const Json info = obj(field(root, "product_info"));
  const Json& product = info.empty() ? root : info;
  const Json base = obj(field(product, "product_base"));
  if (const Json& success = field(root, "success"); (success.is_boolean() && !success.get<bool>()) || base.empty())
    throw ApiException(product_text::kNoDetails);

  Json references = Json::array();
  std::set<std::string> seenReferences;
  for (const Json& image : arr(field(base, "images"))) {
    const Json first = firstImage(image);
    if (first.is_string() && seenReferences.insert(first.get<std::string>()).second) references.push_back(first);
  }

  std::map<std::string, Json> valuePhotos;
  for (const Json& property : arr(field(product, "sale_props")))
    for (const Json& value : arr(field(property, "sale_prop_values")))
      valuePhotos[textForm(field(value, "prop_value_id"))] = firstImage(field(value, "image"));

  Json variants = Json::array();
  for (const Json& skuValue : arr(field(product, "skus"))) {
    const Json sku = obj(skuValue);
    const Json& properties = arr(field(sku, "sku_sale_props"));
    Json variant = Json::object();
    addFeatures(variant, sku);
    variant["id"] = writtenOr(field(sku, "sku_id"), std::to_string(variants.size()));
    std::string name;
    Json image;
    for (std::size_t i = 0; i < properties.size(); ++i) {
      const Json& property = properties[i];
      if (i > 0) name += ", ";
      name += propertyName(field(property, "prop_name"), field(property, "prop_value"));
      if (image.is_null()) {
        auto photo = valuePhotos.find(textForm(field(property, "prop_value_id")));
        if (photo != valuePhotos.end() && photo->second.is_string()) image = photo->second;
      }
    }
    if (properties.empty()) {
      const Json& skuName = field(sku, "sku_name");
      variant["name"] = skuName.is_null() ? Json("Listed variant") : Json(textForm(skuName));
    } else {
      variant["name"] = std::move(name);
    }
    variant["image"] = std::move(image);
    variant["stock"] = field(sku, "stock");
    variants.push_back(std::move(variant));
  }
  if (variants.empty()) {
    for (const Json& property : arr(field(product, "sale_props"))) {
      for (const Json& valueItem : arr(field(property, "sale_prop_values"))) {
        const Json value = obj(valueItem);
        Json variant = Json::object();
        addFeatures(variant, value);
        variant["id"] = writtenOr(field(value, "prop_value_id"), std::to_string(variants.size()));
        variant["name"] = propertyName(field(property, "prop_name"), field(value, "prop_value"));
        variant["image"] = firstImage(field(value, "image"));
        variant["stock"] = nullptr;
        variants.push_back(std::move(variant));
      }
    }
  }

  const Json seller = obj(field(product, "seller"));
  const Json shopInfo = obj(field(root, "shop_info"));
  const Json& sellerName = field(seller, "name");
  const Json& shopLink =
      field(shopInfo, "shop_link").is_null() ? field(seller, "shop_link") : field(shopInfo, "shop_link");
  const Json& sellerIdValue = field(seller, "seller_id").is_null() ? field(product, "seller_id") : field(seller, "seller_id");
  const Json& productId = field(product, "product_id");
  const Json& title = field(base, "title");

  Json record = Json::object();
  // A listing without an id is named by its address, so looking it up again replaces it.
  record["id"] = productId.is_null() ? "listing-" + sha256Hex(url).substr(0, 24) : textForm(productId);
  record["title"] = title.is_null() ? Json("Untitled product") : title;
  record["url"] = url;
  record["references"] = references;
  record["variants"] = std::move(variants);
  record["price"] = field(obj(field(base, "price")), "real_price");
  record["seller"] = sellerName.is_null() ? field(shopInfo, "shop_name") : sellerName;
  record["store_url"] = productStoreUrl(shopLink, writtenOr(sellerIdValue, ""), hosts);
  record["description"] = writtenOr(firstPresent(base, {"description", "desc"}), "");
  std::string features = listingFeatures({base, product});
  if (!features.empty()) record["features"] = std::move(features);
  record["thumbnail"] = references.empty() ? Json() : references.front();
  record["demo"] = false;
  return record;
}

Json normalizeTikTokProfile(const Json& answer, const std::string& handle) {
  const Json root = obj(answer);
  if (root.empty() && !answer.is_object()) throw ApiException(product_text::kUnreadableProfile);
  const Json user = obj(field(root, "user"));
  const Json userInfo = obj(field(root, "userInfo"));
  const Json& u = !user.empty() ? user : !userInfo.empty() ? userInfo : root;
  const Json rootStats = obj(field(root, "stats"));
  const Json userStats = obj(field(u, "stats"));
  const Json& stats = !rootStats.empty() ? rootStats : userStats;

  std::string name = firstPresent(u, {"uniqueId", "unique_id", "username"}).is_null()
                         ? handle
                         : textForm(firstPresent(u, {"uniqueId", "unique_id", "username"}));
  if (const auto at = name.find('@'); at != std::string::npos) name.erase(at, 1);
  const std::string cleanHandle = trimText(name);

  const Json& nick = firstPresent(u, {"nickname", "name"});
  std::string display = trimText(nick.is_null() ? cleanHandle : textForm(nick));
  if (display.empty()) display = cleanHandle;

  Json profile = Json::object();
  profile["handle"] = cleanHandle;
  profile["name"] = display;
  profile["bio"] = trimText(writtenOr(firstPresent(u, {"signature", "bio"}), ""));
  profile["avatar_url"] =
      trimText(writtenOr(firstPresent(u, {"avatarLarger", "avatarMedium", "avatarThumb", "avatar_larger", "avatar"}), ""));
  profile["verified"] = fieldIsTrue(u, "verified") || fieldIsTrue(u, "is_verified");
  profile["follower_count"] = tikTokStatCount(stats, {"followerCount", "follower_count", "followers"});
  profile["following_count"] = tikTokStatCount(stats, {"followingCount", "following_count", "following"});
  profile["heart_count"] = tikTokStatCount(stats, {"heartCount", "heart_count", "heart", "likes"});
  profile["video_count"] = tikTokStatCount(stats, {"videoCount", "video_count", "videos"});
  return profile;
}

std::string profileHandle(const std::string& query, const std::string& webDomain) {
  std::string handle = trimText(query);
  const std::string marker = webDomain + "/@";
  if (const auto at = handle.rfind(marker); at != std::string::npos) {
    handle = handle.substr(at + marker.size());
    handle = handle.substr(0, handle.find('?'));
    handle = handle.substr(0, handle.find('/'));
  }
  if (const auto at = handle.find('@'); at != std::string::npos) handle.erase(at, 1);
  handle = trimText(handle);
  if (handle.empty()) throw ApiException(product_text::kHandleRequired);
  return handle;
}

// ---- The portable product record ----

void checkSharedPhoto(const Json& value, const ProductHosts& hosts) {
  if (value.is_null()) return;
  if (!value.is_string()) throw ApiException(product_text::kSharedPhotoUrl);
  const std::string& address = value.get_ref<const std::string&>();
  if (address.empty()) return;
  if (!allowedPhoto(address, hosts)) throw ApiException(product_text::kSharedPhotoHost);
}

Json portableKorvelProduct(const Json& value, const ProductHosts& hosts) {
  // Written once before anything else, so an oversized record costs no per-element work.
  const std::size_t bytes = writeJson(value).size();
  if (!value.is_object() || bytes > kPortableProductMaxBytes) throw ApiException(product_text::kSharedMetadata);
  if (fieldIsTrue(value, "demo") || fieldIsText(value, "id", "demo-bottle")) throw ApiException(product_text::kSharedDemo);

  const Json& id = field(value, "id");
  const Json& title = field(value, "title");
  const Json& url = field(value, "url");
  if (!id.is_string() || id.get_ref<const std::string&>().empty() || !textWithin(id, 200) || !textWithin(title, 2000) ||
      trimText(title.get_ref<const std::string&>()).empty() || !url.is_string())
    throw ApiException(product_text::kSharedIdentity);
  tiktokUrl(url.get<std::string>(), hosts.webDomain);

  const Json& references = field(value, "references");
  const Json& variants = field(value, "variants");
  if (!references.is_array() || references.empty() || references.size() > 100 || !variants.is_array() ||
      variants.size() > 1000)
    throw ApiException(product_text::kSharedLists);
  for (const Json& reference : references) {
    if (!reference.is_string() || reference.get_ref<const std::string&>().empty())
      throw ApiException(product_text::kSharedPhotoUrl);
    checkSharedPhoto(reference, hosts);
  }
  checkSharedPhoto(field(value, "thumbnail"), hosts);

  Json variantCopies = Json::array();
  for (const Json& variant : variants) {
    if (!variant.is_object() || !textWithin(field(variant, "id"), 500) || !textWithin(field(variant, "name"), 2000))
      throw ApiException(product_text::kSharedVariant);
    if (variant.contains("features") && !featuresWithin(variant.at("features")))
      throw ApiException(product_text::kSharedVariantFeatures);
    checkSharedPhoto(field(variant, "image"), hosts);
    if (!detailValue(field(variant, "stock"))) throw ApiException(product_text::kSharedVariantStock);
    Json copy = Json::object();
    for (const char* key : {"id", "name", "image", "stock", "features"})
      if (auto found = variant.find(key); found != variant.end()) copy[key] = *found;
    variantCopies.push_back(std::move(copy));
  }
  for (const char* key : {"price", "seller", "store_url", "description", "brand", "shop_name"})
    if (!detailValue(field(value, key))) throw ApiException(product_text::kSharedDetails);
  if (value.contains("features") && !featuresWithin(value.at("features")))
    throw ApiException(product_text::kSharedFeatures);
  if (const Json& retrieved = field(value, "retrieved");
      !retrieved.is_null() && (!retrieved.is_number() || !std::isfinite(retrieved.get<double>())))
    throw ApiException(product_text::kSharedDate);

  Json result = Json::object();
  for (const char* key : {"id", "title", "url", "references", "price", "seller", "store_url", "description", "features",
                          "thumbnail", "retrieved", "demo", "brand", "shop_name"})
    if (auto found = value.find(key); found != value.end()) result[key] = *found;
  result["variants"] = std::move(variantCopies);
  return result;
}

}  // namespace product_records
}  // namespace korvel
