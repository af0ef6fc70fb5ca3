#pragma once
// The dashboard's ports over the services that have landed: the account's creator profile store and
// the account session, the account's milestone tracker.

#include "dashboard/dashboard_ports.h"

#include <QMetaObject>

namespace korvel {

class CreatorProfileStore;
class CloudSession;
class KorvelMilestones;

class CreatorProfilePort final : public DashboardCreatorProfile {
 public:
  explicit CreatorProfilePort(std::shared_ptr<CreatorProfileStore> store);
  ~CreatorProfilePort() override;
  Task<> load() override;
  Json values() const override;
  std::shared_ptr<const QByteArray> avatarBytes() const override;
  Task<> cacheAvatar(bool refresh = false) override;
  Task<> synchronize(std::shared_ptr<KorvelApi> api) override;
  Task<> update(Json values) override;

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
  std::optional<std::string> accountId() const override;
  bool signedIn() const override;
  Task<> logout() override;

 private:
  CloudSession& session_;
};

// The milestone tracker as the dashboard and its Inbox reach it: restore at start, the events as
// activities, the notifications switch; its changes reach the listeners.
class MilestonesPort final : public DashboardMilestones {
 public:
  explicit MilestonesPort(std::shared_ptr<KorvelMilestones> tracker);
  ~MilestonesPort() override;
  Task<> restore() override;
  std::vector<KorvelActivity> activities(const std::vector<ProjectRef>& projects) const override;
  bool alertsEnabled() const override;
  bool mobile() const override;
  Task<bool> setNotificationsEnabled(bool enabled) override;
  const std::shared_ptr<KorvelMilestones>& tracker() const { return tracker_; }

 private:
  std::shared_ptr<KorvelMilestones> tracker_;
  QMetaObject::Connection connection_;
};

}  // namespace korvel
