/*
 * Feeds the connection header from the shared linked library, which this adapter holds and never
 * changes. Each getter builds its rows anew on the call, so a caller has a snapshot that later
 * library changes do not update. Device projects are visited in place instead of copied, and the
 * revision number tells a caller when they are worth reading again.
 */
#include "shell/linked_header_library.h"

#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"

namespace korvel {

std::vector<HeaderPeer> LinkedHeaderLibrary::peers() const {
  std::vector<HeaderPeer> out;
  for (const auto& p : library_->peers)
    out.push_back({p->configuredId, p->id(), p->name, p->nas, p->online, p->expectedServerId,
                   text(p->config, "server_id"), p->issue});
  return out;
}

std::vector<std::string> LinkedHeaderLibrary::activeExecutorKeys() const {
  std::vector<std::string> out;
  // Only the processor half of each pair is kept, so two requests on one processor yield its name
  // twice.
  for (const auto& [key, processor] : library_->activeExecutorKeys()) out.push_back(processor);
  return out;
}

std::vector<HeaderProcessor> LinkedHeaderLibrary::processors() const {
  std::vector<HeaderProcessor> out;
  for (const auto& row : library_->processors()) {
    // A capability missing from the map counts the same as one stored as false.
    const auto has = [&row](const char* name) {
      auto it = row.capabilities.find(name);
      return it != row.capabilities.end() && it->second;
    };
    out.push_back({QString::fromStdString(row.label), row.kind, row.connected, row.allowed, has("text") || has("gemini"),
                   QString::fromStdString(row.issue.value_or(std::string()))});
  }
  return out;
}

bool LinkedHeaderLibrary::forEachDeviceProject(const std::function<void(const Json&)>& visit) const {
  const auto* backend = library_->device ? dynamic_cast<const MobileKorvel*>(library_->device->localStore.get()) : nullptr;
  // False means there is no device store of this kind. An empty or non-object project section
  // still returns true, with no visits.
  if (!backend) return false;
  const Json& projects = backend->section(device_section::kProjects);
  if (projects.is_object())
    for (const auto& [id, project] : projects.items()) visit(project);
  return true;
}

KorvelActionDestination LinkedHeaderLibrary::previewAction(const std::string& path, const Json& extra,
                                                           const Json& project) const {
  return library_->previewAction(path, extra, project);
}

// Device edits move `mutations` and syncs move `libraryRevision`: either changes the projects.
std::optional<std::int64_t> LinkedHeaderLibrary::revision() const {
  return library_->libraryRevision + library_->mutations;
}

}  // namespace korvel
