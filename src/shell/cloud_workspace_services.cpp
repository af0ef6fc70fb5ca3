#include "shell/cloud_workspace_services.h"

#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"

namespace korvel {

CloudWorkspaceServices::~CloudWorkspaceServices() {
  if (watch_) watch_->dispose();
}

void CloudWorkspaceServices::install(KorvelApi& api, const QString& accountId) {
  // The home has pointed the client at the workspace (base, token, workspace id) before.
  api.localStore = nullptr;
  transport_ = CloudKorvelTransport::create(api.shared_from_this(), transportOptions_);
  const QString support =
      supportFolder_.isEmpty() ? PlatformPlugins::instance().folders()->applicationSupport() : supportFolder_;
  std::shared_ptr<CloudKorvelTransport> transport = transport_;
  cache_ = CloudWorkspaceCache::create(
      [transport](std::string method, std::string path, Json body, std::optional<KorvelQuery> query) {
        return transport->request(std::move(method), std::move(path), std::move(body), std::move(query));
      },
      accountId.toStdString(), support);
  api.requestHook = cache_->requestHook();
}

void CloudWorkspaceServices::startWatch(std::function<void(bool)> online, std::function<void()> changed) {
  if (watch_) watch_->dispose();
  watch_ = CloudWorkspaceWatch::create(
      std::move(online), [changed = std::move(changed)](std::int64_t) {
        if (changed) changed();
      },
      watchOptions_);
  if (!foreground_) watch_->setForeground(false);
  watch_->start();
}

void CloudWorkspaceServices::setForeground(bool foreground) {
  foreground_ = foreground;
  if (watch_) watch_->setForeground(foreground);
}

void CloudWorkspaceServices::disposeServices() {
  if (watch_) watch_->dispose();
  watch_.reset();
}

Task<> CloudWorkspaceServices::sessionRefresh() {
  if (!refresh_) co_return;
  auto refreshing = refresh_();
  co_await std::move(refreshing);
}

}  // namespace korvel
