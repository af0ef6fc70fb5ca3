/*
 * Tests korvelSend, the HttpClient it runs on, and the rules for time, size and reply pace around
 * them. A fixture sends a request to a fake server and inspects the task, which ends with a whole
 * reply or an HttpError with a kind, a message and sometimes an OS error. The cancel signal works
 * in both directions: completing it aborts the exchange, and a failed exchange completes it. Tests
 * that depend on real timing between threads use a small socket server on its own thread, while
 * budget tests move a fake clock instead.
 */
#include "api/korvel_send.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/refused_port.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::ScopedAppClock;

// The budget is 45 seconds plus one for each started block of 32,768 bytes, at most 660, and a
// negative size counts as zero. 1,000,000 bytes start 31 blocks, giving 76 seconds. 20,119,552
// bytes are exactly 614 blocks, giving 659, and one more byte reaches the cap.
TEST(KorvelBudgets, TransferBudgetGrowsPerStarted32KibAndIsCapped) {
  struct Case {
    std::int64_t size;
    int seconds;
  } cases[] = {{-5, 45}, {0, 45}, {1, 46}, {32'768, 46}, {32'769, 47}, {1'000'000, 76},
               {4'194'304, 173}, {20'000'000, 656}, {20'119'552, 659}, {20'119'553, 660}, {64'000'000, 660}};
  for (const auto& c : cases) {
    EXPECT_EQ(korvelTransferBudget(c.size), std::chrono::seconds(c.seconds)) << c.size;
  }
}

