/*
 * Runs library->provider() end to end against loopback HTTPS servers and checks three things: the
 * request that went over the wire, the result or failure the caller got, and the traces left in
 * diagnostics and receipt files. The base fixture points the HTTP client at those servers before
 * it opens the library in a temporary directory, and its teardown searches what was recorded for
 * the key. Tests set a server's handler, run a call, then read that server's request log and
 * connection count. A derived fixture puts in a fake app clock, so long time limits pass at once.
 * The closing test uses no server and hands exceptions straight to the classifying functions.
 */
#include "device_backend/provider_calls.h"

#include "base/file_system_exception.h"
#include "base/format_exception.h"
#include "base/http_client.h"
#include "device_backend/background_leases.h"
#include "device_backend/mobile_korvel.h"
#include "linking/korvel_diagnostics.h"
#include "overlay/planning/gemini_text.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"
#include "support/refused_port.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;
using testing::TestCertificate;

// Recognisable, so a leak shows in any text it could reach.
constexpr const char* kKey = "KEY-must-not-leak-7f3a9c";
const std::string kTextPath = "/v1beta/models/gemini-3.8-flash:generateContent";
// Goes with imageBody(); failures of that pair speak of a confirmed image, those of kTextPath with
// textBody() of a confirmed text result.
const std::string kImagePath = "/v1beta/models/gemini-nano-banana-3:generateContent";
// Relative to the library's directory, and inside receipts/p1, the folder TearDown() searches for
// the key.
const std::string kReceipt = "receipts/p1/s1-j1-image-response.json";

// The request starts in the instructions/input/text.format shape and GeminiText::request turns it
// into the body to post, so the tests send what the real converter produces.
Json textBody() {
  const Json request{{"model", "gemini-3.8-flash"},
                     {"instructions", "Plan."},
                     {"input", Json::array({Json{{"role", "user"},
                                                 {"content", Json::array({Json{{"type", "input_text"}, {"text", "Go"}}})}}})},
                     {"text", {{"format", {{"type", "json_schema"}, {"name", "product_scenarios"}, {"strict", true},
                                           {"schema", {{"type", "object"}}}}}}}};
  return GeminiText::request(request, "gemini-3.8-flash");
}

Json imageBody() {
  return Json{{"contents", Json::array({Json{{"role", "user"}, {"parts", Json::array({Json{{"text", "a bottle"}}})}}})}};
}

// The defaults pass the OpenAI gate. Changing just one argument gives a body that is wrong in that
// respect alone, as the gate test needs.
Json openAiBody(const char* model = kOpenAiTextModel, const char* name = kTextArrowsSchemaName) {
  return Json{{"model", model}, {"input", Json::array()}, {"text", {{"format", {{"name", name}}}}}};
}

