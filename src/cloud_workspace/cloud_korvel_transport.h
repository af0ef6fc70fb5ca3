#pragma once
// The account's cloud workspace seen as one more Korvel server. Every Korvel API request of the
// App reaches `request` (installed as the client's request hook); the transport translates it
// into the account server's workspace API, sends it over the client's own HTTP path
// (`KorvelApi::wireRequest`, which bypasses the hook) and shapes the replies into the records a
// Korvel server answers with: project records with asset paths and their `_network_` notes, task
// records, product maps, the "/config" map.
//
// The transport is bound to the client's (base, token, workspace) as it was at construction; once
// any of them changes, every request fails with the account-changed error and nothing is sent,
// and a reply that arrives after the change is dropped with the same error.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/completer.h"
#include "base/task.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class KorvelWorkBudget;

namespace cloud_texts {
inline constexpr const char* kAccountChanged = "The account changed. Reopen the saved slideshow to continue.";
inline constexpr const char* kIncompleteReply = "The cloud workspace returned an incomplete reply.";
inline constexpr const char* kOpenProductListing = "Open the product listing before creating a slideshow.";
inline constexpr const char* kInvalidPhotoSelection = "Invalid photo selection.";
inline constexpr const char* kInvalidPhotoChecksum = "Invalid photo checksum.";
inline constexpr const char* kIncompleteMedia = "The cloud returned incomplete media metadata.";
inline constexpr const char* kActionUnavailable = "This action is unavailable in Cloud Korvel.";
inline constexpr const char* kEditUnavailable = "This edit is unavailable in Cloud Korvel.";
inline constexpr const char* kInvalidProjectId = "The saved slideshow ID is invalid.";
inline constexpr const char* kOrderChanged = "The slide order changed. Reopen this slideshow.";
inline constexpr const char* kSelectionChanged = "A selected photo changed. Review your selection again.";
inline constexpr const char* kCaptionChanged =
    "Post copy changed in another session. Review the newer draft before saving.";
inline constexpr const char* kSlideNotFound = "The saved slide was not found.";
inline constexpr const char* kSourceChanged = "The source photo changed. Review it before approving again.";
inline constexpr const char* kConfirmVariant = "Confirm the product\u2019s listed option before continuing.";
inline constexpr const char* kRequestIdMissing = "The slideshow request ID is missing.";
inline constexpr const char* kInvalidPhotoIdentity = "A selected photo has an invalid identity.";
inline constexpr const char* kUploadBeforeImport = "Upload all selected photos before importing.";
inline constexpr const char* kPhotoCount = "Choose between one and twenty photos.";
inline constexpr const char* kInvalidTaskRequestId = "The saved Text & Arrows request ID is invalid.";
inline constexpr const char* kUnsupportedPlacement = "Unsupported Cloud Korvel Text & Arrows placement.";
inline constexpr const char* kSlideshowChanged = "The slideshow changed. Review it before planning.";
inline constexpr const char* kDistinctPhotos = "Choose one or more distinct finished photos.";
inline constexpr const char* kApproveExactPhotos = "Review and approve these exact photos before planning.";
inline constexpr const char* kPreparationStopped = "Photo preparation stopped. Reopen the slideshow to continue.";
inline constexpr const char* kAnalysisCopyNotSaved = "The analysis copy could not be saved.";
inline constexpr const char* kInvalidJobId = "The product service returned an invalid request ID.";
inline constexpr const char* kFoodNotes =
    "Name the food on the cover. Use short, varied captions, 2-4 words. Avoid repeating identical phrases across "
    "photos. Point beside the first or last letter of a visible flavor name. For toppings or texture, aim at the exact "
    "food or printed illustration, never a seam, blank corner, logo or prop. Name that detail in target.feature. Use "
    "tight targets under 12% wide and tall. If hidden, choose another visible fact. No guessed claims or sizes. Keep "
    "short curved arrows on the same side as their labels, clear of print. Allow width for whole words. Reserve lower "
    "left for shopping on the last photo.";
}  // namespace cloud_texts

// The images a Text & Arrows queue request prepares on this device. The pixel work runs on
// workers; the transport calls these from the UI loop.
struct CloudAnalysisEncoders {
  std::function<Task<QByteArray>(QByteArray)> jpeg;             // within 1080 x 1920, quality 90
  std::function<Task<QByteArray>(QByteArray)> coordinateGuide;  // within 540 x 960, quality 82
  std::function<Task<QByteArray>(QByteArray)> artworkDetail;    // the detail grid of a 192 x 320 sample
  std::function<Task<std::optional<QByteArray>>(QByteArray, Json)> occlusionCrop;

