/*
 * Turns a new list of rows into change signals a view can follow. One pass over the old rows
 * decides whether the survivors kept their order; if so, departed rows are removed first, then one
 * forward walk updates values and fills the gaps, else the model resets. countChanged follows only
 * when the size differs.
 */
#include "views/keyed_rows.h"

#include <set>
#include <unordered_map>

namespace korvel {

QVariant KeyedRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const Row& row = rows_[std::size_t(index.row())];
  if (role == KeyRole) return row.key;
  if (role == ValueRole) return row.value;
  return {};
}

QHash<int, QByteArray> KeyedRowsModel::roleNames() const { return {{KeyRole, "rowKey"}, {ValueRole, "row"}}; }

void KeyedRowsModel::sync(std::vector<Row> next) {
  const int before = count();
  std::unordered_map<QString, std::size_t> nextIndex;
  nextIndex.reserve(next.size());
  for (std::size_t i = 0; i < next.size(); ++i) nextIndex.emplace(next[i].key, i);
  // Duplicate keys leave the map smaller than the list, which also leads to a reset.
  bool ordered = nextIndex.size() == next.size(), anyKept = false;
  std::size_t last = 0;
  for (const Row& row : rows_) {
    auto it = nextIndex.find(row.key);
    if (it == nextIndex.end()) continue;
    if (anyKept && it->second < last) ordered = false;
    anyKept = true;
    last = it->second;
  }
  // Going from or to an empty list needs no reset: it is one insert or one removal run.
  if (!ordered || (!anyKept && !rows_.empty() && !next.empty())) {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
    if (count() != before) Q_EMIT countChanged();
    return;
  }
  // The rows that went, from the end, a run at a time.
  for (std::size_t end = rows_.size(); end > 0;) {
    if (nextIndex.contains(rows_[end - 1].key)) {
      --end;
      continue;
    }
    std::size_t first = end - 1;
    while (first > 0 && !nextIndex.contains(rows_[first - 1].key)) --first;
    // The model call takes an inclusive last row: a b c d becoming a d removes 1 to 2.
    beginRemoveRows({}, int(first), int(end) - 1);
    rows_.erase(rows_.begin() + std::ptrdiff_t(first), rows_.begin() + std::ptrdiff_t(end));
    endRemoveRows();
    end = first;
  }
  // What stays is the new rows' subsequence in their order: each gap is a run of new rows.
  std::set<QString> kept;
  for (const Row& row : rows_) kept.insert(row.key);
  std::size_t i = 0;
  while (i < next.size()) {
    if (i < rows_.size() && rows_[i].key == next[i].key) {
      if (rows_[i].value != next[i].value) {
        rows_[i].value = next[i].value;
        Q_EMIT dataChanged(index(int(i)), index(int(i)), {ValueRole});
      }
      ++i;
      continue;
    }
    // Row i is new here, since survivors match in order, so the run is never empty and `i`
    // advances.
    std::size_t end = i;
    while (end < next.size() && !kept.contains(next[end].key)) ++end;
    beginInsertRows({}, int(i), int(end) - 1);
    rows_.insert(rows_.begin() + std::ptrdiff_t(i), next.begin() + std::ptrdiff_t(i), next.begin() + std::ptrdiff_t(end));
    endInsertRows();
    i = end;
  }
  if (count() != before) Q_EMIT countChanged();
}

}  // namespace korvel