// Three loopback HTTPS fakes for the services' real host names (and one more host for redirects),
// reached through connect-to entries, with a certificate for those names from a test authority.
class ProviderCallTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the platform is in place before
  // the servers and the library and outlives them.
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  // Must stay above the servers, whose initialisers use it. It names elsewhere.test too, so a
  // followed redirect would not be stopped by a certificate error.
  TestCertificate certificate =
      TestCertificate::issuedFor({kGeminiHost, kOpenAiHost, kProductServiceHost, "elsewhere.test"});
  FakeHttpServer gemini{[](const FakeRequest&) { return FakeResponse::json(R"({"ok":1})"); }, certificate};
  FakeHttpServer openai{[](const FakeRequest&) { return FakeResponse::json(R"({"ok":1})"); }, certificate};
  FakeHttpServer product{[](const FakeRequest&) { return FakeResponse::json(R"({"ok":1})"); }, certificate};
  FakeHttpServer elsewhere{[](const FakeRequest&) { return FakeResponse::json(R"({"ok":1})"); }, certificate};
  // The same object is handed to BackgroundGeneration, so a test can ask it directly whether a
  // lease is held.
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  std::shared_ptr<MobileKorvel> library;
  std::vector<std::string> messages;  // every failure text seen, searched for the key

  void SetUp() override { useGeminiPort(gemini.port()); }

  // Sends the Gemini name to the given port and reopens the library. The client options and the
  // coordinator are set before open(), and the old library is let go before the reset. A test may
  // call this again midway, as the refused-connection test does to swap the port.
  void useGeminiPort(quint16 geminiPort) {
    HttpClientOptions options;
    options.trustedRootPem = certificate.authorityPem;
    // Each entry reads name:port:target address:target port. A call still asks for port 443 of the
    // service's own name, but the connection lands on the fake's port on 127.0.0.1.
    options.connectTo = {
        std::string(kGeminiHost) + ":443:127.0.0.1:" + std::to_string(geminiPort),
        std::string(kOpenAiHost) + ":443:127.0.0.1:" + std::to_string(openai.port()),
        std::string(kProductServiceHost) + ":443:127.0.0.1:" + std::to_string(product.port()),
        "elsewhere.test:443:127.0.0.1:" + std::to_string(elsewhere.port()),
    };
    MobileKorvel::setProviderClientOptionsForTests(options);
    BackgroundGeneration::overrideCoordinator(coordinator);
    library.reset();
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    // One key serves all three entries, so a single search finds a leak from whichever service.
    // The product service reads its key from "scrape".
    library->credentials = Json{{"gemini", kKey}, {"openai", kKey}, {"scrape", kKey}};
  }

  // Runs after each test of the fixture, so every scenario here is also a leak check. The searches
  // come before the library and the overrides are taken down.
  void TearDown() override {
    for (const Json& event : KorvelDiagnostics::current()->entries()) {
      EXPECT_EQ(event.dump().find(kKey), std::string::npos) << event.dump();
    }
    for (const std::string& message : messages) EXPECT_EQ(message.find(kKey), std::string::npos) << message;
    QDir receipts(dir.path() + "/receipts");
    // A missing folder gives an empty list, so tests that store no receipt pass straight through.
    for (const QFileInfo& info : QDir(dir.path() + "/receipts/p1").entryInfoList(QDir::Files)) {
      QFile file(info.absoluteFilePath());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_FALSE(file.readAll().contains(kKey));
    }
    library.reset();
    MobileKorvel::resetForTests();
    // The options and the coordinator were set through static functions and would otherwise carry
    // over into the next test.
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }

  // Counts the redirect host as well, so a zero means that none of the four servers was reached.
  int connections() const { return gemini.connections() + openai.connections() + product.connections() + elsewhere.connections(); }

  // Takes the receipt before the query, while provider() takes the query before the receipt; keep
  // the swap in mind when adding arguments.
  Task<Json> call(std::string host, std::string path, std::optional<Json> body,
                  std::optional<std::string> receipt = std::nullopt, std::optional<KorvelQuery> query = std::nullopt) {
    return library->provider(std::move(host), std::move(path), std::move(body), std::move(query), std::move(receipt));
  }

  // The failure of a finished call: its message, and its status code (-1 for none).
  std::pair<std::string, int> failure(Task<Json> task) {
    // An empty message with 0 stands for a call that succeeded. It equals neither a real status
    // nor the -1 of a failure without one, so an unexpected success fails the comparison.
    // Exceptions other than ApiException pass through and fail the test.
    try {
      runTask(std::move(task));
      return {"", 0};
    } catch (const ApiException& e) {
      // Kept for TearDown(), which searches it for the key.
      messages.push_back(e.message());
      return {e.message(), e.statusCode().value_or(-1)};
    }
  }

  // The newest diagnostics entry as a copy, or a null Json when nothing has been recorded.
  Json lastEvent() const {
    const auto& events = KorvelDiagnostics::current()->entries();
    return events.empty() ? Json() : events.back();
  }
};