TEST(KorvelBudgets, HeaderBudgetAndSizeLimitByPath) {
  EXPECT_EQ(korvelHeaderBudget("/projects/p1/overlays/suggest", 0), 330s);
  EXPECT_EQ(korvelHeaderBudget("/projects/p1/scenarios/plan", 0), 300s);
  // Under "/network/" the header budget grows with the size passed in: 100,000 bytes start four
  // blocks, so 45 + 4 seconds. The "/config" case shows that other paths keep their fixed 150
  // seconds whatever the size.
  EXPECT_EQ(korvelHeaderBudget("/network/assets/abc", 100'000), 49s);
  EXPECT_EQ(korvelHeaderBudget("/network/catalog", 0), 45s);
  EXPECT_EQ(korvelHeaderBudget("/config", 5'000'000), 150s);

  EXPECT_EQ(korvelSizeLimit("/network/assets/abc"), 20'000'000);
  // A view path is also an asset path, so the narrower rule must win over the 32,000,000 bytes for
  // other assets.
  EXPECT_EQ(korvelSizeLimit("/assets/p/view/1.webp"), 4'194'304);
  EXPECT_EQ(korvelSizeLimit("/assets/p/1.png"), 32'000'000);
  EXPECT_EQ(korvelSizeLimit("/projects"), 64'000'000);
  EXPECT_EQ(korvelSizeLimit("/network/projects/x"), 64'000'000);
}

// The server's handler looks up respond only when a request arrives, so a test may replace it at
// any time. send() passes the fixture's signal, which stays completed after a failure; tests that
// send again after one must assign a new signal first.
class KorvelSendTest : public ::testing::Test {
 protected:
  HttpRequest get(const std::string& path) { return HttpRequest{"GET", server.base() + path, {}, std::nullopt}; }

  // Leaving readBudget empty makes korvelSend derive the time for the body from the declared
  // length, or from limit if none is declared.
  PendingTask<HttpReply> send(const std::string& path, std::int64_t limit = 64'000'000,
                              std::optional<Duration> readBudget = std::nullopt, Duration headerBudget = 150s) {
    return PendingTask<HttpReply>(korvelSend(client, get(path), signal, readBudget, headerBudget, limit));
  }

  static HttpError::Kind kindOf(const PendingTask<HttpReply>& task) {
    auto error = task.errorAs<HttpError>();
    EXPECT_TRUE(error.has_value());
    // The fallback only lets the function return; a task without an HttpError has already failed
    // the expectation above.
    return error ? error->kind() : HttpError::Kind::client;
  }
  // Gives an empty text when there is no HttpError, so it can be streamed into the output of any
  // assertion.
  static std::string messageOf(const PendingTask<HttpReply>& task) {
    auto error = task.errorAs<HttpError>();
    return error ? error->what() : "";
  }

  FakeHttpServer server{[this](const FakeRequest& r) { return respond(r); }};
  std::function<FakeResponse(const FakeRequest&)> respond = [](const FakeRequest&) { return FakeResponse::json("{}"); };
  std::shared_ptr<HttpClient> client = HttpClient::create();
  CancelSignal signal;
};

TEST_F(KorvelSendTest, CollectsTheWholeReplyWithLowerCaseHeaders) {
  respond = [](const FakeRequest&) {
    auto r = FakeResponse::json(R"({"ok":true})", 404);
    r.headers.emplace_back("X-View-SHA256", "abc");
    return r;
  };
  auto task = send("/config?x=1");
  ASSERT_TRUE(task.waitDone());
  ASSERT_FALSE(task.failed());
  EXPECT_EQ(task.value().statusCode, 404);  // any status comes back
  EXPECT_EQ(task.value().body, R"({"ok":true})");
  // Sent as "X-View-SHA256" and found in lower case, the form in which callers have to ask.
  EXPECT_EQ(task.value().header("x-view-sha256"), "abc");
  EXPECT_EQ(task.value().header("content-type"), "application/json");
  EXPECT_EQ(server.requests().at(0).target, "/config?x=1");
  // Success leaves the signal alone, whereas the failure cases below expect it completed.
  EXPECT_FALSE(signal.isCompleted());
}

TEST_F(KorvelSendTest, SizeLimitAllowsExactlyTheLimitDeclaredOrStreamed) {
  struct Case {
    const char* name;
    qint64 bodySize;
    bool chunked;
    bool accepted;
  } cases[] = {
      {"declared at the limit", 1000, false, true},
      {"declared one byte over", 1001, false, false},
      {"streamed at the limit", 1000, true, true},
      {"streamed one byte over", 1001, true, false},
  };
  for (const auto& c : cases) {
    respond = [&](const FakeRequest&) {
      FakeResponse r;
      r.body = QByteArray(c.bodySize, 'x');
      r.chunked = c.chunked;
      return r;
    };
    CancelSignal fresh;
    // An oversized case completes its signal, and the next send would then start out cancelled, so
    // each case gets its own.
    signal = fresh;
    auto task = send("/x", 1000);
    ASSERT_TRUE(task.waitDone()) << c.name;
    EXPECT_EQ(!task.failed(), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(task.value().body.size(), c.bodySize) << c.name;
    } else {
      EXPECT_EQ(kindOf(task), HttpError::Kind::format) << c.name;
      // A declared length that is too large and a stream that grows too large must be
      // indistinguishable to the caller.
      EXPECT_EQ(messageOf(task), kExceedsSizeLimit) << c.name;
      EXPECT_TRUE(signal.isCompleted()) << c.name;
    }
  }
  // The refused replies must have been stopped as well, not left running in the client.
  EXPECT_EQ(client->activeTransfers(), 0);
}

TEST_F(KorvelSendTest, GzipBodyIsDecodedAndItsDeclaredLengthNotCompared) {
  respond = [](const FakeRequest&) {
    FakeResponse r;
    r.body = QByteArray(5000, 'z');
    // Content-Length counts the compressed bytes, far fewer than 5000 here, so holding the decoded
    // size against it would reject a good reply.
    r.gzip = true;
    return r;
  };
  auto task = send("/x");
  ASSERT_TRUE(task.waitDone());
  ASSERT_FALSE(task.failed()) << messageOf(task);
  EXPECT_EQ(task.value().body, QByteArray(5000, 'z'));
}

TEST_F(KorvelSendTest, ConnectionFailuresKeepTheirKind) {
  struct Case {
    const char* name;
    std::function<FakeResponse()> response;
    HttpError::Kind kind;
    // A close before the header and one inside it share a message, as no complete header arrived
    // in either case; a close during the body has its own.
    std::string message;  // empty: not compared
    int osError;          // -1: not compared
  } cases[] = {
      {"closed before the header", [] { return FakeResponse::of(FakeResponse::Action::closeBeforeHeader); },
       HttpError::Kind::client, std::string(kClosedBeforeHeader), -1},
      {"closed inside the header", [] { return FakeResponse::of(FakeResponse::Action::closeInHeader); },
       HttpError::Kind::client, std::string(kClosedBeforeHeader), -1},
      {"closed during the body",
       [] {
         FakeResponse r;
         r.body = QByteArray(4000, 'b');
         // 1000 of the 4000 declared bytes are sent before the close, so the header is complete
         // and the body is not.
         r.sendBodyBytes = 1000;
         r.then = FakeResponse::Then::close;
         return r;
       },
       HttpError::Kind::client, std::string(kClosedWhileReceiving), -1},
      {"reset", [] { return FakeResponse::of(FakeResponse::Action::reset); }, HttpError::Kind::socket, "", ECONNRESET},
  };
  for (const auto& c : cases) {
    respond = [&](const FakeRequest&) { return c.response(); };
    CancelSignal fresh;
    signal = fresh;
    auto task = send("/x");
    ASSERT_TRUE(task.waitDone()) << c.name;
    ASSERT_TRUE(task.failed()) << c.name;
    EXPECT_EQ(kindOf(task), c.kind) << c.name << ": " << messageOf(task);
    if (!c.message.empty()) {
      EXPECT_EQ(messageOf(task), c.message) << c.name;
    }
    if (c.osError >= 0) {
      // The errno survives in the error, so callers can tell a reset from other socket failures.
      EXPECT_EQ(task.errorAs<HttpError>()->osError(), c.osError) << c.name;
    }
    EXPECT_TRUE(signal.isCompleted()) << c.name;
  }
}

// One client, many exchanges in a row, while its pooled connections are reused, closed after a
// reply that says so, or dropped by the server while idle: every reply arrives whole and nothing
// waits on a socket that is gone.
TEST_F(KorvelSendTest, ExchangesInARowSurviveReusedAndClosedConnections) {
  // announcedClose tells the client through a Connection header. silentClose delivers the full
  // body and then drops the connection, so the client learns of it only from the socket.
  enum class Ending { keepAlive, announcedClose, silentClose };
  const Ending endings[] = {Ending::keepAlive,   Ending::keepAlive,      Ending::announcedClose, Ending::keepAlive,
                            Ending::silentClose, Ending::keepAlive,      Ending::silentClose,    Ending::announcedClose,
                            Ending::keepAlive,   Ending::announcedClose, Ending::keepAlive,      Ending::keepAlive};
  std::size_t served = 0;
  respond = [&](const FakeRequest& r) {
    // The body repeats the request's target, so a reply that went to the wrong exchange would be
    // noticed.
    auto reply = FakeResponse::json(R"({"n":")" + r.target.toStdString() + R"("})");
    switch (endings[served++ % std::size(endings)]) {
      case Ending::keepAlive:
        break;
      case Ending::announcedClose:
        reply.headers.emplace_back("Connection", "close");
        break;
      case Ending::silentClose:
        // All bytes are sent before the close, so this reply is complete and must not count as a
        // failure.
        reply.sendBodyBytes = reply.body.size();
        reply.then = FakeResponse::Then::close;
        break;
    }
    return reply;
  };
  // Two rounds of the twelve endings, 24 exchanges, so the step from the last ending back to the
  // first is covered too.
  for (std::size_t i = 0; i < 2 * std::size(endings); ++i) {
    const std::string path = "/r" + std::to_string(i);
    auto task = send(path);
    ASSERT_TRUE(task.waitDone()) << path;
    ASSERT_FALSE(task.failed()) << path << ": " << messageOf(task);
    EXPECT_EQ(task.value().body.toStdString(), R"({"n":")" + path + R"("})");
  }
  EXPECT_EQ(client->activeTransfers(), 0);
}

// Handles are kept between transfers with their settings: nothing of one request may leak into
// the next on the same client.
TEST_F(KorvelSendTest, EachRequestOnAKeptHandleGoesAsWritten) {
  // The order puts requests next to each other whose settings could leak: a GET after a HEAD would
  // lose its reply body if "no body" stuck, and a GET after a POST would send the old body again.
  struct Case {
    const char* method;
    std::optional<QByteArray> body;
    bool fresh;
  } cases[] = {{"HEAD", std::nullopt, false}, {"GET", std::nullopt, false},    {"POST", QByteArray("{\"a\":1}"), false},
               {"GET", std::nullopt, false},  {"DELETE", std::nullopt, false}, {"GET", std::nullopt, true},
               {"GET", std::nullopt, false},  {"GET", std::nullopt, false},    {"PUT", QByteArray("x"), false},
               {"HEAD", std::nullopt, false}, {"PATCH", QByteArray(), false},  {"GET", std::nullopt, false}};
  int newest = 0;  // the newest connection the server has seen
  bool previousPlainRead = false;
  int previousConnection = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The index in the path keeps the targets apart, and the server's request list is read by the
    // same index below.
    HttpRequest request{c.method, server.base() + "/r" + std::to_string(i), {}, c.body};
    request.freshConnection = c.fresh;
    PendingTask<HttpReply> task(korvelSend(client, request, signal, std::nullopt, 150s, 64'000'000));
    ASSERT_TRUE(task.waitDone()) << i;
    ASSERT_FALSE(task.failed()) << i << ": " << messageOf(task);
    const FakeRequest& seen = server.requests().at(i);
    EXPECT_EQ(seen.method, c.method) << i;
    // A PATCH with an empty body and a request without one look alike at the server, so the
    // missing body is compared as empty.
    EXPECT_EQ(seen.body, c.body.value_or(QByteArray())) << i;
    EXPECT_EQ(task.value().body, std::string_view(c.method) == "HEAD" ? QByteArray() : QByteArray("{}")) << i;
    // Only a read takes a pooled connection; anything else, or a read asking for its own, opens one.
    const bool read = std::string_view(c.method) == "GET" || std::string_view(c.method) == "HEAD";
    const bool plainRead = read && !c.fresh;
    // The very first request is a plain read but has nothing to reuse, so it takes the other
    // branch, where its connection number must exceed the starting 0.
    if (plainRead && i > 0) EXPECT_LE(seen.connection, newest) << i;
    else EXPECT_GT(seen.connection, newest) << i;
    // and a plain read leaves its connection open for the next one
    if (plainRead && previousPlainRead) EXPECT_EQ(seen.connection, previousConnection) << i;
    // The maximum is kept because a read may go back to an older connection, whose number is lower
    // than the newest.
    newest = std::max(newest, seen.connection);
    previousPlainRead = plainRead;
    previousConnection = seen.connection;
  }
}

// The codings libcurl decodes are asked for once; a request that names its own keeps them.
TEST_F(KorvelSendTest, AcceptedEncodingsAreAskedForOnceUnlessTheRequestNamesThem) {
  // Collects each occurrence, because a header sent twice would stay hidden in a lookup that
  // returns a single value.
  auto encodings = [](const FakeRequest& r) {
    std::vector<QByteArray> values;
    for (const auto& [name, value] : r.headers) {
      if (name == "accept-encoding") values.push_back(value);
    }
    return values;
  };
  ASSERT_TRUE(send("/plain").waitDone());
  HttpRequest own = get("/own");
  own.headers.emplace_back("Accept-Encoding", "identity");
  PendingTask<HttpReply> task(korvelSend(client, own, signal, std::nullopt, 150s, 64'000'000));
  ASSERT_TRUE(task.waitDone());
  ASSERT_FALSE(task.failed()) << messageOf(task);

  const auto plain = encodings(server.requests().at(0));
  ASSERT_EQ(plain.size(), 1u);
  // Items after a comma may begin with a space, so both spellings are accepted.
  EXPECT_TRUE(plain[0].split(',').contains("gzip") || plain[0].split(',').contains(" gzip")) << plain[0].toStdString();
  // Exactly one value: the client's own list must not be added beside the one the request named.
  EXPECT_EQ(encodings(server.requests().at(1)), std::vector<QByteArray>{"identity"});
}

TEST_F(KorvelSendTest, RefusedConnectionIsASocketError) {
  const testing::RefusedPort refused;
  auto task = PendingTask<HttpReply>(korvelSend(client, HttpRequest{"GET", refused.base() + "/x", {}, {}},
                                                signal, std::nullopt, 150s, 100));
  ASSERT_TRUE(task.waitDone());
  EXPECT_EQ(kindOf(task), HttpError::Kind::socket);
  EXPECT_EQ(task.errorAs<HttpError>()->osError(), ECONNREFUSED);
}

// A server on a thread of its own that answers every request on one kept-alive connection, at once
// or after `delayOf` the request's number (from 0), until the client closes it or the server goes.
class ThreadedServer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back for the
  // URL. The thread starts last, when the listener and the URL are ready.
  explicit ThreadedServer(std::function<std::chrono::milliseconds(int)> delayOf = {}) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    thread_ = std::thread([this, delayOf = std::move(delayOf)] {
      // A single accept: the server lives for one connection, so a client that opened a second one
      // would get no answer on it.
      const int connection = ::accept(listener_, nullptr, nullptr);
      // Published through an atomic, because the destructor reads it from another thread to wake a
      // blocked read.
      connection_ = connection;
      std::string pending;
      char buffer[4096];
      int served = 0;
      for (ssize_t n; connection >= 0 && (n = ::read(connection, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, std::size_t(n));
        // A read may bring part of a request or several at once. Each blank line ends one request,
        // and an incomplete rest stays in pending for the next read. Bodies are not handled, which
        // is enough for the GETs sent here.
        for (std::size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
          pending.erase(0, end + 4);
          // The delay is asked with the count before it is raised, so the first request has number
          // 0.
          if (delayOf) std::this_thread::sleep_for(delayOf(served));
          ++served;
          // The declared length lets the client finish the reply without a close, which keeps the
          // connection in use.
          const std::string_view reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
          if (::write(connection, reply.data(), reply.size()) < 0) break;
        }
      }
      if (connection >= 0) ::close(connection);
    });
  }
  ~ThreadedServer() {
    // Whichever the thread waits in, accepting or reading, returns.
    ::shutdown(listener_, SHUT_RDWR);
    if (const int connection = connection_; connection >= 0) ::shutdown(connection, SHUT_RDWR);
    // The join comes before the listener is closed, so its descriptor number cannot go to
    // something else while the thread may still use it.
    thread_.join();
    ::close(listener_);
  }
  const std::string& url() const { return url_; }

 private:
  int listener_ = -1;
  std::atomic<int> connection_{-1};
  std::string url_;
  std::thread thread_;
};

