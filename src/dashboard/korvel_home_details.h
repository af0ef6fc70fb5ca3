#pragma once
// The footer under a project's card: when it was created or updated, how long the cloud keeps it and
// how much saved media it holds. The media size is asked for late, never while the user scrolls, one
// request at a time per connection, and remembered per connection and project version.

#include "base/clock.h"
#include "base/json.h"
#include "base/task.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class KorvelApi;
class SerialFutureQueue;

inline constexpr const char* kMediaSizeWaiting = "Media size\u2026";
inline constexpr const char* kMediaSizeUnavailableText = "Media size unavailable";
inline constexpr const char* kMediaSizeTooltip =
    "Saved media in this version, including references and photo history. Excludes app and export-history storage.";
inline constexpr std::size_t kProjectDetailsCacheLimit = 64;
inline constexpr auto kProjectDetailsDelay = std::chrono::milliseconds(700);
inline constexpr auto kProjectDetailsScrollRetry = std::chrono::milliseconds(220);

// The saved media of one project version: bytes, and the cloud photos that could not be counted.
struct ProjectMediaSize {
  std::optional<std::int64_t> bytes;
  std::optional<std::int64_t> unavailable;
  bool operator==(const ProjectMediaSize&) const = default;
};

// The ten values a measured size belongs to: the client object and its connection, and the version
// and media of the project.
struct ProjectSizeScope {
  const KorvelApi* api = nullptr;
  std::string base;
  std::optional<std::string> fingerprint, workspace;
  const void* handler = nullptr;
  std::string token;
  std::string id;
  std::string updated, networkRevision;  // as JSON text ("null" when absent)
  std::string mediaSignature;
  bool operator==(const ProjectSizeScope&) const = default;
  auto operator<=>(const ProjectSizeScope&) const = default;
};
ProjectSizeScope projectSizeScope(const KorvelApi& api, const Json& project);

// The size record a media reply gives for `project`; none for a reply that yields no record.
std::optional<ProjectMediaSize> projectMediaSize(const Json& reply, const Json& project);

// Per client, shared by every footer and gone with the client: the 64 last sizes and the queue.
class ProjectSizeCache {
 public:
  std::optional<ProjectMediaSize> find(const ProjectSizeScope& scope) const;
  // Before a 65th entry is stored the oldest stored one goes.
  void store(const ProjectSizeScope& scope, const ProjectMediaSize& size);
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<ProjectSizeScope, ProjectMediaSize> entries_;
  std::deque<ProjectSizeScope> order_;
};
std::shared_ptr<ProjectSizeCache> projectSizeCache(const std::shared_ptr<KorvelApi>& api);
std::shared_ptr<SerialFutureQueue> projectSizeQueue(const std::shared_ptr<KorvelApi>& api);

struct ProjectDetailsConfiguration {
  std::shared_ptr<KorvelApi> api;
  Json project = Json::object();
  bool measure = false;
  bool detailed = false;
  std::optional<QString> location;
};

class KorvelHomeProjectDetails final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool compact READ compact NOTIFY changed)
  Q_PROPERTY(QString key READ key NOTIFY changed)
  Q_PROPERTY(QString compactText READ compactText NOTIFY changed)
  Q_PROPERTY(QString updatedText READ updatedText NOTIFY changed)
  Q_PROPERTY(QString updatedTooltip READ updatedTooltip NOTIFY changed)
  Q_PROPERTY(QString dateLine READ dateLine NOTIFY changed)
  Q_PROPERTY(QString dateTooltip READ dateTooltip NOTIFY changed)
  Q_PROPERTY(QString creationUnavailable READ creationUnavailable NOTIFY changed)
  Q_PROPERTY(QString retentionLine READ retentionLine NOTIFY changed)
  Q_PROPERTY(QString unavailablePhotos READ unavailablePhotos NOTIFY changed)
  Q_PROPERTY(QString sizeLine READ sizeLine NOTIFY changed)
  Q_PROPERTY(QString sizeTooltip READ sizeTooltip CONSTANT)

 public:
  // Created shown; the first check is scheduled at once.
  explicit KorvelHomeProjectDetails(ProjectDetailsConfiguration configuration, QObject* parent = nullptr);
  ~KorvelHomeProjectDetails() override;

  void configure(ProjectDetailsConfiguration configuration);
  void scheduleSize(Duration delay = kProjectDetailsDelay);
  Task<> checkSize();

  const ProjectSizeScope& scope() const { return scope_; }
  const std::optional<ProjectMediaSize>& size() const { return size_; }
  bool sizeUnavailable() const { return sizeUnavailable_; }
  int generation() const { return generation_; }

  // What the footer shows.
  bool compact() const { return configuration_.location.has_value(); }
  QString key() const;
  QString sizeText() const;
  // Compact: "<location> · <size text>", and "Updated <time>" with its date label as tooltip.
  QString compactText() const;
  QString updatedText() const;
  QString updatedTooltip() const;
  // Full: the date line and its tooltip, "Creation date unavailable", the retention line, the
  // unavailable cloud photos and the size line ("" for a line not shown).
  QString dateLine() const;
  QString dateTooltip() const;
  QString creationUnavailable() const;
  QString retentionLine() const;
  QString unavailablePhotos() const;
  QString sizeLine() const;
  QString sizeTooltip() const { return QString::fromUtf8(kMediaSizeTooltip); }

 Q_SIGNALS:
  void changed();

 private:
  static Task<> checkOn(QPointer<KorvelHomeProjectDetails> self);

  ProjectDetailsConfiguration configuration_;
  ProjectSizeScope scope_;
  std::optional<ProjectMediaSize> size_;
  bool sizeUnavailable_ = false;
  int generation_ = 0;
  std::unique_ptr<Timer> sizeTimer_;
};

}  // namespace korvel
