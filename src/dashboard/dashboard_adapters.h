#pragma once
// The dashboard's ports over the services that have landed: the account's creator profile store and
// the account session.

#include "dashboard/dashboard_ports.h"

#include <QMetaObject>

namespace korvel {

class CreatorProfileStore;
class CloudSession;

class CreatorProfilePort final : public DashboardCreatorProfile {
 public:
  explicit CreatorProfilePort(std::shared_ptr<CreatorProfileStore> store);
  ~CreatorProfilePort() override;
  Task<> load() override;
  Json values() const override;
  std::shared_ptr<const QByteArray> avatarBytes() const override;
  Task<> cacheAvatar() override;
  Task<> synchronize(std::shared_ptr<KorvelApi> api) override;

 private:
  std::shared_ptr<CreatorProfileStore> store_;
  QMetaObject::Connection connection_;
  mutable std::shared_ptr<const QByteArray> avatar_;
};

class CloudSessionPort final : public DashboardSession {
 public:
  explicit CloudSessionPort(CloudSession& session) : session_(session) {}
  bool demo() const override;
  bool welcomeTourPending() const override;
  Task<> completeWelcomeTour() override;

 private:
  CloudSession& session_;
};

}  // namespace korvel
