/*
 * Renders callouts onto a photo and keeps the resulting images in a bounded cache, so that a later
 * request for the same picture can be answered at once. A scheduled slide waits for a quiet period
 * on a timer, then for a turn from the work budget, and is then rendered through the same keyed
 * path as a direct call. Both routes share the cache and the table of running renders, so equal
 * requests join one render. Tasks hold the shared state themselves, and the timer refers to it
 * weakly.
 */
#include "overlay/model/overlay_render_preparation.h"

#include "runtime/json_codecs.h"
#include "base/shared_operation.h"
#include "runtime/work_budget.h"
#include "overlay/model/callout_painting.h"

namespace korvel {

// One scheduled slide, never changed after creation. Its address serves as its identity: a task
// compares it with the pending pointer to see whether its work is still wanted.
struct OverlayRenderPreparation::Snapshot {
  QByteArray photo;
  std::vector<PhotoCallout> callouts;
};

struct OverlayRenderPreparation::State {
  Options options;
  // A hit moves its entry to the back, so the front is the least recently used and the first to be
  // evicted.
  std::list<std::pair<std::string, QByteArray>> cache;  // oldest first
  // Must equal the sum of the image sizes in the cache; each insertion and eviction adjusts it.
  std::size_t cachedBytes = 0;
  std::map<std::string, std::shared_ptr<SharedOperation<QByteArray>>> inFlight;
  std::shared_ptr<const Snapshot> pending;
  // Stopped rather than destroyed when cancelled, since it may be cancelled from its own callback.
  std::unique_ptr<Timer> timer;
  // Kept only for comparison, to notice that the application clock is a different one than the
  // timer was made from.
  Clock* timerClock = nullptr;
  bool running = false;

  bool timerSet() const { return timer && timer->isActive(); }
  void stopTimer() {
    if (timer) timer->stop();
  }

