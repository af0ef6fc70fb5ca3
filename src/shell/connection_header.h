#pragma once
// The connection header of the home: where AI work runs ("Local", "PC", "NAS", "Cloud" or several
// joined) with a sentence of detail, the health of every linked server, and, per request path,
// where its next job would run. The home runs `updateConnectionHeader` after every frame; the
// navigation controller keeps what it computes and the badge shows it.
//
// The linked library and the overlay task service are read through the small snapshots below,
// filled by adapters in the App until those types offer them.

#include "api/korvel_api.h"
#include "base/json.h"
#include "base/task.h"
#include "linking/connection_health.h"
#include "shell/korvel_home.h"
#include "shell/korvel_navigation.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// An active Text & Arrows task of the current workspace.
struct HeaderTask {
  std::string executionKind;
  std::string executionTarget;  // the remote processor's name
  bool remote = false;
};

struct HeaderPeer {
  std::string id;        // the peer map's key
  std::string identity;  // the peer's own id
  std::string name;
  bool nas = false;
  bool online = false;
  std::optional<std::string> expectedServerId;
  std::string configServerId;  // "server_id" of its last "/config", empty for none
  std::optional<std::string> issue;
};

struct HeaderProcessor {
  QString label;
  std::string kind;  // "nas", "mac", "device", ...
  bool connected = false;
  bool allowed = true;  // by the execution policy
  bool ready = false;   // its capabilities have "text" or "gemini"
  QString issue;
};

// The linked library as the header reads it.
class HeaderLibrary {
 public:
  virtual ~HeaderLibrary() = default;
  virtual std::vector<HeaderPeer> peers() const = 0;
  virtual std::vector<std::string> activeExecutorKeys() const = 0;
  virtual std::vector<HeaderProcessor> processors() const = 0;
  // Visits every project of the on-device back end's state; false when the library's device
  // client is not served by the on-device back end.
  virtual bool forEachDeviceProject(const std::function<void(const Json&)>& visit) const = 0;
  virtual KorvelActionDestination previewAction(const std::string& path, const Json& extra, const Json& project) const = 0;
  // Grows with every change of the on-device projects or peers; none: nothing is cached.
  virtual std::optional<std::int64_t> revision() const { return std::nullopt; }
};

struct ConnectionHeaderContext {
  std::function<KorvelNavigationController*()> navigation;
  HomeCore* home = nullptr;
  std::function<std::shared_ptr<KorvelApi>()> api;
  std::function<std::shared_ptr<HeaderLibrary>()> library;  // none: no linked library
  std::function<std::vector<HeaderTask>()> activeTasks;
  std::function<bool()> checkingPairing;
  std::function<std::optional<ConnectionPeerHealth>()> directHealth;
  std::function<bool(const std::string& peerId)> disconnectedByUser;  // linked_disconnected_<id>
  std::function<void(const std::string& name, const Json& fields)> record;
  std::function<Task<>()> settings;
  std::function<Task<>()> retryConnections;
  // The capabilities a "/config" reply names; none: its "capabilities" map.
  std::function<Json(const Json& config)> capabilities;
  std::function<std::string()> overlayModel;
  HomeSessionKind session = HomeSessionKind::none;
  std::function<void()> pointAtDemo;
};

inline const QString kNoProcessorText = QStringLiteral(
    "No AI processor is ready. Local projects remain available. Open Connections for setup or recovery.");
inline const QString kCloudDestinationDetail =
    QStringLiteral("Processed securely through your Korvel account. Provider keys stay on the server.");

class ConnectionHeader {
 public:
  explicit ConnectionHeader(ConnectionHeaderContext context) : context_(std::move(context)) {}

  void updateConnectionHeader();
  void updateConnectionHealth();
  Task<> openHeaderConnections();
  KorvelActionDestination actionDestination(const QString& path);

  // The peer label of an executor: "Local" for the device, "NAS" for a NAS peer, else "PC".
  QString peerLabel(const HeaderLibrary* library, const std::optional<std::string>& id, const std::string& name = {}) const;

 private:
  bool ready() const;
  static QString peerLabelIn(const std::vector<HeaderPeer>& peers, const std::optional<std::string>& id,
                             const std::string& name);

  // The on-device projects' labels, kept while the library's revision is unchanged.
  struct ProjectLabels {
    std::int64_t revision;
    QString plain;
    QStringList labels;
  };
  std::optional<ProjectLabels> projectLabels_;

  ConnectionHeaderContext context_;
  std::optional<QString> lastLabel_;
  std::optional<QString> lastAttentionKey_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
