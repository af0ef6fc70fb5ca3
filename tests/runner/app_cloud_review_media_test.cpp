// A signed-in home whose slideshow record publishes a viewing image of each photo: the review
// shows the view for the window's width of the photo in view, with the record's digests standing
// in for the per-photo meta requests. In a private network, a photo another device of the account
// holds comes from that device over its pinned LAN connection instead of the cloud.

#include "signed_in_home.h"

#include "base/completer.h"
#include "base/json.h"
#include "base/named_channel.h"
#include "cloud_workspace/cloud_media_cache.h"
#include "cloud_workspace/cloud_media_files.h"
#include "support/async.h"
#include "support/memory_platform.h"
#include "support/private_network.h"
#include "shell/cloud_workspace_services.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

QByteArray webpOf(const QByteArray& png, int width) {
  QImage image = QImage::fromData(png).scaledToWidth(width, Qt::SmoothTransformation);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "WEBP", 70);
  return bytes;
}

// The slideshow's photos with a 1080- and a 1440-wide view of each published: their ids and outputs.
struct PublishedViews {
  std::vector<std::string> ids, outputs;
  QByteArray path(std::size_t i, int width) const {
    return QByteArray::fromStdString("/api/korvel/assets/" + ids[i] + "/view/" + outputs[i] + "/" + std::to_string(width));
  }
};
PublishedViews publishViews(SignedInHome& app, Json& project) {
  PublishedViews published;
  for (const Json& slide : project["slides"]) {
    const std::string id = text(slide, "asset");
    const std::string output = app.cloud.newId();
    for (int width : {1080, 1440})
      app.cloud.views[id + "/" + output + "/" + std::to_string(width)] = webpOf(app.cloud.assets[id], width);
    published.ids.push_back(id);
    published.outputs.push_back(output);
  }
  project["delivery_assets"] = app.cloud.deliveryAssets(project);
  return published;
}

// Requests for photo i: either view or the original.
std::size_t photoFetches(SignedInHome& app, const PublishedViews& published, std::size_t i) {
  return app.server.requestsTo(published.path(i, 1080)).size() + app.server.requestsTo(published.path(i, 1440)).size() +
         app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + published.ids[i])).size();
}

// Whether any of photo i's page is inside the review strip's width.
bool photoOnScreen(SignedInHome& app, std::size_t i) {
  QQuickItem* strip = app.named(QStringLiteral("reviewSlideshow"));
  QQuickItem* pages = strip ? findItem(strip, [](QQuickItem* item) {
    return item->objectName() == QStringLiteral("horizontal-slideshow-pages");
  }) : nullptr;
  const QString slide = QStringLiteral("s%1").arg(i + 1);
  QQuickItem* page = pages ? findItem(pages, [&](QQuickItem* item) { return item->objectName() == slide; }) : nullptr;
  if (!page) return false;
  const QRectF box = page->mapRectToItem(strip, QRectF(0, 0, page->width(), page->height()));
  return box.right() > 1 && box.left() < strip->width() - 1;
}

// Answers the network-cost check with `allowed`, counting the questions.
void answerNetworkCheck(SignedInHome& app, bool allowed, int& asked) {
  MethodChannel(QStringLiteral("korvel/cover_network"), app.window->engine()->messenger())
      .setMethodCallHandler([&asked, allowed](const MethodCall& call, MethodResult result) {
        if (call.method != "allowed") return result.notImplemented();
        ++asked;
        result.success(allowed);
      });
}

