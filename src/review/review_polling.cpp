/*
 * Re-reads the open project and puts the reply in place of the record only if nothing changed
 * locally during the request. There are two paths: poll, gated by stage, activity and approvals,
 * and an overlay refresh that a timer starts after task progress. Both share the host's
 * refresh-in-flight flag, which they set before the request and clear at the end. A poll that
 * meets the flag raised is remembered and runs again through readEnded. Coroutines carry a shared
 * alive flag, which they test after each wait before touching the object again.
 */
#include "review/review_polling.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"
#include "creation/creation_setup.h"

#include <chrono>
#include <exception>

namespace korvel {

namespace {

using namespace std::chrono_literals;

bool queuedOrRunning(const std::string& status) { return status == "queued" || status == "running"; }
bool running(const Json& part) { return text(part, "status") == "running"; }

// Two tasks with equal signatures count as the same progress: request r1, running, with 3 drafts
// saved gives "r1|running|3", and a fourth draft makes it differ.
QString signatureOf(const ReviewOverlayTask& task) {
  return QString::fromStdString(task.requestId) + QLatin1Char('|') + QString::fromStdString(task.status) +
         QLatin1Char('|') + QString::number(task.saved);
}

std::string projectPath(const QString& id) { return korvelPath({"projects", id.toStdString()}); }

struct PollFailure {
  std::optional<int> status;
  QString text;
};

// Only an ApiException can carry a status. Any other failure has none, which pollOn takes as a
// server that could not be reached.
PollFailure failureOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return {e.statusCode(), QString::fromStdString(e.message())};
  } catch (...) {
    return {std::nullopt, failureText(std::current_exception())};
  }
}

}  // namespace

ReviewPolling::ReviewPolling(ReviewPollHost& host, Clock& clock)
    : host_(host),
      clock_(clock),
      stopwatch_(clock.monotonic().count()),
      overlayTimer_(clock.createTimer()),
      repollTimer_(clock.createTimer()) {}

// Suspended coroutines hold their own reference to this flag, so they can still read it once the
// object is gone.
ReviewPolling::~ReviewPolling() { *alive_ = false; }

std::int64_t ReviewPolling::sinceLastPoll() const { return clock_.monotonic().count() - stopwatch_; }

bool ReviewPolling::hasActivity(const Json& project) {
  for (const Json& slide : arr(field(project, "slides"))) {
    if (queuedOrRunning(text(slide, "status"))) return true;
  }
  // A queued shot plan, reference analysis or expansion has not started: nothing to follow yet.
  return queuedOrRunning(text(project, "caption_status")) ||
         queuedOrRunning(text(field(project, "quality_review"), "status")) ||
         running(field(project, "scenario_plan")) || running(field(project, "reference_analysis")) ||
         running(field(project, "expansion"));
}

// The number 42 and the text "42" give the same id, so comparisons do not depend on how the server
// wrote it.
QString ReviewPolling::projectIdText(const Json& project) {
  const Json& id = field(project, "id");
  if (id.is_string()) return QString::fromStdString(id.get<std::string>());
  if (auto whole = strictInteger(id)) return QString::number(*whole);
  return {};
}

void ReviewPolling::recordProjectMilestones(const Json& project) {
  Json projects = Json::array();
  projects.push_back(project);
  try {
    host_.observeMilestones(projects);
  } catch (...) {
    // milestones are a courtesy; the record is in place either way
  }
}

// The scope is compared too, so the same project id in another workspace can still be polled.
bool ReviewPolling::stoppedFor(const QString& scope, const QString& projectId) const {
  return gone_ && gone_->scope == scope && gone_->projectId == projectId;
}

Task<> ReviewPolling::poll() { return pollOn(this, alive_); }

