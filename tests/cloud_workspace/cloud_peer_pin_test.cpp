// The nearby fetch's client trusts one certificate by its DER digest and only within that
// certificate's dates on the app's clock.

#include "base/http_client.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

// The same server, certificate and fingerprint serve every case; only the app clock and the date
// check change. One hour past the end is refused with the check and answered with 200 without it.
TEST(PeerPin, APinnedCertificateOutsideItsDatesIsRefusedOnlyWhenDatesAreChecked) {
  const TestCertificate certificate = TestCertificate::create();
  FakeHttpServer server([](const FakeRequest&) { return FakeResponse::json("{}"); }, certificate);
  ASSERT_TRUE(server.listenAt(QHostAddress::LocalHost));
  // Certificate dates become seconds since the epoch, the form in which the fake clock is set.
  const auto seconds = [](const QDateTime& t) { return std::chrono::seconds(t.toSecsSinceEpoch()); };
  struct Case {
    const char* what;
    Duration epoch;
    bool checked;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"within its dates", seconds(certificate.certificate.effectiveDate()) + std::chrono::hours(1), true, true},
      {"before its start", seconds(certificate.certificate.effectiveDate()) - std::chrono::hours(1), true, false},
      {"after its end", seconds(certificate.certificate.expiryDate()) + std::chrono::hours(1), true, false},
      {"after its end, dates not checked", seconds(certificate.certificate.expiryDate()) + std::chrono::hours(1),
       false, true},
  };
  for (const Case& c : cases) {
    // Each case gets its own clock, in force until the end of that turn of the loop.
    FakeClock clock(c.epoch);
    ScopedAppClock scope(clock);
    HttpClientOptions options;
    options.fingerprint = certificate.fingerprint;
    // Host and port name the test server, so the pin applies to this very connection.
    options.pinnedHost = "127.0.0.1";
    options.pinnedPort = server.port();
    options.pinnedValidity = c.checked;
    auto client = HttpClient::create(options);
    bool ended = false;
    std::exception_ptr failure;
    int status = 0;
    HttpTransferEvents events;
    // The status stays 0 if no response head arrives, as when the handshake is refused.
    events.head = [&](const HttpHead& head) { status = head.statusCode; };
    events.end = [&](std::exception_ptr error) {
      failure = error;
      ended = true;
    };
    auto transfer = client->start({"GET", server.base() + "/", {}, std::nullopt, true}, 1024, std::move(events));
    ASSERT_TRUE(spinUntil([&] { return ended; }, 10000)) << c.what;
    // Acceptance needs both an end without error and status 200.
    EXPECT_EQ(failure == nullptr && status == 200, c.accepted) << c.what;
    if (!c.accepted && failure) {
      try {
        // Rethrown to read its kind: a refusal must be a TLS error, not a timeout or a lost
        // connection. An exception of another type leaves the try block and fails the test.
        std::rethrow_exception(failure);
      } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::tls) << c.what;
      }
    }
    client->close();
  }
}

}  // namespace
}  // namespace korvel::testing
