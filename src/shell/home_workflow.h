#pragma once
// The workflow page's port over the App's home: the navigation host, the connection's state,
// Retry and the connection settings, where a job runs, the review's "Export images" and "Text &
// arrows" through the home's review actions, the create, plan and queue steps of the home's
// creation, and the actions whose owners are not built yet (the product detail), which log and do
// nothing until they land.

#include "creation/workflow_page.h"

#include <QPointer>
#include <functional>

namespace korvel {

class HomeConnectionController;
class KorvelHome;
class KorvelNavigationController;

struct HomeWorkflowContext {
  QPointer<KorvelHome> home;
  HomeConnectionController* connection = nullptr;
  KorvelNavigationController* navigation = nullptr;  // none outside the navigation host
  std::function<KorvelActionDestination(const QString& path)> destination;
  std::function<void()> backToPreviousPage;
  // Whether the review shows horizontally (its title then stands pinned above the scroll view).
  std::function<bool()> horizontalReview;
};

class HomeWorkflowPort final : public WorkflowPagePort {
 public:
  explicit HomeWorkflowPort(HomeWorkflowContext context) : context_(std::move(context)) {}

  bool navigation() const override { return context_.navigation != nullptr; }
  CreationNavigationPort* dockNavigation() const override;
  bool backendUnavailable() const override;
  bool routineNotice(const QString& text) const override;
  QString handOffStatus() const override;
  bool horizontalReview() const override;
  std::optional<KorvelActionDestination> destination(const QString& path) const override;
  void backToPreviousPage() override;
  void retryConnection() override;
  void openConnectionSettings() override;
  void runElsewhere(const WorkflowControl& control) override;

 private:
  HomeWorkflowContext context_;
};

// The home's export of the open project, as the review's own "Export images" and the workflow's
// run it; a failure it passes on is told as a notice.
void exportOpenProject(KorvelHome* home);

}  // namespace korvel
