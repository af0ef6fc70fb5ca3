#pragma once
// The secure credential store (the system keychain). Items are bytes under a service and
// an account name. Failures throw SecureStoreError.

#include "base/task.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace korvel {

class SecureStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SecureReadOptions {
  // When false the read fails instead of asking the user to unlock the store.
  bool allowPrompt = true;
};

class SecureStore {
 public:
  virtual ~SecureStore() = default;
  // nullopt when no such item exists.
  virtual Task<std::optional<QByteArray>> read(QString service, QString account, SecureReadOptions options = {}) = 0;
  virtual Task<> write(QString service, QString account, QByteArray secret) = 0;
  // Deleting an absent item succeeds.
  virtual Task<> remove(QString service, QString account) = 0;
  // The service under which an earlier version of Korvel kept its items, when one exists here.
  virtual std::optional<QString> olderService() const { return std::nullopt; }
};

// Whether reading the keychain now would make it ask the user to unlock it.
using KeychainLockProbe = std::function<Task<bool>()>;
// Asks the Secret Service whether the collection behind the "default" alias is locked; false
// when there is no such collection or the service cannot be asked.
Task<bool> secretServiceLocked();

// The system keychain (Secret Service on Linux). A read that may not prompt asks the probe
// first and fails, as a locked keychain does, instead of raising the unlock prompt.
class SystemSecureStore final : public SecureStore {
 public:
  explicit SystemSecureStore(KeychainLockProbe probe = secretServiceLocked) : probe_(std::move(probe)) {}

  Task<std::optional<QByteArray>> read(QString service, QString account, SecureReadOptions options = {}) override;
  Task<> write(QString service, QString account, QByteArray secret) override;
  Task<> remove(QString service, QString account) override;

 private:
  KeychainLockProbe probe_;
};

}  // namespace korvel
