// The saves of Text & Arrows: the draft save stores the editable callout drafts of several photos
// at once, every draft checked before any is stored; the text save turns one photo's callouts into
// its saved layer with a rendered preview, checked again after the images are decoded.

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "device_backend/device_routes.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/route_rules.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"
#include "base/korvel_regex.h"
#include "runtime/short_lived_worker.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace korvel {

using device_routes::DecodedSizes;
using device_routes::ImageSizesDecoder;

namespace {

namespace text_of {
constexpr const char* kInvalidDraftSave = "Invalid text draft save.";
constexpr const char* kAlgorithm = "Unsupported draft placement algorithm.";
constexpr const char* kSlideNotFound = "Slide not found.";
constexpr const char* kPhotoChanged = "The photo changed. Refresh before saving this text draft.";
constexpr const char* kDraftChanged =
    "This text draft changed on another screen or device. Reopen it to load the latest edits.";
constexpr const char* kInvalidTextSave = "Invalid text save request.";
constexpr const char* kCallouts = "Use up to four callouts with valid text and positions.";
constexpr const char* kUploadPreview = "Upload the finished text preview before saving.";
constexpr const char* kDimensions = "Text preview dimensions must match the original photo.";
}  // namespace text_of

// A draft save holds 1 to 20 drafts: 20 pass, while 21 or an empty list is refused as
// kInvalidDraftSave.
constexpr std::size_t kMaxDrafts = 20;

// Holds the replaceable decoder. It starts empty, and while it is empty saveText falls back to
// decodeImageSizes. Returning a reference is what lets setTextSaveDecoder assign to it.
ImageSizesDecoder& textSaveDecoder() {
  static ImageSizesDecoder decoder;
  return decoder;
}

// The first frame's size; the frame is gone when this returns.
QSize decodedSize(const QString& file) {
  // An empty path, like an unreadable file below, gives a default QSize. That size is invalid, so
  // saveText refuses it in its dimension check.
  if (file.isEmpty()) return {};
  QImageReader reader(file);
  const QImage image = reader.read();
  return image.isNull() ? QSize() : image.size();
}

bool uploadedPreviewPath(const Json& value) {
  static const KorvelRegex& pattern = korvelPattern<R"(^assets/network/[a-f0-9]{64}\.png$)">();
  return value.is_string() && pattern.test(value.get<std::string>());
}

// A record's revision; one it lacks counts as 0.
std::int64_t revisionOf(const Json& record) { return integer(record, "revision", 0); }

}  // namespace

// The paths are captured by value because the decoding runs in a worker. The two files are decoded
// one after the other, so the photo's frame is freed before the preview's is read.
Task<DecodedSizes> device_routes::decodeImageSizes(QString photoFile, QString previewFile) {
  std::function<DecodedSizes()> decode = [photoFile, previewFile] {
    DecodedSizes sizes;
    sizes.photo = decodedSize(photoFile);
    sizes.preview = decodedSize(previewFile);
    return sizes;
  };
  return runInShortLivedWorker<DecodedSizes>("Decode text preview", std::move(decode));
}

void device_routes::setTextSaveDecoder(ImageSizesDecoder decoder) { textSaveDecoder() = std::move(decoder); }

