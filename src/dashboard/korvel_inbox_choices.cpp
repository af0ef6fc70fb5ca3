/*
 * Serves a list of keyed maps to Qt views and turns each new list into removals, moves, insertions
 * and data changes instead of a model reset, so views can keep their items for rows that stay.
 * setRows matches rows by "key" and passes survivors to update. Roles are numbered from
 * Qt::UserRole + 1 in the order of names_, a rule that data, roleNames and update must share.
 */
#include "dashboard/korvel_inbox_choices.h"

#include <QSet>

namespace korvel {

namespace {
QString keyOf(const QVariantMap& row) { return row.value(QStringLiteral("key")).toString(); }
}  // namespace

KorvelInboxChoices::KorvelInboxChoices(QByteArrayList names, QObject* parent)
    : QAbstractListModel(parent), names_(std::move(names)) {}

int KorvelInboxChoices::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant KorvelInboxChoices::data(const QModelIndex& index, int role) const {
  const int value = role - Qt::UserRole - 1;
  // Built-in roles such as Qt::DisplayRole give a negative value and so an empty result.
  if (!index.isValid() || index.row() >= count() || value < 0 || value >= names_.size()) return {};
  return rows_[index.row()].value(QString::fromLatin1(names_[value]));
}

QHash<int, QByteArray> KorvelInboxChoices::roleNames() const {
  QHash<int, QByteArray> out;
  for (int i = 0; i < names_.size(); ++i) out.insert(Qt::UserRole + 1 + i, names_[i]);
  return out;
}

void KorvelInboxChoices::update(int i, const QVariantMap& row) {
  QList<int> roles;
  for (int v = 0; v < names_.size(); ++v) {
    const QString name = QString::fromLatin1(names_[v]);
    if (rows_[i].value(name) != row.value(name)) roles.push_back(Qt::UserRole + 1 + v);
  }
  // Stored even when no role changed, as the map may hold values outside names_.
  rows_[i] = row;
  if (!roles.isEmpty()) Q_EMIT dataChanged(index(i), index(i), roles);
}

void KorvelInboxChoices::setRows(const QVariantList& list) {
  const int before = count();
  QList<QVariantMap> next;
  QSet<QString> wanted;
  for (const QVariant& row : list) {
    next.push_back(row.toMap());
    wanted.insert(keyOf(next.back()));
  }
  // The rows that went, from the end.
  for (int i = count() - 1; i >= 0; --i) {
    if (wanted.contains(keyOf(rows_[i]))) continue;
    beginRemoveRows({}, i, i);
    rows_.removeAt(i);
    endRemoveRows();
  }
  // What stays keeps its order in these lists: each row is the one kept there, or a new one.
  QSet<QString> kept;
  for (const QVariantMap& row : std::as_const(rows_)) kept.insert(keyOf(row));
  for (int i = 0; i < next.size(); ++i) {
    if (i < count() && keyOf(rows_[i]) == keyOf(next[i])) {
      update(i, next[i]);
      continue;
    }
    // With a, b, c held and c, a wanted, b is already gone, so c is found at 1 and moved to 0.
    if (kept.contains(keyOf(next[i]))) {
      // Moved ahead of a later one: the row comes from where it was.
      int at = i + 1;
      while (keyOf(rows_[at]) != keyOf(next[i])) ++at;
      beginMoveRows({}, at, at, {}, i);
      rows_.move(at, i);
      endMoveRows();
      update(i, next[i]);
      continue;
    }
    beginInsertRows({}, i, i);
    rows_.insert(i, next[i]);
    endInsertRows();
  }
  // Equal numbers of removals and insertions leave the count as it was and emit nothing.
  if (count() != before) Q_EMIT countChanged();
}

}  // namespace korvel
