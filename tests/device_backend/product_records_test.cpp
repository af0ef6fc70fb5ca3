/*
 * Checks how loosely shaped product-service JSON becomes catalog pages, product details, profiles
 * and store links, and how a product is cut down to its portable form or refused. Many tests are
 * tables: a row pairs an input with its expected result, and a loop runs the function under test
 * over the rows. Failures pass through refusal(), which turns the thrown ApiException into its
 * message, so a row can expect a text as easily as a value. The portable tests start from
 * sharedProduct(), which passes, and change a fresh copy for each row. Everything runs in memory
 * on literals, without network or store.
 */
#include "device_backend/product_records.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/text_units.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace korvel {
namespace {

using namespace product_records;

Json parse(const char* text) { return Json::parse(text); }

// The message of the failure, or "" when the call returns.
template <typename F>
std::string refusal(F&& call) {
  try {
    call();
    return "";
  } catch (const ApiException& e) {
    // These failures come from reading the data, so the exception must carry no HTTP status. It
    // has to be EXPECT, because ASSERT does a bare return and would not compile in a function that
    // returns a string. Exceptions of other types are not caught here and fail the test.
    EXPECT_FALSE(e.statusCode().has_value()) << e.message();
    return e.message();
  }
}

// The count is of pieces, not bytes: 100 times kEmoji is 400 bytes, 100 code points and 200 UTF-16
// units.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Its four bytes make the three ways of measuring text disagree, so a limit counted in the wrong
// unit shows up in the length tests below.
const std::string kEmoji = "\xF0\x9F\x98\x80";  // one code point, two UTF-16 units

// An accepted link comes back trimmed at the ends but otherwise as written: upper case and an
// explicit :443 survive. A raw blank or tab inside the link refuses it, while an escaped %20
// passes.
TEST(ProductRecords, TikTokLinks) {
  struct Case {
    const char* link;
    const char* accepted;  // null: refused
  };
  // The host has to be a listed domain or a subdomain of it, compared by whole labels. That is why
  // shop.tiktok.com passes, while nottiktok.com, which merely ends in the same letters, and a host
  // that has tiktok.com in front of another domain are refused.
  const Case cases[] = {
      {"https://tiktok.com/view/product/1", "https://tiktok.com/view/product/1"},
      {"  https://shop.tiktok.com/view/product/1?a=%20b  ", "https://shop.tiktok.com/view/product/1?a=%20b"},
      {"HTTPS://WWW.TikTok.com:443/@shop", "HTTPS://WWW.TikTok.com:443/@shop"},
      {"https://www.tiktok.com/view product", nullptr},
      {"https://www.tiktok.com/view\tproduct", nullptr},
      {"https://www.tiktok.com:8443/x", nullptr},
      {"https://user:pw@www.tiktok.com/x", nullptr},
      {"https://nottiktok.com/x", nullptr},
      {"https://tiktok.com.evil.test/x", nullptr},
      {"http://www.tiktok.com/x", nullptr},
      {"", nullptr},
      {"www.tiktok.com/x", nullptr},
  };
  for (const Case& c : cases) {
    // The gtest macros expand to an if/else of their own and guard against a dangling else, so the
    // else below still belongs to this if.
    if (c.accepted) EXPECT_EQ(tiktokUrl(c.link), c.accepted) << c.link;
    else EXPECT_EQ(refusal([&] { tiktokUrl(c.link); }), product_text::kBadTikTokUrl) << c.link;
  }
  // Another domain list is honoured.
  EXPECT_EQ(tiktokUrl("https://a.example.test/x", "example.test"), "https://a.example.test/x");
}

// Both readers answer null for a value they can't use instead of throwing, so one odd number does
// not lose the whole record.
TEST(ProductRecords, NumbersAndCounts) {
  struct Case {
    Json value;
    // The bound is inclusive: 5 with a maximum of 5.0 stays 5, and 6 becomes null. Without a
    // bound, negative numbers and text that overflows a double, such as 1e999, still become null.
    std::optional<double> maximum;
    Json expected;
  };
  const Case numbers[] = {
      {"4.8", 5.0, 4.8},        {6, 5.0, nullptr},     {"1.2K", std::nullopt, nullptr},
      {"1200", std::nullopt, 1200}, {-3, std::nullopt, nullptr}, {" 7 ", std::nullopt, 7},
      {true, std::nullopt, nullptr}, {"1e999", std::nullopt, nullptr}, {5, 5.0, 5},
  };
  for (const Case& c : numbers) {
    const Json got = catalogNumber(c.value, c.maximum);
    EXPECT_TRUE(korvelJsonValuesEqual(got, c.expected)) << c.value.dump() << " gave " << got.dump();
  }

  // The order of the keys is their priority. A null counts as no value, so a null followerCount
  // lets followers answer with 5, while the text "many" counts as a value and ends the search with
  // null.
  const std::vector<std::string> keys = {"followerCount", "followers"};
  struct Count {
    Json stats;
    Json expected;
  };
  // A count is a whole number of zero or more: 12.0 reads as 12 but 12.5 as null. Text may carry a
  // plus sign but no thousands comma, and the twenty nines exceed what a 64-bit integer can hold.
  const Count counts[] = {
      {{{"followerCount", "+1200"}}, 1200},
      {{{"followerCount", "1,200"}}, nullptr},
      {{{"followerCount", 12.5}}, nullptr},
      {{{"followerCount", 12.0}}, 12},
      {{{"followerCount", 0}}, 0},
      {{{"followerCount", -1}}, nullptr},
      {{{"followerCount", "99999999999999999999"}}, nullptr},
      // The first key with a value decides, even when it is unusable.
      {{{"followerCount", "many"}, {"followers", 5}}, nullptr},
      {{{"followerCount", nullptr}, {"followers", 5}}, 5},
  };
  for (const Count& c : counts) {
    const Json got = tikTokStatCount(c.stats, keys);
    EXPECT_TRUE(korvelJsonValuesEqual(got, c.expected)) << c.stats.dump() << " gave " << got.dump();
  }
}

TEST(ProductRecords, CatalogPages) {
  // The page number is taken from the argument, since the answer holds none. A missing cursor is
  // empty text, but a missing store is null.
  const Json empty = catalog(parse(R"({"products":[]})"), 2);
  EXPECT_EQ(empty["has_more"], false);
  EXPECT_EQ(empty["cursor"], "");
  EXPECT_EQ(empty["page"], 2);
  EXPECT_TRUE(empty["store"].is_null());

  // The service may send the cursor as a number; the page holds it as text, so 17 becomes "17".
  const Json more = catalog(parse(R"({"products":[],"has_more":true,"cursor":17,"shopInfo":{"shop_name":"Acme"}})"), 1);
  EXPECT_EQ(more["has_more"], true);
  EXPECT_EQ(more["cursor"], "17");
  EXPECT_EQ(more["store"], "Acme");

  // This answer has no has_more, yet the page reports true below; the empty list above, also
  // without one, reports false. Without the flag, a list with products in it reads as having more
  // to come.
  const Json page = catalog(parse(R"({"products":[
      {"product_id":123,"title":"Mug","product_url":"https://www.tiktok.com/view/product/123",
       "image":{"url_list":["http://a/x.jpg","https://p16.tiktokcdn.com/m.jpg"]},
       "product_price_info":{"currency_symbol":"$","sale_price_format":"12.99","sale_price_decimal":"12.990",
                             "origin_price_decimal":20,"discount_format":"-35%","currency_name":"USD"},
       "seller_info":{"shop_name":"Acme"},
       "rate_info":{"score":"4.8","review_count":"1.2K"},"sold_info":{"sold_count":"1200"}},
      {"rate_info":{"score":6}},
      "not a map",
      {"product_url":"https://shop.example.test/p","seo_url":{"canonical_url":"  "}}
  ]})"), 1);
  // ASSERT ends the test here if the count is off, before the indexes below reach past the list.
  // The entry that is not a map still takes its place, as a blank record.
  ASSERT_EQ(page["products"].size(), 4u);
  EXPECT_EQ(page["has_more"], true);
  const Json& mug = page["products"][0];
  EXPECT_EQ(mug["id"], "123");
  EXPECT_EQ(mug["url"], "https://www.tiktok.com/view/product/123");
  // The first address in the list is plain http and is passed over for the https one after it.
  EXPECT_EQ(mug["thumbnail"], "https://p16.tiktokcdn.com/m.jpg");
  // The formatted text wins over the decimal: "12.99" gives $12.99, not $12.990. The original
  // price has just a decimal, 20, which gives $20.
  EXPECT_EQ(mug["price"], "$12.99");
  EXPECT_EQ(mug["original_price"], "$20");
  EXPECT_EQ(mug["rating"], 4.8);
  EXPECT_TRUE(mug["review_count"].is_null());
  EXPECT_TRUE(korvelJsonValuesEqual(mug["sold_count"], 1200));
  EXPECT_EQ(mug["seller"], "Acme");
  EXPECT_EQ(mug["discount"], "-35%");
  EXPECT_EQ(mug["currency"], "USD");
  // A score of 6 is outside the rating range, so the rating is null and not cut to the maximum.
  EXPECT_TRUE(page["products"][1]["rating"].is_null());
  // The entry that was plain text: id and url are empty text and the title is a placeholder, while
  // the optional fields are null. Callers can tell a missing price from one that is present.
  const Json blank = page["products"][2];
  EXPECT_EQ(blank["id"], "");
  EXPECT_EQ(blank["url"], "");
  EXPECT_EQ(blank["title"], "Untitled product");
  for (const char* key : {"thumbnail", "price", "seller", "rating", "review_count", "sold_count", "original_price",
                          "discount", "currency"})
    EXPECT_TRUE(blank[key].is_null()) << key;
  // The product address is outside TikTok and the canonical one is blank, which leaves nothing
  // usable; the record stays with an empty url.
  EXPECT_EQ(page["products"][3]["url"], "");

