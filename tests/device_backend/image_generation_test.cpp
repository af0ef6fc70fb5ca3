/*
 * Checks how an image request is built, which replies and stored results yield a picture, and how
 * that picture becomes the 1080 by 1920 PNG. Requests go through the fixture's library to a fake
 * Gemini that records bodies and counts posts, so a test can show that a refused request was not
 * sent. Each call that may send uses its own receipt path, because a stored receipt answers by
 * itself. The later tests paint pictures pixel by pixel, or assemble a PNG by hand, and pass the
 * bytes straight to exportPng.
 */
#include "base/api_exception.h"
#include "base/json_values.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"

#include "device_backend/worker_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::PendingTask;
using testing::runTask;

// Encodes in memory. PNG is lossless, so a test can compare pixels after a round trip.
QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return bytes;
}

// The size is what tells two pictures apart in these tests: 4 by 4 and 5 by 5 give different
// bytes, and so different base64 text.
QByteArray solidPng(int width, int height, QColor color = Qt::darkCyan) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return png(image);
}

std::string base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

Json imagePart(const std::string& data, const char* mime = "image/png") {
  return Json{{"inlineData", {{"mimeType", mime}, {"data", data}}}};
}

// The fixed token count lets a test see that usageMetadata comes back under the key usage.
Json replyWith(Json candidates) { return Json{{"candidates", std::move(candidates)}, {"usageMetadata", {{"totalTokenCount", 7}}}}; }
Json candidate(Json parts) { return Json{{"content", {{"role", "model"}, {"parts", std::move(parts)}}}}; }

// Returns the message of the E that the action throws, or nullopt when it ends normally, so
// comparing with a text also proves that it threw. An exception of another type passes through and
// fails the test.
template <typename E>
std::optional<std::string> failure(std::function<void()> action) {
  try {
    action();
  } catch (const E& e) {
    return e.message();
  }
  return std::nullopt;
}

class ImageGenerationTest : public testing::WorkerTest {
 protected:
  // Raised before it is used, so a test's first path ends in s1-job1 and its second in s1-job2.
  // GoogleTest builds a new fixture for each test, which starts the count at zero again.
  int receipts = 0;
  Json request(std::string prompt = "A bottle on a table") {
    return Json{{"model", MobileKorvel::geminiImageModel()}, {"prompt", std::move(prompt)}};
  }
  // A new receipt per call: an existing one would be answered without a request.
  std::string receipt() { return "receipts/p1/s1-job" + std::to_string(++receipts) + "-image-response.json"; }
  // For calls that should succeed. Where a failure is expected, the tests hold the task in a
  // PendingTask instead, to look at the type of the exception as well as its message.
  Json generate(Json req, std::optional<std::vector<std::string>> references = std::nullopt) {
    return runTask(library->generateImage(std::move(req), "gemini", receipt(), std::move(references)));
  }
};

