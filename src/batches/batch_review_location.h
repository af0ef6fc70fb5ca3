#pragma once
// The remembered place in the batch workspace and review of one library: the selected tab, the
// slideshow the review shows and the photo last centred in each slideshow. The home keeps one per
// image-cache scope, so the place outlives the workspace and survives a switch of library.

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

struct BatchReviewLocation {
  int tab = 0;  // 0 Queue, 1 Review
  std::optional<std::string> projectId;
  std::map<std::string, std::string> positions;  // project id -> slide id
};

// One location per image-cache scope, made on first use and kept as long as the owner.
class BatchReviewLocations {
 public:
  std::shared_ptr<BatchReviewLocation> of(const std::string& imageCacheScope) {
    auto& entry = entries_[imageCacheScope];
    if (!entry) entry = std::make_shared<BatchReviewLocation>();
    return entry;
  }

 private:
  std::map<std::string, std::shared_ptr<BatchReviewLocation>> entries_;
};

}  // namespace korvel
