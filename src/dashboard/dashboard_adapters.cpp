/*
 * Dashboard calls pass straight through to a shared profile store, a borrowed session and a shared
 * milestone tracker. Change signals from the store and the tracker come back the other way as
 * notify(), over connections that end with their port. The session port relays no changes, so its
 * state has to be read when it is needed.
 */
#include "dashboard/dashboard_adapters.h"

#include "cloud/cloud_session.h"
#include "library/creator_profile_store.h"
#include "library/korvel_milestones.h"

namespace korvel {

CreatorProfilePort::CreatorProfilePort(std::shared_ptr<CreatorProfileStore> store) : store_(std::move(store)) {
  // No receiver object is given, so Qt would not end this connection with the port. The store is
  // shared and may live longer, and the lambda holds a bare this, so the destructor disconnects
  // through the kept handle.
  connection_ = QObject::connect(store_.get(), &CreatorProfileStore::changed, [this] { notify(); });
}

CreatorProfilePort::~CreatorProfilePort() { QObject::disconnect(connection_); }

Task<> CreatorProfilePort::load() { return store_->load(); }

Json CreatorProfilePort::values() const { return store_->view(); }

// The pointer stays the same while the store's bytes are equal, and changed bytes get a new
// object, so an earlier holder keeps its own. Without an avatar the copy is dropped and the result
// is null.
std::shared_ptr<const QByteArray> CreatorProfilePort::avatarBytes() const {
  const std::optional<QByteArray>& bytes = store_->avatarBytes();
  if (!bytes) {
    avatar_.reset();
  } else if (!avatar_ || *avatar_ != *bytes) {
    avatar_ = std::make_shared<const QByteArray>(*bytes);
  }
  return avatar_;
}

Task<> CreatorProfilePort::cacheAvatar(bool refresh) { return store_->cacheAvatar(refresh); }

Task<> CreatorProfilePort::update(Json values) { return store_->update(std::move(values)); }

Task<> CreatorProfilePort::synchronize(std::shared_ptr<KorvelApi> api) { return store_->synchronize(std::move(api)); }

bool CloudSessionPort::demo() const { return session_.demo(); }

// Pending needs a signed-in, admitted account and an explicit false in tutorial_completed; a
// missing or non-boolean value counts as not pending.
bool CloudSessionPort::welcomeTourPending() const {
  if (!session_.token() || !session_.accountId() || !session_.admitted()) return false;
  const Json& completed = field(session_.application(), "tutorial_completed");
  return completed.is_boolean() && !completed.get<bool>();
}

Task<> CloudSessionPort::completeWelcomeTour() { return session_.completeWelcomeTour(); }

std::optional<std::string> CloudSessionPort::accountId() const { return session_.accountId(); }

// Unlike welcomeTourPending(), this does not ask whether the account is admitted.
bool CloudSessionPort::signedIn() const { return session_.token().has_value() && session_.accountId().has_value(); }

Task<> CloudSessionPort::logout() { return session_.logout(); }

MilestonesPort::MilestonesPort(std::shared_ptr<KorvelMilestones> tracker) : tracker_(std::move(tracker)) {
  connection_ = QObject::connect(tracker_.get(), &KorvelMilestones::changed, [this] { notify(); });
}

MilestonesPort::~MilestonesPort() { QObject::disconnect(connection_); }

Task<> MilestonesPort::restore() { return tracker_->restore(); }

std::vector<KorvelActivity> MilestonesPort::activities(const std::vector<ProjectRef>& projects) const {
  return tracker_->activities(projects);
}

bool MilestonesPort::alertsEnabled() const { return tracker_->alertsEnabled(); }
bool MilestonesPort::mobile() const { return tracker_->mobile(); }

Task<bool> MilestonesPort::setNotificationsEnabled(bool enabled) { return tracker_->setNotificationsEnabled(enabled); }

}  // namespace korvel
