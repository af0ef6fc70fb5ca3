#pragma once
// What the workflow page reaches besides the creation: the navigation host, the connection's
// state and calls, where a job runs, and the owners of the actions that live outside
// src/creation/ (create, plan, queue, export, Text & Arrows, the product detail). The shell
// implements it; until an owner lands its call logs and does nothing.

#include "creation/bottom_controls.h"

#include <QString>

namespace korvel {

class CreationDraft;
class CreationHost;
class CreationScenes;
class CreationStarts;
class CreationNavigationPort;

class WorkflowPagePort {
 public:
  virtual ~WorkflowPagePort() = default;
  // Inside the navigation host (the dock, the "workflow-actions" bar, no catalog notice).
  virtual bool navigation() const = 0;
  // The navigation controller as the creation dock sees it; none outside the host.
  virtual CreationNavigationPort* dockNavigation() const = 0;
  virtual bool backendUnavailable() const = 0;
  virtual bool routineNotice(const QString& text) const = 0;
  // The linked library's hand-off status, empty for none.
  virtual QString handOffStatus() const = 0;
  // The review's horizontal layout.
  virtual bool horizontalReview() const = 0;
  virtual std::optional<KorvelActionDestination> destination(const QString& path) const = 0;
  virtual void backToPreviousPage() = 0;
  // "Retry": the busy action "Reconnecting…" around the connection check.
  virtual void retryConnection() = 0;
  virtual void openConnectionSettings() = 0;
  // The actions whose owners are outside the creation: createProject, planScenarios, queue,
  // exportImages, openOverlayKorvel and openDetail.
  virtual void runElsewhere(const WorkflowControl& control) = 0;
};

// Stage 2's confirmation: the product is confirmed, then a product-first setup goes to the scene
// stage and keeps its workflow draft, a scene-first one goes to the plan; the draft is saved.
void confirmProduct(CreationHost& host, CreationDraft& draft);

// Runs a pressed control: the creation's own steps here, the others through the port. A
// disabled control does nothing.
void runWorkflowControl(const WorkflowControl& control, CreationHost& host, CreationDraft& draft,
                        CreationScenes& scenes, CreationStarts& starts, WorkflowPagePort& port);

}  // namespace korvel
