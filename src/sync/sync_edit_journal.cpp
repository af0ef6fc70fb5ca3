/*
 * Turns the difference between a stored project and its new version into field-level events, and
 * applies such an event to a copy that stands exactly where the edit began. Going out,
 * `prepareEditJournal` compares the projects of two states, gathers the events, merges the stored
 * and new journal sections and trims them before writing them back. Coming in,
 * `validateJournalEvent` checks an event's shape and `applyJournalEdit` answers a changed copy or
 * null. Both directions share the before and after maps, in which a missing key means that the
 * field was absent. Member order carries age throughout: entries are appended at the end and
 * trimmed from the front.
 */
#include "sync/sync_edit_journal.h"

#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "overlay/model/slide_overlay.h"
#include "sync/member_index.h"
#include "sync/project_records.h"

#include <QtCore/QByteArray>
#include <QtCore/QRandomGenerator>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace korvel {

namespace {

// Each of these gets an event of its own, unlike the slide metadata keys, which travel together in
// one event.
constexpr std::array<const char*, 4> kProjectFields{"name", "scene_constraints", "allow_hands", "style"};
constexpr std::array<const char*, 3> kMetadataKeys{"title", "prompt", "approved"};
// Counted in UTF-16 units, as `textOfLength` measures.
constexpr std::size_t kMaxEditText = 20000;

// Four 32-bit words make 16 bytes, so the id has 32 lowercase hex digits, the form
// `validateJournalEvent` demands.
std::string newEventId() {
  std::array<quint32, 4> words;
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex().toStdString();
}

// Both bounds are inclusive and count UTF-16 units, so a character outside the basic plane counts
// as two. A value that is not text fails even with a minimum of 0.
bool textOfLength(const Json& value, std::size_t minimum, std::size_t maximum) {
  if (!value.is_string()) return false;
  const std::size_t length = utf16Length(value.get_ref<const std::string&>());
  return length >= minimum && length <= maximum;
}

bool isSlideField(const std::string& name) { return name == "slide_metadata" || name == "slide_overlay_draft"; }

bool isJournalField(const std::string& name) {
  for (const char* f : kProjectFields)
    if (name == f) return true;
  return isSlideField(name);
}

// An absent field gives {} and a null one gives {name: null}. Applying an event relies on this: an
// empty `after` removes the field.
Json projectFieldValues(const Json& project, const char* name) {
  Json values = Json::object();
  if (project.contains(name)) values[name] = cloneKorvelValue(project[name]);
  return values;
}

// Both maps hold the same of these keys with equal values (an absent key differs from a null value).
template <std::size_t N>
bool sameMembers(const Json& a, const Json& b, const std::array<const char*, N>& keys) {
  for (const char* key : keys) {
    const bool inA = a.contains(key), inB = b.contains(key);
    // The presence test comes first, so the values are read only when both maps have the key.
    if (inA != inB || (inA && !korvelValuesEqual(a[key], b[key]))) return false;
  }
  return true;
}

// The revision a project is at: the received one while unchanged since receipt, else its own.
std::string currentRevision(const Json& project) {
  const std::string own = projectRevision(project);
  const Json& received = field(project, "_network_revision");
  const Json& hash = field(project, "_network_received_hash");
  if (received.is_string() && hash.is_string() && hash.get_ref<const std::string&>() == own)
    return received.get<std::string>();
  return own;
}

// Expects a list that passed `stableJournalSlides`; a slide without a text id would throw. The ids
// keep the list's order, so comparing two results also notices a reordering.
std::vector<std::string> slideIds(const Json& slides) {
  std::vector<std::string> ids;
  for (const Json& slide : slides) ids.push_back(slide["id"].get<std::string>());
  return ids;
}

using detail::memberAt;
using detail::memberIndex;

// `base` with the members of `overlay` put over it: a key in both takes the overlay's value.
Json overlaid(const Json& base, const Json& overlay) {
  // Members of `base` keep their places and new keys follow in the overlay's order, because
  // trimming takes the first members for the oldest. For example, {a, b} overlaid with {b, c}
  // gives a, b, c with the overlay's b.
  Json out = base.is_object() ? base : Json::object();
  if (!overlay.is_object()) return out;
  const auto index = memberIndex(out);
  std::vector<std::pair<std::string, Json>> additions;
  std::unordered_map<std::string, std::size_t> added;
  for (auto it = overlay.begin(); it != overlay.end(); ++it) {
    if (const auto at = index.find(it.key()); at != index.end()) {
      memberAt(out, at->second) = it.value();
    } else if (const auto again = added.find(it.key()); again != added.end()) {
      // A key that the overlay repeats keeps its first place and takes the last value.
      additions[again->second].second = it.value();
    } else {
      added.emplace(it.key(), additions.size());
      additions.emplace_back(it.key(), it.value());
    }
  }
  detail::appendMembers(out, std::move(additions));
  return out;
}

// Joins the ids per peer, stored ones first, and drops repeated text ids: stored {p: [1x, 2x]}
// with fresh {p: [2x, 3x]} gives p: [1x, 2x, 3x]. A peer with an empty list stays in the result,
// which matters to `trimJournal`, where each listed peer has to confirm.
Json mergedReceipts(const Json& stored, const Json& fresh) {
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve((stored.is_object() ? stored.size() : 0) + (fresh.is_object() ? fresh.size() : 0));
  std::unordered_map<std::string, std::pair<std::size_t, std::unordered_set<std::string>>> peers;
  for (const Json* section : {&stored, &fresh}) {
    if (!section->is_object()) continue;
    for (auto it = section->begin(); it != section->end(); ++it) {
      auto found = peers.find(it.key());
      if (found == peers.end()) {
        // Remembers the peer's position in `members`, so a later section finds the same list
        // again.
        found = peers.emplace(it.key(), std::make_pair(members.size(), std::unordered_set<std::string>{})).first;
        members.emplace_back(it.key(), Json::array());
      }
      Json& list = std::next(members.begin(), std::ptrdiff_t(found->second.first))->second;
      for (const Json& id : arr(it.value())) {
        // The insert both tests and records the id. Ids that are not text skip the test and are
        // copied as they are.
        if (id.is_string() && !found->second.second.insert(id.get<std::string>()).second) continue;
        list.push_back(id);
      }
    }
  }
  return out;
}

// Null means that the event does not fit. Odd data may also throw, which `applyJournalEdit` turns
// into null.
Json applyOrThrow(const Json& project, const Json& event) {
  if (!project.is_object() || !event.is_object()) return nullptr;
  // A project with work under way or media pending takes no edit, whatever its revision.
  if (projectExecutionBusy(project) || !field(project, "_network_execution").is_null() ||
      field(project, "_network_media_pending") == true)
    return nullptr;
  const std::string current = currentRevision(project);
  // A copy relayed on by another receiver lists the revision it arrived under among its ancestors
  // (the sender's catalog names its own received revision there). While the copy is unchanged
  // since it arrived, that entry is its present state, not a state it has moved on from.
  const bool unchangedSinceReceipt = fieldIsText(project, "_network_revision", current);
  std::vector<std::string> ancestors;
  for (const Json& ancestor : arr(field(project, "_network_ancestors")))
    if (ancestor.is_string() && !(unchangedSinceReceipt && ancestor.get_ref<const std::string&>() == current))
      ancestors.push_back(ancestor.get<std::string>());
  // A null base revision passes validation but is refused here, since it cannot equal the current
  // revision.
  const Json& base = field(event, "base_revision");
  if (!base.is_string() || base.get_ref<const std::string&>() != current) return nullptr;
  // A project that returned to a state it had left, such as A, B, A, still lists that revision as
  // an ancestor and takes no event.
  if (std::find(ancestors.begin(), ancestors.end(), current) != ancestors.end()) return nullptr;

  const std::string name = text(event, "field");
  const Json& before = field(event, "before");
  const Json& after = field(event, "after");
  if (!before.is_object() || !after.is_object() || !isJournalField(name)) return nullptr;

  // The edit is made on a clone, so a refusal further down leaves the caller's project as it was.
  Json copy = cloneKorvelValue(project);
  Json* target = &copy;
  std::vector<const char*> keys;
  if (isSlideField(name)) {
    // Absent slides count as a stable empty list, so the key is tested separately; indexing the
    // copy without it would add a null member.
    if (!stableJournalSlides(copy) || !copy.contains("slides")) return nullptr;
    Json* slide = nullptr;
    // The ids are distinct after the check above, so at most one slide matches.
    for (Json& candidate : copy["slides"])
      if (korvelValuesEqual(candidate["id"], field(event, "slide_id"))) slide = &candidate;
    if (!slide) return nullptr;
    const bool draft = name == "slide_overlay_draft";
    // The whole group must match: for metadata, a title changed here in the meantime also stops an
    // event that only alters the prompt.
    if (!korvelValuesEqual(draft ? journalDraftValues(*slide) : journalSlideValues(*slide), before)) return nullptr;
    // The draft must belong to this slide's photo and saved overlay both before and after the
    // edit.
    if (draft && (!journalDraftMatchesPhoto(*slide, before) || !journalDraftMatchesPhoto(*slide, after))) return nullptr;
    target = slide;
    if (draft)
      keys = {"overlay_draft"};
    else
      keys.assign(kMetadataKeys.begin(), kMetadataKeys.end());
  } else {
    if (!korvelValuesEqual(projectFieldValues(copy, name.c_str()), before)) return nullptr;
    for (const char* f : kProjectFields)
      if (name == f) keys = {f};
  }
  // Erasing first makes removals work: with before {title, prompt} and after {title}, the prompt
  // is gone and not left at its old value.
  for (const char* key : keys) target->erase(key);
  for (auto it = after.begin(); it != after.end(); ++it) (*target)[it.key()] = cloneKorvelValue(it.value());

  const Json& goal = field(event, "target_revision");
  // The result must hash to the revision the sender reached. Events of one write share that
  // target, so an event that carries only part of a change to the revision does not reach it. The
  // timestamp is set after this check and so plays no part in it.
  if (!goal.is_string() || projectRevision(copy) != goal.get_ref<const std::string&>()) return nullptr;
  // Seconds with a fraction: 1500 ms becomes 1.5.
  copy["updated"] = double(appClock().epochMillis()) / 1000.0;
  // The state being left becomes the newest ancestor, at the end of the list.
  ancestors.push_back(current);
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  // A repeated revision keeps its first place. The cut then takes from the front: with a limit of
  // 3, a, b, c, d would become b, c, d.
  for (const std::string& a : ancestors)
    if (seen.insert(a).second) kept.push_back(a);
  if (kept.size() > kMaxNetworkAncestors) kept.erase(kept.begin(), kept.end() - std::ptrdiff_t(kMaxNetworkAncestors));
  copy["_network_ancestors"] = kept;
  return copy;
}

}  // namespace

