#pragma once
// What the dashboard's QML binds to: the frame's title, header and notice, and the home page's
// cards, tiles and inspiration sheet, computed from the dashboard state; the taps go back to it.

#include "dashboard/dashboard_model.h"
#include "dashboard/korvel_home_details.h"
#include "dashboard/processing_cards.h"
#include "dashboard/recent_tiles.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <map>
#include <memory>
#include <unordered_map>

class QTimer;

namespace korvel {

class DashboardBatchReview;

class DashboardView final : public QObject {
  Q_OBJECT
  // The page's own values (tab, section, title, ...) tell pageChanged: a move between pages tells
  // only them; every other change tells both.
  Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
  Q_PROPERTY(bool wide READ wide NOTIFY changed)
  Q_PROPERTY(int tab READ tab NOTIFY pageChanged)
  Q_PROPERTY(QString section READ section NOTIFY pageChanged)
  Q_PROPERTY(QString title READ title NOTIFY pageChanged)
  Q_PROPERTY(bool showWordmark READ showWordmark NOTIFY pageChanged)
  Q_PROPERTY(bool showBack READ showBack NOTIFY pageChanged)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(QString syncStatus READ syncStatus NOTIFY changed)
  Q_PROPERTY(QString pageKey READ pageKey NOTIFY pageChanged)
  Q_PROPERTY(bool isHomePage READ isHomePage NOTIFY pageChanged)
  Q_PROPERTY(QString noticeKind READ noticeKind NOTIFY changed)
  Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
  Q_PROPERTY(QString noticeKey READ noticeKey NOTIFY pageChanged)
  Q_PROPERTY(bool showResume READ showResume NOTIFY changed)
  Q_PROPERTY(QString resumeTitle READ resumeTitle NOTIFY changed)
  Q_PROPERTY(QString resumeLine READ resumeLine NOTIFY changed)
  Q_PROPERTY(bool showTour READ showTour NOTIFY changed)
  Q_PROPERTY(bool showSetup READ showSetup NOTIFY changed)
  Q_PROPERTY(QVariantList recentTiles READ recentTiles NOTIFY changed)
  // The same tiles as a RecentTilesModel (role tile), which the home's grid shows.
  Q_PROPERTY(QObject* recentTileRows READ recentTileRows CONSTANT)
  // The photo loader scope the covers are read through.
  Q_PROPERTY(QString scope READ scope NOTIFY changed)
  Q_PROPERTY(bool emptyShowsAction READ emptyShowsAction NOTIFY changed)
  Q_PROPERTY(QVariantList inspirations READ inspirations CONSTANT)
  Q_PROPERTY(QVariantMap inspirationSheet READ inspirationSheet NOTIFY changed)
  // The Processing section: the home's "Continue creating" rail and the Processing page.
  Q_PROPERTY(QVariantMap processingSummary READ processingSummary NOTIFY changed)
  // What the rail reads of the summary at every change: whether it shows and the list its kind builds
  // (the summary whole, read in script, is a script copy of every card and photo).
  Q_PROPERTY(bool processingRailShown READ processingRailShown NOTIFY changed)
  Q_PROPERTY(QString processingRailKey READ processingRailKey NOTIFY changed)
  // The rail's cards (a ProcessingCardsModel, role cardData): a rebuild tells only the cards that changed.
  Q_PROPERTY(QObject* processingRailCards READ processingRailCards CONSTANT)
  Q_PROPERTY(QVariantMap processingPage READ processingPage NOTIFY changed)
  // The Processing page's cards (a ProcessingCardsModel, role cardData), current while a view follows it.
  Q_PROPERTY(QObject* processingCards READ processingCards CONSTANT)
  // While a first build of many cards is made a slice at a time: {preparing, progress (0..1)}.
  Q_PROPERTY(QVariantMap processingPreparation READ processingPreparation NOTIFY processingPreparationChanged)
  // The library pages (a LibraryPagesView).
  Q_PROPERTY(QObject* library READ library CONSTANT)
  // The Inbox tab (a KorvelInboxState).
  Q_PROPERTY(QObject* inbox READ inbox CONSTANT)
  // The Profile tab (a ProfilePageView).
  Q_PROPERTY(QObject* profile READ profile CONSTANT)
  // The Batch section's workspace (a BatchWorkspace) and its review (a BatchReview).
  Q_PROPERTY(QObject* batchWorkspace READ batchWorkspace NOTIFY batchReviewChanged)
  Q_PROPERTY(QObject* batchReview READ batchReview NOTIFY batchReviewChanged)

