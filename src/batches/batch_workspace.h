#pragma once
// The Batch section's "Your batch" view: the setups the queue is still turning into projects, one
// card per batch project (its versions grouped), and the review of the projects whose photos are
// ready. Everything is derived again from the inputs at every build; the view keeps only its busy
// set, its tab, its selected project and the error of the last action, and remembers the tab and
// the selection in the library's `BatchReviewLocation`. QML lays it out from the properties.

#include "base/json.h"
#include "base/task.h"
#include "batches/batch_review.h"
#include "batches/batch_review_location.h"
#include "creation/creation_host.h"
#include "library/project_list.h"
#include "views/keyed_rows.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

class BatchQueueActions;
class BatchWorkspace;
class OverlayTask;

namespace batch_workspace_texts {
inline constexpr const char* kTitle = "Batch Korvel";
inline constexpr const char* kActionFailed = "This action could not finish. Your saved queue is kept.";
inline constexpr const char* kClearTitle = "Clear finished slideshows?";
inline constexpr const char* kClearText =
    "Clear inactive slideshows from Batch Korvel and Processing on synced devices. Photos and edits stay in your "
    "library. Processing slideshows stay here.";
inline constexpr const char* kClearConfirm = "Clear all finished";
inline constexpr const char* kReconnect = "Reconnect to this setup\u2019s original korvel to continue.";
inline constexpr const char* kBusyAll = "__all__";
inline constexpr const char* kBusyNewQueue = "__new_queue__";
inline constexpr const char* kTextFocus = "__batch_text__";
}  // namespace batch_workspace_texts

// What the dashboard hands the workspace at every build.
struct BatchWorkspaceInputs {
  ProjectList projects = makeProjectList({});
  // The batch queue as it stands now: its entries of every scope in queue order, its blocking error
  // and its current connection scope, with the two changes the setup cards make.
  Json queueEntries = Json::array();
  std::optional<std::string> queueBlockingError;
  // The saved queue could not be read; `startNewQueue` keeps it aside and starts an empty one,
  // answering where the old one was kept.
  bool queueUnreadable = false;
  std::function<Task<QString>()> startNewQueue;
  std::string queueScope;
  std::function<Task<>(std::string id)> retrySetup;
  std::function<Task<>(std::string id)> removeSetup;
  // The composer sheet for the queue until it closes; `onQueued` runs once it queued.
  std::function<Task<>(std::function<void()> onQueued)> compose;
  std::shared_ptr<BatchReviewLocation> location;
  // The photo-first header's back button and connection badge.
  bool backButton = false;
  bool backEnabled = true;
  bool connectionBadge = false;
  std::function<Task<>(Json project, Json photos)> onApprove;
  std::function<Task<>(Json project)> onMarkComplete;
  std::function<bool(const Json& project)> isTextActive;
  std::function<Task<>(Json project)> onPlanText, onReplanText, onRecoverText;
  std::function<Task<>(Json project)> onExport;
  std::function<std::shared_ptr<const OverlayTask>(const Json& project)> taskFor;
  std::function<Task<>()> onCustomSetup;
  std::function<Task<>()> onRefresh;
  std::function<Task<>(Json project, std::optional<std::string> focus)> onOpen;
  std::function<Task<>(Json project, bool paused)> onSetPaused;
  // The saved-versions sheet over a group; the chosen version, none when dismissed.
  std::function<Task<std::optional<ProjectRef>>(ProjectList versions)> chooseVersion;
  // A dialog; the index of the button chosen, none when closed.
  std::function<Task<std::optional<int>>(CreationQuestion question)> ask;
  // What the review needs of the screen.
  std::function<Task<bool>(ReplanQuestion question)> confirmReplan;
  std::function<ReviewSession()> session;
  std::function<void(std::function<void()>)> nextFrame;
  // `KorvelNavigationHost.floatingBarClearance`.
  double floatingBarClearance = 16;
  bool photoFirst = true;
  bool macOS = true;
};

