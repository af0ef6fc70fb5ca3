/*
 * Carries out the presses of the workflow page. A control is first checked for being usable, then
 * its action goes to the creation's own objects or out through the port. Confirming the product
 * changes the shared setup in the host first and saves the draft after it.
 */
#include "creation/workflow_page.h"

#include "creation/creation_draft.h"
#include "creation/creation_host.h"
#include "creation/creation_starts.h"
#include "creation/desktop_scene.h"
#include "creation/product_choices.h"

namespace korvel {

void confirmProduct(CreationHost& host, CreationDraft& draft) {
  const CreationHomeFields home = host.home();
  const CreationSetup& s = host.setup();
  // Checked again here, so a call at another stage, or with a reason still blocking the product,
  // changes nothing and saves nothing.
  if (s.stage != kProductStage || productContinueReason(home.busy, home.busyLabel, s.product, s.variant)) return;
  // Read before the change, so the branch rests on the setup as it was before confirmed and stage
  // are written.
  const bool productFirst = productFirstSetup(host);
  host.changeState([productFirst](CreationSetup& st, CreationHomeFields&) {
    st.confirmed = true;
    if (productFirst) {
      st.stage = kSceneStage;
      st.workflowDraftKept = true;
    } else {
      st.stage = kPlanStage;
    }
  });
  draft.saveDraft();
}

void runWorkflowControl(const WorkflowControl& control, CreationHost& host, CreationDraft& draft,
                        CreationScenes& scenes, CreationStarts& starts, WorkflowPagePort& port) {
  if (!control.enabled || control.spinner) return;
  switch (control.action) {
    case WorkflowAction::nextScene:
      scenes.nextScene();
      return;
    case WorkflowAction::confirmProduct:
      confirmProduct(host, draft);
      return;
    case WorkflowAction::resetWorkflow:
      starts.resetWorkflow();
      return;
    case WorkflowAction::backToPreviousPage:
      port.backToPreviousPage();
      return;
    // An action without a case above lands here, so a new one reaches the port until it gets its
    // own case.
    default:
      port.runElsewhere(control);
  }
}

}  // namespace korvel
