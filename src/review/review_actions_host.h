#pragma once
// What the review's export, Text & Arrows opening, photo text editor and post text reach of the
// home: the open project record and the few home fields they read and set, the busy action,
// notices, the client and the services the home owns. The shell implements it over the home's
// state; tests use a fake.

#include "base/json.h"
#include "base/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class ExportHistory;
class ExportNavigator;
class KorvelApi;
class OverlayTasks;

// Where the user is: a long operation that waited ends quietly when this changed.
struct ReviewEntryContext {
  bool dashboard = true;
  int tab = 0;
  std::optional<QString> section;
  bool batchSection = false;
  int stage = 0;
  int generation = 0;  // raised whenever a project or a creation is opened
  QString lastRoute;   // the route observer's last route, empty without a navigation controller
  bool operator==(const ReviewEntryContext&) const = default;
};

// The dashboard view state that a batch export from the dashboard must find unchanged.
struct ReviewDashboardView {
  bool showing = true;
  int tab = 0;
  std::optional<QString> section;
  bool batchSection = false;
  bool operator==(const ReviewDashboardView&) const = default;
};

class ReviewActionsHost {
 public:
  virtual ~ReviewActionsHost() = default;

  // The open project record, null for none.
  virtual const Json& project() const = 0;
  // Replaces the open project record whole.
  virtual void replaceProject(Json record) = 0;
  // Hands a re-read record to the open project's milestone listeners.
  virtual void recordProjectMilestones(const Json& record) = 0;
  virtual void requestNetworkSync() = 0;

  // Shown and not disposed.
  virtual bool mounted() const = 0;
  virtual bool busy() const = 0;
  // The text the last failed step left, empty for none.
  virtual QString visibleError() const = 0;
  virtual bool exporting() const = 0;
  virtual void setExporting(bool on) = 0;
  virtual ReviewEntryContext entryContext() const = 0;
  virtual ReviewDashboardView dashboardView() const = 0;

  // The busy-guarded user step: waits for the open project's approval writes first and runs
  // nothing when they could not be confirmed; a failure becomes the visible error.
  virtual Task<> action(QString label, std::function<Task<>()> body) = 0;
  // The export's action: as action, with exporting set in the same change as busy and ended in
  // the same change as busy (the views follow one change, not two), unless `goesOn` says the
  // export goes on after the action (its caller ends it then).
  virtual Task<> exportAction(QString label, std::function<Task<>()> body, std::function<bool()> goesOn) = 0;
  // An information toast while the home is shown.
  virtual void notice(const QString& message) = 0;

  // The home's client; never null while the home is mounted.
  virtual std::shared_ptr<KorvelApi> api() const = 0;
  // The workspace id of the client, else <base>|<fingerprint>.
  virtual QString draftWorkspace() const = 0;
  // False when not every approval of the project was saved on the present connection.
  virtual Task<bool> flushApprovals(std::string projectId) = 0;
  // The home's Text & Arrows task service, null until it is made.
  virtual OverlayTasks* overlayTasks() const = 0;
  // The project's Text & Arrows task is active.
  virtual bool overlayTaskActive(const std::string& projectId) const = 0;
  // The image source of an asset path.
  virtual QString photoView(const std::string& asset) const = 0;
  // The account's editor choice: the TikTok-style editor instead of the classic one.
  virtual bool tiktokEditor() const { return false; }
  // The navigator the review pushes its routes on.
  virtual ExportNavigator* navigator() const = 0;
  // The home's export library, opened on first use and kept.
  virtual Task<std::shared_ptr<ExportHistory>> exportLibrary() = 0;
};

}  // namespace korvel
