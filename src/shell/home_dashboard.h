#pragma once
// The home's side of the dashboard: the configuration it hands over at each build (from its state,
// its connection and the calls that the navigation and creation screens own), its export library
// (opened once, then kept), and the slot that keeps one dashboard per (base, fingerprint, NAS flag)
// with a view-state store per image-cache scope.

#include "dashboard/dashboard_model.h"
#include "dashboard/dashboard_ports.h"
#include "dashboard/view_state_store.h"
#include "shell/home_build.h"

#include <QPointer>

#include <map>
#include <memory>

namespace korvel {

class ExportHistory;
class KorvelNavigationController;

// The navigation controller as the hosted dashboard reaches it; a controller that is gone answers
// tab 0 with no way back and ignores the rest.
class NavigationDashboardPort final : public DashboardNavigation {
 public:
  explicit NavigationDashboardPort(KorvelNavigationController* navigation);
  int currentTab() const override;
  bool canGoBack() const override;
  void back() override;
  void select(int tab, std::optional<QString> section) override;
  void update(bool creating, bool busy, std::optional<QString> section, int tab, int unread) override;

 private:
  QPointer<KorvelNavigationController> navigation_;
};

// The home's calls that other screens own; an unset call does nothing.
struct HomeDashboardCalls {
  std::function<Task<>(std::optional<QString> scene)> beginCreation;
  std::function<void()> resumeDraft;
  std::function<Task<>(Json project, std::optional<QString> target, bool openEditor)> openDashboardProject;
  std::function<Task<>(Json project)> exportBatchProject;
  std::function<void()> beginBatchCreation;
  std::function<Task<>(std::shared_ptr<BatchQueue> queue, std::function<void()> onQueued)> composeBatch;
  // Ends the start-up overlay once.
  std::function<void()> finishStartup;
  // The home's page-change callback.
  std::function<void(int tab, std::optional<QString> section)> pageChanged;
};

// The local export library of the home: the first call opens it, every later call (also one made
// while it opens) gets the same library.
class HomeExportLibrary {
 public:
  using Opener = std::function<Task<std::shared_ptr<ExportHistory>>()>;
  explicit HomeExportLibrary(Opener opener = {});
  Task<std::shared_ptr<ExportHistory>> open();

 private:
  static Task<std::shared_ptr<ExportHistory>> openOn(std::shared_ptr<HomeExportLibrary::Opener> opener,
                                                     std::shared_ptr<struct HomeExportLibraryState> state);
  std::shared_ptr<Opener> opener_;
  std::shared_ptr<struct HomeExportLibraryState> state_;
};

struct HomeDashboardParts {
  std::shared_ptr<DashboardBatchQueue> batchQueue;
  QPointer<OverlayTasks> overlayTasks;  // the home's task service
  std::shared_ptr<DashboardExportLedger> exportLedger;
  std::shared_ptr<HomeExportLibrary> exportLibrary;
  std::optional<QString> section;  // the remembered section
};

DashboardConfiguration homeDashboardConfiguration(HomeCore& home, HomeConnectionController& connection,
                                                  const HomeBuild& build, const HomeDashboardCalls& calls,
                                                  const HomeDashboardParts& parts);

class HomeDashboardSlot {
 public:
  ~HomeDashboardSlot();
  // The dashboard for `key`: the present one reconfigured, or, for another key, the old one
  // disposed and a new one made and shown.
  DashboardModel& present(const QString& key, DashboardConfiguration configuration, DashboardServices services);
  DashboardModel* dashboard() const { return model_.get(); }
  const QString& key() const { return key_; }
  // The store of one image-cache scope, kept while the home lives.
  std::shared_ptr<PreferenceStore> viewState(const std::string& scope);
  void dispose();

 private:
  QString key_;
  std::unique_ptr<DashboardModel> model_;
  std::map<std::string, std::shared_ptr<PreferenceStore>> stores_;
};

}  // namespace korvel
