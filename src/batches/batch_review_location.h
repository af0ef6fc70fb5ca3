#pragma once
// The remembered place in the batch workspace and review of one library: the page, the open
// slideshow and the position within each slideshow. The home keeps one per image-cache scope.

#include <QString>

#include <map>
#include <memory>
#include <string>

namespace korvel {

struct BatchReviewLocation {
  int pageIndex = 0;
  QString projectId;
  std::map<QString, int> positions;  // project id -> photo index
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