// start() runs libcurl at once, and a server on another thread often answers within that call:
// the end is still reported afterwards, from the event loop, exactly once, and never lost.
TEST_F(KorvelSendTest, ATransferThatEndsWhileStartingReportsFromTheEventLoop) {
  ThreadedServer answering;
  // Whether the reply comes within start() depends on thread timing, so many rounds are run to
  // meet both orders.
  for (int i = 0; i < 200; ++i) {
    int ends = 0;
    std::exception_ptr failure;
    HttpTransferEvents events;
    events.end = [&](std::exception_ptr e) {
      ++ends;
      failure = e;
    };
    auto transfer = client->start(HttpRequest{"GET", answering.url(), {}, {}}, 100, std::move(events));
    // Even if the reply is already complete, the callback must not run inside start(), where the
    // caller does not yet hold the transfer.
    ASSERT_EQ(ends, 0) << i;
    ASSERT_TRUE(testing::spinUntil([&] { return ends > 0; })) << i;
    ASSERT_FALSE(failure) << i;
    EXPECT_EQ(transfer->takeBody(), "{}") << i;
  }
  testing::spin(20);
  EXPECT_EQ(client->activeTransfers(), 0);
  client->close();
}

// When to look for a reply before sleeping, from how the replies came (µs; a look ran out or its
// reply came while looking).
TEST(KorvelReplyPace, LooksOnlyAfterAWindowOfQuickRepliesAndBacksOffWhenALookRunsOut) {
  struct Step {
    // reply feeds one reply time into learn(); ranOut and came are the two outcomes of a look,
    // passed to looked() as false and true.
    enum { reply, ranOut, came } what;
    int micros = 0;
    int times = 1;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // The expected length of the look, where 0 means going to sleep at once. It is twice the
    // slowest reply of the window, at most 200: replies of 40 and 60 give 120, while 190 would
    // give 380 and is cut to 200.
    int lookMicros;
  } cases[] = {
      {"nothing learned yet", {}, 0},
      {"short of a window", {{Step::reply, 50, 7}}, 0},
      {"a window of quick replies: twice the slowest", {{Step::reply, 40, 7}, {Step::reply, 60}}, 120},
      {"never longer than the longest look", {{Step::reply, 190, 8}}, 200},
      {"a slow reply ends it", {{Step::reply, 50, 8}, {Step::reply, 201}}, 0},
      {"a window of quick ones after it brings it back",
       {{Step::reply, 50, 8}, {Step::reply, 5'000}, {Step::reply, 30, 8}},
       60},
      {"a look that runs out needs twice the window", {{Step::reply, 50, 8}, {Step::ranOut}, {Step::reply, 50, 15}}, 0},
      {"and gets it", {{Step::reply, 50, 8}, {Step::ranOut}, {Step::reply, 50, 16}}, 100},
      {"a reply while looking forgives the misses",
       {{Step::reply, 50, 8}, {Step::ranOut}, {Step::reply, 50, 16}, {Step::came}, {Step::reply, 300}, {Step::reply, 50, 8}},
       100},
      {"misses in a row stop doubling at the seventh",
       {{Step::reply, 50, 8}, {Step::ranOut, 0, 12}, {Step::reply, 50, 8 << 7}},
       100},
  };
  // Eight replies of at most 200 µs fill a window, and one of 201 empties it. Each look that runs
  // out doubles the number needed, so 16 after one miss, up to 8 << 7 = 1024 after seven or more.
  // A reply that comes during a look brings the need back to eight.
  for (const auto& c : cases) {
    ReplyPace pace;
    for (const Step& step : c.steps) {
      for (int i = 0; i < step.times; ++i) {
        if (step.what == Step::reply) pace.learn(std::chrono::microseconds(step.micros));
        else pace.looked(step.what == Step::came);
      }
    }
    EXPECT_EQ(pace.look(), std::chrono::microseconds(c.lookMicros)) << c.name;
  }
}

// Counts only processor time used by the calling thread. Sleeping adds nothing, and neither does
// the server's thread, so the figure separates busy looking from waiting asleep.
std::chrono::nanoseconds threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// After a server on another thread has answered quickly for a while, the thread looks for each
// reply before its event loop sleeps, but only for a bounded time: a reply held back 150 ms
// still comes, its wait costs the thread far less than its length, and once nothing is under way
// an idle loop costs nothing.
TEST_F(KorvelSendTest, AReplyLongerInComingThanTheLastOnesIsWaitedForAsleep) {
  constexpr int kQuickReplies = 40;
  // Requests count from 0, so number 40 is the forty-first and comes after far more than the eight
  // quick replies that switch the looking on.
  ThreadedServer answering([](int n) { return n == kQuickReplies ? 150ms : 0ms; });
  for (int i = 0; i <= kQuickReplies; ++i) {
    QEventLoop loop;
    bool ended = false;
    std::exception_ptr failure;
    HttpTransferEvents events;
    events.end = [&](std::exception_ptr e) {
      ended = true;
      failure = e;
      loop.quit();
    };
    const auto before = threadCpu();
    auto transfer = client->start(HttpRequest{"GET", answering.url(), {}, {}}, 100, std::move(events));
    // A guard against hanging: if no reply comes, the loop ends after five seconds and the
    // assertion on ended fails.
    QTimer::singleShot(5s, &loop, &QEventLoop::quit);
    // Quitting a loop that is not yet running has no effect, so entering it after the end was
    // reported would wait for the guard.
    if (!ended) loop.exec();
    const auto spent = threadCpu() - before;
    ASSERT_TRUE(ended) << i;
    ASSERT_FALSE(failure) << i;
    EXPECT_EQ(transfer->takeBody(), "{}") << i;
    // The reply takes at least 150 ms, so a thread that looked for it all that time would use
    // about three times this limit.
    if (i == kQuickReplies) EXPECT_LT(spent, 50ms);
  }
  QEventLoop idle;
  const auto before = threadCpu();
  QTimer::singleShot(100ms, &idle, &QEventLoop::quit);
  idle.exec();
  EXPECT_LT(threadCpu() - before, 30ms);
  EXPECT_EQ(client->activeTransfers(), 0);
}

// A report that starts a transfer ending inside start() (here an address whose scheme the client
// refuses) sees that end in the same dispatch, once the report has returned, rather than after a
// turn of the event loop; a long chain of such transfers still lets the loop in before it ends.
TEST_F(KorvelSendTest, TransfersThatEndAsAReportStartsThemAreReportedBeforeTheLoopTurns) {
  constexpr int kChain = 40;
  int ends = 0;
  int endsBeforeTheLoopTurned = -1;  // ends seen when a call queued by the first end ran
  bool allRefused = true;
  // A named std::function, because the end callback has to start the next transfer through the
  // same code.
  std::function<void()> next = [&] {
    HttpTransferEvents events;
    events.end = [&](std::exception_ptr failure) {
      ++ends;
      bool refused = false;
      try {
        // The kind can only be read from a caught exception, so the pointer is thrown again here;
        // a null one means success and counts as not refused.
        if (failure) std::rethrow_exception(failure);
      } catch (const HttpError& e) {
        refused = e.kind() == HttpError::Kind::client;
      }
      allRefused = allRefused && refused;
      if (ends == 1) {
        // Queued behind the dispatch now running, this call records how many ends came before the
        // loop had its next turn.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { endsBeforeTheLoopTurned = ends; }, Qt::QueuedConnection);
      }
      if (ends < kChain) next();
    };
    client->start(HttpRequest{"GET", "ftp://127.0.0.1:1/x", {}, {}}, 100, std::move(events));
  };
  next();
  EXPECT_EQ(ends, 0);  // never from inside start() itself
  ASSERT_TRUE(testing::spinUntil([&] { return ends == kChain && endsBeforeTheLoopTurned >= 0; }));
  EXPECT_TRUE(allRefused);
  // More than one end means that the chain went on within the same dispatch; fewer than all 40
  // means that the dispatch stopped at some point to let other events in.
  EXPECT_GT(endsBeforeTheLoopTurned, 1);
  EXPECT_LT(endsBeforeTheLoopTurned, kChain);
  testing::processEvents();
  // Another turn of the loop must not bring a surplus report.
  EXPECT_EQ(ends, kChain);
  EXPECT_EQ(client->activeTransfers(), 0);
}

TEST_F(KorvelSendTest, ClosedClientRefusesNewTransfers) {
  client->close();
  // The refusal arrives through the task like any other failure, so callers need no separate check
  // for a closed client.
  auto task = send("/x");
  ASSERT_TRUE(task.waitDone());
  EXPECT_EQ(kindOf(task), HttpError::Kind::client);
  // Other failures share the client kind, so the message is what identifies this one.
  EXPECT_EQ(messageOf(task), kClientClosed);
}

// The fake clock is installed once the base fixture is complete, and scoped is declared after
// clock so that it is destroyed first, while the clock it refers to still exists.
class KorvelSendTimingTest : public KorvelSendTest {
 protected:
  FakeClock clock;
  ScopedAppClock scoped{clock};
};

TEST_F(KorvelSendTimingTest, HeaderBudgetRunsOutOnAStalledServer) {
  respond = [](const FakeRequest&) { return FakeResponse::of(FakeResponse::Action::stall); };
  auto task = send("/x", 100, std::nullopt, 330s);
  // Real time for the request to reach the server; the budget itself moves only with the fake
  // clock.
  testing::spin(50);
  clock.advance(329s);
  testing::spin(20);
  EXPECT_FALSE(task.done());
  clock.advance(1s);
  // No waiting in between: the timeout must take effect within advance() itself.
  ASSERT_TRUE(task.done());
  EXPECT_EQ(kindOf(task), HttpError::Kind::timeout);
  EXPECT_EQ(messageOf(task), kWaitingForResponse);
  EXPECT_TRUE(signal.isCompleted());
  EXPECT_EQ(client->activeTransfers(), 0);
}

// Header and first bytes arrive, then the test feeds the body at its own pace.
class KorvelTrickleTest : public KorvelSendTimingTest {
 protected:
  void SetUp() override {
    respond = [](const FakeRequest&) {
      FakeResponse r;
      r.body = QByteArray(1'000'000, 't');
      // The header declares 1,000,000 bytes but only ten follow, so the reply stays open and the
      // rest is in the test's hands.
      r.sendBodyBytes = 10;
      return r;
    };
  }
  // The wait comes before the bytes, so each call stands for a gap followed by progress. Flushing
  // at the end brings the bytes to the client before the clock moves again.
  void feedAfter(Duration wait, const QByteArray& bytes = QByteArray(10, 't')) {
    clock.advance(wait);
    server.feed(bytes);
    server.flush();
  }
};

TEST_F(KorvelTrickleTest, StallBetweenChunksFailsAlthoughTheReadBudgetHasTimeLeft) {
  auto task = send("/x", 64'000'000, 600s);
  server.flush();
  ASSERT_EQ(server.heldReplies(), 1);
  feedAfter(40s);
  // The chunk at 40 seconds restarted the progress limit of 45. Another 44 seconds leave one to
  // spare and the next second uses it up, with only 85 of the 600 seconds of the read budget gone.
  clock.advance(44s);
  EXPECT_FALSE(task.done());
  clock.advance(1s);
  ASSERT_TRUE(task.done());
  EXPECT_EQ(messageOf(task), kStoppedMakingProgress);
}

TEST_F(KorvelTrickleTest, TricklingBodyFailsWhenItsReadBudgetFromTheDeclaredLengthRunsOut) {
  // Content-Length 1,000,000 gives 76 seconds.
  auto task = send("/x", 64'000'000);
  server.flush();
  feedAfter(40s);
  // Both gaps stay below 45 seconds, so the progress limit cannot be what ends this. At 75 seconds
  // in total the budget of 76 still has one left.
  feedAfter(35s);
  EXPECT_FALSE(task.done());
  clock.advance(1s);
  ASSERT_TRUE(task.done());
  EXPECT_EQ(kindOf(task), HttpError::Kind::timeout);
  EXPECT_EQ(messageOf(task), kReceivingResponse);
}

TEST_F(KorvelTrickleTest, UndeclaredLengthGetsTheBudgetOfTheLimit) {
  respond = [](const FakeRequest&) {
    FakeResponse r;
    r.body = QByteArray(1'000'000, 't');
    r.chunked = true;
    r.sendBodyBytes = 10;
    return r;
  };
  auto task = send("/x", 64'000'000);
  server.flush();
  // One chunk in HTTP's chunked coding: its size in hex, "a" for ten, then ten bytes, each part
  // closed by a line break.
  const QByteArray chunk = "a\r\ntttttttttt\r\n";
  for (int i = 0; i < 16; ++i) feedAfter(40s, chunk);  // 640 s
  // The limit of 64,000,000 gives the capped budget of 660 seconds. This brings the total to 659,
  // and the last second below ends it.
  feedAfter(19s, chunk);
  EXPECT_FALSE(task.done());
  clock.advance(1s);
  ASSERT_TRUE(task.done());
  EXPECT_EQ(messageOf(task), kReceivingResponse);
}

TEST_F(KorvelTrickleTest, SignalDuringTheBodyAbortsAndLaterSignalsChangeNothing) {
  auto task = send("/x", 64'000'000);
  server.flush();
  signal.complete();
  ASSERT_TRUE(task.done());
  EXPECT_EQ(kindOf(task), HttpError::Kind::aborted);
  EXPECT_EQ(client->activeTransfers(), 0);
  // An aborted exchange must also withdraw its timers, or they would fire later for a transfer
  // that is gone.
  EXPECT_EQ(clock.pendingTimers(), 0);

  respond = [](const FakeRequest&) { return FakeResponse::json("{}"); };
  // The fixture's signal is already completed and would abort the new exchange, so this one gets
  // its own.
  CancelSignal late;
  auto ok = PendingTask<HttpReply>(korvelSend(client, get("/y"), late, std::nullopt, 150s, 100));
  ASSERT_TRUE(ok.waitDone());
  // The reply is already in, so completing the signal now must not turn the success into a
  // failure.
  late.complete();
  EXPECT_FALSE(ok.failed());
}

}  // namespace
}  // namespace korvel
