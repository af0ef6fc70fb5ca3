#include "cloud/preference_scope.h"

#include "base/completer.h"
#include "base/platform/platform_plugins.h"

#include <algorithm>
#include <list>
#include <map>
#include <vector>

namespace korvel {

namespace {

constexpr std::size_t kMaxViewsPerStore = 16;

// What a scoped view keeps between openings: its account and its own hook.
struct ViewState {
  QString accountId;
  KorvelPreferenceChangeHook hook;
};

// The views opened on one store instance, least recently opened first. The store is held
// weakly: its views go with it.
struct StoreViews {
  std::weak_ptr<PreferenceStore> store;
  const PreferenceStore* address = nullptr;
  std::list<std::shared_ptr<ViewState>> views;
};

using WriteKey = std::pair<QString, QString>;  // (account id, key)

struct ScopeState {
  std::optional<QString> accountId;
  KorvelPreferenceChangeHook changeHook;
  std::int64_t generation = 0;
  std::vector<StoreViews> scoped;
  std::map<WriteKey, int> writing;
  std::map<WriteKey, std::shared_ptr<Completer<void>>> writes;
};

ScopeState& scope() {
  static ScopeState state;
  return state;
}

// The scope's hook when the account is the active one and a hook is set.
KorvelPreferenceChangeHook activeHookFor(const QString& accountId) {
  const ScopeState& s = scope();
  if (s.accountId && *s.accountId == accountId && s.changeHook) return s.changeHook;
  return {};
}

// Starts the typed write of `value` under `key`.
Task<bool> writeTyped(PreferenceStore& store, const QString& key, const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QString: return store.setString(key, value.toString());
    case QMetaType::Bool: return store.setBool(key, value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong: return store.setInt(key, value.toLongLong());
    case QMetaType::Double: return store.setDouble(key, value.toDouble());
    default: return store.setStringList(key, value.toStringList());
  }
}

// One account's view of the shared store: every key carries the account's prefix.
class AccountPreferences final : public PreferenceStore {
 public:
  AccountPreferences(std::shared_ptr<PreferenceStore> store, std::shared_ptr<ViewState> state)
      : store_(std::move(store)), state_(std::move(state)), prefix_("account." + state_->accountId + ".") {}

  QVariant get(const QString& key) const override { return store_->get(prefixed(key)); }

  QSet<QString> getKeys() const override {
    QSet<QString> keys;
    for (const QString& stored : store_->getKeys()) {
      if (stored.startsWith(prefix_)) keys.insert(stored.mid(prefix_.size()));
    }
    return keys;
  }

  Task<bool> remove(QString key) override { return store_->remove(prefixed(key)); }
  QString asideFolder() const override { return store_->asideFolder(); }

 protected:
  // Texts and truth values are the settings the account server keeps: they go through the
  // hook. Numbers and lists are written as they are.
  Task<bool> write(QString key, QVariant value) override {
    const auto type = value.typeId();
    if (type == QMetaType::QString || type == QMetaType::Bool) return saved(store_, state_, std::move(key), std::move(value));
    return writeTyped(*store_, prefixed(key), value);
  }

 private:
  QString prefixed(const QString& key) const { return prefix_ + key; }

  static Task<bool> saved(std::shared_ptr<PreferenceStore> store, std::shared_ptr<ViewState> view, QString key,
                          QVariant value) {
    const QString accountId = view->accountId;
    KorvelPreferenceChangeHook hook = activeHookFor(accountId);
    if (!hook) hook = view->hook;
    const WriteKey writeKey{accountId, key};
    ScopeState& s = scope();
    if (hook) ++s.writing[writeKey];

    // Writes of one key run one after another; a failed one never blocks the next.
    std::shared_ptr<Completer<void>> previous;
    if (auto it = s.writes.find(writeKey); it != s.writes.end()) previous = it->second;
    auto tail = std::make_shared<Completer<void>>();
    s.writes[writeKey] = tail;

    std::exception_ptr failure;
    bool stored = false;
    try {
      if (previous) co_await previous->wait();
      const QString storedKey = "account." + accountId + "." + key;
      Task<bool> storeWrite = writeTyped(*store, storedKey, value);
      stored = co_await std::move(storeWrite);
      if (stored && hook) {
        Task<> told = hook(accountId, key, value);
        co_await std::move(told);
      }
    } catch (...) {
      failure = std::current_exception();
    }

    if (auto it = s.writes.find(writeKey); it != s.writes.end() && it->second == tail) s.writes.erase(it);
    if (hook) {
      auto it = s.writing.find(writeKey);
      if (it != s.writing.end() && --it->second <= 0) s.writing.erase(it);
    }
    tail->complete();
    if (failure) std::rethrow_exception(failure);
    co_return stored;
  }

