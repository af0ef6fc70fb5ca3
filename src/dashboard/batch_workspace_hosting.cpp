/*
 * Runs the photo approval and the text planning of a batch project against a connection that may
 * change while they wait. Each operation takes a snapshot of the connection at its start and
 * compares it with the port's present state after a wait, before acting on what came back.
 * bindBatchHosting ties both to the workspace's inputs through a weak pointer, so the inputs do
 * not keep the port alive.
 */
#include "dashboard/batch_workspace_hosting.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "base/text_units.h"
#include "batches/batch_workflow.h"

namespace korvel {

namespace {

// The connection an operation started on.
struct Connection {
  std::shared_ptr<KorvelApi> api;
  std::string imageScope;
  std::string queueScope;
  // Serves only as an identity to compare and is never dereferenced; handleBatchPlan checks it,
  // current() does not.
  const void* tasks = nullptr;
};

Connection captured(const BatchHostingPort& port) {
  Connection c;
  c.api = port.api();
  c.imageScope = c.api ? c.api->imageCacheScope() : std::string();
  c.queueScope = port.batchQueueScope();
  c.tasks = port.overlayTasks();
  return c;
}

// The same client object is not enough: its image scope and the queue scope are read again, and
// the dashboard must still be shown. A null client never counts as current.
bool current(const BatchHostingPort& port, const Connection& c) {
  const auto api = port.api();
  return port.shown() && api == c.api && api && api->imageCacheScope() == c.imageScope &&
         port.batchQueueScope() == c.queueScope;
}

}  // namespace

Task<> saveBatchPhotoApproval(std::shared_ptr<BatchHostingPort> port, Json project, Json photos) {
  const Connection start = captured(*port);
  if (!start.api) throw ApiException(utf8(kLibraryChangedApproval));
  const bool cloud = start.api->korvelCloud();
  // The bytes are not used; the reads act as a test, one photo after another. A failed read or a
  // changed library throws before the post, so no approval is sent.
  if (!cloud) {
    for (const Json& pair : arr(photos)) {
      const std::string asset = pair.is_array() && pair.size() == 2 ? textForm(pair[1]) : std::string();
      auto reading = port->readPhoto(start.api, "/" + asset);
      co_await std::move(reading);
      if (!current(*port, start)) throw ApiException(utf8(kLibraryChangedApproval));
    }
  }
  const std::string id = textForm(field(project, "id"));
  Json body = Json::object();
  body["photos"] = photos;
  auto posting = start.api->post(korvelPath({"projects", id, "batch-review"}), std::move(body));
  Json reply = co_await std::move(posting);
  // A reply for a library no longer shown is dropped; the next refresh brings the saved state.
  if (!current(*port, start)) co_return;
  if (!reply.is_object() || textForm(field(reply, "id")).empty())
    throw ApiException("The korvel returned an unexpected reply. Your project is unchanged.");
  // Revisions decide only when both are integers: with 7 shown, a reply of 6 is dropped, while 7
  // or 8 replaces the copy. Without a shown copy the reply is compared with itself and goes
  // through.
  const std::optional<Json> shown = port->shownProject(textForm(field(reply, "id")));
  const Json& mine = shown ? *shown : reply;
  const Json& ours = field(mine, "revision");
  const Json& theirs = field(reply, "revision");
  if (ours.is_number_integer() && theirs.is_number_integer() && theirs.get<std::int64_t>() < ours.get<std::int64_t>())
    co_return;  // the shown copy is newer
  port->replaceProject(std::move(reply));
  if (!cloud) port->scheduleRefresh();
}

Task<> handleBatchPlan(std::shared_ptr<BatchHostingPort> port, Json project, bool recoverOnly, bool replace) {
  const Connection start = captured(*port);
  std::optional<std::string> notes;
  const int engine = port->placementEngine();
  const bool asksNotes = !recoverOnly && start.api && start.api->korvelCloud() && (engine == 11 || engine == 12);
  const bool hasTask = port->hasTask(textForm(field(project, "id")));
  // Notes are asked for only when a plan would really start: on a replace or without an existing
  // task, and with approved photos. Otherwise notes stays unset, which differs from an empty
  // answer given in the dialog.
  if (asksNotes && (replace || !hasTask) && batchPhotosApproved(project)) {
    auto asking = port->placementNotes(std::int64_t(arr(batchPhotoStamp(project)).size()));
    const std::optional<QString> given = co_await std::move(asking);
    // Compares the task service instead of the queue scope, so current() cannot stand in for it.
    // start.api is not null here because asksNotes required it.
    const bool same = port->shown() && port->api() == start.api && port->overlayTasks() == start.tasks &&
                      start.api->imageCacheScope() == start.imageScope;
    if (!given || !same) {
      if (port->shown()) port->scheduleRefresh();
      co_return;
    }
    notes = utf8(*given);
  }
  try {
    auto planning = port->planBatchReviewText(start.api, project, notes, recoverOnly, replace);
    co_await std::move(planning);
  } catch (...) {
    // The refresh runs on failure too, and the error still reaches the caller.
    if (port->shown()) port->scheduleRefresh();
    throw;
  }
  if (port->shown()) port->scheduleRefresh();
}

void bindBatchHosting(BatchWorkspaceInputs& inputs, std::shared_ptr<BatchHostingPort> port) {
  std::weak_ptr<BatchHostingPort> weak = port;
  inputs.onApprove = [weak](Json project, Json photos) -> Task<> {
    // Locked on each call and passed by value into the coroutine, which holds the port until it
    // ends. With the port gone an approval fails aloud, while a plan request below returns a task
    // that does nothing.
    auto held = weak.lock();
    if (!held) throw ApiException(utf8(kLibraryChangedApproval));
    return saveBatchPhotoApproval(held, std::move(project), std::move(photos));
  };
  auto plan = [weak](bool recoverOnly, bool replace) {
    return [weak, recoverOnly, replace](Json project) -> Task<> {
      auto held = weak.lock();
      if (!held) return []() -> Task<> { co_return; }();
      return handleBatchPlan(held, std::move(project), recoverOnly, replace);
    };
  };
  inputs.onPlanText = plan(false, false);
  inputs.onReplanText = plan(false, true);
  inputs.onRecoverText = plan(true, false);
}

}  // namespace korvel