Json journalSlideValues(const Json& slide) {
  Json values = Json::object();
  for (const char* key : kMetadataKeys)
    if (slide.is_object() && slide.contains(key)) values[key] = cloneKorvelValue(slide[key]);
  return values;
}

Json journalDraftValues(const Json& slide) {
  Json values = Json::object();
  if (slide.is_object() && slide.contains("overlay_draft")) values["overlay_draft"] = cloneKorvelValue(slide["overlay_draft"]);
  return values;
}

// An empty `values` passes on a complete slide with a photo, which is how creating a draft (empty
// before) and deleting one (empty after) get through.
bool journalDraftMatchesPhoto(const Json& slide, const Json& values) {
  if (text(slide, "status") != "complete" || text(slide, "asset").empty() || !values.is_object()) return false;
  const Json& asset = slide["asset"];
  const Json& overlayRevision = field(field(slide, "overlay"), "revision");
  // A slide without a saved overlay revision counts as revision 0, so a first draft must carry
  // `base_revision` 0.
  const Json savedRevision = overlayRevision.is_null() ? Json(0) : overlayRevision;
  for (const auto& draft : values) {
    if (!draft.is_object() || !korvelValuesEqual(field(draft, "source_asset"), asset) ||
        !korvelValuesEqual(field(draft, "base_revision"), savedRevision))
      return false;
  }
  return true;
}

