#pragma once
// What the Inbox tab binds to: the filter, the busy marking and the expanded row, and every text,
// card and row of the main and category views computed from the dashboard's rows; the history
// sheet's model. The QML is layout only.

#include "dashboard/dashboard_model.h"
#include "dashboard/korvel_inbox.h"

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
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  Q_PROPERTY(bool canMarkAll READ canMarkAll NOTIFY changed)
  Q_PROPERTY(bool showSettings READ showSettings NOTIFY changed)
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  // The main view's recent rows, or a category's rows split by their summaries.
  Q_PROPERTY(QVariantList recentRows READ recentRows NOTIFY changed)
  Q_PROPERTY(QVariantList priorityRows READ priorityRows NOTIFY changed)
  Q_PROPERTY(QVariantList otherRows READ otherRows NOTIFY changed)
  Q_PROPERTY(QVariantMap empty READ empty NOTIFY changed)
  Q_PROPERTY(QVariantMap settingsRow READ settingsRow NOTIFY changed)
  // The badge of the Inbox tab.
  Q_PROPERTY(int unread READ unread NOTIFY changed)

 public:
  using Clock = std::function<QDateTime()>;
  explicit KorvelInboxState(DashboardModel* model, QObject* parent = nullptr);

  QString filter() const;
  bool busy() const { return busy_; }
  bool enabled() const;
  QString expanded() const { return QString::fromStdString(expanded_.value_or(std::string())); }
  QString category() const;
  QString scrollKey() const;
  QVariantList chips() const;
  bool canMarkAll() const;
  bool showSettings() const;
  QVariantList cards() const;
  QVariantList recentRows() const;
  QVariantList priorityRows() const;
  QVariantList otherRows() const;
  QVariantMap empty() const;
  QVariantMap settingsRow() const;
  int unread() const { return model_ ? model_->unread() : 0; }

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

 private:
  static Task<bool> readOn(QPointer<KorvelInboxState> self, std::vector<std::string> ids);
  static Task<> toggleOn(QPointer<KorvelInboxState> self, std::string key);
  static Task<> openOn(QPointer<KorvelInboxState> self, std::string key);
  void modelChanged();
  std::vector<KorvelInboxGroup> categoryRows() const;
  std::optional<KorvelInboxGroup> row(const std::string& key) const;
  QVariantMap rowMap(const KorvelInboxGroup& group, const QDateTime& now) const;
  QDateTime now() const;
  InboxCategory shownCategory() const;

  // A list of rows made once a change: a view's row reads its place through the list property,
  // and each such read would otherwise make every row again.
  struct MadeRows {
    std::uint64_t changes = 0;
    KorvelInboxFilter filter = KorvelInboxFilter::all;
    std::optional<std::string> expanded;
    std::optional<InboxCategory> category;
    bool made = false;
    QVariantList rows;
  };
  QVariantList madeOnce(MadeRows& list, QVariantList (KorvelInboxState::*make)() const) const;
  QVariantList makeRecentRows() const;
  QVariantList makePriorityRows() const;
  QVariantList makeOtherRows() const;

  QPointer<DashboardModel> model_;
  std::uint64_t changes_ = 0;
  mutable MadeRows recent_, priority_, other_;
  KorvelInboxFilter filter_ = KorvelInboxFilter::all;
  bool busy_ = false;
  std::optional<std::string> expanded_;
  std::optional<InboxCategory> lastCategory_;
  Clock clock_;
};

}  // namespace korvel
