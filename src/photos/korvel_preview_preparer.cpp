/*
 * Renders full-width previews through the thumbnail cache ahead of need, one slide at a time.
 * update turns the project list into keyed work, and a single loop, runOn, takes it from pending_
 * after an idle delay, outside scrolling and once the work budget grants a turn. wanted_ is the
 * current plan, while done_ and failed_ decide which of its keys are not queued again. Pausing,
 * disposal or a new plan changes this state, and the loop reads it again after each wait.
 */
#include "photos/korvel_preview_preparer.h"

#include "api/korvel_api.h"
#include "base/json_values.h"
#include "runtime/work_budget.h"
#include "views/scroll_activity.h"

namespace korvel {

namespace {

const Json* member(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

}  // namespace

KorvelPreviewPreparer::KorvelPreviewPreparer() : KorvelPreviewPreparer(Environment{}) {}

KorvelPreviewPreparer::KorvelPreviewPreparer(Environment environment)
    : cache_(environment.cache ? environment.cache : &KorvelThumbnailCache::instance()),
      budget_(environment.budget ? environment.budget : &KorvelWorkBudget::instance()),
      scrolling_(std::move(environment.scrolling)) {}

KorvelPreviewPreparer::~KorvelPreviewPreparer() {
  // Disposal comes first: it ends the idle wait of a running loop while the members still exist.
  // Clearing the flag afterwards tells a loop that resumes later not to touch them.
  dispose();
  *alive_ = false;
}

bool KorvelPreviewPreparer::scrolling() const {
  if (scrolling_) return scrolling_();
  return KorvelScrollActivity::active();
}

// The signature is part of the key, so a slide whose signature changes becomes new work and its
// old key falls out of the plan.
std::string KorvelPreviewPreparer::planKey(const std::string& scope, const std::string& projectId,
                                           const std::string& slideId, const std::string& signature) {
  return scope + "|" + projectId + "|" + slideId + "|" + signature;
}

// Covers go before further slides: projects A and B with two usable slides each give A1, B1, A2,
// B2, so the final cut drops extra slides before covers. Only slides whose asset can be prepared
// locally count, so a cover is the first usable slide, not necessarily the first one.
std::vector<KorvelPreviewPreparer::Candidate> KorvelPreviewPreparer::candidates(KorvelApi& api,
                                                                                const PreviewProjects& projects) {
  std::vector<Candidate> covers, extras;
  if (!projects) return covers;
  const std::size_t count = std::min(projects->size(), kProjects);
  for (std::size_t i = 0; i < count; ++i) {
    const Json& project = *(*projects)[i];
    const Json* id = member(project, "id");
    if (!id || id->is_null()) continue;
    const std::string projectId = KorvelThumbnailCache::textOf(*id);
    const Json* slides = member(project, "slides");
    if (!slides) continue;
    std::size_t kept = 0;
    for (const Json* slide : KorvelThumbnailCache::cacheMapList_(*slides)) {
      if (kept >= kSlidesPerProject) break;
      const Json* asset = member(*slide, "asset");
      if (!asset || !asset->is_string()) continue;
      if (!KorvelThumbnailCache::canPrepareLocalAsset(api, asset->get_ref<const std::string&>())) continue;
      const Json* slideId = member(*slide, "id");
      Candidate candidate{projectId, slideId ? KorvelThumbnailCache::textOf(*slideId) : std::string(),
                          (*projects)[i], slide,
                          KorvelThumbnailCache::slideSignature(*slide)};
      if (kept == 0) covers.push_back(std::move(candidate));
      else if (extras.size() < kSlides) extras.push_back(std::move(candidate));
      ++kept;
    }
  }
  for (Candidate& extra : extras) covers.push_back(std::move(extra));
  if (covers.size() > kSlides) covers.resize(kSlides);
  return covers;
}

// The reference holds until the memo is replaced or reset, so it must not be kept across an update
// or a call with other projects.
const std::vector<KorvelPreviewPreparer::Candidate>& KorvelPreviewPreparer::candidatesFor(
    KorvelApi& api, const PreviewProjects& projects) {
  std::string scope = api.imageCacheScope();
  if (!memo_ || memo_->api != &api || memo_->projects != projects || memo_->scope != scope)
    memo_ = Memo{&api, std::move(scope), projects, candidates(api, projects)};
  return memo_->candidates;
}

// The library revision is part of the text, so the identity changes with it even when the slides
// do not; update likewise queues a failed key again under a new revision.
std::string KorvelPreviewPreparer::planIdentity(KorvelApi& api, const PreviewProjects& projects) {
  Json identity = Json::array({api.imageCacheScope(), api.libraryRevision});
  for (const Candidate& candidate : candidatesFor(api, projects))
    identity.push_back(Json::array({candidate.projectId, candidate.slideId, candidate.signature}));
  return identity.dump();
}

std::vector<std::string> KorvelPreviewPreparer::pendingKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, unused] : pending_.entries()) keys.push_back(key);
  return keys;
}

