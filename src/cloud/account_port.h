#pragma once
// The account session as the entry and account screens see it: the values they read, the
// operations they start, and a change notification. CloudSessionAccount is the process's session
// behind it; tests use a fake.

#include "base/json.h"
#include "base/task.h"

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

class CloudSession;
class ChannelMessenger;

inline constexpr const char* kKnownTermsVersion = "2026-12-13.2";

class AccountPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual std::optional<std::string> token() const = 0;
  virtual std::optional<std::string> accountId() const = 0;
  virtual std::optional<std::string> name() const = 0;
  virtual Json application() const = 0;
  virtual std::int64_t generation() const = 0;
  virtual bool admitted() const = 0;
  virtual std::int64_t credits() const = 0;
  virtual bool online() const = 0;
  virtual bool demo() const = 0;
  virtual Json peers() const = 0;
  virtual bool previousMacSignInAvailable() const = 0;

  virtual Task<> restore(bool interactive) = 0;
  virtual Task<> authenticate(std::string username, std::string password) = 0;
  virtual Task<> registerWithAcceptedTerms(std::string email, std::string password) = 0;
  virtual Task<> linkDevice(std::string code) = 0;
  virtual Task<> signInWithPasskey() = 0;
  virtual Task<> restorePreviousMacSignIn() = 0;
  virtual void enterDemoShowcase() = 0;
  virtual Task<Json> request(std::string path, std::optional<Json> body = std::nullopt) = 0;
  virtual Task<> refresh(bool force) = 0;
  virtual Task<> logout() = 0;
  virtual Task<> refreshPeers() = 0;
  // The channel call "korvel/cloud_account" "open": the account page in the browser.
  virtual Task<> openAccountPage() = 0;

 Q_SIGNALS:
  void changed();
};

// The account page's address without its scheme: the account web host and "/account/".
std::string accountPageWithoutScheme();
std::string accountPageAddress();

class CloudSessionAccount final : public AccountPort {
  Q_OBJECT
 public:
  CloudSessionAccount(CloudSession* session, ChannelMessenger* messenger, QObject* parent = nullptr);

  std::optional<std::string> token() const override;
  std::optional<std::string> accountId() const override;
  std::optional<std::string> name() const override;
  Json application() const override;
  std::int64_t generation() const override;
  bool admitted() const override;
  std::int64_t credits() const override;
  bool online() const override;
  bool demo() const override;
  Json peers() const override;
  bool previousMacSignInAvailable() const override;

  Task<> restore(bool interactive) override;
  Task<> authenticate(std::string username, std::string password) override;
  Task<> registerWithAcceptedTerms(std::string email, std::string password) override;
  Task<> linkDevice(std::string code) override;
  Task<> signInWithPasskey() override;
  Task<> restorePreviousMacSignIn() override;
  void enterDemoShowcase() override;
  Task<Json> request(std::string path, std::optional<Json> body) override;
  Task<> refresh(bool force) override;
  Task<> logout() override;
  Task<> refreshPeers() override;
  Task<> openAccountPage() override;

 private:
  CloudSession* session_;
  ChannelMessenger* messenger_;
};

}  // namespace korvel
