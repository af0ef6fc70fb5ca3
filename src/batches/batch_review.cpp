/*
 * Runs the photo review of batch projects: a pager over the slideshows, and in each slideshow's
 * card a second pager that goes round its photos. User moves come back as pageChanged, which
 * updates the index, the remembered location and the viewed marks. New data comes in through
 * update, which finds the old place by id and, if it moved, jumps the pager a frame later,
 * ignoring page reports until then. Approval needs ready photos that were all viewed, and planning
 * and export need approval. Status and labels are worked out by pure functions from a fresh set of
 * facts.
 */
#include "batches/batch_review.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "batches/batch_workflow.h"
#include "batches/batch_workspace.h"
#include "device_backend/task_completion.h"
#include "library/dashboard_projection.h"
#include "library/project_library.h"
#include "overlay/model/saved_photo_preview.h"
#include "overlay_tasks/overlay_task.h"
#include "sync/project_records.h"

#include <QEasingCurve>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace t = batch_review_card_texts;

namespace {

constexpr int kPhotoStepMs = 280;
constexpr int kProjectStepMs = 340;
constexpr int kSettleMs = 280;
constexpr double kFlingSpeed = 300;  // pixels per second that turn a drag to the next page

QString qs(const std::string& s) { return QString::fromStdString(s); }

const Json& slidesOf(const Json& project) { return arr(field(project, "slides")); }

// Both parts are needed: a slide marked complete without a non-empty asset can be neither counted
// as viewed nor opened.
bool slideReady(const Json& slide) {
  return text(slide, "status") == "complete" && field(slide, "asset").is_string() && !text(slide, "asset").empty();
}

// Pairs the id with the asset, so a photo replaced under the same id is a new one and must be
// viewed again.
std::string identityOf(const Json& slide) {
  return orderedJsonText(Json::array({field(slide, "id"), field(slide, "asset")}));
}

// A null id gives no value, so such a slide is not remembered or found again by id.
std::optional<std::string> slideIdOf(const Json& slide) {
  const Json& id = field(slide, "id");
  if (id.is_null()) return std::nullopt;
  return textForm(id);
}

// Only an ApiException's own message is shown; anything else gets the fallback sentence.
std::string failureMessage(std::exception_ptr error, const char* fallback) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return e.message();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

// ---- ReviewPager

ReviewPager::ReviewPager(double initialPage, std::optional<int> lastPage, QObject* parent)
    : QObject(parent), position_(initialPage), last_(lastPage), reported_(int(std::lround(initialPage))) {
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  // Animation steps go through place as drags do, so limits and page reports are the same for
  // both.
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toDouble()); });
}

// Without a value callers fall back on the page of their own index.
std::optional<double> ReviewPager::page() const {
  if (!attached()) return std::nullopt;
  return position_;
}

// The position is kept in pages, not pixels, so a resize leaves the same page in view. Negative
// sizes become 0.
void ReviewPager::setExtent(double pixelsPerPage) {
  if (extent_ == pixelsPerPage) return;
  extent_ = std::max(0.0, pixelsPerPage);
  Q_EMIT moved();
}

// Does not move the pager; the new limit takes effect at the next place or animateTo.
void ReviewPager::setLastPage(std::optional<int> last) { last_ = last; }

// Without a last page only the lower end, 0, is bounded. A negative last page counts as 0.
double ReviewPager::clamped(double page) const {
  page = std::max(page, 0.0);
  if (last_) page = std::min(page, double(std::max(*last_, 0)));
  return page;
}

// The single point where the position changes. Every change emits moved, but pageChanged comes
// only when the nearest page differs from the last one reported: going from 4.4 to 4.6 reports 5,
// going on to 4.8 reports nothing.
void ReviewPager::place(double page) {
  page = clamped(page);
  if (page == position_) return;
  position_ = page;
  Q_EMIT moved();
  const int nearest = int(std::lround(position_));
  if (nearest != reported_) {
    reported_ = nearest;
    Q_EMIT pageChanged(nearest);
  }
}

void ReviewPager::jumpTo(double page) {
  // A running animation would otherwise pull the position back at its next step.
  animation_.stop();
  place(page);
}

// The pages passed on the way are reported too: going from 2 to 5 reports 3, 4 and 5. The target
// is clamped first, so a step beyond the end from the last page starts nothing.
void ReviewPager::animateTo(double page, int milliseconds) {
  animation_.stop();
  page = clamped(page);
  if (page == position_) return;
  animation_.setStartValue(position_);
  animation_.setEndValue(page);
  animation_.setDuration(milliseconds);
  animation_.start();
}

void ReviewPager::dragStart() {
  animation_.stop();
  dragging_ = true;
}

void ReviewPager::dragUpdate(double pixels) {
  if (!dragging_ || !attached()) return;
  // Moving the finger left gives negative pixels and goes forward: with 300 pixels per page, -75
  // at page 10 leads to 10.25.
  place(position_ - pixels / extent_);
}

