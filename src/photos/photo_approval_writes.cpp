/*
 * Holds an intent for each photo whose approval is being written, and shows the wanted value until
 * the server has answered. toggle starts an intent or flips the one already running; save sends
 * PATCH requests until the confirmed value equals the wanted one, then removes the intent and
 * completes the result that toggle and flush wait for. value prefers an intent to the slide's own
 * flag, so removing one after a failure brings the old approval back on screen.
 */
#include "photos/photo_approval_writes.h"

#include "api/korvel_api.h"
#include "base/korvel_path.h"
#include "base/canonical_json.h"
#include "base/state_exception.h"

#include <vector>

namespace korvel {

namespace {

// A value written as text; none is the empty text.
std::string textOf(const Json& value) { return value.is_null() ? std::string() : textForm(value); }

const Json* member(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

// A missing, null or non-boolean value counts as not approved.
bool isTrue(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

bool busyStatus(const Json& slide) {
  const Json* status = member(slide, "status");
  return status && status->is_string() && (*status == "queued" || *status == "running");
}

// The reply confirms the write when it is the project with the very photo, finished, showing the target.
bool confirms(const Json& reply, const SavedPhotoApproval& approval, bool target) {
  const Json* id = member(reply, "id");
  if (!id || !id->is_string() || id->get<std::string>() != approval.projectId) return false;
  const Json* slides = member(reply, "slides");
  if (!slides || !slides->is_array()) return false;
  for (const Json& slide : *slides) {
    if (!slide.is_object()) continue;
    const Json* slideId = member(slide, "id");
    // Ids are compared in the text form that toggle stored, so an id need not be a JSON string.
    if (!slideId || textOf(*slideId) != approval.slideId) continue;
    const Json* asset = member(slide, "asset");
    // The first slide with the id decides. A reply without an "approved" member confirms a removal
    // but not an approval.
    return asset && asset->is_string() && asset->get<std::string>() == approval.asset && !busyStatus(slide) &&
           isTrue(member(slide, "approved")) == target;
  }
  return false;
}

}  // namespace

// saved is the last value known from the server and approved the one the user wants; save goes on
// writing while they differ.
struct PhotoApprovalWrites::Intent {
  SavedPhotoApproval approval;
  std::shared_ptr<KorvelApi> channel;
  Completer<bool> result;
  bool saved = false;
  bool approved = false;
};

std::shared_ptr<PhotoApprovalWrites> PhotoApprovalWrites::create(std::shared_ptr<KorvelApi> api, Failed onFailed,
                                                                 Saved onSaved) {
  // toggle and flush call shared_from_this, which needs an object owned by a shared_ptr. The
  // constructor is private, so make_shared cannot reach it.
  return std::shared_ptr<PhotoApprovalWrites>(new PhotoApprovalWrites(std::move(api), std::move(onFailed), std::move(onSaved)));
}

PhotoApprovalWrites::PhotoApprovalWrites(std::shared_ptr<KorvelApi> api, Failed onFailed, Saved onSaved)
    : api_(std::move(api)), onFailed_(std::move(onFailed)), onSaved_(std::move(onSaved)) {}

PhotoApprovalWrites::~PhotoApprovalWrites() = default;

ApprovalConnection PhotoApprovalWrites::currentConnection() const {
  return {api_->base, api_->fingerprint, api_->localStore.get(), api_->workspace, api_->remoteWorkspace};
}

// The asset is part of the key, so a photo with a new asset does not pick up the intent of its
// predecessor. The connection fields separate equal project and slide ids on different servers.
PhotoApprovalWrites::Key PhotoApprovalWrites::keyFor(const std::string& projectId, const Json& slide) const {
  const ApprovalConnection connection = currentConnection();
  const Json* id = member(slide, "id");
  const Json* asset = member(slide, "asset");
  return {connection.base,      connection.fingerprint, connection.handler,         connection.workspace,
          connection.remoteWorkspace, projectId,        id ? textOf(*id) : std::string(), asset ? textOf(*asset) : std::string()};
}

void PhotoApprovalWrites::changed_() {
  ++revision_;
  // After disposal the revision still counts up, but listeners hear nothing more.
  if (!disposed_) Q_EMIT changed();
}

bool PhotoApprovalWrites::value(const std::string& projectId, const Json& slide) const {
  const Json* asset = member(slide, "asset");
  if (asset && asset->is_string()) {
    auto it = intents_.find(keyFor(projectId, slide));
    if (it != intents_.end()) return it->second->approved;
  }
  return isTrue(member(slide, "approved"));
}

Task<bool> PhotoApprovalWrites::toggle(std::string projectId, Json slide) {
  const Json* asset = member(slide, "asset");
  if (disposed_ || !asset || !asset->is_string() || busyStatus(slide)) co_return false;
  // Keeps the object alive while this coroutine is suspended.
  auto self = shared_from_this();
  const Key key = keyFor(projectId, slide);
  if (auto it = intents_.find(key); it != intents_.end()) {
    auto intent = it->second;
    // A further tap sends nothing itself. Say saved is false and a write of true is in flight:
    // this tap sets approved to false, the reply sets saved to true, and the loop in save then
    // writes false. Both taps wait for the same result.
    intent->approved = !intent->approved;
    changed_();
    co_return co_await intent->result.wait();
  }
  // The store and workspace are set at the tap, and save writes through this channel instead of
  // api_.
  auto channel = api_->createControlChannel();
  channel->localStore = api_->localStore;
  channel->remoteWorkspace = api_->remoteWorkspace;
  channel->workspace = api_->workspace;
  auto intent = std::make_shared<Intent>();
  // No intent exists for the key here, so value returns the slide's own flag. wanted therefore
  // differs from saved, and save has something to write.
  const bool wanted = !value(projectId, slide);
  const Json* id = member(slide, "id");
  intent->approval = {currentConnection(), projectId, id ? textOf(*id) : std::string(), asset->get<std::string>(), wanted};
  intent->channel = channel;
  intent->saved = isTrue(member(slide, "approved"));
  intent->approved = wanted;
  // Stored before changed_, so that listeners already read the new value and a second tap finds
  // this intent.
  intents_[key] = intent;
  changed_();
  save(self, key, intent);
  co_return co_await intent->result.wait();
}

Task<> PhotoApprovalWrites::save(std::shared_ptr<PhotoApprovalWrites> self, Key key, std::shared_ptr<Intent> intent) {
  bool outcome = false;
  std::exception_ptr fromCallback;
  try {
    while (!self->disposed_) {
      // Taps during the await may flip intent->approved, so the reply is checked against the value
      // that was sent.
      const bool target = intent->approved;
      if (target == intent->saved) {
        outcome = true;
        break;
      }
      // The asset the user saw travels with every approval, so a server that compares refuses an
      // approval of a photo regenerated meanwhile.
      Json body = {{"approved", target}, {"expected_asset", intent->approval.asset}};
      const std::string path = korvelPath({"projects", intent->approval.projectId, "slides", intent->approval.slideId});
      const std::string method = "PATCH";
      Json reply = co_await intent->channel->write(method, path, std::move(body));
      if (self->disposed_) break;
      // An unconfirmed reply takes the same path as a failed request: the catch below reports it
      // and the intent is dropped.
      if (!confirms(reply, intent->approval, target)) throw StateException(kPhotoChanged);
      intent->saved = target;
      ++self->revision_;
      SavedPhotoApproval saved = intent->approval;
      saved.approved = target;
      if (self->onSaved_) self->onSaved_(saved);
    }
  } catch (...) {
    outcome = false;
    const std::exception_ptr error = std::current_exception();
    if (!self->disposed_ && self->onFailed_) {
      try {
        self->onFailed_(intent->approval, error);
      } catch (...) {
        // Kept until the cleanup below is done. Thrown at once, it would leave the intent in the
        // map and its waiters without a result.
        fromCallback = std::current_exception();
      }
    }
  }
  // The intent leaves the map before the result completes. Otherwise a resumed flush could collect
  // the same finished result again.
  if (auto it = self->intents_.find(key); it != self->intents_.end() && it->second == intent) self->intents_.erase(it);
  intent->channel->close();
  self->changed_();
  intent->result.complete(outcome);
  if (fromCallback) std::rethrow_exception(fromCallback);
}

bool PhotoApprovalWrites::pendingFor(const std::string& projectId) const {
  const ApprovalConnection connection = currentConnection();
  for (const auto& [key, intent] : intents_)
    if (intent->approval.connection == connection && intent->approval.projectId == projectId) return true;
  return false;
}

Task<bool> PhotoApprovalWrites::flush(std::string projectId) {
  auto self = shared_from_this();
  const ApprovalConnection connection = currentConnection();
  while (!disposed_ && currentConnection() == connection) {
    // The results are copied first, because the map may change during the awaits. The outer loop
    // then looks again for intents begun meanwhile, and only a pass that finds none returns true.
    std::vector<Completer<bool>> results;
    for (const auto& [key, intent] : intents_)
      if (intent->approval.connection == connection && intent->approval.projectId == projectId)
        results.push_back(intent->result);
    if (results.empty()) co_return true;
    bool all = true;
    // The await stands left of &&, so the remaining results are still awaited after one was false.
    for (const Completer<bool>& result : results) all = (co_await result.wait()) && all;
    if (!all) co_return false;
  }
  co_return false;
}

void PhotoApprovalWrites::dispose() {
  // Set before the channels close, so that a save resuming from its write leaves its loop and
  // calls neither callback.
  disposed_ = true;
  for (const auto& [key, intent] : intents_) {
    intent->channel->close();
    intent->result.complete(false);
  }
  intents_.clear();
}

}  // namespace korvel
