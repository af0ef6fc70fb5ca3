/*
 * Follows a shared text from its raw form to an opened product. Link rules pick a product or short
 * link from the text, the resolver follows short links over HTTPS to a loopback server, the import
 * dialog loads the listing, and the share flow puts it into the setup. Fakes stand in for the
 * inbox, the place that shows pages and dialogs, the clock and the host, so time and user choices
 * are set by the test. A pending item stays in the fake inbox until it is acknowledged, so most
 * flow tests check the acknowledged list together with the setup.
 */
#include "creation/product_shares.h"

#include "base/api_exception.h"
#include "base/text_units.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "fake_creation_host.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeClock;
using testing::FakeCreationHost;
using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::TestCertificate;
using testing::runTask;

// ---- Link rules ----

struct LinkCase {
  const char* name;
  QString text;
  QString url;       // empty when picking fails
  QString identity;  // empty when picking fails
  QString failure;   // the message, when it fails
};

// Fills up with spaces to an exact length in UTF-16 units, the unit QString::size counts. units
// must not be smaller than the link's own length.
QString padded(const QString& link, qsizetype units) { return link + QString(units - link.size(), QLatin1Char(' ')); }

// The identity tells whether two links mean the same product. It is the long product number where
// the path has one; otherwise it is the link with its query cut off and a bare "?" left at the
// end.
TEST(SharedLinkRules, PickTheProductLinkAndItsIdentity) {
  const QString product = QStringLiteral("https://www.tiktok.com/view/product/1729123456789012345");
  const QString pdp19 = QStringLiteral("https://shop.tiktok.com/pdp/desk-lamp/1729123456789012345");
  // Nine digits are too few to serve as the product number, so the link is accepted but its
  // identity is the address plus "?".
  const QString pdp9 = QStringLiteral("https://shop.tiktok.com/pdp/desk-lamp/123456789");
  // Accepted as a link, yet its number is not read from the upper-case path, so the identity again
  // falls back to the address.
  const QString upper = QStringLiteral("https://www.tiktok.com/VIEW/PRODUCT/1729123456789012345");
  // Trailing spaces count towards the limit, so one extra space is enough to refuse the text. In
  // the sentence case the full stop and the fragment go while the query stays. A product link wins
  // over a short link that stands before it.
  const LinkCase cases[] = {
      {"exactly the limit", padded(product, kSharedTextLimit), product, "1729123456789012345", {}},
      {"one unit over the limit", padded(product, kSharedTextLimit + 1), {}, {}, share_text::kTooLong},
      {"sentence with full stop, query and fragment",
       QStringLiteral("Look at this lamp: %1?utm_source=copy&lang=en#reviews.").arg(product),
       product + QStringLiteral("?utm_source=copy&lang=en"), "1729123456789012345", {}},
      {"short link before a product link",
       QStringLiteral("https://vm.tiktok.com/ZMabc123/ or %1").arg(pdp19), pdp19, "1729123456789012345", {}},
      {"pdp path with nineteen digits", pdp19, pdp19, "1729123456789012345", {}},
      {"pdp path with nine digits", pdp9, pdp9, pdp9 + "?", {}},
      {"upper-case product path", upper, upper, upper + "?", {}},
      {"short link alone keeps its query", QStringLiteral("“https://vm.tiktok.com/ZMabc123/?k=1”"),
       QStringLiteral("https://vm.tiktok.com/ZMabc123/?k=1"), QStringLiteral("https://vm.tiktok.com/ZMabc123/?"), {}},
      {"explicit port 443", QStringLiteral("https://www.tiktok.com:443/view/product/1729123456789012345"),
       QStringLiteral("https://www.tiktok.com:443/view/product/1729123456789012345"), "1729123456789012345", {}},
      {"plain http", QStringLiteral("http://www.tiktok.com/view/product/1729123456789012345"), {}, {},
       share_text::kNoProductLink},
      {"look-alike host", QStringLiteral("https://www.tiktok.com.shop.example/view/product/1729123456789012345"), {},
       {}, share_text::kNoProductLink},
      {"domain without the dot", QStringLiteral("https://faketiktok.com/view/product/1729123456789012345"), {}, {},
       share_text::kNoProductLink},
      {"user information", QStringLiteral("https://me@www.tiktok.com/view/product/1729123456789012345"), {}, {},
       share_text::kNoProductLink},
      {"port 8443", QStringLiteral("https://www.tiktok.com:8443/view/product/1729123456789012345"), {}, {},
       share_text::kNoProductLink},
      {"a profile link alone", QStringLiteral("https://www.tiktok.com/@desk.finds"), {}, {},
       share_text::kNoProductLink},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failure.isEmpty()) {
      EXPECT_EQ(sharedTikTokProductUrl(c.text), c.url);
      EXPECT_EQ(sharedTikTokProductIdentity(c.text), c.identity);
    } else {
      try {
        sharedTikTokProductUrl(c.text);
        // ADD_FAILURE records the failure without throwing, so the remaining cases still run.
        ADD_FAILURE() << "accepted";
      } catch (const ApiException& e) {
        EXPECT_EQ(qtext(e.message()), c.failure);
      }
    }
  }
}

