/*
 * Runs product search, store browsing, link lookup and the demo against a fake host, and checks
 * the pure functions that turn products into card, panel and page texts. The discovery and product
 * objects are attached to one host and to each other, so a call on either shows up in the shared
 * setup state host.s, the home fields host.h and the recorded requests. A test first puts a canned
 * reply under its method and path, then runs the task to its end, then reads that state. Failures
 * are read as text from host.h.error, while toasts collect in host.notices.
 */
#include "creation/catalog_product_card.h"
#include "creation/desktop_discover.h"
#include "creation/product_choices.h"
#include "creation/product_detail.h"
#include "creation/scene_table.h"

#include "base/text_units.h"
#include "fake_creation_host.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel {
namespace {

using testing::FakeCreationHost;
using testing::runTask;

// Gives each test a fresh host with its two objects. SetUp has to link them in both directions: a
// product link found by discovery ends on the product stage, and browsing a shop from the product
// leads back into a store search.
class DiscoveryTest : public ::testing::Test {
 protected:
  FakeCreationHost host;
  CreationDiscovery discovery;
  CreationProduct product;

  void SetUp() override {
    discovery.attach(&host, &host.draft, &product);
    product.attach(&host, &host.draft, &discovery);
  }
  // A null cursor leaves the key out of the reply altogether, which is how the page-numbered
  // search replies look; a store reply passes a text such as "c2".
  static Json page(Json products, bool more, Json cursor = Json()) {
    Json reply = {{"products", std::move(products)}, {"has_more", more}};
    if (!cursor.is_null()) reply["cursor"] = cursor;
    return reply;
  }
  // With next set, the text argument is ignored and the query already in the state is continued.
  // That is why later pages are asked for with an empty text.
  void search(const QString& text, bool next = false) {
    if (!next) discovery.changeText(text);
    runTask(discovery.discover(next));
  }
  // A result without an id shows up as null, so the expected lists can contain nullptr.
  std::vector<Json> ids() const {
    std::vector<Json> out;
    for (const Json& r : host.s.discoverResults) out.push_back(field(r, "id"));
    return out;
  }
};

TEST_F(DiscoveryTest, SearchPagesAndDropsRepeatedIds) {
  // The second untitled id is the interesting part: a missing id counts as an id of its own, so
  // the first null is kept and the next one is a repeat. Four products therefore leave 1, 2 and
  // null.
  host.replies["GET /products/search"] = page({{{"id", 1}}, {{"id", 2}}, {{"title", "a"}}, {{"title", "b"}}}, true);
  search("  desk lamp ");
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0].body, (Json{{"query", "desk lamp"}, {"page", "1"}}));
  EXPECT_EQ(ids(), (std::vector<Json>{1, 2, nullptr})) << "two results without id keep one";
  EXPECT_TRUE(discovery.showLoadMore());
  EXPECT_EQ(host.remembered.back(), std::make_pair(QStringLiteral("product_search"), QStringLiteral("desk lamp")));

  // Id 2 was already on page one, so only 3 is appended. Repeats are dropped against the whole
  // list, not just within one reply.
  host.replies["GET /products/search"] = page({{{"id", 2}}, {{"id", 3}}}, true);
  search({}, true);
  EXPECT_EQ(host.requests[1].body["page"], "2");
  EXPECT_EQ(host.s.discoverPage, 2);
  EXPECT_EQ(ids(), (std::vector<Json>{1, 2, nullptr, 3}));

  // A page of only repeats adds nothing and says nothing.
  host.replies["GET /products/search"] = page({{{"id", 1}}}, false);
  search({}, true);
  EXPECT_EQ(ids().size(), 4u);
  EXPECT_TRUE(host.notices.empty());
  EXPECT_FALSE(discovery.showLoadMore());

  // An edit hides "Load more" and the next search starts again at page 1 with an emptied list.
  host.replies["GET /products/search"] = page({{{"id", 9}}}, true);
  discovery.changeText("lamp");
  EXPECT_FALSE(discovery.showLoadMore());
  // Asks to continue on purpose. The text now differs from the one the list belongs to, so the
  // request falls back to page 1 and id 9 replaces the four earlier results.
  runTask(discovery.discover(true));
  EXPECT_EQ(host.requests.back().body["page"], "1") << "another text never continues";
  EXPECT_EQ(ids(), std::vector<Json>{9});
}

