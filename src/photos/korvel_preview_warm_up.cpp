// KorvelThumbnailCache's work ahead of need: the library warm-up, the local rebuild that deletes a
// library's previews and warms them again, the cloud rebuild that fills the shared grid store, and
// the deletion of one project's previews. All on the UI thread; after every await a pass checks
// that it is still the current one before it touches the store.
#include "photos/korvel_thumbnail_cache.h"

#include "api/korvel_api.h"
#include "base/event_loop.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/korvel_regex.h"
#include "base/state_exception.h"
#include "runtime/file_pool.h"
#include "runtime/work_budget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace korvel {

namespace {

// Thrown to the caller of rebuildProjects before a rebuild starts, when there is no client or its
// library cannot be prepared on this device.
constexpr const char* kNeedsLocalLibrary = "Preview refresh requires a local library.";
constexpr const char* kAnotherRefresh = "Another local preview refresh is running.";
constexpr const char* kNeedsCloud = "A signed-in cloud workspace is required.";
constexpr const char* kAccountChanged = "The account changed.";
// This text and the next are thrown and caught inside cloudWorker, so they only turn one photo
// into a counted failure; the caller of rebuildCloudGrids does not see them.
constexpr const char* kRefreshCloudProject = "Refresh the cloud project before publishing its preview.";
constexpr const char* kPreviewUnavailable = "Preview unavailable.";

// An empty test and one that throws both count as false. A cloud rebuild started without an
// activity test is therefore refused instead of running unchecked.
bool holdsTest(const std::function<bool()>& test) {
  if (!test) return false;
  try {
    return test();
  } catch (...) {
    return false;
  }
}

// An exception from the listener is swallowed here, so a failing progress display cannot end the
// pass that reports to it.
void report(const PreviewProgress& progress, std::int64_t done, std::int64_t total) {
  if (!progress) return;
  try {
    progress(done, total);
  } catch (...) {
  }
}

// Returns a pointer into the record, good only while the record lives and is not changed. Null
// means the record is no object or lacks the key; a key holding JSON null gives a real pointer, so
// callers still test the type.
const Json* member(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// A missing id becomes an empty string, which the warm-up plan and the local rebuild both take as
// a reason to skip the record.
std::string idText(const Json& record) {
  const Json* id = member(record, "id");
  return id ? KorvelThumbnailCache::textOf(*id) : std::string();
}

// Removes a folder and what it holds; a link is removed itself, never followed.
bool removeTree(const QString& path) {
  QFileInfo info(path);
  // exists() follows a link, so a link with a missing target looks absent; the second test keeps
  // such a link from being left behind. A path that is really absent counts as removed.
  if (!info.exists() && !info.isSymLink()) return true;
  if (info.isSymLink() || !info.isDir()) return QFile::remove(path);
  bool ok = true;
  QDir dir(path);
  const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    // The removal stands before "&& ok" so that it still runs after an earlier failure: one stuck
    // file does not keep the others in place, yet the result stays false.
    if (entry.isSymLink() || !entry.isDir()) ok = QFile::remove(entry.filePath()) && ok;
    else ok = removeTree(entry.filePath()) && ok;
  }
  return QDir().rmdir(path) && ok;
}

}  // namespace

// One slide of a warm-up task with what the plan already worked out for it.
struct WarmSlide {
  // Points into a project record and does not own it. The pass holds the project list in a local
  // for as long as the plan is read.
  const Json* slide = nullptr;
  std::string slideId;
  std::string signature;
  // The set of handled keys in precomputeOn views this string without copying it, so the plan must
  // not be changed or freed while that set is in use.
  std::string key;
};

struct KorvelThumbnailCache::WarmTask {
  std::string projectId;
  std::vector<WarmSlide> slides;
};

struct KorvelThumbnailCache::WarmPlan {
  std::vector<WarmTask> covers, others;
};

