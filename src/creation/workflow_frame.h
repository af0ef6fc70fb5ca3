#pragma once
// The workflow page's frame as decisions: why a control is disabled, which one floating notice
// stands above the content, and where the stage content sits. The page's view binds to these.

#include "base/json.h"
#include "creation/creation_setup.h"

#include <QString>

namespace korvel {

// Why a workflow control is disabled: the busy action, the shot plan, more photos being
// planned, photos running, else the page's required fields.
QString controlReason(const CreationSetup& setup, bool busy, const QString& busyLabel);

// What the notice rule reads.
struct WorkflowNoticeInput {
  int stage = 0;
  Json project;  // null for none
  bool busy = false;
  QString busyLabel;
  QString error;
  bool routineError = false;        // the error is a routine connection notice
  bool backendUnavailable = false;  // the error offers "Retry" and "Connection settings"
  QString handOffStatus;            // the linked library's hand-off status, empty for none
  bool navigation = false;          // inside the navigation host
  bool catalogNoticeVisible = true;
  bool connected = false;
};

enum class WorkflowNoticeKind { none, error, progress, catalog };

struct WorkflowNotice {
  WorkflowNoticeKind kind = WorkflowNoticeKind::none;
  QString text;      // error text, progress line, catalog title
  QString subtitle;  // catalog only
  bool ready = false;  // the catalog's check mark (else the offline mark)
  bool retry = false;  // "Retry" and "Connection settings"
  int duration = -1;   // milliseconds, -1 until dismissed
  // A different key shows a new notice.
  QString key;
};

WorkflowNotice workflowNotice(const WorkflowNoticeInput& in);

// "Generating photos · c of n ready" while slides of the open project run, else empty.
QString generatingLine(const Json& project);
// Any slide queued or running.
bool slidesActive(const Json& project);

// Where the stage content sits.
struct WorkflowContentFrame {
  double sideMargin = 20;
  bool pinnedTitle = false;  // the review's title stands above the scroll view
  bool snap = false;         // section snapping of the review
  QString scrollKey;
};
// horizontalReview: the review's horizontal layout; slides: the open project's slide count.
WorkflowContentFrame workflowContentFrame(int stage, const QString& projectId, double width, bool compact,
                                          bool horizontalReview, int slides);

}  // namespace korvel
