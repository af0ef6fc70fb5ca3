// The photo parts of every vision request of the worker: a stored photo decoded at the size the
// request needs, as a PNG data URL.
#include "base/api_exception.h"
#include "device_backend/mobile_korvel.h"
#include "overlay/planning/gemini_text.h"
#include "runtime/json_codecs.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <deque>
#include <exception>
#include <vector>
#include <cmath>
#include <string>
#include <utility>

namespace korvel {

namespace {

// The PNG data URL of the file decoded at most `longestSide` pixels on its longer side, sides rounded;
// Qt's allocation limit stays in force, so a hostile header cannot ask for a huge buffer.
std::string scaledPngDataUrl(const QString& file, int longestSide) {
  QFile input(file);
  if (!input.open(QIODevice::ReadOnly)) throw ApiException(ai_text::kPhotoUnavailable);
  QImageReader reader(&input);
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  if (size.isValid() && size.width() > 0 && size.height() > 0) {
    const double scale = std::min(1.0, double(longestSide) / double(std::max(size.width(), size.height())));
    const int w = std::max(1, int(std::lround(size.width() * scale)));
    const int h = std::max(1, int(std::lround(size.height() * scale)));
    if (w != size.width() || h != size.height()) reader.setScaledSize(QSize(w, h));
  }
  const QImage image = reader.read();
  if (image.isNull()) throw ApiException(ai_text::kPhotoUnavailable);
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!image.save(&out, "PNG") || png.isEmpty()) throw ApiException(ai_text::kPhotoUnavailable);
  return "data:image/png;base64," + png.toBase64().toStdString();
}

}  // namespace

Task<Json> MobileKorvel::imagePart(std::string path, int longestSide, std::string detail) {
  const QString file = asset(path);
  return imagePartOf(file, longestSide, std::move(detail));
}

Task<Json> MobileKorvel::imageParts(std::vector<std::string> paths, int longestSide, std::string detail) {
  std::vector<QString> files;
  files.reserve(paths.size());
  for (const std::string& path : paths) files.push_back(asset(path));
  return imagePartsOf(std::move(files), longestSide, std::move(detail));
}

Task<Json> MobileKorvel::imagePartsOf(std::vector<QString> files, int longestSide, std::string detail) {
  std::deque<Task<Json>> running;
  Json parts = Json::array();
  std::exception_ptr failure;
  std::size_t next = 0;
  while ((next < files.size() && !failure) || !running.empty()) {
    while (next < files.size() && !failure && running.size() < kImagePartsInFlight) {
      running.push_back(imagePartOf(files[next++], longestSide, detail));
    }
    try {
      Json part = co_await std::move(running.front());
      parts.push_back(std::move(part));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    running.pop_front();
  }
  if (failure) std::rethrow_exception(failure);
  co_return parts;
}

Task<Json> MobileKorvel::imagePartOf(QString file, int longestSide, std::string detail) {
  std::function<std::string()> work = [file, longestSide] { return scaledPngDataUrl(file, longestSide); };
  Task<std::string> encoding = runInShortLivedWorker<std::string>(kVisionRequestWorker, std::move(work));
  std::string url = co_await std::move(encoding);
  // Room for all three keys first: growing an object's key vector would copy the photo text.
  Json part = Json::object();
  part.get_ref<Json::object_t&>().reserve(3);
  part["type"] = "input_image";
  part["image_url"] = std::move(url);
  part["detail"] = detail;
  co_return part;
}

}  // namespace korvel