// The lease is read inside the server's handler, a moment that surely falls within the call, and
// again after runTask() has returned.
TEST_F(ProviderCallTest, AGeminiTextCallPostsWithItsKeyUnderALeaseHeldOnlyWhileItRuns) {
  bool leasedDuringCall = false;
  gemini.setHandler([&](const FakeRequest&) {
    leasedDuringCall = coordinator->hasLocalProcessingLease();
    return FakeResponse::json(R"({"candidates":[]})");
  });
  const Json body = textBody();
  EXPECT_EQ(runTask(call(kGeminiHost, kTextPath, body)), Json::parse(R"({"candidates":[]})"));
  ASSERT_EQ(gemini.requests().size(), 1u);
  const FakeRequest& sent = gemini.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, QByteArray::fromStdString(kTextPath));
  EXPECT_EQ(sent.header("x-goog-api-key"), kKey);
  EXPECT_EQ(sent.header("content-type"), "application/json");
  // The key travels in x-goog-api-key alone; the bearer header belongs to OpenAI calls.
  EXPECT_TRUE(sent.header("authorization").isEmpty());
  EXPECT_EQ(Json::parse(sent.body.toStdString()), body);
  EXPECT_TRUE(leasedDuringCall);
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());

  // The same check for a call that throws: the lease has to be given back on failure too.
  gemini.setHandler([&](const FakeRequest&) {
    leasedDuringCall = coordinator->hasLocalProcessingLease();
    return FakeResponse::json("{}", 500);
  });
  // Cleared so that the true left by the first call cannot satisfy the check below.
  leasedDuringCall = false;
  EXPECT_EQ(failure(call(kGeminiHost, kTextPath, body)).second, 500);
  EXPECT_TRUE(leasedDuringCall);
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());

  // Product lookups and OpenAI's own headers.
  bool leasedDuringLookup = true;
  // The flag starts as true, so the expectation of false also proves that this handler ran.
  product.setHandler([&](const FakeRequest&) {
    leasedDuringLookup = coordinator->hasLocalProcessingLease();
    return FakeResponse::json("[1]");
  });
  EXPECT_EQ(runTask(call(kProductServiceHost, "/v1/tiktok/shop/search", std::nullopt, std::nullopt,
                         KorvelQuery{{"query", "red & blue"}, {"page", "2"}})),
            Json::array({1}));
  EXPECT_FALSE(leasedDuringLookup);
  EXPECT_EQ(product.requests()[0].method, "GET");
  // Parameters keep the order they were given in, and values are percent-encoded: "red & blue"
  // becomes red%20%26%20blue. A bare & would end the value early and start another parameter.
  EXPECT_EQ(product.requests()[0].target, "/v1/tiktok/shop/search?query=red%20%26%20blue&page=2");
  EXPECT_EQ(product.requests()[0].header("x-api-key"), kKey);
  runTask(call(kOpenAiHost, kOpenAiResponsesPath, openAiBody()));
  EXPECT_EQ(openai.requests()[0].header("authorization"), QByteArray("Bearer ") + kKey);
  EXPECT_EQ(openai.requests()[0].header("content-type"), "application/json");
}

