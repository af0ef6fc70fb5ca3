#pragma once
// The background renderer of edited photos: while the user edits a photo's callouts it renders
// the photo with them once the user has paused (and the work budget allows), and keeps the last
// few results, so that an export of an edited photo usually finds its image ready.

#include "base/clock.h"
#include "base/task.h"
#include "overlay/model/photo_callout.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

class KorvelWorkBudget;
template <typename T>
class SharedOperation;

class OverlayRenderPreparation {
 public:
  using RenderFunction = std::function<Task<QByteArray>(QByteArray photo, std::vector<PhotoCallout> callouts)>;
  // Completes true when the work may start; asks isCancelled while it waits.
  using WaitFunction = std::function<Task<bool>(std::function<bool()> isCancelled)>;
  using DigestFunction = std::function<Task<std::string>(QByteArray photo)>;

  struct Options {
    std::size_t maxCacheBytes = 33'554'432;
    std::size_t maxCacheEntries = 4;
    std::size_t maxSourceBytes = 16'777'216;
    Duration delay = std::chrono::milliseconds(900);
    // Defaults: renderPhotoCallouts, a background turn of the budget, korvelImageDigest.
    RenderFunction render;
    WaitFunction wait;
    DigestFunction digest;
    // The budget told of interactions and asked for the foreground flag; null means the process's.
    KorvelWorkBudget* budget = nullptr;
  };

  explicit OverlayRenderPreparation(Options options);
  OverlayRenderPreparation() : OverlayRenderPreparation(Options{}) {}
  ~OverlayRenderPreparation();
  OverlayRenderPreparation(const OverlayRenderPreparation&) = delete;
  OverlayRenderPreparation& operator=(const OverlayRenderPreparation&) = delete;

  // The one preparer of the process.
  static OverlayRenderPreparation& instance();

  // The photo with the callouts as PNG, from the cache when possible; equal requests running at
  // once share one render. Render failures reach the caller.
  Task<QByteArray> render(QByteArray photo, std::vector<PhotoCallout> callouts);
  // Asks for a background preparation of this photo and these callouts; a photo that does not
  // qualify (no callouts, too large, the application in the background) cancels instead.
  void schedule(QByteArray photo, std::vector<PhotoCallout> callouts);
  // The user just interacted: postpones the pending preparation.
  void interacted();
  void cancelPending();

  // The cached keys, oldest first, and their total size.
  std::vector<std::string> cachedKeys() const;
  std::size_t cachedBytes() const;
  std::size_t rendersInFlight() const;
  bool hasPending() const;
  bool running() const;

  // photo digest ":" compact JSON of the callouts.
  static Task<std::string> renderKey(DigestFunction digest, QByteArray photo, std::vector<PhotoCallout> callouts);

 private:
  struct State;
  struct Snapshot;
  static Task<QByteArray> renderKeyed(std::shared_ptr<State> state, std::string key, QByteArray photo,
                                      std::vector<PhotoCallout> callouts);
  static Task<QByteArray> renderAndCache(std::shared_ptr<State> state, std::string key, QByteArray photo,
                                         std::vector<PhotoCallout> callouts);
  static Task<> prepare(std::shared_ptr<State> state);
  static void startTimer(const std::shared_ptr<State>& state);
  static void interactedWith(const std::shared_ptr<State>& state);
  static void cancel(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace korvel
