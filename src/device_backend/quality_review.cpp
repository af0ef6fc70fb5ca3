// Visual quality review of a finished slideshow: the photos go to the text model in small
// batches beside the same two reference photos, and its findings are kept per photo.
#include "base/api_exception.h"
#include "base/assets.h"
#include "base/clock.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/caption_rules.h"
#include "device_backend/device_assets.h"
#include "device_backend/mobile_korvel.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

namespace quality_text {
inline constexpr const char* kIncomplete = "Quality review was incomplete. Existing photos were kept.";
inline constexpr const char* kIssueNotMap = "A quality review issue was not an object.";
}  // namespace quality_text

namespace {

// With the two references, one request carries at most 9 images. Fifteen slides go out as batches
// of 7, 7 and 1.
constexpr std::size_t kBatchSize = 7;
constexpr std::size_t kReferencesPerBatch = 2;
constexpr std::size_t kSummaryUnits = 500;
// Applied after joining: three full batch summaries with their spaces make 1,502 units and are cut
// to 1,200.
constexpr std::size_t kJoinedSummaryUnits = 1'200;
constexpr int kQualityPhotoSide = 640;
constexpr const char* kNote = "The next images correspond to slides_in_order, then original references.";
// The categories an issue may carry; an issue with another one is dropped from the result.
const std::array<const char*, 4> kCategories = {"similarity", "proportion", "packaging", "lighting"};

// Read on every review, so an updated asset applies at once.
Json qualitySpec() {
  // A missing file, invalid JSON and JSON that is not an object all end in the same exception.
  QFile file(assetPath("quality_spec.json"));
  std::optional<Json> decoded;
  if (file.open(QIODevice::ReadOnly)) decoded = parseJson(file.readAll().toStdString());
  if (!decoded || !decoded->is_object()) throw ApiException(caption_rules_text::kSpecUnreadable);
  return std::move(*decoded);
}

bool knownCategory(const Json& value) {
  return value.is_string() &&
         std::any_of(kCategories.begin(), kCategories.end(), [&](const char* c) { return value == Json(c); });
}

// The review's photo parts: at most 640 px, "auto" detail.
Task<Json> imageBlocks(std::shared_ptr<MobileKorvel> self, std::vector<std::string> paths) {
  return self->imageParts(std::move(paths), kQualityPhotoSide, std::string("auto"));
}

// Asks about the batches one after another and merges the answers into one result. Any batch that
// throws ends the whole review, so a partial result is never returned as complete.
Task<Json> generateQualityOn(std::shared_ptr<MobileKorvel> self, Json project, std::optional<std::string> receipt) {
  Json reviewed = Json::array();
  for (const Json& slide : arr(field(project, "slides"))) {
    const Json& asset = field(slide, "asset");
    // Only finished slides with a photo path take part. This check is also what lets the batch
    // loop read the asset as a string without testing it again.
    if (asset.is_string() && !asset.get_ref<const std::string&>().empty() && fieldIsText(slide, "status", "complete")) {
      reviewed.push_back(slide);
    }
  }
  Json checkedIds = Json::array();
  for (const Json& slide : reviewed) checkedIds.push_back(field(slide, "id"));

  // Answered before the spec is read or the model is chosen, so a demo needs neither the asset
  // file nor a provider.
  if (fieldIsTrue(project, "demo")) {
    co_return Json{{"status", "complete"},
                   {"model", "Local demo"},
                   {"summary", "Demo illustrations are ready for your review."},
                   {"issues", Json::array()},
                   {"checked_ids", std::move(checkedIds)},
                   {"created", appClock().epochSeconds()}};
  }

  const Json spec = qualitySpec();
  const std::string model = self->textModel();
  const Json schema = obj(field(spec, "schema"));
  std::vector<std::string> references;
  for (const Json& path : arr(field(project, "references"))) {
    // Entries that are not text are skipped without using up a place, so the first two usable
    // paths are taken.
    if (references.size() == kReferencesPerBatch) break;
    if (path.is_string()) references.push_back(path.get<std::string>());
  }

  std::string summary;
  Json issues = Json::array();
  // With no slides to review the loop never runs, and the result is "complete" with an empty
  // summary and no issues.
  for (std::size_t first = 0; first < reviewed.size(); first += kBatchSize) {
    const std::size_t end = std::min(reviewed.size(), first + kBatchSize);
    Json order = Json::array();
    std::set<std::string> batchIds;
    for (std::size_t i = first; i < end; ++i) {
      const Json& slide = reviewed[i];
      // The slides are listed in the same order as their photos are added below. The note in the
      // request tells the model to pair them by position, so changing one order alone would attach
      // findings to the wrong slide.
      order.push_back(Json{{"slide_id", field(slide, "id")}, {"title", text(slide, "title")}});
      if (field(slide, "id").is_string()) batchIds.insert(slide["id"].get<std::string>());
    }
    const Json context{{"product", text(field(project, "product"), "title")},
                       {"variant", text(field(project, "variant"), "name")},
                       {"slides_in_order", std::move(order)},
                       {"note", kNote}};
    Json input = Json::array({Json{{"type", "input_text"}, {"text", writeJson(context)}}});
    std::vector<std::string> paths;
    for (std::size_t i = first; i < end; ++i) paths.push_back(reviewed[i]["asset"].get<std::string>());
    // References go last, as the note says, and are repeated in each batch because every batch is
    // a request of its own.
    paths.insert(paths.end(), references.begin(), references.end());
    Task<Json> reading = imageBlocks(self, std::move(paths));
    Json blocks = co_await std::move(reading);
    for (Json& block : blocks) input.push_back(std::move(block));

    Json request =
        CaptionRules::payload(text(spec, "instructions"), std::move(input), schema, "slideshow_quality", model);
    std::optional<std::string> batchReceipt;
    // Each batch needs its own receipt, or a later one would share the reply of an earlier one.
    // The last batch takes the plain receipt: for 15 slides, batches 0 and 1 get numbered parts
    // and the third gets the receipt itself.
    if (receipt) batchReceipt = end == reviewed.size() ? *receipt : korvelReceiptPart(*receipt, first / kBatchSize);
    Task<Json> asking = self->completeText(std::move(request), std::move(batchReceipt));
    const Json reply = co_await std::move(asking);
    const Json answer = CaptionRules::response(reply);
    const Json& batchSummary = field(answer, "summary");
    const Json& batchIssues = field(answer, "issues");
    // Checked before anything from this batch is merged; the string check also permits the direct
    // string access below.
    if (!batchSummary.is_string() || !batchIssues.is_array()) throw ApiException(quality_text::kIncomplete);

    const std::string cut = firstUtf16Units(batchSummary.get_ref<const std::string&>(), kSummaryUnits);
    summary += (first == 0 ? "" : " ") + cut;
    for (const Json& issue : batchIssues) {
      // Not an ApiException: the queue stores its own text for a reply it cannot read.
      if (!issue.is_object()) throw FormatException(quality_text::kIssueNotMap);
      const Json& slideId = field(issue, "slide_id");
      const Json& explanation = field(issue, "explanation");
      // Keeps only findings about slides sent in this batch. An id from another batch or an
      // invented one is skipped quietly, as is an unknown category or a missing explanation, so
      // one bad entry does not cost the rest of the review.
      if (!slideId.is_string() || !batchIds.count(slideId.get<std::string>())) continue;
      if (!knownCategory(field(issue, "category")) || !explanation.is_string()) continue;
      // Copies just these three entries, so extra fields in the model's answer do not reach the
      // stored result.
      issues.push_back(Json{{"slide_id", slideId}, {"category", issue["category"]}, {"explanation", explanation}});
    }
  }

  co_return Json{{"status", "complete"},
                 {"model", model},
                 {"summary", firstUtf16Units(summary, kJoinedSummaryUnits)},
                 {"issues", std::move(issues)},
                 {"checked_ids", std::move(checkedIds)},
                 {"created", appClock().epochSeconds()}};
}

}  // namespace

// Passes a shared pointer to this object into the coroutine, so it outlives the waits between
// batches.
Task<Json> MobileKorvel::generateQuality(Json project, std::optional<std::string> receipt) {
  return generateQualityOn(shared_from_this(), std::move(project), std::move(receipt));
}

}  // namespace korvel