TEST_F(ProviderCallTest, OnlyStatus200SucceedsAndRedirectsAreNotFollowed) {
  // A case without a body is a product lookup. A status of -1 means the exception carries no
  // status code, as failure() reports it.
  struct Case {
    const char* name;
    FakeHttpServer* server;
    std::string host;
    std::optional<Json> body;
    FakeResponse reply;
    std::string message;
    int status;
  };
  // The target has a running server, a connect-to entry and a matching certificate, so a client
  // that followed the redirect would get through and be counted. That gives the zero at the end
  // its meaning.
  FakeResponse redirect = FakeResponse::json("{}", 302);
  redirect.reason = "Found";
  redirect.headers.emplace_back("Location", "https://elsewhere.test/v1beta/models/x:generateContent");
  FakeResponse noContent = FakeResponse::json("", 204);
  noContent.reason = "No Content";
  const std::string general = ". Check API access, billing and limits. No automatic retry was made.";
  // 402 is treated by host: the product service gets a billing text of its own and no status,
  // while Gemini gets the general text and keeps 402. The 201 and 204 rows show that other 2xx
  // replies count as failures as well.
  const Case cases[] = {
      {"product 402", &product, kProductServiceHost, std::nullopt, FakeResponse::json("{}", 402),
       provider_text::kProductBilling, -1},
      {"Gemini 402", &gemini, kGeminiHost, textBody(), FakeResponse::json("{}", 402), "Gemini returned HTTP 402" + general,
       402},
      {"created", &gemini, kGeminiHost, textBody(), FakeResponse::json("{}", 201), "Gemini returned HTTP 201" + general,
       201},
      {"no content", &openai, kOpenAiHost, openAiBody(), noContent, "OpenAI returned HTTP 204" + general, 204},
      {"redirect", &gemini, kGeminiHost, textBody(), redirect, "Gemini returned HTTP 302" + general, 302},
      {"product 500", &product, kProductServiceHost, std::nullopt, FakeResponse::json("{}", 500),
       "Product service returned HTTP 500" + general, 500},
  };
  for (const Case& c : cases) {
    // The handler refers to c, which holds because failure() finishes the call within the same
    // iteration.
    c.server->setHandler([&](const FakeRequest&) { return c.reply; });
    // The host decides first, then the body: "product 402" has none, so it asks for
    // /v1/tiktok/product.
    const std::string path = c.host == kOpenAiHost ? kOpenAiResponsesPath : c.body ? kTextPath : "/v1/tiktok/product";
    EXPECT_EQ(failure(call(c.host, path, c.body)), std::make_pair(c.message, c.status)) << c.name;
  }
  EXPECT_EQ(elsewhere.connections(), 0);
}

// Every refusal is an ApiException without a status, since no reply was received.
TEST_F(ProviderCallTest, GatesRefuseBeforeAnyKeyIsReadOrConnectionOpened) {
  struct Case {
    const char* name;
    Json credentials;
    std::string host;
    std::string path;
    std::optional<Json> body;
    std::string message;
  };
  const Json keys{{"gemini", kKey}, {"openai", kKey}, {"scrape", kKey}};
  // The second row breaks two rules at once, a wrong path and no credentials, and expects the
  // path's message. This pins the order: what may be sent to OpenAI is decided before the key is
  // looked up. A missing, an empty and a null key all give the same message.
  const Case cases[] = {
      {"unknown host", keys, "elsewhere.test", kTextPath, textBody(), provider_text::kHostDisabled},
      {"OpenAI other path, no key", Json::object(), kOpenAiHost, "/v1/chat/completions", openAiBody(),
       provider_text::kOpenAiOnlyTextArrows},
      {"OpenAI other model", keys, kOpenAiHost, kOpenAiResponsesPath, openAiBody("gpt-5"),
       provider_text::kOpenAiOnlyTextArrows},
      {"OpenAI other schema", keys, kOpenAiHost, kOpenAiResponsesPath, openAiBody(kOpenAiTextModel, "slideshow_copy"),
       provider_text::kOpenAiOnlyTextArrows},
      {"OpenAI without a body", keys, kOpenAiHost, kOpenAiResponsesPath, std::nullopt,
       provider_text::kOpenAiOnlyTextArrows},
      {"missing key", Json{{"openai", kKey}}, kGeminiHost, kTextPath, textBody(), provider_text::kKeyMissing},
      {"empty key", Json{{"gemini", ""}}, kGeminiHost, kTextPath, textBody(), provider_text::kKeyMissing},
      {"null key", Json{{"scrape", nullptr}}, kProductServiceHost, "/v1/tiktok/profile", std::nullopt,
       provider_text::kKeyMissing},
  };
  for (const Case& c : cases) {
    // Replaced on the open library, with no reopening, so the next call has to read the current
    // value.
    library->credentials = c.credentials;
    EXPECT_EQ(failure(call(c.host, c.path, c.body)), std::make_pair(c.message, -1)) << c.name;
  }
  // Checked once after the loop, so it covers all the cases together.
  EXPECT_EQ(connections(), 0);
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());
}