void ReviewPager::dragEnd(double pixelsPerSecond) {
  if (!dragging_) return;
  dragging_ = false;
  // A slow release settles on the nearest page, a fling on the next one in its direction. From 3.2
  // a slow release gives 3, a speed of -500 gives floor 3 + 1 = 4; from 3.7 a speed of 500 gives
  // ceil 4 - 1 = 3.
  double target = std::round(position_);
  if (pixelsPerSecond < -kFlingSpeed) target = std::floor(position_) + 1;
  if (pixelsPerSecond > kFlingSpeed) target = std::ceil(position_) - 1;
  animateTo(target, kSettleMs);
}

// Does nothing without a drag, so the card can call it before each new drag and when it is
// destroyed.
void ReviewPager::dragCancel() {
  if (!dragging_) return;
  dragging_ = false;
  animateTo(std::round(position_), kSettleMs);
}

// ---- pure parts

int slideIndexAt(int page, int count) {
  // The remainder in C++ takes the sign of the dividend, so pages before the base page need the
  // correction: with 5 photos, one page before it gives -1 and so photo 4. The count must not be
  // 0; callers check that first.
  const int r = (page - kCarouselBasePage) % count;
  return r < 0 ? r + count : r;
}

// The photo is 9:16, as wide as 80% of the area (all of it for a single photo) unless the height
// limits it. For 3 slides in 400 × 800 the width is min(320, 450) = 320, the height about 569 and
// the spacing 268.8. The spacing is less than the width, so neighbours overlap.
CarouselGeometry carouselGeometry(int slideCount, double areaWidth, double areaHeight) {
  CarouselGeometry g;
  const bool multi = slideCount > 1;
  g.photoWidth = std::max(0.0, std::min(areaWidth * (multi ? 0.8 : 1.0), 0.5625 * areaHeight));
  g.photoHeight = g.photoWidth * 16 / 9;
  g.spacing = 0.84 * g.photoWidth;
  return g;
}

// Lays out the photos around position p, farthest first, so that drawing them in list order leaves
// the centred one on top. Photos shrink and darken with their distance from the centre.
std::vector<PhotoPlacement> carouselPlacements(const std::string& projectId, int slideCount, double areaWidth,
                                               double areaHeight, double p, bool animationsDisabled) {
  std::vector<PhotoPlacement> out;
  if (slideCount < 1) return out;
  const CarouselGeometry g = carouselGeometry(slideCount, areaWidth, areaHeight);
  // A single photo does not move: it ignores p and gets no shrinking or shade.
  if (slideCount == 1) {
    PhotoPlacement one;
    one.page = kCarouselBasePage;
    one.key = "batch-photo-" + projectId + "-0";
    one.width = g.photoWidth;
    one.height = g.photoHeight;
    one.left = (areaWidth - g.photoWidth) / 2;
    one.top = (areaHeight - g.photoHeight) / 2;
    one.clipLeft = std::max(one.left, 0.0);
    one.clipRight = std::min(one.left + one.width, areaWidth);
    out.push_back(std::move(one));
    return out;
  }
  // Takes one page more than those touching p on each side: p = 10 gives pages 9 to 11, p = 10.5
  // gives 9 to 12.
  const int first = std::max(int(std::floor(p)) - 1, 0);
  const int lastPage = int(std::ceil(p)) + 1;
  const int nearest = int(std::lround(p));
  std::vector<int> pages;
  for (int v = first; v <= lastPage; ++v) pages.push_back(v);
  // The sort is stable, so at p = 10.5 page 11 stays after page 10 and is drawn above it, which
  // agrees with lround choosing 11 as the nearest.
  std::stable_sort(pages.begin(), pages.end(),
                   [p](int a, int b) { return std::abs(p - a) > std::abs(p - b); });
  out.reserve(pages.size());
  for (const int v : pages) {
    const double d = v - p;
    // Halfway to the centre, at distance 0.5, the scale is 0.92 and the shade 0.12. Without
    // animations a photo has just the two end states and switches when the nearest page changes.
    const double tDistance = animationsDisabled ? (v == nearest ? 0.0 : 1.0) : std::min(std::abs(d), 1.0);
    const double e = 1 - 0.16 * tDistance;
    const double w = g.photoWidth * e;
    const double left = (areaWidth - w) / 2 + d * g.spacing;
    const double from = std::max(left, 0.0), to = std::min(left + w, areaWidth);
    // Photos wholly outside the area are left out.
    if (to <= from) continue;
    PhotoPlacement placed;
    placed.page = v;
    placed.photo = slideIndexAt(v, slideCount);
    // With two photos the pages on both sides of the centre show the same photo, so only the
    // nearest page gets the photo's own key and the others one made from their page number, which
    // keeps the keys apart.
    placed.key = slideCount > 2 || v == nearest
                     ? "batch-photo-" + projectId + "-" + std::to_string(placed.photo)
                     : "batch-photo-copy-" + projectId + "-" + std::to_string(v);
    placed.left = left;
    placed.width = w;
    placed.height = g.photoHeight * e;
    placed.top = (areaHeight - placed.height) / 2;
    placed.clipLeft = from;
    placed.clipRight = to;
    placed.alignRight = left < 0;
    placed.shade = 0.24 * tDistance;
    out.push_back(std::move(placed));
  }
  return out;
}

