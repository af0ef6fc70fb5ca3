/*
 * Tells whether the preferences or the ledger still hold unfinished work of the older desktop
 * library, and sets aside stored values that cannot be read. hasLegacyDesktopRecovery only reads,
 * looking at ledger entries, then overlay tasks, then receipts. keepUnreadableLegacyRecovery may
 * remove the project list, and the search then takes it as empty.
 */
#include "linked_library/legacy_library_guard.h"

#include "base/json_values.h"
#include "linked_library/library_migration.h"

#include <QSet>

namespace korvel {

namespace {

constexpr const char* kReceiptPrefix = "overlay_pending_";
constexpr const char* kTasksKey = "overlay_tasks_v1";
constexpr const char* kDashboardKey = "dashboard_projects_v1";

// An absent value reads as the empty form of its kind, so only a stored but unreadable list
// reaches the strict test at the end of the search.
std::string storedText(const PreferenceStore& preferences, const char* key, const char* absent) {
  const auto value = preferences.getString(QString::fromLatin1(key));
  return value ? value->toStdString() : std::string(absent);
}

}  // namespace

bool hasLegacyDesktopRecovery(const PreferenceStore& preferences, const std::string& base,
                              const std::optional<std::string>& fingerprint, const Json& ledgerEntries, bool strict) {
  // Without a fingerprint, base "b" gives "b|null".
  const std::string workspace = base + "|" + fingerprint.value_or("null");

  if (ledgerEntries.is_object()) {
    for (const auto& [key, entry] : ledgerEntries.items()) {
      if (!entry.is_object()) continue;
      const Json& project = field(entry, "project_id");
      // The key is rebuilt from this workspace and the entry's own project, so entries of other
      // workspaces do not count.
      if (project.is_string() && key == libraryRequestKey(workspace, project.get<std::string>())) return true;
    }
  }

  const std::optional<Json> tasks = parseJson(storedText(preferences, kTasksKey, "{}"));
  if (tasks && tasks->is_object()) {
    for (const auto& [id, task] : tasks->items()) {
      // A task without a status counts as unfinished.
      if (task.is_object() && fieldIsText(task, "workspace", workspace) && !fieldIsText(task, "status", "completed"))
        return true;
    }
  }

  QSet<QString> receipts;
  for (const QString& key : preferences.getKeys())
    if (key.startsWith(QLatin1String(kReceiptPrefix))) receipts.insert(key);

  const std::optional<Json> listed = parseJson(storedText(preferences, kDashboardKey, "[]"));
  if (listed && listed->is_array()) {
    for (const Json& project : *listed) {
      const Json& id = field(project, "id");
      if (!project.is_object() || !id.is_string()) continue;
      // Receipt keys are built from the base alone, unlike the ledger keys, which include the
      // fingerprint.
      const std::string key = kReceiptPrefix + libraryRequestKey(base, id.get<std::string>());
      if (receipts.contains(QString::fromStdString(key))) return true;
    }
    // The list says which projects exist: a receipt of none of them has nothing left to recover here.
    return false;
  }

  // Without a list to tell, any receipt may still be one of this Mac's.
  return strict && !receipts.isEmpty();
}

Task<std::vector<QString>> keepUnreadableLegacyRecovery(std::shared_ptr<PreferenceStore> preferences) {
  std::vector<QString> kept;
  if (!preferences) co_return kept;
  const auto unreadable = [&](const char* key, bool (*shaped)(const Json&)) {
    const auto stored = preferences->getString(QString::fromLatin1(key));
    // Nothing stored is not damage, so there is nothing to keep.
    if (!stored) return false;
    const std::optional<Json> decoded = parseJson(stored->toStdString());
    return !decoded || !shaped(*decoded);
  };
  const auto keep = [&](const char* key) {
    bool made = false;
    const std::optional<QString> path = keepPreferenceAside(*preferences, QString::fromLatin1(key), &made);
    // A path without `made` still counts as kept but is not reported as a new copy.
    if (path && made) kept.push_back(*path);
    return path.has_value();
  };
  if (unreadable(kTasksKey, [](const Json& v) { return v.is_object(); })) keep(kTasksKey);
  // The order matters: the list is removed only once keep() has confirmed a copy. Unreadable tasks
  // are copied but stay in place.
  if (unreadable(kDashboardKey, [](const Json& v) { return v.is_array(); }) && keep(kDashboardKey)) {
    auto removing = preferences->remove(QString::fromLatin1(kDashboardKey));
    co_await std::move(removing);
  }
  co_return kept;
}

}  // namespace korvel
