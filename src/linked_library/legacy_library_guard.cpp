#include "linked_library/legacy_library_guard.h"

#include "base/json_values.h"
#include "linked_library/library_migration.h"

#include <QSet>

namespace korvel {

namespace {

constexpr const char* kReceiptPrefix = "overlay_pending_";

std::string storedText(const PreferenceStore& preferences, const char* key, const char* absent) {
  const auto value = preferences.getString(QString::fromLatin1(key));
  return value ? value->toStdString() : std::string(absent);
}

}  // namespace

bool hasLegacyDesktopRecovery(const PreferenceStore& preferences, const std::string& base,
                              const std::optional<std::string>& fingerprint, const Json& ledgerEntries, bool strict) {
  const std::string workspace = base + "|" + fingerprint.value_or("null");

  if (ledgerEntries.is_object()) {
    for (const auto& [key, entry] : ledgerEntries.items()) {
      if (!entry.is_object()) continue;
      const Json& project = field(entry, "project_id");
      if (project.is_string() && key == libraryRequestKey(workspace, project.get<std::string>())) return true;
    }
  }

  const std::optional<Json> tasks = parseJson(storedText(preferences, "overlay_tasks_v1", "{}"));
  if (!tasks || !tasks->is_object()) return true;
  for (const auto& [id, task] : tasks->items()) {
    if (task.is_object() && fieldIsText(task, "workspace", workspace) && !fieldIsText(task, "status", "completed"))
      return true;
  }

  QSet<QString> receipts;
  for (const QString& key : preferences.getKeys())
    if (key.startsWith(QLatin1String(kReceiptPrefix))) receipts.insert(key);

  const std::optional<Json> listed = parseJson(storedText(preferences, "dashboard_projects_v1", "[]"));
  if (listed && listed->is_array()) {
    for (const Json& project : *listed) {
      const Json& id = field(project, "id");
      if (!project.is_object() || !id.is_string()) continue;
      const std::string key = kReceiptPrefix + libraryRequestKey(base, id.get<std::string>());
      if (receipts.contains(QString::fromStdString(key))) return true;
    }
  }

  return strict && !receipts.isEmpty();
}

}  // namespace korvel