// The order of the tests sets what the user reads first: a running task, then missing approval,
// then a task that needs attention or is pending, then the plain count. While running, the count
// is the task's display count; elsewhere it is the saved count of the project.
ReviewCardTexts reviewCardTexts(const ReviewCardFacts& f) {
  ReviewCardTexts out;
  const std::string n = std::to_string(f.slideCount);
  const bool allHaveText = f.slideCount > 0 && f.savedCount == f.slideCount;
  if (f.running) {
    out.status = f.statusLabel + " · " + std::to_string(f.displaySavedCount) + "/" + n + " saved";
  } else if (!f.approved) {
    // The approval hint needs both ready photos and all of them viewed; with 3 of 5 viewed the
    // line reads "3 of 5 photos viewed · swipe to review".
    out.status = f.ready && f.viewedCount == f.slideCount
                     ? "All photos viewed. Approve when you’re happy."
                     : std::to_string(f.viewedCount) + " of " + n + " photos viewed · swipe to review";
  } else if (f.attention || f.remotePending) {
    out.status = f.statusLabel + " · " + std::to_string(f.savedCount) + " of " + n + " photos have text";
  } else if (allHaveText) {
    out.status = "Text ready · check each photo before export";
  } else {
    out.status = std::to_string(f.savedCount) + " of " + n + " photos have text";
  }
  // The same test as in plan, so the label "New text plan" goes with the question before
  // replanning.
  const bool hasPlan = f.hasTask || f.savedCount > 0;
  if (f.running) out.planLabel = "Adding text…";
  else if (f.attention) out.planLabel = f.narrow ? "Retry text" : "Retry text & arrows";
  else if (hasPlan) out.planLabel = "New text plan";
  else out.planLabel = f.narrow ? "Plan text" : "Text & arrows";
  // The short label is used only in a narrow card outside the photo-first layout.
  out.exportLabel = f.photoFirst || !f.narrow ? "Review & export" : "Export";
  return out;
}

// ---- BatchPhotoReviewCard

BatchPhotoReviewCard::BatchPhotoReviewCard(std::shared_ptr<const BatchReviewActions> actions, Json project,
                                           bool active, std::optional<std::string> rememberedSlideId,
                                           std::function<void(const std::string&)> onPosition, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), project_(std::move(project)), active_(active),
      onPosition_(std::move(onPosition)) {
  const Json& slides = slidesOf(project_);
  // Starts at the remembered slide if it still exists; the first match wins.
  for (std::size_t i = 0; rememberedSlideId && i < slides.size(); ++i)
    if (slideIdOf(slides[i]) == rememberedSlideId) {
      index_ = int(i);
      break;
    }
  // Pages count from kCarouselBasePage and have no last page, so the user can swipe back from the
  // first photo and go round.
  pager_ = new ReviewPager(index_ + kCarouselBasePage, std::nullopt, this);
  connect(pager_, &ReviewPager::moved, this, &BatchPhotoReviewCard::placed);
  connect(pager_, &ReviewPager::pageChanged, this, &BatchPhotoReviewCard::pagerPageChanged);
  // Takes the first stamp and visits the starting photo. index_ is already set, so no jump is
  // planned.
  reconcile(false);
  focusActivePhotos();
}

BatchPhotoReviewCard::~BatchPhotoReviewCard() {
  // A forwarded drag ends with the card.
  if (pager_) pager_->dragCancel();
}

// A nextFrame callback is not tied to this card, unlike the timer, so callers capture a guarded
// pointer and test it.
void BatchPhotoReviewCard::afterFrame(std::function<void()> callback) {
  if (actions_->nextFrame) actions_->nextFrame(std::move(callback));
  else QTimer::singleShot(0, this, std::move(callback));
}

// The old active flag and slide count must be read before the members are replaced. Focus is asked
// for only when the card becomes active, not at every update.
void BatchPhotoReviewCard::update(Json project, bool active) {
  const bool wasActive = active_;
  const int oldCount = slideCount();
  project_ = std::move(project);
  active_ = active;
  if (!wasActive) focusActivePhotos();
  reconcile(oldCount != slideCount());
  Q_EMIT changed();
  Q_EMIT placed();
}

void BatchPhotoReviewCard::setCardSize(double width, double height, double textScale) {
  if (cardWidth_ == width && cardHeight_ == height && textScale_ == textScale) return;
  cardWidth_ = width;
  cardHeight_ = height;
  textScale_ = textScale;
  Q_EMIT changed();
}

