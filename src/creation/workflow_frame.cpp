/*
 * Turns the creation's state into the words and measures that the workflow page shows: the reason
 * a control is locked, the single floating notice, and the margins of the stage content. The
 * functions are pure and keep nothing between calls, so a view can ask again after a change. Both
 * the reason and the notice are picked by early returns, which makes the order of the tests their
 * priority.
 */
#include "creation/workflow_frame.h"

#include "base/canonical_json.h"
#include "base/json_values.h"

#include <algorithm>

namespace korvel {

namespace {

bool statusIs(const Json& value, std::string_view status) { return fieldIsText(value, "status", status); }

}  // namespace

bool slidesActive(const Json& project) {
  for (const Json& slide : arr(field(project, "slides")))
    if (statusIs(slide, "queued") || statusIs(slide, "running")) return true;
  return false;
}

namespace {

// Photos are being made: one runs, or some wait in a queue that is not paused. A paused queue's
// waiting photos make nothing, and a "Generating photos" line over them would say otherwise.
bool photosInProgress(const Json& project) {
  const bool paused = truth(project, "queue_paused");
  for (const Json& slide : arr(field(project, "slides")))
    if (statusIs(slide, "running") || (!paused && statusIs(slide, "queued"))) return true;
  return false;
}

}  // namespace

// The first match wins, so a busy action hides a running plan, and a running plan hides active
// photos. Queued photos count here even when the queue is paused, unlike in photosInProgress: a
// paused queue gives no progress notice but still locks the setting.
QString controlReason(const CreationSetup& setup, bool busy, const QString& busyLabel) {
  if (busy) return busyLabel + QStringLiteral(" Please wait for this action to finish.");
  const Json& project = setup.project;
  if (setup.shotPlanning || statusIs(field(project, "scenario_plan"), "running"))
    return QStringLiteral("The shot plan is still being prepared. These controls unlock when planning finishes.");
  if (statusIs(field(project, "expansion"), "running")) return QStringLiteral("Additional photos are still being planned.");
  if (slidesActive(project)) return QStringLiteral("Wait for the active photos to finish before changing this setting.");
  return QStringLiteral("Complete the required fields shown on this page to enable this action.");
}

// Does not check that anything is running; workflowNotice does that before it calls. With five
// slides, two complete with an asset and one complete without, the line says "2 of 5 ready".
QString generatingLine(const Json& project) {
  const Json& slides = arr(field(project, "slides"));
  int ready = 0;
  for (const Json& slide : slides) {
    const Json& asset = field(slide, "asset");
    // The is_string test has to come before get_ref, which throws on a value of another type.
    if (statusIs(slide, "complete") && asset.is_string() && !asset.get_ref<const std::string&>().empty()) ++ready;
  }
  return QStringLiteral("Generating photos · %1 of %2 ready").arg(ready).arg(slides.size());
}

WorkflowNotice workflowNotice(const WorkflowNoticeInput& in) {
  WorkflowNotice n;
  // A routine error is passed over here and may give way to progress, but it still holds back the
  // catalog notice below, which requires an empty error.
  if (!in.error.isEmpty() && !in.routineError) {
    n.kind = WorkflowNoticeKind::error;
    n.text = in.error;
    n.retry = in.backendUnavailable;
    n.key = QStringLiteral("error:") + in.error;
    return n;
  }
  const bool reviewRunning = in.stage == kReviewStage && photosInProgress(in.project);
  if (in.busy || reviewRunning) {
    n.kind = WorkflowNoticeKind::progress;
    if (in.busy) {
      n.text = in.busyLabel;
      if (!in.handOffStatus.isEmpty()) n.text += QStringLiteral(" · ") + in.handOffStatus;
    } else {
      n.text = generatingLine(in.project);
    }
    n.duration = 8000;
    const std::string id = textForm(field(in.project, "id"));
    // The key leaves out the text, so a count that moves from 2 to 3 ready stays the same notice.
    // Stage 2 of project "abc" while busy gives "progress:2:abc:1".
    n.key = QStringLiteral("progress:%1:%2:%3")
                .arg(in.stage)
                .arg(in.project.is_object() ? QString::fromStdString(id) : QString())
                .arg(in.busy ? 1 : 0);
    return n;
  }
  if (!in.navigation && in.catalogNoticeVisible && in.error.isEmpty()) {
    n.kind = WorkflowNoticeKind::catalog;
    n.ready = in.connected;
    n.text = in.connected ? QStringLiteral("TikTok catalog ready") : QStringLiteral("Offline mode active");
    n.subtitle = in.connected ? QStringLiteral("Ready for 9:16 slides") : QStringLiteral("Demo projects stay available");
    n.duration = 8000;
    n.key = QStringLiteral("catalog");
  }
  return n;
}

WorkflowContentFrame workflowContentFrame(int stage, const QString& projectId, double width, bool compact,
                                          bool horizontalReview, int slides) {
  WorkflowContentFrame f;
  const double least = compact ? 20 : 40;
  // Stage and project both enter the key, so a scroll position stored under it is not shared
  // between stages or projects.
  f.scrollKey = QStringLiteral("workflow-scroll-%1-%2").arg(stage).arg(projectId);
  f.snap = stage == kReviewStage && horizontalReview;
  f.pinnedTitle = f.snap && slides > 0;
  // Centres a column of 1100: a width of 1400 leaves 150 on either side, while 1120 would leave 10
  // and falls back to the least margin of 40, or 20 when compact. A pinned title gives up the
  // column and uses the least margin at any width.
  f.sideMargin = f.pinnedTitle ? least : std::max(least, (width - 1100) / 2);
  return f;
}

}  // namespace korvel
