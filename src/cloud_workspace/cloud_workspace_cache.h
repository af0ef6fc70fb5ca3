#pragma once
// The last good copy of the account library's two reads (GET "/projects" and GET
// /projects/<uuid>), kept as JSON files under <application support>/cloud-workspaces/<account id>,
// so that a signed-in home that cannot reach the account server still lists its slideshows. The
// cache wraps the transport's `request` and is installed as the client's request hook in its
// place. A stale copy is handed back as if the server had sent it: callers cannot tell it apart.
//
// The cache is bound to the account session as it was at construction (token, generation,
// account id); once that changes it is inactive for good: requests fail, queued writes write
// nothing and reads find nothing. The files stay for the next cache of the same account.

#include "api/korvel_api.h"
#include "base/json.h"
#include "base/shared_operation.h"
#include "base/task.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

inline constexpr const char* kCloudCacheAccountChanged = "The Korvel account changed.";
inline constexpr const char* kCloudCacheReopenLibrary = "The Korvel account changed. Reopen your library.";
inline constexpr std::size_t kCloudCacheLargestText = 8'388'608;
inline constexpr std::int64_t kCloudCacheLargestFile = 8'388'608;

// Who the account session is now; the cache compares it with what it captured.
struct CloudSessionIdentity {
  std::optional<std::string> token;
  std::int64_t generation = 0;
  std::optional<std::string> accountId;
};
// The process's account session (`CloudSession::instance`).
CloudSessionIdentity currentCloudSessionIdentity();

class CloudWorkspaceCache : public std::enable_shared_from_this<CloudWorkspaceCache> {
  struct Token {};

 public:
  using Handler = std::function<Task<Json>(std::string method, std::string path, Json body,
                                           std::optional<KorvelQuery> query)>;
  using IdentitySource = std::function<CloudSessionIdentity()>;

  // Captures the session's identity now and starts creating the account's folder under
  // `supportFolder`. `identity` reads the process's session when null.
  static std::shared_ptr<CloudWorkspaceCache> create(Handler handler, std::string accountId, QString supportFolder,
                                                     IdentitySource identity = {});
  CloudWorkspaceCache(Token, Handler handler, std::string accountId, QString supportFolder, IdentitySource identity);

  Task<Json> request(std::string method, std::string path, Json body = Json::object(),
                     std::optional<KorvelQuery> query = std::nullopt);
  // `request` in the form of the client's request hook; it keeps the cache alive.
  KorvelRequestHook requestHook();

  bool active() const;
  // Its folder is made and no write is under way (a test waits for this before it ends).
  bool settled() const;
  const QString& folder() const { return folder_; }
  // The file that holds the copy of one request key.
  QString fileOf(const std::string& requestKey) const;
  // Resolves once every write queued so far has ended (tests, and a clean hand-over).
  Task<> writesSettled() const;

  static bool cacheable_(const std::string& method, const std::string& path);
  static std::string requestKey_(const std::string& path, const std::optional<KorvelQuery>& query);
  static std::string key_(const std::string& requestKey);
  // The stored value of the key, or null.
  Task<Json> read_(std::string requestKey);
  // Queues one write after the earlier ones and returns at once.
  void store_(std::string requestKey, Json value);

 private:
  static Task<Json> requestOn(std::shared_ptr<CloudWorkspaceCache> self, std::string method, std::string path,
                              Json body, std::optional<KorvelQuery> query);
  static Task<Json> readOn(std::shared_ptr<CloudWorkspaceCache> self, std::string requestKey);
  static Task<> writeAfter(std::weak_ptr<CloudWorkspaceCache> weak, std::shared_ptr<SharedOperation<void>> previous,
                           std::string requestKey, Json value);
  Task<bool> folderReady() const;

  Handler handler_;
  std::string accountId_;
  IdentitySource identity_;
  std::optional<std::string> token_;
  std::int64_t generation_ = 0;
  QString folder_;
  std::shared_ptr<SharedOperation<bool>> folderMade_;
  std::map<std::string, std::shared_ptr<SharedOperation<Json>>> reads_;
  std::shared_ptr<SharedOperation<void>> writes_;
};

}  // namespace korvel