// Checks the request on both sides of the decoding: against the slide as it is on arrival, then
// against the slide found afterwards. The library and the call are taken by value, so both stay
// alive while the coroutine is suspended.
Task<Json> device_routes::saveText(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  const std::string slideId = call.id(4);
  const Json& body = call.body;
  // Kept for the comparison after the decoding, which tells whether the id still stands for the
  // same project record.
  const std::uint64_t incarnation = [&] {
    library->project(id);
    return library->incarnation(id);
  }();
  const Json* slide = route_rules::slideById(library->project(id), slideId);
  if (!slide) throw ApiException(text_of::kSlideNotFound);
  if (!validRequestId(field(body, "request_id"))) throw ApiException(text_of::kInvalidTextSave);
  const std::string requestId = body["request_id"].get<std::string>();

  // This comes before the revision check because the first delivery already raised the revision: a
  // save sent with expected_revision 4 stored 5, and its resend still says 4. The state is
  // committed again and answered without a new revision.
  if (fieldIsText(field(*slide, "overlay"), "request_id", requestId)) {  // a resend
    Task<> committing = library->persistProjects({id});
    co_await std::move(committing);
    co_return MobileKorvel::copy(library->project(id));
  }
  route_rules::checkCurrent(true, *slide, body);

  std::vector<PhotoCallout> callouts;
  try {
    callouts = parseCallouts(field(body, "layers"));
  } catch (const FormatException&) {
    throw ApiException(text_of::kCallouts);
  }

  // An empty list of callouts is a valid save: it asks for no preview, decodes nothing and stores
  // a null rendered_asset.
  Json rendered = nullptr;
  if (!callouts.empty()) {
    rendered = field(body, "rendered_asset");
    if (!uploadedPreviewPath(rendered)) throw ApiException(text_of::kUploadPreview);
    const QString previewFile = library->asset(rendered.get<std::string>());
    if (!QFileInfo(previewFile).isFile()) throw ApiException(text_of::kUploadPreview);
    // A slide without an asset path gives an empty file name, so its size comes back invalid and
    // the save ends with kDimensions.
    const Json& asset = field(*slide, "asset");
    const QString photoFile = asset.is_string() ? library->asset(asset.get<std::string>()) : QString();
    const ImageSizesDecoder& decoder = textSaveDecoder();
    Task<DecodedSizes> decoding = decoder ? decoder(photoFile, previewFile) : decodeImageSizes(photoFile, previewFile);
    slide = nullptr;  // the library may change while the images decode
    const DecodedSizes sizes = co_await std::move(decoding);
    // The photo's own size is tested first because two failed decodes would give equal, invalid
    // sizes and pass a plain comparison. A 1080 × 1920 photo with a 1080 × 1919 preview is
    // refused.
    if (!sizes.photo.isValid() || sizes.photo.isEmpty() || sizes.photo != sizes.preview)
      throw ApiException(text_of::kDimensions);
  }

  // Another device's sync or another screen's save may have come in meanwhile.
  const bool veryRecord = library->incarnation(id) == incarnation;
  // With another incarnation the project is not searched, and checkCurrent gets an empty object in
  // place of a slide. Nothing waits between this second check and the write below, so the slide
  // that was checked is the one that changes.
  const Json* current = veryRecord ? route_rules::slideById(library->project(id), slideId) : nullptr;
  route_rules::checkCurrent(veryRecord, current ? *current : Json::object(), body);

  // The optional is read without a test, so a body with no integer here must have been refused
  // before this line. An expected revision of 4 is stored as 5.
  const std::int64_t expected = *strictInteger(field(body, "expected_revision"));
  Json& project = library->project(id);
  Json& stored = *route_rules::slideById(project, slideId);
  stored["overlay"] = Json{{"version", 1},
                           {"revision", expected + 1},
                           {"request_id", requestId},
                           {"source_asset", field(body, "source_asset")},
                           {"layers", savedCalloutLayers(callouts, requestId, slideId)},
                           {"rendered_asset", rendered}};
  // The saved layer replaces the draft. A missing draft counts as revision 0, so the next draft
  // save for this slide has to expect draft revision 0.
  stored.erase("overlay_draft");
  project["updated"] = appClock().epochSeconds();
  Task<> committing = library->persistProjects({id});
  co_await std::move(committing);
  // The project is looked up again because the reference taken before the commit may no longer
  // hold after the wait.
  co_return MobileKorvel::copy(library->project(id));
}