// ---- The resolver against a loopback HTTPS fake of the trusted domain and both short-link hosts ----

Task<Json> resolveThenNothing(QString url, ShareResolverOptions options) {
  // The resolved link is thrown away, since the caller is interested in a resolver failure, which
  // passes through co_await as an exception. Both parameters are taken by value, so the coroutine
  // frame holds them while it is suspended.
  auto resolving = resolveSharedTikTokUrl(url, options);
  co_await std::move(resolving);
  co_return Json::object();
}

// Member order matters. The server is built from the certificate and its handler reads replies
// through this, so both are declared before it and are destroyed after it.
class ShareResolverTest : public ::testing::Test {
 protected:
  // Covers elsewhere.test as well, so a refusal of that host cannot be put down to a certificate
  // that does not match.
  TestCertificate certificate = TestCertificate::issuedFor({"tiktok.test", "*.tiktok.test", "elsewhere.test"});
  std::map<std::string, FakeResponse> replies;  // host + path -> reply
  FakeHttpServer server{[this](const FakeRequest& request) {
                          // Replies are looked up by host plus path because one server plays all
                          // the hosts. An address without an entry gets a plain 200, not an error.
                          const std::string host = request.header("host").toStdString();
                          auto found = replies.find(host + request.path.toStdString());
                          return found == replies.end() ? FakeResponse::json("{}", 200) : found->second;
                        },
                        certificate};
  FakeClock clock;

  // Built anew for each use because the port is known only from the running server. Connections go
  // to loopback while the URLs keep their test names. The clock is passed as a pointer and has to
  // outlive the resolving task.
  ShareResolverOptions options() {
    ShareResolverOptions o;
    o.hosts.webDomain = "tiktok.test";
    o.hosts.shortLinkHosts = {"vm.tiktok.test", "vt.tiktok.test"};
    o.client.trustedRootPem = certificate.authorityPem;
    o.client.connectTo = {"::127.0.0.1:" + std::to_string(server.port())};
    o.clock = &clock;
    return o;
  }
  // The body is 4096 bytes of filler with no link in it, so the next address can come only from
  // the Location header.
  static FakeResponse redirect(const std::string& to, int status = 302) {
    FakeResponse r;
    r.status = status;
    r.reason = "Found";
    r.headers.emplace_back("Location", QByteArray::fromStdString(to));
    r.body = QByteArray(4096, 'x');
    return r;
  }
  QString resolve(const QString& text) { return runTask(resolveSharedTikTokUrl(text, options())); }
  // Returns a marker text when nothing is thrown, so an unexpected success appears as a readable
  // mismatch in the comparison.
  QString failure(const QString& text) {
    try {
      resolve(text);
      return QStringLiteral("(resolved)");
    } catch (const ApiException& e) {
      return qtext(e.message());
    }
  }
};

