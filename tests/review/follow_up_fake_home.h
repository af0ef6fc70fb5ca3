/*
 * Plays the host of the follow-up steps: tests set public fields as answers, run a step, then read
 * other fields for what the step did. A step's work runs inside action, which turns an exception
 * into text in error. Its requests pass through send, which notes them in sent and takes the reply
 * from api or from the front of replies. Dialog methods note what they were asked and return the
 * preset answer, where an unset one means the dialog was closed. recoverGeneration goes through
 * send too, so its request shows in sent as well.
 */
#pragma once
// A home for the follow-up steps: one open project, dialogs that answer what the test says, and
// requests that go to a client (a device library) when one is given, else to scripted replies.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "review/follow_up_host.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace korvel::testing {

struct SentRequest {
  std::string method, path;
  Json body;
};

class FollowUpFakeHome final : public FollowUpHost {
 public:
  const Json& project() const override { return record; }
  bool mounted() const override { return isMounted; }
  // Returns before noting the label when busy, so a refused step leaves labels empty. A standard
  // exception ends here as text, so the caller's task completes normally and a test has to look at
  // error. Clearing error first keeps an earlier failure from showing after a later success.
  Task<> action(QString label, std::function<Task<>()> body) override {
    if (isBusy) co_return;
    labels.push_back(label);
    error.clear();
    try {
      co_await body();
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
  }
  Task<Json> send(std::string method, std::string path, Json body) override {
    // Noted before the request can fail, so sent also counts requests that were answered with an
    // error.
    sent.push_back({method, path, body});
    if (onSend) onSend();
    if (api) {
      // A GET goes out without the body, though sent still holds the one given.
      Task<Json> request = method == "GET" ? api->get(path) : api->write(method, path, body);
      Json reply = co_await std::move(request);
      co_return reply;
    }
    // An unscripted request fails the step instead of waiting, so a test needs one reply for each
    // request it expects.
    if (replies.empty()) throw ApiException("Cannot reach the korvel.");
    auto next = replies.front();
    // Taken off before its kind is looked at, so a failing text is used up once, just like a
    // record.
    replies.pop_front();
    if (std::holds_alternative<QString>(next)) throw ApiException(std::get<QString>(next).toStdString());
    co_return std::get<Json>(next);
  }
  void replaceProject(Json p) override { record = std::move(p); }
  void notice(const QString& message) override { notices.push_back(message); }
  Task<std::optional<int>> ask(CreationQuestion question) override {
    questions.push_back(question.title);
    std::optional<int> copy = questionAnswer;  // the member stays for the next dialog
    co_return copy;
  }
  Task<std::optional<QString>> askName(QString current) override {
    askedNames.push_back(current);
    std::optional<QString> copy = nameAnswer;  // the member stays for the next dialog
    co_return copy;
  }
  Task<std::optional<int>> askVersion(VersionCompareDialog dialog) override {
    versionDialogs.push_back(dialog);
    // Runs after the dialog is noted and before the answer is read, so the hook can change record,
    // or the answer, as if the dialog were still open.
    if (beforeVersionAnswer) beforeVersionAnswer();
    std::optional<int> copy = versionAnswer;  // the member stays for the next dialog
    co_return copy;
  }
  Task<std::optional<GrowthAnswer>> askGrowth(GrowthDialog dialog) override {
    growthDialogs.push_back(dialog);
    std::optional<GrowthAnswer> copy = growthAnswer;  // the member stays for the next dialog
    co_return copy;
  }
  Task<std::optional<Json>> askRepair(ProportionRepairDialog dialog) override {
    repairDialogs.push_back(dialog);
    if (!repairAnswer) co_return std::nullopt;
    // The answer is worked out from the dialog shown, so a test can choose from its contents.
    co_return (*repairAnswer)(dialog);
  }
  void remember(QString field, QString value) override { remembered.emplace_back(field, value); }
  Task<Json> followPreparation(Json, std::int64_t count, std::string label, std::function<Task<Json>()> request,
                               std::function<bool(const Json&)> ready) override {
    // Above zero while the request is out, so the request or onSend can check that the lease is
    // held.
    ++leasesHeld;
    preparations.emplace_back(count, label);
    try {
      Json reply = co_await request();
      --leasesHeld;
      // Asked only about a reply that arrived: a failed request adds to preparations but nothing
      // to readiness.
      readiness.push_back(ready(reply));
      co_return reply;
    } catch (...) {
      --leasesHeld;
      throw;
    }
  }
  Task<> queue(std::vector<std::string> slideIds, std::optional<Json> correction,
               std::optional<QString> productFacts) override {
    queued.push_back({slideIds, correction, productFacts});
    co_return;
  }
  Task<Json> recoverGeneration(QString projectId) override {
    recovered.push_back(projectId);
    if (!ledger.contains(projectId)) throw ApiException("No pending image request is saved for this project.");
    Json body = ledger[projectId];
    // Erased before sending, so a request that fails is not kept and a second recovery throws. The
    // body was copied out first, as erasing destroys the stored one.
    ledger.erase(projectId);
    auto sending = send("POST", "/projects/" + projectId.toStdString() + "/generate", body);
    Json reply = co_await std::move(sending);
    co_return reply;
  }
  Task<> forgetGeneration(QString projectId) override {
    ledger.erase(projectId);
    co_return;
  }
  void clearGenerationRequestId() override { ++generationIdsCleared; }
  // Counts up before use, so the ids run id1, id2 and so on; ids is mutable because this method is
  // const.
  QString newId() const override { return QStringLiteral("id%1").arg(++ids); }
  bool busy() const override { return isBusy; }

  struct Queued {
    std::vector<std::string> slideIds;
    std::optional<Json> correction;
    std::optional<QString> productFacts;
  };

  Json record;
  std::shared_ptr<KorvelApi> api;
  std::deque<std::variant<Json, QString>> replies;  // a text fails the request with it
  bool isMounted = true, isBusy = false;
  std::optional<int> questionAnswer;
  std::optional<QString> nameAnswer;
  std::optional<int> versionAnswer;
  std::function<void()> beforeVersionAnswer;
  std::function<void()> onSend;  // while the request is out
  std::optional<GrowthAnswer> growthAnswer;
  std::optional<std::function<Json(const ProportionRepairDialog&)>> repairAnswer;
  // Request bodies waiting to be recovered, by project id.
  std::map<QString, Json> ledger;

  std::vector<SentRequest> sent;
  std::vector<QString> labels, notices, questions, askedNames, recovered;
  std::vector<VersionCompareDialog> versionDialogs;
  std::vector<GrowthDialog> growthDialogs;
  std::vector<ProportionRepairDialog> repairDialogs;
  std::vector<std::pair<QString, QString>> remembered;
  std::vector<std::pair<std::int64_t, std::string>> preparations;
  std::vector<bool> readiness;
  std::vector<Queued> queued;
  QString error;
  int leasesHeld = 0;
  int generationIdsCleared = 0;
  mutable int ids = 0;
};

}  // namespace korvel::testing