void BatchPhotoReviewCard::setArea(double width, double height) {
  if (areaWidth_ == width && areaHeight_ == height) return;
  areaWidth_ = width;
  areaHeight_ = height;
  // The gesture surface is 0.84 × W / 0.8 wide: one page of drag moves one photo along.
  const CarouselGeometry g = carouselGeometry(slideCount(), width, height);
  // Equals the spacing of the placements, so a photo follows the finger exactly: 268.8 pixels for
  // a photo 320 wide.
  pager_->setExtent(multi() ? 0.84 * g.photoWidth : 0);
  Q_EMIT placed();
}

// Brings the viewed marks, index and pager in line with the current slides. That work is skipped
// while the photo stamp is the same, but visit runs in any case: a card that has just become
// active must count the photo it already shows.
void BatchPhotoReviewCard::reconcile(bool countChanged) {
  const std::string stamp = orderedJsonText(batchPhotoStamp(project_));
  if (stamp != stampText_) {
    const Json& slides = slidesOf(project_);
    std::set<std::string> readyNow;
    for (const Json& slide : slides)
      if (slideReady(slide)) readyNow.insert(identityOf(slide));
    // Drops marks of photos that are gone, replaced or no longer ready, so approval waits until
    // their successors have been seen.
    std::erase_if(viewed_, [&](const std::string& id) { return !readyNow.contains(id); });
    int newIndex = -1;
    for (std::size_t i = 0; currentSlideId_ && i < slides.size(); ++i)
      if (slideIdOf(slides[i]) == currentSlideId_) {
        newIndex = int(i);
        break;
      }
    // If the shown slide is gone, the review stays at the same position as far as possible: index
    // 4 with 3 slides left becomes 2, and no slides gives 0.
    if (newIndex < 0) newIndex = std::clamp(index_, 0, std::max(int(slides.size()) - 1, 0));
    // A changed count needs a jump even at the same index, since the page then maps to another
    // photo: 7 pages past the base is photo 2 of 5 but photo 1 of 3.
    if (countChanged || newIndex != index_) {
      index_ = newIndex;
      // If a second change comes before the frame, only the newest callback jumps and ends the
      // jumping state; earlier ones see a different number and leave.
      const int generation = ++jumpGeneration_;
      jumping_ = true;
      QPointer<BatchPhotoReviewCard> self(this);
      afterFrame([self, generation] {
        if (!self || self->jumpGeneration_ != generation) return;
        // Also before it is laid out: the photo it will show is the one counted as viewed.
        self->pager_->jumpTo(self->index_ + kCarouselBasePage);
        // Cleared after jumpTo, so the page change it reports is not taken for a swipe.
        self->jumping_ = false;
        Q_EMIT self->placed();
      });
    }
    stampText_ = stamp;
    // An error message about the previous photos no longer applies.
    error_.clear();
  }
  visit(index_);
}

// Remembers the slide in any card, but only the active one reports the position and marks the
// photo viewed, so photos in neighbouring cards do not count unseen. A photo that is not ready yet
// gets its mark when an update brings it ready while shown.
void BatchPhotoReviewCard::visit(int i) {
  const Json& slides = slidesOf(project_);
  currentSlideId_ = i >= 0 && i < int(slides.size()) ? slideIdOf(slides[std::size_t(i)]) : std::nullopt;
  if (active_ && currentSlideId_ && onPosition_) onPosition_(*currentSlideId_);
  if (active_ && i >= 0 && i < int(slides.size()) && slideReady(slides[std::size_t(i)]))
    viewed_.insert(identityOf(slides[std::size_t(i)]));
}

void BatchPhotoReviewCard::focusActivePhotos() {
  if (!active_) return;
  QPointer<BatchPhotoReviewCard> self(this);
  afterFrame([self] {
    // Tested again, as the user may have moved to another slideshow within the frame.
    if (self && self->active_ && self->requestFocus) self->requestFocus();
  });
}

void BatchPhotoReviewCard::pagerPageChanged(int page) {
  if (jumping_ || slideCount() < 1) return;
  const int photo = slideIndexAt(page, slideCount());
  // Pages a full round apart show the same photo, so such a change needs no visit or click.
  if (photo == index_) return;
  index_ = photo;
  visit(index_);
  if (active_ && actions_->selectionClick) actions_->selectionClick();
  Q_EMIT changed();
}

void BatchPhotoReviewCard::step(int delta) {
  if (approving_ || slideCount() <= 1 || !pager_->attached() || jumping_) return;
  const auto page = pager_->page();
  // Counts from the pager's page and not from index_, which wraps: after the last of 5 photos the
  // step goes on to the next page instead of running back through four. A press during an
  // animation, say at 10.7, starts from 11.
  const double base = page ? std::round(*page) : index_ + kCarouselBasePage;
  if (actions_->animationsDisabled) pager_->jumpTo(base + delta);
  else pager_->animateTo(base + delta, kPhotoStepMs);
}

