#pragma once
// The creator profile of one account on this device: the envelope in the account's preferences, the
// flat view the screens read, the decoded avatar and this device's writer id. Edits, merges and the
// avatar write run one at a time, so an edit is never lost to a concurrent merge.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/shared_operation.h"
#include "base/task.h"
#include "cloud/preference_scope.h"
#include "library/creator_avatar_download.h"
#include "runtime/serial_future_queue.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string>

namespace korvel {

inline constexpr const char* kCreatorProfileSyncKey = "creator_profile_sync_v1";
inline constexpr const char* kCreatorProfileFlatKey = "creator_profile_v1";
inline constexpr const char* kCreatorProfileWriterKey = "creator_profile_writer_v1";

// What a client is connected to; two differ when any field does, so an exchange begun for one
// server, account token, workspace or handler never finishes against another.
struct CreatorProfileConnection {
  std::string base;
  std::string token;
  std::optional<std::string> fingerprint;
  std::optional<std::string> workspace;
  const LocalImageStore* handler = nullptr;  // compared by identity
  bool remoteWorkspace = false;

  static CreatorProfileConnection of(const KorvelApi& api);
  bool operator==(const CreatorProfileConnection&) const = default;
};

inline constexpr const char* kCreatorProfileConnectionChanged = "Profile connection changed. Cached profile is kept.";

class CreatorProfileStore final : public QObject {
  Q_OBJECT

 public:
  // `preferences` opens the account's preferences; by default those of the account active now.
  explicit CreatorProfileStore(KorvelPreferencesOpener preferences = {});
  ~CreatorProfileStore() override;

  // The store of the current account; a change of account gives a fresh store.
  static std::shared_ptr<CreatorProfileStore> instance();

  // Makes sure the store holds the current account's profile. Concurrent calls share one load; a
  // failed load is tried again by the next call.
  Task<> load();

  // A normalised copy of the current envelope.
  Json envelope() const;
  const Json& summary() const { return summary_; }
  // Every group's values joined into one map; a cleared value is present with null.
  const Json& view() const { return view_; }
  const std::optional<QByteArray>& avatarBytes() const { return avatarBytes_; }
  const std::string& writerId() const { return writerId_; }

  // Applies an edit: each touched group gets one new revision by this writer. Keys no group lists are
  // ignored; null clears a value. An invalid value fails the whole edit and writes nothing.
  Task<> update(Json values);
  // Merges a received envelope into the stored one; nothing is written when nothing changes.
  Task<> merge(Json received);
  // Downloads the picture of `tiktok_avatar_url` into the profile, each address once per store unless
  // `refresh`; download problems end it quietly, only a failed load reaches the caller.
  Task<> cacheAvatar(bool refresh = false);

  // Brings this profile and the one `api`'s server holds into agreement. Concurrent calls for one client
  // and connection share one exchange; a server without the profile costs one "/config" a minute.
  Task<> synchronize(std::shared_ptr<KorvelApi> api);

  // Where avatars may come from and how the client connects (tests use a local root and host).
  void setAvatarDownloadOptions(CreatorAvatarDownloadOptions options) { avatarOptions_ = std::move(options); }

 Q_SIGNALS:
  // After every load and every saved change.
  void changed();

 private:
  Task<> loadFrom(std::shared_ptr<PreferenceStore> preferences);
  Task<> applyUpdate(Json values);
  Task<> applyMerge(Json received);
  Task<> save(Json envelope);
  Task<> writeAvatar(std::string url, std::string avatar, Json identityHeader, Json handle, bool refresh);
  void refreshView();
  Task<> runExchange(std::shared_ptr<KorvelApi> api, CreatorProfileConnection identity);
  Task<std::optional<std::string>> synchronizePass(std::shared_ptr<KorvelApi> api, CreatorProfileConnection identity);
  Task<> forgetExchange(std::weak_ptr<KorvelApi> api, std::shared_ptr<SharedOperation<void>> exchange);
  void reset();

  KorvelPreferencesOpener preferences_;
  std::shared_ptr<PreferenceStore> loadedPreferences_;
  std::shared_ptr<SharedOperation<void>> loadOperation_;
  SerialFutureQueue serial_;
  Json envelope_;
  std::string writerId_;
  std::set<std::string> triedAvatarUrls_;
  Json summary_;
  Json view_;
  std::optional<QByteArray> avatarBytes_;
  std::optional<std::string> lastAvatarText_;
  CreatorAvatarDownloadOptions avatarOptions_;

  // Keyed by the client without keeping it alive; a new client at a reused address is another key.
  struct RunningExchange {
    CreatorProfileConnection identity;
    std::shared_ptr<SharedOperation<void>> exchange;
  };
  struct ServerSupport {
    CreatorProfileConnection identity;
    Duration validUntil{0};
    bool supported = false;
  };
  using ApiKey = std::weak_ptr<KorvelApi>;
  std::map<ApiKey, RunningExchange, std::owner_less<ApiKey>> running_;
  std::map<ApiKey, ServerSupport, std::owner_less<ApiKey>> serverSupport_;
  std::map<ApiKey, bool, std::owner_less<ApiKey>> summarySupport_;
};

}  // namespace korvel
