#pragma once
// What the Inbox tab binds to: the filter, the busy marking and the expanded row, and every text,
// card and row of the main and category views computed from the dashboard's rows; the history
// sheet's model. The QML is layout only.

#include "dashboard/dashboard_model.h"
#include "dashboard/korvel_inbox.h"
#include "dashboard/korvel_inbox_choices.h"
#include "dashboard/korvel_inbox_rows.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <cstdint>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace korvel {

inline constexpr const char* kInboxHistoryComponent = "KorvelInboxHistorySheet.qml";
inline constexpr const char* kInboxMarkFailed = "Could not mark updates read";

// The history of one row in its sheet; it closes with the activity to open, or with nothing.
class KorvelInboxHistory final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString countLine READ countLine CONSTANT)
  Q_PROPERTY(QVariantMap leading READ leading CONSTANT)
  // One map per activity: key, title, detail, icon, attention, time, action ("" for none),
  // exportAction.
  Q_PROPERTY(QVariantList entries READ entries CONSTANT)
  Q_PROPERTY(bool showOpenSlideshow READ showOpenSlideshow CONSTANT)

 public:
  KorvelInboxHistory(KorvelInboxGroup group, QVariantMap leading, QDateTime now, QObject* parent = nullptr);

  QString name() const;
  QString countLine() const;
  QVariantMap leading() const { return leading_; }
  QVariantList entries() const;
  bool showOpenSlideshow() const { return bool(group_.project()); }

  // An entry's step or export button; the full-width "Open slideshow"; the close button.
  Q_INVOKABLE void choose(int index);
  Q_INVOKABLE void openSlideshow();
  Q_INVOKABLE void close();

  const std::optional<KorvelActivity>& chosen() const { return chosen_; }
  // Runs when a choice or the close button ends the sheet.
  std::function<void()> onFinish;

 private:
  void finish();
  KorvelInboxGroup group_;
  QVariantMap leading_;
  QDateTime now_;
  std::optional<KorvelActivity> chosen_;
};

