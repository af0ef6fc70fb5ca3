// POST "/projects/import-photos": a finished project made of the user's own photos, checked
// photo by photo and stored once; no AI request is made.

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/persist_or_undo.h"
#include "own_photo_import/own_photo_import.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

namespace own_photo_text {
inline constexpr const char* kDifferentPhotos =
    "This import is already saved with different photos. Open the saved slideshow or start a new import.";
inline constexpr const char* kReloadProduct = "Reload the selected product before importing photos.";
inline constexpr const char* kConfirmVariant = "Confirm the product variant before importing photos.";
inline constexpr const char* kPhotoMissing =
    "An imported photo is missing or incomplete. Retry the saved import; no AI request was made.";
inline constexpr const char* kCanvas = "An imported photo needs a 1080 × 1920 canvas.";
}  // namespace own_photo_text

namespace {

constexpr std::uint32_t kCanvasWidth = 1080;
constexpr std::uint32_t kCanvasHeight = 1920;
constexpr const char* kDefaultVariantName = "As pictured in the selected listing";

// The stored project under the import's id when its import is the same one; none when there is
// none; 409 when another import is stored there.
std::optional<Json> existingImport(const MobileKorvel& library, const Json& import) {
  const Json& stored = field(library.section(device_section::kProjects), text(import, "request_id"));
  if (stored.is_null()) return std::nullopt;
  if (korvelValuesEqual(field(stored, "photo_import"), import)) return MobileKorvel::copy(stored);
  throw ApiException(own_photo_text::kDifferentPhotos, {.statusCode = 409, .transportFailure = std::nullopt});
}

std::uint32_t bigEndian32(const QByteArray& bytes, int at) {
  const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Reads the whole file; an empty array when it cannot be read.
QByteArray readWhole(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return {};
  return in.readAll();
}

// Decodes the photo once, completely, under Qt's allocation limit; the frame and the reader are
// gone when this returns. The decoder's error, else empty.
std::string decodeFailure(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (!reader.read().isNull()) return {};
  const std::string error = reader.errorString().toStdString();
  return error.empty() ? "Unable to read image data" : error;
}

// What reading one stored photo found: nothing wrong, a canvas other than 1080 × 1920, or the
// decoder's error.
struct PhotoCheck {
  bool canvas = true;
  std::string failure;
};

// Reads the file and decodes it completely, in the worker that runs it: bytes and frame are gone
// when it returns.
PhotoCheck checkFile(const QString& file) {
  const QByteArray bytes = readWhole(file);
  if (bytes.size() < 24 || bigEndian32(bytes, 16) != kCanvasWidth || bigEndian32(bytes, 20) != kCanvasHeight)
    return PhotoCheck{false, {}};
  return PhotoCheck{true, decodeFailure(bytes)};
}

// The photos are decoded a few at a time: decoding is the import's work, and one photo after the
// other would leave the time between workers on top of it.
constexpr std::size_t kPhotosInFlight = 4;

struct PendingPhoto {
  std::optional<Task<PhotoCheck>> check;  // none: the stored photo is missing
};

void raiseFor(const PhotoCheck& check) {
  if (!check.canvas) throw ApiException(own_photo_text::kCanvas, {.statusCode = 422, .transportFailure = std::nullopt});
  if (!check.failure.empty()) throw ApiException(check.failure);
}

// Every photo is checked as it was one after the other: the first photo in order that fails gives
// the failure, missing, canvas or decoder error.
Task<> checkPhotos(std::shared_ptr<MobileKorvel> library, std::vector<std::string> paths) {
  std::deque<PendingPhoto> pending;
  const auto settleFirst = [](std::deque<PendingPhoto>& queue) -> Task<> {
    PendingPhoto first = std::move(queue.front());
    queue.pop_front();
    if (!first.check) throw ApiException(own_photo_text::kPhotoMissing, {.statusCode = 422, .transportFailure = std::nullopt});
    const PhotoCheck check = co_await std::move(*first.check);
    raiseFor(check);
  };
  for (const std::string& path : paths) {
    const auto slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const std::string digest = name.substr(0, name.find('.'));
    Task<bool> available = library->assetAvailable(digest);
    PendingPhoto photo;
    if (co_await std::move(available)) {
      const QString file = library->asset(path);
      std::function<PhotoCheck()> work = [file] { return checkFile(file); };
      photo.check.emplace(runInShortLivedWorker<PhotoCheck>("Check imported photo", std::move(work)));
    }
    const bool missing = !photo.check;
    pending.push_back(std::move(photo));
    // A missing photo fails once every photo before it is settled; later ones are not looked at.
    while (!pending.empty() && (missing || pending.size() >= kPhotosInFlight)) {
      Task<> settling = settleFirst(pending);
      co_await std::move(settling);
    }
  }
  while (!pending.empty()) {
    Task<> settling = settleFirst(pending);
    co_await std::move(settling);
  }
}

Task<Json> importOn(std::shared_ptr<MobileKorvel> library, Json body) {
  const Json import = validatePhotoImport(body);
  if (auto existing = existingImport(*library, import)) co_return std::move(*existing);

  const Json product = obj(field(library->section(device_section::kProducts), text(import, "product_id")));
  if (product.empty()) throw ApiException(own_photo_text::kReloadProduct);
  const std::string variantId = text(import, "variant_id");
  Json variant;
  const Json& variants = arr(field(product, "variants"));
  for (const Json& candidate : variants)
    if (candidate.is_object() && fieldIsText(candidate, "id", variantId)) {
      variant = candidate;
      break;
    }
  if (variant.is_null()) {
    if (!variants.empty()) throw ApiException(own_photo_text::kConfirmVariant);
    variant = Json{{"id", ""}, {"name", kDefaultVariantName}, {"image", nullptr}};
  }

  std::vector<std::string> paths;
  for (const Json& photo : import.at("photos")) paths.push_back(text(photo, "asset"));
  Task<> checking = checkPhotos(library, std::move(paths));
  co_await std::move(checking);
  // A project stored under the id while the photos were checked wins.
  if (auto existing = existingImport(*library, import)) co_return std::move(*existing);

  const Json home{{"id", library->sourceId()}, {"name", MobileKorvel::deviceKorvelName()}, {"kind", "pc"}};
  const std::function<std::string()> newId = [] { return MobileKorvel::id(); };
  const std::string id = text(import, "request_id");
  Json project = ownPhotoProject(import, product, variant, home, newId, appClock().epochSeconds());
  library->storeProject(id, project);
  const std::uint64_t incarnation = library->incarnation(id);
  Task<> committing = persistOrUndo(library, [&] {
    // Only the very record this import stored is taken out again.
    if (library->incarnation(id) == incarnation) library->removeProject(id);
  });
  co_await std::move(committing);
  co_return project;
}

}  // namespace

Task<Json> MobileKorvel::importOwnPhotos(Json body) { return importOn(shared_from_this(), std::move(body)); }

}  // namespace korvel
