/*
 * Supplies the detail lines of a project's footer and measures the size of its media in the
 * background. A size belongs to a scope, a set of client and project values; scheduleSize() looks
 * it up in the client's cache and, if it is missing, starts a timer that leads to checkSize(). The
 * request then waits its turn in a queue shared by all footers of that client. Since the footer
 * can be reconfigured or destroyed meanwhile, a generation number and the scope decide whether an
 * answer still applies. The text methods only read the current state.
 */
#include "dashboard/korvel_home_details.h"

#include "api/korvel_api.h"
#include "base/korvel_path.h"
#include "library/dashboard_labels.h"
#include "library/dashboard_projection.h"
#include "runtime/serial_future_queue.h"
#include "views/scroll_activity.h"

#include <QLocale>

#include <map>

namespace korvel {

namespace {

// What one client shares with every footer; it goes with the client.
struct ClientShare {
  // Held weakly, so the static map in shareOf() doesn't keep a client alive.
  std::weak_ptr<KorvelApi> client;
  std::shared_ptr<ProjectSizeCache> cache = std::make_shared<ProjectSizeCache>();
  std::shared_ptr<SerialFutureQueue> queue = std::make_shared<SerialFutureQueue>();
};

ClientShare& shareOf(const std::shared_ptr<KorvelApi>& api) {
  static std::map<const KorvelApi*, ClientShare> shares;
  // Entries of dead clients are swept before the lookup, because the map is keyed by address and a
  // new client could be allocated where an old one stood. It would otherwise inherit that client's
  // cache and queue.
  for (auto it = shares.begin(); it != shares.end();) {
    it = it->second.client.expired() ? shares.erase(it) : std::next(it);
  }
  ClientShare& share = shares[api.get()];
  // A freshly inserted entry has an empty weak pointer, which also reads as expired, so this line
  // fills in new entries.
  if (share.client.expired()) share = ClientShare{api};
  return share;
}

// Comparing serialized text lets a revision be a number, a string or null without separate cases.
std::string jsonText(const Json& value) { return value.dump(); }

bool sameText(const Json& value, const std::string& expected) {
  return value.is_string() && value.get<std::string>() == expected;
}

}  // namespace

// Takes in the client's connection values as well as the project's id, revisions and media
// signature, so a new token or workspace leads to a new scope just as an edited project does. The
// values are read at the time of the call, which is why checkOn() builds the scope again after
// waiting.
ProjectSizeScope projectSizeScope(const KorvelApi& api, const Json& project) {
  return {&api,
          api.base,
          api.fingerprint,
          api.workspace,
          api.localStore.get(),
          api.token,
          text(project, "id"),
          jsonText(field(project, "updated")),
          jsonText(field(project, "_network_revision")),
          dashboardMediaSignature(project)};
}

std::optional<ProjectMediaSize> projectMediaSize(const Json& reply, const Json& project) {
  try {
    // The reply's own total is used only if it describes this exact state of the project: same id,
    // same media signature, same update value. Otherwise the bytes come from dashboardMediaBytes()
    // alone, and the count of unavailable sources is left out.
    const bool trusted = reply.is_object() && field(reply, "library_details_version") == Json(1) &&
                         sameText(field(reply, "project_id"), text(project, "id")) &&
                         sameText(field(reply, "asset_signature"), dashboardMediaSignature(project)) &&
                         jsonText(field(reply, "updated")) == jsonText(field(project, "updated"));
    if (!trusted) return ProjectMediaSize{dashboardMediaBytes(reply, project), std::nullopt};
    ProjectMediaSize size;
    const Json& bytes = field(reply, "media_size_bytes");
    // An explicit zero is a known size and is taken as it stands. Null leaves bytes empty, which
    // the footer shows as unavailable and not as a size of 0.
    if (bytes == Json(0)) {
      size.bytes = 0;
    } else if (!bytes.is_null()) {
      size.bytes = dashboardMediaBytes(reply, project);
    }
    const Json& unavailable = field(reply, "unavailable_sources");
    if (!unavailable.is_null()) {
      // A count of the wrong type rejects the whole reply, including bytes already read.
      if (!unavailable.is_number_integer()) return std::nullopt;
      size.unavailable = unavailable.get<std::int64_t>();
    }
    return size;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<ProjectMediaSize> ProjectSizeCache::find(const ProjectSizeScope& scope) const {
  auto it = entries_.find(scope);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// Eviction goes by first insertion: neither a lookup nor an overwrite moves a scope to the back.
// An overwrite returns early so that order_ holds each key once and stays in step with entries_.
void ProjectSizeCache::store(const ProjectSizeScope& scope, const ProjectMediaSize& size) {
  if (auto it = entries_.find(scope); it != entries_.end()) {
    it->second = size;
    return;
  }
  if (entries_.size() >= kProjectDetailsCacheLimit) {
    // The map entry goes first, since order_.front() is the key used to find it.
    entries_.erase(order_.front());
    order_.pop_front();
  }
  entries_.emplace(scope, size);
  order_.push_back(scope);
}

std::shared_ptr<ProjectSizeCache> projectSizeCache(const std::shared_ptr<KorvelApi>& api) { return shareOf(api).cache; }
std::shared_ptr<SerialFutureQueue> projectSizeQueue(const std::shared_ptr<KorvelApi>& api) { return shareOf(api).queue; }

KorvelHomeProjectDetails::KorvelHomeProjectDetails(ProjectDetailsConfiguration configuration, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)) {
  // The scope has to be set before scheduleSize(), which looks up the cache with it.
  if (configuration_.api) scope_ = projectSizeScope(*configuration_.api, configuration_.project);
  scheduleSize();
}

KorvelHomeProjectDetails::~KorvelHomeProjectDetails() {
  if (sizeTimer_) sizeTimer_->stop();
}

void KorvelHomeProjectDetails::configure(ProjectDetailsConfiguration next) {
  // Must be read before the move below replaces the old configuration.
  const bool measureTurnedOn = next.measure && !configuration_.measure;
  configuration_ = std::move(next);
  const ProjectSizeScope fresh =
      configuration_.api ? projectSizeScope(*configuration_.api, configuration_.project) : ProjectSizeScope{};
  if (fresh != scope_) {
    scope_ = fresh;
    // Makes any check still waiting or running stale, so its answer for the old scope is dropped.
    ++generation_;
    size_.reset();
    sizeUnavailable_ = false;
    scheduleSize();
  } else if (measureTurnedOn && (!size_ || !size_->bytes)) {
    scheduleSize();
  }
  Q_EMIT changed();
}

// Restarting the one timer merges a burst of calls into a single check. A cached size is taken up
// even while measuring is off; only the request depends on that setting.
void KorvelHomeProjectDetails::scheduleSize(Duration delay) {
  if (sizeTimer_) sizeTimer_->stop();
  size_ = configuration_.api ? projectSizeCache(configuration_.api)->find(scope_) : std::nullopt;
  Q_EMIT changed();
  if (size_ || !configuration_.measure || !configuration_.api) return;
  if (!sizeTimer_) sizeTimer_ = appClock().createTimer();
  QPointer<KorvelHomeProjectDetails> self(this);
  sizeTimer_->start(delay, false, [self] {
    // Measuring may have been switched off, or the footer destroyed, while the timer ran.
    if (!self || !self->configuration_.measure) return;
    auto checking = self->checkSize();
    (void)checking;
  });
}

Task<> KorvelHomeProjectDetails::checkSize() { return checkOn(QPointer<KorvelHomeProjectDetails>(this)); }

namespace {

// An empty record means that the request ran without giving a size, which the footer shows as
// unavailable. No SizeAnswer at all leaves the footer's state as it was.
struct SizeAnswer {
  std::optional<ProjectMediaSize> record;
};

// The job on the client's queue: none when it ended without a request (gone, moved on, cached, or
// put off while the user scrolls).
Task<std::optional<SizeAnswer>> sizeJob(QPointer<KorvelHomeProjectDetails> self, ProjectSizeScope scope,
                                        int generation, std::shared_ptr<KorvelApi> api, Json project, bool measure) {
  // The job may have waited behind others in the queue, so it first checks that it is still
  // wanted. The parameters are taken by value because the coroutine needs them after it suspends.
  if (!self || self->generation() != generation || self->scope() != scope || !measure) co_return std::nullopt;
  // Another footer with the same scope may have stored the size while this job waited.
  if (std::optional<ProjectMediaSize> cached = projectSizeCache(api)->find(scope)) co_return SizeAnswer{cached};
  if (KorvelScrollActivity::active()) {
    // The retry goes through the timer and a new check, so the queue isn't held up while the user
    // scrolls.
    self->scheduleSize(kProjectDetailsScrollRetry);
    co_return std::nullopt;
  }
  const std::string path = korvelPath({"network", "projects", text(project, "id")});
  KorvelQuery query{{"callout_identity_version", "1"}};
  if (api->handlesLocally(path)) query.emplace_back("media_sizes", "1");
  std::optional<ProjectMediaSize> record;
  try {
    auto asking = api->get(path, query);
    const Json reply = co_await std::move(asking);
    record = projectMediaSize(reply, project);
  } catch (...) {
  }
  co_return SizeAnswer{record};
}

}  // namespace

// Works through the QPointer because the footer can be destroyed during the wait. What is needed
// afterwards is copied into locals before the first suspension, and self is tested again before it
// is used.
Task<> KorvelHomeProjectDetails::checkOn(QPointer<KorvelHomeProjectDetails> self) {
  if (!self || !self->configuration_.api) co_return;
  const ProjectSizeScope scope = self->scope_;
  // Only the newest check may report. If one check takes generation 4 and another then takes 5,
  // the first finds 5 on its return and drops its answer.
  const int generation = ++self->generation_;
  std::shared_ptr<KorvelApi> api = self->configuration_.api;
  const Json project = self->configuration_.project;
  const bool measure = self->configuration_.measure;
  std::function<Task<std::optional<SizeAnswer>>()> job = [self, scope, generation, api, project, measure] {
    return sizeJob(self, scope, generation, api, project, measure);
  };
  std::shared_ptr<SerialFutureQueue> queue = projectSizeQueue(api);
  auto queued = queue->run(std::move(job));
  std::optional<SizeAnswer> answer = co_await std::move(queued);
  if (!answer || !self || self->generation_ != generation) co_return;
  // The generation doesn't cover a client whose token or workspace changed in place without a call
  // to configure(), so the scope is compared as well.
  const ProjectSizeScope now = projectSizeScope(*api, self->configuration_.project);
  if (self->configuration_.api == api && now == scope) {
    // Failures aren't cached, so a later check can ask again.
    if (answer->record) projectSizeCache(api)->store(scope, *answer->record);
    self->size_ = answer->record;
    self->sizeUnavailable_ = !answer->record || !answer->record->bytes;
    Q_EMIT self->changed();
    co_return;
  }
  // The client's own values changed meanwhile: measure again for what it is now.
  self->scope_ = self->configuration_.api ? projectSizeScope(*self->configuration_.api, self->configuration_.project)
                                          : ProjectSizeScope{};
  // This check's own generation is retired before a new one is scheduled for the current scope.
  ++self->generation_;
  self->size_.reset();
  self->sizeUnavailable_ = false;
  self->scheduleSize();
}

QString KorvelHomeProjectDetails::key() const {
  return QStringLiteral("home-media-size-") + QString::fromStdString(text(configuration_.project, "id"));
}

QString KorvelHomeProjectDetails::sizeText() const {
  // No size yet means either that it is awaited or that the last check failed; sizeUnavailable_
  // tells the two apart.
  if (!size_) return QString::fromUtf8(sizeUnavailable_ ? kMediaSizeUnavailableText : kMediaSizeWaiting);
  if (!size_->bytes) return QString::fromUtf8(kMediaSizeUnavailableText);
  return dashboardMediaSizeLabel(*size_->bytes);
}

QString KorvelHomeProjectDetails::compactText() const {
  if (!configuration_.location) return {};
  return *configuration_.location + QStringLiteral(" \u00b7 ") + sizeText();
}

QString KorvelHomeProjectDetails::updatedText() const {
  const auto date = dashboardProjectDate(field(configuration_.project, "updated"));
  if (!date) return {};
  // Gives just the time of day; the tooltip carries the dashboard's date label.
  return QStringLiteral("Updated ") + QLocale::system().toString(date->time(), QLocale::ShortFormat);
}

QString KorvelHomeProjectDetails::updatedTooltip() const {
  const auto date = dashboardProjectDate(field(configuration_.project, "updated"));
  return date ? dashboardDateLabel(*date) : QString();
}

namespace {
const char* dateKey(bool detailed) { return detailed ? "created" : "updated"; }
QString dateName(bool detailed) { return detailed ? QStringLiteral("Created") : QStringLiteral("Updated"); }
}  // namespace

QString KorvelHomeProjectDetails::dateLine() const {
  const auto date = dashboardProjectDate(field(configuration_.project, dateKey(configuration_.detailed)));
  return date ? dateName(configuration_.detailed) + QLatin1Char(' ') + dashboardDateLabel(*date) : QString();
}

QString KorvelHomeProjectDetails::dateTooltip() const {
  const auto date = dashboardProjectDate(field(configuration_.project, dateKey(configuration_.detailed)));
  return date ? dateName(configuration_.detailed) + QLatin1Char(' ') + date->toString(Qt::ISODateWithMs) : QString();
}

QString KorvelHomeProjectDetails::creationUnavailable() const {
  // Appears in the detailed view exactly when dateLine() is empty, so one of the two is always
  // there to show.
  if (!configuration_.detailed || dashboardProjectDate(field(configuration_.project, "created"))) return {};
  return QStringLiteral("Creation date unavailable");
}

QString KorvelHomeProjectDetails::retentionLine() const {
  if (!configuration_.detailed) return {};
  // The conditional yields a temporary optional, and binding it to the const reference keeps it
  // alive until the method returns.
  const std::optional<std::string>& workspace = configuration_.api ? configuration_.api->workspace : std::nullopt;
  // rfind with position 0 tests the prefix only, so "cloud:" later in the name doesn't count.
  if (!workspace || workspace->rfind("cloud:", 0) != 0) return QStringLiteral("Stored in this workspace");
  const std::string label = text(field(configuration_.project, "retention"), "label");
  return label.empty() ? QStringLiteral("Cloud retention details unavailable") : QString::fromStdString(label);
}

QString KorvelHomeProjectDetails::unavailablePhotos() const {
  if (!configuration_.detailed || !size_ || !size_->unavailable || *size_->unavailable <= 0) return {};
  return QStringLiteral("Unavailable cloud photos: %1").arg(*size_->unavailable);
}

QString KorvelHomeProjectDetails::sizeLine() const {
  // The prefix goes with a real size only; the waiting and unavailable texts stand by themselves.
  if (size_ && size_->bytes) return QStringLiteral("Media: ") + dashboardMediaSizeLabel(*size_->bytes);
  return sizeText();
}

}  // namespace korvel
