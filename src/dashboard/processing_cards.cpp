#include "dashboard/processing_cards.h"

#include <QMetaMethod>
#include <QSet>

namespace korvel {

namespace {

QString idOf(const QVariant& card) { return card.toMap().value(QStringLiteral("id")).toString(); }

// Rebuilt cards share their map with the row when nothing about them changed.
bool sameCard(const QVariant& a, const QVariant& b) {
  const QVariantMap left = a.toMap(), right = b.toMap();
  return left.isSharedWith(right) || left == right;
}

}  // namespace

int ProcessingCardsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ProcessingCardsModel::data(const QModelIndex& index, int role) const {
  if (role != kCardRole || !index.isValid() || index.row() >= count()) return {};
  return rows_[index.row()];
}

QHash<int, QByteArray> ProcessingCardsModel::roleNames() const { return {{kCardRole, "cardData"}}; }

bool ProcessingCardsModel::followed() const {
  static const QMetaMethod changed = QMetaMethod::fromSignal(&QAbstractItemModel::dataChanged);
  return isSignalConnected(changed);
}

void ProcessingCardsModel::setCards(const QVariantList& cards) {
  QList<QString> ids;
  ids.reserve(cards.size());
  for (const QVariant& card : cards) ids.push_back(idOf(card));
  setCards(cards, ids);
}

void ProcessingCardsModel::setCards(const QVariantList& cards, const QList<QString>& ids) {
  const int before = count();
  // The same ids in the same order, as most refreshes bring: each row stays its card's, and only
  // the rows whose card changed are told.
  if (!rows_.isEmpty() && ids == ids_) {
    for (int i = 0; i < count(); ++i)
      if (!sameCard(rows_[i], cards[i])) {
        rows_[i] = cards[i];
        Q_EMIT dataChanged(index(i), index(i), {kCardRole});
      }
    return;
  }
  QSet<QString> wanted(ids.begin(), ids.end());
  // Two cards of one id cannot be told apart: the rows start again.
  if (wanted.size() != ids.size() || rows_.isEmpty() || cards.isEmpty()) {
    if (rows_.isEmpty() && cards.isEmpty()) return;
    beginResetModel();
    rows_ = cards;
    ids_ = ids;
    endResetModel();
    if (count() != before) Q_EMIT countChanged();
    return;
  }
  // The rows that went, from the end, a run at a time.
  for (int end = count(); end > 0;) {
    if (wanted.contains(ids_[end - 1])) {
      --end;
      continue;
    }
    int first = end - 1;
    while (first > 0 && !wanted.contains(ids_[first - 1])) --first;
    beginRemoveRows({}, first, end - 1);
    rows_.remove(first, end - first);
    ids_.remove(first, end - first);
    endRemoveRows();
    end = first;
  }
  QSet<QString> present(ids_.begin(), ids_.end());
  for (int i = 0; i < cards.size(); ++i) {
    if (i < count() && ids_[i] == ids[i]) {
      if (!sameCard(rows_[i], cards[i])) {
        rows_[i] = cards[i];
        Q_EMIT dataChanged(index(i), index(i), {kCardRole});
      }
      continue;
    }
    if (present.contains(ids[i])) {
      const qsizetype at = ids_.indexOf(ids[i], i + 1);
      beginMoveRows({}, int(at), int(at), {}, i);
      rows_.move(at, i);
      ids_.move(at, i);
      endMoveRows();
      if (!sameCard(rows_[i], cards[i])) {
        rows_[i] = cards[i];
        Q_EMIT dataChanged(index(i), index(i), {kCardRole});
      }
      continue;
    }
    // New cards, a run at a time.
    int last = i;
    while (last + 1 < cards.size() && !present.contains(ids[last + 1])) ++last;
    beginInsertRows({}, i, last);
    for (int k = i; k <= last; ++k) {
      rows_.insert(k, cards[k]);
      ids_.insert(k, ids[k]);
      present.insert(ids[k]);
    }
    endInsertRows();
    i = last;
  }
  if (count() != before) Q_EMIT countChanged();
}

}  // namespace korvel
