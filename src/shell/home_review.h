#pragma once
// The home as the review screen sees it (`ReviewHost` over `HomeState`): the fields it reads, the
// selection and project it writes, the busy action, the connection check, reads of the home's
// client. Every review button runs its step: the reference and image steps through the creation's,
// the follow-up edits over `FollowUpHost`, the batch card's through the review's actions.

#include "batches/batch_review_location.h"
#include "review/follow_up_host.h"
#include "review/project_growth.h"
#include "review/review_host.h"
#include "review/shot_edits.h"
#include "views/creation_dock.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace korvel {

class ChannelMessenger;
class KorvelApi;
class KorvelHome;

struct HomeReviewContext {
  std::function<std::shared_ptr<KorvelApi>()> api;
  std::function<bool()> linkedLibrary;
  std::function<bool()> demoSession;
  std::function<bool()> productFirstLayout;
  std::function<QString()> controlReason;
  std::function<std::optional<KorvelActionDestination>(const QString& path)> actionDestination;
  std::function<Task<bool>()> connection;
  std::function<ChannelMessenger*()> channels;
  std::function<ReviewMediaPort*()> media;
  // The shot editor's dialog; none answers as cancelled.
  std::function<Task<std::optional<ShotEditAnswer>>(ShotEditDialog)> askShotEdit;
  // The follow-up dialogs, each answering none as cancelled.
  std::function<Task<std::optional<int>>(CreationQuestion)> ask;
  std::function<Task<std::optional<QString>>(QString current)> askName;
  std::function<Task<std::optional<int>>(VersionCompareDialog)> askVersion;
  std::function<Task<std::optional<GrowthAnswer>>(GrowthDialog)> askGrowth;
  std::function<Task<std::optional<Json>>(ProportionRepairDialog)> askRepair;
  // "Back to batch korvel": the dashboard on its Batch section.
  std::function<void()> showBatchSection;
};

// The batch card of a batch project: its phase and next step (photos ready, approved).
BatchReviewCardFacts batchReviewCardFacts(const Json& project);

class HomeReview final : public ReviewHost,
                         public ShotEditHost,
                         public FollowUpHost,
                         public std::enable_shared_from_this<HomeReview> {
 public:
  explicit HomeReview(HomeReviewContext context);
  void attach(KorvelHome* home) { home_ = home; }

  // The view shows previews; none drops them.
  std::function<void(QString path, QString title, Json slide)> onPreview;
  // Every step it started, by name.
  const std::vector<QString>& requested() const { return requested_; }

  std::weak_ptr<ReviewHost> self() override { return shared_from_this(); }
  ReviewHomeFields fields() const override;
  bool mounted() const override;
  QString controlReason() const override;
  std::optional<KorvelActionDestination> actionDestination(const QString& path) const override;
  bool pendingImageRequest(const QString& projectId) const override;
  bool approvalValue(const QString& projectId, const Json& slide) const override;
  void toggleApproval(const QString& projectId, const Json& slide) override;
  PageStorage* pageStorage() override;
  void selectReviewPhoto(QString projectId, QString slideId) override;
  ReviewMediaPort* media() override;
  Task<bool> coverNetworkAllowed() override;
  Task<> action(QString label, std::function<Task<>()> body) override;
  Task<bool> connection() override;
  Task<Json> get(std::string path) override;
  void replaceProject(Json project) override;
  void request(ReviewRequest request) override;
  void preview(QString path, QString title, Json slide) override;

  // The shot editor over the open project and the wizard's shot list.
  const Json& project() const override;
  const Json& wizardShots() const override;
  Task<std::optional<ShotEditAnswer>> askShotEdit(ShotEditDialog dialog) override;
  Task<Json> patch(std::string path, Json body) override;
  void replaceWizardShot(int index, Json shot) override;
  void rememberDirection(const QString& direction) override;

  // The follow-up steps' home.
  void notice(const QString& message) override;
  Task<Json> send(std::string method, std::string path, Json body) override;
  Task<std::optional<int>> ask(CreationQuestion question) override;
  Task<std::optional<QString>> askName(QString current) override;
  Task<std::optional<int>> askVersion(VersionCompareDialog dialog) override;
  Task<std::optional<GrowthAnswer>> askGrowth(GrowthDialog dialog) override;
  Task<std::optional<Json>> askRepair(ProportionRepairDialog dialog) override;
  void remember(QString field, QString value) override;
  Task<Json> followPreparation(Json project, std::int64_t count, std::string label,
                               std::function<Task<Json>()> request, std::function<bool(const Json&)> ready) override;
  Task<> queue(std::vector<std::string> slideIds, std::optional<Json> correction,
               std::optional<QString> productFacts) override;
  Task<Json> recoverGeneration(QString projectId) override;
  Task<> forgetGeneration(QString projectId) override;
  void clearGenerationRequestId() override;
  QString newId() const override;
  bool busy() const override;

  std::optional<BatchReviewCardFacts> batchReviewCard(const Json& project) const override;
  // The batch review place of the client's library, made on first use.
  std::shared_ptr<BatchReviewLocation> batchReviewLocation();

 private:
  HomeReviewContext context_;
  KorvelHome* home_ = nullptr;
  // The sections' open state, one store per library (image-cache scope).
  std::map<std::string, PageStorage> storages_;
  std::vector<QString> requested_;
  std::shared_ptr<GrowthRequest> growth_ = std::make_shared<GrowthRequest>();
  BatchReviewLocations locations_;
};

QString reviewStepName(ReviewStep step);

}  // namespace korvel
