/*
 * Keeps the state the review sees in public fields, so a test fills `home`, runs review code and
 * then inspects the recorded calls. Steps enter through action, which marks `home` busy while the
 * body runs, and controlReason reads that same flag. A project handed to replaceProject lands in
 * home.project, where later calls to fields and controlReason find it. The host must be owned by a
 * shared_ptr before self is called, and `read` must be set before get.
 */
#pragma once
// A review host over plain fields: it records the steps, selections, previews and approvals the
// review starts, answers the connection check and project reads from fields the test sets, and
// runs the busy action as the home does (one at a time, busy while it runs).

#include "base/json.h"
#include "review/review_host.h"
#include "views/creation_dock.h"

#include <map>
#include <memory>
#include <set>

namespace korvel::testing {

// Takes its argument by value, so the coroutine owns it and the caller's variable may be gone when
// the task is awaited.
template <typename T>
Task<T> ready(T value) {
  co_return value;
}

class FakeReviewHost final : public ReviewHost, public std::enable_shared_from_this<FakeReviewHost> {
 public:
  ReviewHomeFields home;
  bool shown = true;
  std::set<std::string> pending;  // project ids with a saved image request
  std::map<std::string, bool> approvals;  // slide id -> shown approval
  PageStorage storage;
  ReviewMediaPort* cache = nullptr;
  std::function<Task<bool>()> coverNetwork;
  std::function<std::optional<KorvelActionDestination>(const QString&)> destinations;
  bool connectionAnswer = true;
  std::function<Task<Json>(std::string)> read;
  std::vector<ReviewRequest> requests;
  std::vector<std::string> reads;
  std::vector<std::pair<QString, QString>> previews;
  std::vector<std::string> toggled;
  std::vector<QString> actions;
  int replaced = 0;
  std::vector<QString> notices;

  std::weak_ptr<ReviewHost> self() override { return shared_from_this(); }
  ReviewHomeFields fields() const override { return home; }
  bool mounted() const override { return shown; }
  // The home's rule, first match wins.
  QString controlReason() const override {
    // Busy outranks the project's own state: with an action running and a slide queued, the busy
    // label is what shows.
    if (home.busy) return home.busyLabel + " Please wait for this action to finish.";
    const Json& project = home.project;
    if (home.shotPlanning || text(field(project, "scenario_plan"), "status") == "running")
      return "The shot plan is still being prepared. These controls unlock when planning finishes.";
    if (text(field(project, "expansion"), "status") == "running") return "Additional photos are still being planned.";
    // One queued or running slide is enough to block, wherever it stands in the list.
    for (const auto& s : arr(field(project, "slides"))) {
      const auto st = text(s, "status");
      if (st == "queued" || st == "running") return "Wait for the active photos to finish before changing this setting.";
    }
    return "Complete the required fields shown on this page to enable this action.";
  }
  std::optional<KorvelActionDestination> actionDestination(const QString& path) const override {
    return destinations ? destinations(path) : std::nullopt;
  }
  bool pendingImageRequest(const QString& id) const override { return pending.count(id.toStdString()) > 0; }
  // An entry in `approvals` wins even when it is false: a slide marked approved with a false entry
  // shows as not approved. Without an entry the slide's own flag decides.
  bool approvalValue(const QString&, const Json& slide) const override {
    auto it = approvals.find(text(slide, "id"));
    return it != approvals.end() ? it->second : truth(slide, "approved");
  }
  // Records the id without touching `approvals`, so the shown value stays as it was until the test
  // changes it.
  void toggleApproval(const QString&, const Json& slide) override { toggled.push_back(text(slide, "id")); }
  PageStorage* pageStorage() override { return &storage; }
  void selectReviewPhoto(QString projectId, QString slideId) override {
    home.selectedReviewPhoto = std::make_pair(projectId, slideId);
  }
  ReviewMediaPort* media() override { return cache; }
  Task<bool> coverNetworkAllowed() override {
    if (coverNetwork) return coverNetwork();
    return answer(false);
  }
  Task<> action(QString label, std::function<Task<>()> body) override { return runAction(label, body); }
  Task<bool> connection() override { return answer(connectionAnswer); }
  Task<Json> get(std::string path) override {
    // Noted before the read starts, so a read that fails is still listed.
    reads.push_back(path);
    return read(path);
  }
  void notice(const QString& message) override { notices.push_back(message); }
  void replaceProject(Json project) override {
    home.project = std::move(project);
    ++replaced;
  }
  void request(ReviewRequest r) override { requests.push_back(std::move(r)); }
  void preview(QString path, QString title, Json) override { previews.emplace_back(path, title); }
  std::optional<BatchReviewCardFacts> batchReviewCard(const Json&) const override { return batchCard; }
  std::optional<BatchReviewCardFacts> batchCard;

 private:
  static Task<bool> answer(bool value) { co_return value; }
  // Label and body are taken by value, so they stay alive in the coroutine while the body is
  // suspended.
  Task<> runAction(QString label, std::function<Task<>()> body) {
    // A second action during a running one is dropped without an entry in `actions`, which
    // therefore lists the started ones.
    if (home.busy) co_return;
    actions.push_back(label);
    home.busy = true;
    home.busyLabel = label;
    try {
      co_await body();
    } catch (...) {
      // The exception stops here and becomes an error text, so the busy flag below is cleared
      // after a failure too and the caller sees a normal finish.
      home.error = "failed";
    }
    home.busy = false;
  }
};

}  // namespace korvel::testing