void BatchPhotoReviewCard::dragStart() {
  if (!pager_->attached() || jumping_) return;
  // Closes a drag that never got its end; dragStart then stops the settling animation this may
  // have begun.
  pager_->dragCancel();
  pager_->dragStart();
}
void BatchPhotoReviewCard::dragUpdate(double pixels) { pager_->dragUpdate(pixels); }
void BatchPhotoReviewCard::dragEnd(double pixelsPerSecond) { pager_->dragEnd(pixelsPerSecond); }
void BatchPhotoReviewCard::dragCancel() { pager_->dragCancel(); }

void BatchPhotoReviewCard::setError(std::string message) {
  error_ = std::move(message);
  Q_EMIT changed();
}

// Runs one action at a time on a copy of the project. A failure becomes the card's error line and
// is not thrown on, so an awaiting caller sees a normal end. An unset action leaves the card
// unchanged.
Task<> BatchPhotoReviewCard::act(std::function<Task<>(Json project)> action) {
  if (approving_ || acting_ || !action) co_return;
  QPointer<BatchPhotoReviewCard> self(this);
  acting_ = true;
  error_.clear();
  Q_EMIT changed();
  std::exception_ptr failure;
  try {
    auto running = action(cloneKorvelValue(project_));
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  // The list may have dropped and deleted this card during the wait, so no member is touched
  // before this test.
  if (!self) co_return;
  if (failure) self->error_ = failureMessage(failure, t::kActionFailed);
  self->acting_ = false;
  Q_EMIT self->changed();
}

Task<> BatchPhotoReviewCard::approveNow() {
  // Checks again what approveEnabled shows, as the state may have changed since the button was
  // drawn. Without slides both counts are 0, so ready decides.
  if (approving_ || acting_ || !ready() || viewedCount() != slideCount() || !actions_->onApprove) co_return;
  QPointer<BatchPhotoReviewCard> self(this);
  approving_ = true;
  error_.clear();
  Q_EMIT changed();
  std::exception_ptr failure;
  try {
    // The stamp goes along with the copy, so the receiver knows which state of the photos was
    // approved.
    auto saving = actions_->onApprove(cloneKorvelValue(project_), batchPhotoStamp(project_));
    co_await std::move(saving);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) self->error_ = failureMessage(failure, t::kApprovalFailed);
  self->approving_ = false;
  Q_EMIT self->changed();
}

// Notes session generation, project and photo stamp, asks, and replans only if all three are
// unchanged and the photos are still approved. The card is not marked busy while the question is
// open, so updates can reach it.
Task<> BatchPhotoReviewCard::confirmReplan() {
  if (acting_ || approving_) co_return;
  QPointer<BatchPhotoReviewCard> self(this);
  const ReviewSession session = actions_->session ? actions_->session() : ReviewSession{};
  const std::string id = projectId();
  const std::string stamp = stampText_;
  ReplanQuestion question{t::kReplanTitle, QString(t::kReplanText) + (session.signedIn ? t::kReplanCredit : "")};
  bool yes = false;
  // An unset confirm counts as a no.
  if (actions_->confirm) {
    auto asking = actions_->confirm(std::move(question));
    yes = co_await std::move(asking);
  }
  if (!yes || !self) co_return;
  const ReviewSession now = self->actions_->session ? self->actions_->session() : ReviewSession{};
  if (now.generation == session.generation && self->projectId() == id && self->stampText_ == stamp &&
      self->approved()) {
    // act makes its own busy test, so nothing runs if another action began while the question was
    // open.
    auto acting = self->act(self->actions_->onReplanText);
    co_await std::move(acting);
  } else {
    self->setError(t::kSlideshowChanged);
  }
}

void BatchPhotoReviewCard::approve() { ignoringFailure(approveNow()); }
void BatchPhotoReviewCard::plan() {
  const bool hasPlan = facts().hasTask || facts().savedCount > 0;
  // A first plan starts at once; when a task or saved text exists, the user is asked first.
  if (hasPlan) ignoringFailure(confirmReplan());
  else ignoringFailure(act(actions_->onPlanText));
}
void BatchPhotoReviewCard::exportProject() { ignoringFailure(act(actions_->onExport)); }
void BatchPhotoReviewCard::check() {
  // Without a recover callback the check uses the plan callback, with no question.
  ignoringFailure(act(actions_->onRecoverText ? actions_->onRecoverText : actions_->onPlanText));
}

// Opening does not go through act: it leaves the card free, shows no error line and is blocked
// only while an approval is being saved.
void BatchPhotoReviewCard::openPhoto(int photo) {
  const Json& slides = slidesOf(project_);
  if (approving_ || photo < 0 || photo >= int(slides.size()) || !slideReady(slides[std::size_t(photo)]) ||
      !actions_->onOpen)
    return;
  ignoringFailure(actions_->onOpen(cloneKorvelValue(project_), slideIdOf(slides[std::size_t(photo)])));
}

void BatchPhotoReviewCard::openHeader() {
  if (!openEnabled() || !actions_->onOpen) return;
  const Json& slides = slidesOf(project_);
  std::optional<std::string> id;
  // Unlike openPhoto this also opens at a photo that is not ready; without an id the slide is left
  // open.
  if (index_ < int(slides.size())) id = slideIdOf(slides[std::size_t(index_)]);
  ignoringFailure(actions_->onOpen(cloneKorvelValue(project_), id));
}

std::string BatchPhotoReviewCard::projectId() const { return textForm(field(project_, "id")); }
QString BatchPhotoReviewCard::name() const { return qs(korvelProjectName(project_)); }
QString BatchPhotoReviewCard::homeLabel() const { return qs(projectHomeLabel(project_)); }
int BatchPhotoReviewCard::slideCount() const { return int(slidesOf(project_).size()); }
bool BatchPhotoReviewCard::ready() const { return batchPhotosReady(project_); }
bool BatchPhotoReviewCard::approved() const { return batchPhotosApproved(project_); }

int BatchPhotoReviewCard::viewedCount() const {
  int n = 0;
  for (const Json& slide : slidesOf(project_))
    if (slideReady(slide) && viewed_.contains(identityOf(slide))) ++n;
  return n;
}

// Gathers everything the labels and buttons depend on, asking for the task anew each time. Without
// a task its fields keep their defaults, while savedCount still comes from the project.
ReviewCardFacts BatchPhotoReviewCard::facts() const {
  ReviewCardFacts f;
  f.slideCount = slideCount();
  f.viewedCount = viewedCount();
  f.ready = ready();
  f.approved = approved();
  f.savedCount = savedTextDraftCount(project_);
  f.narrow = narrow();
  f.photoFirst = photoFirst();
  const auto task = actions_->taskFor ? actions_->taskFor(project_) : nullptr;
  if (task) {
    f.hasTask = true;
    f.running = task->active();
    f.remotePending = task->status == "remote_pending";
    f.attention = task->needsAttention();
    f.statusLabel = task->statusLabel();
    f.displaySavedCount = overlayTaskDisplaySavedCount(*task, project_);
  }
  return f;
}

QString BatchPhotoReviewCard::counter() const {
  if (slideCount() == 0) return QStringLiteral("Waiting for photos");
  return QStringLiteral("Photo %1 of %2").arg(index_ + 1).arg(slideCount());
}
QString BatchPhotoReviewCard::status() const { return qs(reviewCardTexts(facts()).status); }
QString BatchPhotoReviewCard::planLabel() const { return qs(reviewCardTexts(facts()).planLabel); }
QString BatchPhotoReviewCard::exportLabel() const { return qs(reviewCardTexts(facts()).exportLabel); }
QString BatchPhotoReviewCard::planIcon() const {
  if (narrow()) return {};
  const ReviewCardFacts f = facts();
  return f.hasTask || f.savedCount > 0 ? QStringLiteral("refresh") : QStringLiteral("sparkle");
}
QString BatchPhotoReviewCard::approveLabel() const {
  if (approving_) return QStringLiteral("Saving approval…");
  return QStringLiteral("Approve ") + countOf(slideCount(), QStringLiteral("photo"));
}
QString BatchPhotoReviewCard::errorLine() const {
  // The card's own error hides the task's until the next action or photo change clears it.
  if (!error_.empty()) return qs(error_);
  const auto task = actions_->taskFor ? actions_->taskFor(project_) : nullptr;
  return task && task->error ? qs(*task->error) : QString();
}

bool BatchPhotoReviewCard::running() const { return facts().running; }
bool BatchPhotoReviewCard::approveEnabled() const {
  return !busy() && ready() && viewedCount() == slideCount();
}
bool BatchPhotoReviewCard::planEnabled() const {
  const ReviewCardFacts f = facts();
  // A pending remote plan blocks a second plan but not the export; checkShown offers the check for
  // it instead.
  return approved() && !busy() && !f.running && !f.remotePending;
}
bool BatchPhotoReviewCard::exportEnabled() const { return approved() && !busy() && !facts().running; }
bool BatchPhotoReviewCard::checkShown() const {
  const ReviewCardFacts f = facts();
  return f.approved && !f.running && f.hasTask && (f.attention || f.remotePending);
}
bool BatchPhotoReviewCard::openEnabled() const { return !approving_ && slideCount() > 0; }

double BatchPhotoReviewCard::progress() const {
  const auto task = actions_->taskFor ? actions_->taskFor(project_) : nullptr;
  // -1 means there is no progress to show, and also avoids dividing by 0. With 3 of 8 slides saved
  // the result is 0.375.
  if (!task || task->slideIds.empty()) return -1;
  return std::clamp(double(overlayTaskDisplaySavedCount(*task, project_)) / double(task->slideIds.size()), 0.0, 1.0);
}

QVariantList BatchPhotoReviewCard::photos() const {
  QVariantList out;
  const std::string id = projectId();
  int i = 0;
  for (const Json& slide : slidesOf(project_)) {
    QVariantMap photo;
    const bool isReady = slideReady(slide);
    photo["ready"] = isReady;
    photo["failed"] = text(slide, "status") == "failed";
    photo["label"] = QStringLiteral("Open photo %1 in slideshow review").arg(i + 1);
    // Only the Android variant marks the centred photo, so its preview builds while the pager moves.
    photo["centered"] = actions_->android && i == index_;
    // On Android an image source, when given, supplies the preview; otherwise it is described by
    // kind, path and layers. A photo that is not ready gets no choice at all.
    if (isReady && actions_->android && actions_->images) {
      photo["choice"] = actions_->images(id, slide);
    } else if (isReady) {
      const SavedPreviewChoice choice = savedPreviewChoice(slide);
      QVariantMap c;
      c["kind"] = choice.kind == SavedPreviewKind::rendered   ? "rendered"
                  : choice.kind == SavedPreviewKind::callouts ? "callouts"
                                                              : "plain";
      c["path"] = qs(choice.path);
      c["layersJson"] = qs(writeJson(choice.layers));
      photo["choice"] = c;
    }
    out.push_back(photo);
    ++i;
  }
  return out;
}

std::vector<PhotoPlacement> BatchPhotoReviewCard::placements() const {
  const auto page = pager_->page();
  // Before the pager has a size, the photos are laid out at the page of the current index, where a
  // pending jump would also take it.
  const double p = page ? *page : index_ + kCarouselBasePage;
  return carouselPlacements(projectId(), slideCount(), areaWidth_, areaHeight_, p, actions_->animationsDisabled);
}

QVariantList BatchPhotoReviewCard::placementList() const {
  QVariantList out;
  for (const PhotoPlacement& placed : placements()) {
    QVariantMap m;
    m["key"] = qs(placed.key);
    m["photo"] = placed.photo;
    m["left"] = placed.left;
    m["top"] = placed.top;
    m["width"] = placed.width;
    m["height"] = placed.height;
    m["clipLeft"] = placed.clipLeft;
    m["clipRight"] = placed.clipRight;
    m["alignRight"] = placed.alignRight;
    m["shade"] = placed.shade;
    out.push_back(m);
  }
  return out;
}

// The size of the centred photo, before the shrinking that placements applies to its neighbours.
double BatchPhotoReviewCard::photoWidth() const {
  return carouselGeometry(slideCount(), areaWidth_, areaHeight_).photoWidth;
}
double BatchPhotoReviewCard::photoHeight() const {
  return carouselGeometry(slideCount(), areaWidth_, areaHeight_).photoHeight;
}

// ---- BatchReview

BatchReview::BatchReview(std::shared_ptr<const BatchReviewActions> actions,
                         std::shared_ptr<BatchReviewLocation> location, Json projects,
                         std::optional<std::string> initialProjectId, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), location_(std::move(location)),
      initialId_(std::move(initialProjectId)) {
  // The location is shared with the caller, so the open project and photo can be found again by a
  // later review; the code below relies on it being set.
  if (!location_) location_ = std::make_shared<BatchReviewLocation>();
  for (const Json& p : arr(projects)) projects_.push_back(p);
  index_ = 0;
  for (std::size_t i = 0; initialId_ && i < projects_.size(); ++i)
    if (textForm(field(projects_[i], "id")) == *initialId_) {
      index_ = int(i);
      break;
    }
  currentId_ = projects_.empty() ? std::nullopt : std::optional<std::string>(idAt(index_));
  location_->projectId = currentId_;
  pager_ = new ReviewPager(index_, std::max(count() - 1, 0), this);
  connect(pager_, &ReviewPager::pageChanged, this, &BatchReview::userPageChanged);
  syncCards();
}

BatchReview::~BatchReview() = default;

std::string BatchReview::idAt(int i) const { return textForm(field(projects_[std::size_t(i)], "id")); }

void BatchReview::update(Json projects, std::optional<std::string> initialProjectId) {
  const int oldIndex = index_;
  const bool wasEmpty = projects_.empty();
  // A new initial id is a request to show that project; an unchanged one keeps the current
  // project. This must be compared before initialId_ is overwritten.
  const std::optional<std::string> target = initialProjectId != initialId_ ? initialProjectId : currentId_;
  initialId_ = std::move(initialProjectId);
  projects_.clear();
  for (const Json& p : arr(projects)) projects_.push_back(p);
  int newIndex = -1;
  for (std::size_t i = 0; target && i < projects_.size(); ++i)
    if (idAt(int(i)) == *target) {
      newIndex = int(i);
      break;
    }
  // If the project has left the list, the one now at its position is shown, or the last: index 2
  // in a list of two becomes 1.
  if (newIndex < 0) newIndex = std::clamp(oldIndex, 0, std::max(count() - 1, 0));
  currentId_ = projects_.empty() ? std::nullopt : std::optional<std::string>(idAt(newIndex));
  location_->projectId = currentId_;
  pager_->setLastPage(std::max(count() - 1, 0));
  // The pager is already at the right page, or there is none. After an empty list the jump is made
  // even to the same index.
  if ((newIndex == oldIndex && !wasEmpty) || projects_.empty()) {
    syncCards();
    return;
  }
  index_ = newIndex;
  const int generation = ++jumpGeneration_;
  jumping_ = true;
  // Runs before the jump so that the new current card is already active when the pager arrives.
  syncCards();
  QPointer<BatchReview> self(this);
  auto jump = [self, generation] {
    if (!self || self->jumpGeneration_ != generation) return;
    // Also before it is laid out (another tab showing): the page it will show is the current
    // one, whose card counts the photos viewed.
    self->pager_->jumpTo(self->index_);
    self->jumping_ = false;
    Q_EMIT self->changed();
  };
  if (actions_->nextFrame) actions_->nextFrame(std::move(jump));
  else QTimer::singleShot(0, this, std::move(jump));
}

// Matches cards to projects by id and reuses them, so viewed marks, errors and running actions
// survive a reordering. Reused cards move from cards_ to kept; what is left behind belongs to
// projects no longer listed.
void BatchReview::syncCards() {
  std::map<std::string, BatchPhotoReviewCard*> kept;
  for (int i = 0; i < count(); ++i) {
    const std::string id = idAt(i);
    // By id: a repeated id shows its one card on both pages, active on either.
    const bool active = currentId_ && id == *currentId_;
    if (kept.contains(id)) continue;  // a repeated id keeps its first page
    auto found = cards_.find(id);
    if (found != cards_.end()) {
      found->second->update(projects_[std::size_t(i)], active);
      kept[id] = found->second;
      cards_.erase(found);
      continue;
    }
    std::optional<std::string> remembered;
    if (auto at = location_->positions.find(id); at != location_->positions.end()) remembered = at->second;
    // Held weakly, so a card's callback does not keep the location alive.
    std::weak_ptr<BatchReviewLocation> place = location_;
    auto onPosition = [place, id](const std::string& slideId) {
      if (auto held = place.lock()) held->positions[id] = slideId;
    };
    kept[id] = new BatchPhotoReviewCard(actions_, projects_[std::size_t(i)], active, remembered, onPosition, this);
  }
  // The positions in location_ stay, so a project that comes back opens at the photo last shown.
  for (auto& [id, card] : cards_) delete card;
  cards_ = std::move(kept);
  Q_EMIT changed();
}

void BatchReview::userPageChanged(int page) {
  if (jumping_ || page < 0 || page >= count()) return;
  if (page == index_) return;
  index_ = page;
  currentId_ = idAt(index_);
  location_->projectId = currentId_;
  if (actions_->selectionClick) actions_->selectionClick();
  // Hands the active flag to the new card, which then marks its photo viewed and asks for focus.
  syncCards();
}

// Leaves index_ alone: it follows from the pager's reports, so buttons and drags take the same
// path.
void BatchReview::moveToPage(int page) {
  if (page < 0 || page >= count()) return;
  if (actions_->animationsDisabled) pager_->jumpTo(page);
  else pager_->animateTo(page, kProjectStepMs);
}

void BatchReview::verticalStep(int step) {
  const int target = index_ + step;
  // The slideshows have ends, unlike the photos, so a step past the first or last does nothing.
  if (!pager_->attached() || target < 0 || target >= count()) return;
  moveToPage(target);
}

void BatchReview::setExtent(double pixelsPerPage) { pager_->setExtent(pixelsPerPage); }

QString BatchReview::header() const { return QStringLiteral("Slideshow %1 of %2").arg(index_ + 1).arg(count()); }

BatchPhotoReviewCard* BatchReview::card(const std::string& projectId) const {
  auto found = cards_.find(projectId);
  return found == cards_.end() ? nullptr : found->second;
}

BatchPhotoReviewCard* BatchReview::currentCard() const { return currentId_ ? card(*currentId_) : nullptr; }

QList<QObject*> BatchReview::cardList() const {
  QList<QObject*> out;
  // One entry per page, so a repeated project id puts the same card in the list twice.
  for (int i = 0; i < count(); ++i) out.push_back(card(idAt(i)));
  return out;
}

// ---- the review's projects

std::vector<Json> batchReviewProjects(const Json& projects, const Json& queueEntries,
                                      const std::function<bool(const Json&)>& isTextActive) {
  // Uses only the ready group of the workspace's lists and copies its projects in that order.
  std::vector<Json> out;
  for (const ProjectRef& p : batchWorkspaceLists(projectListFromJson(projects), queueEntries, isTextActive, true, 1).ready)
    out.push_back(*p);
  return out;
}

}  // namespace korvel