 public:
  explicit DashboardView(DashboardModel* model, QObject* parent = nullptr);

  // Batch review: the section that feeds the Batch section's review; the view does not own it.
  void setBatchReview(DashboardBatchReview* section);
  QObject* batchReview() const;
  QObject* batchWorkspace() const;

  double width() const { return width_; }
  void setWidth(double width);
  bool wide() const { return width_ >= 900; }
  int tab() const;
  QString section() const;
  QString title() const;
  bool showWordmark() const;
  bool showBack() const;
  bool locked() const;
  QString syncStatus() const;
  QString pageKey() const;
  bool isHomePage() const;
  // "error", "progress" or empty, with the notice's text and identity.
  QString noticeKind() const;
  QString noticeText() const;
  QString noticeKey() const;
  bool showResume() const;
  QString resumeTitle() const;
  QString resumeLine() const;
  bool showTour() const;
  bool showSetup() const;
  // The first four groups: name, photos, place, versions ("" for one), cover asset ("" for none).
  QVariantList recentTiles() const;
  QObject* recentTileRows() const { return recentTiles_; }
  QString scope() const;
  bool emptyShowsAction() const;
  QVariantList inspirations() const;
  // The open inspiration's title, scene, description and tint; empty when closed.
  QVariantMap inspirationSheet() const;
  QObject* library() const { return library_; }
  QObject* inbox() const { return inbox_; }
  QObject* profile() const { return profile_; }

  Q_INVOKABLE void selectTab(int index);
  Q_INVOKABLE void openSection(const QString& name);
  Q_INVOKABLE void closeSection();
  Q_INVOKABLE void back();
  Q_INVOKABLE void openSettings();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void create();
  Q_INVOKABLE void resume();
  Q_INVOKABLE void openTile(int index);
  Q_INVOKABLE void showVersions(int index);
  Q_INVOKABLE void dismissTutorial();
  Q_INVOKABLE void tutorial();
  Q_INVOKABLE void showInspiration(int index);
  Q_INVOKABLE void closeInspiration();
  Q_INVOKABLE void useInspiration();
  Q_INVOKABLE void swipeStart();
  Q_INVOKABLE void swipeUpdate(double dx);
  Q_INVOKABLE void swipeEnd();
  Q_INVOKABLE void frameDrawn();
  // Layout decisions for the QML: {titleSize, stacked}, and the two grids' column counts.
  Q_INVOKABLE QVariantMap headingLayout(const QString& title, const QString& action, double width) const;
  Q_INVOKABLE int recentColumns(double width) const;
  Q_INVOKABLE int inspirationColumns(double width) const;
  // The scene a used inspiration created with (tests read it).
  std::optional<QString> lastScene() const { return lastScene_; }
  // The sheet of a tile's saved versions (best first); completes with the one to open, or none.
  using VersionChooser = std::function<Task<std::optional<ProjectRef>>(ProjectList versions)>;
  void setVersionChooser(VersionChooser chooser) { chooseVersion_ = std::move(chooser); }
  const VersionChooser& versionChooser() const { return chooseVersion_; }

