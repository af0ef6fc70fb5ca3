/*
 * Connects the workflow page to the home, the connection controller and the host's callbacks.
 * Questions from the page are answered from these, with an empty, false or missing value when the
 * owner is absent. Actions go to the owner that can run them: review steps to the review actions,
 * creation steps to the creation requests, and the rest to a log line. Review failures are caught
 * here, creation requests are started with their failures ignored, and a retry runs as a home
 * action.
 */
#include "shell/home_workflow.h"

#include "base/api_exception.h"
#include "linking/connection_health.h"
#include "shell/home_review_actions.h"
#include "shell/connection_controller.h"
#include "shell/korvel_home.h"
#include "shell/home_creation.h"
#include "base/task_failures.h"
#include "shell/korvel_navigation.h"

#include <QLoggingCategory>

namespace korvel {

namespace {

Q_LOGGING_CATEGORY(lcHomeWorkflow, "korvel.workflow")

const char* actionName(WorkflowAction action) {
  switch (action) {
    case WorkflowAction::createProject: return "createProject";
    case WorkflowAction::planScenarios: return "planScenarios";
    case WorkflowAction::queue: return "queue";
    case WorkflowAction::exportImages: return "export";
    case WorkflowAction::openOverlayKorvel: return "openOverlayKorvel";
    case WorkflowAction::openDetail: return "detail";
    default: return "other";
  }
}

// The pointer is a parameter, so it lives in the coroutine's own frame and does not depend on the
// lambda that started it. The check's result is dropped, because a home action takes a task
// without a value.
Task<> checkConnection(HomeConnectionController* connection) {
  co_await connection->connection();
}

// A failure that the review's entry passes on (its closing post text dialog) is told as a notice.
Task<> reviewEntry(QPointer<KorvelHome> home, Task<> entry) {
  try {
    co_await std::move(entry);
  } catch (const ApiException& e) {
    if (home) home->notice(QString::fromStdString(e.message()));
  } catch (const std::exception& e) {
    qCWarning(lcHomeWorkflow) << "the review's step failed:" << e.what();
  }
}

// Drops the export's bool so that reviewEntry can take it like any other step.
Task<> exported(Task<bool> exporting) { co_await std::move(exporting); }

}  // namespace

void exportOpenProject(KorvelHome* home) {
  HomeReviewActions* review = home ? home->reviewActions() : nullptr;
  if (review) reviewEntry(home, exported(review->export_()));
}

CreationNavigationPort* HomeWorkflowPort::dockNavigation() const { return context_.navigation; }

bool HomeWorkflowPort::backendUnavailable() const { return context_.home && context_.home->backendUnavailable(); }

bool HomeWorkflowPort::routineNotice(const QString& text) const { return isRoutineConnectionNotice(text); }

// Empty when no library is linked, so the page has no hand-off to describe.
QString HomeWorkflowPort::handOffStatus() const {
  auto linked = context_.connection ? context_.connection->linked() : nullptr;
  return linked ? linked->routeStatus() : QString();
}

bool HomeWorkflowPort::horizontalReview() const { return context_.horizontalReview && context_.horizontalReview(); }

std::optional<KorvelActionDestination> HomeWorkflowPort::destination(const QString& path) const {
  if (!context_.destination) return std::nullopt;
  return context_.destination(path);
}

void HomeWorkflowPort::backToPreviousPage() {
  if (context_.backToPreviousPage) context_.backToPreviousPage();
}

// Running through the home's action gives the retry the busy label and error display. A press
// while the home is busy is ignored there.
void HomeWorkflowPort::retryConnection() {
  KorvelHome* home = context_.home;
  HomeConnectionController* connection = context_.connection;
  if (!home || !connection) return;
  std::function<Task<>()> body = [connection]() { return checkConnection(connection); };
  home->action(QStringLiteral("Reconnecting…"), std::move(body));
}

void HomeWorkflowPort::openConnectionSettings() {
  if (context_.connection) context_.connection->settings();
}

// Each branch needs its owner: without review actions, an export falls through the creation switch
// to the log line at the end, and without a home every action does.
void HomeWorkflowPort::runElsewhere(const WorkflowControl& control) {
  KorvelHome* home = context_.home;
  HomeReviewActions* review = home ? home->reviewActions() : nullptr;
  if (review && control.action == WorkflowAction::exportImages) {
    exportOpenProject(home);
    return;
  }
  if (review && control.action == WorkflowAction::openOverlayKorvel) {
    reviewEntry(home, review->openOverlayKorvel());
    return;
  }
  HomeCreation* creation = home ? home->creation() : nullptr;
  if (creation) {
    switch (control.action) {
      case WorkflowAction::createProject:
        ignoringFailure(creation->requests().createProject());
        return;
      case WorkflowAction::planScenarios:
        ignoringFailure(creation->requests().planScenarios(control.force));
        return;
      case WorkflowAction::queue: {
        // The creation requests take standard strings, so the slide ids are converted to UTF-8 in
        // the order the control lists them.
        std::vector<std::string> ids;
        for (const QString& id : control.slideIds) ids.push_back(id.toStdString());
        ignoringFailure(creation->requests().queue(std::move(ids)));
        return;
      }
      default:
        break;
    }
  }
  qCInfo(lcHomeWorkflow) << actionName(control.action) << "is not available in this build yet; nothing was started"
                         << control.slideIds << control.url;
}

}  // namespace korvel
