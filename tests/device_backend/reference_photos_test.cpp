/*
 * Checks how listing photos are chosen, fetched and stored as a project's references. The first
 * tests call plain functions on JSON: which addresses may be fetched, which candidates a product
 * yields and which user selections are accepted. The ReferenceDownloadTest cases then open a
 * library on a temporary folder and download through a loopback HTTPS server, whose replies each
 * test fills in by path before making a call. Pictures are told apart by their pixel size, and the
 * server's request log shows whether a call used the network at all.
 */
#include "device_backend/reference_photos.h"

#include "base/api_exception.h"
#include "base/http_client.h"
#include "base/json_values.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"

#include "device_backend/mobile_korvel_probe.h"
#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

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

// Encodes a single-colour picture in memory. The tests vary only width and height, so the decoded
// size identifies which photo came back.
QByteArray png(int width, int height, QRgb colour = 0xFF336699) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Reads the bytes as PNG only. Data that cannot be decoded leaves a null image of size 0 by 0, so
// a size comparison in the caller then fails.
QImage decoded(const QByteArray& bytes) {
  QImage image;
  image.loadFromData(bytes, "PNG");
  return image;
}

TEST(ReferenceHosts, OnlyHttpsNamesOnTheListPass) {
  const auto& hosts = referenceImageHosts();
  struct Case {
    const char* url;
    bool allowed;
  };
  // The accepted rows cover a subdomain, the bare listed name and an explicit port 443. The
  // refused ones cover plain http, user details before the host, another port, a listed name used
  // as the front of a longer host, and a listed name glued to other letters without a dot.
  const Case cases[] = {
      {"https://p16-sign.tiktokcdn-us.com/obj/a.png", true},
      {"https://tiktokcdn.com/a.png", true},
      {"https://shop.tiktok.com/view/product/1", true},
      {"https://p16.tiktokcdn.com:443/a.png", true},
      {"http://p16.tiktokcdn.com/a.png", false},
      {"https://user@p16.tiktokcdn.com/a.png", false},
      {"https://user:pw@p16.tiktokcdn.com/a.png", false},
      {"https://p16.tiktokcdn.com:8443/a.png", false},
      {"https://tiktokcdn.com.evil.test/a.png", false},
      {"https://eviltiktokcdn.com/a.png", false},
      {"https://8.8.8.8/a.png", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(referenceHostAllowed(c.url, hosts), c.allowed) << c.url;
  // An address never passes, even when a list names it.
  EXPECT_FALSE(referenceHostAllowed("https://127.0.0.1/a.png", {"127.0.0.1"}));
  // The list entry has no brackets, unlike the URL, so both spellings of the IPv6 host are covered
  // by the refusal.
  EXPECT_FALSE(referenceHostAllowed("https://[::1]/a.png", {"::1"}));
}

TEST(ReferenceCandidates, IdentityFirstThenUpToTwentyThreeSpreadExtras) {
  Json references = Json::array();
  // Gives 42 distinct addresses, 0 to 41. With the repeat of 0 added below, the array holds 43
  // entries.
  for (int i = 0; i < 42; ++i) references.push_back("https://p.tiktokcdn.com/" + std::to_string(i));
  references.push_back("https://p.tiktokcdn.com/0");  // a repeat counts once
  const Json product = {{"references", references},
                        {"variants", {{{"id", "a"}, {"image", nullptr}}, {{"id", "b"}, {"image", "https://p.tiktokcdn.com/1"}}}}};
  // Option "a" has no photo of its own, so the identity falls back to the first listing photo.
  // Option "b" owns address 1, which must therefore stay out of the result.
  const Json list = ReferenceAnalysis::candidates(product, product["variants"][0]);
  // One identity plus 23 extras.
  ASSERT_EQ(list.size(), 24u);
  EXPECT_EQ(list[0], Json({{"url", "https://p.tiktokcdn.com/0"}, {"role", "identity"}}));
  // 40 extras (0 is the identity, 1 another option's photo): the first and last kept.
  EXPECT_EQ(list[1]["url"], "https://p.tiktokcdn.com/2");
  // Simply cutting the extras after 23 would end at address 24. Ending at 41 shows that the picks
  // are spread over the whole listing.
  EXPECT_EQ(list[23]["url"], "https://p.tiktokcdn.com/41");
  for (const auto& entry : list) EXPECT_NE(entry["url"], "https://p.tiktokcdn.com/1");
}

TEST(ReferenceSelection, ChecksTheListAndKeepsTheIdentityFirst) {
  // Each listing address stands for one situation: "main" is the saved identity, "side" a
  // candidate already stored as a file, "back" known only by its address, "plain" not https, and
  // "rose" the photo of an option other than the chosen "sage".
  const Json project = Json::parse(R"({
    "references": ["assets/p/reference-1-1.png"],
    "reference_views": [{"path": "assets/p/reference-1-1.png", "url": "https://p.tiktokcdn.com/main", "role": "identity"}],
    "reference_candidates": [{"path": "assets/p/reference-1-2.png", "url": "https://p.tiktokcdn.com/side", "role": "side"}],
    "product": {"references": ["https://p.tiktokcdn.com/main", "https://p.tiktokcdn.com/side",
                               "https://p.tiktokcdn.com/back", "http://p.tiktokcdn.com/plain",
                               "https://p.tiktokcdn.com/rose"],
                "variants": [{"id": "sage", "image": null}, {"id": "rose", "image": "https://p.tiktokcdn.com/rose"}]},
    "variant": {"id": "sage"}
  })");
  // An uploaded photo is named by 64 characters and ".png" under assets/network, and it does not
  // have to appear in the listing.
  const std::string upload = "assets/network/" + std::string(64, 'a') + ".png";
  // Five picks give four entries. "main" is already the identity, and the last pick is the stored
  // path of the photo that "side" names by address, so neither adds a second entry.
  const Json result = referenceSelectionSources(
      project, Json::array({"https://p.tiktokcdn.com/main", "https://p.tiktokcdn.com/side", "https://p.tiktokcdn.com/back",
                            upload, "assets/p/reference-1-2.png"}));
  ASSERT_EQ(result.size(), 4u);
  // The identity is passed on exactly as stored, without the user_selected mark that the picks
  // receive.
  EXPECT_EQ(result[0], project["reference_views"][0]);
  // The stored candidate contributes its path, so the entry points at the existing file. Its
  // stored role "side" is replaced by "extra", and the key is the address although the same photo
  // was also picked by path.
  EXPECT_EQ(result[1], Json::parse(R"({"path":"assets/p/reference-1-2.png","url":"https://p.tiktokcdn.com/side",
      "role":"extra","user_selected":true,"selection_key":"https://p.tiktokcdn.com/side"})"));
  // Nothing is stored for this photo yet, so its entry has an address and no path.
  EXPECT_EQ(result[2], Json::parse(R"({"url":"https://p.tiktokcdn.com/back","role":"extra","user_selected":true,
      "selection_key":"https://p.tiktokcdn.com/back"})"));
  EXPECT_EQ(result[3]["source"], "user-upload");
  // The key of a returned entry is the value the user can select it by, here the address and not
  // the path.
  EXPECT_EQ(referenceSelectionKey(result[1]), "https://p.tiktokcdn.com/side");

  Json eleven = Json::array();
  // The last digit runs from 0 to 9, so the entry for i = 10 would repeat the first one. It is
  // replaced by the upload below, which leaves eleven distinct names of the right length.
  for (int i = 0; i < 11; ++i) eleven.push_back("assets/network/" + std::string(63, 'b') + char('0' + i % 10) + ".png");
  eleven[10] = upload;
  // Eleven is the largest accepted selection. The identity is added on top of it, which gives 12.
  EXPECT_EQ(referenceSelectionSources(project, eleven).size(), 12u);
  // Gives the refusal text, or an empty string when the selection is accepted. Only ApiException
  // is caught, so any other exception fails the test.
  auto refusal = [&](const Json& p, const Json& selection) -> std::string {
    try {
      referenceSelectionSources(p, selection);
      return "";
    } catch (const ApiException& e) {
      return e.message();
    }
  };
  // Twelve picks are one over the limit. The result is the message about the list, not one about
  // the unknown entry "x", so the size is judged before the single photos.
  Json twelve = eleven;
  twelve.push_back("x");
  const std::string badList = "Choose at most eleven additional reference photos, without duplicates.";
  EXPECT_EQ(refusal(project, twelve), badList);
  EXPECT_EQ(refusal(project, Json::array({upload, upload})), badList);
  // One overlong entry is enough to refuse the list as a whole, with the same text as a value that
  // is no list.
  EXPECT_EQ(refusal(project, Json::array({std::string(8001, 'x')})), badList);
  EXPECT_EQ(refusal(project, "not a list"), badList);
  EXPECT_EQ(refusal(project, Json::array({"https://p.tiktokcdn.com/rose"})),
            "This listing photo belongs to another product option.");
  // Being in the listing is not sufficient: this address is there, but it uses http.
  EXPECT_EQ(refusal(project, Json::array({"http://p.tiktokcdn.com/plain"})),
            "Choose a photo from this listing or a fully uploaded device photo.");
  // The saved references decide here. The project still has its reference_views, and the selection
  // is empty, yet it is refused.
  Json bare = project;
  bare["references"] = Json::array();
  EXPECT_EQ(refusal(bare, Json::array()), "Save the product identity photo first.");
}

// Listing photos from "https://<name>.photos.test/<path>" served by one loopback HTTPS server that
// holds a certificate for those names from a test authority.
class ReferenceDownloadTest : public ::testing::Test {
 protected:
  // The order of these members matters. The server is built from the certificate and its handler
  // reads the replies, so both are declared before it. The library comes last and is therefore
  // destroyed first, while the platform, the folder and the server still exist.
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  TestCertificate certificate = TestCertificate::issuedFor({"photos.test", "*.photos.test", "*.elsewhere.test"});
  std::map<std::string, FakeResponse> replies;  // by path
  // Only the path selects a reply and the host is ignored, so "/photo.png" is the same picture
  // under each name. A path without a reply answers 404, and a test can make a photo fail by
  // erasing its entry.
  FakeHttpServer server{[this](const FakeRequest& request) {
                          auto found = replies.find(request.path.toStdString());
                          return found == replies.end() ? FakeResponse::json("{}", 404) : found->second;
                        },
                        certificate};
  std::shared_ptr<MobileKorvel> library;

  // The client is installed before the library is opened. It trusts the test authority and sends
  // connections to the loopback port whatever host the URL names, so the invented names need no
  // DNS.
  void SetUp() override {
    HttpClientOptions options;
    options.trustedRootPem = certificate.authorityPem;
    options.connectTo = {"::127.0.0.1:" + std::to_string(server.port())};
    MobileKorvel::setContextHttpClient(HttpClient::create(options));
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    // The certificate also covers elsewhere.test, but this list does not. A refusal of that host
    // therefore comes from the list and not from a failed TLS check.
    library->referenceHosts = {"photos.test"};
  }
  // The fixture gives up its own pointer before the shared state is reset.
  void TearDown() override {
    library.reset();
    MobileKorvel::resetForTests();
  }

  static FakeResponse image(QByteArray bytes) {
    FakeResponse r;
    r.headers.emplace_back("Content-Type", "image/png");
    r.body = std::move(bytes);
    return r;
  }
  // The target may be absolute or relative, since it is sent as given in the Location header.
  static FakeResponse redirect(const std::string& to) {
    FakeResponse r;
    r.status = 302;
    r.reason = "Found";
    r.headers.emplace_back("Location", QByteArray::fromStdString(to));
    return r;
  }
  // An empty result means that the download succeeded, so a test expecting a message also fails
  // when an address is wrongly accepted.
  std::string failure(const std::string& url) {
    try {
      runTask(library->reference(url));
      return "";
    } catch (const ApiException& e) {
      return e.message();
    }
  }
};

TEST_F(ReferenceDownloadTest, FollowsThreeRedirectsOnTheListAndNoMore) {
  replies["/photo.png"] = image(png(40, 30));
  replies["/r1"] = redirect("https://b.photos.test/r2");
  replies["/r2"] = redirect("/r3");  // relative to the current address
  replies["/r3"] = redirect("https://c.photos.test/photo.png");
  // Placed in front of r1, this makes a chain of four redirects (r0, r1, r2, r3), one more than
  // allowed.
  replies["/r0"] = redirect("https://a.photos.test/r1");
  replies["/away"] = redirect("https://x.elsewhere.test/photo.png");

  EXPECT_EQ(decoded(runTask(library->reference("https://a.photos.test/r1"))).size(), QSize(40, 30));
  // Three redirects and the photo itself make four requests.
  EXPECT_EQ(server.requests().size(), 4u);
  // The relative step to "/r3" stays on b.photos.test, and the last step moves to c, so the final
  // Host header shows that each address was resolved against the one before it.
  EXPECT_EQ(server.requests().back().header("host"), "c.photos.test");
  EXPECT_EQ(failure("https://a.photos.test/r0"), "Too many image redirects.");
  EXPECT_EQ(failure("https://a.photos.test/away"), "Unsupported reference image host.");
  // The count is taken after the earlier downloads. The two addresses below must be refused before
  // a request is sent, so it may not grow.
  const std::size_t sent = server.requests().size();
  EXPECT_EQ(failure("https://a.photos.test:8443/photo.png"), "Unsupported reference image host.");
  EXPECT_EQ(failure("http://a.photos.test/photo.png"), "Unsupported reference image host.");
  EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(ReferenceDownloadTest, LimitsSizeAndScalesTheLongerSideTo2048) {
  // A PNG decoder stops at the end of the picture, so zero bytes after it raise the download size
  // without changing the image. That allows a body of exactly kReferenceMaxBytes, which passes,
  // and one a single byte longer, which does not.
  const QByteArray small = png(1000, 800);
  QByteArray exact = small;
  exact.append(QByteArray(qsizetype(kReferenceMaxBytes) - small.size(), '\0'));  // padding after the image
  replies["/exact.png"] = image(exact);
  replies["/over.png"] = image(exact + QByteArray(1, '\0'));
  replies["/large.png"] = image(png(4000, 3000));
  replies["/text.png"] = image("not an image at all");

  EXPECT_EQ(decoded(runTask(library->reference("https://a.photos.test/exact.png"))).size(), QSize(1000, 800));
  EXPECT_EQ(failure("https://a.photos.test/over.png"), "Reference image is too large.");
  // The longer side goes from 4000 to 2048 and the other keeps the ratio: 3000 * 2048 / 4000 =
  // 1536. The 1000 by 800 photo above is not enlarged.
  EXPECT_EQ(decoded(runTask(library->reference("https://a.photos.test/large.png"))).size(), QSize(2048, 1536));
  // No reply is set for this path, so the server's 404 produces the message. The text body below
  // arrives with status 200 and fails only at decoding.
  EXPECT_EQ(failure("https://a.photos.test/missing.png"), "Reference image unavailable.");
  EXPECT_EQ(failure("https://a.photos.test/text.png"), "Could not decode reference image.");
}

TEST_F(ReferenceDownloadTest, ReusesOnlyAStoredCopyThatIsAPngOfAllowedSize) {
  // Writes straight into the library's folder, past its own checks, so that unusable files can be
  // planted. The file object closes at the end of the lambda, which puts the bytes on disk before
  // the library reads them.
  auto writeAsset = [this](const std::string& path, const QByteArray& bytes) {
    const QString file = QDir(dir.path()).filePath(QString::fromStdString(path));
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  QByteArray corrupt = png(20, 20);
  // Overwrites the "P" in the PNG signature, so the file no longer starts like a PNG.
  corrupt[1] = 'Q';
  writeAsset("assets/p/good.png", png(20, 10));
  writeAsset("assets/p/corrupt.png", corrupt);
  // One pixel past the 2048 limit on the longer side, although the picture is only 4 pixels high.
  writeAsset("assets/p/wide.png", png(2049, 4));
  // The wide photo has two records: one names the oversized copy, the other a path that leads out
  // of the library's folder. Neither may be reused.
  library->storeProject("p", Json::parse(R"({"id":"p","reference_views":[
      {"url":"https://a.photos.test/good.png","path":"assets/p/good.png"},
      {"url":"https://a.photos.test/corrupt.png","path":"assets/p/corrupt.png"},
      {"url":"https://a.photos.test/wide.png","path":"assets/p/wide.png"},
      {"url":"https://a.photos.test/wide.png","path":"../outside.png"}]})"));
  // The server's versions are 7 by 7, a size none of the stored files has, so the result shows
  // where a picture came from.
  for (const char* name : {"/good.png", "/corrupt.png", "/wide.png"}) replies[name] = image(png(7, 7));

  EXPECT_EQ(decoded(runTask(library->reference("https://a.photos.test/good.png"))).size(), QSize(20, 10));
  // The good copy was read from disk without contacting the server.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(decoded(runTask(library->reference("https://a.photos.test/corrupt.png"))).size(), QSize(7, 7));
  EXPECT_EQ(decoded(runTask(library->reference("https://a.photos.test/wide.png"))).size(), QSize(7, 7));
  // One request for each of the two photos whose stored copy was rejected.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ReferenceDownloadTest, SavesTheIdentityAndSupportingPhotosInOrder) {
  auto url = [](const std::string& name) { return "https://a.photos.test/" + name; };
  Json references = Json::array();
  for (const char* name : {"main", "side", "back", "top", "detail", "extra", "rose"}) references.push_back(url(name));
  const Json product = {{"references", references},
                        {"variants", {{{"id", "sage"}, {"image", nullptr}}, {{"id", "rose"}, {"image", url("rose")}}}}};
  const Json sage = product["variants"][0];
  int side = 1;
  // The heights run from 1 to 6 in listing order, so a saved file can be traced back to its photo.
  // "rose" gets no reply because it belongs to the other option and must not be fetched.
  for (const char* name : {"main", "side", "back", "top", "detail", "extra"}) replies[std::string("/") + name] = image(png(10, side++));

  auto refusal = [&](Json option, Json supporting, bool automatic) -> std::string {
    try {
      runTask(library->saveReferences(product, std::move(option), "proj-0001", std::move(supporting), automatic));
      return "";
    } catch (const ApiException& e) {
      return e.message();
    }
  };
  // Five supporting photos are one more than a manual selection may hold.
  Json five = Json::array();
  for (const char* name : {"side", "back", "top", "detail", "extra"}) five.push_back(Json{{"url", url(name)}, {"role", "extra"}});
  EXPECT_EQ(refusal(sage, five, false),
            "Manual reference selection allows up to four additional photos. Use automatic reference views to let AI "
            "select them.");
  EXPECT_EQ(refusal(sage, Json::array({Json{{"url", url("rose")}, {"role", "extra"}}}), false),
            "Choose listing photos that match the selected variant.");
  // The photo itself fits the option, so it is the role "front" that causes the refusal. "extra"
  // and "back" are accepted further down.
  EXPECT_EQ(refusal(sage, Json::array({Json{{"url", url("side")}, {"role", "front"}}}), false),
            "Choose listing photos that match the selected variant.");
  // The three refusals above happen before the first download.
  EXPECT_TRUE(server.requests().empty());

  Json four = five;
  four.erase(four.size() - 1);
  // One role differs from the others, to show that a given role is kept with its photo.
  four[1]["role"] = "back";
  const SavedReferences saved = runTask(library->saveReferences(product, sage, "proj-0001", four, false));
  ASSERT_EQ(saved.paths.size(), 5u);
  EXPECT_EQ(saved.failures, 0);
  const std::vector<std::string> roles = {"identity", "extra", "back", "extra", "extra"};
  const std::vector<std::string> names = {"main", "side", "back", "top", "detail"};
  // Entries and paths run in parallel: the identity first, then the supporting photos as given.
  // File names end in their position counted from 1, and the image height equals that position, so
  // a swapped download would show.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(saved.entries[i]["role"], roles[i]);
    EXPECT_EQ(saved.entries[i]["url"], url(names[i]));
    EXPECT_EQ(saved.entries[i]["path"], saved.paths[i]);
    EXPECT_TRUE(saved.paths[i].starts_with("assets/proj-0001/reference-"));
    EXPECT_TRUE(saved.paths[i].ends_with("-" + std::to_string(i + 1) + ".png"));
    EXPECT_EQ(QImage(library->asset(saved.paths[i])).height(), int(i) + 1);
  }

  // Without the option's own photo, a failed identity photo is counted and the next stored one
  // becomes the identity; with its own photo it stops the save.
  replies.erase("/main");
  // Null leaves the choice of supporting photos to the library, while an empty array asks for
  // none. One failure and three entries mean that four photos were tried.
  const SavedReferences counted = runTask(library->saveReferences(product, sage, "proj-0001", nullptr, false));
  EXPECT_EQ(counted.failures, 1);
  ASSERT_EQ(counted.entries.size(), 3u);
  EXPECT_EQ(counted.entries[0]["url"], url("side"));
  EXPECT_EQ(counted.entries[0]["role"], "identity");
  // The option now names "main" as its own photo, and that path still answers 404.
  Json own = sage;
  own["image"] = url("main");
  EXPECT_EQ(refusal(own, Json::array(), false),
            "The selected variant photo could not be saved. Retry before using additional angles.");
  // With every reply gone, no photo can take over as the identity, so the save is refused instead
  // of leaving an empty set.
  replies.clear();
  EXPECT_EQ(refusal(sage, nullptr, false),
            "No usable reference images. Existing references were kept. Reload details or choose another product.");
}

TEST_F(ReferenceDownloadTest, CreatingWithoutSupportingPhotosTurnsAutomaticViewsOn) {
  for (const char* name : {"/main", "/side", "/back"}) replies[name] = image(png(12, 12));
  // The product is put directly into the stored section. It has no variants, which is why the
  // project below gets the "As pictured in the listing" option with an empty id.
  library->mutableSection(device_section::kProducts)["shop-1"] = Json::parse(R"({"id":"shop-1","title":"Mug",
      "references":["https://a.photos.test/main","https://a.photos.test/side","https://a.photos.test/back"],
      "variants":[],"demo":false})");
  // The body has no supporting_references key, and that absence is what selects automatic views.
  Json body = {{"request_id", "create-auto-1"}, {"product_id", "shop-1"}, {"shots", Json::array({Json::object(), Json::object(), Json::object()})}};
  const Json project = runTask(MobileKorvelProbe::route(*library, "POST", "/projects", body));
  EXPECT_EQ(project["auto_reference_views"], true);
  EXPECT_EQ(project["reference_analysis"], Json({{"status", "pending"}}));
  EXPECT_EQ(project["scenario_plan"], Json({{"status", "pending"}}));
  EXPECT_EQ(project["variant"], Json({{"id", ""}, {"name", "As pictured in the listing"}, {"image", nullptr}}));
  // All three photos are saved as candidates, but only the first is in use as a reference while
  // the analysis is pending.
  ASSERT_EQ(project["reference_candidates"].size(), 3u);
  EXPECT_EQ(project["references"], Json::array({project["reference_candidates"][0]["path"]}));
  EXPECT_EQ(project["reference_views"], Json::array({project["reference_candidates"][0]}));

  body["request_id"] = "create-manual-1";
  // An empty list still counts as a manual choice: the presence of the key decides, not its
  // content.
  body["supporting_references"] = Json::array();
  const Json manual = runTask(MobileKorvelProbe::route(*library, "POST", "/projects", body));
  EXPECT_FALSE(manual.contains("auto_reference_views"));
  EXPECT_EQ(manual["references"].size(), 3u);  // the identity and the first listing photos
  EXPECT_EQ(manual["supporting_references"], Json::array());
}

}  // namespace
}  // namespace korvel
