/*
 * Keeps the account's creator profile in memory and in preferences, as an envelope of revisioned
 * groups plus a flat view derived from it. Every public change first awaits load, then runs
 * through serial_, so edits, merges and avatar writes do not overlap. They all end in save, which
 * writes the envelope and then replaces envelope_ and refreshes the view. Code after a co_await
 * must reckon with state that changed meanwhile, including a switch to another account's
 * preferences.
 */
#include "library/creator_profile_store.h"

#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/state_exception.h"
#include "base/text_units.h"
#include "cloud/account_state.h"
#include "library/creator_profile.h"
#include "library/project_library.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

const char* const kSaveFailed = "Could not save your profile.";
const char* const kWriterSaveFailed = "Could not save profile device identity.";
const char* const kInvalidValue = "This profile value is not valid. Your saved profile is kept.";
const char* const kRevisionLimit =
    "This profile edit could not be saved because the profile's revision is at its limit. Your saved profile is "
    "kept.";

// Does nothing itself; queued on serial_, it finishes only after the work ahead of it.
Task<> drainedTask() { co_return; }

Json emptyEnvelope() { return normalizeCreatorProfile(Json::object()); }

// Digits joined by "-" stay within what validWriter accepts; a writer outside it would make every
// reader drop the group.
std::string newWriterId() {
  return std::to_string(appClock().epochMicros()) + "-" + std::to_string(QRandomGenerator::system()->generate());
}

std::int64_t highestRevision(const Json& envelope) {
  // Starting at -1 makes the lowest next revision 0 for an envelope without groups.
  std::int64_t highest = -1;
  for (const auto& [name, group] : field(envelope, "groups").items()) {
    highest = std::max(highest, integer(group, "revision", 0));
  }
  return highest;
}

// The revision of the next edit: now, or one past the highest stored revision when the clock is behind.
std::int64_t nextRevision(const Json& envelope) {
  // With the clock at 1000 and a stored revision of 5000 the edit gets 5001, so it still wins over
  // the stored group.
  return std::max(appClock().epochMillis(), highestRevision(envelope) + 1);
}

// The flat profile's values, taken over once when the envelope has no groups.
Json migratedEnvelope(const Json& flat) {
  Json groups = Json::object();
  for (const char* name : kCreatorProfileGroups) {
    Json values = Json::object();
    for (const auto& [key, value] : flat.items()) {
      if (creatorProfileGroupOf(key) == name) values[key] = value;
    }
    if (values.empty()) continue;
    const std::string group = name;
    // An untouched default name, colour 0 or an identity without a handle is not taken over, so a
    // fresh device does not offer defaults as if they were edits.
    if (group == "name" && field(values, "name") == Json("Your korvel")) continue;
    if (group == "color" && field(values, "color").is_number() && number(values, "color") == 0) continue;
    if (group == "identity" && text(values, "tiktok_handle").empty()) continue;
    // Revision 0 lets a later edit from any device win over migrated values. An identity with a
    // sync time uses that time instead, so the more recently synced one wins.
    std::int64_t revision = 0;
    if (group == "identity" && field(values, "tiktok_synced_at").is_string()) {
      const double seconds = korvelTimeSeconds(field(values, "tiktok_synced_at"));
      const double millis = std::round(seconds * 1000.0);
      // A time that is not a number fails both comparisons and leaves the revision at 0, as does
      // one out of range.
      if (millis >= 0 && millis <= double(kCreatorProfileMaxInteger)) revision = std::int64_t(millis);
    }
    groups[group] = Json{{"revision", revision}, {"writer", "legacy"}, {"values", std::move(values)}};
  }
  return normalizeCreatorProfile(Json{{"version", 1}, {"groups", std::move(groups)}});
}

}  // namespace

CreatorProfileStore::CreatorProfileStore(KorvelPreferencesOpener preferences)
    : preferences_(preferences ? std::move(preferences) : captureKorvelPreferences()), envelope_(emptyEnvelope()) {
  refreshView();
}

CreatorProfileStore::~CreatorProfileStore() = default;

std::shared_ptr<CreatorProfileStore> CreatorProfileStore::instance() {
  static KorvelAccountState<CreatorProfileStore> cell([] { return std::make_shared<CreatorProfileStore>(); });
  return cell.value();
}

Json CreatorProfileStore::envelope() const { return normalizeCreatorProfile(envelope_); }

// Forgets everything tied to one account, including the writer and the avatar addresses already
// tried, and rebuilds the view so no old value stays visible.
void CreatorProfileStore::reset() {
  loadedPreferences_.reset();
  loadOperation_.reset();
  writerId_.clear();
  envelope_ = emptyEnvelope();
  triedAvatarUrls_.clear();
  serverSupport_.clear();
  summarySupport_.clear();
  refreshView();
}

