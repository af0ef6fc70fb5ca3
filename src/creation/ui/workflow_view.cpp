/*
 * Turns the creation's current state into the values a workflow page shows, and the page's presses
 * into calls on the creation or its port. attach stores the collaborators and ends in refresh,
 * which updates the step bar and the two page models, then emits changed() so that bindings read
 * again. The notice, the frame and the bottom controls are worked out from host and port at each
 * read instead of being stored. A press does the same, and so acts on the state of that moment.
 */
#include "creation/ui/workflow_view.h"

#include "base/canonical_json.h"
#include "creation/creation_host.h"
#include "creation/creation_starts.h"
#include "creation/workflow_page.h"
#include "views/ui/creation_dock_view.h"

#include <QLoggingCategory>

namespace korvel {

namespace {

Q_LOGGING_CATEGORY(lcWorkflow, "korvel.workflow")

QString placementName(BottomPlacement p) {
  switch (p) {
    case BottomPlacement::bar: return QStringLiteral("bar");
    // The word differs from the enumerator here: QML has to compare with "actions", not
    // "actionsBar".
    case BottomPlacement::actionsBar: return QStringLiteral("actions");
    case BottomPlacement::dock: return QStringLiteral("dock");
    case BottomPlacement::none: break;
  }
  return QStringLiteral("none");
}

QString islandName(IslandPlace p) {
  switch (p) {
    case IslandPlace::hidden: return QStringLiteral("hidden");
    case IslandPlace::dockEmpty: return QStringLiteral("dockEmpty");
    case IslandPlace::dock: return QStringLiteral("dock");
    case IslandPlace::bar: return QStringLiteral("bar");
    case IslandPlace::none: break;
  }
  return QStringLiteral("none");
}

QString noticeKindName(WorkflowNoticeKind k) {
  switch (k) {
    case WorkflowNoticeKind::error: return QStringLiteral("error");
    case WorkflowNoticeKind::progress: return QStringLiteral("progress");
    case WorkflowNoticeKind::catalog: return QStringLiteral("catalog");
    case WorkflowNoticeKind::none: break;
  }
  // No notice gives an empty kind, whereas the two functions above answer "none".
  return {};
}

}  // namespace

CreationWorkflowView::CreationWorkflowView(QObject* parent) : QObject(parent) {
  // The lambda reads starts_ at the time of the tap, so this one connection serves whatever a
  // later attach sets, and a tap before the first attach is ignored.
  connect(&steps_, &CreationStepsView::tapped, this, [this](int index) {
    if (starts_) starts_->tapStep(index);
  });
}

CreationWorkflowView::~CreationWorkflowView() = default;

CreationDockView* CreationWorkflowView::dock() const { return dock_.get(); }

void CreationWorkflowView::attach(CreationHost* host, CreationDraft* draft, CreationScenes* scenes,
                                  CreationStarts* starts, CreativePresets* presets, WorkflowPagePort* port) {
  host_ = host;
  draft_ = draft;
  scenes_ = scenes;
  starts_ = starts;
  port_ = port;
  scene_.attach(host, scenes, presets);
  // The storyboard copies the pointer at this point. A setRequests call made after attach
  // therefore does not reach it until the next attach.
  storyboard_.attach(host, requests_);
  // The previous dock goes first, so without a port, or with one that has no dock navigation,
  // dock() is null and not a leftover bound to the old port.
  dock_.reset();
  if (CreationNavigationPort* navigation = port ? port->dockNavigation() : nullptr)
    dock_ = std::make_unique<CreationDockView>(navigation, false);
  refresh();
}

void CreationWorkflowView::refresh() {
  if (host_) {
    const CreationSetup& s = host_->setup();
    steps_.setSteps(creationSteps(productFirstSetup(*host_), s.stage, host_->home().busy, !s.product.is_null()));
    if (!standIn().isEmpty() && loggedStandIn_ != s.stage) {
      loggedStandIn_ = s.stage;
      qCInfo(lcWorkflow) << "stage" << s.stage << "shows its stand-in:" << standIn();
    }
  }
  // The page models are CONSTANT properties, so this view's changed() does not make bindings
  // inside them read again; the storyboard's refresh emits a signal of its own for that.
  scene_.refresh();
  storyboard_.refresh();
  Q_EMIT changed();
}

int CreationWorkflowView::stage() const { return host_ ? host_->setup().stage : kSceneStage; }
QString CreationWorkflowView::title() const { return stageTitle(stage()); }

void CreationWorkflowView::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  Q_EMIT changed();
}