TEST_F(ImageGenerationTest, FourteenImagesGoAfterThePromptAndFifteenAreRefusedUnsent) {
  const std::string reference = base64(solidPng(8, 8));
  // The fake sends the reference itself back as the generated picture, so one base64 string serves
  // to check both the parts sent and the result.
  gemini.answerRaw(FakeGemini::Kind::image, [&](const Json&) { return replyWith({candidate({imagePart(reference)})}); });
  const Json result = generate(request(), std::vector<std::string>(14, reference));

  ASSERT_EQ(gemini.posts(FakeGemini::Kind::image), 1);
  const Json body = gemini.bodies(FakeGemini::Kind::image)[0];
  ASSERT_EQ(body["contents"].size(), 1u);
  EXPECT_EQ(body["contents"][0]["role"], "user");
  const Json& parts = body["contents"][0]["parts"];
  // One text part and fourteen pictures: 1 + 14 = 15, with the prompt at index 0.
  ASSERT_EQ(parts.size(), 15u);
  EXPECT_EQ(parts[0], (Json{{"text", "A bottle on a table"}}));
  for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i], imagePart(reference)) << i;
  EXPECT_EQ(body["generationConfig"],
            (Json{{"responseModalities", {"TEXT", "IMAGE"}}, {"imageConfig", {{"aspectRatio", "9:16"}, {"imageSize", "2K"}}}}));
  // A search from position 0 can match only at the very start, so this is a prefix test: the
  // written text has to open with the contents key.
  EXPECT_EQ(writeJson(body).rfind(R"({"contents":)", 0), 0u);
  EXPECT_EQ(result, (Json{{"data", {{{"b64_json", reference}}}}, {"usage", {{"totalTokenCount", 7}}}}));

  // Images from the request's data URLs count the same way.
  Json fifteen = request();
  fifteen["images"] = Json::array();
  for (int i = 0; i < 15; ++i) fifteen["images"].push_back(Json{{"image_url", "data:image/png;base64," + reference}});
  PendingTask<Json> refused(library->generateImage(fifteen, "gemini", receipt()));
  ASSERT_TRUE(refused.waitDone(10000));
  ASSERT_TRUE(refused.errorAs<ApiException>());
  EXPECT_EQ(refused.errorAs<ApiException>()->message(),
            "Too many reference images for one image request. Use at most 14 total images; no image request was made.");
  PendingTask<Json> badModel(library->generateImage(Json{{"model", "dall-e-3"}, {"prompt", "x"}}, "gemini", receipt()));
  ASSERT_TRUE(badModel.waitDone(10000));
  ASSERT_TRUE(badModel.errorAs<ApiException>());
  EXPECT_EQ(badModel.errorAs<ApiException>()->message(), "Invalid Gemini image model setting.");
  // The one post is the accepted request at the top. Neither the fifteenth image nor the wrong
  // model name led to another.
  EXPECT_EQ(gemini.posts(), 1);
}

