/*
 * Passes the connection controller's calls on to the device library and to a linked library,
 * turning strings and peer records into Qt types on the way. The device side looks up
 * MobileKorvel::instance() when it needs it and does nothing, or answers empty or false, when
 * there is none. The linked side keeps its signal connections so that it can cut them before it
 * disposes the library.
 */
#include "shell/connection_adapters.h"

#include "base/api_exception.h"
#include "base/task_failures.h"
#include "base/json_values.h"
#include "device_backend/mobile_korvel.h"

#include <algorithm>

namespace korvel {

namespace {

void detach(Task<> task) { ignoringFailure(std::move(task)); }

}  // namespace

// ---- MobileKorvelBackend ----

bool MobileKorvelBackend::handles(const KorvelApi& api) const {
  // A client without a local store gives a null pointer here, so the answer is false.
  return dynamic_cast<const MobileKorvel*>(api.localStore.get()) != nullptr;
}

Task<> MobileKorvelBackend::restore(std::shared_ptr<KorvelApi> api) {
  auto restoring = MobileKorvel::restore(std::move(api));
  co_await std::move(restoring);
}

QString MobileKorvelBackend::sourceId() const {
  auto library = MobileKorvel::instance();
  return library ? QString::fromStdString(library->sourceId()) : QString();
}

void MobileKorvelBackend::work() {
  if (auto library = MobileKorvel::instance()) detach(library->work());
}

void MobileKorvelBackend::workLayouts() {
  if (auto library = MobileKorvel::instance()) detach(library->workLayouts());
}

bool MobileKorvelBackend::jobQueueRunning() const {
  auto library = MobileKorvel::instance();
  return library && library->working;
}

std::shared_ptr<LinkedLibrary> MobileKorvelBackend::makeLinked(std::shared_ptr<KorvelApi> deviceClient) {
  // Without a maker the result is null; without a device library the maker still runs, with an
  // empty source id.
  return makeLinked_ ? makeLinked_(std::move(deviceClient), sourceId()) : nullptr;
}

// ---- LinkedKorvelLibrary ----

LinkedKorvelLibrary::LinkedKorvelLibrary(std::shared_ptr<LinkedKorvel> library) : library_(std::move(library)) {}

LinkedKorvelLibrary::~LinkedKorvelLibrary() {
  // The callbacks are cut before dispose, so a change signalled while disposing no longer reaches
  // them.
  for (const auto& c : listening_) QObject::disconnect(c);
  library_->dispose();
}

std::vector<LinkedPeerState> LinkedKorvelLibrary::peers() const {
  std::vector<LinkedPeerState> out;
  for (const auto& p : library_->peers)
    out.push_back({QString::fromStdString(p->configuredId), p->nas, p->online, library_->isPeerDisconnected(p->configuredId)});
  return out;
}

Task<> LinkedKorvelLibrary::rememberNetwork(const QString& id) {
  auto peer = library_->peer(id.toStdString());
  if (!peer) co_return;
  auto remembering = library_->rememberNetwork(std::move(peer));
  co_await std::move(remembering);
}

void LinkedKorvelLibrary::listen(std::function<void()> changed) {
  // No receiver object is given, so Qt would keep the connection as long as the sender lives; the
  // stored handle is what ends it earlier.
  listening_.push_back(QObject::connect(library_.get(), &LinkedKorvel::changed, std::move(changed)));
}

void LinkedKorvelLibrary::dispose() {
  for (const auto& c : listening_) QObject::disconnect(c);
  listening_.clear();
  library_->dispose();
}

std::optional<QString> LinkedKorvelLibrary::projectConnectionWarning(const Json& project) const {
  auto warning = library_->projectConnectionWarning(project);
  return warning ? std::optional<QString>(QString::fromStdString(*warning)) : std::nullopt;
}

}  // namespace korvel