Task<> CreatorProfileStore::load() {
  std::shared_ptr<PreferenceStore> preferences = preferences_();
  // The preference store's identity stands for the account: a different pointer means the loaded
  // profile belongs to another one.
  if (loadedPreferences_ && loadedPreferences_ != preferences) {
    // Let queued edits of the old account finish before its profile is forgotten.
    auto drained = [] { return drainedTask(); };
    co_await serial_.run(std::move(drained));
    reset();
  }
  // Callers that arrive during a load wait for the same operation. It is kept after success, so
  // later calls do not read the preferences again.
  if (!loadOperation_) loadOperation_ = std::make_shared<SharedOperation<void>>(loadFrom(preferences));
  const std::shared_ptr<SharedOperation<void>> operation = loadOperation_;
  try {
    co_await operation->wait();
  } catch (...) {
    // Only the operation that failed is cleared, so the next call can retry; a newer one started
    // meanwhile is left alone.
    if (loadOperation_ == operation) loadOperation_.reset();
    throw;
  }
}

Task<> CreatorProfileStore::loadFrom(std::shared_ptr<PreferenceStore> preferences) {
  loadedPreferences_ = preferences;
  const std::optional<QString> stored = preferences->getString(kCreatorProfileWriterKey);
  const std::string writer = stored && !stored->isEmpty() ? utf8(*stored) : newWriterId();
  // The writer must be stored before any edit carries it, or the next start would sign this
  // device's edits with another name. A failure therefore ends the load.
  if (!co_await preferences->setString(kCreatorProfileWriterKey, qtext(writer))) {
    throw StateException(kWriterSaveFailed);
  }
  writerId_ = writer;

  const std::optional<QString> syncText = preferences->getString(kCreatorProfileSyncKey);
  // Text that does not parse leaves the envelope as it was, without an error.
  if (const auto decoded = parseJson(utf8(syncText.value_or("{}")))) envelope_ = normalizeCreatorProfile(*decoded);
  if (field(envelope_, "groups").empty()) {
    const std::optional<QString> flatText = preferences->getString(kCreatorProfileFlatKey);
    const auto flat = parseJson(utf8(flatText.value_or("{}")));
    Json migrated = migratedEnvelope(flat && flat->is_object() ? *flat : Json::object());
    co_await save(std::move(migrated));
  }
  refreshView();
  Q_EMIT changed();
}

// Writes first and changes memory after, so when the envelope cannot be stored the old profile
// stays in use and the caller gets the exception.
Task<> CreatorProfileStore::save(Json envelope) {
  // The local pointer keeps both writes on the same store even if a reset clears the member during
  // an await.
  const std::shared_ptr<PreferenceStore> preferences = loadedPreferences_;
  if (!preferences || !co_await preferences->setString(kCreatorProfileSyncKey, qtext(orderedJsonText(envelope)))) {
    throw StateException(kSaveFailed);
  }
  envelope_ = std::move(envelope);
  refreshView();
  // The result is not checked: the flat copy is derived, and loading reads it only when the
  // envelope has no groups.
  co_await preferences->setString(kCreatorProfileFlatKey, qtext(orderedJsonText(view_)));
  Q_EMIT changed();
}

void CreatorProfileStore::refreshView() {
  summary_ = creatorProfileSummary(envelope_);
  Json view = Json::object();
  for (const auto& [name, group] : field(envelope_, "groups").items()) {
    // Each key belongs to exactly one group, so flattening cannot overwrite a value.
    for (const auto& [key, value] : field(group, "values").items()) view[key] = value;
  }
  view_ = std::move(view);
  const Json& avatar = field(view_, "tiktok_avatar_base64");
  std::optional<std::string> avatarText;
  if (avatar.is_string()) avatarText = avatar.get<std::string>();
  // Decoding runs only when the avatar text changed; other edits keep the bytes already decoded.
  if (avatarText != lastAvatarText_) {
    lastAvatarText_ = avatarText;
    avatarBytes_.reset();
    if (avatarText) {
      if (const auto bytes = decodeStrictBase64(*avatarText)) avatarBytes_ = QByteArray(bytes->data(), qsizetype(bytes->size()));
    }
  }
}

Task<> CreatorProfileStore::update(Json values) {
  // Awaited before queuing, because load may itself wait for serial_ to drain and would wait for
  // itself inside an action.
  co_await load();
  auto action = [this, values = std::move(values)] { return applyUpdate(values); };
  co_await serial_.run(std::move(action));
}

