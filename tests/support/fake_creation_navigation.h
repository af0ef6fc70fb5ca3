#pragma once
// The navigation controller's creation-dock side, for the dock's tests.

#include "views/creation_dock.h"

#include <functional>
#include <set>
#include <vector>

namespace korvel::testing {

// The navigation controller's dock registry, as a test sees it.
class FakeNavigation : public CreationNavigationPort {
 public:
  bool blocked() const override { return isBlocked; }
  int currentTab() const override { return tab; }
  int unreadCount() const override { return unread; }
  void select(int t) override { selected.push_back(t); }
  void setCreationDockMounted(const void* token, bool mounted) override {
    if (mounted) {
      mountedDocks.insert(token);
    } else {
      mountedDocks.erase(token);
      settledDocks.erase(token);
    }
  }
  void setCreationDockSettled(const void* token, bool settled) override {
    if (settled) {
      settledDocks.insert(token);
    } else {
      settledDocks.erase(token);
    }
  }
  bool hasSettledCreationDock() const override { return !settledDocks.empty(); }
  bool hasActiveOtherCreationDock() const override { return mountedDocks.size() > 1; }
  void setCloseCreationMenu(std::function<void()> close) override { closeMenu = std::move(close); }
  // The controller's back action: the dock's hook first.
  bool back() {
    if (closeMenu) {
      closeMenu();
      return true;
    }
    return false;
  }

  bool isBlocked = false;
  int tab = 2;
  int unread = 0;
  std::vector<int> selected;
  std::set<const void*> mountedDocks, settledDocks;
  std::function<void()> closeMenu;
};

}  // namespace korvel::testing
