#include "shell/cloud_workspace_services.h"

namespace korvel {

void CloudWorkspaceServices::install(KorvelApi& api, const QString&) {
  // The home has pointed the client at the workspace (base, token, workspace id) before.
  api.localStore = nullptr;
  transport_ = CloudKorvelTransport::create(api.shared_from_this(), transportOptions_);
  api.requestHook = transport_->requestHook();
}

Task<> CloudWorkspaceServices::sessionRefresh() {
  if (!refresh_) co_return;
  auto refreshing = refresh_();
  co_await std::move(refreshing);
}

}  // namespace korvel
