#pragma once
// A keychain in memory that counts its calls, can fail reads or writes, and can hold one
// read until the test lets it answer.

#include "base/completer.h"
#include "base/platform/secure_store.h"

#include <map>
#include <optional>
#include <utility>

namespace korvel::testing {

class FakeCredentialStore final : public SecureStore {
 public:
  Task<std::optional<QByteArray>> read(QString service, QString account, SecureReadOptions) override {
    const int number = ++reads;
    if (heldRead == number) {
      Completer<void> gate = release;
      co_await gate.wait();
    }
    if (failReads) throw SecureStoreError("The keychain could not be read.");
    auto it = items.find({service, account});
    if (it == items.end()) co_return std::nullopt;
    const QByteArray held = it->second;  // co_return of a member would move it out
    co_return held;
  }

  Task<> write(QString service, QString account, QByteArray secret) override {
    ++writes;
    if (failWrites) throw SecureStoreError("The keychain refused the write.");
    items[{service, account}] = secret;
    co_return;
  }

  Task<> remove(QString service, QString account) override {
    ++removes;
    items.erase({service, account});
    co_return;
  }

  std::optional<QByteArray> item(const QString& service, const QString& account) const {
    auto it = items.find({service, account});
    if (it == items.end()) return std::nullopt;
    return it->second;
  }

  std::map<std::pair<QString, QString>, QByteArray> items;
  int reads = 0;
  int writes = 0;
  int removes = 0;
  bool failReads = false;
  bool failWrites = false;
  // The read with this number (from 1) waits for `release`.
  std::optional<int> heldRead;
  Completer<void> release;
};

}  // namespace korvel::testing
