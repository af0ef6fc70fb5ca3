/*
 * Runs a KorvelApi client over loopback sockets against a fake HTTP server, and checks what leaves
 * the client, which error comes back and what is recorded about it. A test sets respond to shape
 * the server's answer, runs the call with runTask or holds it as a PendingTask, then reads the
 * server's request list, its connection count and the shared diagnostics. A failure arrives as an
 * ApiException carrying a text, an optional HTTP status and an optional transport failure kind,
 * which vary independently. Two table tests check the static path rules without a server. Derived
 * fixtures add a fake clock for timeouts and a TLS server for certificate pinning.
 */
#include "api/korvel_api.h"
#include "api/korvel_send.h"

#include "base/api_exception.h"
#include "base/completer.h"
#include "base/format_exception.h"
#include "base/korvel_path.h"
#include "base/listening_sockets.h"
#include "linking/korvel_diagnostics.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"
#include "support/refused_port.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using namespace korvel_texts;
using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;
using Action = FakeResponse::Action;

// The reachability hook must return a Task, so this wraps a ready value in a coroutine that
// finishes without waiting for anything.
Task<bool> answer(bool value) { co_return value; }

// Member order matters here: the initializer of api calls makeApi, which reads diagnostics, and
// asks server for its base, so both must be declared before it. The server's handler calls respond
// through this for each request, so assigning respond in the middle of a test changes the next
// answer.
class KorvelExchangeTest : public ::testing::Test {
 protected:
  // Every client made here carries the token and writes to the fixture's one diagnostics object.
  // The token is what brings the listener and clear-text checks into play, and the shared object
  // lets events() see the failures of a second client too.
  std::shared_ptr<KorvelApi> makeApi(const std::string& base, std::optional<std::string> fingerprint = std::nullopt) {
    KorvelApiOptions options;
    options.base = base;
    options.token = "secret";
    options.fingerprint = std::move(fingerprint);
    options.diagnostics = diagnostics;
    return KorvelApi::create(options);
  }

  // The failure of a call that must fail.
  template <typename T>
  ApiException failureOf(Task<T> task) {
    // Only ApiException is turned into a return value; an exception of another type leaves through
    // runTask and fails the test by itself.
    try {
      runTask(std::move(task));
    } catch (const ApiException& e) {
      return e;
    }
    // ADD_FAILURE does not stop the test, so a value must still be returned; the empty exception
    // lets the caller's comparisons run and fail with their own output.
    ADD_FAILURE() << "the call succeeded";
    return ApiException("");
  }

  // Matches keep the order in which they were recorded, so back() on the result is the newest
  // event of that name.
  std::vector<Json> events(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& e : diagnostics->entries()) {
      if (text(e, "event") == name) out.push_back(e);
    }
    return out;
  }

  testing::ScopedMemoryPlatform platform;
  std::shared_ptr<KorvelDiagnostics> diagnostics = std::make_shared<KorvelDiagnostics>();
  std::function<FakeResponse(const FakeRequest&)> respond = [](const FakeRequest&) { return FakeResponse::json("{}"); };
  FakeHttpServer server{[this](const FakeRequest& r) { return respond(r); }};
  std::shared_ptr<KorvelApi> api = makeApi(server.base());
};

