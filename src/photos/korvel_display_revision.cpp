#include "photos/korvel_display_revision.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "sync/project_records.h"

#include <algorithm>
#include <cstddef>

namespace korvel {

namespace {

void appendIdText(std::string& out, const Json& id) {
  if (id.is_string()) out += id.get_ref<const std::string&>();
  else if (!id.is_null()) out += orderedJsonText(id);
}

// Whether the memoised visible part equals the project's, without building the project's copy.
bool sameVisiblePart(const Json& display, const Json& project) {
  // The maps' own storage: the visible part keeps the project's order, so each member is looked for
  // at its own place first.
  const auto& members = project.get_ref<const Json::object_t&>();
  const auto& held = display.get_ref<const Json::object_t&>();
  std::size_t visible = 0;
  for (const auto& [key, value] : members) {
    if (excludedFromRevision(key)) continue;
    const Json* kept = nullptr;
    if (visible < held.size() && (held.begin() + std::ptrdiff_t(visible))->first == key)
      kept = &(held.begin() + std::ptrdiff_t(visible))->second;
    else if (const auto found = std::find_if(held.begin(), held.end(), [&](const auto& m) { return m.first == key; });
             found != held.end())
      kept = &found->second;
    ++visible;
    if (!kept || !korvelJsonValuesEqual(*kept, value)) return false;
  }
  return visible == held.size();
}

Json visiblePart(const Json& project) {
  Json out = Json::object();
  for (auto it = project.begin(); it != project.end(); ++it)
    if (!excludedFromRevision(it.key())) out.get_ref<Json::object_t&>().emplace_back(it.key(), it.value());
  return out;
}

}  // namespace

std::string KorvelDisplayRevisions::digest(const Json& project, const std::string& libraryId) {
  if (!project.is_object()) return projectRevision(project);  // fails as a revision does
  // The key is built in a buffer kept between calls: a hit allocates nothing.
  std::string& key = key_;
  key.assign(libraryId);
  key.push_back('\0');
  appendIdText(key, field(project, "id"));

  if (const auto hit = entries_.find(key); hit != entries_.end()) {
    Order::iterator entry = hit->second;
    if (sameVisiblePart(entry->display, project)) {
      order_.splice(order_.end(), order_, entry);  // most recently used
      return entry->digest;
    }
    bytes_ -= entry->size;
    order_.erase(entry);
    entries_.erase(hit);
  }

  const std::string text = canonicalJsonTextWithout(project, &excludedFromRevision);
  ++encodings_;
  std::string digest = sha256Hex(text);
  // A full memo keeps what it holds: a list longer than the memo, read in the same order each time,
  // would otherwise push out every entry just before it is asked for again.
  if (entries_.size() >= capacity_ || bytes_ + text.size() > kMaximumBytes) return digest;
  order_.push_back(Entry{key, visiblePart(project), digest, text.size()});
  entries_.emplace(key, std::prev(order_.end()));
  bytes_ += text.size();
  return digest;
}

KorvelDisplayRevisions& korvelDisplayRevisions() {
  thread_local KorvelDisplayRevisions memo;
  return memo;
}

}  // namespace korvel
