/*
 * Turns the host's saved project into a ReviewScreen, which is a tree of views plus a list of
 * handlers that the views name by index. A one-use Build copies the host's fields, derives counts
 * and flags from them once, and then lays out either a horizontal viewer with detail sections or a
 * header, one card per slide and a footer. Both layouts draw on the same block builders, and the
 * media port is told last which photos are in focus. Handlers outlive the Build, so they hold the
 * host pointer and copied values, and those that need the current slide look it up again when
 * pressed. Refreshing is a separate coroutine path that applies a fetched project only if the
 * review still shows the same one.
 */
#include "review/review_screen.h"

#include "base/held_text.h"
#include "base/korvel_path.h"
#include "base/named_channel.h"
#include "device_backend/shot_lookups.h"
#include "library/project_library.h"
#include "overlay/model/export_images.h"
#include "overlay/model/saved_photo_preview.h"
#include "overlay/model/slide_overlay.h"
#include "views/creation_dock.h"

#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <map>

namespace korvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// An id as text: a text as it is, a whole number written out.
std::string idOf(const Json& value) {
  // Both forms compare equal once they are text: an id saved as 7 and one saved as "7" give the
  // same result. Null, missing, boolean and fractional values fall through to empty text, which
  // callers take as having no id.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  return {};
}

// Tells whether a photo file is recorded, whatever the status says. A slide being regenerated
// keeps its earlier asset and so still counts as having one.
bool hasAsset(const Json& slide) { return !text(slide, "asset").empty(); }
bool slideActive(const Json& slide) {
  const auto status = text(slide, "status");
  return status == "queued" || status == "running";
}

// Pads the card number, so slide 7 shows as 07 and slide 12 stays 12. Callers pass index + 1,
// which is at least 1.
QString twoDigits(int n) { return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n); }

const QString kAlreadyFirst = QStringLiteral("This photo is already first.");
const QString kAlreadyLast = QStringLiteral("This photo is already last.");

// What every build derives from the project.
struct Derived {
  QString id;
  std::vector<std::reference_wrapper<const Json>> slides;  // into the build's copy of the project
  // These counts overlap and need not add up to total, because ready follows the asset while
  // running, waiting and failed follow the status.
  int total = 0, ready = 0, running = 0, waiting = 0, failed = 0, approved = 0;
  // planPending is true when the project wants automatic scenarios and its plan is not complete,
  // and it holds back the Generate button of each card. planning means a plan is being made now.
  bool active = false, demo = false, planning = false, planPending = false;
  bool anyExportable = false, allComplete = false, expansionRunning = false;
  std::string planStatus;
  // Copies, unlike slides. The list is filled once in derive() and not changed afterwards, so a
  // card may keep a pointer to an entry while it is built.
  std::vector<Json> plannedShots;
  double skippedReferences = 0;
};

// The slide of the host's open project with this id, read when a button is pressed; null for none.
Json slideOf(ReviewHost& host, const std::string& id) {
  // The snapshot stays in a local because the loop walks references into it. The match is returned
  // as a copy and so survives the snapshot.
  const ReviewHomeFields now = host.fields();
  for (const auto& s : arr(field(now.project, "slides")))
    if (s.is_object() && idOf(field(s, "id")) == id) return s;
  return nullptr;
}

// Builds one screen and is then spent, since run() moves screen_ out. Handlers must not capture
// this or refer to home_ or d_, because they run after the Build is gone. They capture the host
// pointer, which has to outlive the screen, and values.
class Build {
 public:
  // The fields are read once here, so the whole screen describes one moment even if the host
  // changes while blocks are being built.
  Build(ReviewHost& host, bool compact, double height, std::optional<SlideshowPageWindow> strip)
      : host_(host), home_(host.fields()), compact_(compact), height_(height), strip_(strip) {}

  ReviewScreen run();

 private:
  // Stores a handler and returns its position, which a view carries as its action. The first
  // handler gets 0 and the sixth gets 5. The numbers mean something only together with the actions
  // list of the same screen.
  int add(std::function<void()> handler) {
    screen_.actions.push_back(std::move(handler));
    return static_cast<int>(screen_.actions.size()) - 1;
  }
  // The request is copied into the handler, so an index or id list in it is the one seen at build
  // time and not the one at the time of the press.
  int step(ReviewRequest request) {
    ReviewHost* host = &host_;
    return add([host, request] { host->request(request); });
  }
  // Where a path's job runs is asked once a build: every card's generation buttons share a path,
  // and each answer walks the linked devices' requirements.
  KorvelActionLabel label(const QString& text, const std::string& path) {
    // An empty answer is cached like any other, so a path with no destination is not asked about
    // again. With twelve cards whose buttons share the generate path, the host is asked for that
    // path at most once in the build.
    const ReviewHost* host = &host_;
    auto* destinations = &destinations_;
    return actionLabel(text, q(path), [host, destinations](const QString& p) {
      auto known = destinations->find(p);
      if (known == destinations->end()) known = destinations->emplace(p, host->actionDestination(p)).first;
      return known->second;
    });
  }
  ReviewView serverButton(const QString& text, const std::string& path, int action, bool enabled,
                          ReviewButtonStyle style = ReviewButtonStyle::filled) {
    auto b = reviewButton(text, action, enabled, style);
    b.actionLabel = label(text, path);
    return b;
  }
  // Wraps a control with the text that explains why it is unavailable. An empty reason falls back
  // to reason_, which derive() fills, so derive() has to run before any block is built.
  ReviewView explained(ReviewView control, QString reason = {}) const {
    return reviewExplained(reason.isEmpty() ? reason_ : std::move(reason), std::move(control));
  }
  // The demo runs no generation of its own: a photo it lists as in progress waits for Generate.
  bool demoWaiting(const Json& slide) const { return d_.demo && slideActive(slide) && !hasAsset(slide); }
  std::string projectPath(std::string_view tail) const {
    return korvelPath({"projects", d_.id.toStdString(), tail});
  }
  // A stored choice wins over the initial value, and the first build with storage writes the
  // initial value down. If a section first appears with a failed photo and is stored as open, it
  // stays open after the failure clears, until something else writes the key. Without storage, the
  // initial value decides on each build.
  bool sectionOpen(const std::string& key, bool initial) {
    PageStorage* storage = host_.pageStorage();
    if (!storage) return initial;
    if (auto stored = storage->read(key)) return *stored;
    storage->write(key, initial);
    return initial;
  }

