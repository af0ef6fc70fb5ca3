#pragma once
// The application's one navigation state, shared by the bars, the back button, the connection
// badge and the screens. It mirrors the root route stack through its observer (every push, pop,
// removal and replacement), keeps per-route close handlers, editor bars and immersive marks,
// holds what the home shows (tab, section, creation, busy, unread, back history) and the
// connection header's status and attention, and performs the three navigation operations.
//
// How other screens use it:
// - Find it with KorvelNavigationScope (QML: the context property `navigation`; C++: the root view's
//   controller). Listen to `changed`; read `blocked`, `immersive`, `canGoBack`, `editor()`.
// - The home installs `onNavigate`, `onBackToPreviousPage` and `actionDestination` on every build
//   and, after the frame, calls `updateBackAvailability` and `update` (without `unread`).
// - The dashboard calls `update` after its frames while `tab()` is not 2, with its unread count:
//   the only source of the Inbox badge.
// - A screen that must be asked before its route closes calls `setCloseHandler` (route, owner,
//   handler) whenever its dependencies change and `removeCloseHandler` (route, owner) when it goes;
//   the handler saves, closes its own route and answers true once the route left the stack.
// - The classic photo editor calls `setEditorNavigation` and `setImmersive` and then
//   `routeChanged`; the creation dock uses the CreationNavigationPort side.
// - `select`, `back` and `closePages` are the operations; `closePages` answers true when only the
//   home is left.

#include "base/clock.h"
#include "base/task.h"
#include "linking/connection_attention.h"
#include "linking/connection_health.h"
#include "shell/route_stack.h"
#include "views/creation_dock.h"
#include "views/korvel_action_label.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

using RouteId = RouteHost::RouteId;

// The photo editor's bottom-bar model: a missing action is none.
struct KorvelEditorNavigation {
  std::function<void()> onPrevious, onNext, onToggleExpanded, onOpenTools;
  bool busy = false;
};

// Where AI work runs, as the header badge shows it.
struct KorvelConnectionStatus {
  QString label = QStringLiteral("Local");
  QString detail;
  bool operator==(const KorvelConnectionStatus&) const = default;
};

// ---- The attention of the connection header ----
// Turns the servers' health into the current attention; none when all is clear. Tests give fakes.
class ConnectionAttentionTrackerPort {
 public:
  virtual ~ConnectionAttentionTrackerPort() = default;
  virtual std::optional<ConnectionAttention> observe(const std::vector<ConnectionPeerHealth>& peers) = 0;
};
// The linked servers' tracker.
std::unique_ptr<ConnectionAttentionTrackerPort> connectionAttentionTracker();

inline constexpr int kAttentionPulseMs = 3000;

class KorvelNavigationController;

// Mirrors the root route stack, bottom first; the first route is the home page.
class KorvelRouteObserver {
 public:
  explicit KorvelRouteObserver(KorvelNavigationController& controller) : controller_(controller) {}
  const std::vector<RouteId>& routes() const { return routes_; }
  void pushed(RouteId route);
  void removed(RouteId route);
  void replaced(RouteId oldRoute, RouteId newRoute);

 private:
  friend class KorvelNavigationController;
  KorvelNavigationController& controller_;
  std::vector<RouteId> routes_;
};