Task<Json> device_routes::saveDrafts(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  const Json& body = call.body;
  const Json& drafts = field(body, "drafts");
  // The order matters: the size and distinctness checks run on a real array, and request_id is
  // read as text after this test has passed.
  bool valid = validRequestId(field(body, "request_id")) && drafts.is_array() && !drafts.empty() &&
               drafts.size() <= kMaxDrafts && route_rules::draftSlideIdsDistinct(drafts);
  for (const Json& draft : arr(drafts)) valid = valid && draft.is_object();
  if (!valid) throw ApiException(text_of::kInvalidDraftSave);
  const std::string requestId = body["request_id"].get<std::string>();

  // Every draft is checked before any is stored; nothing here waits.
  std::vector<std::pair<std::string, Json>> prepared;
  {
    const Json& project = library->project(id);
    for (const Json& draft : drafts) {
      const Json& algorithm = field(draft, "placement_algorithm");
      // A draft without an algorithm passes. Either named algorithm needs placement_version 2; a
      // missing version compares unequal to 2 and is refused too.
      if (!algorithm.is_null() &&
          (!(algorithm == "feature_map_v1" || algorithm == "feature_map_v2") ||
           strictInteger(field(draft, "placement_version")) != 2))
        throw ApiException(text_of::kAlgorithm);
      const Json& slideId = field(draft, "slide_id");
      const Json* slide = slideId.is_string() ? route_rules::slideById(project, slideId.get<std::string>()) : nullptr;
      if (!slide) throw ApiException(text_of::kSlideNotFound);
      // Resends are recognised per slide. If every draft is one, nothing is prepared and `updated`
      // stays as it was, but the project is still committed and answered.
      if (fieldIsText(field(*slide, "overlay_draft"), "request_id", requestId)) continue;  // a resend
      if (!fieldIsText(*slide, "status", "complete") || !field(*slide, "asset").is_string() ||
          field(*slide, "asset") != field(draft, "source_asset"))
        throw ApiException(text_of::kPhotoChanged);
      const std::optional<std::int64_t> expected = strictInteger(field(draft, "expected_revision"));
      const std::optional<std::int64_t> expectedDraft = strictInteger(field(draft, "expected_draft_revision"));
      const std::int64_t saved = revisionOf(field(*slide, "overlay"));
      // Both the saved layer and the draft must be at the revisions the editor loaded. Missing
      // records count as 0, so the first draft on an untouched photo sends 0 and 0.
      if (!expected || !expectedDraft || *expected != saved || *expectedDraft != revisionOf(field(*slide, "overlay_draft")))
        throw ApiException(text_of::kDraftChanged);
      std::vector<PhotoCallout> callouts;
      try {
        callouts = parseCallouts(field(draft, "layers"), true);
      } catch (const FormatException& e) {
        throw ApiException(e.message());
      }
      // The draft counts its own revisions, 2 becoming 3, while base_revision records which saved
      // layer it was started from.
      Json record{{"version", 1}, {"revision", *expectedDraft + 1}, {"base_revision", saved}, {"request_id", requestId}};
      if (strictInteger(field(draft, "placement_version")) == 2) record["placement_version"] = 2;
      if (!algorithm.is_null()) record["placement_algorithm"] = algorithm;
      // An engine version other than 3 or 4 is left out of the record without refusing the draft.
      if (const std::optional<std::int64_t> engine = strictInteger(field(draft, "overlay_engine_version"));
          engine && (*engine == 3 || *engine == 4))
        record["overlay_engine_version"] = *engine;
      record["source_asset"] = field(draft, "source_asset");
      record["layers"] = savedCalloutLayers(callouts, requestId, slideId.get<std::string>());
      prepared.emplace_back(slideId.get<std::string>(), std::move(record));
    }
  }

  const double now = appClock().epochSeconds();
  // Set before the slides are looked up, since adding a key to the project can move them. The loop
  // finds each slide afresh for the same reason.
  if (!prepared.empty()) library->project(id)["updated"] = now;
  for (auto& [slideId, record] : prepared) {
    record["updated"] = now;
    (*route_rules::slideById(library->project(id), slideId))["overlay_draft"] = std::move(record);
  }
  Task<> committing = library->persistProjects({id});
  co_await std::move(committing);
  // Queued after the commit, so a failed commit starts no preview. Resent drafts are not in
  // `prepared` and queue nothing here.
  for (const auto& entry : prepared) library->queueCommittedPreview(id, entry.first);
  co_return MobileKorvel::copy(library->project(id));
}

}  // namespace korvel