TEST_F(ShareResolverTest, FollowsShortLinksToTheProductPage) {
  // A short link that answers 200 instead of redirecting is itself the result.
  replies["vm.tiktok.test/ok"] = FakeResponse::json("<html>", 200);
  EXPECT_EQ(resolve("see https://vm.tiktok.test/ok"), QStringLiteral("https://vm.tiktok.test/ok"));
  ASSERT_EQ(server.requests().size(), 1u);

  // The target keeps its query but loses the "#x" fragment. This also covers status 301 beside the
  // default 302.
  replies["vt.tiktok.test/p"] = redirect("https://www.tiktok.test/view/product/1729123456789012345?src=share#x", 301);
  EXPECT_EQ(resolve("https://vt.tiktok.test/p"),
            QStringLiteral("https://www.tiktok.test/view/product/1729123456789012345?src=share"));
  EXPECT_EQ(server.requests().size(), 2u) << "the product page itself is never requested";

  // A product link needs no request at all.
  EXPECT_EQ(resolve("https://shop.tiktok.test/pdp/lamp/1729123456789012345"),
            QStringLiteral("https://shop.tiktok.test/pdp/lamp/1729123456789012345"));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ShareResolverTest, RefusesChainsLoopsAndOtherPlaces) {
  // Odd steps live on vm and even ones on vt, and each path is new, so the loop check cannot stop
  // the chain first. Requests go to s1 through s6; the answer from s6 points to s7, which is over
  // the limit although a reply for it is ready.
  for (int i = 1; i <= 7; ++i) {
    const char* host = i % 2 ? "vm.tiktok.test" : "vt.tiktok.test";
    const char* next = i % 2 ? "vt.tiktok.test" : "vm.tiktok.test";
    replies[std::string(host) + "/s" + std::to_string(i)] =
        redirect("https://" + std::string(next) + "/s" + std::to_string(i + 1));
  }
  EXPECT_EQ(failure("https://vm.tiktok.test/s1"), share_text::kTooManyRedirects);
  EXPECT_EQ(server.requests().size(), 6u) << "no seventh request";

  // The loop ends after two requests, when the second answer points back to the first address. The
  // other two stop after one, because the target is judged before it is fetched, even when its
  // path looks like a product page.
  struct Case {
    const char* name;
    std::map<std::string, FakeResponse> chain;
    QString start, message;
    std::size_t requests;
  } cases[] = {
      {"a loop", {{"vm.tiktok.test/a", redirect("https://vt.tiktok.test/b")}, {"vt.tiktok.test/b", redirect("https://vm.tiktok.test/a")}},
       "https://vm.tiktok.test/a", share_text::kKeepsRedirecting, 2},
      {"off the domain", {{"vm.tiktok.test/off", redirect("https://elsewhere.test/view/product/1729123456789012345")}},
       "https://vm.tiktok.test/off", share_text::kLeavesTikTok, 1},
      {"a profile page", {{"vm.tiktok.test/pro", redirect("https://www.tiktok.test/@desk.finds")}},
       "https://vm.tiktok.test/pro", share_text::kVideoOrProfile, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps its requests for the whole test, so each case counts from here.
    const std::size_t before = server.requests().size();
    for (const auto& [key, reply] : c.chain) replies[key] = reply;
    EXPECT_EQ(failure(c.start), c.message);
    EXPECT_EQ(server.requests().size() - before, c.requests);
  }
}

TEST_F(ShareResolverTest, AStallFailsAtTheDeadlineAndTheDialogSaysSo) {
  replies["vm.tiktok.test/slow"] = FakeResponse::of(FakeResponse::Action::stall);
  auto resolver = options();
  SharedProductImportState dialog(QStringLiteral("https://vm.tiktok.test/slow"),
                                  [resolver](QString url) { return resolveThenNothing(url, resolver); });
  // Starts the load without waiting for it; runTask would not return, as the reply stalls and the
  // clock moves only by hand.
  PendingTask<void> loading(dialog.load());
  // The request must have reached the server before time is advanced, so that the deadline hits a
  // stalled reply and not a connection still being set up.
  ASSERT_TRUE(testing::spinUntil([&] { return server.requests().size() == 1; }));
  EXPECT_TRUE(dialog.loading());
  EXPECT_EQ(dialog.message(), share_text::kImportLoading);
  // Brackets the deadline: after 14 seconds the load is still running, and the next second, 15 in
  // total, ends it.
  clock.advance(std::chrono::seconds(14));
  testing::processEvents();
  EXPECT_FALSE(loading.done());
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(loading.waitDone());
  EXPECT_FALSE(dialog.loading());
  EXPECT_EQ(dialog.error(), share_text::kCouldNotOpen);
  EXPECT_EQ(dialog.title(), share_text::kImportFailedTitle);
  // The dialog stays open on failure so that it can show its error.
  EXPECT_FALSE(dialog.closed());
}

// ---- The import dialog's loader outcomes ----

Task<Json> answerWith(Json reply) { co_return reply; }

TEST(SharedProductImport, ClosesWithTheWholeReplyOnlyWhenTheListingIsUsable) {
  Json product = {{"id", "1729123456789012345"}, {"title", "Desk lamp"}, {"extra", 1}};
  Json reply = Json::object();
  int calls = 0;
  // reply is captured by reference, so assigning to it between the loads changes what the second
  // one gets. The empty object is refused as incomplete, then the full product closes the dialog.
  SharedProductImportState dialog("https://vm.tiktok.com/x", [&](QString) {
    ++calls;
    return answerWith(reply);
  });
  runTask(dialog.load());
  EXPECT_EQ(dialog.error(), share_text::kIncomplete);
  EXPECT_TRUE(dialog.canRetry());
  reply = product;
  runTask(dialog.load());  // "Try again"
  ASSERT_TRUE(dialog.closed());
  // The "extra" field has to come back as well: the reply is handed on whole, not cut down to the
  // known fields.
  EXPECT_EQ(runTask(dialog.result()), std::optional<Json>(product));
  EXPECT_EQ(calls, 2);
}

// ---- Opening pending shares ----

class FakeInbox final : public ProductShareSource {
 public:
  void start() override {}
  // Hands out a copy and leaves the item pending, so looking at it again gives the same item until
  // it is acknowledged.
  Task<std::optional<SharedProductLink>> peek() override {
    auto item = pending;
    co_return item;
  }
  void acknowledge(QString identifier) override {
    acknowledged.push_back(identifier);
    // Compares identifiers so that acknowledging an older item cannot remove a newer one. The call
    // is recorded either way.
    if (pending && pending->identifier == identifier) pending.reset();
  }
  void dispose() override {}
  std::optional<SharedProductLink> pending;
  std::vector<QString> acknowledged;
};

// Plays the user and the page stack. By default the home is on top and the import dialog loads;
// tests flip the public fields to get the other outcomes.
class FakeSharePlace final : public ProductSharePlace {
 public:
  bool foreground() const override { return true; }
  bool exporting() const override { return false; }
  bool homeOnTop() const override { return onTop; }
  // With closes false the pages stay and onTop is unchanged, which acts out a panel that refuses
  // to close.
  Task<std::optional<bool>> closePages() override {
    ++closeRequests;
    if (closes) onTop = true;
    co_return closes;
  }
  QString currentPageKey() const override { return page; }
  Task<> nextTurn() override { co_return; }
  Task<std::optional<Json>> showSharedProductImport(QString url, SharedProductLoader loader) override {
    imported.push_back(url);
    // Runs while the dialog counts as open, before any load, so a test can change the world under
    // the flow.
    if (duringImport) duringImport();
    if (!load) co_return std::nullopt;
    // The dialog loads once; a failure is followed by "Close".
    auto dialog = std::make_shared<SharedProductImportState>(url, loader);
    auto loading = dialog->load();
    co_await std::move(loading);
    // A successful load has already closed the dialog with its product. After a failure it is
    // closed here, so that result() yields an empty answer.
    if (!dialog->closed()) dialog->close();
    auto answer = dialog->result();
    const std::optional<Json> product = co_await std::move(answer);
    co_return product;
  }
  bool onTop = true;
  bool closes = false;
  int closeRequests = 0;
  bool load = true;
  QString page = QStringLiteral("home");
  std::function<void()> duringImport;
  std::vector<QString> imported;
};

// shares receives plain pointers to host, inbox and place. They are declared before it, so they
// are still alive when it is destroyed.
class ShareFlowTest : public ::testing::Test {
 protected:
  FakeCreationHost host;
  FakeInbox inbox;
  FakeSharePlace place;
  ProductShares shares;
  const QString link = QStringLiteral("https://www.tiktok.com/view/product/1729123456789012345");
  const Json product = {{"id", "1729123456789012345"},
                        {"title", "Desk lamp"},
                        {"references", {"https://img.test/1.jpg"}},
                        {"variants", {{{"id", "v1"}, {"name", "White"}}, {{"id", "v2"}, {"name", "Black"}}}}};

  // The link sits inside a sentence, so the flow has to pick it out of the shared text before
  // importing.
  void SetUp() override {
    shares.attach(&host, &host.starts, &inbox, &place);
    host.replies["GET /products/detail"] = product;
    inbox.pending = SharedProductLink{"share-1", "Found it: " + link};
  }
  void open() { runTask(shares.openPendingProductShare()); }
};

TEST_F(ShareFlowTest, AnImportOpensTheProductStageProductFirst) {
  open();
  ASSERT_EQ(place.imported, std::vector<QString>{link});
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0].body, (Json{{"url", utf8(link)}}));
  const CreationSetup& s = host.s;
  EXPECT_EQ(s.stage, kProductStage);
  EXPECT_EQ(s.product, product);
  EXPECT_EQ(s.searchText, link);
  EXPECT_EQ(s.route, QStringLiteral("Product link"));
  EXPECT_TRUE(s.fromSharedProduct);
  EXPECT_TRUE(productFirstSetup(host));
  // The product has two variants and none is preselected, hence the notice asking for a choice.
  EXPECT_EQ(host.notices, std::vector<QString>{share_text::kChooseVariant});
  EXPECT_EQ(inbox.acknowledged, std::vector<QString>{"share-1"});
  EXPECT_EQ(host.labels, std::vector<QString>{share_text::kOpening});

  // The same product shared again is already open.
  inbox.pending = SharedProductLink{"share-2", "https://shop.tiktok.com/pdp/lamp/1729123456789012345"};
  // Host and path differ from the first link, but both end in the same product number. The
  // identity matches, so no second import starts.
  open();
  EXPECT_EQ(host.notices.back(), share_text::kAlreadyOpen);
  EXPECT_EQ(place.imported.size(), 1u);
}

