#pragma once
// The batch review's logic, testable without a window: a pager that the views drag and draw from,
// one photo review card per batch project (the looping photo carousel, the viewed photos, the
// approval, the Text & Arrows and export actions, each through one guard) and the review that pages
// between the cards and remembers its place in the library's `BatchReviewLocation`. Programmatic
// jumps wait for the next frame and are dropped when a newer jump was asked for meanwhile.

#include "base/json.h"
#include "base/task.h"
#include "batches/batch_review_location.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantAnimation>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

class OverlayTask;

namespace batch_review_card_texts {
inline constexpr const char* kActionFailed = "This action could not finish. Your photos and saved edits are kept.";
inline constexpr const char* kApprovalFailed = "Could not save approval. Your photos are kept; try again.";
inline constexpr const char* kSlideshowChanged =
    "The slideshow changed. Review its photos before starting a new text plan.";
inline constexpr const char* kReplanTitle = "Start a new text plan?";
inline constexpr const char* kReplanText =
    "Uses your current Text & Arrows settings. New drafts replace the previous layouts as they save.";
inline constexpr const char* kReplanCredit = " This uses one Korvel credit.";
inline constexpr const char* kEmptyTitle = "Your photos arrive here";
inline constexpr const char* kEmptyText =
    "Queue products first. Swipe through each slideshow, then approve its photos before adding text.";
}  // namespace batch_review_card_texts

// Virtual pages of a card's carousel start here, so that it loops both ways.
inline constexpr int kCarouselBasePage = 10000;

// ---- the pager

// A page position that drags, jumps and animations move. It is laid out once the view gives it a
// page extent; page changes are reported when the nearest page changes.
class ReviewPager final : public QObject {
  Q_OBJECT
  Q_PROPERTY(double position READ position NOTIFY moved)

 public:
  ReviewPager(double initialPage, std::optional<int> lastPage, QObject* parent = nullptr);

  double position() const { return position_; }
  bool attached() const { return extent_ > 0; }
  // The current fractional page once laid out.
  std::optional<double> page() const;
  void setExtent(double pixelsPerPage);
  void setLastPage(std::optional<int> last);

  void jumpTo(double page);
  void animateTo(double page, int milliseconds);
  bool animating() const { return animation_.state() == QAbstractAnimation::Running; }

  // A drag in pixels along the paging axis; the end settles on a page.
  bool dragging() const { return dragging_; }
  Q_INVOKABLE void dragStart();
  Q_INVOKABLE void dragUpdate(double pixels);
  Q_INVOKABLE void dragEnd(double pixelsPerSecond);
  Q_INVOKABLE void dragCancel();

 Q_SIGNALS:
  void moved();
  void pageChanged(int page);

 private:
  void place(double page);
  double clamped(double page) const;

  double position_;
  double extent_ = 0;
  std::optional<int> last_;
  int reported_;
  bool dragging_ = false;
  QVariantAnimation animation_;
};

// ---- pure parts of the card

struct CarouselGeometry {
  double photoWidth = 0, photoHeight = 0, spacing = 0;
};
CarouselGeometry carouselGeometry(int slideCount, double areaWidth, double areaHeight);

// One photo drawn for a pager position, in drawing order (nearest last).
struct PhotoPlacement {
  int page = 0;   // the virtual page
  int photo = 0;  // the slide index
  std::string key;
  double left = 0, width = 0, top = 0, height = 0;
  double clipLeft = 0, clipRight = 0;  // the visible span, in area coordinates
  bool alignRight = false;             // laid out from its right edge (it leaves on the left)
  double shade = 0;
};

// (page − 10000) modulo the count, never negative; count ≥ 1.
int slideIndexAt(int page, int count);
std::vector<PhotoPlacement> carouselPlacements(const std::string& projectId, int slideCount, double areaWidth,
                                               double areaHeight, double position, bool animationsDisabled);

struct ReviewCardFacts {
  int slideCount = 0;
  int viewedCount = 0;
  bool ready = false;
  bool approved = false;
  bool hasTask = false;
  bool running = false;
  bool remotePending = false;
  bool attention = false;
  std::string statusLabel;           // the task's
  std::int64_t savedCount = 0;       // drafts on the project
  std::int64_t displaySavedCount = 0;  // what the running task shows as saved
  bool narrow = false;
  bool photoFirst = true;
};
struct ReviewCardTexts {
  std::string status;
  std::string planLabel;
  std::string exportLabel;
};
ReviewCardTexts reviewCardTexts(const ReviewCardFacts& facts);

// ---- the card and the review

struct ReplanQuestion {
  QString title;
  QString text;
};

// The account session as the card reads it.
struct ReviewSession {
  std::int64_t generation = 0;
  bool signedIn = false;  // a token and an account id
};