// The store route pages by cursor instead of by number. The first request sends an empty cursor,
// and the following one returns the "c2" that the reply handed over.
TEST_F(DiscoveryTest, StoreRouteSendsTheCursorAndSortChangesEmptyTheList) {
  discovery.changeRoute(discover_text::kStore);
  host.replies["GET /products/store"] = page({{{"id", "a"}}}, true, "c2");
  search("https://www.tiktok.com/shop/store/desk");
  EXPECT_EQ(host.requests[0].body,
            (Json{{"url", "https://www.tiktok.com/shop/store/desk"}, {"cursor", ""}, {"sort", "top"}}));
  search({}, true);
  EXPECT_EQ(host.requests[1].body["cursor"], "c2");

  const std::size_t sent = host.requests.size();
  discovery.chooseSort("new_releases");
  EXPECT_TRUE(host.s.discoverResults.empty());
  EXPECT_EQ(host.requests.size(), sent) << "a sort change does not search";
  // The old cursor belongs to the old sort order, so even a request to continue must go out with
  // an empty cursor and the new sort.
  runTask(discovery.discover(true));
  EXPECT_EQ(host.requests.back().body, (Json{{"url", "https://www.tiktok.com/shop/store/desk"}, {"cursor", ""},
                                             {"sort", "new_releases"}}));
}

