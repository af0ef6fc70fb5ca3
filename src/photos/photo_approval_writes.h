#pragma once
// Makes a finished photo's approve button feel instant: a tap flips the shown approval at once,
// and the change is written in the background, one write per photo in flight on a connection of
// its own. Taps during a write only change what the next write sends; the server's reply is
// checked before a change counts as saved.

#include "base/completer.h"
#include "base/json.h"
#include "base/task.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace korvel {

class KorvelApi;
class LocalImageStore;

// Which server a write went to: any change of these makes earlier intents another connection's.
struct ApprovalConnection {
  std::string base;
  std::optional<std::string> fingerprint;
  const LocalImageStore* handler = nullptr;  // compared by identity
  std::optional<std::string> workspace;
  bool remoteWorkspace = false;

  bool operator==(const ApprovalConnection&) const = default;
  auto tie() const { return std::tie(base, fingerprint, handler, workspace, remoteWorkspace); }
};

struct SavedPhotoApproval {
  ApprovalConnection connection;
  std::string projectId;
  std::string slideId;
  std::string asset;
  bool approved = false;
};

class PhotoApprovalWrites final : public QObject, public std::enable_shared_from_this<PhotoApprovalWrites> {
  Q_OBJECT

 public:
  using Saved = std::function<void(const SavedPhotoApproval&)>;
  using Failed = std::function<void(const SavedPhotoApproval&, std::exception_ptr error)>;

  static constexpr const char* kPhotoChanged = "The photo changed. Review it before approving again.";

  static std::shared_ptr<PhotoApprovalWrites> create(std::shared_ptr<KorvelApi> api, Failed onFailed, Saved onSaved);
  ~PhotoApprovalWrites() override;

  // The shown approval of a slide of the project.
  bool value(const std::string& projectId, const Json& slide) const;
  // Flips the shown approval and saves it; true once the wanted value was confirmed.
  Task<bool> toggle(std::string projectId, Json slide);
  bool pendingFor(const std::string& projectId) const;
  // Waits for the project's writes on the current connection; false after a failure, a change
  // of connection or disposal.
  Task<bool> flush(std::string projectId);
  void dispose();

  std::int64_t revision() const { return revision_; }
  bool disposed() const { return disposed_; }

  ApprovalConnection currentConnection() const;

 Q_SIGNALS:
  void changed();

 private:
  struct Intent;
  using Key = std::tuple<std::string, std::optional<std::string>, const LocalImageStore*, std::optional<std::string>,
                         bool, std::string, std::string, std::string>;

  PhotoApprovalWrites(std::shared_ptr<KorvelApi> api, Failed onFailed, Saved onSaved);
  Key keyFor(const std::string& projectId, const Json& slide) const;
  void changed_();
  static Task<> save(std::shared_ptr<PhotoApprovalWrites> self, Key key, std::shared_ptr<Intent> intent);

  std::shared_ptr<KorvelApi> api_;
  Failed onFailed_;
  Saved onSaved_;
  std::map<Key, std::shared_ptr<Intent>> intents_;
  bool disposed_ = false;
  std::int64_t revision_ = 0;
};

}  // namespace korvel
