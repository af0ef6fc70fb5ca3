#include "cloud/input_history.h"

#include "base/clock.h"
#include "base/json.h"
#include "base/platform/preference_store.h"
#include "base/text_units.h"
#include "cloud/preference_scope.h"

#include <algorithm>

namespace korvel {

namespace {

const QString kKey = QString::fromLatin1(kRememberedInputsPreference);

// The stored map; absent, undecodable or not a map counts as empty.
Json storedMap(const PreferenceStore& store) {
  const std::optional<QString> text = store.getString(kKey);
  if (!text) return Json::object();
  std::optional<Json> parsed = parseJson(utf8(*text));
  return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

// The field's entries that have a text value and integer count and time; the rest are dropped.
std::vector<RememberedEntry> validEntries(const Json& map, const QString& field) {
  std::vector<RememberedEntry> entries;
  for (const Json& entry : arr(korvel::field(map, utf8(field)))) {
    const Json& value = korvel::field(entry, "value");
    const Json& count = korvel::field(entry, "count");
    const Json& last = korvel::field(entry, "last");
    if (!value.is_string() || !count.is_number_integer() || !last.is_number_integer()) continue;
    entries.push_back({qtext(value.get_ref<const std::string&>()), count.get<std::int64_t>(), last.get<std::int64_t>()});
  }
  return entries;
}

Json toJson(const std::vector<RememberedEntry>& entries) {
  Json list = Json::array();
  for (const RememberedEntry& e : entries) list.push_back(Json{{"value", utf8(e.value)}, {"count", e.count}, {"last", e.last}});
  return list;
}

Task<> completed() { co_return; }

}  // namespace

InputHistory& InputHistory::instance() {
  static InputHistory history;
  return history;
}

const QStringList& InputHistory::fields() {
  static const QStringList names = {"product_search", "product_link", "store_link",    "custom_scene",
                                    "photo_direction", "extra_scenes", "repair_notes",  "caption_notes",
                                    "brand_tag",       "overlay_text", "project_search"};
  return names;
}

Task<> InputHistory::remember(QString field, QString text) {
  const QString trimmed = qtext(trimText(utf8(text)));
  if (trimmed.isEmpty() || trimmed.size() > kRememberedValueLimit) return completed();
  Edit edit = [trimmed](std::vector<RememberedEntry>& entries) {
    std::int64_t count = 0;
    auto same = [&trimmed](const RememberedEntry& e) { return e.value.compare(trimmed, Qt::CaseInsensitive) == 0; };
    if (auto first = std::find_if(entries.begin(), entries.end(), same); first != entries.end()) count = first->count;
    entries.erase(std::remove_if(entries.begin(), entries.end(), same), entries.end());
    entries.insert(entries.begin(), RememberedEntry{trimmed, count + 1, appClock().epochMicros()});
    if (entries.size() > std::size_t(kRememberedEntriesPerField)) entries.resize(kRememberedEntriesPerField);
  };
  return change(std::move(field), std::move(edit));
}

Task<> InputHistory::forget(QString field, std::optional<QString> value) {
  Edit edit = [value](std::vector<RememberedEntry>& entries) {
    if (!value) {
      entries.clear();
      return;
    }
    std::erase_if(entries, [&value](const RememberedEntry& e) { return e.value == *value; });
  };
  return change(std::move(field), std::move(edit));
}

Task<> InputHistory::change(QString field, Edit edit) {
  if (!knownField(field)) co_return;
  // The change belongs to the account active now, even when it runs after a switch.
  const std::optional<QString> account = KorvelPreferenceScope::accountId();
  InputHistory& self = instance();
  ++self.waiting_;
  std::function<Task<>()> action = [account, field, edit] { return applyChange(account, field, edit); };
  try {
    co_await self.queue_.run<void>(std::move(action));
  } catch (...) {
    // A history that could not be saved costs nothing but the suggestion.
  }
  --self.waiting_;
}

Task<> InputHistory::applyChange(std::optional<QString> account, QString field, Edit edit) {
  std::shared_ptr<PreferenceStore> store = korvelPreferencesForAccount(account);
  Json map = storedMap(*store);
  std::vector<RememberedEntry> entries = validEntries(map, field);
  edit(entries);
  map[utf8(field)] = toJson(entries);
  const QString text = qtext(writeJson(map));
  const bool wrote = co_await store->setString(kKey, text);
  if (wrote && KorvelPreferenceScope::accountId() == account) {
    InputHistory& self = instance();
    ++self.changed_;
    Q_EMIT self.changedChanged();
  }
}

QStringList InputHistory::values(const QString& field) {
  if (!knownField(field)) return {};
  std::shared_ptr<PreferenceStore> store;
  try {
    store = korvelPreferences();
  } catch (...) {
    return {};
  }
  if (!store) return {};
  std::vector<RememberedEntry> entries = validEntries(storedMap(*store), field);
  std::stable_sort(entries.begin(), entries.end(), [](const RememberedEntry& a, const RememberedEntry& b) {
    if ((a.count > 1) != (b.count > 1)) return a.count > 1;
    if (a.count != b.count) return a.count > b.count;
    return a.last > b.last;
  });
  QStringList best;
  for (const RememberedEntry& e : entries) {
    if (best.size() == kSuggestedValues) break;
    best.append(e.value);
  }
  return best;
}

}  // namespace korvel
