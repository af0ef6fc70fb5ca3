#pragma once
// In-memory platform services for tests, and a scope that registers them.

#include "base/platform/dns_sd.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/platform/secure_store.h"
#include "base/platform/standard_folders.h"
#include "base/completer.h"

#include <QHash>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace korvel::testing {

class MemoryPreferenceStore final : public PreferenceStore {
 public:
  QVariant get(const QString& key) const override { return values_.value(key); }
  QSet<QString> getKeys() const override;
  Task<bool> remove(QString key) override;

  // Makes every later write report failure (a full disk, a locked file).
  bool failWrites = false;
  // Makes later writes of just these keys report failure.
  QSet<QString> failKeys;

 protected:
  Task<bool> write(QString key, QVariant value) override;

 private:
  QHash<QString, QVariant> values_;
};

class MemorySecureStore final : public SecureStore {
 public:
  Task<std::optional<QByteArray>> read(QString service, QString account, SecureReadOptions options = {}) override;
  Task<> write(QString service, QString account, QByteArray secret) override;
  Task<> remove(QString service, QString account) override;

  std::optional<QString> olderService() const override { return older; }
  // The older service this store reports (none by default, as on Linux).
  std::optional<QString> older;

  // When true, reads that may not prompt fail as a locked keychain does.
  bool locked = false;
  // Make every later write or delete fail as a refusing keychain does.
  bool failWrites = false;
  bool failRemoves = false;

  // Every later operation waits, in order, until release().
  void hold();
  void release();
  bool holding() const { return gate_ != nullptr; }

  // What the store holds, without going through an operation.
  std::optional<QByteArray> item(const QString& service, const QString& account) const;
  // "read <account>", "write <account>", "remove <account>" as each operation ran.
  std::vector<QString> log;

 private:
  Task<> passGate();

  std::map<std::pair<QString, QString>, QByteArray> items_;
  std::shared_ptr<Completer<void>> gate_;
};

// One browse of the in-memory DNS-SD: its steps can be held, and the test can send it events.
class MemoryDnsSdBrowse final : public DnsSdBrowse {
 public:
  explicit MemoryDnsSdBrowse(std::vector<DnsSdService> published) : published_(std::move(published)) {}
  Task<> initialised() override;
  void listen(std::function<void(const DnsSdEvent&)> handler) override { handler_ = std::move(handler); }
  void unlisten() override { handler_ = nullptr; }
  // Reports every published service as found.
  Task<> start() override;
  // Reports the published service of that name as resolved.
  void resolve(const DnsSdService& service) override;
  Task<> stop() override;
  bool ready() const override { return ready_; }
  bool stopped() const override { return stopped_; }

  // Holds initialisation until release(); one held step at a time is enough for the tests.
  void holdInitialisation() { initGate_ = std::make_shared<Completer<void>>(); }
  void release() {
    if (auto gate = std::exchange(initGate_, nullptr)) gate->complete();
  }
  void send(const DnsSdEvent& event) {
    if (handler_) handler_(event);
  }
  std::vector<QString> log;  // "start", "resolve <name>", "stop"

 private:
  std::vector<DnsSdService> published_;
  std::function<void(const DnsSdEvent&)> handler_;
  std::shared_ptr<Completer<void>> initGate_;
  bool ready_ = false;
  bool stopped_ = false;
};

class MemoryDnsSd final : public DnsSd {
 public:
  std::shared_ptr<DnsSdBrowse> browse(QString type) override;
  // What the network publishes, by type.
  std::map<QString, std::vector<DnsSdService>> published;
  // Hold the next browse's initialisation.
  bool holdNext = false;
  std::vector<std::shared_ptr<MemoryDnsSdBrowse>> browses;
};

// Registers fresh in-memory services and folders in a temporary directory.
class ScopedMemoryPlatform {
  QTemporaryDir root_;  // first: the folders live in it

 public:
  ScopedMemoryPlatform();
  ~ScopedMemoryPlatform();

  std::shared_ptr<MemoryPreferenceStore> preferences;
  std::shared_ptr<MemorySecureStore> secureStore;
  std::shared_ptr<RootedStandardFolders> folders;
  std::shared_ptr<MemoryDnsSd> dnsSd;
};

}  // namespace korvel::testing
