#include "shell/home_workflow.h"

#include "linking/connection_health.h"
#include "shell/connection_controller.h"
#include "shell/korvel_home.h"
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

Task<> checkConnection(HomeConnectionController* connection) {
  co_await connection->connection();
}

}  // namespace

CreationNavigationPort* HomeWorkflowPort::dockNavigation() const { return context_.navigation; }

bool HomeWorkflowPort::backendUnavailable() const { return context_.home && context_.home->backendUnavailable(); }

bool HomeWorkflowPort::routineNotice(const QString& text) const { return isRoutineConnectionNotice(text); }

// The linked library does not report a hand-off status yet.
QString HomeWorkflowPort::handOffStatus() const { return {}; }

bool HomeWorkflowPort::horizontalReview() const { return context_.horizontalReview && context_.horizontalReview(); }

std::optional<KorvelActionDestination> HomeWorkflowPort::destination(const QString& path) const {
  if (!context_.destination) return std::nullopt;
  return context_.destination(path);
}

void HomeWorkflowPort::backToPreviousPage() {
  if (context_.backToPreviousPage) context_.backToPreviousPage();
}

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

void HomeWorkflowPort::runElsewhere(const WorkflowControl& control) {
  qCInfo(lcHomeWorkflow) << actionName(control.action) << "is not available in this build yet; nothing was started"
                         << control.slideIds << control.url;
}

}  // namespace korvel