// What the review hands each card: the actions done by the dashboard and the home, and the few
// things of the screen the logic needs.
struct BatchReviewActions {
  std::function<Task<>(Json project)> onPlanText;
  std::function<Task<>(Json project)> onRecoverText;  // none in the classic layout
  std::function<Task<>(Json project)> onReplanText;
  std::function<Task<>(Json project)> onExport;
  std::function<std::shared_ptr<const OverlayTask>(const Json& project)> taskFor;
  std::function<Task<>(Json project, std::optional<std::string> slideId)> onOpen;
  std::function<Task<>(Json project, Json stamp)> onApprove;
  // The replan dialog; true answers "Start new plan". None answers no.
  std::function<Task<bool>(ReplanQuestion question)> confirm;
  std::function<ReviewSession()> session;
  // Runs the callback after the next frame; none: on the next turn of the event loop.
  std::function<void(std::function<void()>)> nextFrame;
  std::function<void()> selectionClick;
  bool animationsDisabled = false;
  bool photoFirst = true;  // false: the classic layout
  bool android = false;    // the photo-first layout on an Android theme
  // The Android variant's saved-photo loader (project id, slide) -> the photo's view choice.
  std::function<QVariantMap(const std::string& projectId, const Json& slide)> images;
};

class BatchPhotoReviewCard final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString projectId READ projectIdText NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString homeLabel READ homeLabel NOTIFY changed)
  Q_PROPERTY(QString counter READ counter NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString planLabel READ planLabel NOTIFY changed)
  Q_PROPERTY(QString planIcon READ planIcon NOTIFY changed)
  Q_PROPERTY(QString exportLabel READ exportLabel NOTIFY changed)
  Q_PROPERTY(QString approveLabel READ approveLabel NOTIFY changed)
  Q_PROPERTY(QString error READ errorLine NOTIFY changed)
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(bool approved READ approved NOTIFY changed)
  Q_PROPERTY(bool approving READ approving NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(bool approveEnabled READ approveEnabled NOTIFY changed)
  Q_PROPERTY(bool planEnabled READ planEnabled NOTIFY changed)
  Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY changed)
  Q_PROPERTY(bool checkShown READ checkShown NOTIFY changed)
  Q_PROPERTY(bool checkEnabled READ checkEnabled NOTIFY changed)
  Q_PROPERTY(bool openEnabled READ openEnabled NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool multi READ multi NOTIFY changed)
  Q_PROPERTY(bool showDots READ showDots NOTIFY changed)
  Q_PROPERTY(int index READ index NOTIFY changed)
  Q_PROPERTY(int slideCount READ slideCount NOTIFY changed)
  Q_PROPERTY(bool narrow READ narrow NOTIFY changed)
  Q_PROPERTY(bool compact READ compact NOTIFY changed)
  Q_PROPERTY(bool photoFirst READ photoFirst CONSTANT)
  Q_PROPERTY(QVariantList photos READ photos NOTIFY changed)
  Q_PROPERTY(QVariantList placements READ placementList NOTIFY placed)
  Q_PROPERTY(double photoWidth READ photoWidth NOTIFY placed)
  Q_PROPERTY(double photoHeight READ photoHeight NOTIFY placed)

 public:
  BatchPhotoReviewCard(std::shared_ptr<const BatchReviewActions> actions, Json project, bool active,
                       std::optional<std::string> rememberedSlideId,
                       std::function<void(const std::string& slideId)> onPosition, QObject* parent = nullptr);
  ~BatchPhotoReviewCard() override;

  // New inputs from the review.
  void update(Json project, bool active);
  // The space the card and its carousel are given.
  Q_INVOKABLE void setCardSize(double width, double height, double textScale = 1);
  Q_INVOKABLE void setArea(double width, double height);

  // Arrow keys and arrow buttons.
  Q_INVOKABLE void step(int delta);
  // Horizontal drags over the carousel, forwarded to the pager.
  Q_INVOKABLE void dragStart();
  Q_INVOKABLE void dragUpdate(double pixels);
  Q_INVOKABLE void dragEnd(double pixelsPerSecond);
  Q_INVOKABLE void dragCancel();

  // The dock's buttons and the taps.
  Q_INVOKABLE void approve();
  Q_INVOKABLE void plan();
  Q_INVOKABLE void exportProject();
  Q_INVOKABLE void check();
  Q_INVOKABLE void openPhoto(int photo);
  Q_INVOKABLE void openHeader();
  Task<> act(std::function<Task<>(Json project)> action);
  Task<> approveNow();
  Task<> confirmReplan();

  const Json& project() const { return project_; }
  std::string projectId() const;
  QString projectIdText() const { return QString::fromStdString(projectId()); }
  QString name() const;
  QString homeLabel() const;
  QString counter() const;
  QString status() const;
  QString planLabel() const;
  QString planIcon() const;
  QString exportLabel() const;
  QString approveLabel() const;
  QString errorLine() const;
  bool active() const { return active_; }
  bool approved() const;
  bool ready() const;
  bool approving() const { return approving_; }
  bool acting() const { return acting_; }
  bool busy() const { return approving_ || acting_; }
  bool running() const;
  bool approveEnabled() const;
  bool planEnabled() const;
  bool exportEnabled() const;
  bool checkShown() const;
  bool checkEnabled() const { return checkShown() && !busy(); }
  bool openEnabled() const;
  double progress() const;  // −1: indeterminate
  bool multi() const { return slideCount() > 1; }
  bool showDots() const { return multi() && slideCount() <= 9; }
  int index() const { return index_; }
  int slideCount() const;
  bool narrow() const { return cardWidth_ > 0 && cardWidth_ < 390; }
  bool compact() const { return (cardHeight_ > 0 && cardHeight_ < 330) || textScale_ > 1.3; }
  bool photoFirst() const { return actions_->photoFirst; }
  int viewedCount() const;
  const std::set<std::string>& viewed() const { return viewed_; }
  std::optional<std::string> currentSlideId() const { return currentSlideId_; }
  bool jumping() const { return jumping_; }
  ReviewPager* pager() const { return pager_; }
  QVariantList photos() const;
  std::vector<PhotoPlacement> placements() const;
  QVariantList placementList() const;
  double photoWidth() const;
  double photoHeight() const;
  ReviewCardFacts facts() const;

 Q_SIGNALS:
  void changed();
  void placed();

 private:
  void reconcile(bool countChanged);
  void visit(int i);
  void focusActivePhotos();
  void pagerPageChanged(int page);
  void afterFrame(std::function<void()> callback);
  void setError(std::string message);

  std::shared_ptr<const BatchReviewActions> actions_;
  Json project_;
  bool active_;
  std::function<void(const std::string&)> onPosition_;
  ReviewPager* pager_ = nullptr;
  std::set<std::string> viewed_;
  std::string stampText_;
  std::string error_;
  std::optional<std::string> currentSlideId_;
  int jumpGeneration_ = 0;
  bool jumping_ = false;
  int index_ = 0;
  bool approving_ = false;
  bool acting_ = false;
  double cardWidth_ = 0, cardHeight_ = 0, textScale_ = 1;
  double areaWidth_ = 0, areaHeight_ = 0;

 public:
  // Asks the view to focus the carousel (after a frame, while still active).
  std::function<void()> requestFocus;
};