  void derive();
  std::vector<ReviewView> headerBlock();
  ReviewView recoveryCard();
  std::optional<ReviewView> batchCard();
  ReviewView processingBlock();
  ReviewView toolsBlock();
  ReviewView referenceStrip();
  std::vector<ReviewView> footerBlock();
  ReviewView reviewCard(int index, bool details, bool image, bool tools);
  ReviewView reviewImage(int index, bool includeApproval);
  QVariantMap savedPhoto(const Json& slide) const;
  void horizontal();
  void focusMedia(int selected);

  ReviewHost& host_;
  // This copy owns the JSON that d_.slides points into, so it must not be replaced or edited once
  // derive() has run.
  ReviewHomeFields home_;
  bool compact_;
  double height_;
  std::optional<SlideshowPageWindow> strip_;
  Derived d_;
  // The host's general explanation for an unavailable control, read once in derive() and used
  // where a block has no more specific reason.
  QString reason_;
  std::map<QString, std::optional<KorvelActionDestination>> destinations_;
  ReviewScreen screen_;
};

// Reads the copied project once and fills d_ and reason_ for the block builders. Nothing here
// changes the host or the screen.
void Build::derive() {
  d_.id = q(idOf(field(home_.project, "id")));
  // Entries that are not objects are dropped, and total and the card indexes count what is left. A
  // list of object, null, object gives a total of 2, with the last slide at index 1.
  for (const auto& s : arr(field(home_.project, "slides")))
    if (s.is_object()) d_.slides.push_back(s);
  d_.total = static_cast<int>(d_.slides.size());
  for (const Json& s : d_.slides) {
    const auto status = text(s, "status");
    // The tests are independent on purpose of counting. Take a complete slide with a photo, a
    // running one that kept its old photo and a failed one without: ready is 2, running is 1 and
    // failed is 1.
    if (hasAsset(s)) ++d_.ready;
    if (status == "running") ++d_.running;
    if (status == "queued") ++d_.waiting;
    if (status == "failed") ++d_.failed;
    if (slideActive(s)) d_.active = true;
    // Approval is asked of the host rather than read from the slide, and reviewImage() asks the
    // same way, so the count and the badges agree.
    if (host_.approvalValue(d_.id, s)) ++d_.approved;
    if (canExportSlide(s)) d_.anyExportable = true;
  }
  // The empty check matters because all_of is true for an empty range. Without it a project with
  // no slides would count as complete and be offered the card for adding photos.
  d_.allComplete = !d_.slides.empty() && std::all_of(d_.slides.begin(), d_.slides.end(), [](const Json& s) {
    return text(s, "status") == "complete" && hasAsset(s);
  });
  d_.demo = truth(home_.project, "demo");
  const Json& plan = field(home_.project, "scenario_plan");
  d_.planStatus = text(plan, "status");
  // Planning can be known from the host's own flag or from the saved plan status, and either one
  // is enough.
  d_.planning = home_.shotPlanning || d_.planStatus == "running";
  d_.planPending = truth(home_.project, "auto_scenarios") && d_.planStatus != "complete";
  for (const auto& shot : arr(field(plan, "shots")))
    if (shot.is_object()) d_.plannedShots.push_back(shot);
  d_.skippedReferences = number(home_.project, "reference_failures");
  d_.expansionRunning = text(field(home_.project, "expansion"), "status") == "running";
  reason_ = host_.controlReason();
}

// Gives a card only when the project is in batch mode and the host has facts for it, and both
// layouts skip it otherwise. Leaving the batch is offered at each stage, while the approval step
// waits until the photos are ready.
std::optional<ReviewView> Build::batchCard() {
  if (!truth(home_.project, "batch_mode")) return std::nullopt;
  const std::optional<BatchReviewCardFacts> card = host_.batchReviewCard(home_.project);
  if (!card) return std::nullopt;
  const bool idle = !home_.busy;
  // This local hides the member function label() for the rest of the method, so label() cannot be
  // called by its plain name below.
  auto label = reviewText(card->label, QStringLiteral("title"));
  label.data.insert(QStringLiteral("size"), 20);
  std::vector<ReviewView> body{std::move(label), reviewText(card->detail, QStringLiteral("muted"))};
  // One button serves two stages: while the photos are unapproved it asks to approve them, and
  // once they are approved it opens the batch text.
  if (card->photosReady) {
    auto button = reviewButton(card->actionLabel,
                               step({card->photosApproved ? ReviewStep::openBatchText : ReviewStep::approveBatchPhotos}), idle);
    button.key = QStringLiteral("batch-review-action");
    body.push_back(explained(std::move(button)));
  }
  auto back = reviewButton(QStringLiteral("Back to batch korvel"), step({ReviewStep::backToBatch}), idle,
                           ReviewButtonStyle::text);
  back.icon = QStringLiteral("queue");
  back.key = QStringLiteral("batch-review-back");
  body.push_back(explained(std::move(back)));
  auto surface = reviewSurface(std::move(body));
  surface.key = QStringLiteral("batch-review-card-") + d_.id;
  return surface;
}

// Callers show this card only while the host reports a pending image request for the project. Both
// of its buttons go through the host and are disabled while the host is busy.
ReviewView Build::recoveryCard() {
  const bool idle = !home_.busy;
  return reviewSurface({
      reviewText(QStringLiteral("Image request awaiting confirmation"), QStringLiteral("bold")),
      reviewText(QStringLiteral("Your request ID is saved. Recover its original korvel reply before sending another "
                                "request. Accepted jobs may already be running."),
                 QStringLiteral("muted")),
      reviewWrap({explained(reviewButton(QStringLiteral("Recover saved image request"),
                                         step({ReviewStep::recoverImageRequest}), idle)),
                  explained(reviewButton(QStringLiteral("Clear recovery…"), step({ReviewStep::forgetImageRequest}), idle,
                                         ReviewButtonStyle::outlined))}),
  });
}

// Used by the vertical layout alone. The horizontal layout takes the batch and recovery cards
// directly and builds its own status block.
std::vector<ReviewView> Build::headerBlock() {
  std::vector<ReviewView> out;
  out.push_back(reviewText(q(projectHomeLabel(home_.project)), QStringLiteral("muted")));
  if (auto card = batchCard()) out.push_back(std::move(*card));
  out.push_back(reviewOther(
      QStringLiteral("heading"),
      {{"pill", d_.demo ? QStringLiteral("Demo project · illustrated samples") : QStringLiteral("Your korvel")},
       {"title", d_.active ? QStringLiteral("Creating your photos") : QStringLiteral("Review your slideshow")},
       {"subtitle", QStringLiteral("%1 of %2 photos ready · saved automatically").arg(d_.ready).arg(d_.total)}}));
  if (host_.pendingImageRequest(d_.id)) out.push_back(recoveryCard());
  if (home_.linkedLibrary) {
    std::vector<ReviewView> chips;
    auto storage = reviewOther(QStringLiteral("chip"));
    storage.text = q(projectStorageLabel(home_.project));
    storage.data.insert("text", storage.text);
    chips.push_back(storage);
    // The processing chip appears only when the project names a place where it runs, while the
    // storage chip is shown for any linked library.
    const auto where = text(home_.project, "_network_execution_label");
    if (!where.empty()) {
      auto chip = reviewOther(QStringLiteral("chip"));
      chip.data.insert("text", QStringLiteral("Processing on ") + q(where));
      chips.push_back(chip);
    }
    out.push_back(reviewWrap(std::move(chips)));
  }
  return out;
}