const Json* stableJournalSlides(const Json& project) {
  const Json& slides = field(project, "slides");
  // Only a missing key counts as an empty list. A key that holds null falls through to the next
  // test and gives nullptr.
  if (slides.is_null() && !(project.is_object() && project.contains("slides"))) return &arr(slides);
  if (!slides.is_array()) return nullptr;
  std::unordered_set<std::string> ids;
  for (const Json& slide : slides) {
    const Json& id = field(slide, "id");
    // The length test also proves that the id is text, so it must come before the id is read as a
    // string. A failed insert means a duplicate.
    if (!slide.is_object() || !textOfLength(id, 1, 256) || !ids.insert(id.get<std::string>()).second) return nullptr;
  }
  return &slides;
}

Json journalEdits(const Json& stored, const Json& project) {
  Json events = Json::array();
  if (!stored.is_object() || !project.is_object()) return events;

  std::optional<std::pair<std::string, std::string>> revisions;  // worked out once, on the first event
  // The base is where the stored project stands, which may be the revision it was received under;
  // the target is the new version's own revision. Every event of the call carries the same pair.
  const auto makeEvent = [&](const char* name, const Json* slideId, Json before, Json after) {
    if (!revisions) revisions.emplace(currentRevision(stored), projectRevision(project));
    Json event = Json::object();
    event["id"] = newEventId();
    event["field"] = name;
    // Left out for project fields, since validation refuses a slide id there.
    if (slideId) event["slide_id"] = *slideId;
    event["before"] = std::move(before);
    event["after"] = std::move(after);
    event["base_revision"] = revisions->first;
    event["target_revision"] = revisions->second;
    events.push_back(std::move(event));
  };

  for (const char* name : kProjectFields)
    if (!sameMembers(stored, project, std::array<const char*, 1>{name}))
      makeEvent(name, nullptr, projectFieldValues(stored, name), projectFieldValues(project, name));

  const Json* storedSlides = stableJournalSlides(stored);
  const Json* newSlides = stableJournalSlides(project);
  // Slides added, removed or reordered yield no slide events. The project field events collected
  // above are still returned.
  if (!storedSlides || !newSlides || slideIds(*storedSlides) != slideIds(*newSlides)) return events;
  // Every write of the library passes here: values are compared in place and copied only for an event.
  for (std::size_t i = 0; i < storedSlides->size(); ++i) {
    const Json& s = (*storedSlides)[i];
    const Json& n = (*newSlides)[i];
    // One event covers all three metadata keys, even when only one of them changed.
    if (!sameMembers(s, n, kMetadataKeys)) makeEvent("slide_metadata", &s["id"], journalSlideValues(s), journalSlideValues(n));
    if (sameMembers(s, n, std::array<const char*, 1>{"overlay_draft"})) continue;
    Json draftBefore = journalDraftValues(s), draftAfter = journalDraftValues(n);
    // A draft change that comes with another photo, or with a draft made on another saved overlay,
    // is not journaled.
    if (korvelValuesEqual(field(s, "asset"), field(n, "asset")) && journalDraftMatchesPhoto(s, draftBefore) &&
        journalDraftMatchesPhoto(n, draftAfter))
      makeEvent("slide_overlay_draft", &s["id"], std::move(draftBefore), std::move(draftAfter));
  }
  return events;
}

