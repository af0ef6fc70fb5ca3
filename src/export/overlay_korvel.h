#pragma once
// The Text & Arrows screen of one slideshow without its window: the photos and their drafts, the
// project's task followed through the task service, the plan, repair, edit, export and post text
// actions, the questions they ask, and the background export preparer's gates. The QML lays out
// what this object says; it decides nothing itself.

#include "base/clock.h"
#include "base/json.h"
#include "base/task.h"
#include "export/overlay_korvel_inputs.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

class OverlayTask;
class OverlayTasks;

namespace overlay_korvel_texts {
// What an error line shows for a failure that carries no sentence of its own.
inline constexpr const char* kUnexpectedFailure = "The step stopped on an unexpected error. Saved drafts are kept.";
inline constexpr const char* kVerifyFailed =
    "Could not verify the selected photos. Reconnect and try again. No new AI request was made.";
inline constexpr const char* kNoPhotos =
    "No selected photos are available. Return to Review slideshow and approve at least one finished photo.";
inline constexpr const char* kOtherSelection =
    "The saved request uses a different photo selection. Its result is preserved. Return to Review slideshow and "
    "restore that selection before recovering it. No new AI request was made.";
inline constexpr const char* kNoCloudMatch = "Korvel Cloud has no matching saved text plan for these photos.";
inline constexpr const char* kVerifying = "Checking the selected photos…";
inline constexpr const char* kNoPlanService =
    "Text & Arrows plans are not ready yet. Reopen this slideshow. Saved drafts are kept. No AI request was made.";
}  // namespace overlay_korvel_texts

inline constexpr int kOverlayPlanMaxPhotos = 20;
inline constexpr std::chrono::milliseconds kOverlayRefreshInterval{3000};
inline constexpr std::chrono::milliseconds kOverlaySlowFrameDelay{2000};
inline constexpr std::chrono::milliseconds kOverlayMemoryPressureDelay{30000};

// What the screen reaches of the task service and the client behind it. The app gives the home's
// `OverlayTasks`; tests give a recording fake.
class OverlayKorvelTasks {
 public:
  virtual ~OverlayKorvelTasks() = default;
  virtual std::shared_ptr<OverlayTask> taskFor(const std::string& projectId) const = 0;
  virtual Task<> start(std::string projectId, std::vector<std::string> slideIds, std::optional<std::string> notes) = 0;
  virtual Task<> replan(std::string projectId, std::vector<std::string> slideIds,
                        std::optional<std::string> notes) = 0;
  virtual Task<> recover(std::string projectId) = 0;
  // Why a plan would be refused before anything is sent (the offline demo plans no text), or none.
  virtual Task<std::optional<std::string>> planRefusal(std::string projectId);
  virtual bool korvelCloud() const = 0;
  virtual std::string imageCacheScope() const = 0;
  virtual Task<Json> patch(std::string path, Json body) = 0;
  // Calls `onChange` after every task change until the returned function is called.
  virtual std::function<void()> listen(std::function<void()> onChange) = 0;
};

// The task service's own adapter; null for a null service.
std::shared_ptr<OverlayKorvelTasks> overlayKorvelTasksOf(OverlayTasks* tasks);

struct OverlayKorvelToast {
  QString title;
  QString detail;
  QString details;
  QString type;  // "success", "warning" or "error"
  std::chrono::milliseconds duration{2800};
};

// The screen's neighbours beyond its inputs; every empty one has the process's own default.
struct OverlayKorvelServices {
  std::shared_ptr<OverlayKorvelTasks> tasks;  // default: the adapter over inputs.overlayTasks
  std::function<int()> placementEngine;       // default: the account's placement engine
  std::function<void(OverlayKorvelToast)> toast;
  std::function<bool()> productFirst;                   // default: off
  std::function<QStringList(bool productFirst)> stepLabels;
  std::function<bool()> fitRunning;      // default: a placement or route repair runs
  std::function<bool()> leaseActive;     // default: the process's background state
  std::function<bool(const Json& slide)> canRepair;  // default: with the gap checks on
  std::function<Task<Json>(Json slides, std::function<bool()> cancelled)> repair;
  // Completes after the window's next frame; default: the next turn of the event loop.
  std::function<Task<>()> nextFrame;
  Clock* clock = nullptr;  // default: the app's clock
};

