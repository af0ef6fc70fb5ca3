#pragma once
// Renders, ahead of need and only in idle moments, the full-width previews of the slides the
// dashboard is about to show: of a window of at most 12 projects, each one's cover first, then
// the following slides of the first projects, 24 in all. One render at a time, at least 120 ms
// apart, never within 180 ms of a scroll, and only on a library whose photos are on this device.
// The dashboard owns one for its lifetime.

#include "base/clock.h"
#include "base/json.h"
#include "base/task.h"
#include "photos/korvel_thumbnail_cache.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

class KorvelApi;
class KorvelWorkBudget;

class KorvelPreviewPreparer {
 public:
  static constexpr auto kIdleDelay = std::chrono::milliseconds(120);
  static constexpr std::size_t kProjects = 12;
  static constexpr std::size_t kSlidesPerProject = 24;
  static constexpr std::size_t kSlides = 24;

  struct Environment {
    KorvelThumbnailCache* cache = nullptr;  // none: the process's store
    KorvelWorkBudget* budget = nullptr;     // none: the process's budget
    std::function<bool()> scrolling;        // none: the last scroll is under 180 ms old
  };

  KorvelPreviewPreparer();
  explicit KorvelPreviewPreparer(Environment environment);
  ~KorvelPreviewPreparer();
  KorvelPreviewPreparer(const KorvelPreviewPreparer&) = delete;
  KorvelPreviewPreparer& operator=(const KorvelPreviewPreparer&) = delete;

  // Replaces the plan with the candidates of `projects`; a library that cannot be prepared on
  // this device empties it.
  void update(std::shared_ptr<KorvelApi> api, const PreviewProjects& projects);
  // [scope, connection generation, [project id, slide id, signature] per candidate] as JSON text:
  // equal texts mean the same work. The candidates are remembered for an update of the same list.
  std::string planIdentity(KorvelApi& api, const PreviewProjects& projects);

  bool paused() const { return paused_; }
  void setPaused(bool paused);
  void dispose();
  bool disposed() const { return disposed_; }

  // What a plan key is made of: scope|project id|slide id|signature.
  static std::string planKey(const std::string& scope, const std::string& projectId, const std::string& slideId,
                             const std::string& signature);
  std::vector<std::string> pendingKeys() const;
  const std::set<std::string>& wanted() const { return wanted_; }
  const std::set<std::string>& done() const { return done_; }
  const std::map<std::string, std::int64_t>& failed() const { return failed_; }
  bool running() const { return running_; }
  // Calls of update that were taken (not after disposal).
  int updateCount() const { return updates_; }

 private:
  // The slide is read in place: the project record it lives in is immutable and held here.
  struct Work {
    std::shared_ptr<KorvelApi> api;
    std::string projectId;
    std::shared_ptr<const Json> record;
    const Json* slide = nullptr;
  };
  struct Candidate {
    std::string projectId;
    std::string slideId;
    std::shared_ptr<const Json> record;
    const Json* slide;
    std::string signature;
  };
  static std::vector<Candidate> candidates(KorvelApi& api, const PreviewProjects& projects);
  // The candidates of the list last asked about; the list and its records are immutable, so the
  // same list object on the same client and scope has the same candidates.
  const std::vector<Candidate>& candidatesFor(KorvelApi& api, const PreviewProjects& projects);
  struct Memo {
    const KorvelApi* api = nullptr;
    std::string scope;
    PreviewProjects projects;
    std::vector<Candidate> candidates;
  };
  std::optional<Memo> memo_;
  void run();
  static Task<> runOn(KorvelPreviewPreparer* self, std::shared_ptr<bool> alive);
  Task<> waitForIdleTurn();
  void cancelIdleTurn();
  bool scrolling() const;

  KorvelThumbnailCache* cache_;
  KorvelWorkBudget* budget_;
  std::function<bool()> scrolling_;
  detail::LinkedMap<Work> pending_;
  std::set<std::string> wanted_;
  std::set<std::string> done_;
  std::map<std::string, std::int64_t> failed_;
  int updates_ = 0;
  bool running_ = false;
  bool disposed_ = false;
  bool paused_ = false;
  std::unique_ptr<Timer> idleTimer_;
  std::optional<Completer<void>> idleWait_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
