#include "network_sync/network_sync.h"

#include "sync_fixture.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using Injection = LoopbackKorvelPeer::Injection;
using namespace network_sync_texts;

class ProjectTransfer : public SyncFixture {
 protected:
  // Six photos, the fifth the same image as the second: five digests.
  std::vector<QByteArray> sixPhotos() {
    std::vector<QByteArray> photos;
    for (QColor c : {Qt::red, Qt::green, Qt::blue, Qt::yellow}) photos.push_back(photoPng(c));
    photos.push_back(photos[1]);
    photos.push_back(photoPng(Qt::magenta));
    return photos;
  }
  std::set<std::string> digestsOf(const std::vector<QByteArray>& photos) {
    std::set<std::string> out;
    for (const auto& p : photos) out.insert(sha256(p));
    return out;
  }
  std::vector<Json> reports;
  SyncCommitListener listener() {
    return [this](const Json& report) { reports.push_back(report); };
  }
  Json copyToPeer(const std::string& id) {
    return runTask(NetworkSync::copyProject(local, remote, id, std::nullopt, listener()));
  }
  // The requests the peer received from position `from`, as "METHOD path".
  int peerExact(const std::string& line, std::size_t from = 0) const {
    const auto lines = peer.lines(from);
    return int(std::count(lines.begin(), lines.end(), line));
  }
  int peerCount(const std::string& line, std::size_t from = 0) const {
    int n = 0;
    for (const auto& l : peer.lines(from)) n += l.starts_with(line) ? 1 : 0;
    return n;
  }
};

TEST_F(ProjectTransfer, MetadataFirstThenTheMissingImagesTwoAtATime) {
  const auto photos = sixPhotos();
  addDeviceProject("p1", "Bottle", photos);
  for (const auto& digest : digestsOf(photos)) peer.inject("PUT", "/network/assets/" + digest, Injection::delayed(60));

  const Json reply = copyToPeer("p1");

  EXPECT_EQ(peerCount("POST /network/assets/check"), 1);
  for (const auto& r : peer.requests()) {
    if (r.path == "/network/assets/check") {
      EXPECT_EQ(Json::parse(r.body.toStdString())["digests"].size(), 5u);
    }
  }
  EXPECT_EQ(peerCount("PUT /network/assets/"), 5);
  EXPECT_EQ(peer.mostInFlight(), 2);
  // The metadata commit comes before every upload, the final one after all of them.
  const auto lines = peer.lines();
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  const auto firstPut = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("PUT "); });
  const auto lastPut = std::find_if(lines.rbegin(), lines.rend(), [](const auto& l) { return l.starts_with("PUT "); });
  EXPECT_LT(at("POST /network/projects/metadata"), firstPut - lines.begin());
  EXPECT_GT(at("POST /network/projects"), lines.rend() - lastPut - 1);
  EXPECT_EQ(deviceStore->count("POST /network/ack"), 2);

  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(fieldIsTrue(reports.front(), "pending_media"));
  EXPECT_EQ(reports.front()["images_copied"], 0);
  EXPECT_EQ(reports.back()["images_copied"], 5);
  EXPECT_FALSE(reports.back().contains("pending_media"));
  EXPECT_TRUE(reply["id"].is_string());

  const Json entry = entryOf(catalog(remote), "Bottle");
  EXPECT_EQ(entry["assets_ready"], true);

  // Again: nothing to send, and the target keeps what it has.
  deviceStore->log.clear();
  const std::size_t from = peer.logSize();
  const Json again = copyToPeer("p1");
  EXPECT_EQ(deviceStore->count("BYTES /assets/"), 0);
  EXPECT_EQ(peerCount("PUT ", from), 0);
  EXPECT_EQ(peerCount("POST /network/projects/metadata", from), 0);
  EXPECT_TRUE(fieldIsTrue(again, "unchanged"));
}

