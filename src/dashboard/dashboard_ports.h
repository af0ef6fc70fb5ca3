#pragma once
// What the dashboard asks of the services around it, each as a narrow interface: the shell fills
// them with adapters over the real services (or inert ones where a service has not landed), and
// tests with fakes. The navigation controller and the start-up controller sit above this floor,
// so the dashboard reaches them only through these ports.

#include "base/json.h"
#include "base/task.h"
#include "library/cloud_export_entry.h"
#include "library/korvel_activity.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace korvel {

class BatchQueue;
class KorvelApi;

// Something the dashboard listens to. Listeners are called in the order they were added.
class DashboardListenable {
 public:
  virtual ~DashboardListenable() = default;
  int listen(std::function<void()> listener) {
    listeners_[next_] = std::move(listener);
    return next_++;
  }
  void unlisten(int id) { listeners_.erase(id); }
  std::size_t listenerCount() const { return listeners_.size(); }
  void notify() {
    auto copy = listeners_;
    for (auto& [id, listener] : copy) {
      if (listeners_.count(id)) listener();
    }
  }

 private:
  std::map<int, std::function<void()>> listeners_;
  int next_ = 1;
};

// The home's batch queue: what the project list tells it and its change notifications.
class DashboardBatchQueue : public DashboardListenable {
 public:
  // Drops the submitted entries whose id or project id is in `ids`; fails when it cannot save.
  virtual Task<> acknowledge(std::set<std::string> ids) = 0;
  // The queue itself, for the batch screens; none for a fake.
  virtual std::shared_ptr<BatchQueue> queue() const { return nullptr; }
  // The connection scope the queue works in, empty without a queue.
  virtual std::string scope() const;
};

// A transient notification of the App.
struct DashboardToast {
  enum class Type { info, success, error, warning };
  Type type = Type::info;
  QString message;
  std::optional<QString> detail, details;
  QString icon;  // empty: the type's icon
  int durationMs = 3000;
};

class DashboardToasts {
 public:
  virtual ~DashboardToasts() = default;
  virtual void show(DashboardToast toast) = 0;
};

// The account's inbox events and milestone alerts.
class DashboardMilestones : public DashboardListenable {
 public:
  virtual Task<> restore() = 0;
  // The stored milestone events of these projects, newest first, as Inbox activities.
  virtual std::vector<KorvelActivity> activities(const std::vector<ProjectRef>& projects) const;
  // The "Completion notifications" switch: its position, and turning it; answers whether alerts
  // are on afterwards (never on the desktop).
  virtual bool alertsEnabled() const { return false; }
  // The tracker runs on a phone (never in the desktop App).
  virtual bool mobile() const { return false; }
  virtual Task<bool> setNotificationsEnabled(bool enabled);
};

// The account's creator profile store.
class DashboardCreatorProfile : public DashboardListenable {
 public:
  virtual Task<> load() = 0;
  // The profile's values as one flat map.
  virtual Json values() const = 0;
  // The cached avatar; the same pointer while the bytes are unchanged.
  virtual std::shared_ptr<const QByteArray> avatarBytes() const = 0;
  // Downloads the avatar of the stored address; `refresh` downloads it again.
  virtual Task<> cacheAvatar(bool refresh = false) = 0;
  virtual Task<> synchronize(std::shared_ptr<KorvelApi> api) = 0;
  // Stores changed values (null clears one); fails as a whole and then writes nothing.
  virtual Task<> update(Json values) = 0;
};

// The account export ledger: its entries, each a map with the export's `recipe`, and what the account
// exports panel reads of it and asks of it.
class DashboardExportLedger : public DashboardListenable {
 public:
  virtual Json entries() const = 0;
  // Newest first.
  virtual std::vector<std::shared_ptr<const CloudExportEntry>> exports() const { return {}; }
  virtual std::optional<std::string> error() const { return std::nullopt; }
  // The server's total from the last page read, and how many server records the pages held.
  virtual std::optional<std::int64_t> serverTotal() const { return std::nullopt; }
  virtual std::int64_t serverLoaded() const { return 0; }
  virtual bool active() const { return false; }
  virtual Task<> start();
  virtual Task<> retryOutbox();
  virtual Task<> refresh(bool more);
  // The entry with its slides.
  virtual Task<CloudExportEntry> detail(CloudExportEntry entry);
  // One exported photo drawn again as PNG bytes.
  virtual Task<QByteArray> renderPhoto(CloudExportEntry entry, Json slide);
};

// The account session, as far as the welcome tour asks.
class DashboardSession {
 public:
  virtual ~DashboardSession() = default;
  virtual bool demo() const = 0;
  // A token and an account id, admitted, and the application says "tutorial_completed" false.
  virtual bool welcomeTourPending() const = 0;
  virtual Task<> completeWelcomeTour() = 0;
  // The signed-in account, if any, and whether a session token and account id are both set.
  virtual std::optional<std::string> accountId() const { return std::nullopt; }
  virtual bool signedIn() const { return false; }
  // Ends the session; the account gate then takes over the application.
  virtual Task<> logout();
};

// A question with two answers: "Cancel" and the confirming action.
struct DashboardQuestion {
  QString title, text, confirm;
  QString confirmKey;  // the confirming button's object name
};

// The navigation controller above the dashboard, when one hosts it.
class DashboardNavigation {
 public:
  virtual ~DashboardNavigation() = default;
  virtual int currentTab() const = 0;
  virtual bool canGoBack() const = 0;
  virtual void back() = 0;
  virtual void select(int tab, std::optional<QString> section) = 0;
  virtual void update(bool creating, bool busy, std::optional<QString> section, int tab, int unread) = 0;
};

}  // namespace korvel
