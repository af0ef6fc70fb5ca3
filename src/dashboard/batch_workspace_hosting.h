#pragma once
// The dashboard's side of the batch workspace: the inputs it hands the workspace, one value each,
// and the two operations with logic of their own, the photo approval of a batch project and the
// start, restart or check of its Text & Arrows plan. Both capture the connection (client, image
// cache scope, batch queue scope) before their first wait and compare it after each one.

#include "base/json.h"
#include "base/task.h"
#include "batches/batch_workspace.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class KorvelApi;

inline const QString kLibraryChangedApproval =
    QStringLiteral("The library changed. Reopen the batch before approving photos.");

// What the hosting reaches of the dashboard, the home and the Text & Arrows services.
class BatchHostingPort {
 public:
  virtual ~BatchHostingPort() = default;
  // The current configuration's client and task service (by identity).
  virtual std::shared_ptr<KorvelApi> api() const = 0;
  virtual const void* overlayTasks() const = 0;
  virtual std::string batchQueueScope() const = 0;
  virtual bool shown() const = 0;
  // The shown copy of a project, none when the list does not hold it.
  virtual std::optional<Json> shownProject(const std::string& projectId) const = 0;
  // Replaces the shown copy in one rebuild.
  virtual void replaceProject(Json project) = 0;
  virtual void scheduleRefresh() = 0;
  // The account's placement engine and whether a project already has a Text & Arrows task.
  virtual int placementEngine() const = 0;
  virtual bool hasTask(const std::string& projectId) const = 0;
  // The placement notes dialog; none when cancelled.
  virtual Task<std::optional<QString>> placementNotes(std::int64_t photoCount) = 0;
  // Starts, restarts or recovers the batch project's plan.
  virtual Task<> planBatchReviewText(std::shared_ptr<KorvelApi> api, Json project, std::optional<std::string> notes,
                                     bool recoverOnly, bool replace) = 0;
  // One photo of the library, by "/" and its asset path.
  virtual Task<QByteArray> readPhoto(std::shared_ptr<KorvelApi> api, std::string path) = 0;
};

// Saves the approval of a batch project's photos ([slide id, asset] pairs); fails with an
// `ApiException`. Outside the cloud every photo is read first.
Task<> saveBatchPhotoApproval(std::shared_ptr<BatchHostingPort> port, Json project, Json photos);
Task<> handleBatchPlan(std::shared_ptr<BatchHostingPort> port, Json project, bool recoverOnly = false,
                       bool replace = false);

// The three text-plan inputs and the approval over the port.
void bindBatchHosting(BatchWorkspaceInputs& inputs, std::shared_ptr<BatchHostingPort> port);

}  // namespace korvel