// An image reply may have been paid for, so its bytes are stored under the receipt even when they
// cannot be used. A later call with the same receipt answers from that file and ends the same way,
// without reaching the server.
TEST_F(ProviderCallTest, AnUnusableImageReplyIsKeptUnderItsReceiptAndReplayedWithoutANewCall) {
  const QByteArray paid = "<html>not json</html>";
  gemini.setHandler([&](const FakeRequest&) {
    FakeResponse r = FakeResponse::json("");
    r.body = paid;
    return r;
  });
  // Gives decodeFailure() for an UnusableImageResponse and nullopt for success or another
  // exception. Comparing with true therefore checks the type and the flag together.
  auto unusable = [](Task<Json> task) -> std::optional<bool> {
    try {
      runTask(std::move(task));
    } catch (const UnusableImageResponse& e) {
      return e.decodeFailure();
    } catch (...) {
    }
    return std::nullopt;
  };
  EXPECT_EQ(unusable(call(kGeminiHost, kImagePath, imageBody(), kReceipt)), true);
  QFile stored(library->responseFile(kReceipt));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  // The file holds the reply byte for byte, not a re-encoded form; a replay can then fail just as
  // the first call did.
  EXPECT_EQ(stored.readAll(), paid);
  // Once the reply is stored, no companion file with the .pending suffix may remain.
  EXPECT_FALSE(QFile::exists(library->responseFile(kReceipt) + ".pending"));
  EXPECT_EQ(gemini.connections(), 1);

  // The stored reply is found before the key and host gates apply. An empty key and a host that
  // would otherwise be refused both still replay it.
  library->credentials = Json{{"gemini", ""}};
  EXPECT_EQ(unusable(call(kGeminiHost, kImagePath, imageBody(), kReceipt)), true);
  EXPECT_EQ(unusable(call("retired.example", kImagePath, imageBody(), kReceipt)), true);
  EXPECT_EQ(gemini.connections(), 1);
  EXPECT_EQ(connections(), 1);

  // A good reply replaces nothing it should not: stored raw, returned decoded, replayed the same.
  library->credentials = Json{{"gemini", kKey}};
  const QByteArray good = R"({"candidates":[{"content":{"parts":[]}}]})";
  gemini.setHandler([&](const FakeRequest&) {
    FakeResponse r = FakeResponse::json("");
    r.body = good;
    return r;
  });
  // A fresh receipt is needed, because kReceipt would replay the unusable reply.
  const std::string second = "receipts/p1/s2-j2-image-response.json";
  EXPECT_EQ(runTask(call(kGeminiHost, kImagePath, imageBody(), second)), Json::parse(good.toStdString()));
  EXPECT_EQ(runTask(call(kGeminiHost, kImagePath, imageBody(), second)), Json::parse(good.toStdString()));
  // One connection for the unusable reply and one for the first good call; the repeated call adds
  // none.
  EXPECT_EQ(gemini.connections(), 2);
}

TEST_F(ProviderCallTest, ReceiptPathsFollowTheirPattern) {
  // The accepted form is receipts/folder/name.json, with hyphens and underscores allowed, and it
  // resolves below the library's directory.
  EXPECT_EQ(library->responseFile("receipts/layouts/r-1_a.json"), dir.path() + "/receipts/layouts/r-1_a.json");
  // Each entry breaks the form in one way: a folder too many, a parent folder, a name starting
  // with a dot, another extension, no folder, another root, and the suffix of a pending file.
  for (const char* bad : {"receipts/a/b/c.json", "receipts/../x.json", "receipts/a/..json", "receipts/a/b.txt",
                          "receipts/a.json", "other/a/b.json", "receipts/a/b.json.pending"}) {
    EXPECT_EQ(failure(call(kGeminiHost, kImagePath, imageBody(), std::string(bad))),
              std::make_pair(std::string(provider_text::kInvalidReceipt), -1))
        << bad;
  }
  // A bad receipt is refused before sending, so no reply can be paid for that has nowhere to be
  // stored.
  EXPECT_EQ(connections(), 0);
}