  std::shared_ptr<PreferenceStore> store_;
  std::shared_ptr<ViewState> state_;
  QString prefix_;
};

std::shared_ptr<PreferenceStore> preferencesForAccount(const std::optional<QString>& accountId,
                                                       const KorvelPreferenceChangeHook& passedHook) {
  std::shared_ptr<PreferenceStore> store = PlatformPlugins::instance().preferences();
  if (!accountId) return store;

  ScopeState& s = scope();
  std::erase_if(s.scoped, [](const StoreViews& entry) { return entry.store.expired(); });
  auto entry = std::find_if(s.scoped.begin(), s.scoped.end(), [&](const StoreViews& e) {
    return e.address == store.get() && e.store.lock() == store;
  });
  if (entry == s.scoped.end()) {
    s.scoped.push_back(StoreViews{store, store.get(), {}});
    entry = s.scoped.end() - 1;
  }

  auto& views = entry->views;
  std::shared_ptr<ViewState> view;
  auto found = std::find_if(views.begin(), views.end(), [&](const auto& v) { return v->accountId == *accountId; });
  if (found != views.end()) {
    view = *found;
    views.erase(found);
  } else {
    view = std::make_shared<ViewState>(ViewState{*accountId, {}});
  }
  if (auto active = activeHookFor(*accountId)) view->hook = active;
  else if (!view->hook) view->hook = passedHook;

  views.push_back(view);
  if (views.size() > kMaxViewsPerStore) views.pop_front();
  return std::make_shared<AccountPreferences>(store, view);
}

}  // namespace

std::optional<QString> KorvelPreferenceScope::accountId() { return scope().accountId; }

KorvelPreferenceChangeHook KorvelPreferenceScope::changeHook() { return scope().changeHook; }

void KorvelPreferenceScope::setChangeHook(KorvelPreferenceChangeHook hook) { scope().changeHook = std::move(hook); }

std::int64_t KorvelPreferenceScope::generation() { return scope().generation; }

KorvelRemoteRevision& KorvelPreferenceScope::remoteRevision() {
  static KorvelRemoteRevision* revision = new KorvelRemoteRevision;  // lives as long as the process
  return *revision;
}

void KorvelPreferenceScope::activate(std::optional<QString> accountId) {
  ScopeState& s = scope();
  if (accountId == s.accountId) return;
  ++s.generation;
  s.accountId = std::move(accountId);
  s.changeHook = nullptr;
}

void KorvelPreferenceScope::clear() {
  ScopeState& s = scope();
  if (!s.accountId) return;
  ++s.generation;
  s.accountId.reset();
  s.changeHook = nullptr;
}

bool KorvelPreferenceScope::hookedWriteInFlight(const QString& accountId, const QString& key) {
  return scope().writing.count({accountId, key}) > 0;
}

void KorvelPreferenceScope::reset() {
  clear();
  ScopeState& s = scope();
  s.changeHook = nullptr;
  s.scoped.clear();
}

KorvelPreferencesOpener captureKorvelPreferences() {
  const std::optional<QString> accountId = scope().accountId;
  const KorvelPreferenceChangeHook hook = scope().changeHook;
  return [accountId, hook] { return preferencesForAccount(accountId, hook); };
}

std::shared_ptr<PreferenceStore> korvelPreferencesForAccount(std::optional<QString> accountId) {
  return preferencesForAccount(accountId, {});
}

std::shared_ptr<PreferenceStore> korvelPreferences() { return korvelPreferencesForAccount(scope().accountId); }

KorvelCreationDefaults korvelCreationDefaults(const PreferenceStore* store) {
  KorvelCreationDefaults defaults;
  if (!store) return defaults;
  const QVariant count = store->get(QString::fromLatin1(kDefaultPhotoCountKey));
  if (count.typeId() == QMetaType::LongLong || count.typeId() == QMetaType::Int) {
    defaults.photoCount = int(std::clamp<qint64>(count.toLongLong(), 3, 7));
  }
  const QVariant allowHands = store->get(QString::fromLatin1(kDefaultAllowHandsKey));
  if (allowHands.typeId() == QMetaType::Bool) defaults.allowHands = allowHands.toBool();
  return defaults;
}

}  // namespace korvel
