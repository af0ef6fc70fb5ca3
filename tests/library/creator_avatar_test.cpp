/*
 * Checks which addresses an avatar may be downloaded from and what the profile store keeps of the
 * reply. The fixture runs a local HTTPS server that picks its reply by request path, and gives a
 * store an identity pointing at one of those paths. `cacheAvatar` does the download; the tests
 * then read `avatarBytes`, the envelope and the server's request log. The app clock is a fake one,
 * so revisions and the timeout move when a test advances it. Tests that act during a download
 * first wait, in real time, for the server to reach the right point.
 */
#include "library/creator_avatar_download.h"
#include "library/creator_profile_store.h"

#include "base/clock.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;

// Just the 8-byte signature is real PNG data, the rest is filler. A size below 8 would cut the
// signature itself.
QByteArray png(std::size_t size) {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.resize(qsizetype(size), 'x');
  return bytes;
}

// A listed domain matches itself and its subdomains in any letter case, but at a dot:
// `nottiktokcdn.com` ends in the same letters and fails. User info, IP literals and plain http are
// refused too.
TEST(CreatorAvatarAddress, OnlyHttpsHostsOfTheListPass) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://p16-sign.tiktokcdn.com/a.jpeg", true},
      {"https://tiktokcdn.com/a.jpeg", true},
      {"https://P16.TikTokCDN.com/a.jpeg", true},
      {"https://nottiktokcdn.com/a.jpeg", false},
      {"https://tiktokcdn.com.example.org/a.jpeg", false},
      {"http://p16.tiktokcdn.com/a.jpeg", false},
      {"https://user:pw@p16.tiktokcdn.com/a.jpeg", false},
      {"https://93.184.216.34/a.jpeg", false},
      {"https://[::1]/a.jpeg", false},
      {"not a url", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(creatorAvatarAddressAllowed(url, kCreatorAvatarDomains), allowed) << url;
  // Pins the length of the list, so adding or removing a domain must be matched here.
  EXPECT_EQ(kCreatorAvatarDomains.size(), 9u);
}

class CreatorAvatarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setAppClock(&clock_);
    // Replaces the production list, so the local server is the one allowed host and `example.org`
    // is off the list.
    options_.allowedDomains = {"localhost"};
    // The server's certificate is made for the test, so the client has to be told to trust it for
    // the TLS handshake to succeed.
    options_.client.trustedRootPem = certificate_.certificate.toPem();
  }
  void TearDown() override { setAppClock(nullptr); }

  std::string base() const { return "https://localhost:" + std::to_string(server_.port()); }

  // A store of a new account whose identity points at `path`.
  std::shared_ptr<CreatorProfileStore> storeWithAvatarAt(const std::string& path) {
    auto preferences = std::make_shared<testing::MemoryPreferenceStore>();
    auto store = std::make_shared<CreatorProfileStore>([preferences] { return preferences; });
    store->setAvatarDownloadOptions(options_);
    runTask(store->update({{"tiktok_handle", "mia"}, {"tiktok_avatar_url", base() + path}}));
    return store;
  }

  FakeResponse respond(const FakeRequest& request) {
    const QByteArray path = request.path;
    // 262144 bytes (256 KiB) is the largest picture accepted; `/big.png` is one byte over.
    if (path == "/ok.png") return picture(png(262144));
    if (path == "/big.png") return picture(png(262145));
    // With no declared length the size cannot be refused from the headers, so the limit has to
    // hold while the body arrives.
    if (path == "/streamed.png") {
      FakeResponse r = picture(png(262145));
      r.declareLength = false;
      r.chunked = true;
      return r;
    }
    if (path == "/gif") {
      // The header still says `image/png` and the length stays 64; the overwritten signature is
      // what gets this body refused.
      FakeResponse r = picture(png(64));
      r.body.replace(0, 6, "GIF89a");
      return r;
    }
    if (path == "/stall") return FakeResponse::of(FakeResponse::Action::stall);
    if (path == "/slow.png") {
      // Sends 100 of the 1000 bytes and holds the rest until the test feeds it.
      FakeResponse r = picture(png(1000));
      r.sendBodyBytes = 100;
      return r;
    }
    // The number is how many more hops follow: `/hop2` goes to `/hop1`, `/hop0`, then `/ok.png`,
    // three redirects in all. `/hop3` needs a fourth, one more than is followed.
    if (path.startsWith("/hop")) {
      const int left = path.mid(4).toInt();
      return redirect(left == 0 ? base() + "/ok.png" : base() + "/hop" + std::to_string(left - 1));
    }
    if (path == "/offlist") return redirect("https://example.org/ok.png");
    // Same host and port, so the change of scheme alone is what rules this redirect out.
    if (path == "/plain") return redirect("http://localhost:" + std::to_string(server_.port()) + "/ok.png");
    if (path == "/relative") return redirect("/ok.png");
    return FakeResponse::json("{}", 404);
  }

  static FakeResponse picture(QByteArray bytes) {
    FakeResponse r;
    r.headers.emplace_back("Content-Type", "image/png");
    r.body = std::move(bytes);
    return r;
  }
  static FakeResponse redirect(const std::string& location) {
    FakeResponse r;
    r.status = 302;
    r.reason = "Found";
    r.headers.emplace_back("Location", QByteArray::fromStdString(location));
    return r;
  }

  int requestsFor(const QByteArray& path) const {
    int n = 0;
    for (const auto& r : server_.requests()) n += r.path == path;
    return n;
  }

  testing::FakeClock clock_;
  testing::TestCertificate certificate_ = testing::TestCertificate::create();
  // Declared after `certificate_`, which it is built from. The handler runs per request, by which
  // time `base()` can ask the server for its port.
  FakeHttpServer server_{[this](const FakeRequest& r) { return respond(r); }, certificate_};
  CreatorAvatarDownloadOptions options_;
};