Task<> ReviewPolling::pollOn(ReviewPolling* self, std::shared_ptr<bool> alive) {
  ReviewPollHost& host = self->host_;
  if (self->disposed_ || !host.mounted()) co_return;
  if (!host.project().is_object() || host.stage() != kReviewStage || host.busy() || host.settingsOpen()) co_return;
  if (!hasActivity(host.project())) co_return;
  if (host.refreshInFlight()) {
    // The read under way may predate what this poll was asked for (a change feed's word that a
    // photo finished): read again once it is done, or the record keeps the older state.
    self->repollWanted_ = true;
    co_return;
  }
  const QString id = projectIdText(host.project());
  const QString scope = host.workspaceScope();
  auto api = host.api();
  if (id.isEmpty() || !api || self->stoppedFor(scope, id)) co_return;
  // Restarted before the approval check, so a poll held back by a pending approval also counts for
  // sinceLastPoll.
  self->stopwatch_ = self->clock_.monotonic().count();
  if (host.approvalPending(id)) co_return;

  // The counter and the deep copy are taken before the wait and compared after it. The counter
  // also catches an approval change that leaves the record itself equal.
  const std::int64_t approvals = host.approvalChanges();
  const Json copy = cloneKorvelValue(host.project());
  host.setRefreshInFlight(true);
  std::optional<Json> reply;
  std::exception_ptr error;
  try {
    auto reading = api->get(projectPath(id));
    Json value = co_await std::move(reading);
    if (!value.is_object()) throw ApiException(korvel_texts::kIncompleteReply);
    reply = std::move(value);
  } catch (...) {
    // Kept for later, because the alive flag has to be tested before a failure may be reported to
    // the host.
    error = std::current_exception();
  }
  if (!*alive) co_return;

  if (reply) {
    if (host.mounted()) {
      self->recordProjectMilestones(*reply);
      host.recordDirectConnectionHealth(true, std::nullopt);
    }
    // The host calls above run outside code that could destroy this object, so the flag is tested
    // again.
    if (!*alive) co_return;
    // Anything that changed the open record meanwhile (an action's reply, an approval, a rename)
    // wins over this older read.
    const bool unchanged = host.mounted() && host.stage() == kReviewStage && projectIdText(host.project()) == id &&
                           host.workspaceScope() == scope && host.approvalChanges() == approvals &&
                           korvelValuesEqual(host.project(), copy);
    // An equal reply is skipped only while connected. When disconnected it is still passed on,
    // because replaceProject with true is what sets the connected flag again.
    if (unchanged && !(host.connected() && korvelValuesEqual(*reply, host.project()))) {
      host.replaceProject(std::move(*reply), true);
    }
  } else if (host.mounted() && host.workspaceScope() == scope) {
    const PollFailure failure = failureOf(error);
    if (failure.status == 404 || failure.status == 410) {
      // The record is gone from this library: asking again every tick cannot bring it back.
      if (host.stage() == kReviewStage && projectIdText(host.project()) == id && !self->stoppedFor(scope, id)) {
        self->gone_ = Gone{scope, id};
        host.notice(kProjectGoneText);
      }
    } else {
      // A server that answers with a refusal is still connected; only an unreachable one is not.
      const bool connectivity = host.connectivityFailure(failure.text);
      // A 500 whose text is no connectivity failure leaves the home connected; a failure without a
      // status disconnects it. The health record changes only when the text itself counts as a
      // connectivity failure.
      if ((connectivity || !failure.status) && host.connected()) host.markDisconnected();
      if (connectivity) host.recordDirectConnectionHealth(false, failure.text);
    }
  }
  if (*alive) host.setRefreshInFlight(false);
}

void ReviewPolling::overlayTasksChanged() {
  if (disposed_) return;
  host_.updateConnectionHeader();
  if (!host_.mounted() || !host_.project().is_object()) return;
  const QString id = projectIdText(host_.project());
  if (id.isEmpty()) return;
  const auto task = host_.overlayTask(id);
  if (!task) return;
  // A plan still running without saved drafts has changed nothing on the project yet.
  if (task->saved == 0 && task->active) return;
  const QString scope = host_.workspaceScope();
  const QString signature = signatureOf(*task);
  // Progress that has already been read and applied needs no second request, and the key includes
  // the scope so workspaces do not mix.
  const auto seen = lastOverlayTask_.find(scope + QLatin1Char('|') + id);
  if (seen != lastOverlayTask_.end() && seen->second == signature) return;
  // The timer callback takes no arguments, so the target is stored here; a later change overwrites
  // it and the newest signature is the one used.
  armedProject_ = id;
  armedScope_ = scope;
  armedSignature_ = signature;
  overlayTimer_->start(250ms, false, [this] { overlayTimerFired(); });
}