// Walks through three obstacles in turn: a busy home, a page that will not close and a workspace
// that changes midway. None of them may acknowledge the item, or the share would be lost.
TEST_F(ShareFlowTest, StaysPendingWhileTheHomeCannotOpenIt) {
  host.h.busy = true;
  open();
  host.h.busy = false;
  EXPECT_TRUE(inbox.acknowledged.empty());
  EXPECT_TRUE(place.imported.empty());

  place.onTop = false;  // a panel that refuses to close: one notice per item
  open();
  open();
  // Closing is tried on both attempts, while the notice appears once for this item.
  EXPECT_EQ(place.closeRequests, 2);
  EXPECT_EQ(host.notices, std::vector<QString>{share_text::kReceived});
  EXPECT_TRUE(inbox.pending.has_value());

  // The workspace changes while the import dialog is open: the item is kept.
  place.onTop = true;
  // The dialog then returns no product, as it also does after a failed import. There the item is
  // acknowledged; here the workspace change has to keep it.
  place.duringImport = [&] { host.workspace = QStringLiteral("nas:other"); };
  place.load = false;
  open();
  EXPECT_EQ(host.notices.back(), share_text::kWorkspaceChanged);
  EXPECT_TRUE(inbox.acknowledged.empty());
  EXPECT_FALSE(host.s.product.is_object());
}