// The request was answered, so it may have been billed. The message therefore tells the user to
// review usage before trying again.
TEST_F(ProviderCallTest, AReplyThatIsNotJsonIsAnUnconfirmedResult) {
  gemini.setHandler([](const FakeRequest&) { return FakeResponse::json("{oops"); });
  product.setHandler([](const FakeRequest&) { return FakeResponse::json("{oops"); });
  try {
    runTask(call(kGeminiHost, kTextPath, textBody()));
    ADD_FAILURE();
  } catch (const MobileProviderFailure& e) {
    EXPECT_EQ(e.message(),
              "Generation ended without a confirmed text result (response_decode). It may have been billed. Review "
              "usage before retrying.");
    EXPECT_EQ(e.transportCode(), "response_decode");
    EXPECT_EQ(e.exceptionKind(), "format");
    // The server replied with a status, yet the failure carries none: the trouble lies in the
    // content.
    EXPECT_FALSE(e.statusCode());
  }
  const Json event = lastEvent();
  EXPECT_EQ(event["event"], "provider.request_failed");
  EXPECT_EQ(event["reason"], "response_decode");
  EXPECT_EQ(event["kind"], "format");
  // The phase field carries the OS error number; a decoding failure has none, so it says
  // unavailable.
  EXPECT_EQ(event["phase"], "os_errno_unavailable");
  EXPECT_EQ(event["method"], "POST");
  EXPECT_EQ(event["executor"], "local");
  // The same broken reply to a product lookup gives the unreachable text instead, with no warning
  // about billing.
  EXPECT_EQ(failure(call(kProductServiceHost, "/v1/tiktok/product", std::nullopt)).first,
            provider_text::kProductUnreachable);
  EXPECT_EQ(lastEvent()["method"], "GET");
}

TEST_F(ProviderCallTest, ARefusedConnectionIsASocketFailureWithItsOsError) {
  // Kept alive for the whole test, so the port goes on refusing while the call is made.
  const testing::RefusedPort refused;
  useGeminiPort(refused.port());
  try {
    runTask(call(kGeminiHost, kImagePath, imageBody()));
    ADD_FAILURE();
  } catch (const MobileProviderFailure& e) {
    // Added by hand because this test catches the exception itself and does not go through
    // failure().
    messages.push_back(e.message());
    EXPECT_EQ(e.message(),
              "Generation ended without a confirmed image (connection_error). It may have been billed. Review usage "
              "before retrying.");
    EXPECT_EQ(e.exceptionKind(), "socket");
    EXPECT_EQ(e.osErrorCode(), ECONNREFUSED);
  }
  EXPECT_EQ(lastEvent()["reason"], "connection_error");
  EXPECT_EQ(lastEvent()["kind"], "socket");
  // On Linux, where ECONNREFUSED is 111, this reads os_errno_111.
  EXPECT_EQ(lastEvent()["phase"], "os_errno_" + std::to_string(ECONNREFUSED));
}

TEST_F(ProviderCallTest, APaidCallGoesOnAConnectionOfItsOwnAndIsNeverSentTwice) {
  // The first call leaves a kept-alive connection; the second POST is read and dropped unanswered.
  int posts = 0;
  // HTTP clients commonly resend by themselves when a reused connection closes before any reply.
  // For a paid call that could mean paying twice, so the handler sets up just that situation.
  gemini.setHandler([&](const FakeRequest&) {
    ++posts;
    return posts == 1 ? FakeResponse::json("{}") : FakeResponse::of(FakeResponse::Action::closeBeforeHeader);
  });
  runTask(call(kGeminiHost, kTextPath, textBody()));
  const auto [message, status] = failure(call(kGeminiHost, kTextPath, textBody()));
  EXPECT_NE(message.find("(connection_error)"), std::string::npos) << message;
  // Gives a resend time to arrive; without the wait the count could be read too early and pass.
  testing::spin(50);
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(gemini.requests().size(), 2u);
  // Two connections for two posts show that the second call did not take over the first one's
  // connection.
  EXPECT_EQ(gemini.connections(), 2);
}

