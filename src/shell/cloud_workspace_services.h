#pragma once
// The account's cloud services of a signed-in home. `install` makes the one cloud workspace
// transport over the home's client and makes its `request` the client's request hook: from then on
// every Korvel API call of the home is served by the account's cloud workspace. The periodic refresh
// re-reads the account session. The offline cache, change watch, media cache, peer transfer and
// export ledger are not part of this build yet: their members do nothing.

#include "cloud_workspace/cloud_korvel_transport.h"
#include "shell/connection_seams.h"

#include <functional>
#include <memory>

namespace korvel {

class CloudWorkspaceServices final : public CloudServices {
 public:
  explicit CloudWorkspaceServices(std::function<Task<>()> refreshSession, CloudTransportOptions transport = {})
      : refresh_(std::move(refreshSession)), transportOptions_(std::move(transport)) {}

  void install(KorvelApi& api, const QString& accountId) override;
  Task<> startMediaCache() override { co_return; }
  void startPeerRtc() override {}
  void startExportLedger() override {}
  void startWatch(std::function<void(bool)>, std::function<void()>) override {}
  bool hasExportLedger() const override { return false; }
  Task<> sessionRefresh() override;
  Task<> retryOutbox() override { co_return; }
  Task<> refreshLedger() override { co_return; }
  void setForeground(bool) override {}
  void disposeServices() override {}
  void disposeMediaCache() override {}

  // The transport installed last (none before `install`).
  const std::shared_ptr<CloudKorvelTransport>& transport() const { return transport_; }

 private:
  std::function<Task<>()> refresh_;
  CloudTransportOptions transportOptions_;
  std::shared_ptr<CloudKorvelTransport> transport_;
};

}  // namespace korvel