TEST(CloudReviewMediaRoad, TheReviewShowsThePublishedViewOfThePhotoInFocus) {
  SignedInHome app;
  app.prefix = "cloud-review-media";
  Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink", "pour-drink", "bundle-intro",
                                                "compact-camera", "feature-camera"});
  const PublishedViews published = publishViews(app, tote);
  const std::vector<std::string>& ids = published.ids;
  const std::vector<std::string>& outputs = published.outputs;
  const std::string projectId = text(tote, "id");
  // The home's cover previews ask for the first photos' records and originals as soon as the tile
  // shows; their answers wait until the review has shown its views, as when a user opens the
  // slideshow before the covers arrive. Without the wait, how fast the build runs decides whether
  // the review finds the originals already on disk.
  Completer<void> coversAnswered;
  struct AnsweredAtTheEnd {
    Completer<void> gate;
    ~AnsweredAtTheEnd() { gate.complete(); }
  } answeredAtTheEnd{coversAnswered};
  for (std::size_t i = 0; i < 3; ++i)
    app.server.handleLater("GET", QByteArray::fromStdString("/api/korvel/assets/" + ids[i] + "/meta"),
                           [&app, coversAnswered](FakeRequest request) -> Task<FakeResponse> {
                             co_await coversAnswered.wait();
                             co_return app.cloud.answer(request);
                           });
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 1; }, 12000));

  // The window is what the home measures: 1440 views where it is wider than 1,080 physical pixels.
  const auto viewPath = [&](std::size_t i, int width) { return published.path(i, width); };
  const auto views = [&](std::size_t i) {
    return app.server.requestsTo(viewPath(i, 1080)).size() + app.server.requestsTo(viewPath(i, 1440)).size();
  };
  const auto viewed = [&](std::size_t i) { return views(i) > 0; };
  const auto originals = [&] {
    std::size_t n = 0;
    for (const std::string& id : ids) n += app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + id)).size();
    return n;
  };

  // Of the photos the covers do not draw: the covers' own records are asked for by the home.
  const auto metaAsked = [&] {
    std::size_t n = 0;
    for (std::size_t i = 3; i < ids.size(); ++i)
      n += app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + ids[i] + "/meta")).size();
    return n;
  };

  // When each request reached the server, on the App's clock: the clock stands still while a frame's
  // events run, so the time seen after the frame is the time the request arrived.
  std::vector<std::pair<Duration, QByteArray>> arrivals;
  const auto note = [&] {
    const auto& all = app.server.requests();
    for (std::size_t i = arrivals.size(); i < all.size(); ++i) arrivals.emplace_back(app.clock.monotonic(), all[i].path);
  };
  const auto until = [&](const std::function<bool()>& done, int ms) {
    return app.runUntil([&] {
      note();
      return done();
    }, ms);
  };
  const auto watch = [&](int ms) { until([] { return false; }, ms); };
  // When `path` first reached the server after the `since`th request.
  const auto arrivedAt = [&](const QByteArray& path, std::size_t since) -> std::optional<Duration> {
    note();
    for (std::size_t k = since; k < arrivals.size(); ++k)
      if (arrivals[k].second == path) return arrivals[k].first;
    return std::nullopt;
  };

  ASSERT_TRUE(app.openTile("Canvas tote"));
  ASSERT_TRUE(until([&] { return viewed(0); }, 15000)) << "the view of the photo in focus\n" << app.requestLog();
  watch(1500);
  app.shoot("review");
  // The strip's pages on screen show the published views too: photos 1 to 5 are shown without a
  // meta request and without their full-size originals. Photo 6, past the strip's right edge, is
  // what the look-ahead fetches (photos 2 and 3 are on screen already), so a move shows it whole.
  ASSERT_TRUE(until([&] {
    for (std::size_t i = 0; i < 6; ++i)
      if (!viewed(i)) return false;
    return true;
  }, 15000)) << app.requestLog();
  EXPECT_EQ(originals(), 0u) << "an original was downloaded while the review opened\n" << app.requestLog();
  EXPECT_EQ(metaAsked(), 0u) << "the record's delivery assets answer for every photo\n" << app.requestLog();
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_LE(app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + ids[i] + "/meta")).size(), 1u)
        << "only the cover asks for photo " << i + 1 << "'s record\n" << app.requestLog();
  // The window is wider than 1,080 pixels from the first build on (its page beside the dashboard's
  // rail is not): only the 1440 views are fetched, each once.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(app.server.requestsTo(viewPath(i, 1440)).size(), 1u) << i;
    EXPECT_EQ(app.server.requestsTo(viewPath(i, 1080)).size(), 0u) << i;
  }

  coversAnswered.complete();

  // The strip keeps what it shows in memory while the view folder lets the files of photos 4 and 5
  // go (as its trimming does): a fetch of theirs from here on would reach the server.
  auto* services = dynamic_cast<CloudWorkspaceServices*>(app.rootState()->home()->connectionController()->cloud());
  ASSERT_TRUE(services && services->mediaCache());
  const std::shared_ptr<CloudMediaCache> media = services->mediaCache();
  const QString viewFolder = media->accountFolder().value_or(QString()) + "/views-1440/";
  const auto evict = [&](std::size_t i) {
    ASSERT_TRUE(QFile::remove(viewFolder + QString::fromStdString(outputs[i]) + ".media")) << "photo " << i + 1;
  };
  for (std::size_t i : {3u, 4u}) ASSERT_NO_FATAL_FAILURE(evict(i));
  note();
  const std::size_t evicted = arrivals.size();

  // Two quick presses take the strip to photo 3 without settling on photo 2: the cache loads the
  // view of photo 3 first. The photos after it are on screen, and photo 6 past the edge is on disk
  // already: the look-ahead fetches none of them again.
  const std::string focus = "/assets/" + ids[2] + "/view/" + outputs[2] + "/";
  for (int i = 0; i < 2; ++i) {
    QQuickItem* next = app.withText(QStringLiteral("›"));
    ASSERT_TRUE(next) << "no next-photo button";
    app.click(next);
  }
  ASSERT_TRUE(until([&] { return app.api()->reviewFocusPath.value_or("").starts_with(focus); }, 8000))
      << app.api()->reviewFocusPath.value_or("(none)");
  watch(1500);
  ASSERT_TRUE(app.withText(QStringLiteral("Photo 3 of 6")));
  for (std::size_t i : {3u, 4u, 5u})
    EXPECT_FALSE(arrivedAt(viewPath(i, 1440), evicted)) << "photo " << i + 1 << "\n" << app.requestLog();
  app.shoot("photo-3");

  // Back on the dashboard, the idle warming fetches what the opened slideshow still lacks, one
  // photo per idle turn in slide order: the views of photos 4 and 5 whose files went. What is on
  // disk is not fetched again: the views of photos 3 and 6, and an original the dashboard's
  // previews brought meanwhile (they draw photos 1 to 3 from the originals), so of photos 1 and 2
  // only a view not yet overtaken by its original comes.
  for (std::size_t i : {0u, 1u}) ASSERT_NO_FATAL_FAILURE(evict(i));
  const std::size_t before = arrivals.size();
  ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "no back arrow";
  ASSERT_TRUE(until([&] { return app.rootState()->page() == "dashboard"; }, 8000));
  ASSERT_TRUE(until([&] { return !media->hasOpenedWork(); }, 30000)) << app.requestLog();
  watch(1000);
  app.shoot("dashboard");
  std::vector<std::size_t> warmed;
  for (std::size_t k = before; k < arrivals.size(); ++k)
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (arrivals[k].second == viewPath(i, 1440) || arrivals[k].second == viewPath(i, 1080)) warmed.push_back(i);
  ASSERT_FALSE(warmed.empty()) << app.requestLog();
  EXPECT_TRUE(std::is_sorted(warmed.begin(), warmed.end()) &&
              std::adjacent_find(warmed.begin(), warmed.end()) == warmed.end())
      << "each photo once, in slide order\n" << app.requestLog();
  EXPECT_EQ(warmed.back(), 4u) << "photo 5 is warmed\n" << app.requestLog();
  for (std::size_t i : warmed) EXPECT_TRUE(i < 2 || i == 3 || i == 4) << "photo " << i + 1 << " was on disk";
  // The dashboard's cover previews are drawn from the full-size photos (there is no shared grid
  // preview for these slides): each original at most once.
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_LE(app.server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + ids[i])).size(), 1u) << i;
}

