#pragma once
// A fixture made once and kept for the rest of the run: the application deletes it as it ends,
// while its event loop still exists, and the fixture's temporary folders go with it.

#include <QCoreApplication>

#include <functional>
#include <vector>

namespace korvel::bench {

namespace kept_detail {

inline std::vector<std::function<void()>>& deletions() {
  static std::vector<std::function<void()>> all;
  return all;
}

// The last made goes first, as automatic objects do.
inline void deleteAll() {
  auto& all = deletions();
  while (!all.empty()) {
    std::function<void()> deletion = std::move(all.back());
    all.pop_back();
    deletion();
  }
}

}  // namespace kept_detail

// Keeps `made` until the application ends; returns it.
template <typename T>
T* keptForTheRun(T* made) {
  static const bool registered = [] {
    qAddPostRoutine(&kept_detail::deleteAll);
    return true;
  }();
  (void)registered;
  kept_detail::deletions().push_back([made] { delete made; });
  return made;
}

}  // namespace korvel::bench