  // An explicit success of false wins even though the answer also carries a product.
  EXPECT_EQ(refusal([] { catalog(parse(R"({"success":false,"products":[{}]})"), 1); }), product_text::kServiceFailed);
  // Answers of other shapes read as empty.
  EXPECT_EQ(catalog(parse("[1,2]"), 1)["products"].size(), 0u);
}

TEST(ProductRecords, ProductDetailVariantsAndPhotos) {
  const std::string url = "https://www.tiktok.com/view/product/9";
  const Json detail = productDetail(parse(R"({"product_info":{
      "product_id":9,
      "product_base":{"title":"Lamp","images":[{"url_list":["https://p1.tiktokcdn.com/a.jpg"]},
                                              "https://p1.tiktokcdn.com/a.jpg","http://p1.tiktokcdn.com/b.jpg",
                                              {"thumb_url_list":["https://p1.tiktokcdn.com/c.jpg"]}],
                      "price":{"real_price":"$9"},"desc":"Bright"},
      "sale_props":[{"prop_name":"Color","sale_prop_values":[
          {"prop_value_id":11,"prop_value":"Red","image":{"url_list":["https://p1.tiktokcdn.com/red.jpg"]}}]}],
      "skus":[{"sku_sale_props":[{"prop_name":"Color","prop_value":"Red","prop_value_id":11},{"prop_value":"L"}],
               "stock":4},
              {"stock":"many"},
              {"sku_id":"s3","sku_name":"Bundle","attributes":[{"name":"Size","value":"XL"}]}],
      "seller":{"name":"Acme","seller_id":"123","shop_link":"https://elsewhere.test/shop"}}})"),
                                    url);
  EXPECT_EQ(detail["id"], "9");
  EXPECT_EQ(detail["url"], url);
  // Four photos go in and two come out: the repeated a.jpg is kept once, the http one is dropped,
  // and c.jpg is found under thumb_url_list. The first that remains becomes the thumbnail.
  EXPECT_EQ(detail["references"], parse(R"(["https://p1.tiktokcdn.com/a.jpg","https://p1.tiktokcdn.com/c.jpg"])"));
  EXPECT_EQ(detail["thumbnail"], "https://p1.tiktokcdn.com/a.jpg");
  EXPECT_EQ(detail["price"], "$9");
  EXPECT_EQ(detail["description"], "Bright");
  EXPECT_EQ(detail["seller"], "Acme");
  // The seller's own link leads outside TikTok, so the address is built from the numeric seller id
  // instead.
  EXPECT_EQ(detail["store_url"], "https://www.tiktok.com/shop/store/shop/123");
  EXPECT_EQ(detail["demo"], false);
  const Json& variants = detail["variants"];
  ASSERT_EQ(variants.size(), 3u);
  // A SKU without an id takes its position in the list as text, so this one is "0" and the next
  // "1".
  EXPECT_EQ(variants[0]["id"], "0");
  // The name joins the sale properties with commas; a property without a name is labelled Option.
  EXPECT_EQ(variants[0]["name"], "Color: Red, Option: L");
  // The SKU itself has no photo. It gets the one that sale_props holds for the value Red, which
  // both places list with id 11.
  EXPECT_EQ(variants[0]["image"], "https://p1.tiktokcdn.com/red.jpg");
  EXPECT_EQ(variants[0]["stock"], 4);
  EXPECT_EQ(variants[1]["id"], "1");
  EXPECT_EQ(variants[1]["name"], "Listed variant");
  EXPECT_TRUE(variants[1]["image"].is_null());
  EXPECT_EQ(variants[2]["id"], "s3");
  EXPECT_EQ(variants[2]["name"], "Bundle");
  EXPECT_EQ(variants[2]["features"], "attributes: Size: XL");
  // Features are left out when there are none, unlike image and stock, which are null.
  EXPECT_FALSE(variants[0].contains("features"));

  // Without SKUs the sale property values are the variants; without an id the address names it.
  const Json fromProps = productDetail(parse(R"({"product_base":{"title":"Cup"},
      "sale_props":[{"prop_name":"Color","sale_prop_values":[{"prop_value":"Red"},{"prop_value_id":"b","prop_value":"Blue"}]}],
      "shop_info":{"shop_link":"//shop.tiktok.com/store/acme","shop_name":"Acme shop"}})"),
                                       url);
  // The id is the prefix plus the first 24 hex digits of the address's SHA-256, 32 characters in
  // all. The same address gives the same id, so a listing read again replaces its record.
  EXPECT_EQ(fromProps["id"], "listing-" + sha256Hex(url).substr(0, 24));
  ASSERT_EQ(fromProps["variants"].size(), 2u);
  EXPECT_EQ(fromProps["variants"][0]["name"], "Color: Red");
  EXPECT_EQ(fromProps["variants"][0]["id"], "0");
  EXPECT_EQ(fromProps["variants"][1]["name"], "Color: Blue");
  EXPECT_EQ(fromProps["variants"][1]["id"], "b");
  EXPECT_TRUE(fromProps["variants"][1]["stock"].is_null());
  EXPECT_EQ(fromProps["seller"], "Acme shop");
  // A link that starts with two slashes has no scheme and is given https.
  EXPECT_EQ(fromProps["store_url"], "https://shop.tiktok.com/store/acme");
  EXPECT_TRUE(fromProps["thumbnail"].is_null());
  EXPECT_EQ(fromProps["description"], "");

  EXPECT_EQ(refusal([&] { productDetail(parse(R"({"success":false,"product_base":{"title":"x"}})"), url); }),
            product_text::kNoDetails);
  // An id alone is not enough for a detail record; the first fixture above shows the product_base
  // that is missing here.
  EXPECT_EQ(refusal([&] { productDetail(parse(R"({"product_info":{"product_id":1}})"), url); }), product_text::kNoDetails);
  EXPECT_EQ(refusal([&] { productDetail(Json("text"), url); }), product_text::kNoDetails);
}

