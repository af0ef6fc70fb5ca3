/*
 * Forwards most calls inline and caches nothing: revision, sync state and route status are read
 * from the LinkedKorvel at the moment of the call. The linked adapter shares ownership of its
 * library and hands the same object out, so callers can keep it alive past the adapter. The device
 * adapter holds nothing but the function that makes a linked library.
 */
#pragma once
// The connection controller's neighbours over what the App has: the on-device back end, a linked
// library that serves the device library and keeps the peers' health. The App's home is built over
// these and the cloud services (cloud_workspace_services.h).

#include "base/completer.h"
#include "base/platform/preference_store.h"
#include "linked_library/linked_korvel.h"
#include "shell/connection_seams.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// The on-device back end: the process's one device library, installed into clients on restore.
class MobileKorvelBackend final : public DeviceBackend {
 public:
  using LinkedMaker = std::function<std::shared_ptr<LinkedLibrary>(std::shared_ptr<KorvelApi> deviceClient,
                                                                    QString sourceId)>;
  // The maker may be empty; makeLinked then returns null.
  explicit MobileKorvelBackend(LinkedMaker makeLinked) : makeLinked_(std::move(makeLinked)) {}

  bool handles(const KorvelApi& api) const override;
  Task<> restore(std::shared_ptr<KorvelApi> api) override;
  QString sourceId() const override;
  void work() override;
  void workLayouts() override;
  bool jobQueueRunning() const override;
  std::shared_ptr<LinkedLibrary> makeLinked(std::shared_ptr<KorvelApi> deviceClient) override;

 private:
  LinkedMaker makeLinked_;
};

// The seam of the connection controller over the unified library.
class LinkedKorvelLibrary final : public LinkedLibrary {
 public:
  explicit LinkedKorvelLibrary(std::shared_ptr<LinkedKorvel> library);
  ~LinkedKorvelLibrary() override;

  std::shared_ptr<LinkedKorvel> library() const { return library_; }

  // The library is itself the image store, so the store handed out here and the library that
  // synchronizes are one object.
  std::shared_ptr<LocalImageStore> handler() override { return library_; }
  std::shared_ptr<KorvelApi> deviceClient() override { return library_->device; }
  Task<> restore() override { return library_->restore(); }
  void addPeer(std::shared_ptr<LinkedPeer> peer) override { library_->addPeer(std::move(peer)); }
  void removePeer(const QString& id) override { library_->removePeer(id.toStdString()); }
  std::vector<LinkedPeerState> peers() const override;
  Task<> synchronize(bool force) override { return library_->synchronize(force); }
  Task<> refreshProcessing(std::optional<QString> projectId) override {
    // No project stays nullopt and is kept apart from an empty id, which is passed on as a present
    // but empty string.
    return library_->refreshProcessing(projectId ? std::optional<std::string>(projectId->toStdString()) : std::nullopt);
  }
  Task<> refreshProcessors(bool force) override { return library_->refreshProcessors(force); }
  void resume() override { library_->resume(); }
  void pause() override { library_->pause(); }
  Task<> setPeerDisconnected(const QString& id, bool disconnected) override {
    return library_->setPeerDisconnected(id.toStdString(), disconnected);
  }
  Task<> rememberNetwork(const QString& id) override;
  Task<> useDeviceOnly() override { return library_->setExecutionPolicy(KorvelExecutionPolicy::localOnly); }
  std::int64_t revision() const override { return library_->libraryRevision; }
  QString syncStatus() const override { return QString::fromStdString(library_->syncStatus); }
  bool synchronizing() const override { return library_->syncing; }
  std::vector<KorvelProcessorStatus> processors() const override { return library_->processors(); }
  void clearRoutingStatus() override { library_->routeStatus.reset(); }
  // No route status and an empty one both read as an empty string, which is also the result after
  // clearRoutingStatus.
  QString routeStatus() const override { return QString::fromStdString(library_->routeStatus.value_or(std::string())); }
  void listen(std::function<void()> changed) override;
  // The destructor disposes the library again after an explicit call, so LinkedKorvel::dispose has
  // to bear being called twice.
  void dispose() override;
  std::optional<QString> projectConnectionWarning(const Json& project) const override;
  int changeCount() const override { return int(library_->shownChanges); }
  std::shared_ptr<LinkedKorvel> korvel() const override { return library_; }

 private:
  std::shared_ptr<LinkedKorvel> library_;
  // One handle for each listen() call; several listeners can be registered, and dispose() drops
  // them all together.
  std::vector<QMetaObject::Connection> listening_;
};

}  // namespace korvel
