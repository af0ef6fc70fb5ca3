#pragma once
// A transport over a client of the cloud workspace model on loopback, with instrumented encoders
// and the fake clock moving while a request runs.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/event_loop.h"
#include "cloud_workspace/cloud_korvel_transport.h"
#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/fake_cloud_workspace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace korvel::testing {

// Encoders that count how many run at once and give bytes of the sizes a test sets.
struct CountingEncoders {
  int active = 0;
  int mostAtOnce = 0;
  int jpegs = 0;
  int guidesMade = 0;
  qsizetype guideBytes = 1000;
  std::optional<qsizetype> cropBytes;  // none: no crop
  bool failDetail = false;

  // Yields three times while counted as active, so a second encoding started meanwhile would raise
  // mostAtOnce to 2. The count falls before the bytes are returned.
  static Task<QByteArray> made(CountingEncoders* self, QByteArray bytes) {
    ++self->active;
    self->mostAtOnce = std::max(self->mostAtOnce, self->active);
    for (int i = 0; i < 3; ++i) co_await yieldToEventLoop();
    --self->active;
    co_return bytes;
  }
  CloudAnalysisEncoders encoders() {
    CloudAnalysisEncoders e;
    // The lambdas hold a pointer to this struct, so it must outlive the transports and stay in
    // place. The running number makes outputs differ: "photo-1" encoded first gives "jpeg:photo-1"
    // followed by 1.
    e.jpeg = [this](QByteArray bytes) {
      ++jpegs;
      return made(this, "jpeg:" + bytes.left(16) + QByteArray::number(jpegs));
    };
    e.coordinateGuide = [this](QByteArray bytes) {
      ++guidesMade;
      // The result is a few bytes longer than guideBytes: with the default 1000, the first guide
      // has 1003.
      return made(this, QByteArray(guideBytes, 'g') + bytes.right(2) + QByteArray::number(guidesMade));
    };
    e.artworkDetail = [this](QByteArray) -> Task<QByteArray> {
      if (failDetail) throw std::runtime_error("Unexpected artwork sample size.");
      co_return QByteArray("grid");
    };
    e.occlusionCrop = [this](QByteArray, Json) -> Task<std::optional<QByteArray>> {
      // An empty optional is a normal answer, meaning no crop for this photo, and not an error.
      if (!cropBytes) co_return std::nullopt;
      co_return QByteArray(*cropBytes, 'c');
    };
    return e;
  }
};

class CloudTransportTest : public ::testing::Test {
 protected:
  using Json = korvel::Json;

  // Members are built in this order and destroyed in reverse. The clock and server must exist
  // before the cloud model, the model before client reads its token and account, and the counters
  // before the transport whose encoders point at them.
  FakeClock clock;
  ScopedAppClock clockScope{clock};
  FakeAccountServer server;
  FakeCloudWorkspace cloud{server, clock};
  CountingEncoders counting;
  std::shared_ptr<KorvelApi> api = client();
  std::shared_ptr<CloudKorvelTransport> transport = makeTransport(api);

  std::shared_ptr<KorvelApi> client() {
    auto made = KorvelApi::create({.base = server.origin() + "/api/korvel", .token = cloud.token,
                                   .fingerprint = server.fingerprint(), .diagnostics = nullptr});
    made->workspace = "cloud:" + cloud.accountId;
    made->remoteWorkspace = true;
    return made;
  }
  std::shared_ptr<CloudKorvelTransport> makeTransport(const std::shared_ptr<KorvelApi>& over) {
    CloudTransportOptions options;
    // Every transport gets the same counters, so a test with two of them sees their encodings
    // together.
    options.encoders = counting.encoders();
    return CloudKorvelTransport::create(over, std::move(options));
  }

  // Runs the task while the fake clock moves on, a tenth of a second at a time.
  template <typename T>
  static bool drive(PendingTask<T>& pending, FakeClock& clock, int steps = 4000) {
    // The event loop moves the network traffic and the clock moves the timers, so both are needed
    // in each step. The default 4000 steps allow 400 seconds of fake time. Running out is reported
    // by returning false.
    for (int i = 0; i < steps && !pending.done(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
      clock.advance(std::chrono::milliseconds(100));
    }
    return pending.done();
  }
  Json call(const std::string& method, const std::string& path, Json body = Json::object(),
            std::optional<KorvelQuery> query = std::nullopt) {
    return callOn(transport, method, path, std::move(body), std::move(query));
  }
  Json callOn(const std::shared_ptr<CloudKorvelTransport>& over, const std::string& method, const std::string& path,
              Json body = Json::object(), std::optional<KorvelQuery> query = std::nullopt) {
    PendingTask<Json> pending(over->request(method, path, std::move(body), std::move(query)));
    // EXPECT is used because ASSERT needs a function returning void. After a failure the caller
    // gets a null value and the test goes on.
    EXPECT_TRUE(drive(pending, clock)) << method << " " << path << " did not finish";
    if (pending.failed()) {
      const auto failure = pending.errorAs<ApiException>();
      ADD_FAILURE() << method << " " << path << " failed: " << (failure ? failure->message() : "not an ApiException");
      return Json();
    }
    return pending.done() ? pending.value() : Json();
  }
  // The failure of a request that must fail.
  ApiException failure(const std::string& method, const std::string& path, Json body = Json::object(),
                       std::optional<KorvelQuery> query = std::nullopt) {
    PendingTask<Json> pending(transport->request(method, path, std::move(body), std::move(query)));
    EXPECT_TRUE(drive(pending, clock));
    EXPECT_TRUE(pending.failed()) << method << " " << path << " answered " << (pending.done() ? pending.value().dump() : "");
    // A placeholder error keeps the caller's message comparison readable when the task did not
    // fail with an ApiException.
    return pending.errorAs<ApiException>().value_or(ApiException("(no ApiException)"));
  }
  // "METHOD path?query" of every request the server saw, without the "/api/korvel" prefix.
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    // Cuts the prefix by its length: "/api/korvel/projects" becomes "/projects". Every logged
    // target must therefore begin with it.
    for (const FakeRequest& r : server.requests())
      lines.push_back(r.method.toStdString() + " " + r.target.toStdString().substr(std::string("/api/korvel").size()));
    return lines;
  }
  std::size_t count(const std::string& method, const std::string& pathPrefix) const {
    std::size_t n = 0;
    // A prefix match: "/projects" also counts "/projects/sample" and everything below a project.
    for (const std::string& line : log())
      if (line.starts_with(method + " " + pathPrefix)) ++n;
    return n;
  }
  Json lastBody(const std::string& method, const std::string& path) const {
    Json body;
    // Unlike count, this needs the exact path, without a query. Later matches overwrite earlier
    // ones, and without a match the result is null.
    for (const FakeRequest& r : server.requests())
      if (r.method == QByteArray::fromStdString(method) && r.path == QByteArray::fromStdString("/api/korvel" + path))
        body = Json::parse(r.body.toStdString());
    return body;
  }
};

}  // namespace korvel::testing