void KorvelPreviewPreparer::update(std::shared_ptr<KorvelApi> api, const PreviewProjects& projects) {
  if (disposed_ || !api) return;
  ++updates_;
  if (!KorvelThumbnailCache::canPrepareLocalLibrary(*api)) {
    pending_.clear();
    wanted_.clear();
    budget_->reschedule();
    return;
  }
  const std::string scope = api->imageCacheScope();
  std::set<std::string> wanted;
  detail::LinkedMap<Work> pending;
  // The update takes the remembered candidates: a later identity is worked out afresh.
  candidatesFor(*api, projects);
  const std::vector<Candidate> chosen = std::move(memo_->candidates);
  // Without the reset, the next call with the same projects would match the memo and get the
  // moved-out list.
  memo_.reset();
  for (const Candidate& candidate : chosen) {
    const std::string key = planKey(scope, candidate.projectId, candidate.slideId, candidate.signature);
    // Recorded before the skips below, since the pruning of done_ and failed_ keeps only wanted
    // keys.
    wanted.insert(key);
    if (done_.count(key)) continue;
    // A key that failed at revision 7 is skipped while the revision is 7 and queued again at 8.
    if (auto failed = failed_.find(key); failed != failed_.end() && failed->second == api->libraryRevision) continue;
    pending.put(key, Work{api, candidate.projectId, candidate.record, candidate.slide});
  }
  wanted_ = std::move(wanted);
  std::erase_if(done_, [this](const std::string& key) { return !wanted_.count(key); });
  std::erase_if(failed_, [this](const auto& entry) { return !wanted_.count(entry.first); });
  pending_ = std::move(pending);
  run();
}

void KorvelPreviewPreparer::setPaused(bool paused) {
  if (disposed_) return;
  paused_ = paused;
  if (paused) {
    // Ending the idle wait lets the loop see the pause and stop; pending_ stays as it is for run
    // to take up again.
    cancelIdleTurn();
    budget_->reschedule();
  } else {
    run();
  }
}

void KorvelPreviewPreparer::dispose() {
  if (disposed_) return;
  disposed_ = true;
  memo_.reset();
  cancelIdleTurn();
  pending_.clear();
  done_.clear();
  failed_.clear();
  wanted_.clear();
  budget_->reschedule();
}

Task<> KorvelPreviewPreparer::waitForIdleTurn() {
  Completer<void> wait;
  idleWait_ = wait;
  if (!idleTimer_) idleTimer_ = appClock().createTimer();
  idleTimer_->start(kIdleDelay, false, [wait] { wait.complete(); });
  auto waiting = wait.wait();
  // No member is used after this await, as the preparer may be gone by then.
  co_await std::move(waiting);
}

void KorvelPreviewPreparer::cancelIdleTurn() {
  if (idleTimer_) idleTimer_->stop();
  if (idleWait_) {
    Completer<void> wait = *idleWait_;
    // Cleared before completing, so that a loop which resumes at once and stores a new wait does
    // not lose it.
    idleWait_.reset();
    wait.complete();
  }
}

void KorvelPreviewPreparer::run() {
  if (running_ || disposed_) return;
  (void)runOn(this, alive_);
}

// The coroutine holds its own share of the flag, which can outlive the preparer. After every await
// here the flag must be read before self is touched.
Task<> KorvelPreviewPreparer::runOn(KorvelPreviewPreparer* self, std::shared_ptr<bool> alive) {
  self->running_ = true;
  try {
    while (!self->disposed_ && !self->pending_.empty()) {
      auto idle = self->waitForIdleTurn();
      co_await std::move(idle);
      if (!*alive) co_return;
      if (self->disposed_ || self->paused_) break;
      if (self->scrolling()) continue;
      KorvelWorkBudget::TurnOptions turn;
      turn.allowBackground = false;
      turn.isCancelled = [self, alive] {
        return !*alive || self->disposed_ || self->paused_ || self->pending_.empty();
      };
      auto waiting = self->budget_->waitForBackgroundTurn(std::move(turn));
      const bool granted = co_await std::move(waiting);
      if (!*alive) co_return;
      if (!granted || self->pending_.empty()) continue;

      // Read only now, because an update may have replaced the queue during the waits. The key is
      // copied since erase removes the entry it belongs to.
      const std::string key = self->pending_.front().first;
      Work work = std::move(*self->pending_.erase(key));
      std::shared_ptr<KorvelApi> api = work.api;
      const std::string scope = api->imageCacheScope();
      const Json* assetValue = member(*work.slide, "asset");
      const std::string asset = assetValue && assetValue->is_string() ? assetValue->get<std::string>() : std::string();
      // Still worth preparing on the same library; a pause only puts the work back.
      auto sameLibrary = [api, scope, asset] {
        return api->imageCacheScope() == scope && KorvelThumbnailCache::canPrepareLocalLibrary(*api) &&
               KorvelThumbnailCache::canPrepareLocalAsset(*api, asset);
      };
      auto stillWanted = [self, alive, key, sameLibrary] {
        return *alive && !self->disposed_ && !self->paused_ && self->wanted_.count(key) && sameLibrary();
      };
      KorvelThumbnailCache::RenderOptions options;
      options.targetWidth = KorvelThumbnailCache::kFullWidth;
      options.background = true;
      auto rendering = self->cache_->getOrRender(api, work.projectId, *work.slide, stillWanted, std::move(options));
      const KorvelThumbnailCache::Bytes bytes = co_await std::move(rendering);
      if (!*alive) co_return;
      // Bytes that arrive during a pause do not count as done: the key goes back to the queue. An
      // update during the render may have queued it again already, hence the contains check.
      if (!stillWanted()) {
        if (!self->disposed_ && self->wanted_.count(key) && sameLibrary() && !self->pending_.contains(key))
          self->pending_.put(key, std::move(work));
      } else if (!bytes) {
        self->failed_[key] = api->libraryRevision;
      } else {
        self->done_.insert(key);
      }
    }
  } catch (...) {
    // Nothing here is worth a failure on the dashboard; the loop starts again below.
  }
  if (!*alive) co_return;
  // Cleared first, or run would return at once. If a render throws, its work is already off the
  // queue, so the restart goes on with the rest.
  self->running_ = false;
  if (!self->disposed_ && !self->paused_ && !self->pending_.empty()) self->run();
}

}  // namespace korvel