// The derived lists of one build.
struct BatchWorkspaceLists {
  std::vector<ProjectRef> open;     // batch projects whose tasks are not complete
  std::set<std::string> batchIds;   // every batch project's id
  std::vector<Json> setups;         // the visible queue entries
  std::set<std::string> setupIds;   // their ids and project ids
  std::vector<ProjectList> groups;  // active versions first; the first is the representative
  std::vector<bool> active;         // of each representative
  std::vector<ProjectRef> ready;    // representatives whose photos are ready, in group order
  int reviewWaiting = 0;
  int count = 0;      // setups + groups
  int itemCount = 1;  // max(count, 1)
  bool reviewWithReady = false;
};

BatchWorkspaceLists batchWorkspaceLists(const ProjectList& projects, const Json& queueEntries,
                                        const std::function<bool(const Json& project)>& isTextActive,
                                        bool photoFirst, int tab);

// The Queue list's rows: each row's items as ("setup" or "project", id), keyed by the column count
// and its first item, with the map from key to row.
struct BatchWorkspaceRow {
  std::string key;
  std::vector<std::pair<std::string, std::string>> items;  // empty: the empty-state panel
};
struct BatchWorkspaceRows {
  int columns = 1;
  std::vector<BatchWorkspaceRow> rows;
  std::map<std::string, int> index;
};
int batchWorkspaceColumns(bool photoFirst, bool macOS, double width, int itemCount);
BatchWorkspaceRows batchWorkspaceRows(const BatchWorkspaceLists& lists, int columns);

std::string batchSetupPhaseText(const std::string& phase);

// One project card's values; kept by project id between builds so that its queue actions keep
// their state while the card moves.
class BatchProjectCard final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString projectId READ projectId NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString photosLine READ photosLine NOTIFY changed)
  Q_PROPERTY(bool attention READ attention NOTIFY changed)
  Q_PROPERTY(bool compact READ compact NOTIFY changed)
  Q_PROPERTY(QString versionsLabel READ versionsLabel NOTIFY changed)
  Q_PROPERTY(bool versionsEnabled READ versionsEnabled NOTIFY changed)
  Q_PROPERTY(QString slides READ slides NOTIFY changed)
  Q_PROPERTY(QVariantList menu READ menu NOTIFY changed)
  Q_PROPERTY(QObject* actions READ actionsObject CONSTANT)

 public:
  BatchProjectCard(QObject* actions, QObject* parent);

  QString projectId() const { return id_; }
  QString title() const { return title_; }
  QString status() const { return status_; }
  QString photosLine() const { return photosLine_; }
  bool attention() const { return attention_; }
  bool compact() const { return compact_; }
  QString versionsLabel() const { return versionsLabel_; }
  bool versionsEnabled() const { return versionsEnabled_; }
  QString slides() const { return slides_; }
  QVariantList menu() const { return menu_; }
  QObject* actionsObject() const { return actions_; }
  BatchQueueActions* queueActions() const;

 Q_SIGNALS:
  void changed();

 private:
  friend class BatchWorkspace;
  QObject* actions_;
  QString id_, title_, status_, photosLine_, versionsLabel_, slides_;
  bool attention_ = false, compact_ = false, versionsEnabled_ = false;
  QVariantList menu_;
};