// Builds the queue section for both layouts. The vertical layout shows it as it is, and the
// horizontal one takes its children and puts them into a section of its own.
ReviewView Build::processingBlock() {
  const bool paused = truth(home_.project, "queue_paused");
  const auto warning = optionalText(home_.config, "processing_warning");
  const QString counts = QStringLiteral("%1 running · %2 waiting · %3 failed").arg(d_.running).arg(d_.waiting).arg(d_.failed);
  std::vector<ReviewView> body;
  // A missing warning and an empty one are treated alike here and in the initial open state below.
  if (warning && !warning->empty()) body.push_back(reviewText(q(*warning), QStringLiteral("error")));
  body.push_back(reviewText(QStringLiteral("Generation queue"), QStringLiteral("bold")));
  body.push_back(reviewText(counts, QStringLiteral("muted")));
  if (paused) {
    // A reason saved with the project takes precedence over the general pause text.
    const auto why = text(home_.project, "background_pause_reason");
    body.push_back(reviewText(why.empty() ? QStringLiteral("Paused after the current photo. Saved requests stay in the queue.")
                                          : q(why)));
  }
  // The ids travel with the retry request, so it names the slides that had failed when this screen
  // was built.
  std::vector<std::string> failedIds;
  for (const Json& s : d_.slides)
    if (text(s, "status") == "failed") failedIds.push_back(idOf(field(s, "id")));
  // The last value of the pause request is the state that is wanted, hence the negation: a queue
  // that is not paused sends true and a paused one sends false.
  std::vector<ReviewView> controls;
  // With nothing generating or waiting there is nothing to pause: the control is not offered.
  if (paused || d_.running + d_.waiting > 0)
    controls.push_back(explained(reviewButton(paused ? QStringLiteral("Resume queue") : QStringLiteral("Pause after current"),
                                              step({ReviewStep::setQueuePaused, -1, {}, !paused}), !home_.busy,
                                              ReviewButtonStyle::outlined)));
  // The retry button can be disabled for two reasons, and being busy is explained first. The text
  // about no failed photos is therefore seen on a disabled button only when the host is idle.
  controls.push_back(explained(serverButton(QStringLiteral("Retry failed photos"), projectPath("generate"),
                                            step({ReviewStep::retryFailed, -1, failedIds}), !home_.busy && d_.failed > 0),
                               home_.busy ? reason_ : QStringLiteral("There are no failed photos to retry.")));
  body.push_back(reviewWrap(std::move(controls)));
  // Starts open when there is something to watch or act on: active or failed slides, a pause or a
  // warning. This is only the first state, because sectionOpen() prefers a stored choice.
  const bool initial = d_.active || d_.failed > 0 || paused || (warning && !warning->empty());
  auto section = reviewSection(QStringLiteral("review-processing"), QStringLiteral("Processing"), QStringLiteral("⚙"),
                               {reviewColumn(std::move(body))});
  section.data.insert("subtitle", counts);
  section.data.insert("open", sectionOpen("review-processing", initial));
  section.data.insert("collapsible", true);
  return section;
}