TEST_F(ShareFlowTest, KeepCurrentSetupDropsTheItem) {
  host.s.started = true;
  host.s.stage = kProductStage;
  host.s.product = {{"id", "other"}, {"title", "Mug"}};
  // Answers the question before it is asked, so the flow does not wait. Index 0 is the first
  // button, "keep setup". The question comes before the import, so no dialog opens.
  host.answer.complete(0);
  open();
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0].title, share_text::kReplaceTitle);
  EXPECT_EQ(host.questions[0].buttons, (QStringList{share_text::kKeepSetup, share_text::kOpenProduct}));
  EXPECT_EQ(inbox.acknowledged, std::vector<QString>{"share-1"});
  EXPECT_EQ(host.s.product["id"], "other");
  EXPECT_TRUE(place.imported.empty());
}

// A failed import still counts as handled: the item is acknowledged, so it does not come back.
TEST_F(ShareFlowTest, AFailedImportKeepsTheSetupAndTheHandledSetHolds64) {
  host.replies.erase("GET /products/detail");
  open();
  EXPECT_FALSE(host.s.product.is_object()) << "the dialog closed without a product";
  EXPECT_EQ(inbox.acknowledged, std::vector<QString>{"share-1"});

  // share-1 is already in the set from the failed import, so adding 2 to 65 makes 65 entries. The
  // limit of 64 drops the oldest, leaving share-2 in front.
  for (int i = 2; i <= 65; ++i) shares.finishProductShare(QStringLiteral("share-%1").arg(i));
  ASSERT_EQ(shares.handled().size(), kHandledShareLimit);
  EXPECT_EQ(shares.handled().front(), QStringLiteral("share-2"));
  EXPECT_EQ(shares.handled().back(), QStringLiteral("share-65"));

  // A handled item offered again is only acknowledged.
  inbox.pending = SharedProductLink{"share-40", "https://www.tiktok.com/view/product/1729123456789012345"};
  // share-40 is still among the kept 2 to 65. Its link is a valid product link, so only the
  // handled set prevents another import.
  open();
  EXPECT_EQ(inbox.acknowledged.back(), QStringLiteral("share-40"));
  EXPECT_EQ(place.imported.size(), 1u);
}

