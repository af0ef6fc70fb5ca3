#pragma once
// The handlers of the route switch's rows, by group. Each takes the library and the call and
// answers a copy that the caller owns.

#include "base/json.h"
#include "base/task.h"
#include "device_backend/route_switch.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace korvel {
class MobileKorvel;
}

namespace korvel::device_routes {

namespace route_texts {
inline constexpr const char* kCompositionVersion = "Unsupported photo composition version. No project was created.";
inline constexpr const char* kHandsPreference = "Invalid hands preference.";
inline constexpr const char* kSceneDetails = "Scene details must be text of 500 characters or fewer.";
inline constexpr const char* kInvalidRequestId = "Invalid request ID.";
inline constexpr const char* kImageRequestLimit = "Choose an image-request limit between 1 and 500.";
inline constexpr const char* kLoadProduct = "Load product details first.";
inline constexpr const char* kConfirmVariant = "Confirm a listed variant.";
inline constexpr const char* kSlideCount = "Choose 3–7 slides.";
}  // namespace route_texts

inline constexpr std::size_t kMaxSceneConstraints = 500;

// Row 22: "/config".
Json config(const MobileKorvel& library);
// Row 27: "/products/demo".
Task<Json> demoProduct(std::shared_ptr<MobileKorvel> library);
// Rows 28 to 30: GET "/projects", POST "/projects", GET /projects/<id>.
Task<Json> listProjects(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> createProject(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> readProject(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);

// Rows 4, 5, 8, 9, 16 and 49 of the network namespace.
Task<Json> networkAdopt(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> networkAcknowledge(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> networkPacket(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> networkAssetsCheck(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> networkCatalog(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> networkImage(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);

// Rows 48, 34 and 35: image generation, the image budget and the queue pause.
Task<Json> generate(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Json budget(MobileKorvel& library, const DeviceRouteCall& call);
Task<Json> queue(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
// Rows 36, 44, 42, 43 and 41: quality and copy jobs, shot planning, reference inspection,
// additional photos and regenerated copies.
Task<Json> quality(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> captionGenerate(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> planScenarios(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> analyzeReferences(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> moreFromProject(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);

// Rows 46, 47, 40, 45 and 33: the project and slide edits, an earlier photo brought back, the
// hand-edited copy and the batch photo approval.
Task<Json> editProject(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> editSlide(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> restoreSlide(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> editCaption(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> batchReview(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);

// Rows 38 and 39: the Text & Arrows draft save and the text save of one photo.
Task<Json> saveDrafts(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> saveText(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);

// The widths and heights of a photo and of its text preview. A file that will not decode gives
// an invalid size.
struct DecodedSizes {
  QSize photo;
  QSize preview;
};
// Decodes both files off the UI thread, one after the other, each frame freed before the next
// is read; Qt's allocation limit holds.
Task<DecodedSizes> decodeImageSizes(QString photoFile, QString previewFile);
// The decoder the text save uses; null restores decodeImageSizes. Tests hold the decode open.
using ImageSizesDecoder = std::function<Task<DecodedSizes>(QString photoFile, QString previewFile)>;
void setTextSaveDecoder(ImageSizesDecoder decoder);

// Rows 1, 31 and 32: the main product photo as the one reference, the reference selection and
// task completion.
Task<Json> useMainPhoto(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> selectReferences(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> taskCompletion(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);

// The batch workflow's photo rules, installed by it: whether every photo is ready, and the stamp
// of the photos a user reviews. Until then photos are ready when every slide is complete with an
// asset, and without a stamp no batch review is accepted.
struct BatchPhotoRules {
  std::function<bool(const Json& project)> ready;
  std::function<Json(const Json& project)> stamp;
};
void setBatchPhotoRules(BatchPhotoRules rules);
// The photos are ready and the stamp the user approved is that of the current photos.
bool batchPhotosApproved(const Json& project);

// Rows 19, 20 and 21: the saved Text & Arrows task list, accept or rejoin, and read. Row 37: the
// one-shot plan request with its batch-approval check.
Task<Json> layoutTaskRoute(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);
Task<Json> suggestCallouts(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call);

// A request id: a text of 8 to 100 letters, digits, "_" or "-".
bool validRequestId(const Json& value);

}  // namespace korvel::device_routes
