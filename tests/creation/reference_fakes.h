#pragma once
// What the reference photo tests share: an in-process asset store that answers uploads by their
// digest, and small photo files.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "creation/reference_selection_sheet.h"
#include "support/fake_route_host.h"
#include "support/memory_photo_files.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <deque>
#include <map>
#include <set>
#include <stdexcept>

namespace korvel::testing {

// PUT /network/assets/<digest>: stored under its digest, as the device library does.
class AssetStore final : public LocalImageStore {
 public:
  bool handles(const std::string& path) const override { return path.starts_with("/network/assets/"); }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery>) override {
    if (refusal) throw ApiException(*refusal);
    const QByteArray bytes = std::get<QByteArray>(body);
    uploads.push_back({method, path, bytes});
    co_return Json{{"path", "assets/network/" + path.substr(std::string("/network/assets/").size()) + ".png"}};
  }
  Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }

  struct Upload {
    std::string method, path;
    QByteArray bytes;
  };
  std::vector<Upload> uploads;
  std::optional<std::string> refusal;
};

inline std::shared_ptr<KorvelApi> assetApi(std::shared_ptr<AssetStore> store) {
  auto api = KorvelApi::create();
  api->localStore = std::move(store);
  return api;
}

// A photo of a product shape in `colour` on a light ground, encoded as `format`.
inline QByteArray photoFile(int width, int height, const char* format = "JPEG", QColor colour = QColor(0x6C, 0x4B, 0xD8)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0xF4, 0xEF, 0xE8));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(width * 0.35, height * 0.2, width * 0.3, height * 0.65), width * 0.05, width * 0.05);
  p.end();
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, format, 85);
  return bytes;
}

// A BMP header that claims `width` × `height` pixels, with no pixels after it.
inline QByteArray claimedBmp(qint32 width, qint32 height) {
  QByteArray b(54, '\0');
  auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); };
  auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, b.data() + at); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, quint32(width));
  put32(22, quint32(height));
  put16(26, 1);
  put16(28, 24);
  return b;
}

// A GIF of two 1 × 1 frames.
inline QByteArray animatedGif() {
  const unsigned char header[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                                  0, 0, 0, 0xFF, 0xFF, 0xFF};
  const unsigned char frame[] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0,           // 100 ms a frame
                                 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,           // the frame's place
                                 2, 2, 0x44, 0x01, 0};                      // one pixel of colour 0
  QByteArray gif(reinterpret_cast<const char*>(header), sizeof header);
  for (int i = 0; i < 2; ++i) gif.append(reinterpret_cast<const char*>(frame), sizeof frame);
  gif.append(char(0x3B));
  return gif;
}

}  // namespace korvel::testing