void CreationWorkflowView::setKeyboardInset(double inset) {
  // changed() makes bindings compute the notice, the frame and the bottom controls again, so a
  // repeated value is stopped here. setCompact does likewise.
  if (inset == keyboardInset_) return;
  keyboardInset_ = inset;
  Q_EMIT changed();
}

bool CreationWorkflowView::busy() const { return host_ && host_->home().busy; }
QString CreationWorkflowView::controlReason() const { return host_ ? host_->controlReason() : QString(); }

QString CreationWorkflowView::projectId() const {
  if (!host_ || !host_->setup().project.is_object()) return {};
  return QString::fromStdString(textForm(field(host_->setup().project, "id")));
}

WorkflowNotice CreationWorkflowView::currentNotice() const {
  if (!host_) return {};
  const CreationSetup& s = host_->setup();
  const CreationHomeFields h = host_->home();
  WorkflowNoticeInput in;
  in.stage = s.stage;
  in.project = s.project;
  in.busy = h.busy;
  in.busyLabel = h.busyLabel;
  in.error = h.error;
  in.connected = h.connected;
  in.catalogNoticeVisible = s.catalogNoticeVisible;
  if (port_) {
    // The port is asked about the error only when there is one; without a port the fields of this
    // block keep their defaults.
    in.routineError = !h.error.isEmpty() && port_->routineNotice(h.error);
    in.backendUnavailable = port_->backendUnavailable();
    in.handOffStatus = port_->handOffStatus();
    in.navigation = port_->navigation();
  }
  WorkflowNotice n = workflowNotice(in);
  // A closed progress notice is matched by its key, so progress under a different key still shows.
  // The second pass keeps the error, catalog and connection inputs, which lets one of those
  // notices take the free place.
  if (n.kind == WorkflowNoticeKind::progress && n.key == closedProgress_) {
    // Gone for this stage, project and busy flag: whatever it pushed aside comes back.
    in.busy = false;
    in.project = Json();
    n = workflowNotice(in);
  }
  return n;
}

QVariantMap CreationWorkflowView::notice() const {
  const WorkflowNotice n = currentNotice();
  return {{"kind", noticeKindName(n.kind)}, {"text", n.text},      {"subtitle", n.subtitle},
          {"ready", n.ready},               {"retry", n.retry},    {"duration", n.duration},
          {"key", n.key}};
}

WorkflowContentFrame CreationWorkflowView::frame(double width) const {
  const int slides = host_ ? int(arr(field(host_->setup().project, "slides")).size()) : 0;
  // The frame depends on the project too: its id and its number of slides go in along with stage,
  // width and layout.
  return workflowContentFrame(stage(), projectId(), width, compact_, port_ && port_->horizontalReview(), slides);
}

// These three getters have no page width and pass 0, so they hold only as long as
// workflowContentFrame does not derive these fields from the width. sideMargin is the one that
// passes a real width.
QString CreationWorkflowView::scrollKey() const { return frame(0).scrollKey; }
bool CreationWorkflowView::snap() const { return frame(0).snap; }
bool CreationWorkflowView::pinnedTitle() const { return frame(0).pinnedTitle; }
double CreationWorkflowView::sideMargin(double width) const { return frame(width).sideMargin; }

QString CreationWorkflowView::standIn() const {
  switch (stage()) {
    case kSearchStage: return QStringLiteral("Product search");
    case kProductStage: return QStringLiteral("Product details");
  }
  return {};
}

BottomControls CreationWorkflowView::controls() const {
  if (!host_) return {};
  const CreationHomeFields h = host_->home();
  BottomControlsInput in;
  in.setup = &host_->setup();
  in.busy = h.busy;
  in.busyLabel = h.busyLabel;
  in.productFirstLayout = host_->productFirstLayout();
  in.navigation = port_ && port_->navigation();
  in.compact = compact_;
  in.keyboardInset = keyboardInset_;
  in.inProcessHandler = host_->inProcessHandler();
  // The callback captures a copy of the port pointer instead of this, and has to cope with null
  // because controls() also runs without a port.
  WorkflowPagePort* port = port_;
  in.destination = [port](const QString& path) -> std::optional<KorvelActionDestination> {
    return port ? port->destination(path) : std::nullopt;
  };
  return bottomControls(in);
}