// A page past the strip's edges would cost the network while nobody looks at it: it waits for
// the look-ahead, which asks the network check first. On a connection the check turns down (a
// metered one, say) only the photos on screen are fetched, and a page comes as a move shows it.
TEST(CloudReviewMediaRoad, PagesPastTheScreenWaitForTheNetworkCheck) {
  SignedInHome app;
  app.prefix = "cloud-review-checked";
  Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink", "pour-drink", "bundle-intro",
                                                "compact-camera", "feature-camera"});
  const PublishedViews published = publishViews(app, tote);
  ASSERT_NO_FATAL_FAILURE(app.open());
  int asked = 0;
  answerNetworkCheck(app, false, asked);
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 1; }, 12000));
  ASSERT_TRUE(app.openTile("Canvas tote"));
  // The home's cover previews draw photos 1 to 3 from their originals: the review shows those.
  const auto fetched = [&](std::size_t i) { return photoFetches(app, published, i); };
  const auto onScreen = [&](std::size_t i) { return photoOnScreen(app, i); };
  std::optional<std::size_t> past;
  ASSERT_TRUE(app.runUntil([&] {
    past.reset();
    for (std::size_t i = 0; i < published.ids.size(); ++i) {
      if (!onScreen(i)) {
        if (!past) past = i;
      } else if (fetched(i) == 0) {
        return false;
      }
    }
    return past.has_value();
  }, 15000)) << "the photos on screen load at once, and one page is past the edge\n" << app.requestLog();
  app.run(1500);
  app.shoot("review");
  EXPECT_GT(asked, 0) << "the review never asked the network check";
  for (std::size_t i = *past; i < published.ids.size(); ++i)
    EXPECT_EQ(fetched(i), 0u) << "photo " << i + 1 << " is off screen and the check said no\n" << app.requestLog();

  // A move that brings the page on screen loads it at once, check or not.
  for (int i = 0; i < 5 && !onScreen(*past); ++i) {
    QQuickItem* next = app.withText(QStringLiteral("›"));
    ASSERT_TRUE(next) << "no next-photo button";
    app.click(next);
    app.run(600);
  }
  ASSERT_TRUE(onScreen(*past));
  EXPECT_TRUE(app.runUntil([&] { return fetched(*past) > 0; }, 15000)) << app.requestLog();
  app.run(1000);
  app.shoot("moved");
}

