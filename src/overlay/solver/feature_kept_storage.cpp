#include "overlay/solver/feature_kept_storage.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdint>

namespace korvel::feature_solver {

namespace {

// A slideshow's fits run one after another with other work between them; storage goes only
// once the thread's solver work has stopped for longer than that.
constexpr int kIdleReleaseMilliseconds = 5'000;

struct ThreadKept {
  int runs = 0;
  // Moves on with every run that starts, so a release armed before it does nothing.
  std::uint64_t generation = 0;
  std::vector<void (*)()> releases;
};

ThreadKept& threadKept() {
  thread_local ThreadKept kept;
  return kept;
}

void releaseAll(ThreadKept& kept) {
  for (void (*release)() : kept.releases) release();
  kept.releases.clear();
}

}  // namespace

KeptStorageRun::KeptStorageRun() {
  ThreadKept& kept = threadKept();
  ++kept.runs;
  ++kept.generation;
}

KeptStorageRun::~KeptStorageRun() {
  ThreadKept& kept = threadKept();
  if (--kept.runs > 0 || kept.releases.empty()) return;
  // Without an event loop on this thread the storage stays until the thread ends.
  if (QCoreApplication::instance() == nullptr || QAbstractEventDispatcher::instance() == nullptr) return;
  const std::uint64_t generation = kept.generation;
  QTimer::singleShot(kIdleReleaseMilliseconds, Qt::CoarseTimer, [generation] {
    ThreadKept& now = threadKept();
    if (now.runs == 0 && now.generation == generation) releaseAll(now);
  });
}

namespace kept_detail {

void noteKept(void (*release)()) {
  ThreadKept& kept = threadKept();
  if (std::find(kept.releases.begin(), kept.releases.end(), release) == kept.releases.end())
    kept.releases.push_back(release);
}

}  // namespace kept_detail

}  // namespace korvel::feature_solver