  static CloudAnalysisEncoders standard();
};

struct CloudTransportOptions {
  CloudAnalysisEncoders encoders = CloudAnalysisEncoders::standard();
  // The clock of the lookup job polls; null reads the process's clock.
  Clock* clock = nullptr;
};

class CloudKorvelTransport : public std::enable_shared_from_this<CloudKorvelTransport> {
  struct Token {};

 public:
  // Captures `api`'s base address, token and workspace id, which the home has set before.
  static std::shared_ptr<CloudKorvelTransport> create(const std::shared_ptr<KorvelApi>& api,
                                                      CloudTransportOptions options = {});
  CloudKorvelTransport(Token, const std::shared_ptr<KorvelApi>& api, CloudTransportOptions options);

  // One Korvel API request: a JSON object, except GET "/projects", which gives a list.
  Task<Json> request(std::string method, std::string path, Json body = Json::object(),
                     std::optional<KorvelQuery> query = std::nullopt);
  // `request` in the form of the client's request hook; it keeps the transport alive.
  KorvelRequestHook requestHook();

  // Whether the client still has the captured scope.
  bool current_() const;
  // Product ids remembered, least recently remembered first.
  std::vector<std::string> rememberedProducts() const;

  // The pure translations, shared with the tests.
  static std::string projectId_(const std::string& id);
  static std::string assetPath_(const std::string& text);
  static std::string assetId_(const std::string& text);
  static Json assetFields_(const Json& slide, std::string (*convert)(const std::string&));
  static Json stamp_(const Json& value, std::string (*convert)(const std::string&));
  static Json time_(const Json& value);
  static Json overlayTask_(const Json& value);
  static Json variant_(const Json& product, const Json& variantId);
  // The record of a cloud row, stamped with this transport's workspace.
  Json project_(const Json& row) const;

 private:
  static Task<Json> requestOn(std::shared_ptr<CloudKorvelTransport> self, std::string method, std::string path,
                              Json body, std::optional<KorvelQuery> query);
  Task<Json> route(std::string method, std::string path, Json body, std::optional<KorvelQuery> query);

  void verifyScope_() const;
  Task<Json> wire_(std::string method, std::string path, std::optional<Json> body = std::nullopt,
                   std::optional<KorvelQuery> query = std::nullopt);
  static Json map_(const Json& value);
  static std::vector<Json> rows_(const Json& value);
  Json remember_(const Json& value);

  Task<Json> mediaSummary(std::string projectSegment);
  Task<Json> projectRaw_(std::string pid);
  Task<Json> product_(std::string id);
  Task<Json> projectRequest_(std::string method, std::string pid, std::vector<std::string> rest, Json body,
                             std::optional<KorvelQuery> query);
  Task<Json> patchProject(std::string pid, std::string sub, std::vector<std::string> rest, Json body);
  Task<Json> create_(Json request);
  Task<Json> queueOverlay_(std::string pid, Json request);
  // What one queue request has made of its photos so far, shared by their preparations.
  struct AnalysisCopies;
  // A photo's analysis JPEG uploaded, then its detail grid, occlusion crop and coordinate guide
  // once the photo before it is done with the budgets; `done` completes on every way out.
  Task<> finishAnalysisCopy_(std::shared_ptr<AnalysisCopies> copies, std::string slide, std::string asset,
                             QByteArray jpeg, Completer<void> previous, Completer<void> done);
  Task<std::string> uploadDerivative(QByteArray bytes);
  Task<QByteArray> encodeAnalysis_(QByteArray bytes, std::function<Task<QByteArray>(QByteArray)> encoder);
  Task<Json> waitForReadJob_(Json reply, std::string operation = "lookup");

  std::shared_ptr<KorvelApi> api() const;

  std::weak_ptr<KorvelApi> api_;
  std::string base_;
  std::string token_;
  std::optional<std::string> workspace_;
  CloudAnalysisEncoders encoders_;
  Clock* clock_;
  std::vector<std::pair<std::string, Json>> products_;
};

// "/" and the segments, each one checked ("", "." and ".." refused) and encoded; none when one
// is refused.
std::optional<std::string> cloudPath(const std::vector<std::string>& segments);

}  // namespace korvel