// First no handler answers on the channel, then one is registered under the same name to play the
// native side. The missing handler must read as "no item" rather than raise an error.
TEST(ProductShareInboxTest, WithoutAHandlerYieldsNothingAndNoError) {
  ChannelMessenger messenger;
  ProductShareInbox inbox(&messenger);
  inbox.start();
  EXPECT_FALSE(runTask(inbox.peek()).has_value());
  inbox.acknowledge("x");
  // acknowledge returns no task to wait for, so pending events are processed to let its call run
  // through.
  testing::processEvents();

  MethodChannel native(QStringLiteral("korvel/product_shares"), &messenger);
  std::vector<QString> calls;
  native.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    calls.push_back(call.method);
    if (call.method == "peek")
      result.success(QVariantMap{{"id", "s1"}, {"text", "https://vm.tiktok.com/x"}});
    else
      result.success();
  });
  const auto item = runTask(inbox.peek());
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->identifier, QStringLiteral("s1"));
  inbox.acknowledge("s1");
  testing::processEvents();
  EXPECT_EQ(calls, (std::vector<QString>{"peek", "acknowledge"}));
  inbox.dispose();
  // The native handler is still registered and would answer with s1, so the empty result comes
  // from the disposed inbox.
  EXPECT_FALSE(runTask(inbox.peek()).has_value());
}

}  // namespace
}  // namespace korvel
