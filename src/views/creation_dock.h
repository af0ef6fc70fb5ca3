#pragma once
// The creation pages' navigation dock (a round button that fans out a pill of the main tabs) and
// the expandable creation section. Motion and geometry are pure functions; the dock's state
// talks to the navigation controller through a narrow port.

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace korvel {

// The navigation controller as the dock sees it.
class CreationNavigationPort {
 public:
  virtual ~CreationNavigationPort() = default;
  virtual bool blocked() const = 0;
  virtual int currentTab() const = 0;
  virtual int unreadCount() const = 0;
  virtual void select(int tab) = 0;
  virtual void setCreationDockMounted(const void* token, bool mounted) = 0;
  virtual void setCreationDockSettled(const void* token, bool settled) = 0;
  virtual bool hasSettledCreationDock() const = 0;
  virtual bool hasActiveOtherCreationDock() const = 0;
  // The hook that the controller's back action calls first; empty clears it.
  virtual void setCloseCreationMenu(std::function<void()> close) = 0;
};

inline constexpr const char* kCreationDockBlockedReason = "Finish the current action before switching screens.";
inline constexpr int kDockEntranceMs = 720;
inline constexpr int kDockActionsRevealMs = 220;
inline constexpr int kDockFanOpenMs = 280;
inline constexpr int kDockFanCloseMs = 200;
inline constexpr double kDockCircleSize = 52;

struct CreationDestination {
  int tab;
  const char* label;
};
// The main tabs the pill offers; the creation tab (2) is not among them.
inline constexpr CreationDestination kCreationDestinations[] = {
    {0, "Home"}, {1, "Slideshows"}, {3, "Inbox"}, {4, "Profile"}};

// The Inbox badge: none below 1, the number below 100, else "99+".
QString unreadBadge(int unread);

double easeOutBack(double t);
double easeInOutCubic(double t);
double easeOutCubic(double t);

struct DockMotion {
  double circleScale = 1;
  double slide = 0;
  double reveal = 0;
  bool circleEnabled = false;
  double circleLeft = 0;
  double actionsShift = 0;
  double actionsOpacity = 0;
  bool actionsInteractive = false;
  bool operator==(const DockMotion&) const = default;
};
DockMotion dockMotion(double entrance, bool entranceCompleted, double actionsReveal, bool blocked, bool menuOpen,
                      double availableWidth);

struct PillGeometry {
  double width = 0;
  double left = 0;
  double bottom = 0;
};
// anchor: the circle's rectangle on screen, when laid out.
PillGeometry pillGeometry(double screenWidth, double screenHeight, double leftInset, double bottomInset,
                          std::optional<QRectF> anchor);

struct PillMotion {
  double scrimOpacity = 0;
  double width = 62;
  double closeRotation = -0.5;  // radians
  double slotsOpacity = 0;
  double slotsShift = 14;
  bool slotsShown = false;
};
PillMotion pillMotion(double fan, double fanWidth);

enum class DockIntro { Full, ActionsOnly, Instant };
DockIntro dockIntro(bool reduceMotion, bool hasSettledDock, bool hasOtherActiveDock);

// One dock's state over its page's lifetime. The view runs the animations it is asked for and
// reports their values back; the state decides.
class CreationDockState : public QObject {
  Q_OBJECT
 public:
  CreationDockState(CreationNavigationPort* controller, bool reduceMotion, QObject* parent = nullptr);
  ~CreationDockState() override;

  void setController(CreationNavigationPort* controller);
  // At the first dependency change: picks the intro and asks for its animations.
  void start();
  void setEntrance(double value, bool completed);
  void setActionsReveal(double value);
  void setFan(double value) { fan_ = value; }

  double entrance() const { return entrance_; }
  double actionsReveal() const { return actionsReveal_; }
  double fan() const { return fan_; }
  bool menuOpen() const { return menuOpen_; }
  bool closing() const { return closing_; }
  const PillGeometry& pill() const { return pill_; }
  DockMotion motion(double availableWidth) const;
  // A destination's look: selected, enabled and its badge.
  bool slotSelected(int tab) const;
  bool slotEnabled() const;
  QString slotBadge(int tab) const;

  void toggle(double screenWidth, double screenHeight, double leftInset, double bottomInset,
              std::optional<QRectF> circle);
  void close(bool immediate = false);
  // The view reports that the reverse fan ended (or could not run).
  void fanReversed();
  void tapDestination(int tab);
  // Back while the pill is open closes it and keeps the page; true when back was taken.
  bool handleBack();
  // The controller's state changed: a pill open while navigation became blocked closes after this frame.
  void navigationChanged();

 Q_SIGNALS:
  void runEntrance();
  void runActionsReveal();
  void runFanForward();
  void runFanReverse();
  void changed();

 private:
  void finishClose();
  CreationNavigationPort* controller_;
  bool reduceMotion_;
  bool started_ = false;
  bool mounted_ = true;
  double entrance_ = 0;
  bool entranceCompleted_ = false;
  double actionsReveal_ = 0;
  double fan_ = 0;
  bool menuOpen_ = false;
  bool closing_ = false;
  PillGeometry pill_;
};

// Per-page storage that the route owns; a section's open state survives rebuilds in it.
class PageStorage {
 public:
  std::optional<bool> read(const std::string& key) const;
  void write(const std::string& key, bool value) { values_[key] = value; }

 private:
  std::map<std::string, bool> values_;
};

class CreationSectionState : public QObject {
  Q_OBJECT
 public:
  CreationSectionState(PageStorage* storage, std::string id, bool expanded, QObject* parent = nullptr);
  std::string storageKey() const { return "creation-section-" + id_; }
  bool open() const { return open_; }
  // The user opened or closed the tile.
  void setOpen(bool open);
  // The host rebuilt the section: false → true opens it after this frame; true → false leaves it.
  void setExpanded(bool expanded);

 Q_SIGNALS:
  void openChanged(bool open);

 private:
  PageStorage* storage_;
  std::string id_;
  bool expanded_;
  bool open_;
};

}  // namespace korvel
