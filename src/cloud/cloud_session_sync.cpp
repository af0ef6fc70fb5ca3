// The two-way settings sync of the account session and its on-device outbox.
#include "cloud/cloud_session.h"

#include "base/api_exception.h"
#include "base/platform/preference_store.h"
#include "base/shared_operation.h"
#include "base/text_units.h"
#include "base/wait_at_most.h"
#include "cloud/preference_scope.h"

#include <array>
#include <utility>

namespace korvel {

namespace {

struct SyncedKey {
  const char* local;
  const char* cloud;
};
// Both ways, text or flag values, in this order.
constexpr std::array<SyncedKey, 5> kTwoWay = {{
    {"text_arrow_model", "overlay_model"},
    {"text_arrows_v3", "text_arrows_v3"},
    {"overlay_placement_engine", "overlay_placement_engine"},
    {"tiktok_overlay_editor_enabled", "tiktok_editor"},
    {"product_first_horizontal_layout_v1", "product_first_horizontal"},
}};
constexpr int kSyncRounds = 4;
const char* const kOutboxUnsaved = "Could not save this setting for synchronization. Please try again.";

const SyncedKey* byLocal(const QString& key) {
  for (const SyncedKey& k : kTwoWay)
    if (key == QLatin1String(k.local)) return &k;
  return nullptr;
}
bool isTwoWayCloudName(const std::string& name) {
  for (const SyncedKey& k : kTwoWay)
    if (name == k.cloud) return true;
  return false;
}

QString fullKey(const std::string& accountId, const char* key) {
  return qtext("account." + accountId + "." + key);
}
QString outboxKey(const std::string& accountId) { return fullKey(accountId, "pending_cloud_settings_v1"); }

std::shared_ptr<PreferenceStore> plainStore() { return korvelPreferencesForAccount(std::nullopt); }

ApiException::Options status(int code) {
  ApiException::Options options;
  options.statusCode = code;
  return options;
}

// Engine 12 is pushed only when the cloud lists it.
bool cloudHasEngine12(const Json& config) {
  for (const Json& v : arr(field(config, "overlay_engine_versions")))
    if (v.is_number() && v.get<double>() == 12) return true;
  return false;
}
bool pushable(const std::string& name, const Json& value, const Json& config) {
  return !(name == "overlay_placement_engine" && value == "12" && !cloudHasEngine12(config));
}

// The stored value equals the remote one, of the same kind.
bool sameValue(const QVariant& stored, const Json& remote) {
  if (remote.is_string()) return stored.typeId() == QMetaType::QString && utf8(stored.toString()) == remote.get<std::string>();
  if (remote.is_boolean()) return stored.typeId() == QMetaType::Bool && stored.toBool() == remote.get<bool>();
  if (remote.is_number_integer())
    return (stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Int) &&
           stored.toLongLong() == remote.get<std::int64_t>();
  return false;
}

}  // namespace

Json CloudSession::pending_(const std::string& accountId) const {
  Json map = Json::object();
  if (auto unsaved = unsavedOutboxes_.find(accountId); unsaved != unsavedOutboxes_.end()) return unsaved->second;
  std::optional<QString> text = plainStore()->getString(outboxKey(accountId));
  if (!text) return map;
  std::optional<Json> stored = parseJson(utf8(*text));
  if (!stored || !stored->is_object()) return map;
  for (const auto& [name, value] : stored->items())
    if (isTwoWayCloudName(name) && (value.is_string() || value.is_boolean())) map[name] = value;
  return map;
}

Task<> CloudSession::savePending_(QPointer<CloudSession> self, std::string accountId, Json map) {
  bool wrote = false;
  try {
    std::shared_ptr<PreferenceStore> store = plainStore();
    const QString key = outboxKey(accountId);
    const QString text = qtext(map.dump());
    wrote = co_await store->setString(key, text);
  } catch (...) {
    wrote = false;
  }
  if (!self) co_return;
  if (!wrote) {
    self->unsavedOutboxes_[accountId] = std::move(map);
    throw ApiException(kOutboxUnsaved);
  }
  self->unsavedOutboxes_.erase(accountId);
}

Task<> CloudSession::retryUnsaved_(QPointer<CloudSession> self) {
  std::map<std::string, Json> unsaved = self->unsavedOutboxes_;
  for (auto& [account, map] : unsaved) {
    try {
      co_await savePending_(self, account, map);
    } catch (...) {
      // Still kept in memory; the next outbox action tries again.
    }
    if (!self) co_return;
  }
}

Task<> CloudSession::preferenceChangedOn(QPointer<CloudSession> self, QString accountId, QString key, QVariant value) {
  const SyncedKey* synced = byLocal(key);
  if (!self || !synced) co_return;
  Json jsonValue;
  if (value.typeId() == QMetaType::QString) jsonValue = utf8(value.toString());
  else if (value.typeId() == QMetaType::Bool) jsonValue = value.toBool();
  else co_return;

  const std::string account = utf8(accountId);
  const std::string cloud = synced->cloud;
  std::function<Task<>()> record = [self, account, cloud, jsonValue] { return recordChange_(self, account, cloud, jsonValue); };
  co_await self->outboxQueue_.run<void>(std::move(record));
  if (!self) co_return;
  if (self->accountId_ == account && self->token_ && KorvelPreferenceScope::accountId() == accountId) {
    if (self->syncInFlight_ && self->syncInFlight_->stamp == self->stamp()) self->syncAgain_.insert(self->stamp());
    self->syncPreferences();  // its failure leaves the outbox for the next sync
  }
}

Task<> CloudSession::recordChange_(QPointer<CloudSession> self, std::string account, std::string cloud, Json value) {
  if (!self) co_return;
  co_await retryUnsaved_(self);
  if (!self) co_return;
  Json map = self->pending_(account);
  map[cloud] = value;
  co_await savePending_(self, account, std::move(map));
}

KorvelPreferenceChangeHook CloudSession::changeHook_() {
  QPointer<CloudSession> self(this);
  return [self](QString accountId, QString key, QVariant value) {
    return preferenceChangedOn(self, std::move(accountId), std::move(key), std::move(value));
  };
}

Task<> CloudSession::syncPreferences() {
  if (demo_ || !accountId_ || !token_) return completedSync();
  const SessionStamp s = stamp();
  if (syncInFlight_ && syncInFlight_->stamp == s) return syncInFlight_->operation->wait();
  auto run = std::make_shared<SharedOperation<void>>(syncOwnerOn(QPointer<CloudSession>(this), *accountId_, s));
  syncInFlight_ = InFlight{s, run};
  afterSync(QPointer<CloudSession>(this), s, run);
  return run->wait();
}

Task<> CloudSession::completedSync() { co_return; }

Task<> CloudSession::afterSync(QPointer<CloudSession> self, SessionStamp s, std::shared_ptr<SharedOperation<void>> run) {
  try {
    co_await run->wait();
  } catch (...) {
  }
  if (!self) co_return;
  if (self->syncInFlight_ && self->syncInFlight_->operation == run) self->syncInFlight_.reset();
  if (self->syncAgain_.erase(s) && self->current_(s)) self->syncPreferences();
}

Task<> CloudSession::syncOwnerOn(QPointer<CloudSession> self, std::string account, SessionStamp s) {
  auto stale = [&self, &s] {
    if (!self || !self->current_(s)) throw ApiException(kAccountChangedMessage, status(409));
  };
  for (int round = 1; round <= kSyncRounds; ++round) {
    Task<Json> read = self->request("/api/korvel/settings");
    Json reply = co_await std::move(read);
    stale();
    Json remote = obj(field(reply, "settings"));
    const Json revision = field(reply, "revision");

    std::function<Task<Json>()> copy = [self, account] { return pendingCopy_(self, account); };
    Json push = co_await self->outboxQueue_.run<Json>(std::move(copy));
    stale();
    const Json config = self->config_;
    if (push.contains("overlay_placement_engine") && !pushable("overlay_placement_engine", push["overlay_placement_engine"], config))
      push.erase("overlay_placement_engine");

    if (!push.empty()) {
      bool again = false;
      try {
        Json body = {{"revision", revision}, {"settings", push}};
        Task<Json> post = self->request("/api/korvel/settings", std::move(body));
        Json posted = co_await std::move(post);
        stale();
        remote = obj(field(posted, "settings"));
      } catch (const ApiException& error) {
        if (error.statusCode() == 409 && round < kSyncRounds && self && self->current_(s)) again = true;
        else throw;
      }
      if (again) continue;
      std::function<Task<>()> confirm = [self, account, push] { return confirmPushed_(self, account, push); };
      co_await self->outboxQueue_.run<void>(std::move(confirm));
      stale();
    }

    std::function<Task<Json>()> apply = [self, account, s, remote] { return applyRemote_(self, account, s, remote); };
    Json outcome = co_await self->outboxQueue_.run<Json>(std::move(apply));
    stale();
    if (truth(outcome, "changed")) KorvelPreferenceScope::remoteRevision().increment();
    if (!truth(outcome, "again")) co_return;
  }
}

Task<Json> CloudSession::pendingCopy_(QPointer<CloudSession> self, std::string account) {
  if (!self) co_return Json::object();
  co_await retryUnsaved_(self);
  if (!self) co_return Json::object();
  co_return self->pending_(account);
}

Task<> CloudSession::confirmPushed_(QPointer<CloudSession> self, std::string account, Json pushed) {
  if (!self) co_return;
  Json map = self->pending_(account);
  for (const auto& [name, value] : pushed.items())
    if (map.contains(name) && map[name] == value) map.erase(name);  // a newer local change stays
  co_await savePending_(self, account, std::move(map));
}

Task<Json> CloudSession::applyRemote_(QPointer<CloudSession> self, std::string account, SessionStamp s, Json remote) {
  auto stale = [&self, &s] {
    if (!self || !self->current_(s)) throw ApiException(kAccountChangedMessage, status(409));
  };
  std::shared_ptr<PreferenceStore> store = plainStore();
  bool changed = false;
  for (const SyncedKey& k : kTwoWay) {
    stale();
    if (self->pending_(account).contains(k.cloud)) continue;
    if (KorvelPreferenceScope::hookedWriteInFlight(qtext(account), QString::fromLatin1(k.local))) continue;
    const Json& value = field(remote, k.cloud);
    const QString key = fullKey(account, k.local);
    if (!value.is_string() && !value.is_boolean()) continue;
    if (sameValue(store->get(key), value)) continue;
    bool wrote = false;
    if (value.is_string()) {
      const QString text = qtext(value.get<std::string>());
      wrote = co_await store->setString(key, text);
    } else {
      wrote = co_await store->setBool(key, value.get<bool>());
    }
    changed = changed || wrote;
  }
  stale();
  const Json& count = field(remote, "default_photo_count");
  if (count.is_number_integer() && count.get<std::int64_t>() >= 1 && count.get<std::int64_t>() <= 20) {
    const QString key = fullKey(account, kDefaultPhotoCountKey);
    if (!sameValue(store->get(key), count)) changed = (co_await store->setInt(key, count.get<std::int64_t>())) || changed;
  }
  stale();
  const Json& hands = field(remote, "allow_hands");
  if (hands.is_boolean()) {
    const QString key = fullKey(account, kDefaultAllowHandsKey);
    if (!sameValue(store->get(key), hands)) changed = (co_await store->setBool(key, hands.get<bool>())) || changed;
  }
  bool again = false;
  const Json config = self ? self->config_ : Json::object();
  const Json left = self ? self->pending_(account) : Json::object();
  for (const auto& [name, value] : left.items()) again = again || pushable(name, value, config);
  co_return Json{{"changed", changed}, {"again", again}};
}

}  // namespace korvel
