/*
 * Assembles the cloud services around a home's client and takes them apart again. install() comes
 * first: it chains the client's requests through the offline cache to the transport, and its reads
 * of photos through the media cache. The media cache, peer transfer and export ledger are then
 * started separately, and do nothing when what they need from install() is absent. The foreground
 * flag is remembered here, so parts created later begin in the right state. Coroutines hold their
 * own shared pointer while they wait, because a teardown may clear the member meanwhile.
 */
#include "shell/cloud_workspace_services.h"

#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"
#include "base/platform/web_rtc.h"

namespace korvel {

CloudWorkspaceServices::~CloudWorkspaceServices() {
  if (watch_) watch_->dispose();
  if (exportLedger_) exportLedger_->ledger()->dispose();
  // The peer transfer was started on the media cache, so it is disposed before the cache.
  disposePeerRtc();
  disposeMediaCache();
}

void CloudWorkspaceServices::install(KorvelApi& api, const QString& accountId) {
  // The home has pointed the client at the workspace (base, token, workspace id) before.
  api.localStore = nullptr;
  // The client must already be owned by a shared_ptr, or shared_from_this() throws.
  transport_ = CloudKorvelTransport::create(api.shared_from_this(), transportOptions_);
  const QString support =
      supportFolder_.isEmpty() ? PlatformPlugins::instance().folders()->applicationSupport() : supportFolder_;
  // The request callback holds its own reference, so a cache still in use keeps the transport it
  // was built with, even after another install() replaces the member.
  std::shared_ptr<CloudKorvelTransport> transport = transport_;
  cache_ = CloudWorkspaceCache::create(
      [transport](std::string method, std::string path, Json body, std::optional<KorvelQuery> query) {
        return transport->request(std::move(method), std::move(path), std::move(body), std::move(query));
      },
      accountId.toStdString(), support);
  api.requestHook = cache_->requestHook();
  // Photos are read through the media cache from now on; `startMediaCache` binds it to the client.
  disposePeerRtc();
  disposeMediaCache();
  mediaCache_ = CloudMediaCache::create(CloudMediaOptions{.supportFolder = support});
  // The new cache has not seen earlier setForeground() calls, so it is given the current state
  // before the client can read through it.
  mediaCache_->setForeground(foreground_);
  api.assetHook = mediaCache_->assetHook();
  // Held weakly: once the client is gone, lock() gives null and the media cache and export ledger
  // are simply not started.
  api_ = api.weak_from_this();
}

Task<> CloudWorkspaceServices::startMediaCache() {
  auto cache = mediaCache_;
  auto api = api_.lock();
  if (!cache || !api) co_return;
  try {
    auto starting = cache->start(api);
    co_await std::move(starting);
  } catch (...) {
    // A cache that could not start fails its reads; the home goes on without it.
  }
}

// Needs a media cache from install(). Only a missing plugin is tolerated; other exceptions reach
// the caller.
void CloudWorkspaceServices::startPeerRtc() {
  auto cache = mediaCache_;
  if (!cache) return;
  std::shared_ptr<WebRtcEngine> engine;
  try {
    engine = PlatformPlugins::instance().webRtc();
  } catch (const MissingPlugin&) {
    return;  // no engine on this platform: the cache goes on without the peer hook
  }
  disposePeerRtc();
  peerRtc_ = CloudPeerRtc::create(CloudPeerRtcOptions{
      .session = {},
      .request = {},
      .watchIdentity = {},
      .peerConnectionFactory = [engine](RtcConfiguration configuration, Json constraints) {
        return engine->createPeerConnection(std::move(configuration), std::move(constraints));
      },
      .prepareEngine = [engine] { engine->prepare(); }});
  peerRtc_->setForeground(foreground_);
  peerRtc_->start(cache);
}

void CloudWorkspaceServices::disposePeerRtc() {
  // The member is emptied before dispose() runs, so anything that calls back in during the
  // teardown finds no peer transfer and cannot dispose it twice.
  auto rtc = std::move(peerRtc_);
  peerRtc_.reset();
  if (rtc) rtc->dispose();
}

void CloudWorkspaceServices::disposeMediaCache() {
  auto cache = std::move(mediaCache_);
  mediaCache_.reset();
  if (cache) {
    // The result of the disposal is not awaited; callers go on at once.
    [[maybe_unused]] auto disposing = cache->dispose();
  }
}

void CloudWorkspaceServices::startWatch(std::function<void(bool)> online, std::function<void()> changed) {
  // The earlier watch is disposed first, so that two do not report to the home side by side.
  if (watch_) watch_->dispose();
  watch_ = CloudWorkspaceWatch::create(
      std::move(online), [changed = std::move(changed)](std::int64_t) {
        // The number that comes with a change is dropped; the home only learns that something
        // changed. An empty callback is allowed.
        if (changed) changed();
      },
      watchOptions_);
  if (!foreground_) watch_->setForeground(false);
  watch_->start();
}

void CloudWorkspaceServices::setForeground(bool foreground) {
  foreground_ = foreground;
  if (mediaCache_) mediaCache_->setForeground(foreground);
  if (peerRtc_) peerRtc_->setForeground(foreground);
  if (watch_) watch_->setForeground(foreground);
}

// Leaves the media cache in place; disposeMediaCache() ends that separately. Clearing the members
// makes hasExportLedger() answer false.
void CloudWorkspaceServices::disposeServices() {
  if (watch_) watch_->dispose();
  watch_.reset();
  if (exportLedger_) exportLedger_->ledger()->dispose();
  exportLedger_.reset();
  disposePeerRtc();
}

void CloudWorkspaceServices::startExportLedger() {
  auto api = api_.lock();
  if (!api) return;
  if (exportLedger_) exportLedger_->ledger()->dispose();
  const QString support =
      supportFolder_.isEmpty() ? PlatformPlugins::instance().folders()->applicationSupport() : supportFolder_;
  auto ledger = CloudExportLedger::create(api, CloudExportLedgerOptions{.session = {}, .supportFolder = support});
  // The wrapper is listening before start() is called, so changes made during the start are passed
  // on as well.
  exportLedger_ = std::make_shared<AccountExportLedger>(ledger);
  [[maybe_unused]] auto starting = ledger->start();
}

Task<> CloudWorkspaceServices::retryOutbox() {
  // Copies the inner ledger's pointer, so it survives the wait even if startExportLedger() or
  // disposeServices() drops the wrapper.
  auto ledger = exportLedger_ ? exportLedger_->ledger() : nullptr;
  if (!ledger) co_return;
  auto flushing = ledger->retryOutbox();
  co_await std::move(flushing);
}

Task<> CloudWorkspaceServices::refreshLedger() {
  auto ledger = exportLedger_ ? exportLedger_->ledger() : nullptr;
  if (!ledger) co_return;
  auto refreshing = ledger->refresh();
  co_await std::move(refreshing);
}

Task<> CloudWorkspaceServices::sessionRefresh() {
  // Without a refresh function there is nothing to do, and the task finishes normally.
  if (!refresh_) co_return;
  auto refreshing = refresh_();
  co_await std::move(refreshing);
}

void CloudWorkspaceServices::stopReview() {
  if (mediaCache_) mediaCache_->stopReview();
}

void CloudWorkspaceServices::reviewDisplay(bool large) {
  if (mediaCache_) mediaCache_->wideDisplay = large;
}

void CloudWorkspaceServices::openedProject(const Json& project, bool idChanged) {
  if (mediaCache_) {
    [[maybe_unused]] auto learning = mediaCache_->openedProject(project, idChanged);
  }
}

// The pointer refers to a member, so it is valid only as long as this object. Null tells the
// caller that no media cache is installed.
ReviewMediaPort* CloudWorkspaceServices::reviewMedia() { return mediaCache_ ? &reviewMedia_ : nullptr; }

Task<> CloudWorkspaceServices::warmOpened(std::function<bool()> idle) {
  auto cache = mediaCache_;
  if (!cache) co_return;
  auto warming = cache->warmOpened(std::move(idle));
  co_await std::move(warming);
}

bool CloudWorkspaceServices::hasOpenedWork() const { return mediaCache_ && mediaCache_->hasOpenedWork(); }

std::optional<std::string> CloudWorkspaceServices::ReviewMedia::reviewPath(const std::string& path) {
  // The cache is looked up on each call, not stored. A port fetched earlier thus follows a new
  // install(), and after the cache is disposed it answers with nothing instead of touching the old
  // one.
  if (!owner_.mediaCache_) return std::nullopt;
  return owner_.mediaCache_->reviewPath(path);
}

void CloudWorkspaceServices::ReviewMedia::focusReview(std::vector<std::optional<std::string>> paths, int index,
                                                     std::function<Task<bool>()> networkCheck,
                                                     std::optional<std::pair<int, int>> shown) {
  if (owner_.mediaCache_) owner_.mediaCache_->focusReview(std::move(paths), index, std::move(networkCheck), shown);
}

std::vector<int> CloudWorkspaceServices::ReviewMedia::lookAhead() const {
  return owner_.mediaCache_ ? owner_.mediaCache_->reviewAhead() : std::vector<int>{};
}

}  // namespace korvel