// A TikTok link is brought to https whether it comes with http, with two slashes or with no
// scheme. Any other link falls back on the seller id, which must be all digits: "123" gives a
// store address, "12a" and an empty id give null.
TEST(ProductRecords, StoreUrls) {
  struct Case {
    Json link;
    const char* seller;
    Json expected;
  };
  const Case cases[] = {
      {"//shop.tiktok.com/a", "", "https://shop.tiktok.com/a"},
      {" http://www.tiktok.com/a ", "", "https://www.tiktok.com/a"},
      {"www.tiktok.com/a", "", "https://www.tiktok.com/a"},
      {"https://elsewhere.test/a", "123", "https://www.tiktok.com/shop/store/shop/123"},
      {"https://elsewhere.test/a", "12a", nullptr},
      {nullptr, "", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(productStoreUrl(c.link, c.seller), c.expected) << c.link.dump();
}

TEST(ProductRecords, ListingFeatures) {
  // Labelled maps by their label, lists element by element.
  EXPECT_EQ(listingFeatures({parse(R"({"attributes":[{"name":"Material","value":"Steel"},{"name":"Size","values":["S","M"]}]})")}),
            "attributes: Material: Steel\nattributes: Size: S\nattributes: Size: M");
  // Unlabelled maps by their keys in code point order, a prefix first; tags and blanks made single spaces.
  EXPECT_EQ(listingFeatures({parse(R"({"specifications":{"b":"<b>Bold</b>  text","ab":20.0,"a":12,"c":true}})")}),
            "specifications: a: 12\nspecifications: ab: 20.0\nspecifications: b: Bold text");
  // A key without usable leaves in the first source falls through; a key the first fills is not read again.
  EXPECT_EQ(listingFeatures({parse(R"({"features":[true],"benefits":["Warm"]})"),
                             parse(R"({"features":["Soft"],"benefits":["Cold"]})")}),
            "features: Soft\nbenefits: Warm");
  // Lines are counted in code points: 240 pass, 241 are dropped while a shorter line of the key stays.
  const std::string longest = repeat(kEmoji, 230);  // "features: " + 230 = 240 code points
  // With one more emoji the line is 241 code points but 930 bytes; the list puts it first to show
  // that reading goes on after a dropped line.
  const Json lengths = Json{{"features", Json::array({longest + kEmoji, longest, "ok"})}};
  EXPECT_EQ(listingFeatures({lengths}), "features: " + longest + "\nfeatures: ok");
  EXPECT_EQ(listingFeatures({Json{{"features", "ab"}}}), "features: ab");
  EXPECT_EQ(listingFeatures({Json{{"features", Json::array({"", nullptr})}}}), "");

  // The budget: 24 lines of 240 (5,783 with newlines), then 216 reach exactly 6,000 and the next line stops.
  Json budget = Json::object();
  budget["features"] = Json::array();
  // A line is "features: " (10), a three-digit number and 227 x, which makes 240. Starting at 100
  // keeps the digits at three while the lines differ.
  for (int i = 0; i < 24; ++i) budget["features"].push_back(std::to_string(100 + i) + repeat("x", 227));
  // "highlights: " takes 12 of the 216, so 204 y remain. 5,783, one newline and 216 make 6,000.
  budget["highlights"] = Json::array({repeat("y", 216 - 12), "zz"});
  budget["benefits"] = "never read";
  const std::string lines = listingFeatures({budget});
  EXPECT_EQ(codePointLength(lines), 6000u);
  // The text ends in y, so the last line that fits is whole and nothing follows it; the "zz" line
  // and the benefits key are left out.
  EXPECT_EQ(lines.substr(lines.size() - 10), repeat("y", 10));
  EXPECT_EQ(lines.find("zz"), std::string::npos);
  EXPECT_EQ(lines.find("benefits"), std::string::npos);
}

// Three nested maps with text inside reach the fourth level and are read. One map more and the
// value is dropped altogether, not shortened to its upper labels.
TEST(ProductRecords, LeavesStopAtDepthFour) {
  EXPECT_EQ(leaves(parse(R"({"a":{"b":{"c":"deep"}}})")), std::vector<std::string>{"a: b: c: deep"});
  EXPECT_TRUE(leaves(parse(R"({"a":{"b":{"c":{"d":"too deep"}}}})")).empty());
  Json wide = Json::array();
  for (int i = 0; i < 30; ++i) wide.push_back(i);
  // A list is cut as well: of the 30 numbers, 24 become leaves.
  EXPECT_EQ(leaves(wide).size(), 24u);
}

TEST(ProductRecords, Profiles) {
  const Json profile = normalizeTikTokProfile(parse(R"({"user":{"uniqueId":" @shop","nickname":"  ",
      "signature":" Hi ","avatarMedium":" https://p1.tiktokcdn.com/a.jpg ","is_verified":true},
      "stats":{"followerCount":"+1200","followingCount":"1,200","heartCount":12.5,"videoCount":0}})"),
                                                "fallback");
  // The handle loses its blank and its @, and the blank nickname falls back on that handle. Counts
  // that can't be read are null, while a real 0 stays 0.
  EXPECT_EQ(profile, parse(R"({"handle":"shop","name":"shop","bio":"Hi","avatar_url":"https://p1.tiktokcdn.com/a.jpg",
      "verified":true,"follower_count":1200,"following_count":null,"heart_count":null,"video_count":0})"));
  // An empty map falls back on the handle asked for; anything but a map is unreadable.
  const Json empty = normalizeTikTokProfile(Json::object(), "asked");
  EXPECT_EQ(empty["handle"], "asked");
  EXPECT_EQ(empty["name"], "asked");
  EXPECT_EQ(empty["verified"], false);
  EXPECT_EQ(refusal([] { normalizeTikTokProfile(Json::array(), "x"); }), product_text::kUnreadableProfile);

  EXPECT_EQ(profileHandle(" https://www.tiktok.com/@sample_shop?lang=en "), "sample_shop");
  EXPECT_EQ(profileHandle("https://www.tiktok.com/@a/video/1"), "a");
  // One leading @ is taken off, not all of them. For an address, the handle runs from the @ to the
  // next slash or question mark.
  EXPECT_EQ(profileHandle("@@twice"), "@twice");
  EXPECT_EQ(refusal([] { profileHandle(" @ "); }), product_text::kHandleRequired);
}

