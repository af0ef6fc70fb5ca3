#pragma once
// The Batch section's workspace as the dashboard hosts it: the dashboard's side of the hosting port
// (its client, task service, queue scope and shown list), the workspace's inputs bound to the
// dashboard's approval, plan, completion, pause and refresh and to the home's open and export, and
// the workspace itself, built again whenever the dashboard, the batch queue or the Text & Arrows
// tasks change while the Batch section is open.

#include "base/json.h"
#include "base/task.h"
#include "batches/batch_review.h"
#include "batches/batch_review_location.h"
#include "batches/batch_workspace.h"
#include "library/project_list.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace korvel {

class DashboardBatchQueue;
class DashboardModel;
class OverlayTasks;

// What the review needs from the home and the screen that the dashboard does not hold.
struct DashboardBatchReviewEnvironment {
  // The home's place for the client's library (one per image-cache scope).
  std::function<std::shared_ptr<BatchReviewLocation>()> location;
  std::function<Task<bool>(ReplanQuestion question)> confirm;
  std::function<ReviewSession()> session;
  // The placement notes dialog for a number of photos; none when cancelled.
  std::function<Task<std::optional<QString>>(std::int64_t photos)> placementNotes;
  std::function<int()> placementEngine;
  std::function<void(std::function<void()>)> nextFrame;
  // The workspace's dialogs (clear all, a new text plan) and the saved-versions sheet.
  std::function<Task<std::optional<int>>(CreationQuestion question)> ask;
  std::function<Task<std::optional<ProjectRef>>(ProjectList versions)> chooseVersion;
};

class DashboardBatchReview final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* review READ reviewObject NOTIFY reviewChanged)
  Q_PROPERTY(QObject* workspace READ workspaceObject CONSTANT)

 public:
  DashboardBatchReview(DashboardModel* model, DashboardBatchReviewEnvironment environment, QObject* parent = nullptr);
  ~DashboardBatchReview() override;

  BatchReview* review() const { return workspace_ ? workspace_->review() : nullptr; }
  QObject* reviewObject() const { return review(); }
  BatchWorkspace* workspace() const { return workspace_; }
  QObject* workspaceObject() const { return workspace_; }
  // The workspace, first brought up to date while the Batch section is open.
  BatchWorkspace* shownWorkspace();
  // Builds the workspace again from the dashboard's current lists; while the Batch section is
  // hidden it only notes that it is behind, and builds as the section comes into view.
  void refresh();
  BatchWorkspaceInputs inputs();

 Q_SIGNALS:
  void reviewChanged();

 private:
  class Port;
  void listenToTasks();
  // Builds the workspace unless this rebuild of the dashboard already built it.
  void follow();

  QPointer<DashboardModel> model_;
  DashboardBatchReviewEnvironment environment_;
  std::shared_ptr<Port> port_;
  BatchWorkspaceInputs bound_;  // the hosting's approval and plan handlers
  std::shared_ptr<BatchReviewLocation> location_;
  BatchWorkspace* workspace_ = nullptr;
  // The rebuild of the dashboard last built from.
  int builtAt_ = -1;
  QPointer<OverlayTasks> tasks_;
  QMetaObject::Connection tasksConnection_;
  int queueListener_ = -1;
  std::shared_ptr<DashboardBatchQueue> queue_;
  bool behind_ = false;
};

}  // namespace korvel