TEST_F(CreatorAvatarTest, OneDownloadPerAddressAndRefreshTakesANewRevision) {
  auto store = storeWithAvatarAt("/ok.png");
  const Json before = store->envelope()["groups"]["identity"];
  runTask(store->cacheAvatar());
  ASSERT_TRUE(store->avatarBytes().has_value());
  EXPECT_EQ(*store->avatarBytes(), png(262144));
  // The cached picture keeps the identity's revision and writer.
  EXPECT_EQ(store->envelope()["groups"]["identity"]["revision"], before["revision"]);
  // The picture for this address is already held, so no second request goes out.
  runTask(store->cacheAvatar());
  EXPECT_EQ(requestsFor("/ok.png"), 1);

  // Without this step the refresh would have to take the old revision plus one, and the comparison
  // with the clock below would fail.
  clock_.advance(std::chrono::seconds(5));
  runTask(store->cacheAvatar(true));
  EXPECT_EQ(requestsFor("/ok.png"), 2);
  const Json identity = store->envelope()["groups"]["identity"];
  EXPECT_EQ(identity["revision"], clock_.epochMillis());
  EXPECT_EQ(identity["writer"], store->writerId());
}

TEST_F(CreatorAvatarTest, OnlyWholeSmallPicturesFromAllowedPlacesAreStored) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"/big.png", false},  {"/streamed.png", false}, {"/gif", false},   {"/hop2", true},
      {"/hop3", false},     {"/offlist", false},      {"/plain", false}, {"/relative", true},
      {"/missing", false},
  };
  // A new store for each case means no picture carries over, while the server's log runs on
  // through all of them; the counts after the loop are totals.
  for (const auto& [path, stored] : cases) {
    auto store = storeWithAvatarAt(path);
    runTask(store->cacheAvatar());
    EXPECT_EQ(store->avatarBytes().has_value(), stored) << path;
    if (stored) EXPECT_EQ(*store->avatarBytes(), png(262144)) << path;
  }
  // /hop2 and /hop3 both reached /hop0, but only /hop2 was allowed the redirect after it.
  EXPECT_EQ(requestsFor("/hop0"), 2);
  EXPECT_EQ(requestsFor("/ok.png"), 2);  // /hop2 and /relative
}

TEST_F(CreatorAvatarTest, AStalledHeadEndsQuietlyAfterEightSeconds) {
  auto store = storeWithAvatarAt("/stall");
  PendingTask<void> task(store->cacheAvatar());
  QElapsedTimer elapsed;
  elapsed.start();
  while (requestsFor("/stall") == 0 && elapsed.elapsed() < 5000) testing::spin(5);
  // The clock may move only once the request is out; otherwise the wait being timed might not have
  // begun.
  ASSERT_EQ(requestsFor("/stall"), 1);
  clock_.advance(std::chrono::milliseconds(7900));
  testing::processEvents();
  EXPECT_FALSE(task.done());
  // 7900 + 200 = 8100 ms, just past the eight-second limit. The task then ends without an
  // exception and no picture is stored.
  clock_.advance(std::chrono::milliseconds(200));
  ASSERT_TRUE(task.waitDone());
  EXPECT_FALSE(task.failed());
  EXPECT_FALSE(store->avatarBytes().has_value());
}

TEST_F(CreatorAvatarTest, AHandleEditDuringTheDownloadWins) {
  auto store = storeWithAvatarAt("/slow.png");
  PendingTask<void> task(store->cacheAvatar());
  QElapsedTimer elapsed;
  elapsed.start();
  while (server_.heldReplies() == 0 && elapsed.elapsed() < 5000) testing::spin(5);
  ASSERT_EQ(server_.heldReplies(), 1);
  // The address stays the same and only the handle changes, so comparing addresses alone would not
  // reveal that the download belongs to the former identity.
  runTask(store->update({{"tiktok_handle", "ben"}, {"tiktok_avatar_url", base() + "/slow.png"}}));
  // The remaining 900 bytes complete a valid picture, so its absence afterwards is due to the edit
  // and not to a broken download.
  server_.feed(png(1000).mid(100), true);
  ASSERT_TRUE(task.waitDone());
  EXPECT_FALSE(task.failed());
  EXPECT_FALSE(store->avatarBytes().has_value());
  EXPECT_EQ(store->view()["tiktok_handle"], "ben");
}

}  // namespace
}  // namespace korvel