  KorvelWorkBudget& budget() const { return options.budget ? *options.budget : KorvelWorkBudget::instance(); }
};

namespace {

// Keeps later edits to the caller's callouts from changing a picture whose key was built from the
// earlier values.
std::vector<PhotoCallout> privateCopies(const std::vector<PhotoCallout>& callouts) {
  std::vector<PhotoCallout> copies;
  copies.reserve(callouts.size());
  for (const PhotoCallout& callout : callouts) copies.push_back(callout.copy());
  return copies;
}

Task<bool> waitForTurn(KorvelWorkBudget* budget, std::function<bool()> isCancelled) {
  KorvelWorkBudget& gate = budget ? *budget : KorvelWorkBudget::instance();
  Task<bool> turn = gate.waitForBackgroundTurn({.allowBackground = false, .isCancelled = std::move(isCancelled)});
  const bool granted = co_await std::move(turn);
  co_return granted;
}

}  // namespace

OverlayRenderPreparation::OverlayRenderPreparation(Options options) : state_(std::make_shared<State>()) {
  if (!options.render) options.render = renderPhotoCallouts;
  if (!options.digest) options.digest = korvelImageDigest;
  if (!options.wait) {
    // Copied out because options is moved into the state below, and the callback must not refer to
    // the parameter.
    KorvelWorkBudget* budget = options.budget;
    options.wait = [budget](std::function<bool()> isCancelled) { return waitForTurn(budget, std::move(isCancelled)); };
  }
  state_->options = std::move(options);
}

OverlayRenderPreparation::~OverlayRenderPreparation() { state_->stopTimer(); }

OverlayRenderPreparation& OverlayRenderPreparation::instance() {
  // Never deleted, so its state and timer are not torn down during static destruction at exit.
  static OverlayRenderPreparation* preparation = new OverlayRenderPreparation();
  return *preparation;
}

// The key joins the photo digest with the callouts as JSON, so changing either a pixel source or a
// single caption leads to a different cache entry.
Task<std::string> OverlayRenderPreparation::renderKey(DigestFunction digest, QByteArray photo,
                                                      std::vector<PhotoCallout> callouts) {
  Json maps = Json::array();
  for (const PhotoCallout& callout : callouts) maps.push_back(callout.toJson());
  Task<std::string> digesting = digest(std::move(photo));
  const std::string photoDigest = co_await std::move(digesting);
  std::string key = photoDigest + ":" + writeJson(maps);
  co_return key;
}

Task<QByteArray> OverlayRenderPreparation::render(QByteArray photo, std::vector<PhotoCallout> callouts) {
  // From here on the task works through this handle rather than the object, which may be destroyed
  // during an await.
  std::shared_ptr<State> state = state_;
  std::vector<PhotoCallout> copies = privateCopies(callouts);
  Task<std::string> keying = renderKey(state->options.digest, photo, copies);
  std::string key = co_await std::move(keying);
  Task<QByteArray> rendering = renderKeyed(state, std::move(key), std::move(photo), std::move(copies));
  QByteArray png = co_await std::move(rendering);
  co_return png;
}

Task<QByteArray> OverlayRenderPreparation::renderKeyed(std::shared_ptr<State> state, std::string key, QByteArray photo,
                                                       std::vector<PhotoCallout> callouts) {
  for (auto entry = state->cache.begin(); entry != state->cache.end(); ++entry) {
    if (entry->first != key) continue;
    // Splicing relinks the node without copying the image, and ends the loop's use of the iterator
    // by returning.
    state->cache.splice(state->cache.end(), state->cache, entry);
    QByteArray cached = state->cache.back().second;
    co_return cached;
  }
  std::shared_ptr<SharedOperation<QByteArray>> operation;
  // A second request for the same key waits on the running render instead of starting another.
  if (auto running = state->inFlight.find(key); running != state->inFlight.end()) {
    operation = running->second;
  } else {
    operation = std::make_shared<SharedOperation<QByteArray>>(renderAndCache(state, key, std::move(photo), std::move(callouts)));
    // A render that ended at once has already removed itself.
    if (!operation->done()) state->inFlight[key] = operation;
  }
  Task<QByteArray> waiting = operation->wait();
  QByteArray png = co_await std::move(waiting);
  co_return png;
}

Task<QByteArray> OverlayRenderPreparation::renderAndCache(std::shared_ptr<State> state, std::string key,
                                                          QByteArray photo, std::vector<PhotoCallout> callouts) {
  std::exception_ptr error;
  QByteArray png;
  try {
    Task<QByteArray> rendering = state->options.render(std::move(photo), std::move(callouts));
    png = co_await std::move(rendering);
  } catch (...) {
    error = std::current_exception();
  }
  // Runs on success and failure alike. If a failed render stayed in the table, later requests
  // would join it and fail too, instead of trying again.
  state->inFlight.erase(key);
  if (error) std::rethrow_exception(error);
  const std::size_t size = std::size_t(png.size());
  // An image larger than the whole cache is returned but not stored, and evicts nothing.
  if (size <= state->options.maxCacheBytes) {
    // With a limit of 100 bytes and entries of 60 and 30, a new image of 50 evicts the 60, because
    // 90 + 50 is too much, and then fits at 30 + 50 = 80.
    while (!state->cache.empty() && (state->cachedBytes + size > state->options.maxCacheBytes ||
                                     state->cache.size() >= state->options.maxCacheEntries)) {
      state->cachedBytes -= std::size_t(state->cache.front().second.size());
      state->cache.pop_front();
    }
    state->cache.emplace_back(key, png);
    state->cachedBytes += size;
  }
  co_return png;
}

void OverlayRenderPreparation::schedule(QByteArray photo, std::vector<PhotoCallout> callouts) {
  // A slide that does not qualify also cancels the one scheduled before it, which is no longer the
  // current request.
  if (!state_->budget().foreground() || callouts.empty() || std::size_t(photo.size()) > state_->options.maxSourceBytes) {
    cancel(state_);
    return;
  }
  state_->pending = std::make_shared<const Snapshot>(Snapshot{std::move(photo), privateCopies(callouts)});
  interactedWith(state_);
}

void OverlayRenderPreparation::interacted() { interactedWith(state_); }

void OverlayRenderPreparation::cancelPending() { cancel(state_); }

// Each interaction starts the full delay over. With a delay of 500 ms and interactions at 0 and
// 300 ms, the timer fires at 800 ms.
void OverlayRenderPreparation::interactedWith(const std::shared_ptr<State>& state) {
  state->budget().noteInteraction();
  state->stopTimer();
  if (state->pending) startTimer(state);
}

void OverlayRenderPreparation::cancel(const std::shared_ptr<State>& state) {
  state->stopTimer();
  // This does not abort a render that has begun. A task still waiting for its turn sees that its
  // snapshot is no longer pending and gives up.
  state->pending = nullptr;
  state->budget().reschedule();
}

void OverlayRenderPreparation::startTimer(const std::shared_ptr<State>& state) {
  if (!state->timer || state->timerClock != &appClock()) {
    state->timer = appClock().createTimer();
    state->timerClock = &appClock();
  }
  // The state owns the timer, so a strong pointer in the callback would form a cycle and keep both
  // alive.
  std::weak_ptr<State> weak = state;
  state->timer->start(state->options.delay, false, [weak] {
    if (auto owner = weak.lock()) prepare(owner);
  });
}

// Runs one preparation at a time. A call that finds another running returns and leaves the
// snapshot pending; the running one picks it up when it ends.
Task<> OverlayRenderPreparation::prepare(std::shared_ptr<State> state) {
  state->stopTimer();
  if (state->running || !state->pending) co_return;
  state->running = true;
  const std::shared_ptr<const Snapshot> snapshot = state->pending;
  std::weak_ptr<State> weak = state;
  try {
    // Holds the state weakly, so a stored copy of this callback does not prolong its life; a
    // vanished state counts as superseded.
    std::function<bool()> superseded = [weak, snapshot] {
      auto owner = weak.lock();
      return !owner || owner->pending != snapshot;
    };
    Task<bool> waiting = state->options.wait(superseded);
    const bool granted = co_await std::move(waiting);
    // Pending is compared again after each await, because a new schedule or a cancel can come in
    // during the wait.
    if (granted && state->pending == snapshot) {
      Task<std::string> keying = renderKey(state->options.digest, snapshot->photo, snapshot->callouts);
      std::string key = co_await std::move(keying);
      if (state->pending == snapshot) {
        // Cleared before rendering, so anything pending when the render ends is a newer request
        // and not this one again.
        state->pending = nullptr;
        Task<QByteArray> rendering = renderKeyed(state, std::move(key), snapshot->photo, snapshot->callouts);
        // The returned image is dropped on purpose, since renderAndCache has already stored it if
        // it fits.
        co_await std::move(rendering);
      }
    }
  } catch (...) {
    // A failed preparation leaves nothing behind; the export renders the slide itself.
  }
  state->running = false;
  // Something can still be pending here: a slide scheduled meanwhile, or this one if its turn was
  // not granted. A timer already set is left alone so that its delay is not lengthened.
  if (state->pending && !state->timerSet()) startTimer(state);
}

// Keys come out in eviction order, the next one to go first.
std::vector<std::string> OverlayRenderPreparation::cachedKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, png] : state_->cache) keys.push_back(key);
  return keys;
}

std::size_t OverlayRenderPreparation::cachedBytes() const { return state_->cachedBytes; }
std::size_t OverlayRenderPreparation::rendersInFlight() const { return state_->inFlight.size(); }
bool OverlayRenderPreparation::hasPending() const { return state_->pending != nullptr; }
bool OverlayRenderPreparation::running() const { return state_->running; }

}  // namespace korvel