// A strip that shows several photos loads them as they show; the look-ahead, once the check
// allows it, fetches the two photos past the strip's edge in the direction of the move, and no
// further, so a move shows the next photo whole.
TEST(CloudReviewMediaRoad, TheLookAheadFetchesThePhotosPastAWideStripsEdge) {
  SignedInHome app;
  app.prefix = "cloud-review-ahead";
  Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink", "pour-drink", "bundle-intro",
                                                "compact-camera", "feature-camera", "label-nutrition", "detail-tote",
                                                "held-drink", "pour-drink"});
  const PublishedViews published = publishViews(app, tote);
  ASSERT_NO_FATAL_FAILURE(app.open());
  int asked = 0;
  answerNetworkCheck(app, true, asked);
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 1; }, 12000));
  ASSERT_TRUE(app.openTile("Canvas tote"));
  const auto fetched = [&](std::size_t i) { return photoFetches(app, published, i); };
  const auto firstPast = [&]() -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < published.ids.size(); ++i)
      if (!photoOnScreen(app, i)) return i;
    return std::nullopt;
  };
  ASSERT_TRUE(app.runUntil([&] { return firstPast() && fetched(0) > 0; }, 15000)) << app.requestLog();
  const std::size_t past = *firstPast();
  ASSERT_GE(past, 3u) << "the strip shows several photos";
  EXPECT_TRUE(app.runUntil([&] { return fetched(past) > 0 && fetched(past + 1) > 0; }, 15000))
      << "photos " << past + 1 << " and " << past + 2 << " past the edge, before any move\n" << app.requestLog();
  app.run(1500);
  EXPECT_GT(asked, 0);
  for (std::size_t i = past + 2; i < published.ids.size(); ++i)
    EXPECT_EQ(fetched(i), 0u) << "photo " << i + 1 << " is further than the look-ahead\n" << app.requestLog();
  app.shoot("review");
}

