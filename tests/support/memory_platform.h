#pragma once
// In-memory platform services for tests, and a scope that registers them.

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

// Registers fresh in-memory services and folders in a temporary directory.
class ScopedMemoryPlatform {
  QTemporaryDir root_;  // first: the folders live in it

 public:
  ScopedMemoryPlatform();
  ~ScopedMemoryPlatform();

  std::shared_ptr<MemoryPreferenceStore> preferences;
  std::shared_ptr<MemorySecureStore> secureStore;
  std::shared_ptr<RootedStandardFolders> folders;
};

}  // namespace korvel::testing
