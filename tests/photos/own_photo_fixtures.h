#pragma once
// What the own-photo tests share: generated photo files (still, animated, oversized headers) and
// the device library behind a thin store that logs each call and can fail or rewrite a chosen one.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "device_backend/mobile_korvel.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

inline QByteArray encodedImage(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

// A photo of one colour with a lighter square in its middle, so that two shades never share bytes.
inline QByteArray photoFile(int shade, int width = 90, int height = 160, const char* format = "PNG") {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(shade, 90, 200 - shade / 2));
  for (int y = height / 3; y < 2 * height / 3; ++y)
    for (int x = width / 3; x < 2 * width / 3; ++x) image.setPixel(x, y, qRgb(250, 240, shade));
  return encodedImage(image, format);
}

inline quint32 crc32Of(const QByteArray& bytes) {
  quint32 crc = 0xffffffffu;
  for (const char c : bytes) {
    crc ^= quint8(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Only a PNG signature and a header chunk: a size without any pixels.
inline QByteArray pngHeaderOnly(quint32 width, quint32 height) {
  QByteArray chunk("IHDR");
  char dims[8];
  qToBigEndian(width, dims);
  qToBigEndian(height, dims + 4);
  chunk.append(dims, 8);
  chunk.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  char length[4];
  qToBigEndian(quint32(13), length);
  bytes.append(length, 4).append(chunk);
  char crc[4];
  qToBigEndian(crc32Of(chunk), crc);
  bytes.append(crc, 4);
  return bytes;
}

// Two 1 × 1 frames.
inline QByteArray animatedGif() {
  QByteArray gif("GIF89a", 6);
  gif.append(QByteArray::fromHex("01000100800000" "ff0000" "0000ff"));
  gif.append(QByteArray::fromHex("21ff0b4e45545343415045322e300301000000"));
  for (int frame = 0; frame < 2; ++frame) {
    gif.append(QByteArray::fromHex("21f904000a000000"));
    gif.append(QByteArray::fromHex("2c0000000001000100" "00"));
    gif.append(QByteArray::fromHex("02024401" "00"));
  }
  gif.append(char(0x3b));
  return gif;
}

// Two frames around the bitstream of a small still WebP.
inline QByteArray animatedWebp() {
  QImage still(8, 8, QImage::Format_RGB32);
  still.fill(QColor(200, 40, 40));
  const QByteArray webp = encodedImage(still, "WEBP", 100);
  // RIFF <size> WEBP, then the one bitstream chunk (VP8 or VP8L) whole.
  const QByteArray bitstream = webp.mid(12);
  auto le24 = [](QByteArray& out, quint32 v) {
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff)).append(char((v >> 16) & 0xff));
  };
  auto chunk = [](const char* name, const QByteArray& payload) {
    QByteArray out(name, 4);
    char size[4];
    qToLittleEndian(quint32(payload.size()), size);
    out.append(size, 4).append(payload);
    if (payload.size() % 2) out.append(char(0));
    return out;
  };
  QByteArray vp8x;
  vp8x.append(char(0x02)).append(QByteArray(3, 0));
  le24(vp8x, 7);
  le24(vp8x, 7);
  QByteArray anim = QByteArray::fromHex("ffffffff0000");
  QByteArray body("WEBP", 4);
  body.append(chunk("VP8X", vp8x)).append(chunk("ANIM", anim));
  for (int frame = 0; frame < 2; ++frame) {
    QByteArray anmf;
    le24(anmf, 0);
    le24(anmf, 0);
    le24(anmf, 7);
    le24(anmf, 7);
    le24(anmf, 100);
    anmf.append(char(0));
    anmf.append(bitstream);
    body.append(chunk("ANMF", anmf));
  }
  QByteArray riff("RIFF", 4);
  char size[4];
  qToLittleEndian(quint32(body.size()), size);
  riff.append(size, 4).append(body);
  return riff;
}

// The device library as a client's local store. Each call is logged as "<method> <path>"; a call
// for which `fail` answers true fails before it reaches the library, one for which `lose` answers
// true reaches it and then fails (a lost reply); `rewrite` changes replies of the library.
class LoggedLibrary final : public LocalImageStore {
 public:
  explicit LoggedLibrary(std::shared_ptr<MobileKorvel> library) : library_(std::move(library)) {}

  bool handles(const std::string& path) const override { return library_->handles(path); }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override {
    const std::string call = method + " " + path;
    calls.push_back(call);
    if (held && held(call)) {
      auto waiting = gate.wait();
      co_await std::move(waiting);
    }
    if (fail && fail(call)) throw ApiException("The connection dropped.");
    auto forwarding = library_->request(std::move(method), std::move(path), std::move(body), std::move(query));
    Json reply = co_await std::move(forwarding);
    if (lose && lose(call)) throw ApiException("The reply was lost.");
    if (rewrite) rewrite(call, reply);
    co_return reply;
  }
  Task<QByteArray> bytes(std::string path) override { return library_->bytes(std::move(path)); }
  std::optional<std::string> imageStoreIdentity() const override { return library_->imageStoreIdentity(); }

  // The calls that start with `prefix`.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& call : calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  std::vector<std::string> calls;
  std::function<bool(const std::string&)> fail, lose;
  std::function<void(const std::string&, Json&)> rewrite;
  // A call for which `held` answers true waits until `gate` completes.
  std::function<bool(const std::string&)> held;
  Completer<void> gate;

 private:
  std::shared_ptr<MobileKorvel> library_;
};

}  // namespace korvel::testing
