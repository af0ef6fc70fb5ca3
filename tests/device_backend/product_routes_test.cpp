/*
 * Runs the product, profile and exchange routes from request to stored record, against an HTTPS
 * server on loopback. The fixture opens a library in a temporary folder and points its HTTP client
 * at that server. A test may replace an entry in answers or fill the store by hand, calls route()
 * or refusal(), then looks at the result. Behind the result, queries shows what was sent to the
 * service, products() what was stored and commits how often the store was written.
 */
#include "device_backend/product_routes.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/mobile_korvel_probe.h"
#include "device_backend/product_records.h"
#include "device_backend/provider_calls.h"

#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::runTask;
using testing::TestCertificate;

constexpr const char* kKey = "scrape-test-key";
// The answer set up for the detail route has no product id, so the id of the stored record is
// derived from this address.
const std::string kListing = "https://www.tiktok.com/view/product/77";

// The product-data service on loopback under its real name: every path checks the key and the
// region, and answers what the test put under the path.
class ProductRoutesTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  TestCertificate certificate = TestCertificate::issuedFor({kProductServiceHost});
  std::map<std::string, std::string> answers;
  std::vector<std::map<std::string, std::string>> queries;  // of every request, in order
  // Members are built in the order they are declared and destroyed in reverse. The server has to
  // come after the certificate it needs and the two containers its handler uses, so that they
  // outlive it.
  FakeHttpServer service{[this](const FakeRequest& request) { return answer(request); }, certificate};
  std::shared_ptr<MobileKorvel> library;

  FakeResponse answer(const FakeRequest& request) {
    std::map<std::string, std::string> query;
    for (const auto& [key, value] : QUrlQuery(QString::fromUtf8(request.query)).queryItems(QUrl::FullyDecoded))
      query[key.toStdString()] = value.toStdString();
    // Recorded before any check, so refused requests count too. The copy must also be taken before
    // the region lookup below, because operator[] adds an empty region to a query that lacks one.
    queries.push_back(query);
    // A wrong key or region gives 401 and a path without an answer gives 404, so a route that
    // sends the wrong thing fails instead of reading good data.
    if (request.header("x-api-key") != kKey || query["region"] != "US") return FakeResponse::json("{}", 401);
    auto found = answers.find(request.path.toStdString());
    return found == answers.end() ? FakeResponse::json("{}", 404) : FakeResponse::json(found->second);
  }

  void SetUp() override {
    HttpClientOptions options;
    options.trustedRootPem = certificate.authorityPem;
    // Connections meant for port 443 of the service go to the local port, while the name stays the
    // same, so the certificate issued for that name still matches.
    options.connectTo = {std::string(kProductServiceHost) + ":443:127.0.0.1:" + std::to_string(service.port())};
    // The client options and the reset come before open(), so the library starts from clean state
    // and reaches the local server.
    MobileKorvel::setProviderClientOptionsForTests(options);
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    library->credentials = Json{{"scrape", kKey}};
    answers["/v1/tiktok/shop/search"] = R"({"products":[{"product_id":1,"title":"Mug"}],"has_more":false})";
    answers["/v1/tiktok/shop/products"] = R"({"products":[],"shopInfo":{"shop_name":"Acme"}})";
    answers["/v1/tiktok/product"] = R"({"product_base":{"title":"Lamp","images":["https://p16.tiktokcdn.com/a.jpg"]}})";
    answers["/v1/tiktok/profile"] = R"({"user":{"uniqueId":"sample_shop","nickname":"Sample"}})";
  }

  void TearDown() override {
    // The test's own reference goes first, then the shared state. Clearing the options keeps the
    // next test from inheriting the port of a server that has stopped.
    library.reset();
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
  }

  Json route(const std::string& method, const std::string& path, Json body = Json::object(),
             std::optional<KorvelQuery> query = std::nullopt) {
    return runTask(MobileKorvelProbe::route(*library, method, path, std::move(body), std::move(query)));
  }
  // An accepted call gives nullopt, so a test that expects a message fails when the route lets the
  // request through.
  std::optional<std::string> refusal(const std::string& method, const std::string& path, Json body = Json::object(),
                                     std::optional<KorvelQuery> query = std::nullopt) {
    try {
      route(method, path, std::move(body), std::move(query));
      return std::nullopt;
    } catch (const ApiException& e) {
      return e.message();
    }
  }
  const Json& products() const { return library->section(device_section::kProducts); }

  // Counts the commits that reach the store.
  int commits = 0;
  // Counting starts at this call, so commits made during set-up are left out. The gate returns at
  // once and holds no commit back.
  void countCommits() {
    std::function<Task<>()> gate = [this]() -> Task<> {
      ++commits;
      co_return;
    };
    MobileKorvelProbe::gateCommits(*library, gate);
  }
};

