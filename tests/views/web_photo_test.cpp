/*
 * Checks the loading and decoding of web photos against a local HTTPS server that answers as
 * img.test. The fixture's client trusts the test certificate's authority and is routed to the
 * server's port, and the server answers every request with the shared `reply`, which a test fills
 * before loading.
 */
#include "views/web_photo.h"

#include "support/async.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>


namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::TestCertificate;
using testing::runTask;

QByteArray jpeg(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "JPEG");
  return bytes;
}

quint32 crc32Of(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= quint8(c);
    // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is applied
    // only when that bit is set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG signature and a header chunk that claims the size; no image data follows.
QByteArray pngHeaderClaiming(quint32 w, quint32 h) {
  QByteArray chunk("IHDR");
  char be[4];
  qToBigEndian(w, be);
  chunk.append(be, 4);
  qToBigEndian(h, be);
  chunk.append(be, 4);
  // The length is given because the data contains zero bytes, which would end a plain string
  // early.
  chunk.append("\x08\x06\x00\x00\x00", 5);
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  // The length field counts the data without the chunk type: 4 + 4 + 5 = 13. The checksum below
  // covers both.
  qToBigEndian(quint32(13), be);
  png.append(be, 4);
  png.append(chunk);
  qToBigEndian(crc32Of(chunk), be);
  png.append(be, 4);
  return png;
}

class WebPhotoTest : public ::testing::Test {
 protected:
  TestCertificate certificate = TestCertificate::issuedFor({"img.test"});
  FakeResponse reply;
  // Declared after `reply` and `certificate`, which it uses, so it is created after them and
  // destroyed before them.
  FakeHttpServer server{[this](const FakeRequest&) { return reply; }, certificate};
  std::shared_ptr<HttpClient> client;

  void SetUp() override {
    HttpClientOptions options;
    options.trustedRootPem = certificate.authorityPem;
    options.connectTo = {"::127.0.0.1:" + std::to_string(server.port())};
    client = HttpClient::create(options);
  }
  bool loads(const QString& address, int width = 1080) {
    try {
      runTask(loadWebPhoto(address, width, client));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
};

TEST_F(WebPhotoTest, OnlyHttpsAddressesAreRequested) {
  for (const char* address : {"http://img.test/a.jpg", "https:///a.jpg", "https://img.test:99999/a.jpg", "img.test/a.jpg",
                              "HTTP://img.test/a.jpg"}) {
    EXPECT_FALSE(webPhotoAddress(address).has_value()) << address;
    EXPECT_FALSE(loads(address)) << address;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebPhotoTest, DecodesAtTheShownWidthWithoutCredentials) {
  reply.body = jpeg(1600, 800);
  const QImage image = runTask(loadWebPhoto("https://img.test/photo.jpg", 600, client));
  // 1600 by 800 shown at width 600 keeps its shape: 800 * 600 / 1600 = 300.
  EXPECT_EQ(image.size(), QSize(600, 300));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].header("authorization").isEmpty());
}

TEST_F(WebPhotoTest, OversizeBodiesAndHugeImagesGiveNothing) {
  reply.body = QByteArray(int(kWebPhotoMaxBytes) + 1, 'x');
  EXPECT_FALSE(loads("https://img.test/big.jpg"));

  // A 33-byte file claiming 1.6 billion pixels.
  const QByteArray claim = pngHeaderClaiming(40000, 40000);
  EXPECT_TRUE(decodeWebPhoto(claim, 1080).isNull());
  reply.body = claim;
  EXPECT_FALSE(loads("https://img.test/claim.png"));
}

}  // namespace
}  // namespace korvel