class KorvelNavigationController final : public QObject, public CreationNavigationPort {
  Q_OBJECT
  Q_PROPERTY(int tab READ tab NOTIFY changed)
  Q_PROPERTY(int unread READ unread NOTIFY changed)
  Q_PROPERTY(QString section READ sectionText NOTIFY changed)
  Q_PROPERTY(bool creating READ creating NOTIFY changed)
  Q_PROPERTY(bool creationFocus READ creationFocus NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
  Q_PROPERTY(bool immersive READ immersive NOTIFY changed)
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
  Q_PROPERTY(bool popupOnTop READ popupOnTop NOTIFY changed)
  Q_PROPERTY(bool hasEditor READ hasEditor NOTIFY changed)
  Q_PROPERTY(bool editorBusy READ editorBusy NOTIFY changed)
  Q_PROPERTY(bool editorHasPrevious READ editorHasPrevious NOTIFY changed)
  Q_PROPERTY(bool editorHasNext READ editorHasNext NOTIFY changed)
  Q_PROPERTY(bool editorHasExpand READ editorHasExpand NOTIFY changed)
  Q_PROPERTY(bool editorHasTools READ editorHasTools NOTIFY changed)
  Q_PROPERTY(QString connectionLabel READ connectionLabel NOTIFY changed)
  Q_PROPERTY(QString connectionDetail READ connectionDetail NOTIFY changed)
  Q_PROPERTY(bool hasAttention READ hasAttention NOTIFY changed)
  Q_PROPERTY(QString attentionDetail READ attentionDetail NOTIFY changed)
  Q_PROPERTY(bool attentionPulse READ attentionPulse NOTIFY changed)

 public:
  // Runs a callback after the window's next frame (and asks for one).
  using AfterFrame = std::function<void(std::function<void()>)>;
  KorvelNavigationController(KorvelRouteStack& stack, Clock& clock, AfterFrame afterFrame,
                             std::unique_ptr<ConnectionAttentionTrackerPort> tracker = nullptr,
                             QObject* parent = nullptr);
  ~KorvelNavigationController() override;

  KorvelRouteObserver& observer() { return observer_; }
  KorvelRouteStack& stack() const { return stack_; }

  // ---- Installed by the home and its header ----
  std::function<Task<>(int tab, std::optional<QString> section)> onNavigate;
  std::function<Task<>()> onBackToPreviousPage;
  std::function<Task<>()> onOpenConnections;
  std::function<Task<>()> onRetryConnections;
  std::function<KorvelActionDestination(const QString& path)> actionDestination;
  // Drops the keyboard focus; the host installs the window's.
  std::function<void()> dropFocus;

  // ---- Per route, written by the screens that own the routes ----
  void setCloseHandler(RouteId route, const void* owner, std::function<Task<bool>()> handler);
  // Only while the entry is still `owner`'s.
  void removeCloseHandler(RouteId route, const void* owner);
  bool hasCloseHandler(RouteId route) const { return closeHandlers_.count(route) > 0; }
  void setEditorNavigation(RouteId route, std::optional<KorvelEditorNavigation> navigation);
  void setImmersive(RouteId route, bool immersive);
  bool immersiveMarked(RouteId route) const { return immersiveRoutes_.count(route) > 0; }
  bool hasEditorNavigation(RouteId route) const { return editorNavigations_.count(route) > 0; }

  // ---- What the home shows ----
  int tab() const { return tab_; }
  int unread() const { return unread_; }
  std::optional<QString> section() const { return section_; }
  QString sectionText() const { return section_.value_or(QString()); }
  bool creating() const { return creating_; }
  bool creationFocus() const { return creationFocus_; }
  bool busy() const { return busy_; }
  bool navigating() const { return navigating_; }
  bool disposed() const { return disposed_; }
  bool historyCanGoBack() const { return historyCanGoBack_; }

  void update(bool creating, bool busy, std::optional<QString> section, int tab, bool creationFocus = false,
              std::optional<int> unread = std::nullopt);
  void updateBackAvailability(bool canGoBack);
  // Notifies every listener after the current frame, unless disposed by then.
  void routeChanged();

  // ---- Answers ----
  bool blocked() const override;
  bool immersive() const;
  bool canGoBack() const;
  bool popupOnTop() const;
  const KorvelEditorNavigation* editor() const;
  bool hasEditor() const { return editor() != nullptr; }
  bool editorBusy() const { return editor() && editor()->busy; }
  bool editorHasPrevious() const { return editor() && editor()->onPrevious; }
  bool editorHasNext() const { return editor() && editor()->onNext; }
  bool editorHasExpand() const { return editor() && editor()->onToggleExpanded; }
  bool editorHasTools() const { return editor() && editor()->onOpenTools; }
  // Any route is a creation page (the host lets the creation own the screen).
  bool creationPageOnStack() const;
  bool onlyHome() const { return observer_.routes().size() < 2; }
  // Only the home, or the home with dialogs and sheets over it: a popup leaves the page under it
  // laid out as it was.
  bool onlyHomePage() const;

  // ---- Operations ----
  Task<> select(int index, std::optional<QString> section);
  Task<> back();
  Task<bool> closePages();
  bool closeCreationMenu();
  Q_INVOKABLE void selectTab(int index, const QString& section = {});
  Q_INVOKABLE void goBack();
  // Esc over a sheet or dialog: closes it unless it refuses back; nothing when a page is on top.
  Q_INVOKABLE void dismissPopup();
  Q_INVOKABLE void editorAction(const QString& label);

  // ---- CreationNavigationPort ----
  int currentTab() const override { return tab_; }
  int unreadCount() const override { return unread_; }
  void select(int tab) override;
  void setCreationDockMounted(const void* token, bool mounted) override;
  void setCreationDockSettled(const void* token, bool settled) override;
  bool hasSettledCreationDock() const override { return !settledCreationDocks_.empty(); }
  bool hasActiveOtherCreationDock() const override { return mountedCreationDocks_.size() > 1; }
  void setCloseCreationMenu(std::function<void()> close) override { onCloseCreationMenu_ = std::move(close); }

  // ---- Connection header ----
  const KorvelConnectionStatus& status() const { return status_; }
  QString connectionLabel() const { return status_.label; }
  QString connectionDetail() const { return status_.detail; }
  const std::optional<ConnectionAttention>& attention() const { return attention_; }
  bool hasAttention() const { return attention_.has_value(); }
  QString attentionDetail() const { return attention_ ? attention_->detail() : QString(); }
  QString attentionKey() const { return attention_ ? attention_->key() : QString(); }
  bool attentionPulse() const { return pulse_; }
  void updateConnection(const QString& label, const QString& detail);
  void updateConnectionHealth(const std::vector<ConnectionPeerHealth>& peers);

  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  friend class KorvelRouteObserver;
  void notify();
  void forget(RouteId route, bool all);
  std::optional<RouteId> top() const;

  KorvelRouteStack& stack_;
  Clock& clock_;
  AfterFrame afterFrame_;
  KorvelRouteObserver observer_;
  std::unique_ptr<ConnectionAttentionTrackerPort> tracker_;
  struct Handler {
    const void* owner;
    std::function<Task<bool>()> run;
  };
  std::map<RouteId, Handler> closeHandlers_;
  std::map<RouteId, KorvelEditorNavigation> editorNavigations_;
  std::set<RouteId> immersiveRoutes_;
  std::set<const void*> mountedCreationDocks_, settledCreationDocks_;
  std::function<void()> onCloseCreationMenu_;
  bool historyCanGoBack_ = false;
  KorvelConnectionStatus status_;
  std::optional<ConnectionAttention> attention_;
  bool pulse_ = false;
  std::optional<QString> pulsedKey_;
  std::unique_ptr<Timer> pulseTimer_;
  int tab_ = 0;
  int unread_ = 0;
  std::optional<QString> section_;
  bool creationFocus_ = false;
  bool creating_ = false;
  bool busy_ = false;
  bool navigating_ = false;
  bool disposed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Route kinds of the navigation: an immersive dialog (bars hidden while anywhere on the stack)
// and a full-window creation page that lets the creation own the screen.
RouteOptions immersiveDialogRoute(bool barrierDismissible, std::string name = {});
RouteOptions creationPageRoute(bool fade, std::string name = {});

}  // namespace korvel
