/*
 * Remembers which finished photos were chosen as pairs of slide id and asset, and later picks out
 * the slides that still match. The constructor and filter share chosenAsset, so a slide must meet
 * the same conditions both times. The sheet part words the choice for two counts and turns the
 * sheet's answer into an ApprovedPhotoChoice.
 */
#include "photos/approved_photo_selection.h"

#include "base/canonical_json.h"

namespace korvel {

namespace {

// A value written as text; none is the empty text.
std::string textOf(const Json& value) { return value.is_null() ? std::string() : textForm(value); }

// A finished photo with a real asset, approved when that is asked for; its asset, or null.
const std::string* chosenAsset(const Json& slide, bool approvedOnly) {
  // The returned pointer refers into the slide's own JSON, so it is good only while that slide is
  // neither changed nor destroyed; the constructor copies the text.
  if (!slide.is_object()) return nullptr;
  auto status = slide.find("status");
  auto asset = slide.find("asset");
  auto approved = slide.find("approved");
  if (status == slide.end() || *status != "complete") return nullptr;
  if (asset == slide.end() || !asset->is_string() || asset->get_ref<const std::string&>().empty()) return nullptr;
  if (approvedOnly && (approved == slide.end() || *approved != true)) return nullptr;
  return &asset->get_ref<const std::string&>();
}

// A missing id and a null id both give "", so such slides share one entry in the selection.
std::string idOf(const Json& slide) {
  auto id = slide.find("id");
  return id == slide.end() ? "" : textOf(*id);
}

}  // namespace

ApprovedPhotoSelection::ApprovedPhotoSelection(const Json& slides, bool approvedOnly) : approvedOnly_(approvedOnly) {
  if (!slides.is_array()) return;
  for (const Json& slide : slides) {
    const std::string* asset = chosenAsset(slide, approvedOnly);
    if (!asset) continue;
    const std::string id = idOf(slide);
    bool replaced = false;
    // A repeated id keeps its first position but takes the later asset: slides a/x, b/y, a/z end
    // as a/z, b/y.
    for (auto& [existing, stored] : photos_) {
      if (existing == id) {
        stored = *asset;
        replaced = true;
      }
    }
    if (!replaced) photos_.emplace_back(id, *asset);
  }
}

std::vector<std::string> ApprovedPhotoSelection::ids() const {
  std::vector<std::string> ids;
  for (const auto& [id, asset] : photos_) ids.push_back(id);
  return ids;
}

// The pointer refers into photos_ and must not outlive the selection.
const std::string* ApprovedPhotoSelection::assetOf(const std::string& id) const {
  for (const auto& [existing, asset] : photos_)
    if (existing == id) return &asset;
  return nullptr;
}

// The result follows the order of the slides passed in, not that of ids(). With approvedOnly_ set,
// a slide whose approval was withdrawn drops out.
Json ApprovedPhotoSelection::filter(const Json& slides) const {
  Json kept = Json::array();
  if (!slides.is_array()) return kept;
  for (const Json& slide : slides) {
    const std::string* asset = chosenAsset(slide, approvedOnly_);
    if (!asset) continue;
    const std::string* stored = assetOf(idOf(slide));
    // The id alone is not enough: a slide chosen with asset x that now holds y is left out, as is
    // a photo finished after the choice was made.
    if (stored && *stored == *asset) kept.push_back(slide);
  }
  return kept;
}

std::string ApprovedPhotoSheetModel::summary() const {
  return std::to_string(approved) + " of " + std::to_string(finished) + " finished photos approved";
}

std::string ApprovedPhotoSheetModel::detail() const {
  return finished > 0 ? "Choose the finished photos to use for text, arrows and export. Your approvals and saved edits "
                        "stay as they are."
                      : "Finish generating a photo, then choose photos for text, arrows and export.";
}

std::string ApprovedPhotoSheetModel::approvedExplanation() const {
  return approvedEnabled() ? "" : "Approve a finished photo in Review to enable this option.";
}

std::string ApprovedPhotoSheetModel::allExplanation() const {
  return allEnabled() ? "" : "Finish generating at least one photo to continue.";
}

std::string ApprovedPhotoSheetModel::approvedHint() const {
  return approved == 0 ? "Approve a finished photo in Review to enable Use approved photos." : "";
}

std::string ApprovedPhotoSheetModel::allHint() const { return allExplanation(); }

Task<ApprovedPhotoChoice> showApprovedPhotoSheet(SheetPresenter presenter, int approved, int finished) {
  const std::string route = "/text-arrows-photos";
  // Clamping keeps approvedHint, which tests for exactly 0, in step with approvedEnabled, which
  // tests for more than 0.
  const ApprovedPhotoSheetModel sheet{std::max(0, approved), std::max(0, finished)};
  Task<std::optional<std::string>> shown = presenter(route, sheet);
  const std::optional<std::string> answer = co_await std::move(shown);
  // The counts are checked again, so "approved" with 0 approved photos ends as cancelled. A sheet
  // closed without an answer gives nullopt, which equals neither text and also falls through to
  // cancelled.
  if (answer == "approved" && sheet.approvedEnabled()) co_return ApprovedPhotoChoice::approved;
  if (answer == "allFinished" && sheet.allEnabled()) co_return ApprovedPhotoChoice::allFinished;
  co_return ApprovedPhotoChoice::cancelled;
}

}  // namespace korvel