// ---- The portable product record ----

Json sharedProduct() {
  return parse(R"({"id":"p1","title":"Lamp","url":"https://www.tiktok.com/view/product/1",
      "references":["https://p16.tiktokcdn.com/a.jpg"],
      "variants":[{"id":"v1","name":"Red","image":"","stock":0,"price":"dropped"}],
      "thumbnail":null,"price":"$9","seller":3,"retrieved":null,"demo":false,"extra":"dropped"})");
}

TEST(PortableProduct, KeepsOnlyKnownKeys) {
  const Json result = portableKorvelProduct(sharedProduct());
  EXPECT_EQ(result, parse(R"({"id":"p1","title":"Lamp","url":"https://www.tiktok.com/view/product/1",
      "references":["https://p16.tiktokcdn.com/a.jpg"],"price":"$9","seller":3,"thumbnail":null,"retrieved":null,
      "demo":false,"variants":[{"id":"v1","name":"Red","image":"","stock":0}]})"));
}

TEST(PortableProduct, Rules) {
  struct Case {
    const char* why;
    std::function<void(Json&)> change;
    const char* message;  // "" passes
  };
  // 100 emoji are exactly 200 UTF-16 units, the longest id allowed. The features limit further
  // down counts code points instead: 6,000 emoji pass although they are 12,000 units.
  const std::string id200 = repeat(kEmoji, 100);
  // Near pairs mark the edges of the rules. A missing url is an identity failure, but a wrong one
  // is a link failure; references may not be empty, variants may; stock may be text but not a
  // boolean; the thumbnail may be null, as in the base record, features may not.
  const Case cases[] = {
      {"not a map", [](Json& p) { p = Json::array(); }, product_text::kSharedMetadata},
      {"demo", [](Json& p) { p["demo"] = true; }, product_text::kSharedDemo},
      {"demo id", [](Json& p) { p["id"] = "demo-bottle"; }, product_text::kSharedDemo},
      {"id of 200 units", [&](Json& p) { p["id"] = id200; }, ""},
      {"id of 201 units", [&](Json& p) { p["id"] = id200 + "a"; }, product_text::kSharedIdentity},
      {"empty id", [](Json& p) { p["id"] = ""; }, product_text::kSharedIdentity},
      {"blank title", [](Json& p) { p["title"] = "   "; }, product_text::kSharedIdentity},
      {"url missing", [](Json& p) { p.erase("url"); }, product_text::kSharedIdentity},
      {"url elsewhere", [](Json& p) { p["url"] = "https://elsewhere.test/x"; }, product_text::kBadTikTokUrl},
      {"no references", [](Json& p) { p["references"] = Json::array(); }, product_text::kSharedLists},
      {"no variants", [](Json& p) { p["variants"] = Json::array(); }, ""},
      {"variants a map", [](Json& p) { p["variants"] = Json::object(); }, product_text::kSharedLists},
      {"subdomain photo", [](Json& p) { p["references"][0] = "https://a.b.ibyteimg.com/x.jpg"; }, ""},
      {"port 8443", [](Json& p) { p["references"][0] = "https://p16.tiktokcdn.com:8443/a.jpg"; }, product_text::kSharedPhotoHost},
      {"user info", [](Json& p) { p["references"][0] = "https://u@p16.tiktokcdn.com/a.jpg"; }, product_text::kSharedPhotoHost},
      {"http", [](Json& p) { p["references"][0] = "http://p16.tiktokcdn.com/a.jpg"; }, product_text::kSharedPhotoHost},
      {"dotless suffix", [](Json& p) { p["references"][0] = "https://eviltiktokcdn.com/a.jpg"; }, product_text::kSharedPhotoHost},
      {"number reference", [](Json& p) { p["references"][0] = 7; }, product_text::kSharedPhotoUrl},
      {"empty reference", [](Json& p) { p["references"][0] = ""; }, product_text::kSharedPhotoUrl},
      {"thumbnail number", [](Json& p) { p["thumbnail"] = 7; }, product_text::kSharedPhotoUrl},
      {"thumbnail elsewhere", [](Json& p) { p["thumbnail"] = "https://elsewhere.test/a.jpg"; }, product_text::kSharedPhotoHost},
      {"variant not a map", [](Json& p) { p["variants"][0] = "v"; }, product_text::kSharedVariant},
      {"variant without name", [](Json& p) { p["variants"][0].erase("name"); }, product_text::kSharedVariant},
      {"variant features number", [](Json& p) { p["variants"][0]["features"] = 1; }, product_text::kSharedVariantFeatures},
      {"variant image elsewhere", [](Json& p) { p["variants"][0]["image"] = "https://x.test/a.png"; }, product_text::kSharedPhotoHost},
      {"stock text", [](Json& p) { p["variants"][0]["stock"] = "12"; }, ""},
      {"stock true", [](Json& p) { p["variants"][0]["stock"] = true; }, product_text::kSharedVariantStock},
      {"price list", [](Json& p) { p["price"] = Json::array(); }, product_text::kSharedDetails},
      {"features null", [](Json& p) { p["features"] = nullptr; }, product_text::kSharedFeatures},
      {"features 6000 emoji", [](Json& p) { p["features"] = repeat(kEmoji, 6000); }, ""},
      {"features 6001 emoji", [](Json& p) { p["features"] = repeat(kEmoji, 6001); }, product_text::kSharedFeatures},
      {"retrieved text", [](Json& p) { p["retrieved"] = "now"; }, product_text::kSharedDate},
      {"retrieved number", [](Json& p) { p["retrieved"] = 1.5e9; }, ""},
  };
  for (const Case& c : cases) {
    Json product = sharedProduct();
    c.change(product);
    EXPECT_EQ(refusal([&] { portableKorvelProduct(product); }), c.message) << c.why;
  }
}

