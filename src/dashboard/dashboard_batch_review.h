#pragma once
// The Batch section's review of the ready batch projects: the dashboard's side of the hosting port
// (its client, task service, queue scope and shown list), the review's actions bound to the
// dashboard's approval and plan handlers and to the home's open and export, and the review itself,
// fed again whenever the dashboard, the batch queue or the Text & Arrows tasks change.

#include "base/json.h"
#include "base/task.h"
#include "batches/batch_review.h"
#include "batches/batch_review_location.h"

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
};

class DashboardBatchReview final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* review READ reviewObject NOTIFY reviewChanged)

 public:
  DashboardBatchReview(DashboardModel* model, DashboardBatchReviewEnvironment environment, QObject* parent = nullptr);
  ~DashboardBatchReview() override;

  BatchReview* review() const { return review_; }
  QObject* reviewObject() const { return review_; }
  // Feeds the review the dashboard's current lists.
  void refresh();

 Q_SIGNALS:
  void reviewChanged();

 private:
  class Port;
  void listenToTasks();

  QPointer<DashboardModel> model_;
  DashboardBatchReviewEnvironment environment_;
  std::shared_ptr<Port> port_;
  std::shared_ptr<BatchReviewActions> actions_;
  std::shared_ptr<BatchReviewLocation> location_;
  BatchReview* review_ = nullptr;
  QPointer<OverlayTasks> tasks_;
  QMetaObject::Connection tasksConnection_;
  int queueListener_ = -1;
  std::shared_ptr<DashboardBatchQueue> queue_;
  // The place the review opened at, as the workspace hands it over at every build.
  std::optional<std::string> initialId_;
};

}  // namespace korvel
