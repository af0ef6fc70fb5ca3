/*
 * Serves preferences, secrets and DNS-SD browses from in-memory containers, with public flags
 * choosing which operations fail. The scope at the end hands one set of services to the
 * process-wide PlatformPlugins, so a second scope alive at the same time would share that
 * registry. Secure-store operations pass a common gate before they log or touch an item, while
 * each browse has its own gate and reports through the handler given to listen().
 */
#include "support/memory_platform.h"

namespace korvel::testing {

QSet<QString> MemoryPreferenceStore::getKeys() const {
  QSet<QString> keys;
  for (auto it = values_.cbegin(); it != values_.cend(); ++it) keys.insert(it.key());
  return keys;
}

Task<bool> MemoryPreferenceStore::write(QString key, QVariant value) {
  // A refused write keeps the key's earlier value; failKeys affects writes alone, whereas
  // failWrites also stops remove().
  if (failWrites || failKeys.contains(key)) co_return false;
  values_.insert(key, value);
  co_return true;
}

Task<bool> MemoryPreferenceStore::remove(QString key) {
  if (failWrites) co_return false;
  values_.remove(key);
  co_return true;
}

void MemorySecureStore::hold() {
  if (!gate_) gate_ = std::make_shared<Completer<void>>();
}

void MemorySecureStore::release() {
  // Detached before completing, so holding() is already false, and a new hold() makes a new gate,
  // when waiters resume.
  auto gate = std::move(gate_);
  gate_.reset();
  if (gate) gate->complete();
}

Task<> MemorySecureStore::passGate() {
  if (!gate_) co_return;
  // The local copy keeps the completer alive across the wait, since release() drops the member.
  std::shared_ptr<Completer<void>> gate = gate_;
  co_await gate->wait();
}

std::optional<QByteArray> MemorySecureStore::item(const QString& service, const QString& account) const {
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

Task<std::optional<QByteArray>> MemorySecureStore::read(QString service, QString account, SecureReadOptions options) {
  co_await passGate();
  log.push_back("read " + account);
  // Checked after the gate and the log entry: a refused read is still logged, and a change to
  // locked during a hold counts.
  if (locked && !options.allowPrompt) throw SecureStoreError("The keychain is locked.");
  auto it = items_.find({service, account});
  if (it == items_.end()) co_return std::nullopt;
  // A copy: the task's promise moves from what it is given, and the item must stay.
  std::optional<QByteArray> copy = it->second;
  co_return copy;
}

Task<> MemorySecureStore::write(QString service, QString account, QByteArray secret) {
  co_await passGate();
  log.push_back("write " + account);
  if (failWrites) throw SecureStoreError("The keychain refused the item.");
  items_[{service, account}] = secret;
  co_return;
}

Task<> MemorySecureStore::remove(QString service, QString account) {
  co_await passGate();
  log.push_back("remove " + account);
  if (failRemoves) throw SecureStoreError("The keychain refused to delete the item.");
  items_.erase({service, account});
  co_return;
}

Task<> MemoryDnsSdBrowse::initialised() {
  if (auto gate = initGate_) co_await gate->wait();
  ready_ = true;
}

Task<> MemoryDnsSdBrowse::start() {
  log.push_back(QStringLiteral("start"));
  // Announcements carry name and type only; resolve() sends the full record. Without a handler,
  // send() drops them, so listen() must come first.
  for (const auto& service : published_) {
    DnsSdService announced;
    announced.name = service.name;
    announced.type = service.type;
    send(DnsSdEvent{DnsSdEvent::Kind::found, announced});
  }
  co_return;
}

void MemoryDnsSdBrowse::resolve(const DnsSdService& service) {
  log.push_back(QStringLiteral("resolve ") + service.name);
  for (const auto& p : published_)
    if (p.name == service.name) send(DnsSdEvent{DnsSdEvent::Kind::resolved, p});
}

Task<> MemoryDnsSdBrowse::stop() {
  log.push_back(QStringLiteral("stop"));
  stopped_ = true;
  co_return;
}

std::shared_ptr<DnsSdBrowse> MemoryDnsSd::browse(QString type) {
  // The browse copies the list, so later changes to published reach only later browses; an unknown
  // type gives an empty one.
  auto made = std::make_shared<MemoryDnsSdBrowse>(published[type]);
  if (std::exchange(holdNext, false)) made->holdInitialisation();
  browses.push_back(made);
  return made;
}

ScopedMemoryPlatform::ScopedMemoryPlatform()
    : preferences(std::make_shared<MemoryPreferenceStore>()),
      secureStore(std::make_shared<MemorySecureStore>()),
      folders(std::make_shared<RootedStandardFolders>(root_.path())),
      dnsSd(std::make_shared<MemoryDnsSd>()) {
  auto& plugins = PlatformPlugins::instance();
  plugins.setDnsSd(dnsSd);
  plugins.setPreferences(preferences);
  plugins.setSecureStore(secureStore);
  plugins.setFolders(folders);
}

// Runs before the members are destroyed, so root_ still exists during clear().
ScopedMemoryPlatform::~ScopedMemoryPlatform() { PlatformPlugins::instance().clear(); }

}  // namespace korvel::testing