void ReviewPolling::overlayTimerFired() {
  if (disposed_ || !host_.mounted()) return;
  // The user may have opened another project or workspace during the delay; the armed refresh is
  // then dropped.
  if (projectIdText(host_.project()) != armedProject_ || host_.workspaceScope() != armedScope_) return;
  if (host_.busy() || host_.refreshInFlight() || host_.recentlyScrolled()) {
    // Goes back through the listener instead of just restarting the timer, so the task is looked
    // up afresh and its latest signature is armed.
    overlayTasksChanged();
    return;
  }
  // The approval listener asks again once the write has landed.
  if (host_.approvalPending(armedProject_)) return;
  ignoringFailure(overlayRefreshOn(this, alive_, armedProject_, armedScope_, armedSignature_));
}

Task<> ReviewPolling::overlayRefreshOn(ReviewPolling* self, std::shared_ptr<bool> alive, QString projectId,
                                       QString scope, QString signature) {
  ReviewPollHost& host = self->host_;
  auto api = host.api();
  if (!api) co_return;
  const std::int64_t approvals = host.approvalChanges();
  const Json copy = cloneKorvelValue(host.project());
  host.setRefreshInFlight(true);
  std::optional<Json> reply;
  try {
    auto reading = api->get(projectPath(projectId));
    Json value = co_await std::move(reading);
    if (value.is_object()) reply = std::move(value);
  } catch (...) {
    // Silent: the signature stays unseen, so the task's next change reads again.
  }
  if (!*alive) co_return;
  // Stricter than poll in that a busy home also rejects the reply. A rejected reply leaves the
  // signature unrecorded, so the same progress can be read again.
  if (reply && !self->disposed_ && host.mounted() && projectIdText(host.project()) == projectId &&
      host.workspaceScope() == scope && !host.busy() && host.approvalChanges() == approvals &&
      korvelValuesEqual(host.project(), copy)) {
    // Recorded even when the reply equals the open record, since that progress is now known to be
    // reflected in it.
    self->lastOverlayTask_[scope + QLatin1Char('|') + projectId] = signature;
    if (!korvelValuesEqual(*reply, host.project())) {
      const Json record = *reply;
      host.replaceProject(record, false);
      self->recordProjectMilestones(record);
    }
    if (*alive) host.requestNetworkSync();
  }
  if (*alive) host.setRefreshInFlight(false);
}

void ReviewPolling::approvalWritesChanged() {
  if (disposed_ || !host_.mounted()) return;
  host_.rebuild();
  const QString id = projectIdText(host_.project());
  // Picks up the refresh that overlayTimerFired gave up while an approval was pending.
  if (host_.project().is_object() && !id.isEmpty() && !host_.approvalPending(id)) overlayTasksChanged();
}

void ReviewPolling::generationSubmissionChanged() {
  if (!disposed_ && host_.mounted()) host_.rebuild();
}

void ReviewPolling::readEnded() {
  if (repollWanted_ && !disposed_ && !host_.refreshInFlight()) {
    // Cleared before the timer starts, so several polls that came during one read lead to a single
    // repeat.
    repollWanted_ = false;
    // Not inside the home's own change.
    repollTimer_->start(0ms, false, [this] {
      if (!disposed_) ignoringFailure(poll());
    });
  }
}

void ReviewPolling::homeChanged() {
  readEnded();
  if (!gone_) return;
  // The stop lasts only while the same project stays open in the review. Leaving it for the
  // dashboard, another stage, project or scope forgets the stop, so reopening it polls again.
  if (!host_.mounted() || host_.dashboardShown() || host_.stage() != kReviewStage ||
      projectIdText(host_.project()) != gone_->projectId || host_.workspaceScope() != gone_->scope) {
    gone_.reset();
  }
}

void ReviewPolling::dispose() {
  // Set as well as stopping the timers, because listeners can still be called afterwards and test
  // this flag first.
  disposed_ = true;
  overlayTimer_->stop();
  repollTimer_->stop();
}

}  // namespace korvel