// Builds the project settings for both layouts, as processingBlock() does for the queue. Most
// editing controls need an idle host, and those that would change the input of a running job also
// wait until no slide is active.
ReviewView Build::toolsBlock() {
  const bool idle = !home_.busy;
  const QString name = q(text(home_.project, "name"));
  const QString scene = q(text(home_.project, "scene"));
  std::vector<ReviewView> body;

  auto nameRow = reviewOther(QStringLiteral("row"));
  auto nameText = reviewText(name, QStringLiteral("bold"));
  nameText.data.insert("maxLines", 2);
  nameRow.children = {nameText, explained(reviewIconButton(QStringLiteral("✎"), QStringLiteral("Rename project"),
                                                           step({ReviewStep::rename}), idle))};
  body.push_back(nameRow);

  QVariantList pills;
  pills.push_back(QVariantMap{{"text", scene}, {"tone", "primary"}});
  pills.push_back(QVariantMap{{"text", q(effectivePhotoStyle(field(home_.project, "style")))}});
  pills.push_back(QVariantMap{{"text", q(text(field(home_.project, "variant"), "name"))}});
  pills.push_back(QVariantMap{{"text", QStringLiteral("%1/%2 generated").arg(d_.ready).arg(d_.total)}});
  pills.push_back(QVariantMap{{"text", QStringLiteral("%1 approved").arg(d_.approved)}});
  body.push_back(reviewOther(QStringLiteral("pills"), {{"pills", pills}}));

  // Export needs at least one slide that canExportSlide() accepts, not a finished slideshow.
  // Approval plays no part in this condition.
  body.push_back(explained(reviewButton(QStringLiteral("Choose images to export"), step({ReviewStep::exportImages}),
                                        idle && d_.anyExportable),
                           home_.busy ? reason_ : QStringLiteral("No finished photo is ready to export yet.")));

  if (!d_.demo) {
    QString status;
    // Planning is tested before the saved status. During a retry the saved status may still read
    // failed, and the text then says that planning is under way.
    if (d_.planning) status = QStringLiteral("Studying the photos and planning distinct shots…");
    else if (d_.planStatus == "complete") status = QStringLiteral("AI shot plan ready · varied distance, action, and perspective");
    else if (d_.planStatus == "failed") status = QStringLiteral("Shot planning needs attention. Your project is saved.");
    else status = QStringLiteral("Plan product-specific shots before generating.");
    body.push_back(reviewText(status));
    // The passing notice is left out while the host is busy, and the status line above still tells
    // that planning is running.
    if (d_.planning && !home_.busy) {
      auto notice = reviewOther(QStringLiteral("notice"), {{"text", QStringLiteral("Planning distinct product shots…")},
                                                          {"dismissAfterMs", 8000}});
      body.push_back(notice);
    }
    const auto error = text(field(home_.project, "scenario_plan"), "error");
    if (!error.empty()) body.push_back(reviewText(q(error), QStringLiteral("error")));
    if (!d_.planning) {
      // A stale plan counts as done for the wording of the button, because a plan was once made.
      // It does not by itself set force below.
      const bool done = d_.planStatus == "complete" || d_.planStatus == "stale";
      // Inside this block the name text is now the button caption and hides the function that
      // reads JSON text. A field that has to be read belongs above this line or outside the block.
      const QString text = done ? QStringLiteral("Plan new shots")
                                : d_.planStatus == "failed" ? QStringLiteral("Retry shot plan") : QStringLiteral("Plan varied shots");
      // Set when the request would replace a complete plan or when photos already exist. A failed
      // or missing plan with no photos sends false.
      const bool force = d_.planStatus == "complete" || d_.ready > 0;
      body.push_back(explained(serverButton(text, projectPath("scenarios") + "/plan",
                                            step({ReviewStep::planScenarios, -1, {}, force}), idle && !d_.active,
                                            ReviewButtonStyle::outlined)));
    }
    // Dividing by 7.0 keeps the fraction, so ceil can round up: 7 slides give 1 request and 8 give
    // 2. With a whole-number 7 the division would already have cut 8 down to 1.
    const int requests = static_cast<int>(std::ceil(d_.total / 7.0));
    body.push_back(reviewText(QStringLiteral("Planning uses the saved product photos and %1 billed AI planning request(s). "
                                             "New directions appear on the cards below. Existing images stay until you "
                                             "regenerate them.")
                                  .arg(requests),
                              QStringLiteral("muted")));
  }
  body.push_back(explained(reviewButton(QStringLiteral("Bundle contents & dimensions"), step({ReviewStep::editProductFacts}),
                                        idle && !d_.active, ReviewButtonStyle::outlined)));
  // The note about one more analysis disappears once the saved analysis is complete.
  if (truth(home_.project, "auto_reference_views") && text(field(home_.project, "reference_analysis"), "status") != "complete")
    body.push_back(reviewText(QStringLiteral("AI inspects the listing photos once before generation, then reuses the "
                                             "matching views. One additional billed analysis."),
                              QStringLiteral("muted")));
  // The switch needs both an idle host and the host's own permission. Its reason is sent empty
  // when it can be used, so an explanation accompanies only the disabled switch.
  const bool handsEnabled = idle && home_.handsEnabled;
  body.push_back(reviewOther(QStringLiteral("switch"), {{"text", QStringLiteral("Hands in photos")},
                                                       {"subtitle", home_.handsSubtitle},
                                                       {"tooltip", home_.handsTooltip},
                                                       {"reason", handsEnabled ? QString() : home_.handsReason},
                                                       {"key", QStringLiteral("review-hands-switch")},
                                                       {"checked", home_.handsSwitchOn},
                                                       {"enabled", handsEnabled},
                                                       {"action", step({ReviewStep::toggleHands})}}));
  const auto facts = text(home_.project, "product_facts");
  if (!facts.empty()) body.push_back(reviewText(q(facts)));
  // One of three cost texts is chosen. Demo comes first, so a demo project shows the local text
  // even with a cloud account.
  if (d_.demo)
    body.push_back(reviewText(QStringLiteral("Demo mode makes simple illustrations locally. These are not AI-generated "
                                             "images or a real product."),
                              QStringLiteral("muted")));
  else if (home_.cloudAccount)
    body.push_back(reviewText(QStringLiteral("Korvel credits: 1 per generated photo · 1 per Text & Arrows plan."),
                              QStringLiteral("muted")));
  else
    body.push_back(reviewText(QStringLiteral("Photo generation uses your configured processor."), QStringLiteral("muted")));
  body.push_back(reviewText(QStringLiteral("Check product shape, labels, color, and packaging. Approval is optional; "
                                           "export any finished images you choose."),
                            QStringLiteral("muted")));
  if (d_.skippedReferences > 0)
    body.push_back(reviewText(QStringLiteral("%1 unavailable reference(s) were skipped.").arg(d_.skippedReferences)));

  // Opens at first when the plan needs attention or a caption error was saved, and a stored choice
  // overrides this later.
  const bool initial = d_.planPending || d_.planning || d_.planStatus == "failed" ||
                       !text(home_.project, "caption_error").empty();
  auto section = reviewSection(QStringLiteral("review-tools"), QStringLiteral("Project settings & tools"),
                               QStringLiteral("✦"), {reviewColumn(std::move(body))});
  section.data.insert("subtitle", name + QStringLiteral(" · ") + scene);
  section.data.insert("open", sectionOpen("review-tools", initial));
  section.data.insert("collapsible", true);
  return section;
}

ReviewView Build::referenceStrip() {
  const bool idle = !home_.busy;
  QVariantList paths;
  // A saved reference may be a plain path or an object holding one under path, and both end up as
  // the same list of paths.
  for (const auto& r : arr(field(home_.project, "references"))) {
    const std::string path = r.is_string() ? r.get<std::string>() : text(r, "path");
    paths.push_back(q(path));
  }
  std::vector<ReviewView> head;
  head.push_back(reviewText(QStringLiteral("Reference photos · %1").arg(paths.size()), QStringLiteral("bold")));
  if (!d_.demo) {
    // Changing references waits for active slides as well as for the host. The more specific
    // reason is given first, and otherwise the host's general one is used.
    head.push_back(explained(reviewButton(QStringLiteral("Choose references"), step({ReviewStep::manageReferencePhotos}),
                                          idle && !d_.active, ReviewButtonStyle::outlined),
                             d_.active ? QStringLiteral("Wait for photo processing to finish before changing references.")
                                       : reason_));
    // Recovery-style button: no explanation.
    head.push_back(reviewButton(QStringLiteral("AI check & details"), step({ReviewStep::editReferenceViews}),
                                idle && !d_.active, ReviewButtonStyle::text));
  }
  std::vector<ReviewView> body{reviewWrap(std::move(head))};
  const Json& analysis = field(home_.project, "reference_analysis");
  if (auto warning = optionalText(analysis, "selection_warning"))
    body.push_back(reviewText(q(*warning), QStringLiteral("error")));
  const auto status = text(analysis, "status");
  QString line;
  // The order settles overlaps: a demo project shows its own line whatever the analysis status is.
  // A complete analysis is mentioned only if automatic reference views are turned on.
  if (d_.demo) line = QStringLiteral("Saved demo reference photos");
  else if (status == "running") line = QStringLiteral("Inspecting listing photos…");
  else if (status == "failed") line = QStringLiteral("Saved listing photos · inspection needs attention");
  else if (truth(home_.project, "auto_reference_views") && status == "complete")
    line = QStringLiteral("Selected listing photos used for generation");
  else line = QStringLiteral("Saved listing photos");
  body.push_back(reviewText(line, QStringLiteral("muted")));
  if (paths.isEmpty()) {
    body.push_back(reviewText(QStringLiteral("No saved reference photos yet.")));
  } else {
    QVariantList previews;
    ReviewHost* host = &host_;
    // The two lists run in parallel, so previews[i] is the action that opens paths[i]. If five
    // handlers are already registered, three references get actions 5, 6 and 7. Skipping an entry
    // in one list would make a photo open its neighbour.
    for (int i = 0; i < paths.size(); ++i) {
      const QString path = paths[i].toString();
      previews.push_back(add([host, path] { host->preview(path, QStringLiteral("Saved product reference"), Json()); }));
    }
    body.push_back(reviewOther(QStringLiteral("strip"), {{"paths", paths}, {"previews", previews}}));
  }
  auto card = reviewSurface(std::move(body));
  card.key = QStringLiteral("review-references");
  return card;
}

