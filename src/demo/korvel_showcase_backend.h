#pragma once
// The offline Demo Showcase: a Korvel server that lives in memory for the life of the process.
// It serves a small sample library (four products, five projects) and the seven style example
// images, so every screen works without network, keys or files. Nothing it holds is written anywhere.

#include "base/json.h"
#include "base/task.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class KorvelApi;

// Query parameters of a read, in the order they were given.
using ShowcaseQuery = std::vector<std::pair<std::string, std::string>>;

// The style example images, in their fixed order (picked by position or by hash).
inline constexpr const char* kShowcaseExampleImages[] = {
    "assets/overlay_examples/bundle-intro.jpg",    "assets/overlay_examples/held-drink.jpg",
    "assets/overlay_examples/label-nutrition.jpg", "assets/overlay_examples/pour-drink.jpg",
    "assets/overlay_examples/compact-camera.jpg",  "assets/overlay_examples/feature-camera.jpg",
    "assets/overlay_examples/detail-tote.jpg",
};
inline constexpr int kShowcaseExampleCount = 7;

class KorvelShowcaseBackend {
 public:
  static KorvelShowcaseBackend& instance();

  KorvelShowcaseBackend(const KorvelShowcaseBackend&) = delete;
  KorvelShowcaseBackend& operator=(const KorvelShowcaseBackend&) = delete;

  // Answers one API call; every record in the reply is a copy. Fails with ApiException
  // "Project not found in demo." (404) for an unknown project, and with FormatException for a
  // malformed body or path, leaving the library unchanged.
  Task<Json> request(std::string method, std::string path, Json body = Json(),
                     std::optional<ShowcaseQuery> query = std::nullopt);
  // The same call answered synchronously.
  Json route(const std::string& method, const std::string& path, const Json& body,
             const std::optional<ShowcaseQuery>& query);

  // The bytes of the example image that `path` names; other paths map stably to one of the seven.
  Task<QByteArray> assetBytes(std::string path);
  // The asset path that `path` is served from: always inside "assets/overlay_examples/".
  static std::string resolveAssetPath(const std::string& path);

  // The stored records (not copies), in library order.
  std::vector<Json*> activeProjects();
  std::vector<Json*> archivedProjects();

  // One export record of the first project, made anew on every call.
  Json sampleExports();

 private:
  friend class ShowcaseBackendTest;
  KorvelShowcaseBackend() = default;

  void ensureSeeded();
  Json* findProject(const std::string& id);
  Json projectRoute(const std::string& method, const std::string& path,
                    const std::vector<std::string>& segments, const Json& body);
  Json createProject(const Json& body);

  std::map<std::string, QByteArray> assetCache_;
  bool seeded_ = false;
  std::vector<Json> projects_;
  std::vector<Json> products_;
  Json captionSettings_;
};

// Answers every call and asset read of `api` from the demo back end, through the client's hooks.
void installShowcaseBackend(KorvelApi& api);

// The demo's approval stamp of a batch slideshow: [slide id, asset or ""] per slide, in order;
// the photos are ready when there is at least one and every one is complete with an asset.
Json demoPhotoStamp(const Json& project);
bool demoPhotosReady(const Json& project);

}  // namespace korvel
