#pragma once
// A device library with a creator profile of its own, as each device of a sync test holds one:
// the profile route answers from it, every other route goes to the library.

#include "base/json.h"
#include "base/task.h"
#include "device_backend/local_catalog_snapshot_guard.h"
#include "device_backend/sync_routes.h"
#include "library/creator_profile.h"

#include <memory>
#include <optional>
#include <string>

namespace korvel::testing {

// One side's creator profile, merging what it receives the way every device does.
class EnvelopeProfile final : public device_routes::DeviceCreatorProfile {
 public:
  Task<> load() override { co_return; }
  Task<> merge(Json received) override {
    envelope_ = mergeCreatorProfiles(envelope_, received);
    co_return;
  }
  Json envelope() const override { return envelope_; }
  Json summary() const override { return creatorProfileSummary(envelope_); }

 private:
  Json envelope_ = normalizeCreatorProfile(Json{{"version", 1}, {"groups", Json::object()}});
};

// The device library with a profile of its own: the process-wide profile route serves the peer.
// It answers for the library's catalog as the library itself does, so that a sync run over it
// keeps the catalog reads an App's device client saves.
class OwnProfileStore final : public LocalImageStore, public LocalCatalogSnapshotGuard {
 public:
  OwnProfileStore(std::shared_ptr<LocalImageStore> inner, std::shared_ptr<EnvelopeProfile> profile)
      : inner_(std::move(inner)), profile_(std::move(profile)) {}
  bool handles(const std::string& path) const override { return inner_->handles(path); }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override {
    if (path != "/creator/profile") return inner_->request(std::move(method), std::move(path), std::move(body), std::move(query));
    return answer(profile_, method, std::get<Json>(body), query);
  }
  Task<QByteArray> bytes(std::string path) override { return inner_->bytes(std::move(path)); }
  bool catalogSnapshotCurrent(const Json& entries) override {
    auto guard = std::dynamic_pointer_cast<LocalCatalogSnapshotGuard>(inner_);
    return guard && guard->catalogSnapshotCurrent(entries);
  }

 private:
  static Task<Json> answer(std::shared_ptr<EnvelopeProfile> profile, std::string method, Json body,
                           std::optional<KorvelQuery> query) {
    if (method == "POST") {
      auto merging = profile->merge(body);
      co_await std::move(merging);
    }
    for (const auto& [k, v] : query.value_or(KorvelQuery()))
      if (k == "summary" && v == "1") co_return profile->summary();
    co_return profile->envelope();
  }
  std::shared_ptr<LocalImageStore> inner_;
  std::shared_ptr<EnvelopeProfile> profile_;
};

}  // namespace korvel::testing