// The refresh button is added whatever the project's state. The card for adding photos needs a
// complete slide set with a photo on each slide.
std::vector<ReviewView> Build::footerBlock() {
  std::vector<ReviewView> out;
  if (d_.allComplete) {
    // A running expansion blocks both buttons, so a second one cannot be started from this card
    // while the first is still being planned.
    const bool enabled = !home_.busy && !d_.active && !d_.planning && !d_.expansionRunning;
    std::vector<ReviewView> card{
        reviewText(QStringLiteral("Add a photo"), QStringLiteral("bold")),
        reviewText(QStringLiteral("Add more photos to this project, or make a fresh version of the whole slideshow. Your "
                                  "finished photos stay saved."),
                   QStringLiteral("muted"))};
    const Json& expansion = field(home_.project, "expansion");
    const auto status = text(expansion, "status");
    if (status == "running") card.push_back(reviewText(QStringLiteral("Planning additional photos…")));
    if (status == "failed") {
      const auto error = text(expansion, "error");
      card.push_back(reviewText(error.empty() ? QStringLiteral("Additional planning failed. Retry when ready.") : q(error),
                                QStringLiteral("error")));
    }
    card.push_back(reviewWrap({
        explained(serverButton(QStringLiteral("Add more photos"), projectPath("additional-photos"),
                               step({ReviewStep::addMorePhotos}), enabled)),
        explained(serverButton(QStringLiteral("Regenerate as new project"), projectPath("regenerate-copy"),
                               step({ReviewStep::regenerateCopy}), enabled, ReviewButtonStyle::outlined)),
    }));
    out.push_back(reviewSection(QStringLiteral("review-add-photo"), QStringLiteral("Add a photo"), QStringLiteral("+"),
                                {reviewSurface(std::move(card))}));
  }
  // The connection text gives way to an error that the host already holds, so the two are not
  // shown together.
  if (!home_.connected && home_.error.isEmpty()) out.push_back(reviewText(kConnectionInterruptedText, QStringLiteral("error")));
  ReviewHost* host = &host_;
  // Unlike the other footer buttons this one does not send a ReviewRequest. It starts the refresh
  // coroutine with a weak handle to the host, which the coroutine locks itself.
  const int refresh = add([host] { refreshProject(host->self()); });
  out.push_back(explained(reviewButton(QStringLiteral("Refresh project"), refresh, !home_.busy, ReviewButtonStyle::outlined)));
  return out;
}

// Picks how a saved photo is previewed and packs that choice for the view. Kinds other than
// rendered and callouts are passed on as plain.
QVariantMap Build::savedPhoto(const Json& slide) const {
  const auto choice = savedPreviewChoice(slide);
  std::string path = choice.path;
  // The media port may offer another path for the review. If there is no port, no path or no
  // answer, the path from the saved choice is kept.
  if (ReviewMediaPort* media = host_.media(); media && !path.empty())
    path = media->reviewPath(path).value_or(path);
  const char* kind = choice.kind == SavedPreviewKind::rendered   ? "rendered"
                     : choice.kind == SavedPreviewKind::callouts ? "callouts"
                                                                 : "plain";
  // The two long texts of a photo with many callouts stay C++ values on their way through QML.
  return {{"kind", kind}, {"path", q(path)}, {"layersJson", heldText(q(writeJson(choice.layers)))}};
}

// Makes the photo view for one slide. The index must lie between 0 and total - 1, since it is used
// without a check. A slide without an asset gets only its state, with no preview, tap or approval
// data.
ReviewView Build::reviewImage(int index, bool includeApproval) {
  const Json& slide = d_.slides[static_cast<std::size_t>(index)];
  const auto status = text(slide, "status");
  QVariantMap data;
  data.insert("hasAsset", hasAsset(slide));
  data.insert("active", slideActive(slide));
  data.insert("failed", status == "failed");
  // demoWaiting() has to come first, because such a slide is saved as queued or running and would
  // otherwise be shown as work in progress.
  data.insert("stateText", demoWaiting(slide)     ? QStringLiteral("Waiting for Generate")
                           : status == "queued"    ? QStringLiteral("In the queue")
                           : status == "running" ? QStringLiteral("Creating this frame…")
                           : status == "failed"  ? QStringLiteral("Needs attention")
                                                 : QStringLiteral("Ready to create"));
  const QString slideId = q(idOf(field(slide, "id")));
  if (hasAsset(slide)) {
    data.insert("preview", savedPhoto(slide));
    data.insert("projectId", d_.id);
    data.insert("slideJson", heldText(q(slide.dump())));
    ReviewHost* host = &host_;
    const QString asset = q(text(slide, "asset"));
    const QString title = QStringLiteral("%1. %2").arg(index + 1).arg(q(text(slide, "title")));
    const std::string sid = idOf(field(slide, "id"));
    // The path and title are those seen at build time, while the slide itself is looked up at the
    // tap. If it has gone by then, preview() receives a null slide.
    data.insert("tapAction", add([host, asset, title, sid] { host->preview(asset, title, slideOf(*host, sid)); }));
    {
      // The horizontal viewer draws the badge in its overlay layer instead of on the photo.
      data.insert("showBadge", includeApproval);
      const QString key = QStringLiteral("photo-approval-") + d_.id + QStringLiteral("-") + slideId;
      const QString projectId = d_.id;
      data.insert("approvalKey", key);
      data.insert("approved", host_.approvalValue(d_.id, slide));
      // Approval needs a complete, exportable slide as well as an idle host. A slide being
      // regenerated still shows its old photo, but its approval is locked.
      data.insert("approvalEnabled", !home_.busy && status == "complete" && canExportSlide(slide));
      // Toggles the slide as it is at the moment of the press, so changes made since the build are
      // not lost to an old copy. If the slide has been removed, the press does nothing.
      data.insert("approvalAction", add([host, projectId, sid] {
        const Json current = slideOf(*host, sid);
        if (current.is_object()) host->toggleApproval(projectId, current);
      }));
    }
  }
  auto v = reviewOther(QStringLiteral("photo"), data);
  v.key = QStringLiteral("review-image-") + slideId;
  return v;
}