TEST(PortableProduct, KeepsTheUrlAsGivenAndTheSizeLimitIsExact) {
  Json product = sharedProduct();
  // The check looks past the outer blanks, but the record keeps the address exactly as it came.
  product["url"] = "  https://www.tiktok.com/view/product/1 ";
  EXPECT_EQ(portableKorvelProduct(product)["url"], "  https://www.tiktok.com/view/product/1 ");

  // Padding brings the written record to exactly the limit; one byte more is refused first.
  product["description"] = "";
  // The empty description is already in place, so its key and quotes are part of the measured
  // size. A plain d needs no escape, so each adds one byte.
  product["description"] = std::string(kPortableProductMaxBytes - writeJson(product).size(), 'd');
  ASSERT_EQ(writeJson(product).size(), kPortableProductMaxBytes);
  // The size is that of the record as given: it still holds the keys that will be dropped, and
  // without them it would be well under the limit.
  EXPECT_EQ(refusal([&] { portableKorvelProduct(product); }), "");
  // "true" is one byte shorter than "false": the record is one byte over, and the size decides first.
  product["description"] = product["description"].get<std::string>() + "dd";
  product["demo"] = true;
  ASSERT_EQ(writeJson(product).size(), kPortableProductMaxBytes + 1);
  EXPECT_EQ(refusal([&] { portableKorvelProduct(product); }), product_text::kSharedMetadata);
}

}  // namespace
}  // namespace korvel
