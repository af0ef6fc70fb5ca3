// One photo from the Gemini image model: the request with its references, the one image picked
// from the reply, and the received bytes normalised to the stored 1080 × 1920 PNG.

#include "base/api_exception.h"
#include "base/file_system_exception.h"
#include "base/json_values.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "device_backend/provider_credentials.h"
#include "device_backend/reference_analysis.h"
#include "runtime/json_codecs.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace korvel {

namespace {

constexpr const char* kInvalidModel = "Invalid Gemini image model setting.";
constexpr int kCanvasWidth = 1080;
constexpr int kCanvasHeight = 1920;
// Fully opaque. The canvas has no alpha channel, so this colour shows through wherever the photo
// is transparent.
constexpr QRgb kCanvasFill = 0xFFF4F2EF;
const QString kExportWorker = QStringLiteral("Korvel image export");

std::string tooManyImages() {
  return "Too many reference images for one image request. Use at most " +
         std::to_string(ReferenceAnalysis::rules.max_generation_images) + " total images; no image request was made.";
}

// The name becomes part of the request path, so a slash or a question mark in it fails the match.
bool validModel(const std::string& model) {
  static const QRegularExpression pattern(QStringLiteral("^gemini-[a-zA-Z0-9._-]+$"));
  return pattern.match(QString::fromStdString(model)).hasMatch();
}

// The member when it is of the kind, else a shared empty one (never inserted into the reply).
Json& mutableList(Json& map, const char* key) {
  // One spare per thread, emptied again at each miss. Two misses return the same object, so a
  // reference from one call must not be kept across the next.
  static thread_local Json empty;
  auto it = map.is_object() ? map.find(key) : map.end();
  if (map.is_object() && it != map.end() && it->is_array()) return *it;
  empty = Json::array();
  return empty;
}
Json& mutableMap(Json& map, const char* key) {
  static thread_local Json empty;
  auto it = map.is_object() ? map.find(key) : map.end();
  if (map.is_object() && it != map.end() && it->is_object()) return *it;
  empty = Json::object();
  return empty;
}

const Json& either(const Json& map, const char* key, const char* other) {
  const Json& value = field(map, key);
  return value.is_null() ? field(map, other) : value;
}

// {data: [{b64_json}], usage} of the one image across every candidate; anything else is unusable.
Json pickImage(Json& reply) {
  // The pointers lead into the reply, which must not be changed until the chosen text has been
  // moved out.
  std::vector<Json*> images;
  for (Json& candidate : mutableList(reply, "candidates")) {
    if (!candidate.is_object()) continue;
    for (Json& part : mutableList(mutableMap(candidate, "content"), "parts")) {
      if (!part.is_object()) continue;
      // Images the model made while thinking are not its answer and must not add to the count.
      if (fieldIsTrue(part, "thought")) continue;
      // The reply may spell its keys in camel case or with underscores; the MIME type below is
      // read in both forms too.
      Json& inline_ = mutableMap(part, field(part, "inlineData").is_null() ? "inline_data" : "inlineData");
      if (!field(inline_, "data").is_string()) continue;
      const Json& mime = either(inline_, "mimeType", "mime_type");
      if (!mime.is_string() || !mime.get_ref<const std::string&>().starts_with("image/")) continue;
      images.push_back(&inline_["data"]);
    }
  }
  // No image and two images are refused alike, since there would be nothing to choose or no rule
  // to choose by.
  if (images.size() != 1) throw UnusableImageResponse(false);
  // Moved out of the reply: the text of a 2K photo is several megabytes.
  Json picked = Json::array({Json{{"b64_json", std::move(*images[0])}}});
  return Json{{"data", std::move(picked)}, {"usage", cloneKorvelValue(field(reply, "usageMetadata"))}};
}

// Decodes the first frame, refusing before any pixel is allocated an image whose header claims
// more than the reader's allocation limit.
QImage decodeFirstFrame(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Taken from the header without decoding. An image whose header yields no size is refused here.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) throw UnusableImageResponse(false);
  const qint64 limitBytes = qint64(std::max(reader.allocationLimit(), 0)) * 1024 * 1024;
  // Counts four bytes a pixel, in 64 bits so that the product cannot overflow an int. With a limit
  // of 256 MB, 8192 × 8192 comes to exactly the limit and passes, while 8193 × 8192 is refused. A
  // limit of 0 means none, and the test is skipped.
  if (limitBytes > 0 && qint64(size.width()) * size.height() * 4 > limitBytes) throw UnusableImageResponse(false);
  QImage image;
  if (!reader.read(&image) || image.isNull()) throw UnusableImageResponse(false);
  return image;
}