TEST_F(DiscoveryTest, FailuresKeepTheStateAndEmptyRepliesToast) {
  // Builds a good first page with a cursor, so that the bad replies below have a list, a page
  // number and a cursor they could damage.
  host.replies["GET /products/search"] = page({{{"id", 1}}}, true, "c1");
  search("lamp");
  const Json kept = host.s.discoverResults;

  // In the first case the inner braces make an object, not an array, so "products" has the wrong
  // type. In the second it is an array, but of numbers instead of objects.
  struct Case {
    const char* name;
    Json reply;
    QString error;
  } cases[] = {
      {"products not a list", {{"products", {{"id", 1}}}}, discover_text::kBadProducts},
      {"a product not a map", {{"products", {1, 2}}}, discover_text::kBadProducts},
      {"cursor not text", {{"products", Json::array()}, {"cursor", 3}}, discover_text::kBadCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.replies["GET /products/search"] = c.reply;
    // Continues the loaded search rather than starting one, because a new search would empty the
    // list anyway. Page 1 and cursor "c1" must survive the failure so that the same next page can
    // be asked for again.
    search("lamp", true);
    EXPECT_EQ(host.h.error, c.error);
    EXPECT_EQ(host.s.discoverResults, kept);
    EXPECT_EQ(host.s.discoverPage, 1);
    EXPECT_EQ(host.s.discoverCursor, QStringLiteral("c1"));
  }

  // A query of spaces is refused before any request, so the count of sent requests must not move.
  const std::size_t sent = host.requests.size();
  search("   ");
  EXPECT_EQ(host.h.error, discover_text::kBlank);
  EXPECT_EQ(host.requests.size(), sent);

  // A reply with no "products" key counts as an empty list, not as a malformed one. Comparing the
  // whole notices list also shows that the failures above raised no toast.
  host.replies["GET /products/search"] = Json::object();
  search("nothing here");
  EXPECT_TRUE(host.s.discoverResults.empty());
  EXPECT_EQ(host.notices, std::vector<QString>{discover_text::kNothingFound});
}

TEST_F(DiscoveryTest, RoutesTheProductLinkAndTheDemoToTheProductStage) {
  // The variant id is the number 7 but is stored as the text "7". As the only variant it is chosen
  // without the user picking it.
  const Json lamp = {{"id", "1729"}, {"title", "Lamp"}, {"variants", {{{"id", 7}, {"name", "White"}}}}};
  host.replies["GET /products/detail"] = lamp;
  discovery.changeRoute(discover_text::kProductLink);
  search("https://www.tiktok.com/view/product/1729");
  EXPECT_EQ(host.requests[0].body, (Json{{"url", "https://www.tiktok.com/view/product/1729"}}));
  EXPECT_EQ(host.s.stage, kProductStage);
  EXPECT_EQ(host.s.variant, QStringLiteral("7"));
  EXPECT_TRUE(host.s.discoverResults.empty());
  EXPECT_FALSE(discovery.showLoadMore());
  EXPECT_EQ(host.remembered.back().first, QStringLiteral("product_link"));

  host.replies["GET /products/demo"] = {{"id", "demo-bottle"}, {"title", "Bottle"}, {"demo", true}};
  // Puts the stage back, since the link above already moved it to the product stage and the check
  // after the demo would otherwise prove nothing. The create id is kept for comparison because a
  // newly loaded product must get another one.
  host.s.stage = kSearchStage;
  const QString before = host.s.createId;
  runTask(discovery.demo());
  EXPECT_EQ(host.labels.back(), discover_text::kLoadingDemo);
  EXPECT_EQ(host.s.product["id"], "demo-bottle");
  EXPECT_EQ(host.s.stage, kProductStage);
  EXPECT_NE(host.s.createId, before);
  EXPECT_TRUE(host.h.connected);
}

// While busy, neither a route change nor a selection may take effect. The same two calls are then
// repeated with busy off, which shows that the flag alone blocked them; the accepted route change
// also clears text, results and selection.
TEST_F(DiscoveryTest, RouteChangesAreIgnoredWhileBusy) {
  host.s.searchText = "lamp";
  host.s.discoverResults = Json::array({{{"id", 1}}});
  host.h.busy = true;
  discovery.changeRoute(discover_text::kStore);
  discovery.select(host.s.discoverResults[0]);
  EXPECT_EQ(host.s.route, discover_text::kSearch);
  EXPECT_TRUE(host.s.discoverSelection.is_null());
  host.h.busy = false;
  discovery.select(host.s.discoverResults[0]);
  discovery.changeRoute(discover_text::kStore);
  EXPECT_EQ(host.s.route, discover_text::kStore);
  EXPECT_TRUE(host.s.searchText.isEmpty());
  EXPECT_TRUE(host.s.discoverResults.empty());
  EXPECT_TRUE(host.s.discoverSelection.is_null());
}

TEST(DiscoveryPage, ColumnsSuggestionsAndPanelTexts) {
  // A larger scale costs columns at an unchanged width: 1200 gives 4 at 1.0, 2 at 1.5 and 1 at
  // 1.9. The pair 849 and 900 brackets the step from 2 to 3.
  const struct {
    double width, scale;
    int columns;
  } grid[] = {{900, 1.0, 3}, {1200, 1.0, 4}, {1200, 1.5, 2}, {500, 1.0, 1}, {1200, 1.9, 1}, {849, 1.0, 2}};
  for (const auto& g : grid) EXPECT_EQ(discoverColumns(g.width, g.scale), g.columns) << g.width << " " << g.scale;

  CreationSetup s;
  // Setting a scene number is not enough. Until sceneChosen is true the general suggestions are
  // shown.
  s.scene = 1;
  EXPECT_EQ(discoverSuggestions(s, true),
            (QStringList{"TikTok Shop finds", "Everyday essentials", "Useful home finds"}));
  s.sceneChosen = true;
  EXPECT_EQ(discoverSuggestions(s, true), sceneSuggestions(1));

  EXPECT_EQ(discoverPanelTexts(discover_text::kStore, "  ", false).submitReason,
            QStringLiteral("Paste a TikTok Shop store URL first."));
  EXPECT_EQ(discoverPanelTexts(discover_text::kSearch, "lamp", true).submitLabel, discover_text::kFinding);
  EXPECT_TRUE(discoverPanelTexts(discover_text::kProductLink, "x", false).submitEnabled);
}

// ---- Result cards and overview ----

TEST(ProductCardReaders, CountsRatingsAndTitles) {
  // Counts are cut, not rounded: 2500.9 gives "2,500". The pair 999 and 1000 checks where grouping
  // starts.
  const struct {
    double n;
    const char* text;
  } counts[] = {{999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {2500.9, "2,500"}, {0, "0"}};
  for (const auto& c : counts) EXPECT_EQ(CatalogProductCard::count(c.n), QString::fromUtf8(c.text));

  // The JSON number type decides the text, so integer 5 reads "5" and real 5.0 reads "5.0". Zero,
  // values above five and ratings sent as text give no pill.
  const struct {
    const char* name;
    Json rating;
    const char* card;  // null: no pill and no row
  } ratings[] = {{"integer", 5, "5"}, {"whole real", 5.0, "5.0"}, {"real", 4.8, "4.8"},
                 {"zero", 0, nullptr}, {"above five", 5.5, nullptr}, {"text", "4.8", nullptr}};
  for (const auto& r : ratings) {
    SCOPED_TRACE(r.name);
    const Json result = {{"rating", r.rating}};
    const auto card = discoverCardTexts(result).rating;
    bool row = false;
    for (const auto& [label, value] : CatalogProductCard::rows(result))
      if (label == "Rating") row = value == QString::fromUtf8(r.card ? r.card : "") + " / 5";
    if (r.card) {
      EXPECT_EQ(card, QString::fromUtf8(r.card));
      EXPECT_TRUE(row);
    } else {
      EXPECT_FALSE(card.has_value());
      EXPECT_FALSE(row);
    }
  }

  // Each field is unusual in its own way, because the readers differ: the card turns a numeric
  // price or seller into text, while the rows take text only. islandTitle keeps a title of spaces
  // and falls back only when the title is missing.
  const Json spaces = {{"title", "   "}, {"price", 12.5}, {"seller", 7}, {"review_count", -3}, {"sold_count", 15230}};
  EXPECT_EQ(discoverCardTexts(spaces).title, card_text::kUntitled);
  EXPECT_EQ(CatalogProductCard::title(spaces), card_text::kUntitled);
  EXPECT_EQ(islandTitle(spaces), QStringLiteral("   "));
  EXPECT_EQ(islandTitle(Json::object()), card_text::kUntitled);
  EXPECT_EQ(discoverCardTexts(spaces).price, QStringLiteral("12.5")) << "the card shows a numeric price";
  EXPECT_EQ(discoverCardTexts(spaces).seller, QStringLiteral("7"));
  const auto rows = CatalogProductCard::rows(spaces);
  ASSERT_EQ(rows.size(), 1u) << "no Listed price, Shop or Reviews row for non-text or negative values";
  EXPECT_EQ(rows[0], std::make_pair(QStringLiteral("Sold"), QStringLiteral("15,230")));

  // Five fields end as three rows: the currency joins the price as "$12 USD", and the original
  // price drops out.
  const Json full = {{"seller", "Lumen"}, {"price", "$12"}, {"currency", "USD"}, {"original_price", "$12"},
                     {"discount", "10%"}};
  const auto listed = CatalogProductCard::rows(full);
  ASSERT_EQ(listed.size(), 3u) << "an original price equal to the price has no row";
  EXPECT_EQ(listed[1].second, QStringLiteral("$12 USD"));
}

// ---- Product detail ----

TEST_F(DiscoveryTest, DetailLoadsReplacesOnlyOnSuccessAndVariantChangesKeepTheCreateId) {
  // Calls expected to fail run inside host.action, and the resulting message is then read from
  // host.h.error.
  runTask(host.action("Loading", [&] { return product.detail(QString()); }));
  EXPECT_EQ(host.h.error, detail_text::kNoLink);

  // Two variants this time, so none is preselected and the variant stays unset until
  // changeVariant.
  const Json lamp = {{"id", "1"}, {"title", "Lamp"}, {"variants", {{{"id", "a"}}, {{"id", "b"}}}}};
  host.replies["GET /products/detail"] = lamp;
  // Seeded so that the load has something to reset: supporting views and the confirmation belong
  // to the earlier product.
  host.s.supportingViews = Json::array({"x"});
  host.s.confirmed = true;
  runTask(product.detail("https://www.tiktok.com/view/product/1"));
  EXPECT_EQ(host.s.stage, kProductStage);
  EXPECT_FALSE(host.s.variant.has_value());
  EXPECT_TRUE(host.s.supportingViews.empty());
  EXPECT_FALSE(host.s.confirmed);
  const QString createId = host.s.createId;
  EXPECT_NE(createId, QStringLiteral("1-1"));

  product.changeVariant("b");
  EXPECT_EQ(host.s.variant, QStringLiteral("b"));
  EXPECT_EQ(host.s.createId, createId);

  // An array is valid JSON but not a product object, so the load must fail without touching the
  // stored product.
  host.replies["GET /products/detail"] = Json::array();
  runTask(host.action("Loading", [&] { return product.detail("https://www.tiktok.com/view/product/2"); }));
  EXPECT_FALSE(host.h.error.isEmpty());
  EXPECT_EQ(host.s.product, lamp) << "a failure keeps the earlier product";
  host.replies.erase("GET /products/detail");
  runTask(host.action("Loading", [&] { return product.detail("https://www.tiktok.com/view/product/2"); }));
  EXPECT_EQ(host.s.product, lamp);
}

TEST(ProductPage, VariantFieldSectionsAndDemo) {
  CreationSetup s;
  CreationHomeFields home;
  // Both references are blank yet still counted in the "2 listing photos" line. The main photo, in
  // contrast, needs a non-blank address and stays empty. A single variant fills the field but
  // disables it, with its own reason in place of the passed one.
  s.product = {{"id", "1"},        {"title", "Lamp"},        {"seller", "Lumen"}, {"price", "$12"},
               {"url", "https://www.tiktok.com/view/product/1"}, {"references", {"", "  "}},
               {"variants", {{{"id", "a"}, {"name", "White"}, {"image", " "}}}}};
  s.variant = QStringLiteral("a");
  ProductPageModel one = productPageModel(s, home, "reason");
  EXPECT_FALSE(one.variantEnabled);
  EXPECT_TRUE(one.variantFilled);
  EXPECT_EQ(one.variantHelp, detail_text::kOnlyOne);
  EXPECT_EQ(one.variantReason, detail_text::kOnlyOneReason);
  EXPECT_EQ(one.byline, QStringLiteral("Lumen  ·  $12"));
  EXPECT_EQ(one.referencesLine, QStringLiteral("2 listing photos · matching views selected automatically"));
  EXPECT_TRUE(one.anchorNote) << "a blank option photo still shows the note";
  EXPECT_TRUE(one.mainPhoto.isEmpty());
  EXPECT_EQ(one.includedName, QStringLiteral("White"));
  EXPECT_TRUE(one.copyLink);
  EXPECT_FALSE(one.browseShop);
  EXPECT_TRUE(one.reviewReferences);
  EXPECT_EQ(one.variantKey, QStringLiteral("variant-1-a"));

  s.product["demo"] = true;
  // With two variants the single-option texts no longer apply, so busy is what disables the field:
  // the help shows the busy label and the reason is the caller's text.
  s.product["variants"] = {{{"id", "a"}}, {{"id", "b"}}};
  home.busy = true;
  home.busyLabel = "Working…";
  ProductPageModel demo = productPageModel(s, home, "reason");
  EXPECT_TRUE(demo.demo);
  EXPECT_FALSE(demo.reviewReferences);
  EXPECT_FALSE(demo.variantEnabled);
  EXPECT_EQ(demo.variantHelp, QStringLiteral("Working…"));
  EXPECT_EQ(demo.variantReason, QStringLiteral("reason"));
}

TEST(ProductPage, DecodeWidthsAndReadyProviders) {
  // Width times pixel ratio, kept between 1 and 1080: 300 × 2 is 600, 700 × 2 would be 1400 and is
  // capped, and 0.2 is raised to 1. Infinity must end at the cap too.
  EXPECT_EQ(photoDecodeWidth(300, 2), 600);
  EXPECT_EQ(photoDecodeWidth(700, 2), 1080);
  EXPECT_EQ(photoDecodeWidth(0.2, 1), 1);
  EXPECT_EQ(photoDecodeWidth(std::numeric_limits<double>::infinity(), 2), 1080);

  const Json ready = {{"ai_provider", "gemini"}, {"ai_policy_version", 1}, {"image_ready", true}};
  // Once image_providers exists, its entry has to be an object; a bare true gives no provider,
  // even though image_ready is still set.
  Json entryNotMap = ready;
  entryNotMap["image_providers"] = {{"gemini", true}};
  Json noVersion = ready;
  noVersion.erase("ai_policy_version");
  EXPECT_EQ(configuredImageProviders(ready), std::vector<QString>{"gemini"});
  EXPECT_TRUE(configuredImageProviders(entryNotMap).empty());
  EXPECT_TRUE(configuredImageProviders(noVersion).empty());
}

TEST_F(DiscoveryTest, BrowseThisShopAndCopySourceLink) {
  host.s.product = {{"id", "1"}, {"url", "https://www.tiktok.com/view/product/1"},
                    {"store_url", "https://www.tiktok.com/shop/store/lumen"}};
  host.s.stage = kProductStage;
  product.copySourceLink();
  EXPECT_EQ(host.clipboard, QStringLiteral("https://www.tiktok.com/view/product/1"));
  EXPECT_EQ(host.notices.back(), detail_text::kCopied);

  host.replies["GET /products/store"] = page({{{"id", 5}}}, false);
  // One call moves the stage back to search, switches the route to store and runs the search with
  // the product's store_url.
  runTask(product.browseShop());
  EXPECT_EQ(host.s.stage, kSearchStage);
  EXPECT_EQ(host.s.route, discover_text::kStore);
  EXPECT_EQ(host.requests.back().body["url"], "https://www.tiktok.com/shop/store/lumen");
  EXPECT_EQ(host.s.discoverResults.size(), 1u);
}

}  // namespace
}  // namespace korvel