// One builder serves both layouts through its flags. The vertical layout asks for details, photo
// and tools in one card. The horizontal one asks twice for the selected slide, once for details
// and once for tools, because its photo is already in the viewer.
ReviewView Build::reviewCard(int index, bool details, bool image, bool tools) {
  const Json& slide = d_.slides[static_cast<std::size_t>(index)];
  const QString slideId = q(idOf(field(slide, "id")));
  const bool mine = slideActive(slide);
  const bool asset = hasAsset(slide);
  std::vector<ReviewView> body;
  if (image) {
    body.push_back(reviewImage(index, true));
    body.push_back(reviewGap(14));
  }
  if (details) {
    body.push_back(reviewText(twoDigits(index + 1) + QStringLiteral("  ") + q(text(slide, "title")), QStringLiteral("bold")));
    auto prompt = reviewText(q(text(slide, "prompt")), QStringLiteral("muted"));
    prompt.data.insert("maxLines", 3);
    body.push_back(prompt);
    const std::string sid = idOf(field(slide, "id"));
    // The planned shot for this slide is looked up by id, and the first match wins. The test for
    // an empty id matters because missing ids on both sides read as empty text and would match
    // each other.
    const Json* shot = nullptr;
    for (const auto& s : d_.plannedShots)
      if (idOf(field(s, "slide_id")) == sid && !sid.empty()) {
        shot = &s;
        break;
      }
    if (shot) {
      // Framing and angle describe the planned direction, so they are shown only while the prompt
      // still equals it. After an edit they could contradict the prompt.
      if (text(*shot, "direction") == text(slide, "prompt"))
        body.push_back(reviewText(q(text(*shot, "framing")) + QStringLiteral(" · ") + q(text(*shot, "angle"))));
      else
        body.push_back(reviewText(QStringLiteral("Custom direction · edited after planning")));
      // The hands line needs a complete plan and a real boolean. The project setting has the last
      // word: a shot planned with hands reads as hands-free when allow_hands is off.
      const Json& hands = field(*shot, "include_hands");
      if (d_.planStatus == "complete" && hands.is_boolean())
        body.push_back(reviewText(truth(home_.project, "allow_hands") && hands.get<bool>()
                                      ? QStringLiteral("Planned handling shot")
                                      : QStringLiteral("Planned hands-free shot")));
      const auto note = text(*shot, "evidence_note");
      if (!note.empty()) body.push_back(reviewText(q(note), QStringLiteral("muted")));
    }
    if (mine && asset) body.push_back(reviewText(QStringLiteral("Regenerating · previous image retained")));
    if (demoWaiting(slide))
      body.push_back(reviewText(QStringLiteral("This demo photo is made when you choose Generate."), QStringLiteral("accent")));
    const auto error = text(slide, "error");
    if (!error.empty()) body.push_back(reviewText(q(error), QStringLiteral("error")));
    const Json& overlay = field(slide, "overlay");
    // Warns when layers were placed on a different photo than the present one. With source_asset
    // a.png and asset b.png the note appears if there are layers, and an overlay without layers
    // stays quiet.
    const auto source = text(overlay, "source_asset");
    if (!source.empty() && source != text(slide, "asset") && !arr(field(overlay, "layers")).empty())
      body.push_back(reviewText(QStringLiteral("Photo changed · reopen Text & arrows to review placement."),
                                QStringLiteral("accent")));
  }
  if (tools) {
    const bool idle = !home_.busy;
    // Moving a slide changes the order for the whole project, so activity on any slide blocks it.
    // The other buttons look mainly at whether this slide is active.
    const bool blocked = home_.busy || d_.active || d_.planning;
    std::vector<ReviewView> row;
    // The move buttons come only with a card that shows its photo, so the tools section of the
    // horizontal layout has none.
    if (image) {
      // On the first card of an idle project the reason is its position, and while moves are
      // blocked the general reason replaces it. The next button mirrors this for the last card, at
      // index total - 1.
      row.push_back(explained(reviewIconButton(QStringLiteral("←"), QStringLiteral("Move earlier"),
                                               step({ReviewStep::moveEarlier, index}), !blocked && index > 0),
                              blocked ? reason_ : kAlreadyFirst));
      row.push_back(explained(reviewIconButton(QStringLiteral("→"), QStringLiteral("Move later"),
                                               step({ReviewStep::moveLater, index}), !blocked && index < d_.total - 1),
                              blocked ? reason_ : kAlreadyLast));
    }
    row.push_back(explained(reviewIconButton(QStringLiteral("✎"), QStringLiteral("Edit shot direction"),
                                             step({ReviewStep::editShot, index}), idle && !mine)));
    const QString generate = asset ? QStringLiteral("Regenerate")
                             : text(slide, "status") == "failed" ? QStringLiteral("Retry")
                                                                 : QStringLiteral("Generate");
    const std::string generatePath = projectPath("generate");
    // An active slide normally cannot be generated again, but a demo slide still waiting for its
    // first photo can, since pressing Generate is what makes it. A pending plan also holds the
    // button back, and the request names this one slide.
    row.push_back(explained(serverButton(generate, generatePath, step({ReviewStep::generate, index, {idOf(field(slide, "id"))}}),
                                         idle && (!mine || demoWaiting(slide)) && !d_.planning && !d_.planPending)));
    // These tools work from an existing photo, so they appear only when there is one. Comparing
    // versions also needs a saved history.
    if (asset) {
      row.push_back(explained(serverButton(QStringLiteral("Match lighting & center"), generatePath,
                                           step({ReviewStep::matchLighting, index}), idle && !mine,
                                           ReviewButtonStyle::outlined)));
      if (!arr(field(slide, "history")).empty())
        row.push_back(explained(reviewButton(QStringLiteral("Compare versions"), step({ReviewStep::compareVersions, index}),
                                             idle && !mine, ReviewButtonStyle::outlined)));
      row.push_back(explained(serverButton(QStringLiteral("Fix proportions"), generatePath,
                                           step({ReviewStep::fixProportions, index}), idle && !mine,
                                           ReviewButtonStyle::outlined)));
    }
    body.push_back(reviewWrap(std::move(row)));
  }
  auto card = reviewSurface(std::move(body));
  // Both flags are part of the key because the horizontal layout builds two cards for one slide,
  // and without them the keys would be equal. The three values are passed in one arg() call, so a
  // percent sign followed by a digit inside an id is not taken for a placeholder.
  card.key = QStringLiteral("review-photo-%1-%2-%3")
                 .arg(slideId, details ? QStringLiteral("true") : QStringLiteral("false"),
                      tools ? QStringLiteral("true") : QStringLiteral("false"));
  return card;
}