QByteArray exportImage(const QByteArray& bytes) {
  QImage image = decodeFirstFrame(bytes);
  const int width = image.width();
  const int height = image.height();
  QImage canvas(kCanvasWidth, kCanvasHeight, QImage::Format_RGB32);
  canvas.fill(kCanvasFill);
  {
    // The smaller ratio wins, so the whole photo fits and nothing is cropped. A 540 × 540 photo
    // has ratios 2 and 3.56: it is drawn at 1080 × 1080 with mx 0 and my 420.
    const double scale = std::min(double(kCanvasWidth) / width, double(kCanvasHeight) / height);
    const double drawnWidth = width * scale;
    const double drawnHeight = height * scale;
    const double mx = (kCanvasWidth - drawnWidth) / 2;
    const double my = (kCanvasHeight - drawnHeight) / 2;
    // The enclosing braces end the painter before the canvas is saved below.
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The edge pixels stretched over the margins, unfiltered, so the photo seems to go on.
    if (mx > 0) {
      painter.drawImage(QRectF(0, my, mx, drawnHeight), image, QRectF(0, 0, 1, height));
      painter.drawImage(QRectF(kCanvasWidth - mx, my, mx, drawnHeight), image, QRectF(width - 1, 0, 1, height));
    }
    if (my > 0) {
      painter.drawImage(QRectF(0, 0, kCanvasWidth, my), image, QRectF(0, 0, width, 1));
      painter.drawImage(QRectF(0, kCanvasHeight - my, kCanvasWidth, my), image, QRectF(0, height - 1, width, 1));
    }
    const QRectF target(mx, my, drawnWidth, drawnHeight);
    // A photo already at canvas size is copied without resampling, so its pixels stay sharp.
    if (width == kCanvasWidth && height == kCanvasHeight) {
      painter.drawImage(QPointF(0, 0), image);
    } else {
      // The scaled copy is filtered over the whole image; the painter only places it.
      const QSize rounded(std::max(1, qRound(drawnWidth)), std::max(1, qRound(drawnHeight)));
      // The proportions are already in `rounded`, so they are ignored here. The floor of 1 keeps
      // very flat photos drawable: 10000 × 1 would be 0.108 pixels high and round to 0.
      QImage scaled = image.scaled(rounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      // The full-size photo is released before the drawing to keep less in memory at once.
      image = QImage();
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(target, scaled);
    }
  }
  image = QImage();
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!canvas.save(&out, "PNG")) throw FileSystemException("The photo could not be encoded.");
  return png;
}

}  // namespace

Task<Json> MobileKorvel::generateImage(Json request, std::string provider, std::string receipt,
                                       std::optional<std::vector<std::string>> encodedReferences) {
  // The coroutine is a separate function that owns a shared pointer, so the library outlives the
  // request even if the caller lets go of it.
  return generateImageOn(shared_from_this(), std::move(request), std::move(provider), std::move(receipt),
                         std::move(encodedReferences));
}