// How the third photo changes once the metadata is committed, before the workers read it: its
// digest was taken for the packet, so the read must not take the old digest for the new bytes.
struct ImageChange {
  const char* name;
  QByteArray (*photo)();
  bool sameLength;
};

class AnImageChangedMidCopy : public ProjectTransfer, public ::testing::WithParamInterface<ImageChange> {};

TEST_P(AnImageChangedMidCopy, KeepsWhatWasSentAndTheNextCopySendsTheRest) {
  const auto photos = sixPhotos();
  addDeviceProject("p1", "Bottle", photos);
  const QByteArray changed = GetParam().photo();
  ASSERT_NE(changed, photos[2]);
  if (GetParam().sameLength) ASSERT_EQ(changed.size(), photos[2].size());
  std::vector<Json> seen;
  SyncCommitListener change = [&](const Json& report) {
    if (seen.empty()) writeDeviceAsset("assets/p1/s3.png", changed);
    seen.push_back(report);
  };
  PendingTask<Json> first(NetworkSync::copyProject(local, remote, "p1", std::nullopt, change));
  EXPECT_EQ(failureOf(first), kImageChanged);
  const int sent = peerCount("PUT /network/assets/");
  EXPECT_GE(sent, 1);
  // The other images may all go while the failure is found (each worker reads one ahead); the
  // changed one never does, under either digest.
  EXPECT_LE(sent, 4);
  EXPECT_EQ(peerExact("PUT /network/assets/" + sha256(photos[2])), 0);
  EXPECT_EQ(peerExact("PUT /network/assets/" + sha256(changed)), 0);
  EXPECT_EQ(peerCount("POST /network/projects/metadata"), 1);
  EXPECT_EQ(peerExact("POST /network/projects"), 0);
  // The metadata commit stays: the project is on the peer, waiting for its images.
  const Json waiting = entryOf(catalog(remote), "Bottle");
  EXPECT_EQ(waiting["assets_ready"], false);

  const std::size_t from = peer.logSize();
  copyToPeer("p1");
  EXPECT_EQ(peerCount("PUT /network/assets/", from), 5 - sent);
  EXPECT_EQ(peerExact("PUT /network/assets/" + sha256(changed), from), 1);
  EXPECT_EQ(entryOf(catalog(remote), "Bottle")["assets_ready"], true);
}