// Time limits run on the app clock: until the head, then again for the body.
class ProviderLimitTest : public ProviderCallTest {
 protected:
  testing::FakeClock clock;
  // Optional, so the fake clock can go in and come out at chosen moments instead of with the
  // fixture's construction.
  std::optional<testing::ScopedAppClock> installed;

  void SetUp() override {
    // The base comes first, so the library is opened before the fake clock is installed.
    // TearDown() undoes this in reverse.
    ProviderCallTest::SetUp();
    installed.emplace(clock);
  }
  void TearDown() override {
    installed.reset();
    ProviderCallTest::TearDown();
  }

  // Lets the loopback exchange reach the point where only time can end it.
  void settle(FakeHttpServer& server, std::size_t requests) {
    // requests is the server's total since the test began, not the number for this call: the
    // second Gemini call waits for 2. The loop gives up after 500 rounds without failing; the
    // checks that follow would show it.
    for (int i = 0; i < 500 && server.requests().size() < requests; ++i) testing::spin(5);
    // The request is logged before the client has taken in the answer, so the client gets some
    // more time.
    testing::spin(100);
  }

  // Stops one second short of the limit and expects the call to be running still, then adds that
  // second and expects a timeout. The limit counts from the clock's present position: 65 s means
  // 64 and then 1. Returns the message, or an empty string if the call ended in some other way.
  std::string expire(PendingTask<Json>& task, std::chrono::seconds limit) {
    clock.advance(limit - std::chrono::seconds(1));
    testing::spin(30);
    EXPECT_FALSE(task.done()) << "ended before " << limit.count() << " s";
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(task.waitDone());
    auto failure = task.errorAs<MobileProviderFailure>();
    if (!failure) return "";
    messages.push_back(failure->message());
    EXPECT_EQ(failure->transportCode(), "timeout");
    EXPECT_EQ(failure->exceptionKind(), "timeout");
    return failure->message();
  }
};

TEST_F(ProviderLimitTest, StalledHeadsAndBodiesEndAtTheirLimits) {
  const std::string textTimeout =
      "Generation ended without a confirmed text result (timeout). It may have been billed. Review usage before "
      "retrying.";
  // No head is sent at all, so the limit on waiting for the head is the one that ends these calls.
  gemini.setHandler([](const FakeRequest&) { return FakeResponse::of(FakeResponse::Action::stall); });
  {
    // PendingTask keeps the call running while the test moves the clock; runTask() would wait for
    // an end that cannot come.
    PendingTask<Json> task(call(kGeminiHost, kTextPath, textBody()));
    settle(gemini, 1);
    EXPECT_EQ(expire(task, kStructuredLimit), textTimeout);
  }
  {
    PendingTask<Json> task(call(kGeminiHost, kImagePath, imageBody()));
    settle(gemini, 2);
    EXPECT_EQ(expire(task, kImageLimit),
              "Generation ended without a confirmed image (timeout). It may have been billed. Review usage before "
              "retrying.");
  }
  product.setHandler([](const FakeRequest&) { return FakeResponse::of(FakeResponse::Action::stall); });
  {
    PendingTask<Json> task(call(kProductServiceHost, "/v1/tiktok/product", std::nullopt));
    settle(product, 1);
    EXPECT_EQ(expire(task, kLookupLimit), provider_text::kProductUnreachable);
  }
  // The body gets a limit of its own, counted from the head: a lookup starts its exchange at
  // once, its head arrives 40 s later and its body stalls, so it ends at 105 s, not at 65 s.
  product.setHandler([](const FakeRequest&) {
    // Sends the head and three bytes of the body, then nothing more.
    FakeResponse r = FakeResponse::json(R"({"products":[]})");
    r.sendBodyBytes = 3;
    return r;
  });
  {
    PendingTask<Json> task(call(kProductServiceHost, "/v1/tiktok/shop/products", std::nullopt));
    // Moved before settle(), so these 40 s are spent from the head's limit and the body's limit
    // starts at 40. expire() then goes to 104 and 105. If the first limit were still running, the
    // call would end at 65 and fail the "still running" check.
    clock.advance(std::chrono::seconds(40));
    settle(product, 2);
    EXPECT_FALSE(task.done());
    EXPECT_EQ(expire(task, kLookupLimit), provider_text::kProductUnreachable);
  }
  // Calls ended by a timeout have to give their lease back too.
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());
}