namespace {

// The first members of a map beyond `limit`, oldest first.
void keepNewest(Json& map, std::size_t limit, std::unordered_set<std::string>& dropped) {
  if (!map.is_object() || map.size() <= limit) return;
  std::size_t extra = map.size() - limit;
  // A key already in `dropped` does not use up `extra`, so the caller raises `limit` by the number
  // of keys it has put there. With 4100 entries of which 3 are dropped, the limit is 4099 and one
  // more goes, leaving 4096.
  for (auto it = map.begin(); it != map.end() && extra > 0; ++it)
    if (dropped.insert(it.key()).second) --extra;
}

// An outbox entry's event id (receipts name events by it), else its key.
std::string eventId(const std::string& key, const Json& entry) {
  const Json& id = field(entry, "id");
  return id.is_string() ? id.get<std::string>() : key;
}

// The outbox is trimmed before the receipts, because these are then cut down to the events still
// in it.
void trimJournal(Json& outbox, Json& inbox, Json& receipts, const Json& storedApplied) {
  if (outbox.is_object()) {
    std::vector<std::unordered_set<std::string>> confirmed;
    if (receipts.is_object())
      for (auto it = receipts.begin(); it != receipts.end(); ++it) {
        std::unordered_set<std::string> ids;
        for (const Json& id : arr(it.value()))
          if (id.is_string()) ids.insert(id.get<std::string>());
        confirmed.push_back(std::move(ids));
      }
    std::unordered_set<std::string> sent;
    // Without any peer the test below would hold for every event and empty the outbox, so nothing
    // counts as confirmed then.
    if (!confirmed.empty())
      for (auto it = outbox.begin(); it != outbox.end(); ++it) {
        // Confirmation does not remove a draft event; it can still go as one of the oldest beyond
        // the limit.
        if (fieldIsText(it.value(), "field", "slide_overlay_draft")) continue;
        const std::string id = eventId(it.key(), it.value());
        if (std::all_of(confirmed.begin(), confirmed.end(), [&](const auto& ids) { return ids.count(id) > 0; }))
          sent.insert(it.key());
      }
    keepNewest(outbox, kMaxJournalEntries + sent.size(), sent);
    // Keys are collected first and removed in one pass, so the map does not change while it is
    // walked.
    detail::removeMembers(outbox, [&](const std::string& key) { return sent.count(key) > 0; });
  }
  if (receipts.is_object()) {
    std::unordered_set<std::string> kept;
    if (outbox.is_object())
      for (auto it = outbox.begin(); it != outbox.end(); ++it) kept.insert(eventId(it.key(), it.value()));
    for (auto it = receipts.begin(); it != receipts.end(); ++it) {
      if (!it.value().is_array()) continue;
      Json ids = Json::array();
      // A peer whose list becomes empty keeps its entry and so still has to confirm later events.
      // Ids that are not text are kept.
      for (const Json& id : it.value())
        if (!id.is_string() || kept.count(id.get<std::string>())) ids.push_back(id);
      it.value() = std::move(ids);
    }
  }
  if (inbox.is_object()) {
    // Looks at the stored log only, so an event applied by the present write stays in the inbox
    // until a later one.
    const auto applied = memberIndex(storedApplied);
    std::unordered_set<std::string> done;
    for (auto it = inbox.begin(); it != inbox.end(); ++it)
      if (applied.count(it.key())) done.insert(it.key());
    keepNewest(inbox, kMaxJournalEntries + done.size(), done);
    detail::removeMembers(inbox, [&](const std::string& key) { return done.count(key) > 0; });
  }
}

}  // namespace