// Tells the media port which photos the review shows and which one is selected. It runs after the
// layout is chosen, since it reads screen_.horizontal.
void Build::focusMedia(int selected) {
  ReviewMediaPort* media = host_.media();
  // Without a port, without slides, or when the review is not in front, the port keeps whatever
  // focus it had and screen_.mediaFocus stays unset.
  if (!media || d_.slides.empty() || home_.stage != 4 || !home_.foreground || home_.dashboardShowing) return;
  std::vector<std::optional<std::string>> paths;
  paths.reserve(d_.slides.size());
  for (const Json& s : d_.slides) {
    // A slide with a current overlay draft uses its plain photo, and any other uses what
    // displayAsset() picks. The list has one entry per slide, empty or not, so its positions match
    // the slide indexes.
    if (currentOverlayDraft(s).is_object()) paths.push_back(optionalText(s, "asset"));
    else paths.push_back(displayAsset(s));
  }
  ReviewHost* host = &host_;
  // make_pair copies the list here, before it is moved into focusReview() below. Swapping the two
  // would leave the screen with a moved-from list.
  screen_.mediaFocus = std::make_pair(paths, selected);
  // The photos the strip shows at rest on the selected one load as they show: the cache's
  // look-ahead aims past them.
  std::optional<std::pair<int, int>> shown;
  if (screen_.horizontal && strip_) {
    SlideshowPageWindow strip = *strip_;
    // The count is set from the current slides, so the caller's window supplies the other values
    // and its own count is ignored. A range whose first page lies after its last means nothing is
    // shown, and shown stays empty.
    strip.count = int(paths.size());
    const SlideshowScreenPages pages = slideshowScreenPages(selected, strip);
    if (pages.first <= pages.last) shown = std::make_pair(pages.first, pages.last);
  }
  // Network permission is passed as a function, so the port gets the host's answer at the time it
  // asks and not the one from the build.
  media->focusReview(std::move(paths), selected, [host] { return host->coverNetworkAllowed(); }, shown);
  screen_.viewer.lookAhead = media->lookAhead();
}

int selectedSlide(const ReviewHomeFields& home, const std::vector<std::reference_wrapper<const Json>>& slides,
                  const QString& projectId) {
  // The remembered choice is a pair of project id and slide id. If it belongs to another project,
  // or the slide has gone, the first slide is selected. For an empty list the result is also 0, so
  // callers must check for slides before using it as an index.
  if (home.selectedReviewPhoto && home.selectedReviewPhoto->first == projectId)
    for (std::size_t i = 0; i < slides.size(); ++i)
      if (q(idOf(field(slides[i].get(), "id"))) == home.selectedReviewPhoto->second) return static_cast<int>(i);
  return 0;
}

// Fills the viewer and the list of detail sections. It needs at least one slide, which run()
// ensures before choosing this layout, because the selected slide is read without a check.
void Build::horizontal() {
  const int selected = selectedSlide(home_, d_.slides, d_.id);
  screen_.selectedIndex = selected;
  const Json& chosen = d_.slides[static_cast<std::size_t>(selected)];
  auto& viewer = screen_.viewer;
  viewer.key = QStringLiteral("review-slideshow-") + d_.id;
  // The viewer reads a slide's id, photo and status.
  viewer.slides.reserve(d_.slides.size());
  for (const Json& slide : d_.slides)
    viewer.slides.push_back(Json{{"id", field(slide, "id")}, {"asset", field(slide, "asset")}, {"status", field(slide, "status")}});
  // Pages are built for the whole slideshow with the badge flag off, in the same order as
  // viewer.slides, so one index fits both.
  for (int i = 0; i < d_.total; ++i) viewer.pages.push_back(reviewImage(i, false));
  viewer.selectedId = q(idOf(field(chosen, "id")));
  viewer.interactive = !home_.busy;
  viewer.networkChecked = host_.media() != nullptr;
  viewer.scope = home_.draftWorkspace + QStringLiteral("|") + d_.id;
  viewer.height = reviewViewerHeight(compact_, height_, home_.textScale);

  // The status block.
  QString status = QStringLiteral("%1/%2 photos saved · ").arg(d_.ready).arg(d_.total);
  // One state is named and the order ranks them. A paused queue hides running work, and running
  // work hides failures, so a project with one running and two failed slides reads as creating
  // photos.
  if (truth(home_.project, "queue_paused")) status += QStringLiteral("Queue paused");
  else if (d_.active) status += QStringLiteral("Creating photos");
  else if (d_.failed > 0) status += QStringLiteral("%1 need attention").arg(d_.failed);
  else status += QStringLiteral("Ready to review");
  // Three sources are tried in turn: the execution label, then the name in the execution record,
  // then the label for the project's home.
  auto where = text(home_.project, "_network_execution_label");
  if (where.empty()) where = text(field(home_.project, "_network_execution"), "name");
  if (where.empty()) where = projectHomeLabel(home_.project);
  std::vector<ReviewView> statusBlock{reviewText(status, QStringLiteral("bold")), reviewText(q(where), QStringLiteral("muted"))};
  // Export is offered beside the status when some photos can be exported while others are still
  // drafts or have failed, so the finished ones need not wait.
  const bool draftOrFailed = std::any_of(d_.slides.begin(), d_.slides.end(), [](const Json& s) {
    const auto st = text(s, "status");
    return st == "draft" || st == "failed";
  });
  if (d_.anyExportable && draftOrFailed) {
    auto actions = reviewOther(QStringLiteral("actions"));
    actions.children.push_back(explained(reviewButton(QStringLiteral("Export images"), step({ReviewStep::exportImages}),
                                                      !home_.busy)));
    statusBlock.push_back(reviewWrap({actions.children.front()}));
  }
  screen_.statusKey = QStringLiteral("review-status-") + d_.id;
  auto statusColumn = reviewColumn(std::move(statusBlock));
  statusColumn.key = screen_.statusKey;
  screen_.details.push_back(statusColumn);

  // Adds the project id to each section key, so the same section in two projects has different
  // keys.
  const auto section = [&](const char* prefix, const QString& title, const QString& icon, ReviewView content) {
    return normalize(reviewSection(QString::fromLatin1(prefix) + d_.id, title, icon, {std::move(content)}));
  };
  screen_.details.push_back(section("horizontal-review-details-", QStringLiteral("Photo details"), QStringLiteral("i"),
                                    reviewCard(selected, true, false, false)));
  screen_.details.push_back(section("horizontal-review-photo-tools-", QStringLiteral("Photo tools"), QStringLiteral("✎"),
                                    reviewCard(selected, false, false, true)));
  if (auto card = batchCard()) screen_.details.push_back(std::move(*card));
  if (host_.pendingImageRequest(d_.id))
    screen_.details.push_back(section("horizontal-review-recovery-", QStringLiteral("Saved request recovery"),
                                      QStringLiteral("↺"), recoveryCard()));
  // Only the children of these two sections are used below, wrapped under new keys and titles. The
  // subtitle and the open state set on the originals do not reach this layout.
  auto tools = toolsBlock();
  auto processing = processingBlock();
  screen_.details.push_back(section("horizontal-review-settings-", QStringLiteral("Slideshow settings"),
                                    QStringLiteral("✦"), reviewColumn(tools.children)));
  screen_.details.push_back(section("horizontal-review-processing-", QStringLiteral("Processing"), QStringLiteral("⚙"),
                                    reviewColumn(processing.children)));
  screen_.details.push_back(section("horizontal-review-references-", QStringLiteral("Product references"),
                                    QStringLiteral("▦"), referenceStrip()));
  for (auto& f : footerBlock()) screen_.details.push_back(normalize(f));
}