namespace {

// Thousands of keys take milliseconds to free; a pool thread frees them instead of the UI thread.
template <typename T>
void releaseOffThread(std::shared_ptr<T> held) {
  // Callers move their pointer in. The last reference then sits in the pool job, and the memory is
  // freed there; a copy kept by the caller would bring the freeing back to its own thread.
  if (!held) return;
  QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace

// The pointers lead into the given value, which must outlive the list. Elements that are not
// objects are dropped, and anything but an array gives an empty list, so positions in the result
// can differ from those in the value.
std::vector<const Json*> KorvelThumbnailCache::cacheMapList_(const Json& value) {
  std::vector<const Json*> maps;
  if (!value.is_array()) return maps;
  maps.reserve(value.size());
  for (const Json& element : value)
    if (element.is_object()) maps.push_back(&element);
  return maps;
}

// Raised before the signal goes out, so a receiver that reads the counter sees the new number. A
// local rebuild that gets as far as warming raises it twice: once after the deletions and once at
// its end.
void KorvelThumbnailCache::raiseRebuildCounter() {
  ++rebuildCounter_;
  Q_EMIT rebuildCounterChanged(rebuildCounter_);
}

// --- Warm-up

Task<> KorvelThumbnailCache::precomputeProjects(std::shared_ptr<KorvelApi> api, PreviewProjects projects,
                                                std::shared_ptr<const void> owner) {
  if (!api) co_return;
  // While a local rebuild runs, only a request with the same owner object gets through; the
  // rebuild passes its own owner along for this reason. Owners are compared by address, so two
  // null owners match. Others return without warming anything.
  if (runningRebuild_ && owner.get() != rebuildOwner_.get()) co_return;
  if (!canPrepareLocalLibrary(*api)) co_return;
  // The request's fields and its generation change with no await between them, so a pass sees
  // either the old request or the whole new one.
  warmUpBudget_ = kWarmUpBytes;
  warmUpApi_ = std::move(api);
  warmUpProjects_ = std::move(projects);
  // Work is due while this differs from finishedWarmUpGeneration_. Raising it also makes the check
  // of any pass already under way fail at its next step.
  ++warmUpGeneration_;
  // A turn an older pass still waits for is refused at once.
  budget_->reschedule();
  auto running = startPrecompute_();
  co_await std::move(running);
}

Task<> KorvelThumbnailCache::startPrecompute_() {
  // All requests share one loop. If generation 5 is being warmed when a request raises it to 6,
  // both callers wait on this completer, which completes once the loop finds no request left to
  // do.
  auto loop = warmUpLoop_;
  if (!loop) {
    loop = std::make_shared<Completer<void>>();
    // Stored before the loop starts, because the loop clears the field at its end only if it finds
    // this completer there. Stored later, a finished completer could stay behind and new requests
    // would wait on it with no loop running.
    warmUpLoop_ = loop;
    (void)warmUpLoopOn(this, loop);
  }
  auto waiting = loop->wait();
  co_await std::move(waiting);
}

Task<> KorvelThumbnailCache::warmUpLoopOn(KorvelThumbnailCache* cache, std::shared_ptr<Completer<void>> loop) {
  // The cache may be destroyed during an await. This copy of the flag stays readable, so it is
  // tested before the cache pointer is used again.
  auto alive = cache->alive_;
  while (true) {
    try {
      auto pass = precomputeOn(cache);
      co_await std::move(pass);
    } catch (...) {
      if (!*alive) break;
      ++cache->failedCount_;
      // Marks the request as dealt with after an error. Left unfinished, a request that throws
      // each time would be started again without end.
      cache->finishedWarmUpGeneration_ = cache->warmUpGeneration_;
    }
    if (!*alive) break;
    // A request that came in as the loop ended is taken up before the future completes.
    if (!cache->warmUpApi_ || cache->finishedWarmUpGeneration_ == cache->warmUpGeneration_) break;
  }
  // Cleared before the completer completes, so a waiter that asks for a new warm-up as it resumes
  // starts a new loop instead of joining the ended one.
  if (*alive && cache->warmUpLoop_ == loop) cache->warmUpLoop_.reset();
  // Reached even when the cache is gone, so those waiting for the loop are released.
  loop->complete();
}

Task<> KorvelThumbnailCache::precomputeLoop_() { return precomputeOn(this); }

// Counts from an outdated generation are dropped. The number is held to the total, so with a total
// of 10 an eleventh call still reports 10 of 10.
void KorvelThumbnailCache::reportWarmProgress_(std::int64_t generation) {
  if (generation != warmUpGeneration_ || !progressCallback_) return;
  ++progressDone_;
  report(progressCallback_, std::clamp<std::int64_t>(progressDone_, 0, progressTotal_), progressTotal_);
}

// Each round of the outer loop takes one request, plans it, commits the keys to keep and renders.
// A newer request does not interrupt a step; it makes the current() test fail, the round winds
// down, and the next round starts from the new fields.
Task<> KorvelThumbnailCache::precomputeOn(KorvelThumbnailCache* cache) {
  auto alive = cache->alive_;
  while (*alive && cache->warmUpApi_ && cache->finishedWarmUpGeneration_ != cache->warmUpGeneration_) {
    const std::int64_t gen = cache->warmUpGeneration_;
    std::shared_ptr<KorvelApi> api = cache->warmUpApi_;
    const std::string scope = api->imageCacheScope();
    // Held for the pass: the tasks point into these records.
    const PreviewProjects projects = cache->warmUpProjects_;
    // The alive flag is tested first, as the tests after it read the cache. The scope is compared
    // too, because the same client can move to another scope, and the keys of this plan would then
    // belong to the old one.
    auto current = [cache, alive, gen, api, scope] {
      return *alive && cache->warmUpGeneration_ == gen && cache->warmUpApi_ == api && api->imageCacheScope() == scope &&
             canPrepareLocalLibrary(*api);
    };
    // Each round counts down its own copy; the field keeps the full amount for a round that has to
    // plan again.
    std::int64_t budget = cache->warmUpBudget_;

    // Plan: every project's cover first, then the other photos.
    // Held in shared pointers so that what a pass is done with is freed off the UI thread.
    auto plan = std::make_shared<WarmPlan>();
    std::vector<WarmTask>& covers = plan->covers;
    std::vector<WarmTask>& others = plan->others;
    auto coverSet = std::make_shared<std::set<std::string>>();
    auto live = std::make_shared<detail::LinkedMap<std::string>>();
    std::set<std::string> coverPrefixes;
    std::unordered_set<std::string> seenProjects;
    bool stale = false;
    const std::size_t count = projects ? projects->size() : 0;
    for (std::size_t position = 0; position < count; ++position) {
      if (!current()) {
        stale = true;
        break;
      }
      const Json& project = *(*projects)[position];
      const std::string projectId = idText(project);
      if (!projectId.empty()) {
        const Json* slides = member(project, "slides");
        std::vector<WarmSlide> eligible;
        if (slides) {
          for (const Json* slide : cacheMapList_(*slides)) {
            const Json* id = member(*slide, "id");
            const Json* asset = member(*slide, "asset");
            // Only slides with an id and a text asset reach the plan. The first one that passes
            // becomes the cover: with slides a, b and c, where a has no asset, b is the cover and
            // c goes to the other photos.
            if (!id || id->is_null() || !asset || !asset->is_string()) continue;
            if (!canPrepareLocalAsset(*api, asset->get_ref<const std::string&>())) continue;
            WarmSlide entry;
            entry.slide = slide;
            entry.slideId = textOf(*id);
            entry.signature = slideSignature(*slide);
            entry.key = slideKey_(scope, projectId, entry.slideId, entry.signature, false);
            eligible.push_back(std::move(entry));
          }
        }
        if (!eligible.empty()) {
          for (const WarmSlide& entry : eligible) {
            // Once the limit is reached, further keys are not recorded as live, so projects early
            // in the list take the places first. Their photos are still planned for rendering.
            if (live->size() >= kLiveKeys) break;
            live->assign(logicalSlidePrefix_(entry.key), entry.key);
          }
          // Only the first listing of a project id supplies a cover. If the id comes again, all
          // its photos go to the others; rebuildOn relies on this when it lists a project once for
          // its cover and once for the rest.
          if (seenProjects.insert(projectId).second) {
            // Covers beyond this limit are still rendered in the first group, but they are not
            // protected.
            if (coverSet->size() < kProtectedCovers) {
              coverSet->insert(eligible.front().key);
              coverPrefixes.insert(logicalSlidePrefix_(eligible.front().key));
            }
            covers.push_back({projectId, {std::move(eligible.front())}});
            if (eligible.size() > 1) {
              eligible.erase(eligible.begin());
              others.push_back({projectId, std::move(eligible)});
            }
          } else {
            others.push_back({projectId, std::move(eligible)});
          }
        }
      }
      // The event loop gets a turn after every fourth project, so a long list does not hold up the
      // UI. The request can change during that turn, which is why the loop tests current() before
      // each project.
      if ((position + 1) % 4 == 0) {
        co_await yieldToEventLoop();
        if (!*alive) co_return;
      }
    }
    if (stale || !current()) {
      if (!*alive) co_return;
      // If the library can no longer be prepared, the generation is marked finished, or the outer
      // loop would plan it again forever. In the other cases the next round works with the new
      // request or the new scope, or ends because the client was cleared.
      if (!canPrepareLocalLibrary(*api)) cache->finishedWarmUpGeneration_ = gen;
      continue;
    }

    // Commit what trimming keeps before anything is rendered.
    std::swap(cache->protectedCovers_, *coverSet);
    // A protected file may carry an older key of its slide, so it is matched by its logical prefix
    // and not by the whole key.
    for (auto it = cache->protectedCoverFiles_.begin(); it != cache->protectedCoverFiles_.end();) {
      if (!coverPrefixes.count(logicalSlidePrefix_(*it))) it = cache->protectedCoverFiles_.erase(it);
      else ++it;
    }
    std::swap(cache->liveKeys_, *live);
    releaseOffThread(std::move(coverSet));
    releaseOffThread(std::move(live));

    // Render, one photo per background turn.
    int allowance = kWarmUpPhotos;
    // A key names (project, slide, signature) within the pass's scope.
    std::unordered_set<std::string_view> handled;
    // Carries the decision to end out of three nested loops. As covers are walked first, it is the
    // other photos that go without when the bytes or the photo count run out.
    bool stop = false;
    for (const std::vector<WarmTask>* tasks : {&covers, &others}) {
      for (const WarmTask& task : *tasks) {
        for (const WarmSlide& entry : task.slides) {
          if (stop || !current() || allowance < 1 || budget < 1) {
            stop = true;
            break;
          }
          KorvelWorkBudget::TurnOptions turn;
          turn.allowBackground = false;
          turn.isCancelled = [current] { return !current(); };
          auto waiting = cache->budget_->waitForBackgroundTurn(std::move(turn));
          const bool granted = co_await std::move(waiting);
          if (!*alive) co_return;
          if (!granted || !current()) {
            stop = true;
            break;
          }
          // A repeated key is passed over without using up the allowance or reporting progress.
          if (!handled.insert(entry.key).second) continue;
          bool reportIt = true;
          // This cache has already warmed the photo, so nothing is rendered, but its known size
          // still counts against the budget. With 1000 bytes left, a photo of 300 leaves 700 and
          // one of 1200 leaves 0, which ends the pass at the next photo.
          if (auto warmed = cache->warmedSizes_.find(entry.key); warmed != cache->warmedSizes_.end()) {
            const std::int64_t size = warmed->second;
            budget = std::clamp<std::int64_t>(budget - size, 0, kWarmUpBytes);
            ++cache->reusedCount_;
            cache->encodedBytes_ += size;
            if (cache->rebuildCovers_.count(entry.key)) ++cache->coversPrepared_;
          } else {
            RenderOptions options;
            options.signature = entry.signature;
            options.targetWidth = kFullWidth;
            options.maximumBackgroundBytes = budget;
            options.background = true;
            auto rendering = cache->getOrRender(api, task.projectId, *entry.slide, current, std::move(options));
            const Bytes bytes = co_await std::move(rendering);
            if (!*alive) co_return;
            // When the request was replaced during the render, the result is ignored: the report
            // below drops the old generation, and the next photo's check ends the pass.
            if (current()) {
              if (!bytes) {
                ++cache->failedCount_;
              } else if (bytes->size() > budget) {
                // Not stored by the retrieval; this pass has used its bytes.
                cache->budgetReached_ = true;
                budget = 0;
                reportIt = false;
                stop = true;
              } else {
                // The pending write has to end first, because a photo counts as prepared only once
                // its file is found on disk.
                auto writing = cache->awaitPendingWrite(entry.key);
                co_await std::move(writing);
                if (!*alive) co_return;
                QString folder;
                // A failure to resolve the folder leaves it empty. The search then returns -1 and
                // the photo is counted as failed, without ending the pass.
                try {
                  auto resolving = cache->baseDirectory();
                  folder = co_await std::move(resolving);
                } catch (...) {
                }
                if (!*alive) co_return;
                std::vector<std::string> candidates{entry.key};
                for (std::string& legacy : legacyKeys_(entry.key, kFullWidth)) candidates.push_back(std::move(legacy));
                // Runs on a file pool thread, so it holds copies and does not touch the cache. The
                // result is an index into the names: 0 for the current key, a higher number for a
                // legacy name, and -1 for no file.
                std::function<int()> find = [folder, candidates]() {
                  if (folder.isEmpty()) return -1;
                  for (std::size_t i = 0; i < candidates.size(); ++i)
                    if (QFileInfo::exists(folder + "/" + QString::fromStdString(candidates[i]))) return int(i);
                  return -1;
                };
                auto looking = runOnFilePool<int>(std::move(find));
                const int found = co_await std::move(looking);
                if (!*alive) co_return;
                if (found < 0 || !current()) {
                  ++cache->failedCount_;
                } else {
                  const std::string& file = candidates[std::size_t(found)];
                  const std::int64_t length = bytes->size();
                  cache->warmedSizes_[entry.key] = length;
                  cache->warmedFiles_[entry.key] = file;
                  if (cache->protectedCovers_.count(entry.key)) {
                    cache->protectedCoverFiles_.insert(file);
                    cache->touch_(file);
                  }
                  ++cache->preparedCount_;
                  cache->encodedBytes_ += length;
                  if (cache->rebuildCovers_.count(entry.key)) ++cache->coversPrepared_;
                  // Cannot go below zero, as a photo larger than the remaining budget took the
                  // branch above.
                  budget -= length;
                }
              }
            }
          }
          if (reportIt) {
            cache->reportWarmProgress_(gen);
            co_await yieldToEventLoop();
            if (!*alive) co_return;
          }
          // Reused and failed photos use up the allowance like prepared ones; it limits how many
          // photos a pass handles, not how many it renders.
          --allowance;
        }
        if (stop) break;
      }
      if (stop) break;
    }
    if (allowance < 1 || budget < 1) cache->budgetReached_ = true;
    // The two maps share their keys and are dropped together. The price is that later passes ask
    // for those photos again instead of counting them as reused.
    if (cache->warmedSizes_.size() > kWarmedKeys) {
      cache->warmedSizes_.clear();
      cache->warmedFiles_.clear();
    }
    // Records the generation this round worked on, not the latest one. If request 8 arrived while
    // 7 was being warmed, 7 is stored, the two still differ, and the outer loop goes round again.
    cache->finishedWarmUpGeneration_ = gen;
    // The set views strings owned by the plan, so it is emptied before the plan goes to another
    // thread to be freed.
    handled.clear();
    releaseOffThread(std::move(plan));
  }
}

// Clearing the client ends the loop, and the raised generation stops a pass that is between two
// awaits. The finished generation is left behind, but without a client that does not count as
// work.
void KorvelThumbnailCache::cancelPrecomputeProjects() {
  warmUpApi_.reset();
  warmUpProjects_.reset();
  ++warmUpGeneration_;
  budget_->reschedule();
  drain_();
}

// --- Deletion

Task<> KorvelThumbnailCache::deleteProject(std::string projectId, std::shared_ptr<KorvelApi> api) {
  // The client is used at once and must not be null. Calls for the same scope and project while a
  // deletion runs share its completer, and so its success or failure.
  const std::string prefix = projectPrefix_(api->imageCacheScope(), projectId);
  std::shared_ptr<Completer<void>> deletion;
  if (auto it = projectDeletions_.find(prefix); it != projectDeletions_.end()) {
    deletion = it->second;
  } else {
    // Raised before anything waits: a retrieval in flight stores nothing, a new one answers none.
    deletion = std::make_shared<Completer<void>>();
    projectDeletions_[prefix] = deletion;
    ++projectGenerations_[prefix];
    removeMemory_([&prefix](const std::string& key) { return key.starts_with(prefix); });
    // These entries have to go with the files. If they stayed, the next warm-up would count the
    // photos as reused and leave the project without previews on disk.
    for (auto it = warmedSizes_.begin(); it != warmedSizes_.end();) {
      if (it->first.starts_with(prefix)) it = warmedSizes_.erase(it);
      else ++it;
    }
    for (auto it = warmedFiles_.begin(); it != warmedFiles_.end();) {
      if (it->first.starts_with(prefix)) it = warmedFiles_.erase(it);
      else ++it;
    }
    (void)deleteOn(this, prefix, deletion);
  }
  auto waiting = deletion->wait();
  co_await std::move(waiting);
}

// Nobody awaits this coroutine, so errors are caught and handed to the completer, where each
// waiting deleteProject call receives them.
Task<> KorvelThumbnailCache::deleteOn(KorvelThumbnailCache* cache, std::string prefix,
                                      std::shared_ptr<Completer<void>> done) {
  auto alive = cache->alive_;
  std::exception_ptr failure;
  try {
    // The keys are copied first, because the map of pending writes can change during the awaits
    // below and must not be iterated across them.
    std::vector<std::string> writing;
    for (const auto& [key, unused] : cache->pendingWrites_)
      if (key.starts_with(prefix)) writing.push_back(key);
    // A write still under way could put a file back after the folder was removed, so the writes of
    // this project are waited out first.
    for (const std::string& key : writing) {
      auto pending = cache->awaitPendingWrite(key);
      co_await std::move(pending);
      if (!*alive) throw std::runtime_error("The preview store is gone.");
    }
    auto resolving = cache->baseDirectory();
    const QString folder = co_await std::move(resolving);
    if (!*alive) throw std::runtime_error("The preview store is gone.");
    // The prefix ends with "/": the project's own folder.
    const QString path = folder + "/" + QString::fromStdString(prefix.substr(0, prefix.size() - 1));
    // A folder that does not exist counts as removed, so deleting a project that has no previews
    // succeeds.
    std::function<bool()> remove = [path] { return removeTree(path); };
    auto removing = runOnFilePool<bool>(std::move(remove));
    const bool removed = co_await std::move(removing);
    if (!removed) throw std::runtime_error("The project's previews could not be removed.");
  } catch (...) {
    failure = std::current_exception();
  }
  // The entry goes before the completer completes, so a caller that resumes and deletes again
  // starts a new deletion. It is erased only if it still belongs to this one.
  if (*alive) {
    auto it = cache->projectDeletions_.find(prefix);
    if (it != cache->projectDeletions_.end() && it->second == done) cache->projectDeletions_.erase(it);
  }
  if (failure) done->fail(failure);
  else done->complete();
}

// --- Local rebuild

struct KorvelThumbnailCache::RebuildRun {
  std::shared_ptr<KorvelApi> api;
  std::string scope;
  PreviewProjects projects;
  PreviewProgress progress;
  std::shared_ptr<const void> owner;
  // The warm-up loop that was running when the rebuild was requested, or null if there was none.
  std::shared_ptr<Completer<void>> rememberedLoop;
  std::shared_ptr<Completer<KorvelPreviewRebuildResult>> result;
};

Task<KorvelPreviewRebuildResult> KorvelThumbnailCache::rebuildProjects(std::shared_ptr<KorvelApi> api,
                                                                       PreviewProjects projects,
                                                                       PreviewProgress progress,
                                                                       std::shared_ptr<const void> owner) {
  if (!api || !canPrepareLocalLibrary(*api)) throw StateException(kNeedsLocalLibrary);
  const std::string scope = api->imageCacheScope();
  std::shared_ptr<Completer<KorvelPreviewRebuildResult>> result = runningRebuild_;
  // A second call in the same scope joins the running rebuild and gets its result; the projects,
  // progress listener and owner it brought are not used. A call from another scope is refused.
  if (result) {
    if (rebuildScope_ != scope) throw StateException(kAnotherRefresh);
  } else {
    result = std::make_shared<Completer<KorvelPreviewRebuildResult>>();
    rebuildOwner_ = owner;
    rebuildScope_ = scope;
    runningRebuild_ = result;
    auto run = std::make_shared<RebuildRun>();
    run->api = api;
    run->scope = scope;
    run->projects = std::move(projects);
    run->progress = std::move(progress);
    run->owner = std::move(owner);
    // Taken before the cancellation below, which makes the loop end and clear this field.
    run->rememberedLoop = warmUpLoop_;
    run->result = result;
    cancelPrecomputeProjects();
    (void)rebuildOn(this, run);
  }
  auto waiting = result->wait();
  KorvelPreviewRebuildResult outcome = co_await std::move(waiting);
  co_return outcome;
}

// Works in four steps: collect the projects, plan covers and other photos, delete the old
// previews, then warm through precomputeProjects. A change of scope or library ends the steps
// early with a cancelled result, not an error.
Task<> KorvelThumbnailCache::rebuildOn(KorvelThumbnailCache* cache, std::shared_ptr<RebuildRun> run) {
  auto alive = cache->alive_;
  std::shared_ptr<KorvelApi> api = run->api;
  const std::string scope = run->scope;
  auto unchanged = [api, scope] { return api->imageCacheScope() == scope && canPrepareLocalLibrary(*api); };
  KorvelPreviewRebuildResult result;
  std::exception_ptr failure;
  try {
    // Collect: one entry per id, at its first position, with its last listed content.
    std::vector<std::string> order;
    std::map<std::string, std::shared_ptr<const Json>> collected;
    bool cancelled = false;
    const std::size_t count = run->projects ? run->projects->size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!unchanged()) {
        cancelled = true;
        break;
      }
      const Json& project = *(*run->projects)[i];
      const std::string id = idText(project);
      if (!id.empty()) {
        const Json* slides = member(project, "slides");
        auto entry = std::make_shared<const Json>(
            Json{{"id", id}, {"slides", slides ? cloneKorvelValue(*slides) : Json()}});
        // For a list A1, B, A2, where both A records share one id, the order is A, B and the
        // content kept for A is that of A2.
        if (!collected.count(id)) order.push_back(id);
        collected[id] = std::move(entry);
      }
      if ((i + 1) % 4 == 0) {
        co_await yieldToEventLoop();
        if (!*alive) co_return;
      }
    }
    if (!cancelled && !unchanged()) cancelled = true;

    // Plan: a cover task and an other task per project.
    std::vector<std::shared_ptr<const Json>> coverTasks, otherTasks;
    std::set<std::string> coverKeys;
    std::int64_t photos = 0;
    for (const std::string& id : order) {
      const Json& entry = *collected[id];
      Json eligible = Json::array();
      std::set<std::string> seen;
      for (const Json* slide : cacheMapList_(entry.at("slides"))) {
        const std::string slideId = idText(*slide);
        // The first listing of a slide id decides; later ones are skipped, so the photo count
        // holds each id once per project.
        if (slideId.empty() || !seen.insert(slideId).second) continue;
        const Json* asset = member(*slide, "asset");
        if (!asset || !asset->is_string() || !canPrepareLocalAsset(*api, asset->get_ref<const std::string&>())) continue;
        eligible.push_back(*slide);
      }
      if (eligible.empty()) continue;
      photos += std::int64_t(eligible.size());
      // Built with the same arguments as the keys in precomputeOn, and for the same first usable
      // slide. The warm-up finds its covers in rebuildCovers_ only while the two agree.
      coverKeys.insert(slideKey_(scope, id, idText(eligible[0]), slideSignature(eligible[0]), false));
      coverTasks.push_back(std::make_shared<const Json>(Json{{"id", id}, {"slides", Json::array({eligible[0]})}}));
      if (eligible.size() > 1) {
        eligible.erase(eligible.begin());
        otherTasks.push_back(std::make_shared<const Json>(Json{{"id", id}, {"slides", std::move(eligible)}}));
      }
    }
    if (!cancelled && !unchanged()) cancelled = true;
    result.photos = photos;

    if (!cancelled) {
      // Delete, after noting the retrievals of these projects that are in flight.
      std::vector<std::string> prefixes;
      for (const std::string& id : order) prefixes.push_back(projectPrefix_(scope, id));
      // Copies of the completers, because the table of demands can change while they are awaited
      // further down.
      std::vector<Completer<Bytes>> inFlight;
      for (const auto& [key, demand] : cache->demands_) {
        for (const std::string& prefix : prefixes) {
          if (key.starts_with(prefix)) {
            inFlight.push_back(demand->result);
            break;
          }
        }
      }
      std::vector<Task<>> deletions;
      for (const std::string& id : order) deletions.push_back(cache->deleteProject(id, api));
      // A deletion that fails throws here, so the rebuild fails before anything is warmed.
      for (Task<>& deletion : deletions) co_await std::move(deletion);
      if (!*alive) co_return;
      cache->raiseRebuildCounter();
      // A retrieval begun before the deletion stores nothing, so warming waits until these have
      // ended.
      for (const Completer<Bytes>& retrieval : inFlight) {
        auto waiting = retrieval.wait();
        (void)co_await std::move(waiting);
        if (!*alive) co_return;
      }
      // The cancelled loop must end too. A pass still winding down could add to the counters that
      // are read below as the start values of this rebuild.
      if (run->rememberedLoop) {
        auto waiting = run->rememberedLoop->wait();
        co_await std::move(waiting);
        if (!*alive) co_return;
      }
      if (!unchanged()) cancelled = true;
    }

    if (!cancelled) {
      cache->progressCallback_ = run->progress;
      cache->progressTotal_ = std::clamp<std::int64_t>(photos, 0, kWarmUpPhotos);
      cache->progressDone_ = 0;
      cache->budgetReached_ = false;
      cache->encodedBytes_ = 0;
      cache->coversPrepared_ = 0;
      cache->rebuildCovers_ = coverKeys;
      report(run->progress, 0, cache->progressTotal_);
      // These three counters run on through the cache's life, so the rebuild's share is a
      // difference: 40 before and 52 after gives 12 prepared. The bytes and covers were set to
      // zero above and are read directly.
      const std::int64_t prepared = cache->preparedCount_;
      const std::int64_t reused = cache->reusedCount_;
      const std::int64_t failed = cache->failedCount_;
      const std::int64_t generation = cache->warmUpGeneration_;
      std::vector<std::shared_ptr<const Json>> tasks = coverTasks;
      // A project with three photos appears twice in this list, first with its cover and later
      // with the other two. precomputeOn puts the first listing among the covers and the second
      // among the others.
      tasks.insert(tasks.end(), otherTasks.begin(), otherTasks.end());
      auto warming = cache->precomputeProjects(api, std::make_shared<const std::vector<std::shared_ptr<const Json>>>(
                                                        std::move(tasks)),
                                               run->owner);
      co_await std::move(warming);
      if (!*alive) co_return;
      result.prepared = cache->preparedCount_ - prepared;
      result.reused = cache->reusedCount_ - reused;
      result.failed = cache->failedCount_ - failed;
      result.encodedBytes = cache->encodedBytes_;
      result.coversPrepared = cache->coversPrepared_;
      // The rebuild's own request raises the generation by exactly one: from 8, a 9 means nothing
      // came between, and a 10 means it was replaced or cancelled. If the request was turned away
      // the number stays 8, which counts as cancelled too.
      result.cancelled = cache->warmUpGeneration_ != generation + 1 || !unchanged();
      // One pass takes at most kWarmUpPhotos, so a longer list is reported as limited even if the
      // bytes sufficed.
      result.budgetReached = cache->budgetReached_ || photos > kWarmUpPhotos;
    } else {
      result.cancelled = true;
    }
    // Counts the ids collected, including projects without a usable photo, while the covers count
    // only projects that have one. After an early end both cover just the part collected.
    result.projects = std::int64_t(order.size());
    result.totalCovers = std::int64_t(coverTasks.size());
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  // Whatever happened: the rebuild's fields go, and views fetch again.
  cache->progressCallback_ = nullptr;
  cache->rebuildCovers_.clear();
  // Released before the result is delivered, so a caller that resumes can start another rebuild at
  // once instead of joining this one.
  if (cache->runningRebuild_ == run->result) {
    cache->runningRebuild_.reset();
    cache->rebuildScope_.reset();
    cache->rebuildOwner_.reset();
  }
  cache->raiseRebuildCounter();
  if (failure) run->result->fail(failure);
  else run->result->complete(result);
}

// --- Cloud rebuild

struct KorvelThumbnailCache::CloudRun {
  struct Photo {
    std::string projectId;
    Json slide;
    bool cover = false;
  };
  std::shared_ptr<KorvelApi> api;
  std::function<bool()> current;
  PreviewProgress progress;
  Json previews;
  std::vector<Photo> tasks;
  // Index of the next photo to take, shared by both workers. It needs no lock because they run on
  // the same thread and give way to each other only at an await.
  std::size_t next = 0;
  std::int64_t prepared = 0, reused = 0, failed = 0, bytes = 0, covers = 0;
};

Task<KorvelPreviewRebuildResult> KorvelThumbnailCache::rebuildCloudGrids(std::shared_ptr<KorvelApi> api,
                                                                         std::function<bool()> active,
                                                                         PreviewProgress progress) {
  if (!api) throw StateException(kNeedsCloud);
  auto alive = alive_;
  const std::string scope = api->imageCacheScope();
  // Tested again after the awaits, since the user can sign out, change the account or leave the
  // view during a request. The scope is the one seen at the start.
  std::function<bool()> current = [alive, api, scope, active] {
    return *alive && holdsTest(active) && api->korvelCloud() && api->imageCacheScope() == scope;
  };
  if (!current()) throw StateException(kNeedsCloud);
  auto reading = api->wireRequest("GET", "/grid-previews");
  const Json index = co_await std::move(reading);
  if (!current()) throw StateException(kAccountChanged);
  auto listing = api->get("/projects");
  Json reply = co_await std::move(listing);
  // Only the cache's own life is tested here. Another change shows in the workers, which then take
  // no photo, and in the cancelled flag at the end.
  if (!*alive) co_return KorvelPreviewRebuildResult{};
  if (reply.is_object()) {
    // The list lives inside the reply, so it is moved to a local before the reply is overwritten.
    // An object without "projects" becomes null and gives an empty list.
    Json inner = reply.contains("projects") ? std::move(reply["projects"]) : Json();
    reply = std::move(inner);
  }
  const Json* previews = member(index, "previews");
  if (!previews || !previews->is_object()) throw StateException("The cloud preview list could not be read.");

  auto run = std::make_shared<CloudRun>();
  run->api = api;
  run->current = current;
  run->progress = std::move(progress);
  run->previews = *previews;
  std::vector<CloudRun::Photo> covers, others;
  // These pointers lead into the reply, which has to stay unchanged until the photos are copied
  // into the tasks.
  const std::vector<const Json*> projects = cacheMapList_(reply);
  for (const Json* project : projects) {
    const std::string projectId = idText(*project);
    const Json* slides = member(*project, "slides");
    // The first slide with a text asset is the cover, even if slides without one stand before it.
    bool first = true;
    for (const Json* slide : slides ? cacheMapList_(*slides) : std::vector<const Json*>{}) {
      const Json* asset = member(*slide, "asset");
      if (!asset || !asset->is_string()) continue;
      (first ? covers : others).push_back({projectId, *slide, first});
      first = false;
    }
  }
  KorvelPreviewRebuildResult result;
  result.projects = std::int64_t(projects.size());
  result.totalCovers = std::int64_t(covers.size());
  run->tasks = std::move(covers);
  for (auto& task : others) run->tasks.push_back(std::move(task));
  result.photos = std::int64_t(run->tasks.size());
  report(run->progress, 0, result.photos);

  // Two workers over one task index: a render of one overlaps the publication of the other.
  auto first = cloudWorker(this, run);
  auto second = cloudWorker(this, run);
  co_await std::move(first);
  co_await std::move(second);
  result.prepared = run->prepared;
  result.reused = run->reused;
  result.failed = run->failed;
  result.encodedBytes = run->bytes;
  result.coversPrepared = run->covers;
  result.cancelled = !current();
  co_return result;
}

Task<> KorvelThumbnailCache::cloudWorker(KorvelThumbnailCache* cache, std::shared_ptr<CloudRun> run) {
  auto alive = cache->alive_;
  static const KorvelRegex& version = korvelPattern<"^[a-f0-9]{64}$">();
  while (run->current() && run->next < run->tasks.size()) {
    // The photo is taken and the index moved on with no await between, so the two workers do not
    // get the same one.
    const CloudRun::Photo task = run->tasks[run->next++];
    bool stop = false;
    try {
      const std::string slideId = idText(task.slide);
      const Json* gridVersion = member(task.slide, "grid_version");
      // The version must be 64 lowercase hexadecimal digits, as it becomes part of the index entry
      // and of the publishing path. Anything else fails this photo alone, and the worker goes on
      // to the next.
      if (!gridVersion || !gridVersion->is_string() || !version.test(gridVersion->get_ref<const std::string&>()))
        throw StateException(kRefreshCloudProject);
      const std::string versionText = gridVersion->get<std::string>();
      const Json* stored = member(run->previews, sharedGridIndexEntry_(task.projectId, slideId, versionText).c_str());
      // A positive whole number means the grid is already stored, and it is added to the byte
      // total. Zero, a missing entry or another type leads to a render.
      if (stored && stored->is_number_integer() && stored->get<std::int64_t>() > 0) {
        ++run->reused;
        run->bytes += stored->get<std::int64_t>();
        if (task.cover) ++run->covers;
      } else {
        RenderOptions options;
        options.grid = true;
        options.preparingShared = true;
        options.background = true;
        auto rendering = cache->getOrRender(run->api, task.projectId, task.slide, run->current, std::move(options));
        const Bytes grid = co_await std::move(rendering);
        if (!*alive) co_return;
        if (!run->current()) {
          stop = true;
        } else if (grid && validGridWebp_(*grid)) {
          auto publishing = run->api->publishGridPreview(
              korvelPath({"projects", task.projectId, "slides", slideId, "grid-b", versionText}), *grid);
          co_await std::move(publishing);
          if (!*alive) co_return;
          ++run->prepared;
          run->bytes += grid->size();
          if (task.cover) ++run->covers;
        } else {
          throw StateException(kPreviewUnavailable);
        }
      }
    } catch (...) {
      if (!*alive) co_return;
      // An error after the run stopped being current ends the worker and is not counted as a
      // failed photo.
      if (run->current()) ++run->failed;
      else stop = true;
    }
    if (stop) break;
    // A photo that gets here has raised exactly one of the three counters, so their sum is the
    // number finished by both workers together.
    report(run->progress, run->prepared + run->reused + run->failed, std::int64_t(run->tasks.size()));
  }
}

}  // namespace korvel