void prepareEditJournal(const Json& storedState, Json& newState) {
  if (!newState.is_object()) return;
  // Entries that the new state lacks come back from the stored one, so leaving an entry out does
  // not delete it; only trimming removes entries.
  Json outbox = overlaid(field(storedState, "edit_outbox"), field(newState, "edit_outbox"));
  std::vector<std::pair<std::string, Json>> made;

  // Received events that this write applied: in the new log and not in the stored one.
  const Json& newApplied = field(newState, "edit_applied");
  const auto storedApplied = memberIndex(field(storedState, "edit_applied"));
  const Json& newInbox = field(newState, "edit_inbox");
  const auto inboxIndex = memberIndex(newInbox);
  // The pointers lead into the new state's inbox, which must stay unchanged until the project loop
  // has finished.
  std::unordered_map<std::string, std::vector<const Json*>> appliedNow;  // project key -> inbox events
  if (newApplied.is_object()) {
    for (auto it = newApplied.begin(); it != newApplied.end(); ++it) {
      // The log maps an event id to the key of the project it was applied to; that key groups the
      // events here.
      if (storedApplied.count(it.key()) || !it.value().is_string()) continue;
      const auto at = inboxIndex.find(it.key());
      if (at == inboxIndex.end()) continue;
      const Json& received = memberAt(newInbox, at->second);
      if (received.is_object()) appliedNow[it.value().get<std::string>()].push_back(&received);
    }
  }
  // Compares contents and not ids, because `journalEdits` gives each event a fresh random id even
  // when it repeats a received edit.
  const auto isAppliedEdit = [&](const std::string& key, const Json& event) {
    const auto found = appliedNow.find(key);
    if (found == appliedNow.end()) return false;
    for (const Json* received : found->second)
      if (korvelValuesEqual(field(*received, "field"), field(event, "field")) &&
          korvelValuesEqual(field(*received, "slide_id"), field(event, "slide_id")) &&
          korvelValuesEqual(field(*received, "before"), field(event, "before")) &&
          korvelValuesEqual(field(*received, "after"), field(event, "after")))
        return true;
    return false;
  };

  const Json& storedProjects = field(storedState, "projects");
  const auto storedIndex = memberIndex(storedProjects);
  const Json& projects = field(newState, "projects");
  if (projects.is_object()) {
    for (auto it = projects.begin(); it != projects.end(); ++it) {
      const auto at = storedIndex.find(it.key());
      // A project written for the first time has nothing to compare with and gets no events.
      if (at == storedIndex.end()) continue;
      Json events;
      try {
        events = journalEdits(memberAt(storedProjects, at->second), it.value());
      } catch (const std::exception&) {
        continue;  // a record whose revision cannot be worked out is left to the full project exchange
      }
      for (Json& event : events) {
        if (isAppliedEdit(it.key(), event)) continue;
        event["project_id"] = it.key();
        // The id is copied out before the event is moved, as it serves as the outbox key too.
        std::string id = event["id"].get<std::string>();
        made.emplace_back(std::move(id), std::move(event));
      }
    }
  }

  // Appended last, so the new events are the newest and the first to survive the limit.
  detail::appendMembers(outbox, std::move(made));

  // Sections that the new state lacks are added without copying its other sections.
  Json inbox = overlaid(field(storedState, "edit_inbox"), field(newState, "edit_inbox"));
  Json receipts = mergedReceipts(field(storedState, "edit_receipts"), field(newState, "edit_receipts"));
  trimJournal(outbox, inbox, receipts, field(storedState, "edit_applied"));
  // Written back only now, since the steps above read the new state's sections through references.
  detail::memberOrInsert(newState, "edit_outbox") = std::move(outbox);
  detail::memberOrInsert(newState, "edit_inbox") = std::move(inbox);
  detail::memberOrInsert(newState, "edit_receipts") = std::move(receipts);
}