INSTANTIATE_TEST_SUITE_P(
    ProjectTransfer, AnImageChangedMidCopy,
    ::testing::Values(ImageChange{"AnotherSize", [] { return photoPng(Qt::cyan, 9, 12); }, false},
                      // Only the file's stamp tells this one apart before its bytes are hashed.
                      ImageChange{"TheSameLength", [] { return photoPng(QColor(0, 0, 254)); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each worker reads its next image while one uploads; a failed upload still stops both workers,
// and an image read ahead is never sent after it.
TEST_F(ProjectTransfer, AFailedUploadStopsBothWorkersAndNothingReadAheadIsSent) {
  const auto photos = sixPhotos();
  addDeviceProject("p1", "Bottle", photos);
  peer.inject("PUT", "/network/assets/" + sha256(photos[0]), Injection::delayed(300));
  peer.inject("PUT", "/network/assets/" + sha256(photos[1]), Injection::failing(400));
  PendingTask<Json> copy(NetworkSync::copyProject(local, remote, "p1", std::nullopt, listener()));
  EXPECT_NE(failureOf(copy), "(no failure)");
  // The first upload was under way when the second failed; no later image was sent.
  for (const int later : {2, 3, 5}) EXPECT_EQ(peerExact("PUT /network/assets/" + sha256(photos[later])), 0) << later;
  EXPECT_LE(peerCount("PUT /network/assets/"), 2);
  EXPECT_EQ(peerExact("POST /network/projects"), 0);
  EXPECT_LE(deviceStore->count("BYTES /assets/"), 4);  // at most one read ahead by each worker
}

TEST_F(ProjectTransfer, ATargetWithoutTheBatchCheckIsAskedPerDigest) {
  const auto photos = sixPhotos();
  addDeviceProject("p1", "Bottle", photos);
  peer.inject("POST", "/network/assets/check", Injection::failing(404));
  copyToPeer("p1");
  EXPECT_EQ(peerCount("POST /network/assets/check"), 1);
  EXPECT_EQ(peerCount("GET /network/assets/"), 5);
  EXPECT_EQ(peerCount("PUT /network/assets/"), 5);
  EXPECT_EQ(entryOf(catalog(remote), "Bottle")["assets_ready"], true);
}

TEST_F(ProjectTransfer, LimitsAreCheckedBeforeAnythingMoves) {
  const QByteArray png = photoPng(Qt::red);
  const std::string digest = sha256(png);
  // A project of `paths` slides whose manifest gives every path `size`.
  auto attempt = [&](std::size_t paths, std::int64_t size) {
    Json slides = Json::array(), manifest = Json::object();
    for (std::size_t i = 0; i < paths; ++i) {
      const std::string path = "assets/big/s" + std::to_string(i) + ".png";
      slides.push_back(Json{{"id", "s" + std::to_string(i)}, {"status", "complete"}, {"asset", path}});
      manifest[path] = Json{{"digest", digest}, {"size", size}};
    }
    Json project = {{"id", "big"}, {"name", "Big"}, {"slides", slides}};
    Json entry = {{"origin", "src:big"}, {"revision", std::string(64, 'c')}, {"sync_version", 3}, {"source_name", "Mac korvel"}};
    const std::size_t from = peer.logSize();
    PendingTask<Json> task(NetworkSync::transfer(local, remote, project, entry, manifest));
    const std::string failure = failureOf(task);
    return std::make_pair(failure, peerCount("POST /network/assets/check", from));
  };
  struct Case {
    const char* name;
    std::size_t paths;
    std::int64_t size;
    const char* refusal;  // none: the check goes out
  } cases[] = {
      {"512 paths", 512, png.size(), nullptr},
      {"513 paths", 513, png.size(), kTooManyAssets},
      {"20,000,000 bytes", 1, 20'000'000, nullptr},
      {"20,000,001 bytes", 1, 20'000'001, kInvalidSharedImage},
  };
  for (const auto& c : cases) {
    const auto [failure, checks] = attempt(c.paths, c.size);
    if (c.refusal) {
      EXPECT_EQ(failure, c.refusal) << c.name;
      EXPECT_EQ(checks, 0) << c.name;
    } else {
      EXPECT_NE(failure, kTooManyAssets) << c.name;
      EXPECT_NE(failure, kInvalidSharedImage) << c.name;
      EXPECT_EQ(checks, 1) << c.name;
    }
  }
  // A size written as a real is no integer.
  const std::size_t from = peer.logSize();
  Json project = {{"id", "big"}, {"slides", {{{"id", "s1"}, {"asset", "assets/big/s1.png"}}}}};
  PendingTask<Json> real(NetworkSync::transfer(local, remote, project, Json{{"origin", "o"}, {"revision", "r"}},
                                               Json{{"assets/big/s1.png", {{"digest", digest}, {"size", 5.0}}}}));
  EXPECT_EQ(failureOf(real), kInvalidSharedImage);
  EXPECT_EQ(peerCount("POST /network/", from), 0);
  EXPECT_EQ(peer.count("PUT", "/"), 0);
}

TEST_F(ProjectTransfer, AnEntryWithoutSyncVersionIsCopiedAsAPlainRecordWithoutAcknowledgement) {
  const auto photos = sixPhotos();
  addDeviceProject("p1", "Bottle", photos);
  Json entry = entryOf(catalog(local), "Bottle");
  entry.erase("sync_version");
  runTask(NetworkSync::copyEntry_(local, remote, entry));
  EXPECT_EQ(deviceStore->count("GET /projects/p1"), 1);
  EXPECT_EQ(deviceStore->count("GET /network/projects/"), 0);
  EXPECT_EQ(deviceStore->count("POST /network/ack"), 0);
  EXPECT_EQ(deviceStore->count("BYTES /assets/"), 6);  // every image read
  EXPECT_EQ(peerCount("POST /network/assets/check"), 0);
  EXPECT_EQ(peerCount("PUT /network/assets/"), 5);  // the shared one found on the target
  EXPECT_EQ(peerExact("POST /network/projects"), 1);
  EXPECT_EQ(entryOf(catalog(remote), "Bottle")["assets_ready"], true);
}

TEST_F(ProjectTransfer, AnIdThatIsNoTextFailsItsEntryAlone) {
  addDeviceProject("p1", "Bottle", {photoPng(Qt::red)});
  Json good = entryOf(catalog(local), "Bottle");
  Json bad = good;
  bad["id"] = 7;
  bad["name"] = "Numbered";
  bad["origin"] = "elsewhere:7";
  auto state = std::make_shared<SyncCopyState>();
  runTask(NetworkSync::copyEntries(state, local, remote, Json::array({bad, good}), Json::array()));
  EXPECT_EQ(state->failures, std::vector<std::string>{"Numbered"});
  EXPECT_TRUE(state->changed);
  EXPECT_EQ(entryOf(catalog(remote), "Bottle")["assets_ready"], true);
}

TEST_F(ProjectTransfer, ACopyPassSkipsKnownAndUnreadyEntries) {
  addDeviceProject("p1", "Bottle", {photoPng(Qt::red)});
  addDeviceProject("p2", "Jar", {photoPng(Qt::blue)});
  Json bottle = entryOf(catalog(local), "Bottle");
  Json jar = entryOf(catalog(local), "Jar");
  jar["assets_ready"] = false;
  auto state = std::make_shared<SyncCopyState>();
  state->planned = 1;
  std::vector<std::string> progress;
  state->onProgress = [&](std::int64_t done, std::int64_t planned, const std::string& name) {
    progress.push_back(std::to_string(done) + "/" + std::to_string(planned) + " " + name);
  };
  runTask(NetworkSync::copyEntries(state, local, remote, Json::array({bottle, jar}), Json::array()));
  EXPECT_EQ(state->repairNames, std::set<std::string>{"Jar"});
  EXPECT_EQ(progress.back(), "1/1 Bottle");
  EXPECT_EQ(progress.front(), "0/1 Bottle");  // the project shows while its image arrives
  // Known now: a second pass over the target's catalog copies nothing.
  const std::size_t from = peer.logSize();
  auto second = std::make_shared<SyncCopyState>();
  runTask(NetworkSync::copyEntries(second, local, remote, Json::array({bottle}), catalog(remote)));
  EXPECT_FALSE(second->changed);
  EXPECT_EQ(peerExact("POST /network/projects", from), 0);
  // A false continue test ends the pass before the first entry.
  auto stopped = std::make_shared<SyncCopyState>();
  stopped->continueTest = [] { return false; };
  addDeviceProject("p3", "Cup", {photoPng(Qt::green)});
  runTask(NetworkSync::copyEntries(stopped, local, remote, Json::array({entryOf(catalog(local), "Cup")}), Json::array()));
  EXPECT_FALSE(stopped->changed);
  EXPECT_TRUE(entryOf(catalog(remote), "Cup").is_null());
}

TEST_F(ProjectTransfer, ATokenReplacedWhileATransferWaitsStopsIt) {
  FakeClock clock;
  ScopedAppClock scoped(clock);
  addDeviceProject("p1", "Bottle", sixPhotos());
  peer.inject("POST", "/network/assets/check", Injection::failing(503, 1));
  PendingTask<Json> task(NetworkSync::copyProject(local, remote, "p1"));
  // The check failed once: the transfer now waits 200 ms before asking again.
  ASSERT_TRUE(spinUntil([&] { return peerCount("POST /network/assets/check") == 1 && remote->inFlightCount() == 0; }));
  spin(20);
  const std::size_t from = peer.logSize();
  remote->token = "replaced";
  clock.advance(250ms);
  EXPECT_EQ(failureOf(task), kConnectionChanged);
  EXPECT_EQ(peer.logSize(), from);
  EXPECT_EQ(deviceStore->count("POST /network/ack"), 0);
  EXPECT_TRUE(entryOf(catalog(peer.client()), "Bottle").is_null());
}

TEST_F(ProjectTransfer, CopiesOfOneOriginRunInTurnWhicheverTheirDirection) {
  addDeviceProject("p1", "Bottle", {photoPng(Qt::red), photoPng(Qt::blue)});
  const Json pushed = copyToPeer("p1");
  const std::string peerId = pushed["id"].get<std::string>();
  const std::string origin = text(entryOf(catalog(local), "Bottle"), "origin");

  for (bool firstFails : {false, true}) {
    peer.clearInjections();
    // The push's final commit waits on the peer (and fails in the second round).
    if (firstFails) peer.inject("POST", "/network/projects", Injection::failing(409, 1));
    else peer.inject("POST", "/network/projects", Injection::delayed(300, 1));
    const std::size_t from = peer.logSize();
    PendingTask<Json> push(NetworkSync::copyProject(local, remote, "p1", origin));
    PendingTask<Json> pull(NetworkSync::copyProject(remote, local, peerId, origin));
    ASSERT_TRUE(push.waitDone(20000));
    ASSERT_TRUE(pull.waitDone(20000));
    EXPECT_EQ(push.failed(), firstFails);
    EXPECT_FALSE(pull.failed()) << failureOf(pull);
    // The pull reads its packet again only after the push's commit was answered.
    const auto lines = peer.lines(from);
    const auto commit = std::find(lines.begin(), lines.end(), "POST /network/projects");
    const auto lastRead = std::find(lines.rbegin(), lines.rend(), "GET /network/projects/" + peerId);
    ASSERT_NE(commit, lines.end());
    ASSERT_NE(lastRead, lines.rend());
    EXPECT_GT(lines.rend() - lastRead - 1, commit - lines.begin()) << (firstFails ? "after a failure" : "");
    EXPECT_EQ(NetworkSync::runningCopies_(), 0u);
  }
}

TEST_F(ProjectTransfer, APinnedHttpsPeerGetsTheSameCopy) {
  LoopbackKorvelPeer secure(LoopbackPeerOptions{true, "secure-token", {}});
  auto client = secure.client();
  ASSERT_TRUE(client->fingerprint.has_value());
  addDeviceProject("p1", "Bottle", {photoPng(Qt::red), photoPng(Qt::blue)});
  runTask(NetworkSync::copyProject(local, client, "p1"));
  EXPECT_EQ(secure.count("PUT", "/network/assets/"), 2);
  EXPECT_EQ(entryOf(catalog(client), "Bottle")["assets_ready"], true);
  // Another token is refused by the peer before anything is read.
  client->token = "wrong";
  EXPECT_THROW(runTask(client->get("/network/catalog")), ApiException);
}

TEST_F(ProjectTransfer, AWrongExpectedOriginSendsNothing) {
  addDeviceProject("p1", "Bottle", {photoPng(Qt::red)});
  PendingTask<Json> task(NetworkSync::copyProject(local, remote, "p1", std::string("another:origin")));
  EXPECT_EQ(failureOf(task), kDifferentSlideshow);
  EXPECT_EQ(peer.count("POST", "/"), 0);
  EXPECT_EQ(peer.count("PUT", "/"), 0);
}

}  // namespace
}  // namespace korvel::testing
