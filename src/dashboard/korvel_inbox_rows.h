#pragma once
// The Inbox's shown rows as a list model. Each change hands it the rows again with a cheap
// signature each; rows whose signature changed are told so, rows that came or went are inserted
// or removed, so a view keeps the cells of every other row. A row's values (its texts, colours and
// pictures) are made only when a view first reads the row, once per signature.

#include "dashboard/korvel_inbox.h"

#include <QAbstractListModel>
#include <QColor>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// What one row shows, as its cell reads it.
struct InboxRowValues {
  QString key, groupKey, name, variant, title, detail, time, unreadLabel, updates, badgeIcon, toggleTip;
  QColor badgeColour;
  QString leadingIcon, leadingProjectId, leadingSlide;
  QString thumbnailProjectId, thumbnailSlide;
  bool attention = false, expanded = false;
  int unread = 0;
  // The expanded row's latest updates: their times and titles.
  QStringList historyTimes, historyTitles;
};

// One row's values read as they are, where a map would be turned into a script object at each read.
class KorvelInboxShownRow final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString key READ key CONSTANT)
  Q_PROPERTY(QString groupKey READ groupKey CONSTANT)
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString variant READ variant CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString detail READ detail CONSTANT)
  Q_PROPERTY(QString time READ time CONSTANT)
  Q_PROPERTY(int unread READ unread CONSTANT)
  Q_PROPERTY(QString unreadLabel READ unreadLabel CONSTANT)
  Q_PROPERTY(QString updates READ updates CONSTANT)
  Q_PROPERTY(QString badgeIcon READ badgeIcon CONSTANT)
  Q_PROPERTY(QColor badgeColour READ badgeColour CONSTANT)
  Q_PROPERTY(QString toggleTip READ toggleTip CONSTANT)
  Q_PROPERTY(QString leadingIcon READ leadingIcon CONSTANT)
  Q_PROPERTY(QString leadingProjectId READ leadingProjectId CONSTANT)
  Q_PROPERTY(QString leadingSlide READ leadingSlide CONSTANT)
  Q_PROPERTY(QString thumbnailProjectId READ thumbnailProjectId CONSTANT)
  Q_PROPERTY(QString thumbnailSlide READ thumbnailSlide CONSTANT)
  Q_PROPERTY(bool attention READ attention CONSTANT)
  Q_PROPERTY(bool expanded READ expanded CONSTANT)
  Q_PROPERTY(QStringList historyTimes READ historyTimes CONSTANT)
  Q_PROPERTY(QStringList historyTitles READ historyTitles CONSTANT)

 public:
  KorvelInboxShownRow(InboxRowValues values, QObject* parent) : QObject(parent), v_(std::move(values)) {}
  const InboxRowValues& values() const { return v_; }
  QString key() const { return v_.key; }
  QString groupKey() const { return v_.groupKey; }
  QString name() const { return v_.name; }
  QString variant() const { return v_.variant; }
  QString title() const { return v_.title; }
  QString detail() const { return v_.detail; }
  QString time() const { return v_.time; }
  int unread() const { return v_.unread; }
  QString unreadLabel() const { return v_.unreadLabel; }
  QString updates() const { return v_.updates; }
  QString badgeIcon() const { return v_.badgeIcon; }
  QColor badgeColour() const { return v_.badgeColour; }
  QString toggleTip() const { return v_.toggleTip; }
  QString leadingIcon() const { return v_.leadingIcon; }
  QString leadingProjectId() const { return v_.leadingProjectId; }
  QString leadingSlide() const { return v_.leadingSlide; }
  QString thumbnailProjectId() const { return v_.thumbnailProjectId; }
  QString thumbnailSlide() const { return v_.thumbnailSlide; }
  bool attention() const { return v_.attention; }
  bool expanded() const { return v_.expanded; }
  QStringList historyTimes() const { return v_.historyTimes; }
  QStringList historyTitles() const { return v_.historyTitles; }

 private:
  InboxRowValues v_;
};

// What a row's look depends on, cheap to make for every row: when it is unchanged the row's cell
// keeps its values.
struct InboxRowSignature {
  // Views into the row's group, which its Shown holds.
  std::string_view summaryId, title, detail, exportName;
  double time = 0;
  bool attention = false, expanded = false;
  int unread = 0;
  std::size_t updates = 0;
  // The records behind the row: a changed record is a new object.
  const void* project = nullptr;
  const void* summaryProject = nullptr;
  // The time label's step (korvelInboxTimeStep).
  qint64 timeStep = 0;
  bool operator==(const InboxRowSignature&) const = default;
};

class KorvelInboxRows final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  // The rows of the "Priority" section, which come first.
  Q_PROPERTY(int priorityCount READ priorityCount NOTIFY countChanged)

 public:
  static constexpr int kRowRole = Qt::UserRole + 1;
  static constexpr int kSectionRole = Qt::UserRole + 2;
  // The section's name on its first row, else "": the row's cell shows it above the row.
  static constexpr int kHeadingRole = Qt::UserRole + 3;

  struct Shown {
    // Shared with the list it stands in, which it keeps.
    std::shared_ptr<const KorvelInboxGroup> group;
    // "Priority", "Other activity", or "" for the main view's recent rows.
    QString section;
    InboxRowSignature signature;
  };
  using Maker = std::function<InboxRowValues(const KorvelInboxGroup&)>;

  explicit KorvelInboxRows(Maker maker, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(rows_.size()); }
  int priorityCount() const;

  // The rows become `rows` (of distinct group keys), in that order.
  void setRows(std::vector<Shown> rows);
  // The values of row `i`, made now if no view read them yet.
  const InboxRowValues& values(int i) const;
  // Whether a view follows the rows.
  bool followed() const;

 Q_SIGNALS:
  void countChanged();

 private:
  struct Row {
    Shown shown;
    mutable KorvelInboxShownRow* values = nullptr;
    QString heading;
  };
  // The row's values went stale or the row went: its object goes once the turn is over, when the
  // cell that showed it was handed the new one or let go of.
  void drop(Row& row);
  void replace(int i, Shown shown);
  Maker maker_;
  std::vector<Row> rows_;
};

}  // namespace korvel
