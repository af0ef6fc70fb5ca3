/*
 * Works out what the bottom of the creation screen shows, from one setup and a few layout flags,
 * and changes nothing but the result it returns. A product selected in search is handled first and
 * returns early with the island alone. Otherwise the steps build on each other: the stage picks
 * the primary control, a busy state replaces it, the hint and the secondary controls follow, and
 * the placement comes last because it drops or swaps what its layout has no room for.
 */
#include "creation/bottom_controls.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "creation/creation_workflow.h"
#include "creation/product_choices.h"
#include "creation/workflow_frame.h"
#include "overlay/model/export_images.h"

namespace korvel {

namespace {

constexpr int kCustomSceneIndex = 6;

bool statusIs(const Json& value, std::string_view status) { return fieldIsText(value, "status", status); }

// Spaces alone count as blank. Text left over from a custom scene does not matter while another
// scene is selected.
bool blankCustom(const CreationSetup& s) { return s.scene == kCustomSceneIndex && s.customScene.trimmed().isEmpty(); }

QString photos(std::size_t n) { return n == 1 ? QStringLiteral("photo") : QStringLiteral("photos"); }

// The reason is kept only on a disabled control, so callers can pass one without checking first.
WorkflowControl control(QString label, WorkflowAction action, bool enabled, QString reason) {
  WorkflowControl c;
  c.label = std::move(label);
  c.action = action;
  c.enabled = enabled;
  if (!enabled) c.reason = std::move(reason);
  return c;
}

// The review's primary control for the open project and its remaining slides.
WorkflowControl reviewPrimary(const CreationSetup& s, const std::vector<const Json*>& remaining, bool busy,
                              const QString& reason) {
  const Json& project = s.project;
  const Json& plan = field(project, "scenario_plan");
  const bool planRunning = statusIs(plan, "running");
  const Json& slides = arr(field(project, "slides"));
  WorkflowControl c;
  if (remaining.empty()) {
    // Nothing remaining does not mean finished: slides with a status other than draft or failed
    // are not counted either. One exportable slide is enough to enable the control.
    bool exportable = false;
    for (const Json& slide : slides) exportable = exportable || canExportSlide(slide);
    c = control(QStringLiteral("Export images"), WorkflowAction::exportImages, !busy && exportable,
                busy ? reason : QStringLiteral("No finished photo is ready to export yet."));
  } else if (fieldIsTrue(project, "auto_scenarios") && !statusIs(plan, "complete")) {
    // Either sign of planning wins over a failed status, so a retry under way reads "Planning…"
    // and cannot be started twice.
    const bool planning = s.shotPlanning || planRunning;
    const QString label = planning                  ? QStringLiteral("Planning…")
                          : statusIs(plan, "failed") ? QStringLiteral("Retry plan")
                                                     : QStringLiteral("Plan shots");
    c = control(label, WorkflowAction::planScenarios, !busy && !planning && !slidesActive(project), reason);
    for (const Json& slide : slides) {
      const Json& asset = field(slide, "asset");
      // Looks at all slides, not just the remaining ones: a single slide with a non-empty asset
      // sets `force`. The type test must come first, as `get_ref` throws on a value that is not a
      // string.
      c.force = c.force || (asset.is_string() && !asset.get_ref<const std::string&>().empty());
    }
  } else {
    QString label;
    if (fieldIsTrue(project, "demo")) {
      label = QStringLiteral("Create demo");
    } else {
      bool allFailed = true;
      // `remaining` is not empty here, so `allFailed` rests on real slides. Three failed slides
      // give "Retry photos", one gives "Retry photo", and two failed with one draft give "Create
      // photos".
      for (const Json* slide : remaining) allFailed = allFailed && statusIs(*slide, "failed");
      label = (allFailed ? QStringLiteral("Retry ") : QStringLiteral("Create ")) + photos(remaining.size());
    }
    // A running plan gets this far only when `auto_scenarios` is not true; the branch above takes
    // the others.
    c = control(label, WorkflowAction::queue, !busy && !planRunning, reason);
    for (const Json* slide : remaining) c.slideIds << QString::fromStdString(textForm(field(*slide, "id")));
  }
  c.reviewLabel = true;
  return c;
}

}  // namespace

BottomControls bottomControls(const BottomControlsInput& in) {
  // Static because `s` is a reference that may be bound to it when the input carries no setup.
  static const CreationSetup kNone;
  const CreationSetup& s = in.setup ? *in.setup : kNone;
  const QString reason = controlReason(s, in.busy, in.busyLabel);
  // A shared product changes the wording and the stage order, but not the layout: the island and
  // the placement test `productFirstLayout` alone.
  const bool productFirst = in.productFirstLayout || s.fromSharedProduct;
  const bool hasProduct = !s.product.is_null();
  const bool hasProject = s.project.is_object();
  // An empty value at the product stage means the user may go on; it both enables the primary
  // control and selects the hint.
  const std::optional<QString> productReason =
      s.stage == kProductStage ? productContinueReason(in.busy, in.busyLabel, s.product, s.variant) : std::nullopt;
  BottomControls out;

  // The review's remaining slides and their line.
  std::vector<const Json*> remaining;
  if (s.stage == kReviewStage && hasProject) {
    for (const Json& slide : arr(field(s.project, "slides")))
      if (statusIs(slide, "draft") || statusIs(slide, "failed")) remaining.push_back(&slide);
    if (!remaining.empty()) {
      const QString id = QString::fromStdString(textForm(field(s.project, "id")));
      const Json& plan = field(s.project, "scenario_plan");
      // The same test as in `reviewPrimary`. The two must agree, or the line would name the
      // destination of a request other than the one the button leads to.
      const bool needsPlan = fieldIsTrue(s.project, "auto_scenarios") && !statusIs(plan, "complete");
      const QString path = QStringLiteral("/projects/") + id + (needsPlan ? "/scenarios/plan" : "/generate");
      const KorvelActionLabel where = actionLabel(QString(), path, in.destination);
      // Three slides read "3 photos remaining · ", followed by the destination's label when there
      // is one.
      out.remaining = QStringLiteral("%1 %2 remaining · ").arg(remaining.size()).arg(photos(remaining.size()));
      if (where.destination) {
        out.remaining += where.destination->label;
        out.remainingDetail = where.destination->detail;
      }
    }
  }

  // The discovery island stands in for the controls.
  if (s.stage == kSearchStage && !s.discoverSelection.is_null()) {
    // An open keyboard leaves no island: the dock stays in place but empty where there is one, and
    // elsewhere the island is hidden.
    if (in.keyboardInset > 0) {
      out.island = in.productFirstLayout || !in.navigation ? IslandPlace::hidden : IslandPlace::dockEmpty;
    } else {
      out.island = !in.productFirstLayout && in.navigation ? IslandPlace::dock : IslandPlace::bar;
    }
    if (!in.busy) {
      WorkflowControl next = control(kLoadingProduct, WorkflowAction::openDetail, true, {});
      next.url = QString::fromStdString(textForm(field(s.discoverSelection, "url")));
      // Keeps the text form of a missing or non-string value from being passed on as a url.
      if (!field(s.discoverSelection, "url").is_string()) next.url.clear();
      out.islandContinue = next;
    }
    if (out.island == IslandPlace::bar) {
      // Only the bar gets a back control of its own.
      WorkflowControl back = control(QStringLiteral("Back"), WorkflowAction::backToPreviousPage, !in.busy, reason);
      back.outlined = true;
      out.islandBack = back;
    }
    out.placement = out.island == IslandPlace::dock || out.island == IslandPlace::dockEmpty ? BottomPlacement::dock
                                                                                             : BottomPlacement::none;
    return out;
  }

  // The primary control.
  switch (s.stage) {
    case kSceneStage: {
      // In the product-first order the product may already be chosen at this stage, so the next
      // step is the plan; without one the user is still sent to find it.
      const QString label = productFirst && hasProduct ? QStringLiteral("Plan photos") : QStringLiteral("Find a product");
      const bool blank = blankCustom(s);
      out.primary = control(label, WorkflowAction::nextScene, !in.busy && !blank,
                            in.busy ? reason : QStringLiteral("Describe your custom setting first."));
      out.primary->forwardArrow = true;
      break;
    }
    case kProductStage:
      out.primary = control(productFirst ? QStringLiteral("Choose a scene") : QStringLiteral("Plan photos"),
                            WorkflowAction::confirmProduct, !productReason, productReason.value_or(QString()));
      break;
    case kPlanStage:
      out.primary = control(s.creatingBatch ? QStringLiteral("Queue slideshow photos") : QStringLiteral("Create photo plan"),
                            WorkflowAction::createProject, !in.busy, reason);
      out.primary->requestPath = QStringLiteral("/projects");
      break;
    case kReviewStage:
      // Without a project object the review has no primary control, and so no spinner either.
      if (hasProject) out.primary = reviewPrimary(s, remaining, in.busy, reason);
      break;
    default:
      break;
  }
  if (in.busy && out.primary) {
    // A fresh control, not an edit of the old one: only the action carries over, so the arrow,
    // slide ids, request path and `force` are left behind.
    WorkflowControl wait = control(QStringLiteral("Please wait…"), out.primary->action, false, reason);
    wait.spinner = true;
    out.primary = wait;
  }

  // The hint line: by stage, then the blank custom scene, then the busy label.
  switch (s.stage) {
    case kSearchStage:
      out.hint = QStringLiteral("Reference photos come from product listings automatically.");
      break;
    case kProductStage:
      out.hint = productReason ? *productReason
                 : productFirst ? QStringLiteral("Choose a scene confirms the product and option shown above.")
                                : QStringLiteral("Plan photos confirms the product and option shown above.");
      break;
    case kPlanStage:
      // A count of 6 outside a batch reads "6 images · Save to prepare your AI shot plan."
      out.hint = QString::number(s.count) + (s.creatingBatch ? QStringLiteral(" images · queue these, then prepare another slideshow.")
                                                            : QStringLiteral(" images · Save to prepare your AI shot plan."));
      break;
    default:
      if (s.stage == kReviewStage && hasProject)
        out.hint = in.inProcessHandler ? QStringLiteral("Saved on this phone · 1080 × 1920 PNG")
                                       : QStringLiteral("Saved to your backend · 1080 × 1920 PNG");
      else
        out.hint = QStringLiteral("Designed around your product. Made for your story.");
  }
  // Limited to the scene stage, since the setup can still hold a blank custom scene later on. The
  // two lines below overwrite the stage's hint in turn, so the busy label wins over both.
  const bool blank = s.stage == kSceneStage && blankCustom(s);
  if (blank) out.hint = QStringLiteral("Describe your custom setting to continue.");
  if (in.busy) out.hint = in.busyLabel;

  // The way back and "Text & arrows".
  if (stagePosition(productFirst, s.stage) >= 1) {
    const bool review = s.stage == kReviewStage;
    out.back = control(review ? QStringLiteral("New project") : QStringLiteral("Back"),
                       review ? WorkflowAction::resetWorkflow : WorkflowAction::backToPreviousPage, !in.busy, reason);
    out.back->outlined = true;
  }
  if (s.stage == kReviewStage && hasProject) {
    bool exportable = false;
    for (const Json& slide : arr(field(s.project, "slides"))) exportable = exportable || canExportSlide(slide);
    // One finished slide is enough, so this can stand beside "Create photos" while other slides
    // remain.
    if (exportable) {
      out.textArrows = control(QStringLiteral("Text & arrows"), WorkflowAction::openOverlayKorvel, !in.busy, reason);
      out.textArrows->outlined = true;
    }
  }

  // Where they stand.
  const bool compactHint = in.compact && (in.busy || blank || (s.stage == kProductStage && productReason));
  if (!in.navigation) {
    out.placement = BottomPlacement::bar;
    out.hintAbove = compactHint;
    out.iconBackPair = out.textArrows && out.primary;
    // `hintAbove` needs a compact layout and this needs a roomy one, so they are never both set.
    // With the icon pair in a roomy layout neither is, even while busy.
    out.hintInRow = !in.compact && !out.iconBackPair;
    if (out.iconBackPair) {
      // The row's icon button takes the way back; it always steps back a page.
      out.back = control(QStringLiteral("Back"), WorkflowAction::backToPreviousPage, !in.busy, reason);
    }
  } else if (in.productFirstLayout && (s.stage == kSearchStage || s.stage == kProductStage)) {
    // The search stage has no primary control and so gets no bar, while the product stage always
    // has one.
    out.placement = out.primary ? BottomPlacement::actionsBar : BottomPlacement::none;
    out.hintAbove = out.primary && compactHint;
    out.hintInRow = out.primary && !in.compact;
    out.back.reset();
    out.textArrows.reset();
  } else {
    // The dock keeps the primary control and "Text & arrows", but neither the way back nor the
    // hint, not even the busy label.
    out.placement = BottomPlacement::dock;
    out.back.reset();
    out.hint.clear();
  }
  return out;
}

}  // namespace korvel