TEST_F(ProductRoutesTest, SearchPassesTheQueryOnAndReadsThePage) {
  const Json page = route("GET", "/products/search", Json::object(),
                          KorvelQuery{{"query", "lamp"}, {"page", "abc"}, {"region", "GB"}});
  // The page "abc" goes to the service as typed, but the result reads it as 1. The region the
  // caller asks for is replaced by US.
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["products"][0]["id"], "1");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0], (std::map<std::string, std::string>{{"query", "lamp"}, {"page", "abc"}, {"region", "US"}}));
  EXPECT_EQ(route("POST", "/products/search", Json::object(), KorvelQuery{{"page", "3"}})["page"], 3);
}

TEST_F(ProductRoutesTest, StoreSendsTheTrimmedAddressWithItsDefaults) {
  const Json page = route("GET", "/products/store", Json::object(), KorvelQuery{{"url", "  " + kListing + " "}});
  EXPECT_EQ(page["store"], "Acme");
  EXPECT_EQ(page["page"], 1);
  ASSERT_EQ(queries.size(), 1u);
  // An absent cursor is sent as empty text and the order defaults to top. The caller's sort
  // parameter travels as sort_by.
  EXPECT_EQ(queries[0], (std::map<std::string, std::string>{
                            {"url", kListing}, {"cursor", ""}, {"sort_by", "top"}, {"region", "US"}}));
  route("GET", "/products/store", Json::object(), KorvelQuery{{"url", kListing}, {"cursor", "c2"}, {"sort", "new"}});
  EXPECT_EQ(queries[1]["cursor"], "c2");
  EXPECT_EQ(queries[1]["sort_by"], "new");
}

TEST_F(ProductRoutesTest, DetailStoresOneRecordPerListing) {
  countCommits();
  // Taken from the app's clock before the request, as a lower bound for the retrieval time of the
  // record.
  const double before = appClock().epochSeconds();
  const Json first = route("GET", "/products/detail", Json::object(), KorvelQuery{{"url", " " + kListing}});
  EXPECT_EQ(queries.at(0).at("url"), kListing);
  EXPECT_EQ(first["url"], kListing);
  EXPECT_GE(first["retrieved"].get<double>(), before);
  const std::string id = first["id"];
  EXPECT_EQ(id, "listing-" + sha256Hex(kListing).substr(0, 24));
  EXPECT_EQ(products().at(id), first);
  EXPECT_EQ(commits, 1);
  // The same address leads to the same id, so the record is replaced and not added; the second
  // read still commits.
  route("GET", "/products/detail", Json::object(), KorvelQuery{{"url", kListing}});
  EXPECT_EQ(products().size(), 1u);
  EXPECT_EQ(commits, 2);
}

TEST_F(ProductRoutesTest, RefusalsStoreNothing) {
  answers["/v1/tiktok/product"] = R"({"success":false,"product_base":{"title":"Lamp"}})";
  answers["/v1/tiktok/shop/search"] = R"({"success":false})";
  struct Case {
    const char* path;
    KorvelQuery query;
    const char* message;
    // A 0 means the input was refused before anything was sent. A 1 means the request went out and
    // the answer was refused.
    std::size_t requests;  // sent to the service
  };
  const Case cases[] = {
      {"/products/detail", {{"url", "http://www.tiktok.com/view/product/77"}}, product_text::kBadTikTokUrl, 0},
      {"/products/store", {{"url", "https://elsewhere.test/shop"}}, product_text::kBadTikTokUrl, 0},
      {"/products/detail", {{"url", kListing}}, product_text::kNoDetails, 1},
      {"/products/search", {}, product_text::kServiceFailed, 1},
      {"/tiktok/profile", {{"handle", "@"}}, product_text::kHandleRequired, 0},
  };
  for (const Case& c : cases) {
    // Emptied for each row, so the count below belongs to that row alone.
    queries.clear();
    EXPECT_EQ(refusal("GET", c.path, Json::object(), c.query), c.message) << c.path;
    EXPECT_EQ(queries.size(), c.requests) << c.path;
  }
  EXPECT_TRUE(products().empty());
  // A service failure passes through and stores nothing either.
  library->credentials = Json::object();
  EXPECT_EQ(refusal("GET", "/products/detail", Json::object(), KorvelQuery{{"url", kListing}}),
            provider_text::kKeyMissing);
  EXPECT_TRUE(products().empty());
}