// The log's first members are its oldest: with 4100 ids the first 4 go, and at 4096 or fewer
// nothing changes.
void boundAppliedEdits(Json& applied) {
  if (!applied.is_object() || applied.size() <= kMaxJournalEntries) return;
  std::unordered_set<std::string> oldest;
  std::size_t extra = applied.size() - kMaxJournalEntries;
  for (auto it = applied.begin(); it != applied.end() && extra > 0; ++it, --extra) oldest.insert(it.key());
  detail::removeMembers(applied, [&](const std::string& key) { return oldest.count(key) > 0; });
}

void validateJournalEvent(const Json& event) {
  // Always throws, so each check may rely on those before it, such as `field` being text when it
  // is read below.
  const auto fail = [](const char* message) { throw FormatException(message); };
  // A received event names its project by `origin`. The `project_id` of an outbox entry is not
  // among these keys and would be refused.
  static const std::unordered_set<std::string> keys{"id", "origin", "field", "slide_id", "before", "after",
                                                    "base_revision", "target_revision"};
  if (!event.is_object()) fail("Invalid edit event.");
  for (auto it = event.begin(); it != event.end(); ++it)
    if (!keys.count(it.key())) fail("Invalid edit event.");
  if (!isLowerHex(field(event, "id"), 32) || !textOfLength(field(event, "origin"), 1, 256) ||
      !field(event, "field").is_string() || !isJournalField(event["field"].get<std::string>()))
    fail("Invalid edit event.");
  // A missing or null revision passes here; otherwise it must be 64 lowercase hex digits.
  for (const char* key : {"base_revision", "target_revision"})
    if (!field(event, key).is_null() && !isLowerHex(event[key], 64)) fail("Invalid edit revision.");

  const std::string name = event["field"].get<std::string>();
  const Json& slideId = field(event, "slide_id");
  // A slide field needs a slide id of 1 to 256 units, while for a project field the id must be
  // absent or null.
  if (isSlideField(name) ? !textOfLength(slideId, 1, 256) : !slideId.is_null()) fail("Invalid slide identity.");

  std::vector<std::string> allowed;
  if (name == "slide_metadata")
    allowed.assign(kMetadataKeys.begin(), kMetadataKeys.end());
  else if (name == "slide_overlay_draft")
    allowed = {"overlay_draft"};
  else
    allowed = {name};
  // Key names are checked on both sides before any value is looked at. An empty map is valid and
  // stands for an absent field.
  for (const char* side : {"before", "after"}) {
    const Json& values = field(event, side);
    if (!values.is_object()) fail("Invalid edit value.");
    for (auto it = values.begin(); it != values.end(); ++it)
      if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end()) fail("Invalid edit value.");
  }
  for (const char* side : {"before", "after"}) {
    for (auto it = event[side].begin(); it != event[side].end(); ++it) {
      const Json& value = it.value();
      // The type follows from the key: a draft goes to the overlay's own validation, `allow_hands`
      // and `approved` must be booleans, and the remaining fields must be text, which may be empty
      // but not null.
      if (name == "slide_overlay_draft") {
        if (value.is_null()) fail("Invalid draft value.");
        validateOverlayDraft(value);
      } else if (it.key() == "allow_hands" || it.key() == "approved") {
        if (!value.is_boolean()) fail("Invalid edit value.");
      } else if (!textOfLength(value, 0, kMaxEditText)) {
        fail("Invalid edit value.");
      }
    }
  }
  try {
    (void)event.dump();  // strict: text that is not UTF-8 cannot travel
  } catch (const std::exception&) {
    fail("Invalid edit event.");
  }
}

// An exception, for instance from a revision that cannot be worked out, gives the same null as an
// event that does not fit, so callers have a single refusal to handle.
Json applyJournalEdit(const Json& project, const Json& event) {
  try {
    return applyOrThrow(project, event);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace korvel