class KorvelInboxState final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString filter READ filter NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(QString expanded READ expanded NOTIFY changed)
  // "" for the main view, else the open category's key.
  Q_PROPERTY(QString category READ category NOTIFY changed)
  Q_PROPERTY(QString scrollKey READ scrollKey NOTIFY changed)
  // The main view's, which its list keeps while a category's page covers it.
  Q_PROPERTY(QString recentScrollKey READ recentScrollKey CONSTANT)
  // The chips (key, name, label, selected) and the main view's category cards (key, name, label,
  // icon, colour, subtitle, unread, unreadLabel) as rows a view keeps: a change tells only the
  // rows and values that changed. The cards are kept while a category is open.
  Q_PROPERTY(QObject* chipRows READ chipRows CONSTANT)
  Q_PROPERTY(QObject* cardRows READ cardRows CONSTANT)
  Q_PROPERTY(bool canMarkAll READ canMarkAll NOTIFY changed)
  Q_PROPERTY(bool showSettings READ showSettings NOTIFY changed)
  // The main view's three newest rows, and the open category's rows, "Priority" (those whose
  // summaries need attention) first: KorvelInboxRows. Each view's rows stay as they were while the
  // other shows, so that going back and forth tells neither list of rows it already holds.
  Q_PROPERTY(QObject* recentRows READ recentModel CONSTANT)
  Q_PROPERTY(QObject* rows READ rowModel CONSTANT)
  // The empty state and the notifications row, read as typed values (a map became a script
  // object at each read).
  Q_PROPERTY(bool emptyShown READ emptyShown NOTIFY changed)
  Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
  Q_PROPERTY(QString settingsTitle READ settingsTitle CONSTANT)
  Q_PROPERTY(QString settingsSubtitle READ settingsSubtitle CONSTANT)
  Q_PROPERTY(bool settingsOn READ settingsOn NOTIFY changed)
  Q_PROPERTY(bool settingsEnabled READ settingsEnabled NOTIFY changed)
  // The badge of the Inbox tab: while the Inbox is hidden it is told in a turn of its own, so that
  // a change of the library (the export list read as its section opens) does not regroup the
  // activities in the turn that shows the change.
  Q_PROPERTY(int unread READ badge NOTIFY badgeChanged)

 public:
  using Clock = std::function<QDateTime()>;
  explicit KorvelInboxState(DashboardModel* model, QObject* parent = nullptr);

  QString filter() const;
  bool busy() const { return busy_; }
  bool enabled() const;
  QString expanded() const { return QString::fromStdString(expanded_.value_or(std::string())); }
  QString category() const;
  QString scrollKey() const;
  static QString recentScrollKey() { return QStringLiteral("korvel-inbox-main"); }
  // The chips' and the cards' values, as their rows hold them.
  QVariantList chips() const;
  bool canMarkAll() const;
  bool showSettings() const;
  QVariantList cards() const;
  KorvelInboxChoices* chipRows() const;
  KorvelInboxChoices* cardRows() const;
  KorvelInboxRows* recentModel() const;
  KorvelInboxRows* rowModel() const;
  // {visible, icon, title, message}; {title, subtitle, value, enabled}.
  QVariantMap empty() const;
  QVariantMap settingsRow() const;
  bool emptyShown() const { return empty().value(QStringLiteral("visible")).toBool(); }
  QString emptyIcon() const { return empty().value(QStringLiteral("icon")).toString(); }
  QString emptyTitle() const { return empty().value(QStringLiteral("title")).toString(); }
  QString emptyMessage() const { return empty().value(QStringLiteral("message")).toString(); }
  QString settingsTitle() const { return settingsRow().value(QStringLiteral("title")).toString(); }
  QString settingsSubtitle() const { return settingsRow().value(QStringLiteral("subtitle")).toString(); }
  bool settingsOn() const { return settingsRow().value(QStringLiteral("value")).toBool(); }
  bool settingsEnabled() const { return settingsRow().value(QStringLiteral("enabled")).toBool(); }
  int unread() const { return model_ ? model_->unread() : 0; }
  int badge() const;

  Q_INVOKABLE void selectFilter(const QString& name);
  Q_INVOKABLE void markAllRead();
  Q_INVOKABLE void toggle(const QString& key);
  Q_INVOKABLE void openGroup(const QString& key);
  Q_INVOKABLE void openCategory(const QString& key);
  Q_INVOKABLE void setNotifications(bool on);

  // For tests: the asynchronous forms, and the rows of the view in order.
  Task<bool> readEvents(std::vector<std::string> ids);
  Task<> toggleRow(std::string key);
  Task<> openRow(std::string key);
  std::vector<KorvelInboxGroup> visibleRows() const;
  void setClock(Clock clock) { clock_ = std::move(clock); }

 Q_SIGNALS:
  void changed();
  void badgeChanged();

 private:
  static Task<bool> readOn(QPointer<KorvelInboxState> self, std::vector<std::string> ids);
  static Task<> toggleOn(QPointer<KorvelInboxState> self, std::string key);
  static Task<> openOn(QPointer<KorvelInboxState> self, std::string key);
  void modelChanged();
  // Whether a view follows the chips, the cards or the rows.
  bool watched() const;
  std::vector<KorvelInboxGroup> categoryRows() const;
  std::optional<KorvelInboxGroup> row(const std::string& key) const;
  QVariantList makeChips(int unread) const;
  QVariantList makeCards() const;
  QDateTime now() const;
  InboxCategory shownCategory() const;

  InboxRowValues rowValues(const KorvelInboxGroup& group, const QDateTime& now) const;
  InboxRowSignature signature(const KorvelInboxGroup& group, const QDateTime& now) const;

  // What the shown rows, chips, cards and empty state are made from; they are made again only
  // when one of these changes.
  struct Inputs {
    std::shared_ptr<const std::vector<KorvelInboxGroup>> groups;
    std::shared_ptr<const InboxReadSet> read;
    KorvelInboxFilter filter = KorvelInboxFilter::all;
    std::optional<std::string> expanded;
    std::optional<InboxCategory> category;
    // The time labels move on by the minute.
    qint64 minute = 0;
    bool operator==(const Inputs&) const = default;
  };
  Inputs inputs() const;
  // Makes what changed, noting whether the chips or the cards did.
  void ensure() const;

  QPointer<DashboardModel> model_;
  void followBadge();
  void tellBadge();
  mutable std::optional<int> badge_;  // as the views were last told; none before the first read
  bool badgeDue_ = false;
  mutable bool made_ = false;
  mutable QDateTime madeAt_;
  mutable Inputs inputs_;
  // The open category's rows (the model's own list for "All"), and those the filter shows.
  mutable std::shared_ptr<const std::vector<KorvelInboxGroup>> category_;
  mutable std::vector<const KorvelInboxGroup*> visible_;
  mutable QVariantList chips_, cards_;
  mutable bool canMark_ = false;
  KorvelInboxRows* recent_ = nullptr;  // a child
  KorvelInboxRows* rows_ = nullptr;  // a child
  KorvelInboxChoices* chipRows_ = nullptr;  // a child
  KorvelInboxChoices* cardRows_ = nullptr;  // a child
  KorvelInboxFilter filter_ = KorvelInboxFilter::all;
  bool busy_ = false;
  std::optional<std::string> expanded_;
  std::optional<InboxCategory> lastCategory_;
  int lastTab_ = 0;
  Clock clock_;
};

}  // namespace korvel