Task<Json> MobileKorvel::generateImageOn(std::shared_ptr<MobileKorvel> self, Json request, std::string provider,
                                         std::string receipt, std::optional<std::vector<std::string>> encodedReferences) {
  if (provider != "gemini") {
    // Work saved under an earlier provider is finished only from its stored reply.
    const QString file = self->responseFile(receipt);
    // No request is sent on this branch: without a stored reply the work cannot be finished, and
    // LegacyAiRequest says so.
    if (!QFileInfo::exists(file)) throw LegacyAiRequest();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) throw FileSystemException("The saved provider reply could not be read.");
    Task<Json> decoding = decodeImageReply(in.readAll());
    co_return co_await std::move(decoding);
  }
  const std::string model = text(request, "model");
  if (!validModel(model)) throw ApiException(kInvalidModel);

  std::vector<std::string> images;
  // References the caller has already encoded take precedence, and the request's own images are
  // then not read.
  if (encodedReferences) {
    images = std::move(*encodedReferences);
  } else {
    for (const Json& image : arr(field(request, "images"))) {
      const std::string url = text(image, "image_url");
      const std::size_t comma = url.rfind(',');
      // Keeps what follows the last comma of a data URL: "data:image/png;base64,AAAA" gives
      // "AAAA". A text without a comma is taken as it stands.
      images.push_back(comma == std::string::npos ? url : url.substr(comma + 1));
    }
  }
  // Checked before the provider is called, which is what lets the message say that no request was
  // made.
  if (images.size() > ReferenceAnalysis::rules.max_generation_images) throw ApiException(tooManyImages());

  Json parts = Json::array();
  parts.push_back(Json{{"text", text(request, "prompt")}});
  // The prompt and the images have been copied out by now, so the request's own large texts can be
  // freed before the body is built.
  request = Json();
  for (std::string& image : images)
    parts.push_back(Json{{"inlineData", {{"mimeType", "image/png"}, {"data", std::move(image)}}}});
  images.clear();
  // 9:16 is the shape of the stored 1080 × 1920 canvas, so a photo that keeps to it needs little
  // or no margin.
  Json body{{"contents", Json::array({Json{{"role", "user"}, {"parts", std::move(parts)}}})},
            {"generationConfig",
             {{"responseModalities", {"TEXT", "IMAGE"}}, {"imageConfig", {{"aspectRatio", "9:16"}, {"imageSize", "2K"}}}}}};
  Task<Json> calling =
      self->provider(kGeminiHost, "/v1beta/models/" + model + ":generateContent", std::move(body), std::nullopt, receipt);
  Json reply = co_await std::move(calling);
  co_return pickImage(reply);
}

// Expects the shape pickImage builds: a `data` list with one map holding b64_json. The result is
// taken by value because its text is moved out.
Task<QByteArray> MobileKorvel::receivedImage(Json result) {
  const Json& data = arr(field(result, "data"));
  if (data.size() != 1 || !data[0].is_object() || !field(data[0], "b64_json").is_string())
    throw UnusableImageResponse(false);
  // Moved out: the text of a 2K photo is several megabytes.
  std::string base64 = std::move(result["data"][0]["b64_json"].get_ref<std::string&>());
  // Frees the rest before decoding; `data` refers into the old value and must not be used after
  // this line.
  result = Json();
  QByteArray bytes;
  try {
    Task<QByteArray> decoding = decodeKorvelImage(std::move(base64));
    bytes = co_await std::move(decoding);
  } catch (...) {
    // Any failure while decoding reaches the caller as an unusable image, the same as an empty
    // result below.
    throw UnusableImageResponse(false);
  }
  if (bytes.isEmpty()) throw UnusableImageResponse(false);
  co_return bytes;
}

Task<QByteArray> MobileKorvel::exportPng(QByteArray bytes) {
  return runInShortLivedWorker<QByteArray>(kExportWorker, [bytes = std::move(bytes)]() mutable {
    // Moved into a local so that the received bytes are freed when the export returns, not when
    // the worker's function object is destroyed.
    QByteArray input = std::move(bytes);
    return exportImage(input);
  });
}

Task<> MobileKorvel::normalizeReceivedAsset_(std::string path, QByteArray bytes) {
  return normalizeOn(shared_from_this(), std::move(path), std::move(bytes));
}

Task<> MobileKorvel::normalizeOn(std::shared_ptr<MobileKorvel> self, std::string path, QByteArray bytes) {
  self->asset(path);  // a bad path fails before any decoding
  Task<QByteArray> exporting = exportPng(std::move(bytes));
  QByteArray png = co_await std::move(exporting);
  // Reached after the export has succeeded, so an image that cannot be decoded or encoded stores
  // nothing under this path.
  Task<> storing = self->storeAsset(std::move(path), std::move(png));
  co_await std::move(storing);
}

}  // namespace korvel