class BatchReview final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(int index READ index NOTIFY changed)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(QString header READ header NOTIFY changed)
  Q_PROPERTY(bool previousEnabled READ previousEnabled NOTIFY changed)
  Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY changed)
  Q_PROPERTY(QList<QObject*> cards READ cardList NOTIFY changed)
  Q_PROPERTY(QObject* pager READ pagerObject CONSTANT)
  Q_PROPERTY(bool photoFirst READ photoFirst CONSTANT)
  Q_PROPERTY(bool android READ android CONSTANT)
  Q_PROPERTY(QString emptyTitle READ emptyTitle CONSTANT)
  Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

 public:
  BatchReview(std::shared_ptr<const BatchReviewActions> actions, std::shared_ptr<BatchReviewLocation> location,
              Json projects, std::optional<std::string> initialProjectId, QObject* parent = nullptr);
  ~BatchReview() override;

  // The workspace built the review again.
  void update(Json projects, std::optional<std::string> initialProjectId);
  Q_INVOKABLE void verticalStep(int step);
  Q_INVOKABLE void moveToPage(int page);
  Q_INVOKABLE void setExtent(double pixelsPerPage);

  bool empty() const { return count() == 0; }
  int index() const { return index_; }
  int count() const { return int(projects_.size()); }
  QString header() const;
  bool previousEnabled() const { return index_ > 0; }
  bool nextEnabled() const { return index_ + 1 < count(); }
  bool photoFirst() const { return actions_->photoFirst; }
  bool android() const { return actions_->android; }
  QString emptyTitle() const { return batch_review_card_texts::kEmptyTitle; }
  QString emptyText() const { return batch_review_card_texts::kEmptyText; }
  std::optional<std::string> currentProjectId() const { return currentId_; }
  bool jumping() const { return jumping_; }
  ReviewPager* pager() const { return pager_; }
  QObject* pagerObject() const { return pager_; }
  BatchPhotoReviewCard* card(const std::string& projectId) const;
  BatchPhotoReviewCard* currentCard() const;
  QList<QObject*> cardList() const;
  const std::shared_ptr<BatchReviewLocation>& location() const { return location_; }

 Q_SIGNALS:
  void changed();

 private:
  void syncCards();
  void userPageChanged(int page);
  std::string idAt(int i) const;

  std::shared_ptr<const BatchReviewActions> actions_;
  std::shared_ptr<BatchReviewLocation> location_;
  std::vector<Json> projects_;
  std::optional<std::string> initialId_;
  std::optional<std::string> currentId_;
  int index_ = 0;
  int jumpGeneration_ = 0;
  bool jumping_ = false;
  ReviewPager* pager_ = nullptr;
  std::map<std::string, BatchPhotoReviewCard*> cards_;
};

// The review's projects from the Batch section's inputs: the open batch projects that no visible
// queue setup stands for, grouped by version with active versions first, whose representative has
// its photos ready, in group order.
std::vector<Json> batchReviewProjects(const Json& projects, const Json& queueEntries,
                                      const std::function<bool(const Json& project)>& isTextActive);

}  // namespace korvel