TEST_F(ProductRoutesTest, ProfileAsksForTheHandleOfAProfileAddress) {
  const Json profile = route("GET", "/tiktok/profile", Json::object(),
                             KorvelQuery{{"handle", "https://www.tiktok.com/@sample_shop?lang=en"}});
  ASSERT_EQ(queries.size(), 1u);
  // The service gets the bare handle taken out of the address, not the address itself.
  EXPECT_EQ(queries[0], (std::map<std::string, std::string>{{"handle", "sample_shop"}, {"region", "US"}}));
  EXPECT_EQ(profile["handle"], "sample_shop");
  EXPECT_EQ(profile["name"], "Sample");
  EXPECT_TRUE(products().empty());
}

// ---- The product exchange ----

Json shared(const std::string& id, double retrieved, const std::string& title = "Lamp") {
  return Json{{"id", id},
              {"title", title},
              {"url", kListing},
              {"references", {"https://p16.tiktokcdn.com/a.jpg"}},
              {"variants", Json::array()},
              {"retrieved", retrieved}};
}

TEST_F(ProductRoutesTest, ReadingASharedProduct) {
  EXPECT_EQ(refusal("GET", "/network/products/nope"), product_text::kSharedNotFound);
  // Written straight into the section, past the exchange, so it can hold keys and values the
  // exchange would drop or refuse. The id has a blank to show that %20 in the path is decoded
  // before the lookup.
  library->mutableSection(device_section::kProducts)["a b"] = shared("a b", 1);
  library->mutableSection(device_section::kProducts)["a b"]["private"] = "not shared";
  const Json read = route("GET", "/network/products/a%20b");
  EXPECT_EQ(read["product"]["id"], "a b");
  EXPECT_FALSE(read["product"].contains("private"));
  // A stored record the gate refuses is not handed out.
  library->mutableSection(device_section::kProducts)["http"] = shared("http", 1);
  library->mutableSection(device_section::kProducts)["http"]["thumbnail"] = "http://p16.tiktokcdn.com/a.jpg";
  EXPECT_EQ(refusal("GET", "/network/products/http"), product_text::kSharedPhotoHost);
}

TEST_F(ProductRoutesTest, ExchangeStoresChangesOnlyAndKeepsTheNewerRecord) {
  countCommits();
  const Json stored = route("POST", "/network/products", Json{{"product", shared("p1", 100)}});
  EXPECT_EQ(stored["unchanged"], false);
  EXPECT_EQ(stored["id"], "p1");
  EXPECT_EQ(commits, 1);
  // The same record again is recognised as equal and causes no commit, so the count stays at 1.
  EXPECT_EQ(route("POST", "/network/products", Json{{"product", shared("p1", 100)}})["unchanged"], true);
  EXPECT_EQ(commits, 1);

  // An older record yields to the stored one and writes nothing.
  const Json older = route("POST", "/network/products", Json{{"product", shared("p1", 50, "Old")}});
  EXPECT_EQ(older["unchanged"], true);
  EXPECT_EQ(older["product"]["title"], "Lamp");
  EXPECT_EQ(commits, 1);

  // A refused record stores nothing.
  Json bad = shared("p2", 1);
  bad["references"] = Json::array();
  EXPECT_EQ(refusal("POST", "/network/products", Json{{"product", bad}}), product_text::kSharedLists);
  EXPECT_FALSE(products().contains("p2"));
}

TEST_F(ProductRoutesTest, AFarFutureDateCountsAsAnHourAhead) {
  const double now = appClock().epochSeconds();
  // Stored from a peer whose clock ran years ahead.
  library->mutableSection(device_section::kProducts)["p1"] = shared("p1", now + 1e8, "Stale");
  // 4,000 seconds is also past the hour, so both dates count as now + 3,600. On that tie the
  // incoming record wins.
  const Json fresh = route("POST", "/network/products", Json{{"product", shared("p1", now + 4000, "Fresh")}});
  EXPECT_EQ(fresh["unchanged"], false);
  EXPECT_EQ(products()["p1"]["title"], "Fresh");
  const double kept = products()["p1"]["retrieved"].get<double>();
  // The stored date is the capped one. The route reads the clock somewhere between the two
  // readings used here, hence a range and not one exact value.
  EXPECT_GE(kept, now + 3600);
  EXPECT_LE(kept, appClock().epochSeconds() + 3600);
}

}  // namespace
}  // namespace korvel