  // Processing section (processing_view.cpp). Cards are maps of their texts, keys and values.
  QVariantMap processingSummary() const;
  bool processingRailShown() const;
  QString processingRailKey() const;
  // The summary's cards as rows, made current when asked and at each change while a view follows them.
  QObject* processingRailCards() const;
  // The page's header and empty state; its cards are processingPageCards, shown through processingCards.
  QVariantMap processingPage() const;
  const QVariantList& processingPageCards() const;
  // The cards' model. Asked first, or told of a rebuild, it is made current at once when that fits
  // in a slice; otherwise the cards are made a slice a turn and the rows come when all are made.
  // Asked, a build that will not fit makes only its trial's cards before the next turn.
  QObject* processingCards() const;
  QVariantMap processingPreparation() const;
  // The longest slice of the cards' build (tests: 0 makes one new card a slice), and how long a
  // build asked for runs before it judges from its cards so far whether it fits (an eighth unless given).
  void setPageCardsSlice(qint64 nanoseconds, qint64 trialNanoseconds = -1) {
    pageCardsSliceNs_ = nanoseconds;
    pageCardsTrialNs_ = trialNanoseconds >= 0 ? trialNanoseconds : nanoseconds / 8;
  }
  Q_INVOKABLE QVariantMap processingRailLayout(double width, double textScale, double windowWidth) const;
  Q_INVOKABLE QVariantMap processingHeaderLayout(double width, double textScale) const;
  // The offset a rail release settles on: {kind: "platform" | "rest" | "spring", target}.
  Q_INVOKABLE QVariantMap processingSnap(double pixels, double min, double max, double velocity, double extent,
                                         bool reduceMotion) const;
  // The spring's position and whether it is done, `seconds` after the release.
  Q_INVOKABLE QVariantMap processingSpringAt(double pixels, double min, double max, double velocity, double extent,
                                             bool reduceMotion, double seconds) const;
  // Opens the entry's project; `textReview` focuses its text review.
  // One slide's cached preview as the Processing views show it (also the batch workspace's slide
  // previews): {scope, projectId ("processing" without one), slide, thumbnailWidth 160, grid}.
  Q_INVOKABLE QVariantMap processingThumbnail(const QString& slide, const QString& project) const;
  Q_INVOKABLE void processingOpen(const QString& projectId, bool textReview = false);
  Q_INVOKABLE void processingOpenPhoto(const QString& projectId, const QString& slideId);
  // A working card's "View progress": the Processing page.
  Q_INVOKABLE void processingViewProgress(const QString& projectId);
  Q_INVOKABLE void processingComplete(const QString& projectId);
  Q_INVOKABLE void processingCompleteAll();
  Q_INVOKABLE void processingSetFilter(const QString& kind);
  Q_INVOKABLE void processingShowVersions(const QString& projectId);
  Q_INVOKABLE void processingSeeAllDrafts();
  // The card body's layout: {footer: "row" | "stacked" | "versionsStacked" | "versionsRow", coverHeight}.
  Q_INVOKABLE QVariantMap sidecarLayout(bool hasVersions, double windowWidth, double textScale) const;
  // The compact details footer of a processing card, kept while a card of the project is built.
  Q_INVOKABLE QObject* processingDetails(const QString& projectId);
  Q_INVOKABLE void releaseProcessingDetails(const QString& projectId);

  // Scroll positions kept by key while the dashboard lives ("korvel-page-" + tab + "-" + section,
  // "task-photos-" + project id), so a list built again opens where it was left; 0 when unknown.
  Q_INVOKABLE double scrollOffset(const QString& key) const;
  Q_INVOKABLE void keepScrollOffset(const QString& key, double offset);

 Q_SIGNALS:
  void changed();
  void pageChanged();
  void batchReviewChanged();
  void processingPreparationChanged();

 private:
  ProjectRef tileProject(int index) const;
  static Task<> chooseAndOpen(QPointer<DashboardView> self, Task<std::optional<ProjectRef>> choosing);

