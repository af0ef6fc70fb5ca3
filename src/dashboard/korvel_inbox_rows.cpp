/*
 * Turns a whole new list of rows into remove, move, insert and change signals keyed by group key,
 * so that delegates of untouched rows survive. setRows() first takes out the rows no longer
 * wanted, then walks the target order, and sets the headings last. A row's value object is made on
 * its first read through data() or values() and dropped when its signature or key changes.
 */
#include "dashboard/korvel_inbox_rows.h"

#include <QMetaMethod>

#include <unordered_set>

namespace korvel {

KorvelInboxRows::KorvelInboxRows(Maker maker, QObject* parent) : QAbstractListModel(parent), maker_(std::move(maker)) {}

int KorvelInboxRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int KorvelInboxRows::priorityCount() const {
  int n = 0;
  while (n < count() && rows_[std::size_t(n)].shown.section == QLatin1String("Priority")) ++n;
  return n;
}

const InboxRowValues& KorvelInboxRows::values(int i) const {
  const Row& row = rows_[std::size_t(i)];
  if (!row.values) {
    // The model is the parent, so an object still held when the model goes is deleted with it.
    row.values = new KorvelInboxShownRow(maker_(*row.shown.group), const_cast<KorvelInboxRows*>(this));
  }
  return row.values->values();
}

QVariant KorvelInboxRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const Row& row = rows_[std::size_t(index.row())];
  if (role == kSectionRole) return row.shown.section;
  if (role == kHeadingRole) return row.heading;
  if (role != kRowRole) return {};
  values(index.row());
  return QVariant::fromValue<QObject*>(row.values);
}

bool KorvelInboxRows::followed() const {
  static const QMetaMethod changed = QMetaMethod::fromSignal(&QAbstractItemModel::dataChanged);
  return isSignalConnected(changed);
}

QHash<int, QByteArray> KorvelInboxRows::roleNames() const { return {{kRowRole, "row"}, {kSectionRole, "section"}, {kHeadingRole, "heading"}}; }

void KorvelInboxRows::drop(Row& row) {
  if (KorvelInboxShownRow* values = std::exchange(row.values, nullptr)) values->deleteLater();
}

void KorvelInboxRows::replace(int i, Shown shown) {
  Row& row = rows_[std::size_t(i)];
  const bool sectionChanged = row.shown.section != shown.section;
  const bool valuesChanged = !(row.shown.signature == shown.signature) || row.shown.group->key() != shown.group->key();
  // Taken even when nothing changed: the signature's views point into the group held beside it, so
  // both must be swapped together, and the old list can then be released.
  row.shown = std::move(shown);
  if (!sectionChanged && !valuesChanged) return;
  QList<int> roles;
  if (sectionChanged) roles.push_back(kSectionRole);
  if (valuesChanged) {
    // Dropped before the signal, since a view may read the role again while dataChanged is being
    // emitted.
    drop(row);
    roles.push_back(kRowRole);
  }
  Q_EMIT dataChanged(index(i), index(i), roles);
}

void KorvelInboxRows::setRows(std::vector<Shown> rows) {
  const int before = count();
  const int priorityBefore = priorityCount();
  std::unordered_set<std::string> wanted;
  for (const Shown& s : rows) wanted.insert(s.group->key());
  // The rows that went, from the end, a run at a time.
  for (int end = count(); end > 0;) {
    if (wanted.contains(rows_[std::size_t(end - 1)].shown.group->key())) {
      --end;
      continue;
    }
    // With A B C D held and A D wanted, D is kept, then first moves back from C to B and both go
    // in one removal.
    int first = end - 1;
    while (first > 0 && !wanted.contains(rows_[std::size_t(first - 1)].shown.group->key())) --first;
    beginRemoveRows({}, first, end - 1);
    for (int i = first; i < end; ++i) drop(rows_[std::size_t(i)]);
    rows_.erase(rows_.begin() + first, rows_.begin() + end);
    endRemoveRows();
    end = first;
  }
  std::unordered_set<std::string> present;
  for (const Row& row : rows_) present.insert(row.shown.group->key());
  for (int i = 0; i < int(rows.size()); ++i) {
    const std::string& key = rows[std::size_t(i)].group->key();
    if (i < count() && rows_[std::size_t(i)].shown.group->key() == key) {
      replace(i, std::move(rows[std::size_t(i)]));
      continue;
    }
    if (present.contains(key)) {
      // The search needs no end check: positions before i are already settled and keys are
      // distinct, so a present key stands further on. With A B C held and C A B wanted, C is found
      // at 2 and moved to 0, after which A and B match in place.
      int at = i + 1;
      while (rows_[std::size_t(at)].shown.group->key() != key) ++at;
      beginMoveRows({}, at, at, {}, i);
      Row moved = std::move(rows_[std::size_t(at)]);
      rows_.erase(rows_.begin() + at);
      rows_.insert(rows_.begin() + i, std::move(moved));
      endMoveRows();
      replace(i, std::move(rows[std::size_t(i)]));
      continue;
    }
    // New rows, a run at a time.
    int last = i;
    while (last + 1 < int(rows.size()) && !present.contains(rows[std::size_t(last + 1)].group->key())) ++last;
    beginInsertRows({}, i, last);
    for (int k = i; k <= last; ++k) {
      present.insert(rows[std::size_t(k)].group->key());
      rows_.insert(rows_.begin() + k, Row{std::move(rows[std::size_t(k)]), nullptr, QString()});
    }
    endInsertRows();
    i = last;
  }
  // Headings wait until the order is final, because a row's heading depends on the row above it.
  for (int i = 0; i < count(); ++i) {
    Row& row = rows_[std::size_t(i)];
    const bool first = i == 0 || rows_[std::size_t(i - 1)].shown.section != row.shown.section;
    QString heading = first ? row.shown.section : QString();
    if (heading == row.heading) continue;
    row.heading = std::move(heading);
    Q_EMIT dataChanged(index(i), index(i), {kHeadingRole});
  }
  if (count() != before || priorityCount() != priorityBefore) Q_EMIT countChanged();
}

}  // namespace korvel