TEST(ProviderFailureDiagnostics, ClassifiesEveryKindOfError) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    Json expected;
  };
  // Code and kind vary apart: an unusable image is of kind api both times, but its code is
  // response_decode or no_image by its flag. An HttpError of kind format is a broken transfer and
  // gives connection_error, while a FormatException is bad content and gives response_decode.
  // os_error_code appears only when there is a usable number: 111 is kept, while 70000 is dropped
  // and the other fields stay.
  const Case cases[] = {
      {"own failure", std::make_exception_ptr(MobileProviderFailure("m", "timeout", "timeout", 4)),
       {{"transport_code", "timeout"}, {"exception_kind", "timeout"}, {"os_error_code", 4}}},
      {"paused", std::make_exception_ptr(BackgroundUnavailable()),
       {{"transport_code", "lifecycle_paused"}, {"exception_kind", "api"}}},
      {"undecodable image", std::make_exception_ptr(UnusableImageResponse(true)),
       {{"transport_code", "response_decode"}, {"exception_kind", "api"}}},
      {"no image", std::make_exception_ptr(UnusableImageResponse(false)),
       {{"transport_code", "no_image"}, {"exception_kind", "api"}}},
      {"status", std::make_exception_ptr(ApiException("x", {.statusCode = 429, .transportFailure = std::nullopt})),
       {{"transport_code", "http_error"}, {"exception_kind", "api"}}},
      {"no status", std::make_exception_ptr(ApiException("x")),
       {{"transport_code", "unconfirmed"}, {"exception_kind", "api"}}},
      {"legacy", std::make_exception_ptr(LegacyAiRequest()),
       {{"transport_code", "unconfirmed"}, {"exception_kind", "api"}}},
      {"time-out", std::make_exception_ptr(HttpError(HttpError::Kind::timeout, "t")),
       {{"transport_code", "timeout"}, {"exception_kind", "timeout"}}},
      {"TLS", std::make_exception_ptr(HttpError(HttpError::Kind::tls, "t")),
       {{"transport_code", "tls_error"}, {"exception_kind", "tls"}}},
      {"refused", std::make_exception_ptr(HttpError(HttpError::Kind::socket, "t", 111)),
       {{"transport_code", "connection_error"}, {"exception_kind", "socket"}, {"os_error_code", 111}}},
      {"OS code out of range", std::make_exception_ptr(HttpError(HttpError::Kind::socket, "t", 70000)),
       {{"transport_code", "connection_error"}, {"exception_kind", "socket"}}},
      {"cut-short body", std::make_exception_ptr(HttpError(HttpError::Kind::format, "t")),
       {{"transport_code", "connection_error"}, {"exception_kind", "http_client"}}},
      {"aborted", std::make_exception_ptr(HttpError(HttpError::Kind::aborted, "t")),
       {{"transport_code", "connection_error"}, {"exception_kind", "http_client"}}},
      {"malformed JSON", std::make_exception_ptr(FormatException("bad")),
       {{"transport_code", "response_decode"}, {"exception_kind", "format"}}},
      {"file system", std::make_exception_ptr(FileSystemException("disk")),
       {{"transport_code", "storage_error"}, {"exception_kind", "filesystem"}}},
      {"anything else", std::make_exception_ptr(std::logic_error("?")),
       {{"transport_code", "unconfirmed"}, {"exception_kind", "unknown"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mobileProviderFailureDiagnostics(c.error), c.expected) << c.name;
    // The category has to equal the transport_code of the full diagnostics, so the two functions
    // cannot drift apart.
    EXPECT_EQ(mobileProviderFailureCategory(c.error), c.expected["transport_code"]) << c.name;
  }
}

}  // namespace
}  // namespace korvel