  QPointer<DashboardModel> model_;
  QObject* library_ = nullptr;  // a child
  QObject* inbox_ = nullptr;    // a child
  QObject* profile_ = nullptr;  // a child
  QPointer<DashboardBatchReview> batchReview_;  // batch review
  double width_ = 0;
  int inspiration_ = -1;
  std::optional<QString> lastScene_;
  VersionChooser chooseVersion_;
  bool choosingVersion_ = false;
  // The entries of the last rebuild, derived once for all of its cards.
  struct ProcessingCache {
    int build = -1;
    ProjectList source;
    std::vector<ProcessingEntry> home, page;
    // Each id's entry, the page's before the rail's; made when first asked.
    std::optional<std::unordered_map<std::string, const ProcessingEntry*>> byId;
  };
  const ProcessingCache& processingEntries() const;
  std::optional<ProcessingEntry> processingEntry(const QString& projectId) const;
  mutable ProcessingCache processing_;
  mutable ProcessingEntryLists entryLists_;
  // The page's cards of the last rebuild with their ids, and each idle slideshow's card kept by its
  // record with what it was made from, so a rebuild makes again only the cards whose inputs changed.
  struct PageCard {
    ProjectRef project;
    std::size_t versions = 0;
    std::optional<QString> warning;
    bool exported = false;
    QString time, workspace;
    QVariantMap card;
    QString id;
    // The creation instant the time was made for, whether it names a date only, and when it was made.
    qint64 at = 0;
    bool timeFixed = false;
    qint64 timeMadeAt = 0;
    int stamp = 0;  // the last rebuild that showed it
  };
  struct PageCards {
    int build = -1;
    ProjectList source;
    QString filter;
    QDateTime now;
    QVariantList cards;
    QList<QString> ids;
    std::unordered_map<const Json*, PageCard> made;
    int stamp = 0;
    double progress = 0;  // of a build stopped short: the share of its cards made
    // A build stopped short: what it was made from, the cards so far and the next entry's place.
    struct Partial {
      int build = -1;
      ProjectList source;
      QString filter;
      QVariantList cards;
      QList<QString> ids;
      std::size_t next = 0;
      int stamp = 0;
    } partial;
  };
  mutable PageCards pageCards_;
  // Makes the page's cards; with a budget (ns, negative for none) it may stop short and answer
  // false, keeping what it made for the next call. With a trial (ns, negative for none) it also
  // stops after that long when the cards made by then tell that the rest will not fit the budget.
  bool makePageCards(qint64 budgetNs, qint64 trialNs) const;
  // Brings the cards' model up to date, at once or a slice a turn; `asked`: from the cards' getter.
  void followPageCards(bool asked) const;
  void setPreparing(bool preparing, bool asked) const;
  qint64 pageCardsSliceNs_ = 4'000'000;
  qint64 pageCardsTrialNs_ = 500'000;
  mutable QTimer* pageCardsSlices_ = nullptr;  // a child, made at the first sliced build
  mutable bool preparingCards_ = false;
  struct SummaryCache {
    int build = -1;
    ProjectList source;
    qint64 minute = -1;
    QVariantMap summary;
    // Each idle slideshow's rail card kept by its record with what it was made from, as the page's
    // cards are: a rebuild makes again only the cards whose inputs changed.
    struct RailCard {
      ProjectRef project;
      std::size_t versions = 0;
      std::optional<QString> warning;
      bool exported = false;
      QString workspace;
      QVariantMap card;
      int stamp = 0;
    };
    std::unordered_map<const Json*, RailCard> made;
    int stamp = 0;
  };
  QVariantMap makeProcessingSummary() const;
  mutable SummaryCache summary_;
  ProcessingCardsModel* processingCards_ = nullptr;  // a child
  ProcessingCardsModel* railCards_ = nullptr;        // a child
  void followRailCards() const;
  RecentTilesModel* recentTiles_ = nullptr;          // a child
  void followProcessingDetails();
  // The home or the Processing page, whose cards hold the details, is the page shown.
  bool detailsShown() const;
  struct HeldDetails {
    std::unique_ptr<KorvelHomeProjectDetails> details;
    int holders = 0;
    // What it was last configured with: a rebuild that left them alone leaves it alone.
    ProjectRef project;
    std::shared_ptr<KorvelApi> api;
    bool measure = false;
    std::optional<QString> location;
  };
  std::map<QString, HeldDetails> processingDetails_;
  std::map<QString, double> scrollOffsets_;
};

}  // namespace korvel