// Rebuilds each touched group under one new revision. The edit is taken by value so that the
// coroutine owns it after the queued lambda returns.
Task<> CreatorProfileStore::applyUpdate(Json edit) {
  // Check the whole edit first: dropping an invalid value would erase the stored one.
  Json checked = Json::object();
  const Json editMap = obj(edit);
  for (const auto& [key, value] : editMap.items()) {
    // Unknown keys are skipped, whereas an invalid value under a known key rejects the whole edit.
    if (creatorProfileGroupOf(key).empty()) continue;
    auto kept = normalizedCreatorProfileValue(key, value);
    if (!kept) throw StateException(kInvalidValue);
    checked[key] = std::move(*kept);
  }
  Json envelope = normalizeCreatorProfile(envelope_);
  const std::int64_t revision = nextRevision(envelope);
  // A revision past the limit would be dropped by every reader, deleting the group.
  if (!checked.empty() && revision > kCreatorProfileMaxInteger) throw StateException(kRevisionLimit);
  Json& groups = envelope["groups"];
  for (const char* name : kCreatorProfileGroups) {
    bool touched = false;
    for (const auto& [key, value] : checked.items()) touched = touched || creatorProfileGroupOf(key) == name;
    // An untouched group keeps its revision and writer, so a colour edit here cannot override a
    // newer name from another device.
    if (!touched) continue;
    // A merge replaces groups whole, so the stored values must be carried into the new revision or
    // unedited keys would be lost.
    Json values = groups.contains(name) ? groups[name]["values"] : Json::object();
    if (std::string(name) == "identity" && checked.contains("tiktok_handle") && !values.empty() &&
        checked["tiktok_handle"] != field(values, "tiktok_handle")) {
      // A new handle is another account: none of the old picture, bio or counts belongs to it.
      values = Json::object();
    }
    for (const auto& [key, value] : checked.items()) {
      if (creatorProfileGroupOf(key) == name) values[key] = value;
    }
    groups[name] = Json{{"revision", revision}, {"writer", writerId_}, {"values", std::move(values)}};
  }
  // Normalising puts new groups and keys back into canonical order before they are stored.
  co_await save(normalizeCreatorProfile(envelope));
}

Task<> CreatorProfileStore::merge(Json received) {
  co_await load();
  auto action = [this, received = std::move(received)] { return applyMerge(received); };
  co_await serial_.run(std::move(action));
}

Task<> CreatorProfileStore::applyMerge(Json received) {
  // Merges with the envelope as it stands when the queue reaches this action, so edits queued
  // earlier are included.
  Json merged = mergeCreatorProfiles(envelope_, received);
  // Compared as they stand: a change of group order alone is written too.
  if (orderedJsonText(merged) == orderedJsonText(envelope_)) co_return;
  co_await save(std::move(merged));
}

Task<> CreatorProfileStore::cacheAvatar(bool refresh) {
  co_await load();
  const Json& address = field(view_, "tiktok_avatar_url");
  if ((avatarBytes_ && !refresh) || !address.is_string()) co_return;
  // Copied because address refers into view_, which any save during the download replaces.
  const std::string url = address.get<std::string>();
  // Without refresh an address is tried once until the store is reset, even if the attempt failed.
  if (!refresh && triedAvatarUrls_.count(url)) co_return;
  triedAvatarUrls_.insert(url);
  // The identity's revision and writer, with the handle, record what the download is for;
  // writeAvatar compares them afterwards.
  const Json& identity = field(field(envelope_, "groups"), "identity");
  const Json header = identity.is_object() ? Json{{"revision", identity["revision"]}, {"writer", identity["writer"]}}
                                           : Json(nullptr);
  const Json handle = field(view_, "tiktok_handle");
  QPointer<CreatorProfileStore> self(this);
  // The download runs outside serial_, so edits need not wait for a slow server. The store may be
  // destroyed meanwhile, which is why self is tested before this is used again.
  std::optional<std::string> avatar = co_await downloadCreatorAvatar(url, avatarOptions_);
  if (!self || !avatar) co_return;
  auto action = [this, url, text = std::move(*avatar), header, handle, refresh] {
    return writeAvatar(url, text, header, handle, refresh);
  };
  try {
    co_await serial_.run(std::move(action));
  } catch (const StateException&) {
    // A failed save of a downloaded picture is not the caller's problem; the next start tries again.
  }
}

Task<> CreatorProfileStore::writeAvatar(std::string url, std::string avatar, Json identityHeader, Json handle,
                                        bool refresh) {
  // Anything the user changed in the identity while the picture downloaded wins over it.
  const Json& identity = field(field(envelope_, "groups"), "identity");
  const Json header = identity.is_object() ? Json{{"revision", identity["revision"]}, {"writer", identity["writer"]}}
                                           : Json(nullptr);
  if (header != identityHeader || field(view_, "tiktok_handle") != handle ||
      field(view_, "tiktok_avatar_url") != Json(url) || (avatarBytes_ && !refresh) || !identity.is_object()) {
    co_return;
  }
  Json envelope = normalizeCreatorProfile(envelope_);
  Json& group = envelope["groups"]["identity"];
  // A first picture keeps the revision and writer, since it is a cached copy and not an edit; the
  // merge has its own rule for such ties. A refresh replaces a picture others may hold, so it
  // needs a higher revision to win.
  if (refresh) {
    const std::int64_t revision = nextRevision(envelope);
    if (revision > kCreatorProfileMaxInteger) co_return;  // at the limit: keep the profile as it is
    group["revision"] = revision;
    group["writer"] = writerId_;
  }
  group["values"]["tiktok_avatar_base64"] = std::move(avatar);
  co_await save(normalizeCreatorProfile(envelope));
}

}  // namespace korvel
