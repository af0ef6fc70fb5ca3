#pragma once
// The home's pages: a snapshot of its place with an identity key, a bounded back history that
// every state change feeds (the page that was left, never across workspaces), and the moves
// between pages: back through the history, a tab switch from the bars, opening a project from
// the dashboard and leaving the workflow for the dashboard.

#include "base/clock.h"
#include "base/json.h"
#include "base/task.h"
#include "shell/korvel_home.h"

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

class KorvelApi;
class KorvelNavigationController;

inline const QString kSavedProjectCopyText =
    QStringLiteral("Opening the saved project copy. Reconnect to refresh its latest changes.");
inline const QString kFinishEditorText =
    QStringLiteral("Finish the current editor action before switching screens. Your edits are kept.");

// The identity of a page: a dashboard page by (scope, tab, section), a workflow page by (scope,
// stage, project id, product id); setup edits never make a new entry.
struct KorvelPageKey {
  QString scope;
  bool dashboard = true;
  int tab = 0;
  std::optional<QString> section;
  int stage = 0;
  std::optional<std::string> projectId, productId;
  bool operator==(const KorvelPageKey&) const = default;
};

struct KorvelPage {
  bool dashboard = true;
  int tab = 0;
  int stage = 0;
  std::optional<QString> section;
  QString scope;
  Json project;
  Json product;
  std::optional<QString> variant;
  bool confirmed = false;
  Json setup = Json::object();
  KorvelPageKey key() const;
};

// The pages left, oldest first, at most `limit`.
template <typename Entry>
class KorvelPageHistory {
 public:
  using KeyOf = std::function<KorvelPageKey(const Entry&)>;
  explicit KorvelPageHistory(KeyOf key, std::size_t limit = 100) : key_(std::move(key)), limit_(limit) {}
  void record(const Entry& previous, const Entry& current) {
    if (key_(previous) == key_(current)) return;
    entries_.push_back(previous);
    if (entries_.size() > limit_) entries_.pop_front();
  }
  const Entry* previous() const { return entries_.empty() ? nullptr : &entries_.back(); }
  void didGoBack() {
    if (!entries_.empty()) entries_.pop_back();
  }
  void clear() { entries_.clear(); }
  // Removes the latest entries while `leave` holds for them.
  template <typename Predicate>
  void dropLatestWhile(Predicate leave) {
    while (!entries_.empty() && leave(entries_.back())) entries_.pop_back();
  }
  bool canGoBack() const { return !entries_.empty(); }
  const std::deque<Entry>& entries() const { return entries_; }

 private:
  KeyOf key_;
  std::size_t limit_;
  std::deque<Entry> entries_;
};

// What the page moves call that other parts of the home own (the creation setup, the review,
// the diagnostics log); each may be left empty.
struct HomePagesContext {
  std::function<std::shared_ptr<KorvelApi>()> api;
  // The workspace scope: the client's workspace id, else its base and certificate pin.
  std::function<QString()> draftWorkspace;
  std::function<KorvelNavigationController*()> navigation;
  std::function<Task<bool>()> waitForLocalDraft;
  std::function<void()> saveDraft;
  std::function<Task<>()> beginCreation;
  std::function<Task<>()> beginBatchCreation;
  std::function<Task<>()> reloadLayoutSetting;
  std::function<Task<>()> openCaption;
  std::function<Task<>()> openOverlayKorvel;
  std::function<Task<>(QString slideId)> editPhotoText;
  std::function<void()> dropFocus;
  // Jumps the page to its top after the next frame.
  std::function<void()> resetPageScrollAfterBuild;
  std::function<void(const std::string& name, const Json& fields)> record;
  Clock* clock = nullptr;
};

class HomePages final : public HomeStateObserver {
 public:
  explicit HomePages(HomePagesContext context);
  ~HomePages() override { *alive_ = false; }
  void attach(HomeCore* home) { home_ = home; }

  KorvelPage currentPage() const;
  const KorvelPageHistory<KorvelPage>& history() const { return history_; }
  bool restoringPage() const { return restoringPage_; }
  bool goingBack() const { return goingBack_; }

  void beforeChange() override;
  void afterChange() override;

  Task<> backToPreviousPage();
  Task<> navigateKorvel(int index, std::optional<QString> section);
  // Gives up quietly when another opening started, the user moved or the workspace changed.
  Task<> openDashboardProject(Json project, std::optional<QString> focus, bool openEditor = true);
  void returnToDashboard();

 private:
  void change(const std::function<void(HomeState&)>& f) { home_->changeState(f); }

  HomePagesContext context_;
  HomeCore* home_ = nullptr;
  KorvelPageHistory<KorvelPage> history_;
  std::vector<KorvelPage> before_;
  bool restoringPage_ = false;
  bool goingBack_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
