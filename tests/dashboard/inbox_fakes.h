#pragma once
// What the Inbox's tests share: a store that refuses writes, a milestone tracker and a toast
// port that record what they are asked, and slideshows with finished or failed photos.

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/platform/preference_store.h"
#include "dashboard/dashboard_ports.h"
#include "library/export_record.h"

#include <string>
#include <vector>

namespace korvel::testing {

// A saved export of `projectId` as the export library lists it.
inline ExportRecord savedExport(std::string id, std::string projectId, std::string name, std::vector<std::string> files,
                                std::int64_t created) {
  ExportRecord record;
  record.id = std::move(id);
  record.projectId = std::move(projectId);
  record.name = std::move(name);
  record.files = std::move(files);
  record.created = created;
  return record;
}

// Reads through to the real store; every write is refused.
class RefusingStore final : public PreferenceStore {
 public:
  explicit RefusingStore(std::shared_ptr<PreferenceStore> inner) : inner_(std::move(inner)) {}
  QVariant get(const QString& key) const override { return inner_->get(key); }
  QSet<QString> getKeys() const override { return inner_->getKeys(); }
  Task<bool> remove(QString) override { co_return false; }

 protected:
  Task<bool> write(QString, QVariant) override { co_return false; }

 private:
  std::shared_ptr<PreferenceStore> inner_;
};

class FakeMilestones final : public DashboardMilestones {
 public:
  Task<> restore() override { co_return; }
  std::vector<KorvelActivity> activities(const std::vector<ProjectRef>& projects) const override {
    ++asked;
    std::vector<KorvelActivity> out;
    for (const KorvelActivity& event : events)
      for (const ProjectRef& p : projects)
        if (event.project && text(*p, "id") == text(*event.project, "id")) out.push_back(event);
    return out;
  }
  bool alertsEnabled() const override { return alerts; }
  bool mobile() const override { return onPhone; }
  Task<bool> setNotificationsEnabled(bool enabled) override {
    wanted.push_back(enabled);
    if (refuseStore) throw ApiException("Could not save notification preference.");
    alerts = enabled && permission;
    co_return alerts;
  }
  std::vector<KorvelActivity> events;
  mutable int asked = 0;
  bool alerts = false, onPhone = false, permission = false, refuseStore = false;
  std::vector<bool> wanted;
};

class FakeToasts final : public DashboardToasts {
 public:
  void show(DashboardToast toast) override { shown.push_back(std::move(toast)); }
  std::vector<DashboardToast> shown;
};

// A slideshow whose photos are finished (the feed's "Ready to review"), or one whose photo failed.
inline Json slideshow(const std::string& id, double updated, const std::string& status = "complete", Json extra = Json::object()) {
  Json slide = {{"id", id + "-s0"}, {"status", status}};
  if (status == "complete") slide["asset"] = "assets/" + id + ".png";
  Json p = {{"id", id}, {"name", "Show " + id}, {"updated", updated}, {"slides", Json::array({slide})}};
  for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
  return p;
}

inline KorvelActivity milestone(const Json& project, const std::string& key, double time) {
  KorvelActivity a;
  a.id = "milestone:" + text(project, "id") + ":" + key + ":" + std::to_string(int(time)) + ":1";
  a.title = key + " ready";
  a.time = time;
  a.project = makeProject(project);
  a.current = true;
  return a;
}

}  // namespace korvel::testing