// Chooses the layout and runs the steps in the order they depend on. Without a project object it
// returns the screen as it was created.
ReviewScreen Build::run() {
  if (!home_.project.is_object()) return std::move(screen_);
  screen_.empty = false;
  // Has to come before anything that reads d_ or reason_, which includes the layout choice on the
  // lines below.
  derive();
  screen_.projectId = d_.id;
  // A project without slides falls back to the vertical layout even if the horizontal one is
  // wanted, because the viewer needs a selected slide.
  screen_.horizontal = horizontalReviewLayout(home_) && !d_.slides.empty();
  if (screen_.horizontal) {
    horizontal();
  } else {
    screen_.header = headerBlock();
    screen_.header.push_back(processingBlock());
    screen_.header.push_back(toolsBlock());
    screen_.header.push_back(referenceStrip());
    for (int i = 0; i < d_.total; ++i) screen_.cards.push_back(reviewCard(i, true, true, true));
    screen_.footer = footerBlock();
    screen_.selectedIndex = selectedSlide(home_, d_.slides, d_.id);
  }
  focusMedia(screen_.selectedIndex);
  // The move is written out because a member is not moved on return by itself, and the views and
  // handlers would be copied.
  return std::move(screen_);
}

}  // namespace

// Two host flags turn the horizontal layout on for any project. Otherwise it applies only to the
// project the host has marked. The optional is tested before it is read, and a project without an
// id does not match.
bool horizontalReviewLayout(const ReviewHomeFields& home) {
  if (home.localHandlingOff || home.productFirstLayout) return true;
  const QString id = q(idOf(field(home.project, "id")));
  return home.horizontalReviewProject && !id.isEmpty() && *home.horizontalReviewProject == id;
}

// Subtracts a margin from the height available but keeps a minimum that grows with the text. If
// the scaled sizes are 18 and 22, the minimum is 124 + 48 + 2 × 1.18 × 22 = 223.92. A compact
// height of 600 then gives 578, and a compact height of 200 gives 223.92 instead of 178.
double reviewViewerHeight(bool compact, double height, double textScale) {
  const double s18 = scaledText(18, textScale), s22 = scaledText(22, textScale);
  return std::max(124 + std::max(s18, 48.0) + 2 * 1.18 * s22, height - (compact ? 22 : 32));
}

// The Build is a temporary and ends with this statement, so the returned screen holds everything
// the views need later.
ReviewScreen reviewSlivers(ReviewHost& host, bool compact, double height, std::optional<SlideshowPageWindow> strip) {
  return Build(host, compact, height, strip).run();
}

// Works without a Build and registers no handler itself, so the caller passes the action index for
// renaming. A project without a name shows a general title instead of an empty row.
ReviewView pinnedReviewTitle(const ReviewHomeFields& home, int renameAction) {
  const auto name = text(home.project, "name");
  auto row = reviewOther(QStringLiteral("row"));
  row.key = QStringLiteral("horizontal-review-title");
  auto title = reviewText(name.empty() ? QStringLiteral("Review slideshow") : q(name), QStringLiteral("title"));
  title.data.insert("maxLines", 2);
  title.data.insert("size", 22 * home.textScale);
  title.data.insert("bold", true);
  row.children = {title, reviewIconButton(QStringLiteral("✎"), QStringLiteral("Rename project"), renameAction, !home.busy)};
  return row;
}

namespace {

// Fetches the project and puts it in place of the old one. The parameters are taken by value
// because a coroutine goes on after its caller's arguments may be gone. After each wait mounted()
// is asked again, since the screen can close meanwhile.
Task<> refreshBody(std::weak_ptr<ReviewHost> weak, std::string id) {
  auto held = weak.lock();
  if (!held) co_return;
  const bool connected = co_await held->connection();
  held = weak.lock();
  if (!connected || !held || !held->mounted()) co_return;
  const std::string path = korvelPath({"projects", id});
  Json reply = co_await held->get(path);
  held = weak.lock();
  if (!held || !held->mounted()) co_return;
  // Applied only while the review still shows this project.
  const ReviewHomeFields now = held->fields();
  // If project B was opened while A was being fetched, the ids differ and the reply for A is
  // dropped instead of overwriting B. A reply that is not an object is also dropped, and neither
  // case shows a notice.
  if (now.stage != 4 || idOf(field(now.project, "id")) != id || !reply.is_object()) co_return;
  held->replaceProject(std::move(reply));
  held->notice(QString::fromUtf8(kProjectRefreshed));
}

}  // namespace

// Fixes the project id before any waiting and runs the fetch as a host action. It ends quietly
// when the host has gone or the project has no id.
Task<> refreshProject(std::weak_ptr<ReviewHost> host) {
  auto held = host.lock();
  if (!held) co_return;
  const std::string id = idOf(field(held->fields().project, "id"));
  if (id.empty()) co_return;
  // This lambda is not a coroutine itself. It passes its captures on to refreshBody(), which keeps
  // its own copies, so the fetch does not depend on how long the lambda lives.
  auto body = [host, id]() -> Task<> { return refreshBody(host, id); };
  co_await held->action(QStringLiteral("Saving changes…"), body);
}

}  // namespace korvel
