#pragma once
// The workflow page's bottom area as descriptors: for each stage the primary control, the hint
// line, the way back and the "Text & arrows" control, with their enabling rules and reasons, the
// review's remaining-photos line, where the controls stand and where the discovery island goes.
// A pure function of one input; the page's view draws what it gives.

#include "base/json.h"
#include "creation/creation_setup.h"
#include "views/korvel_action_label.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace korvel {

// What a control does when pressed; the page's port runs it.
enum class WorkflowAction {
  nextScene,          // the scene stage's forward step
  confirmProduct,     // confirms the product and goes on
  createProject,      // the create request
  planScenarios,      // the open project's shot plan (force)
  queue,              // generation of the remaining slides (slideIds)
  exportImages,       // the review's export
  resetWorkflow,      // "New project"
  backToPreviousPage, // "Back"
  openOverlayKorvel,  // "Text & arrows"
  openDetail,         // the discovery island's continue (url)
};

struct WorkflowControl {
  QString label;
  WorkflowAction action = WorkflowAction::backToPreviousPage;
  bool enabled = true;
  QString reason;             // shown while disabled
  bool spinner = false;       // the busy "Please wait…" stand-in
  bool forwardArrow = false;
  bool outlined = false;
  QString requestPath;        // the label names where this job runs (`actionLabel`)
  bool reviewLabel = false;   // drawn as the review's action label
  bool force = false;         // planScenarios
  QStringList slideIds;       // queue
  QString url;                // openDetail
};

enum class BottomPlacement {
  none,        // no bar at all
  bar,         // the plain bottom bar (no navigation host)
  actionsBar,  // "workflow-actions" (product-first stages 1 and 2 in the host)
  dock,        // the creation navigation dock
};

enum class IslandPlace {
  none,       // no island on this stage
  hidden,     // the keyboard is up: nothing at all
  dockEmpty,  // the keyboard is up: the dock with an empty 60-high child
  dock,       // the island inside the dock
  bar,        // "desktop-discover-island" with its own Back
};

struct BottomControlsInput {
  const CreationSetup* setup = nullptr;  // stage, scene, custom text, product, project, …
  bool busy = false;
  QString busyLabel = QStringLiteral("Working…");
  bool productFirstLayout = false;  // the account's layout setting
  bool navigation = false;          // inside the navigation host
  bool compact = false;
  double keyboardInset = 0;
  bool inProcessHandler = false;    // the client answers in process
  // Where a request path's job runs.
  ActionDestinationResolver destination;
};

struct BottomControls {
  std::optional<WorkflowControl> primary, back, textArrows;
  QString hint;
  // The remaining-photos line of the review (empty for none) and its tooltip.
  QString remaining, remainingDetail;
  BottomPlacement placement = BottomPlacement::none;
  // The bar's hint line above the row (compact layouts).
  bool hintAbove = false;
  // The hint filling the row (wide bars).
  bool hintInRow = false;
  // The bar's row: a "Back" icon button and "Text & arrows" beside the primary, equal widths.
  bool iconBackPair = false;
  IslandPlace island = IslandPlace::none;
  // The island's continue ("Loading product and variants…" around the detail); none while busy.
  std::optional<WorkflowControl> islandContinue;
  std::optional<WorkflowControl> islandBack;  // the island bar's "Back"
};

inline const QString kDraftSavedLine = QStringLiteral("Your draft is saved on this device");
inline const QString kLoadingProduct = QStringLiteral("Loading product and variants…");

BottomControls bottomControls(const BottomControlsInput& in);

}  // namespace korvel