class OverlayKorvel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString projectId READ projectIdText CONSTANT)
  Q_PROPERTY(QStringList stepLabels READ stepLabels NOTIFY stepLabelsChanged)
  Q_PROPERTY(int stepIndex READ stepIndex CONSTANT)
  Q_PROPERTY(bool horizontal READ horizontal NOTIFY changed)
  // Told only when a card shows something else: a view handed the cards again made every card's
  // bindings run again at each change of the screen.
  Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
  // Told only when another photo is selected: the views that read the selected card read it whole
  // (its callouts' text among it) at each telling.
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
  Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY changed)
  Q_PROPERTY(bool working READ working NOTIFY changed)
  // The photo editor is open over the screen (the backdrop fades while it comes in).
  Q_PROPERTY(bool editing READ editing NOTIFY changed)
  // A page the screen asked for comes over it (the photo editor, the export's chooser): what the
  // screen greys out meanwhile is not shown under that page's fade.
  Q_PROPERTY(bool covering READ covering NOTIFY changed)
  // Moves with every telling, except the editor's press and its end when the photo came back as it
  // went: the screen then shows what it showed before the editor, and a picture of it still holds.
  Q_PROPERTY(int shownRevision READ shownRevision NOTIFY changed)
  Q_PROPERTY(QString controlReason READ controlReason NOTIFY changed)
  Q_PROPERTY(QString badgeLabel READ badgeLabel NOTIFY changed)
  Q_PROPERTY(QString badgeDescription READ badgeDescription NOTIFY changed)
  Q_PROPERTY(bool planActive READ managedPlanning NOTIFY changed)
  Q_PROPERTY(QString planShortLabel READ planShortLabel NOTIFY changed)
  Q_PROPERTY(QString planLongLabel READ planLongLabel NOTIFY changed)
  Q_PROPERTY(bool planEnabled READ planEnabled NOTIFY changed)
  Q_PROPERTY(QString exportLabel READ exportLabel NOTIFY changed)
  Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY changed)
  Q_PROPERTY(QString moreOptionsLabel READ moreOptionsLabel NOTIFY changed)
  Q_PROPERTY(bool hasTask READ hasTask NOTIFY changed)
  Q_PROPERTY(QString progressLine READ progressLine NOTIFY changed)
  Q_PROPERTY(QString statusSentence READ statusSentence NOTIFY changed)
  Q_PROPERTY(QString errorLine READ errorLine NOTIFY changed)
  Q_PROPERTY(bool newPlanShown READ newPlanShown NOTIFY changed)
  Q_PROPERTY(QString homeLabel READ homeLabel CONSTANT)
  Q_PROPERTY(QString aboutText READ aboutText CONSTANT)
  // The options sheet: open or not, its rows (key, label, icon, enabled, reason).
  Q_PROPERTY(bool optionsOpen READ optionsOpen NOTIFY changed)
  Q_PROPERTY(QVariantList optionRows READ optionRows NOTIFY changed)
  // The open question: "", "approval", "newPlan", "chooser" or "notes", with its texts.
  Q_PROPERTY(QString question READ question NOTIFY changed)
  Q_PROPERTY(QString questionTitle READ questionTitle NOTIFY changed)
  Q_PROPERTY(QString questionText READ questionText NOTIFY changed)
  Q_PROPERTY(QString questionNo READ questionNo NOTIFY changed)
  Q_PROPERTY(QString questionYes READ questionYes NOTIFY changed)
  Q_PROPERTY(int notesEngine READ notesEngine NOTIFY changed)
  Q_PROPERTY(int notesPhotoCount READ notesPhotoCount NOTIFY changed)
  // The chooser's rows (id, label, checked) and whether it may finish.
  Q_PROPERTY(QVariantList chooserRows READ chooserRows NOTIFY chooserRowsChanged)
  Q_PROPERTY(bool chooserCanFinish READ chooserCanFinish NOTIFY changed)
  // The zoom preview: the card shown (empty map: closed) and its title.
  Q_PROPERTY(QVariantMap zoomCard READ zoomCard NOTIFY zoomCardChanged)
  Q_PROPERTY(QString zoomTitle READ zoomTitle NOTIFY changed)

 public:
  OverlayKorvel(OverlayKorvelInputs inputs, OverlayKorvelServices services = {}, QObject* parent = nullptr);
  ~OverlayKorvel() override;

  // ---- State ----
  const OverlayKorvelInputs& inputs() const { return inputs_; }
  const Json& slides() const { return *slides_; }
  // Each entry shares the layers of the slide record it was read from; nothing is copied.
  const std::map<std::string, std::shared_ptr<const Json>>& drafts() const { return drafts_; }
  bool open() const { return open_; }
  std::shared_ptr<OverlayTask> task() const;
  bool managedPlanning() const;
  bool working() const;
  bool editing() const { return editing_; }
  bool covering() const { return editing_ || exporting_; }
  int shownRevision() const { return shownRevision_; }
  bool korvelCloud() const;
  bool canOfferNewPlan() const;
  bool canApplyPreviousPlan() const;
  bool needsFreshCloudPlan() const;
  bool recoveringTask() const;
  bool canRepairPlacement() const;
  bool draftRefreshBlocked() const;
  QString controlReason() const;
  bool foreground() const { return foreground_; }

  // ---- Operations ----
  Q_INVOKABLE void plan();
  Q_INVOKABLE void newPlan();
  // The dock's plan control.
  Q_INVOKABLE void planControl();
  Q_INVOKABLE void repairPlacement();
  Q_INVOKABLE void editSlide(const QString& slideId);
  Q_INVOKABLE void exportPhotos();
  Q_INVOKABLE void copyPostText();
  Q_INVOKABLE void zoomPhoto(const QString& slideId);
  Q_INVOKABLE void closeZoom();
  Q_INVOKABLE void openOptions();
  Q_INVOKABLE void closeOptions();
  Q_INVOKABLE void chooseOption(const QString& key);
  Q_INVOKABLE void select(const QString& slideId);
  // The awaitable forms, for the dock and for tests.
  Task<> managedPlan(bool replace = false);
  Task<> runNewPlan();
  Task<> runRepair();
  Task<> runEdit(std::string slideId);
  Task<> runExport();
  Task<> runCopy();
  Task<> refreshSavedDrafts();
  // With the list it replaced: slides whose photo, saved overlay and draft are unchanged keep their entry
  // without being read again; `same[i]` marks a slide found equal to the one at its place before.
  void restoreDrafts(const std::shared_ptr<const Json>& previous = nullptr, const std::vector<char>* same = nullptr);
  void managedTaskChanged();
  // A new task service object (the view was given another): the listener moves to it.
  void setTasks(std::shared_ptr<OverlayKorvelTasks> tasks);

  // ---- Questions ----
  Q_INVOKABLE void answer(bool yes);
  Q_INVOKABLE void answerNotes(const QString& notes);
  Q_INVOKABLE void toggleChoice(const QString& slideId);

  // ---- Preparer gates and back-offs ----
  bool visibleGate() const;
  bool idleGate() const;
  Q_INVOKABLE void pointerActivity();
  // One frame's build and raster durations, in microseconds.
  Q_INVOKABLE void frameTiming(qint64 buildUs, qint64 rasterUs);
  Q_INVOKABLE void setRefreshRate(double hz) { refreshRate_ = hz; }
  Q_INVOKABLE void memoryPressure();
  void setApplicationActive(bool active);
  // The screen's route is the current one, or not.
  Q_INVOKABLE void setRouteCurrent(bool current);
  // The layout setting changed.
  Q_INVOKABLE void layoutSettingChanged();
  // After each frame of the page.
  Q_INVOKABLE void afterBuild();
  // The view remembers where a card stands before the editor opens; -1 for none.
  Q_INVOKABLE void rememberScroll(double offset) { rememberedOffset_ = offset; }
  // Closing: stops following, disposes the preparer.
  Q_INVOKABLE void close();

  // ---- View values ----
  // The side padding of the scroll content: a column of at most 1000 centred in the vertical layout.
  Q_INVOKABLE static double sidePadding(double width, bool horizontal);
  QString title() const { return QStringLiteral("Review photo text"); }
  QString projectIdText() const { return QString::fromStdString(inputs_.projectId); }
  QStringList stepLabels() const;
  int stepIndex() const { return 5; }
  bool horizontal() const;
  QVariantList cards() const;
  QVariantMap card(const std::string& slideId) const;
  int selectedIndex() const;
  QString selectedTitle() const;
  QString badgeLabel() const;
  QString badgeDescription() const;
  QString planShortLabel() const;
  QString planLongLabel() const;
  bool planEnabled() const { return !working(); }
  QString exportLabel() const;
  bool exportEnabled() const;
  QString moreOptionsLabel() const;
  bool hasTask() const { return task() != nullptr; }
  QString progressLine() const;
  QString statusSentence() const;
  QString errorLine() const { return error_.value_or(QString()); }
  bool newPlanShown() const;
  QString homeLabel() const { return QString::fromStdString(inputs_.projectHomeLabel); }
  QString aboutText() const;
  bool optionsOpen() const { return optionsOpen_; }
  QVariantList optionRows() const;
  QString question() const { return question_; }
  QString questionTitle() const;
  QString questionText() const;
  QString questionNo() const;
  QString questionYes() const;
  int notesEngine() const { return notesEngine_; }
  int notesPhotoCount() const { return notesPhotoCount_; }
  QVariantList chooserRows() const;
  bool chooserCanFinish() const { return !chosen_.empty(); }
  QVariantMap zoomCard() const;
  QString zoomTitle() const;
  const std::vector<std::string>& chosenIds() const { return chosenOrder(); }

 Q_SIGNALS:
  void changed();
  void cardsChanged();
  void selectionChanged();
  // Lists and maps a view holds as script values: told only when they change, since each telling
  // made their views again (the step bars' pills among them).
  void stepLabelsChanged();
  void chooserRowsChanged();
  void zoomCardChanged();
  // The view scrolls to `offset` (clamped), then brings the card of `slideId` into view.
  void scrollRestore(double offset, const QString& slideId);
  // The view reports the offset that shows this card at the top through `rememberScroll`.
  void scrollMark(const QString& slideId);

 private:
  struct Question;
  static Task<> planOn(QPointer<OverlayKorvel> self, bool replace);
  static Task<> newPlanOn(QPointer<OverlayKorvel> self);
  static Task<> repairOn(QPointer<OverlayKorvel> self);
  static Task<> editOn(QPointer<OverlayKorvel> self, std::string slideId);
  static Task<> exportOn(QPointer<OverlayKorvel> self);
  static Task<> copyOn(QPointer<OverlayKorvel> self);
  static Task<> refreshOn(QPointer<OverlayKorvel> self);
  // Asks one question; true for yes. A closed screen answers no.
  Task<bool> ask(QString kind);
  Task<std::optional<std::string>> askNotes(int engine, int count);
  Task<std::optional<std::vector<std::string>>> askChooser(std::vector<std::string> candidates);
  void finishQuestion(std::optional<QString> answer);
  const std::vector<std::string>& chosenOrder() const;
  void installGates();
  void wake();
  // `shown`: false when only the editor's own state flips (what it greys out is not drawn meanwhile).
  void notify(bool shown = true);
  bool slideFinished(const Json& slide) const;
  std::int64_t now() const;
  QVariantMap cardOf(const Json& slide, std::size_t index) const;
  // Shows `fresh` (a list, else none) and restores drafts; the old list is freed off the UI thread.
  void replaceSlides(Json fresh, const std::vector<char>* same = nullptr);
  void toast(OverlayKorvelToast toast);

  OverlayKorvelInputs inputs_;
  OverlayKorvelServices services_;
  std::shared_ptr<OverlayKorvelTasks> tasks_;
  std::function<void()> unlisten_;
  Clock* clock_;
  std::unique_ptr<Timer> refreshTimer_;

  // Shared so that drafts can point into it and the replaced list can be freed on another thread.
  std::shared_ptr<const Json> slides_;
  std::map<std::string, std::shared_ptr<const Json>> drafts_;
  std::optional<std::string> selectedSlideId_;
  bool open_ = true;
  bool foreground_ = true;
  bool routeCurrent_ = true;
  bool refreshing_ = false;
  std::optional<std::pair<std::string, std::int64_t>> lastSavedProgress_;
  bool verifying_ = false;
  bool repairing_ = false;
  bool editing_ = false;
  int shownRevision_ = 0;
  bool copying_ = false;
  bool preparingExport_ = false;
  bool exporting_ = false;
  std::optional<QString> error_;
  double refreshRate_ = 60;
  double rememberedOffset_ = -1;

  bool optionsOpen_ = false;
  bool optionsRepairShown_ = false;
  std::optional<std::string> zoomSlideId_;
  QString question_;
  int notesEngine_ = 1;
  int notesPhotoCount_ = 0;
  std::vector<std::string> candidates_;
  std::set<std::string> chosen_;
  mutable std::vector<std::string> chosenOrder_;
  std::shared_ptr<Question> pending_;
  // The cards' view-models without what `working` decides; rebuilt after the slides or drafts change.
  mutable std::optional<QVariantList> cardCache_;
  QVariantList toldCards_;  // the cards as the last cardsChanged left them
  int toldSelection_ = -2;  // the selected index as the last selectionChanged left it
  QStringList toldStepLabels_;
  QVariantList toldChooserRows_;
  QVariantMap toldZoomCard_;
};

}  // namespace korvel
