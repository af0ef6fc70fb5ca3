/*
 * Passes a test's arguments straight to private members of MobileKorvel and returns their results,
 * adding no logic of its own. The methods keep no state here: each one is given the library it
 * works on, and whatever the two hook setters store stays in that library until it is replaced.
 */
#pragma once
// Reaches the library's private steps: the commit writer and result, and the asset checks
// that only routes call.

#include "device_backend/mobile_korvel.h"

namespace korvel {

class MobileKorvelProbe {
 public:
  // The task receives a weak pointer, which is empty unless a shared_ptr already owns the library,
  // so the caller must hold one while it waits.
  static Task<> writeLibrary(MobileKorvel& library, KorvelCommitScope scope) {
    return MobileKorvel::writeLibrary(library.weak_from_this(), std::move(scope));
  }
  static void applyCommit(MobileKorvel& library, const KorvelCommitResult& result) { library.applyCommit(result); }
  static bool writing(const MobileKorvel& library) { return library.writes_().has_value(); }
  static Task<std::pair<bool, Json>> pathReadiness(MobileKorvel& library, std::string path) {
    return library.assetPathReadiness_(std::move(path));
  }
  static Task<bool> pathsReady(MobileKorvel& library, std::vector<std::string> paths) {
    return library.assetPathsReady_(std::move(paths));
  }
  static Task<std::map<std::string, bool>> catalogReadiness(MobileKorvel& library,
                                                            std::vector<std::vector<std::string>> rows) {
    return library.catalogAssetReadiness_(std::move(rows));
  }
  static Task<Json> route(MobileKorvel& library, std::string method, std::string path,
                          LocalImageStore::Body body = Json::object(), std::optional<KorvelQuery> query = std::nullopt) {
    return library.request_(std::move(method), std::move(path), std::move(body), std::move(query));
  }
  static Task<std::optional<QByteArray>> cachedReference(MobileKorvel& library, std::string url) {
    return library.cachedReference_(std::move(url));
  }
  using RouteHook = std::function<Task<Json>(std::string method, std::string path, LocalImageStore::Body body,
                                             std::optional<KorvelQuery> query)>;
  // Each call overwrites both hooks. Leaving out the last argument therefore also clears an import
  // hook that an earlier call had set.
  static void replaceRoutes(MobileKorvel& library, RouteHook route, std::function<Task<Json>(Json)> import = nullptr) {
    library.entryTestHooks_.route = std::move(route);
    library.entryTestHooks_.importPhotos = std::move(import);
  }
  static void gateCommits(MobileKorvel& library, std::function<Task<>()> gate) { library.commitGate_ = std::move(gate); }
  static std::size_t generationChains(const MobileKorvel& library) { return library.generationChains_.size(); }
  // Idle means that no journal chain is held at the moment of the call; nothing is waited for.
  static bool journalIdle(const MobileKorvel& library) { return !library.journalChain_; }
  static Task<> awaitDurable(MobileKorvel& library) { return library.awaitDurableProjectSnapshots_(); }
};

}  // namespace korvel