QVariantMap CreationWorkflowView::controlMap(const std::optional<WorkflowControl>& c) const {
  if (!c) return {};
  QVariantMap m{{"label", c->label},           {"enabled", c->enabled},     {"reason", c->reason},
                {"spinner", c->spinner},       {"forwardArrow", c->forwardArrow},
                {"outlined", c->outlined},     {"reviewLabel", c->reviewLabel}};
  // The destination keys are added only for a control that sends a request and whose path the port
  // can resolve. In other cases they are absent from the map, not empty. The port is known to be
  // set here, so the callback needs no null test.
  if (!c->requestPath.isEmpty() && port_) {
    WorkflowPagePort* port = port_;
    const KorvelActionLabel label = actionLabel(c->label, c->requestPath, [port](const QString& path) {
      return port->destination(path);
    });
    if (label.destination) {
      m.insert("destination", label.destination->label);
      m.insert("destinationDetail", label.destination->detail);
    }
  }
  return m;
}

// The continue control of the island goes out as a mere flag, unlike the others, which go out as
// maps; its press still finds the full control through controls(). The draft line has text only
// with the "bar" placement.
QVariantMap CreationWorkflowView::bottom() const {
  const BottomControls b = controls();
  return {{"placement", placementName(b.placement)},
          {"primary", controlMap(b.primary)},
          {"back", controlMap(b.back)},
          {"textArrows", controlMap(b.textArrows)},
          {"hint", b.hint},
          {"hintAbove", b.hintAbove},
          {"hintInRow", b.hintInRow},
          {"iconBackPair", b.iconBackPair},
          {"remaining", b.remaining},
          {"remainingDetail", b.remainingDetail},
          {"island", islandName(b.island)},
          {"islandContinue", b.islandContinue.has_value()},
          {"islandBack", controlMap(b.islandBack)},
          {"draftLine", b.placement == BottomPlacement::bar ? kDraftSavedLine : QString()}};
}

void CreationWorkflowView::press(const QString& role) {
  // Only host and port are tested. The draft, scenes and starts are dereferenced below, so attach
  // must be given all of them whenever it is given a host and a port.
  if (!host_ || !port_) return;
  const BottomControls b = controls();
  // Points into the local b, which therefore has to live until the control has run. An unknown
  // role gives null, and a role whose control is absent at present gives an empty optional; both
  // end in the return below.
  const std::optional<WorkflowControl>* chosen = role == QLatin1String("primary")          ? &b.primary
                                                 : role == QLatin1String("back")           ? &b.back
                                                 : role == QLatin1String("textArrows")     ? &b.textArrows
                                                 : role == QLatin1String("islandContinue") ? &b.islandContinue
                                                 : role == QLatin1String("islandBack")     ? &b.islandBack
                                                                                           : nullptr;
  if (!chosen || !chosen->has_value()) return;
  runWorkflowControl(**chosen, *host_, *draft_, *scenes_, *starts_, *port_);
}

void CreationWorkflowView::noticeClosed(const QString& key) {
  if (!host_) return;
  const WorkflowNotice n = currentNotice();
  if (n.key != key) return;  // an older notice, already replaced
  switch (n.kind) {
    case WorkflowNoticeKind::error:
      // Errors and the catalog notice come from the home's state, so closing them changes that
      // state.
      host_->changeState([](CreationSetup&, CreationHomeFields& h) { h.error.clear(); });
      break;
    case WorkflowNoticeKind::catalog:
      host_->changeState([](CreationSetup& s, CreationHomeFields&) { s.catalogNoticeVisible = false; });
      break;
    case WorkflowNoticeKind::progress:
      // Progress follows from the running work and cannot be cleared in the home, so its key is
      // kept and currentNotice passes over it.
      closedProgress_ = key;
      break;
    case WorkflowNoticeKind::none:
      return;
  }
  refresh();
}

void CreationWorkflowView::retry() {
  // A press that arrives while work is running is dropped, not queued; openConnectionSettings
  // follows the same rule.
  if (port_ && !busy()) port_->retryConnection();
}

void CreationWorkflowView::openConnectionSettings() {
  if (port_ && !busy()) port_->openConnectionSettings();
}

}  // namespace korvel