TEST_F(ImageGenerationTest, TheReplyMustHoldExactlyOneImageOverAllCandidates) {
  const std::string a = base64(solidPng(4, 4));
  const std::string b = base64(solidPng(5, 5));
  struct Case {
    const char* name;
    Json reply;
    std::optional<std::string> picked;  // none: unusable
  };
  // What counts is the number of usable pictures over the whole reply. A thought part and an
  // octet-stream part do not count, which leaves one; two parts, or one in each of two candidates,
  // make two and the reply is refused. Where there is something to skip, the right picture is a
  // and the other is b, so a wrong pick shows.
  const Case cases[] = {
      {"text and image", replyWith({candidate({Json{{"text", "Here it is"}}, imagePart(a)})}), a},
      {"a thought image is skipped",
       replyWith({candidate({Json{{"thought", true}, {"inlineData", {{"mimeType", "image/png"}, {"data", b}}}}, imagePart(a)})}), a},
      {"snake-case keys", replyWith({candidate({Json{{"inline_data", {{"mime_type", "image/jpeg"}, {"data", a}}}}})}), a},
      {"octet-stream is no image", replyWith({candidate({imagePart(b, "application/octet-stream"), imagePart(a)})}), a},
      {"data that is not text", replyWith({candidate({Json{{"inlineData", {{"mimeType", "image/png"}, {"data", 5}}}}})}),
       std::nullopt},
      {"two image parts", replyWith({candidate({imagePart(a), imagePart(b)})}), std::nullopt},
      {"two candidates with an image each", replyWith({candidate({imagePart(a)}), candidate({imagePart(b)})}), std::nullopt},
      {"no image", replyWith({candidate({Json{{"text", "Sorry"}}})}), std::nullopt},
      {"no candidates", Json{{"promptFeedback", {{"blockReason", "SAFETY"}}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = c.reply;
    gemini.answerRaw(FakeGemini::Kind::image, [reply](const Json&) { return reply; });
    PendingTask<Json> generating(library->generateImage(request(), "gemini", receipt()));
    ASSERT_TRUE(generating.waitDone(10000));
    if (c.picked) {
      ASSERT_FALSE(generating.error());
      EXPECT_EQ(generating.value()["data"], (Json{{{"b64_json", *c.picked}}}));
    } else {
      ASSERT_TRUE(generating.errorAs<UnusableImageResponse>());
      EXPECT_FALSE(generating.errorAs<UnusableImageResponse>()->decodeFailure());
    }
  }
  // Nine cases and nine posts: an unusable reply is not followed by a second request.
  EXPECT_EQ(gemini.posts(), int(std::size(cases)));
}

TEST_F(ImageGenerationTest, AnEarlierProviderIsAnsweredOnlyFromItsReceipt) {
  // Both calls use this same path. The first finds nothing stored and fails with LegacyAiRequest;
  // after storeResponse the second returns the stored JSON unchanged.
  const std::string saved = receipt();
  PendingTask<Json> unsent(library->generateImage(request(), "openai", saved));
  ASSERT_TRUE(unsent.waitDone(10000));
  ASSERT_TRUE(unsent.errorAs<LegacyAiRequest>());
  const Json stored{{"data", {{{"b64_json", "abc"}}}}, {"usage", {{"images", 1}}}};
  runTask(library->storeResponse(saved, QByteArray::fromStdString(stored.dump())));
  EXPECT_EQ(runTask(library->generateImage(request(), "openai", saved)), stored);
  EXPECT_EQ(gemini.posts(), 0);

  EXPECT_EQ(MobileKorvel::imageProvider(nullptr), "gemini");
  // A missing or earlier choice maps to gemini, but the match is case sensitive, so "Gemini" is
  // refused.
  EXPECT_EQ(MobileKorvel::imageProvider("openai"), "gemini");
  EXPECT_EQ(MobileKorvel::imageProvider("gemini"), "gemini");
  EXPECT_EQ(failure<ApiException>([] { MobileKorvel::imageProvider("Gemini"); }), "Choose Gemini for image generation.");
}

TEST_F(ImageGenerationTest, ReceivedImageNeedsOneDecodableEntry) {
  const QByteArray bytes = solidPng(3, 3);
  EXPECT_EQ(runTask(MobileKorvel::receivedImage(Json{{"data", {{{"b64_json", base64(bytes)}}}}})), bytes);
  // Among the results refused here are two entries where one is required, text that is not base64,
  // an entry with only a url, and data that is an object instead of a list.
  const Json unusable[] = {
      Json{{"data", {{{"b64_json", base64(bytes)}}, {{"b64_json", base64(bytes)}}}}},
      Json{{"data", {{{"b64_json", "not base64!"}}}}},
      Json{{"data", {{{"b64_json", ""}}}}},
      Json{{"data", {{{"url", "https://example.com/a.png"}}}}},
      Json{{"data", Json::object()}},
  };
  for (const Json& result : unusable) {
    PendingTask<QByteArray> reading(MobileKorvel::receivedImage(result));
    ASSERT_TRUE(reading.waitDone(10000)) << result.dump();
    ASSERT_TRUE(reading.errorAs<UnusableImageResponse>()) << result.dump();
    EXPECT_FALSE(reading.errorAs<UnusableImageResponse>()->decodeFailure());
  }
}

// ---- The stored form ----

QImage exported(const QByteArray& bytes) {
  const QByteArray out = runTask(MobileKorvel::exportPng(bytes));
  return QImage::fromData(out, "PNG");
}

// Green with a red top row, a blue bottom row, a yellow left column and a magenta right column.
QImage edged(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::green);
  for (int x = 0; x < width; ++x) {
    image.setPixelColor(x, 0, Qt::red);
    image.setPixelColor(x, height - 1, Qt::blue);
  }
  // Starts at 1 and stops before the last row, so the four corners keep the red and blue of the
  // rows.
  for (int y = 1; y < height - 1; ++y) {
    image.setPixelColor(0, y, Qt::yellow);
    image.setPixelColor(width - 1, y, Qt::magenta);
  }
  return image;
}

TEST_F(ImageGenerationTest, ExportDrawsTheImageCentredWithItsEdgesStretchedOverTheMargins) {
  QImage full(1080, 1920, QImage::Format_RGB32);
  // The picture already has the target size, so nothing may be scaled or moved. The channels
  // change from pixel to pixel, which makes even a shift by one column visible.
  for (int y = 0; y < 1920; ++y)
    for (int x = 0; x < 1080; ++x) full.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  EXPECT_EQ(exported(png(full)).convertToFormat(QImage::Format_RGB32), full);

  // Fitted to the width, a square takes 1080 rows and leaves (1920 - 1080) / 2 = 420 above and
  // below, so the picture covers rows 420 to 1499. Rows 418 and 1502 lie just inside the margins.
  for (int side : {1024, 2048}) {
    SCOPED_TRACE(side);
    const QImage out = exported(png(edged(side, side)));
    ASSERT_EQ(out.size(), QSize(1080, 1920));
    for (int y : {0, 200, 418}) EXPECT_EQ(out.pixelColor(540, y), QColor(Qt::red)) << y;
    for (int y : {1502, 1700, 1919}) EXPECT_EQ(out.pixelColor(540, y), QColor(Qt::blue)) << y;
    EXPECT_EQ(out.pixelColor(540, 960), QColor(Qt::green));
    EXPECT_EQ(out.pixelColor(300, 700), QColor(Qt::green));
  }

  // A tall image leaves side margins: its left column goes left, its right column right.
  const QImage tall = exported(png(edged(540, 1920)));
  // The margins are (1080 - 540) / 2 = 270 wide and the picture covers columns 270 to 809, so 268
  // and 812 are the margin columns checked nearest to it.
  for (int x : {0, 100, 268}) EXPECT_EQ(tall.pixelColor(x, 960), QColor(Qt::yellow)) << x;
  for (int x : {812, 1000, 1079}) EXPECT_EQ(tall.pixelColor(x, 960), QColor(Qt::magenta)) << x;
  EXPECT_EQ(tall.pixelColor(540, 960), QColor(Qt::green));
}

std::uint32_t crc32(const QByteArray& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char byte : data) {
    crc ^= std::uint8_t(byte);
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is mixed in only when the bit shifted out is 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG chunk is length, type, data and checksum. The length counts the data alone while the
// checksum covers type and data, so the two are computed over different ranges.
QByteArray chunk(const char* type, const QByteArray& data) {
  QByteArray out;
  const auto be32 = [&](std::uint32_t v) {
    // Highest byte first, as PNG requires: the 13 bytes of an IHDR are written as 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
  };
  be32(std::uint32_t(data.size()));
  const QByteArray typed = QByteArray(type) + data;
  out.append(typed);
  be32(crc32(typed));
  return out;
}

// A PNG of a few dozen bytes whose header claims the given size.
QByteArray claimedPng(std::uint32_t width, std::uint32_t height) {
  QByteArray header;
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) header.append(char((v >> shift) & 0xFF));
  header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));  // 8-bit RGB
  // The checksums are correct, so a decoder accepts the header and meets the claimed size itself.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray::fromHex("789c030000000001")) +
         chunk("IEND", QByteArray());
}

TEST_F(ImageGenerationTest, BytesThatDoNotDecodeOrClaimAHugeImageAreUnusable) {
  // 40000 by 40000 is 1.6 billion pixels, about 6.4 GB at four bytes each, so the refusal has to
  // come without allocating the picture.
  for (const QByteArray& bytes : {QByteArray("not an image"), claimedPng(40000, 40000), QByteArray()}) {
    PendingTask<QByteArray> exporting(MobileKorvel::exportPng(bytes));
    ASSERT_TRUE(exporting.waitDone(10000));
    ASSERT_TRUE(exporting.errorAs<UnusableImageResponse>()) << bytes.size();
    EXPECT_FALSE(exporting.errorAs<UnusableImageResponse>()->decodeFailure());
  }
}

}  // namespace
}  // namespace korvel