TEST(CloudReviewMediaRoad, APhotoAnotherDeviceHoldsComesOverTheLocalNetwork) {
  KORVEL_IN_PRIVATE_NETWORK(CloudReviewMediaRoad, APhotoAnotherDeviceHoldsComesOverTheLocalNetwork);
  SignedInHome app;
  app.prefix = "cloud-review-nearby";
  Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink", "pour-drink", "bundle-intro",
                                                "compact-camera", "feature-camera"});
  tote["delivery_assets"] = app.cloud.deliveryAssets(tote);
  const std::string sixth = text(tote["slides"][5], "asset");
  const QByteArray sixthBytes = app.cloud.assets[sixth];

  // The account's second device holds photo 6 on disk and serves it on en1.
  QTemporaryDir support;
  const CloudMediaSession session{app.cloud.accountId, app.cloud.token, app.server.origin()};
  const CloudAssetInfo info{sixth,
                            QCryptographicHash::hash(sixthBytes, QCryptographicHash::Sha256).toHex().toStdString(),
                            "image/png", app.clock.epochMicros() + std::chrono::microseconds(1h).count()};
  const QString folder = support.path() + "/cloud-media-v1/" + QString::fromStdString(app.cloud.accountId);
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile held(folder + "/" + QString::fromStdString(sixth) + ".media");
  ASSERT_TRUE(held.open(QIODevice::WriteOnly));
  held.write(encodeCloudMedia(info, sixthBytes));
  held.close();
  CloudMediaOptions options;
  options.session = [session] { return session; };
  options.request = [&app](std::string path, std::optional<Json> body) -> Task<Json> {
    co_return app.cloud.deviceCall(path, body);
  };
  options.watchIdentity = [](std::function<void()>) { return [] {}; };
  options.supportFolder = support.path();
  options.interfaces = [] { return std::vector<LanInterface>{{"en1", {QHostAddress(QString(kPrivateAddress))}}}; };
  options.secureStore = std::make_shared<MemorySecureStore>();
  auto other = CloudMediaCache::create(std::move(options));
  auto otherApi = KorvelApi::create({.base = app.server.origin() + "/api/korvel", .token = app.cloud.token,
                                     .fingerprint = app.server.fingerprint(), .diagnostics = nullptr});
  otherApi->workspace = "cloud:" + app.cloud.accountId;
  otherApi->remoteWorkspace = true;
  runTask(other->start(otherApi));
  ASSERT_TRUE(app.runUntil([&] { return other->lanEndpoint().has_value() && !app.cloud.registrations.empty(); }, 60000));

  // This Mac's own server is up (its heartbeat registered it) before the slideshow opens.
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.cloud.registrations.size() == 2; }, 60000)) << app.requestLog();
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 1; }, 12000));
  ASSERT_TRUE(app.openTile("Canvas tote"));
  const QByteArray cloudPath = QByteArray::fromStdString("/api/korvel/assets/" + sixth);
  // Photo 6 is past the strip's edge: it comes as the user moves towards it.
  for (int i = 0; i < 5; ++i) {
    QQuickItem* next = app.withText(QStringLiteral("›"));
    ASSERT_TRUE(next) << "no next-photo button";
    app.click(next);
    app.run(600);
  }
  ASSERT_TRUE(app.runUntil([&] { return app.withText(QStringLiteral("Photo 6 of 6")) != nullptr; }, 30000));
  ASSERT_TRUE(app.runUntil([&] { return app.cloud.ticketsConsumed == 1; }, 30000))
      << "asked " << app.cloud.ticketsAsked << "\n" << app.requestLog();
  app.run(1500);
  app.shoot("photo-6");
  EXPECT_EQ(app.cloud.ticketsAsked, 1);
  EXPECT_EQ(app.cloud.ticketsConsumed, 1);
  EXPECT_EQ(app.server.requestsTo(cloudPath).size(), 0u) << "photo 6 came from the cloud\n" << app.requestLog();
  runTask(other->dispose());
}

}  // namespace
}  // namespace korvel::testing