TEST_F(KorvelExchangeTest, RefusalsAndBrokenRepliesGiveTheirTexts) {
  const std::string tooLarge = std::string(kIncompleteOrLarge) + "Korvel response exceeds its size limit.";
  struct Case {
    const char* name;
    std::string path;
    std::function<FakeResponse()> response;
    // The whole text is compared, including cleaning and shortening. A detail of 1000 letters, for
    // example, must come out as 299 letters and an ellipsis, 300 characters together.
    std::string message;
    // Set where the refusal itself came as an HTTP status. A reply that arrived but could not be
    // used, being cut, too deep or too large, has none.
    std::optional<int> status;
    // Set only where the connection broke. Refusals by status and unusable replies leave it empty,
    // so callers can tell the two groups apart.
    std::optional<KorvelTransportFailure> failure;
  } cases[] = {
      {"404 with a detail text", "/projects/p1", [] { return FakeResponse::json(R"({"detail":"Project not found."})", 404); },
       "Project not found.", 404, std::nullopt},
      {"a detail with controls and direction overrides",
       "/projects/p1",
       [] {
         // The newline and the tab each become a space, which gives the two spaces in the expected
         // text. The bell character and the direction marks vanish without leaving one, and
         // nothing remains of the control at the end.
         const Json body = {{"detail", "Project\n\tnot\u0007 found\u202e.cod\u2066\u0085"}};
         return FakeResponse::json(body.dump(), 404);
       },
       "Project  not found.cod", 404, std::nullopt},
      {"a detail of a thousand letters is cut", "/projects/p1",
       [] { return FakeResponse::json(Json{{"detail", std::string(1000, 'x')}}.dump(), 409); },
       std::string(299, 'x') + "\u2026", 409, std::nullopt},
      {"a detail of only controls keeps the status sentence", "/projects/p1",
       [] { return FakeResponse::json(Json{{"detail", "\u202e\r\n"}}.dump(), 400); },
       "Backend returned HTTP 400.", 400, std::nullopt},
      {"a reply nested too deeply", "/projects/p1",
       [] {
         FakeResponse r;
         // The brackets balance, so this is well-formed JSON and only its depth of 50,000 can be
         // the reason for refusing it.
         r.body = QByteArray(50'000, '[') + QByteArray(50'000, ']');
         return r;
       },
       kTooDeepReply, std::nullopt, std::nullopt},
      {"422 with a detail list", "/projects/p1",
       [] { return FakeResponse::json(R"({"detail":[{"loc":["body","name"],"msg":"required"}]})", 422); },
       kInvalidValues, 422, std::nullopt},
      {"500 with an HTML body", "/projects/p1",
       [] {
         FakeResponse r;
         r.status = 500;
         r.headers.emplace_back("Content-Type", "text/html");
         // Nothing in this body can serve as a detail, so the message falls back to the sentence
         // with the status number, and no markup reaches the user.
         r.body = "<html><body>Internal error</body></html>";
         return r;
       },
       "Backend returned HTTP 500.", 500, std::nullopt},
      {"302 is not followed", "/projects/p1",
       [] {
         FakeResponse r;
         r.status = 302;
         // The target is on the same server, so following the redirect would show up as a second
         // request in the count checked below.
         r.headers.emplace_back("Location", "/elsewhere");
         return r;
       },
       "Backend returned HTTP 302.", 302, std::nullopt},
      {"reply that is not JSON", "/projects/p1",
       [] {
         FakeResponse r;
         // The HTTP exchange itself is complete; only the JSON text stops inside a string. That is
         // why the case expects no transport failure.
         r.body = "{\"cut";
         return r;
       },
       kIncompleteReply, std::nullopt, std::nullopt},
      {"view image declared one byte over", "/assets/p1/view/a.webp",
       [] {
         FakeResponse r;
         // One byte more than the 4,194,304 that korvelSizeLimit gives for a view path.
         r.body = QByteArray(4'194'305, 'v');
         return r;
       },
       tooLarge, std::nullopt, std::nullopt},
      {"view image streamed one byte over", "/assets/p1/view/a.webp",
       [] {
         FakeResponse r;
         r.body = QByteArray(4'194'305, 'v');
         // A chunked reply declares no length, so the excess can only be noticed by counting the
         // bytes as they come in.
         r.chunked = true;
         return r;
       },
       tooLarge, std::nullopt, std::nullopt},
      {"closed during the body", "/projects/p1",
       [] {
         FakeResponse r;
         r.body = QByteArray(400, 'b');
         // The header promises 400 bytes and the connection closes after 100, so the client has a
         // valid header and a body that never completes.
         r.sendBodyBytes = 100;
         r.then = FakeResponse::Then::close;
         return r;
       },
       kUnreachable, std::nullopt, KorvelTransportFailure::closedBody},
      {"reset", "/projects/p1/slides", [] { return FakeResponse::of(Action::reset); }, kUnreachable, std::nullopt,
       KorvelTransportFailure::reset},
  };
  for (const auto& c : cases) {
    // The lambda refers to the current case, so respond has to be set anew in each round.
    respond = [&](const FakeRequest&) { return c.response(); };
    // The server's list grows through the whole loop, so each case counts only the requests added
    // since this point.
    const auto before = server.requests().size();
    auto error = failureOf(api->get(c.path));
    EXPECT_EQ(error.message(), c.message) << c.name;
    EXPECT_EQ(error.statusCode(), c.status) << c.name;
    EXPECT_EQ(error.transportFailure(), c.failure) << c.name;
    // Exactly one request also for the body closed halfway. Its path is a stored read, which would
    // be repeated after a close before the header, but once a reply has begun there is no repeat.
    EXPECT_EQ(server.requests().size() - before, 1u) << c.name;
  }
  // Each kind of failure above must also have taken its exchange off the in-flight list.
  EXPECT_EQ(api->inFlightCount(), 0u);
}

TEST_F(KorvelExchangeTest, ReplyOfExactlyTheLimitIsAccepted) {
  respond = [](const FakeRequest&) {
    FakeResponse r;
    // Exactly the limit for view images; one byte more is refused in the table above.
    r.body = QByteArray(4'194'304, 'v');
    r.headers.emplace_back("Content-Type", "image/webp");
    r.headers.emplace_back("X-View-SHA256", "d1");
    return r;
  };
  auto image = runTask(api->viewingBytes("/assets/p1/view/a.webp"));
  EXPECT_EQ(image.bytes.size(), 4'194'304);
  // The digest is handed on as the header gave it; "d1" is plainly no real SHA-256, and the call
  // still succeeds.
  EXPECT_EQ(image.digest, "d1");

  respond = [](const FakeRequest&) {
    FakeResponse r;
    // Unlike the accepted reply, this one has another image type, no digest header and no bytes
    // set.
    r.headers.emplace_back("Content-Type", "image/png");
    return r;
  };
  EXPECT_THROW(
      {
        try {
          runTask(api->viewingBytes("/assets/p1/view/a.webp"));
        } catch (const FormatException& e) {
          // EXPECT_THROW checks only the type, so the text is compared here and the exception
          // thrown on for the macro to see.
          EXPECT_STREQ(e.what(), kViewingFormat);
          throw;
        }
      },
      FormatException);
}

TEST_F(KorvelExchangeTest, SocketErrorsAreRecordedAndWritesNeverRepeated) {
  respond = [](const FakeRequest&) { return FakeResponse::of(Action::reset); };
  auto error = failureOf(api->post("/projects/p1/generate", Json{{"name", "x"}}));
  // The reset has its own failure kind, while the refused connection further down counts as the
  // general socket kind, although both are recorded as transport.socket.
  EXPECT_EQ(error.transportFailure(), KorvelTransportFailure::reset);
  EXPECT_EQ(server.requests().size(), 1u);
  auto recorded = events("transport.socket");
  ASSERT_EQ(recorded.size(), 1u);
  // The time differs on each run, so it is copied from the entry itself. Comparing the full dumps
  // means that any additional field fails the test: the entry names the phase "project" and must
  // not grow to hold the path or the body.
  EXPECT_EQ(recorded[0].dump(), Json({{"time", recorded[0]["time"]},
                                      {"event", "transport.socket"},
                                      {"method", "POST"},
                                      {"phase", "project"},
                                      {"reason", "errno_104"},
                                      {"kind", "request"}})
                                    .dump());

  const testing::RefusedPort port;
  auto refused = makeApi(port.base());
  error = failureOf(refused->get("/health"));
  EXPECT_EQ(error.transportFailure(), KorvelTransportFailure::socket);
  EXPECT_EQ(error.message(), kUnreachable);
  // The list already holds the reset from the first half, so back() picks out the refused
  // connection. A GET of a stored path is labelled "saved_read", where the POST above was
  // "request".
  EXPECT_EQ(text(events("transport.socket").back(), "kind"), "saved_read");
  // On Linux 111 is ECONNREFUSED, as 104 above is ECONNRESET.
  EXPECT_EQ(text(events("transport.socket").back(), "reason"), "errno_111");
}

TEST_F(KorvelExchangeTest, UnreachableTextFollowsWhereTheClientPoints) {
  // The connection is refused in the same way in each case, so only the two client settings can
  // change the text: a "cloud:" workspace gives the cloud text, a "nas:" one the NAS text, and
  // none the general text.
  struct Case {
    std::optional<std::string> workspace;
    bool remote;
    const char* message;
  } cases[] = {
      {"cloud:acc1", true, kCloudUnreachable},
      {"nas:n1|ff", true, kNasUnreachable},
      {std::nullopt, false, kUnreachable},
  };
  for (const auto& c : cases) {
    const testing::RefusedPort port;
    auto client = makeApi(port.base());
    client->workspace = c.workspace;
    client->remoteWorkspace = c.remote;
    EXPECT_EQ(failureOf(client->post("/projects", Json::object())).message(), c.message);
  }
}

TEST_F(KorvelExchangeTest, StoredReadClosedBeforeTheHeaderIsRepeatedOnceOnANewConnection) {
  respond = [this](const FakeRequest&) {
    // The handler runs when the request is already in the list, so a size of 1 means the first
    // request. That one is dropped and the repeat gets a proper answer.
    if (server.requests().size() == 1) return FakeResponse::of(Action::closeBeforeHeader);
    return FakeResponse::json(R"({"ok":true})");
  };
  EXPECT_EQ(runTask(api->get("/config")), (Json{{"ok", true}}));
  EXPECT_EQ(server.requests().size(), 2u);
  // Two requests over two connections: the repeat must not go out on a connection that may have
  // died like the first.
  EXPECT_EQ(server.connections(), 2);
  auto recorded = events("transport.client");
  // Although the caller sees a success, the failed first exchange is still recorded, and the
  // successful repeat adds nothing. "initial" marks the first attempt, as "recovery" marks a
  // repeat.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(text(recorded[0], "reason"), "closed_header");
  EXPECT_EQ(text(recorded[0], "kind"), "initial");
  EXPECT_EQ(text(recorded[0], "phase"), "config");
  EXPECT_EQ(api->inFlightCount(), 0u);
}

TEST_F(KorvelExchangeTest, CancellingReachesTheRepeatWhereverItIs) {
  // Cancelled while the repeat waits at the server: the repeat's own signal ends it.
  respond = [this](const FakeRequest&) {
    // The first request is dropped to provoke the repeat, and the repeat is then left without an
    // answer.
    return FakeResponse::of(server.requests().size() == 1 ? Action::closeBeforeHeader : Action::stall);
  };
  PendingTask<Json> waiting(api->get("/config"));
  // The loop ends after 200 rounds even if the repeat never comes, so the assertion below reports
  // the problem instead of the test hanging.
  for (int i = 0; i < 200 && server.requests().size() < 2; ++i) testing::spin(5);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(api->inFlightCount(), 2u);  // the first exchange and its repeat
  api->cancelReadRequests({"/config"});
  // There is no waiting between the cancel and this check: the call has to be finished by the time
  // cancelReadRequests returns.
  ASSERT_TRUE(waiting.done());
  EXPECT_EQ(waiting.errorAs<ApiException>()->transportFailure(), KorvelTransportFailure::cancelled);

  // Cancelled before the repeat passed its guards: it fails without sending.
  respond = [](const FakeRequest&) { return FakeResponse::of(Action::closeBeforeHeader); };
  Completer<bool> gate;
  int asked = 0;
  // The hook is asked once for each exchange. The first gets its yes at once; the second, for the
  // repeat, hangs on the gate, which holds the repeat at a point before anything is sent.
  api->reachabilityHook = [&](std::string) { return ++asked == 1 ? answer(true) : gate.wait(); };
  PendingTask<Json> guarded(api->get("/config"));
  for (int i = 0; i < 200 && asked < 2; ++i) testing::spin(5);
  ASSERT_EQ(asked, 2);
  api->cancelReadRequests({"/config"});
  // The hook now says yes, but the cancel came first, so the repeat must notice it after this wait
  // and give up.
  gate.complete(true);
  ASSERT_TRUE(guarded.waitDone());
  EXPECT_EQ(guarded.errorAs<ApiException>()->message(), kReadCanceled);
  // Two requests from the first half and one here; the guarded repeat would have been the fourth.
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(api->inFlightCount(), 0u);
}

TEST_F(KorvelExchangeTest, OnlyStoredReadsAreRepeated) {
  respond = [](const FakeRequest&) { return FakeResponse::of(Action::closeBeforeHeader); };
  struct Case {
    const char* method;
    const char* path;
    // How many requests the server must see for one call: 2 means one attempt and one repeat,
    // which also fails here.
    std::size_t requests;
  } cases[] = {
      {"GET", "/projects/", 1},  // the trailing "/" makes it no stored read
      {"POST", "/config", 1},
      {"GET", "/config", 2},  // repeated once, and the repeat is never repeated
  };
  for (const auto& c : cases) {
    const auto before = server.requests().size();
    auto error = failureOf(api->wireRequest(c.method, c.path));
    // The caller gets the same failure whether or not a repeat was made, so only the request count
    // tells the cases apart.
    EXPECT_EQ(error.transportFailure(), KorvelTransportFailure::closedHeader) << c.path;
    EXPECT_EQ(error.message(), kUnreachable) << c.path;
    EXPECT_EQ(server.requests().size() - before, c.requests) << c.method << " " << c.path;
  }
  // The last case was the repeated GET, so the newest event belongs to its second attempt.
  EXPECT_EQ(text(events("transport.client").back(), "kind"), "recovery");
}

TEST_F(KorvelExchangeTest, AWriteOnAKeptAliveConnectionIsSentOnce) {
  // The server keeps the connection of a read open, then closes whichever connection carries
  // a write as soon as it has read it: a reused connection that looks dead before any reply
  // byte, which the transport must not answer by sending the write again.
  for (const char* method : {"POST", "PATCH", "DELETE"}) {
    SCOPED_TRACE(method);
    respond = [](const FakeRequest& r) {
      return r.method == "GET" ? FakeResponse::json("{}") : FakeResponse::of(Action::closeBeforeHeader);
    };
    // Two reads in a row make sure a kept connection exists, and has been used again, before the
    // write starts.
    EXPECT_EQ(runTask(api->get("/config")), Json::object());
    EXPECT_EQ(runTask(api->get("/config")), Json::object());
    const auto before = server.requests().size();
    auto error = failureOf(api->wireRequest(method, "/projects/p1/generate", Json{{"name", "x"}}));
    EXPECT_EQ(error.transportFailure(), KorvelTransportFailure::closedHeader);
    EXPECT_EQ(error.message(), kUnreachable);
    // An assertion rather than an expectation, because the next line takes the last request for
    // the write of this round.
    ASSERT_EQ(server.requests().size() - before, 1u);
    EXPECT_EQ(server.requests().back().method, method);
  }
  // Reads still share the pooled connection.
  const int connections = server.connections();
  runTask(api->get("/config"));
  runTask(api->get("/config"));
  // One new connection is allowed, as the first read may find none to reuse; a second would mean
  // that the two reads did not share.
  EXPECT_LE(server.connections() - connections, 1);
}

// The path must match as a whole, since a match permits a repeat. Project ids may hold "-" and "_"
// but no dot, while asset names may have dots. Empty, "." and ".." segments, spaces, percent signs
// and a query all make a path no stored read. "/projects" counts without an id,
// "/network/projects" only with one.
TEST(KorvelStoredReads, WhichPathsReadStoredData) {
  struct Case {
    const char* path;
    bool stored;
  } cases[] = {
      {"/health", true},
      {"/config", true},
      {"/projects", true},
      {"/projects/p1", true},
      {"/projects/", false},
      {"/projects/p1/slides", false},
      {"/projects/p-1/overlays/tasks/t_2", true},
      {"/projects/p.1/overlays/tasks/t2", false},
      {"/network/projects/p1", true},
      {"/network/assets/abc", true},
      {"/network/projects", false},
      {"/network/edit-journal", true},
      {"/assets/p1/a.png", true},
      {"/assets/p1/../a.png", false},
      {"/assets/p1//a.png", false},
      {"/assets/p1/./a.png", false},
      {"/assets/a b.png", false},
      {"/assets/a%20b.png", false},
      {"/config?x=1", false},
      {"config", false},
      {"/caption/settings", true},
  };
  for (const auto& c : cases) EXPECT_EQ(KorvelApi::storedReadPath_(c.path), c.stored) << c.path;
}

// Names match whole segments, so "/network/projectsX" falls to "other". The segment after
// "/network" decides, so "/network/edit-journal/ack" belongs to the journal and not to
// "network.ack". Ids never appear in the result.
TEST(KorvelTransportPhase, PhaseNamesByPath) {
  struct Case {
    const char* path;
    const char* phase;
  } cases[] = {
      {"/health", "health"},
      {"/network/edit-journal/ack", "network.edit-journal"},
      {"/network/projects/p1", "network.projects"},
      {"/network/projectsX", "other"},
      {"/network/ack", "network.ack"},
      {"/assets/a.png", "asset"},
      {"/projects", "project"},
      {"/projects/p1/slides", "project"},
      {"/caption/settings", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(KorvelApi::transportPhase_(c.path), c.phase) << c.path;
}

TEST_F(KorvelExchangeTest, RefusalsBeforeConnecting) {
  // The reachability hook comes first; a pinned client needs HTTPS; the token stays off
  // clear-text links to other computers; a path never changes the host.
  api->reachabilityHook = [](std::string) { return answer(false); };
  EXPECT_EQ(failureOf(api->get("/config")).message(), kNotOnNetwork);
  api->reachabilityHook = [](std::string) { return answer(true); };
  EXPECT_EQ(runTask(api->get("/config")), Json::object());

  // The base is plain HTTP, where no certificate exists to compare with the pin, so the client has
  // to refuse instead of going on without the check.
  auto pinned = makeApi(server.base(), std::string(64, 'a'));
  auto error = failureOf(pinned->get("/config"));
  EXPECT_EQ(error.message(), kRequiresHttps);
  EXPECT_EQ(error.transportFailure(), std::nullopt);

  // This address is reserved for documentation and no host should answer there, so the refusal
  // must come from the client's own rule.
  auto lan = makeApi("http://192.0.2.10:8787");
  EXPECT_EQ(failureOf(lan->get("/config")).message(), kClearTextToken);

  // Joined to the base unchanged, the "@" would turn the base's host and port into user
  // information and make what follows it the host.
  EXPECT_EQ(failureOf(api->get("@192.0.2.10/config")).message(), kBadAddress);
  EXPECT_EQ(failureOf(makeApi("http://user@127.0.0.1:1")->get("/config")).message(), kBadAddress);
  EXPECT_EQ(failureOf(makeApi("ftp://127.0.0.1:1")->get("/config")).message(), kBadAddress);
  // The one request is the read that the hook allowed; none of the refusals reached the server.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(api->inFlightCount(), 0u);
}

// Socket tables, read in place of the kernel's while it lives, that say who listens on a port of
// 127.0.0.1.
class ListenerTables {
 public:
  ListenerTables() { setSocketTablesFolder(folder_.path()); }
  // The destructor body runs before folder_ is destroyed, so the reader is turned away from the
  // folder while it still exists.
  ~ListenerTables() { setSocketTablesFolder({}); }
  // The folder setting is global, so a copy would undo it a second time, possibly while another
  // object relies on it.
  ListenerTables(const ListenerTables&) = delete;
  ListenerTables& operator=(const ListenerTables&) = delete;

  void say(quint16 port, unsigned uid) {
    // Each call truncates the file, so the table holds just one listener and a second call
    // replaces the owner instead of adding a row.
    QFile tcp(folder_.filePath("tcp"));
    ASSERT_TRUE(tcp.open(QIODevice::WriteOnly | QIODevice::Truncate));
    char line[200];
    // A row in the layout of Linux's /proc/net/tcp: state 0A means listening, and the owner's uid
    // follows the timer fields. The port is in hex, so 8787 is written as 2253. The kernel prints
    // the address as an integer in the machine's byte order, which is why loopback is spelled
    // differently on little-endian and big-endian machines.
    std::snprintf(line, sizeof line, "   0: %08X:%04X 00000000:0000 0A 00000000:00000000 00:00000000 00000000 %5u 0 4242 1\n",
                  QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 0x0100007Fu : 0x7F000001u, unsigned(port), uid);
    // The file is closed, and with that flushed, when tcp goes out of scope, so the full row is
    // there before the next request looks.
    tcp.write(line);
  }

 private:
  QTemporaryDir folder_;
};

const unsigned kThisUser = unsigned(::getuid());
const unsigned kAnotherUser = unsigned(::getuid() + 1);

TEST_F(KorvelExchangeTest, TheTokenGoesOnlyToALoopbackListenerOfThisUsers) {
  {
    // The inner block limits the life of the made-up tables: the read after it has to be judged by
    // the system's own.
    ListenerTables tables;
    tables.say(server.port(), kAnotherUser);
    EXPECT_EQ(failureOf(api->get("/config")).message(), kForeignListener);
    EXPECT_TRUE(server.requests().empty()) << "nothing was sent";
    // Without a token there is nothing to keep from it.
    KorvelApiOptions tokenless;
    tokenless.base = server.base();
    EXPECT_EQ(runTask(KorvelApi::create(tokenless)->get("/config")), Json::object());
  }
  EXPECT_EQ(runTask(api->get("/config")), Json::object()) << "the real tables hold this test's own server";
  // The refused connection (the first the server accepted) carried nothing and was not reused.
  for (const FakeRequest& request : server.requests()) EXPECT_NE(request.connection, 1);
}

TEST_F(KorvelExchangeTest, EachNewConnectionIsCheckedAndAKeptOneIsNot) {
  ListenerTables tables;
  tables.say(server.port(), kThisUser);
  EXPECT_EQ(runTask(api->get("/config")), Json::object());
  ASSERT_EQ(server.requests().size(), 1u);
  // Connection numbers identify sockets at the server, so the same number later proves that the
  // socket was reused.
  const int kept = server.requests().back().connection;

  // Another user now holds the port: the kept connection still leads to the server that was
  // checked, while a write, which takes a connection of its own, is checked and refused.
  tables.say(server.port(), kAnotherUser);
  EXPECT_EQ(runTask(api->get("/config")), Json::object());
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests().back().connection, kept);
  EXPECT_EQ(failureOf(api->post("/projects", Json::object())).message(), kForeignListener);
  EXPECT_EQ(server.requests().size(), 2u) << "the write was not sent";

  // The listener is replaced between two reads: the kept connection ends with the old server,
  // and the one made to its successor is checked before the token goes on it.
  auto first = std::make_unique<FakeHttpServer>([](const FakeRequest&) { return FakeResponse::json("{}"); });
  const quint16 port = first->port();
  auto reader = makeApi(first->base());
  tables.say(port, kThisUser);
  EXPECT_EQ(runTask(reader->get("/config")), Json::object());
  first.reset();
  FakeHttpServer second([](const FakeRequest&) { return FakeResponse::json(R"({"second":true})"); });
  // The constructor already listens on a port of its own, so the server has to stop before it can
  // listen on the old one.
  second.close();
  ASSERT_TRUE(second.listen(QHostAddress::LocalHost, port));
  tables.say(port, kAnotherUser);
  EXPECT_EQ(failureOf(reader->get("/config")).message(), kForeignListener);
  EXPECT_TRUE(second.requests().empty()) << "nothing reached the new listener";
  // Once the tables say the new listener is this user's, a new connection carries the read.
  tables.say(port, kThisUser);
  EXPECT_EQ(runTask(reader->get("/config")), (Json{{"second", true}}));
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_NE(second.requests().back().connection, 1) << "the refused connection was not reused";
}

TEST_F(KorvelExchangeTest, RequestPathsArriveAsBuilt) {
  // Each id arrives as the one encoded segment the builder made, on the request line itself.
  for (const char* id : {"..", ".", "a/b", "a?b", "a#b", "%2E%2E", "p1/../../health#", "../config?x="}) {
    // The builder turns "a/b" into "a%2Fb", and the id "%2E%2E" into "%252E%252E", which stays
    // distinct from the id "..", written "%2E%2E".
    const std::string path = korvelPath({"projects", id, "slides"});
    const auto before = server.requests().size();
    EXPECT_EQ(runTask(api->get(path)), Json::object()) << id;
    ASSERT_EQ(server.requests().size(), before + 1) << id;
    // The raw target is compared, since a decoded one would hide a segment that had been unescaped
    // or normalized on the way.
    EXPECT_EQ(server.requests().back().target.toStdString(), path) << id;
  }
  // A path's own query is kept as written; a query map replaces it.
  runTask(api->get("/assets/p1/a.png?v=%2F2"));
  EXPECT_EQ(server.requests().back().target, "/assets/p1/a.png?v=%2F2");
  runTask(api->get("/config?old=1", KorvelQuery{{"a b", "c&d"}}));
  EXPECT_EQ(server.requests().back().target, "/config?a%20b=c%26d");
  // Bytes a request line cannot carry are escaped, never decoded first.
  runTask(api->get("/assets/p1/my photo\\x.png"));
  EXPECT_EQ(server.requests().back().target, "/assets/p1/my%20photo%5Cx.png");
  // A base ending in a slash must not lead to a double slash in the target.
  runTask(makeApi(server.base() + "/")->get("/config"));
  EXPECT_EQ(server.requests().back().target, "/config");
}

TEST_F(KorvelExchangeTest, PathsThatWouldLeaveTheirRouteAreRefusedBeforeConnecting) {
  const auto before = server.requests().size();
  for (const char* path : {"/projects/../config", "/projects/p1/../../health", "/projects/./slides", "/projects/..",
                           "/..", "/projects/p1/slides#", "/projects/p1#x/overlays", "/config?x=#y", "config", "",
                           "@192.0.2.10/config"}) {
    // Reads and writes are both tried, so the address check has to come before the point where
    // their handling differs. A "#" is refused even inside a query, and so are a path without a
    // leading slash and an empty one.
    EXPECT_EQ(failureOf(api->get(path)).message(), kBadAddress) << path;
    EXPECT_EQ(failureOf(api->post(path, Json::object())).message(), kBadAddress) << path;
  }
  EXPECT_EQ(server.requests().size(), before);
  // Not even a connection was opened, a stronger statement than an empty request list.
  EXPECT_EQ(server.connections(), 0);
}

// The base fixture is built first, so api already exists when the fake clock takes over. From then
// on timeouts run out only through clock.advance, which lets a test cover minutes without waiting.
class KorvelExchangeTimingTest : public KorvelExchangeTest {
 protected:
  testing::FakeClock clock;
  testing::ScopedAppClock scoped{clock};
};

TEST_F(KorvelExchangeTimingTest, TimeoutsAreTheirOwnKindWithTheTextOfThePath) {
  respond = [](const FakeRequest&) { return FakeResponse::of(Action::stall); };
  struct Case {
    const char* method;
    const char* path;
    Duration budget;
    const char* message;
  } cases[] = {
      {"GET", "/network/changes", 45s, kSyncTimeout},
      {"POST", "/projects", 150s, kTimeout},
      {"POST", "/projects/p1/overlays/suggest", 330s, kTimeout},
  };
  for (const auto& c : cases) {
    PendingTask<Json> call(api->wireRequest(c.method, c.path, Json::object()));
    // Advancing the fake clock does no network work, so the event loop first gets some real time
    // to bring the request under way.
    testing::spin(30);
    // One second short of the budget the call must still be waiting, and the next second must end
    // it; together these pin the exact value.
    clock.advance(c.budget - 1s);
    EXPECT_FALSE(call.done()) << c.path;
    clock.advance(1s);
    ASSERT_TRUE(call.done()) << c.path;
    auto timeout = call.errorAs<KorvelTimeoutException>();
    ASSERT_TRUE(timeout) << c.path;
    EXPECT_EQ(timeout->message(), c.message);
    // A timeout is recognised by its exception type. It carries no transport failure kind and, as
    // checked below, leaves no transport event.
    EXPECT_EQ(timeout->transportFailure(), std::nullopt);
  }
  EXPECT_TRUE(events("transport.socket").empty() && events("transport.client").empty());
}

TEST_F(KorvelExchangeTest, ChangingTheBaseCancelsTheUploadInFlight) {
  respond = [](const FakeRequest&) { return FakeResponse::of(Action::stall); };
  PendingTask<Json> upload(api->upload("/projects/p1/photo", QByteArray(1000, 'p')));
  testing::spin(30);
  FakeHttpServer other([](const FakeRequest&) { return FakeResponse::json(R"({"other":true})"); });
  api->base = other.base();
  EXPECT_EQ(runTask(api->get("/config")), (Json{{"other", true}}));
  // No wait is needed here, because the read from the new base has run to its end and the upload
  // must have been cancelled by then.
  ASSERT_TRUE(upload.done());
  EXPECT_EQ(upload.errorAs<ApiException>()->transportFailure(), KorvelTransportFailure::cancelled);
}

class KorvelPinningTest : public KorvelExchangeTest {
 protected:
  // Declared before tls, which is constructed with this certificate.
  testing::TestCertificate certificate = testing::TestCertificate::create();
  FakeHttpServer tls{[](const FakeRequest&) { return FakeResponse::json(R"({"pinned":true})"); }, certificate};
};

TEST_F(KorvelPinningTest, OnlyThePinnedCertificateIsAccepted) {
  auto pinned = makeApi(tls.base(), certificate.fingerprint);
  EXPECT_EQ(runTask(pinned->get("/config")), (Json{{"pinned", true}}));
  // The token does travel once the pin matches.
  EXPECT_EQ(tls.requests().at(0).header("authorization"), "Bearer secret");

  std::string wrong = certificate.fingerprint;
  // Changing only the last digit keeps the length and form valid, so the comparison itself must
  // fail.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  // Both rounds fail with the same kind; the workspace alone selects between the general and the
  // cloud text.
  for (const auto& [workspace, message] : {std::pair<std::optional<std::string>, const char*>{std::nullopt, kTls},
                                           {"cloud:acc1", kCloudTls}}) {
    auto mismatched = makeApi(tls.base(), wrong);
    mismatched->workspace = workspace;
    auto error = failureOf(mismatched->get("/config"));
    EXPECT_EQ(error.transportFailure(), KorvelTransportFailure::tls);
    EXPECT_EQ(error.message(), message);
  }
  auto recorded = events("transport.tls");
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(text(recorded[0], "reason"), "handshake");
  EXPECT_EQ(text(recorded[0], "phase"), "config");
  // Only the matching client got a request through; the two mismatched ones ended in the
  // handshake, before any HTTP was sent.
  EXPECT_EQ(tls.requests().size(), 1u);

  // Without a pin the platform's roots apply, and a self-signed certificate is refused.
  auto unpinned = makeApi(tls.base());
  EXPECT_EQ(failureOf(unpinned->get("/config")).transportFailure(), KorvelTransportFailure::tls);
}

}  // namespace
}  // namespace korvel
