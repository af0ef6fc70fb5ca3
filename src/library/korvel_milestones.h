#pragma once
// The milestones of one account's slideshows: references checked, photo plan ready, photos ready
// to review, post copy ready, Text & Arrows on every photo. Each one reached becomes an event kept
// in the account's preferences, which the Inbox shows as an activity. On a phone the tracker can
// raise a system alert while the App is in the background; the App builds it for the desktop,
// where alerts stay off.

#include "base/completer.h"
#include "base/json.h"
#include "base/named_channel.h"
#include "base/task.h"
#include "cloud/preference_scope.h"
#include "library/korvel_activity.h"
#include "library/project_list.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

inline constexpr const char* kMilestonesNotSaved = "Could not save project milestones.";
inline constexpr const char* kMilestoneAlertsNotSaved = "Could not save notification preference.";

struct KorvelMilestonesOptions {
  // The preferences of the account active when the tracker is made; that account's when empty.
  KorvelPreferencesOpener preferences;
  // Where alerts and the permission request go; none: no handler (the desktop).
  std::optional<MethodChannel> channel;
  bool mobile = false;
  // Seconds since the epoch; the App's clock when empty.
  std::function<double()> now;
  // The App's lifecycle when empty.
  std::function<bool()> isForeground;
};

class KorvelMilestones final : public QObject {
  Q_OBJECT

 public:
  explicit KorvelMilestones(KorvelMilestonesOptions options = {});

  // The current account's tracker.
  static std::shared_ptr<KorvelMilestones> current();

  // Records the milestones the projects reached since they were last seen; the first sight of a
  // project records its state only. Throws ApiException kMilestonesNotSaved when the store refuses.
  Task<> observe(std::vector<Json> projects);
  Task<> restore();
  // The stored events of these projects, newest first.
  std::vector<KorvelActivity> activities(const std::vector<ProjectRef>& projects) const;
  // Whether alerts are on afterwards; always false off a phone.
  Task<bool> setNotificationsEnabled(bool enabled);
  bool alertsEnabled() const { return alertsEnabled_; }
  bool mobile() const { return options_.mobile; }

  // A project's milestone state as compared between polls.
  static Json snapshot_(const Json& project);

 Q_SIGNALS:
  void changed();

 private:
  // The operations run one after another, each after the previous one ended either way.
  Completer<void> takeTurn();
  template <typename T>
  Task<T> inTurn(std::function<Task<T>()> operation, T gone);
  Task<> restoreOnce();
  Task<> observeNow(std::vector<Json> projects);
  Task<bool> setEnabledNow(bool enabled);

  KorvelMilestonesOptions options_;
  std::int64_t generation_;
  bool restored_ = false;
  bool alertsEnabled_ = false;
  Completer<void> tail_;  // the end of the chain of operations
  Json states_ = Json::object();
  Json events_ = Json::array();
};

}  // namespace korvel
