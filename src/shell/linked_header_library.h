#pragma once
// The connection header's view of the unified library: its peers, the requests in flight, the
// processor rows, the on-device projects and the preview of where a step would run.

#include "linked_library/linked_korvel.h"
#include "shell/connection_header.h"

#include <memory>

namespace korvel {

class LinkedHeaderLibrary final : public HeaderLibrary {
 public:
  explicit LinkedHeaderLibrary(std::shared_ptr<LinkedKorvel> library) : library_(std::move(library)) {}

  const std::shared_ptr<LinkedKorvel>& library() const { return library_; }

  std::vector<HeaderPeer> peers() const override;
  // The processor of each request in flight.
  std::vector<std::string> activeExecutorKeys() const override;
  std::vector<HeaderProcessor> processors() const override;
  bool forEachDeviceProject(const std::function<void(const Json&)>& visit) const override;
  KorvelActionDestination previewAction(const std::string& path, const Json& extra, const Json& project) const override;
  std::optional<std::int64_t> revision() const override;

 private:
  std::shared_ptr<LinkedKorvel> library_;
};

}  // namespace korvel
