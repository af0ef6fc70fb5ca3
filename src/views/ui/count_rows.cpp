/*
 * Serves row numbers as display data and turns each change of the count into an insertion or
 * removal at the end.
 */
#include "views/ui/count_rows.h"

#include <algorithm>

namespace korvel {

QVariant CountRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count_ || role != Qt::DisplayRole) return {};
  return index.row();
}

void CountRowsModel::setCount(int count) {
  count = std::max(0, count);
  if (count == count_) return;
  if (count > count_) {
    beginInsertRows({}, count_, count - 1);
    count_ = count;
    endInsertRows();
  } else {
    // Going from 5 to 3 removes rows 3 to 4; both bounds are inclusive.
    beginRemoveRows({}, count, count_ - 1);
    count_ = count;
    endRemoveRows();
  }
}

void KorvelCountRows::setCount(int count) {
  const int before = rows_->count();
  rows_->setCount(count);
  // Compared after clamping, so -1 on an empty model emits nothing.
  if (rows_->count() != before) Q_EMIT countChanged();
}

}  // namespace korvel