// One setup card's values; kept by entry id between builds, told only when its own values change.
// The values are made as a view first reads them: a queue of hundreds shows a few at a time.
class BatchSetupCard final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString entryId READ entryId CONSTANT)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString phaseText READ phaseText NOTIFY changed)
  Q_PROPERTY(QString reconnect READ reconnect NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool progress READ progress NOTIFY changed)
  // Each {label, value, enabled}.
  Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)

 public:
  // Owned by `workspace`.
  BatchSetupCard(QString entryId, BatchWorkspace* workspace);
  QString entryId() const { return entryId_; }
  QString name() const { return values().value(QStringLiteral("name")).toString(); }
  QString phaseText() const { return values().value(QStringLiteral("phaseText")).toString(); }
  QString reconnect() const { return values().value(QStringLiteral("reconnect")).toString(); }
  QString error() const { return values().value(QStringLiteral("error")).toString(); }
  bool progress() const { return values().value(QStringLiteral("progress")).toBool(); }
  QVariantList buttons() const { return values().value(QStringLiteral("buttons")).toList(); }
  // Follows `entry`, an entry of the workspace's latest build (none: the card keeps what it showed);
  // a card read before is told when its values (`BatchWorkspace::setupCard`) differ.
  void follow(const Json* entry);

 Q_SIGNALS:
  void changed();

 private:
  const QVariantMap& values() const;

  QString entryId_;
  const BatchWorkspace* workspace_;
  const Json* entry_ = nullptr;
  mutable std::optional<QVariantMap> values_;
};

class BatchWorkspace final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(int tab READ tab NOTIFY changed)
  Q_PROPERTY(bool photoFirst READ photoFirst NOTIFY changed)
  Q_PROPERTY(bool backShown READ backShown NOTIFY changed)
  Q_PROPERTY(bool backEnabled READ backEnabled NOTIFY changed)
  Q_PROPERTY(bool badgeShown READ badgeShown NOTIFY changed)
  Q_PROPERTY(QString error READ errorLine NOTIFY changed)
  Q_PROPERTY(bool newQueueOffered READ newQueueOffered NOTIFY changed)
  Q_PROPERTY(QString notice READ notice NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(int columns READ columns NOTIFY changed)
  // The Queue list's rows as a model the list keeps its delegates over: each row's key and its
  // cells ({kind, id, card}: "setup" with a BatchSetupCard, "project" with a BatchProjectCard, or
  // "empty").
  Q_PROPERTY(QObject* rowModel READ rowModel CONSTANT)
  Q_PROPERTY(QString scrollKey READ scrollKey NOTIFY changed)
  Q_PROPERTY(QVariantList menu READ menu NOTIFY changed)
  Q_PROPERTY(bool createDocked READ createDocked NOTIFY changed)
  Q_PROPERTY(bool createEnabled READ createEnabled NOTIFY changed)
  Q_PROPERTY(QObject* review READ reviewObject NOTIFY reviewChanged)
  Q_PROPERTY(double reviewBottomInset READ reviewBottomInset NOTIFY changed)
  Q_PROPERTY(double dockMargin READ dockMargin NOTIFY changed)
  Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
  Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY changed)

 public:
  explicit BatchWorkspace(BatchWorkspaceInputs inputs, QObject* parent = nullptr);
  ~BatchWorkspace() override;

  // The dashboard built the workspace again with fresh inputs.
  void update(BatchWorkspaceInputs inputs);
  const BatchWorkspaceInputs& inputs() const { return in_; }
  const BatchWorkspaceLists& lists() const { return lists_; }
  const BatchWorkspaceRows& queueRows() const { return rows_; }

  QString title() const { return QString::fromUtf8(batch_workspace_texts::kTitle); }
  int tab() const { return tab_; }
  bool photoFirst() const { return in_.photoFirst; }
  bool backShown() const { return in_.photoFirst && in_.backButton; }
  bool backEnabled() const { return in_.backEnabled; }
  bool badgeShown() const { return in_.photoFirst && in_.connectionBadge; }
  QString errorLine() const;
  // The unreadable queue can be set aside for a new one (and that is not already under way).
  bool newQueueOffered() const;
  QString notice() const { return notice_ ? QString::fromStdString(*notice_) : QString(); }
  QString summary() const;
  int columns() const { return rows_.columns; }
  // Each row's key and items, as the row model holds them (setups as their values).
  QVariantList rowViews() const;
  QObject* rowModel() const { return rowModel_; }
  KeyedRowsModel* queueRowModel() const { return rowModel_; }
  QString scrollKey() const;
  QVariantList menu() const;
  bool createDocked() const { return !lists_.reviewWithReady; }
  bool createEnabled() const { return !busy_.contains(batch_workspace_texts::kBusyAll); }
  bool clearEnabled() const;
  QObject* reviewObject() const { return review_; }
  BatchReview* review() const { return review_; }
  double reviewBottomInset() const;
  double dockMargin() const;
  double width() const { return width_; }
  void setWidth(double width);
  double textScale() const { return textScale_; }
  void setTextScale(double scale);
  const std::set<std::string>& busy() const { return busy_; }
  std::optional<std::string> selectedProjectId() const { return selected_; }
  BatchProjectCard* card(const std::string& projectId) const;
  // Setup card values by entry id (phase text, notes, buttons).
  QVariantMap setupCard(const std::string& entryId) const;
  // The kept card of a visible setup, or null.
  BatchSetupCard* setupCardObject(const std::string& entryId) const;

  Q_INVOKABLE void selectTab(int tab);
  Q_INVOKABLE void composeBatch() { ignoringFailureOf(compose()); }
  Q_INVOKABLE void chooseMenu(const QString& value);
  Q_INVOKABLE void chooseCardMenu(const QString& projectId, const QString& value);
  Q_INVOKABLE void pressSetup(const QString& entryId, const QString& button);
  Q_INVOKABLE void openVersions(const QString& projectId);
  Q_INVOKABLE void inspectPrint(const QString& projectId, const QString& slideId);
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void startNewQueue() { ignoringFailureOf(newQueue()); }
  Q_INVOKABLE int rowOf(const QString& key) const;

  // The operations, each ending when its work has.
  Task<> act(std::string id, std::function<Task<>()> action);
  Task<> inspect(Json project, std::optional<std::string> slideId = std::nullopt);
  Task<> compose();
  Task<> clearAll();
  Task<> markComplete(std::string projectId);
  Task<> versions(std::string projectId);
  Task<> newQueue();

 Q_SIGNALS:
  void changed();
  void reviewChanged();
  // The back button was pressed.
  void backRequested();

 private:
  static Task<> actOn(QPointer<BatchWorkspace> self, std::string id, std::function<Task<>()> action);
  static Task<> clearOn(QPointer<BatchWorkspace> self);
  static Task<> composeOn(QPointer<BatchWorkspace> self);
  static Task<> versionsOn(QPointer<BatchWorkspace> self, std::string projectId);
  static Task<> newQueueOn(QPointer<BatchWorkspace> self);
  static Task<> keepPath(std::function<Task<QString>()> start, std::shared_ptr<QString> kept);
  static Task<> completeInOrder(std::function<Task<>(Json)> complete, std::vector<Json> versions);
  static Task<> clearCandidates(std::function<Task<>(Json)> complete, std::function<Task<>()> refresh,
                                std::vector<Json> candidates);
  static void ignoringFailureOf(Task<> work);
  void build();
  void buildCards();
  void syncRowModel();
  friend class BatchSetupCard;
  QVariantMap setupValues(const Json& entry) const;
  void syncReview();
  std::shared_ptr<BatchReviewActions> reviewActions() const;
  const ProjectList* groupOf(const std::string& projectId) const;
  ProjectRef projectById(const std::string& id) const;
  bool isActive(const Json& project) const;

  BatchWorkspaceInputs in_;
  BatchWorkspaceLists lists_;
  BatchWorkspaceRows rows_;
  std::set<std::string> busy_;
  int tab_ = 0;
  std::optional<std::string> selected_;
  std::optional<std::string> error_;
  // What the last action left to read when it did not fail.
  std::optional<std::string> notice_;
  double width_ = 0;
  double textScale_ = 1;
  std::map<std::string, BatchProjectCard*> cards_;
  std::map<std::string, BatchSetupCard*> setupCards_;
  KeyedRowsModel* rowModel_ = nullptr;
  BatchWorkspaceRows syncedRows_;
  bool rowModelSynced_ = false;
  BatchReview* review_ = nullptr;
  std::optional<std::string> reviewKey_;
  std::shared_ptr<BatchReviewActions> reviewActions_;
};

}  // namespace korvel
