/*
 * Keeps three lists in step, one element per row: the card maps, their ids and the page objects
 * built from them. setCards compares new ids with old and reports the difference as row signals:
 * removals first, then a walk from the top that changes, moves or inserts rows. data() builds a
 * row's page object when it is first asked for, and drop() releases it once the row's card is
 * replaced or removed. Page objects have constant properties, so a changed card gets a new object
 * instead of an update.
 */
#include "dashboard/processing_cards.h"

#include <QMetaMethod>
#include <QSet>

#include <utility>

namespace korvel {

namespace {

// A card without an \"id\" gives an empty string, so two such cards count as duplicates in
// setCards and lead to a reset.
QString idOf(const QVariant& card) { return card.toMap().value(QStringLiteral("id")).toString(); }

// Rebuilt cards share their map with the row when nothing about them changed.
bool sameCard(const QVariant& a, const QVariant& b) {
  const QVariantMap left = a.toMap(), right = b.toMap();
  // Sharing is a pointer check, so an untouched card is settled without comparing its values one
  // by one.
  return left.isSharedWith(right) || left == right;
}

// A missing or invalid colour falls back to `otherwise`, whose top byte is the alpha: 0xFF there
// makes it opaque.
QColor colourOf(const QVariant& value, QRgb otherwise) {
  const QColor colour = value.value<QColor>();
  return colour.isValid() ? colour : QColor::fromRgba(otherwise);
}

}  // namespace

ProcessingPagePhoto::ProcessingPagePhoto(const QVariantMap& photo, QObject* parent)
    : QObject(parent),
      key_(photo.value(QStringLiteral("key")).toString()),
      label_(photo.value(QStringLiteral("label")).toString()),
      slide_(photo.value(QStringLiteral("slide")).toString()),
      slideId_(photo.value(QStringLiteral("slideId")).toString()),
      hasAsset_(photo.value(QStringLiteral("hasAsset")).toBool()),
      enabled_(photo.value(QStringLiteral("enabled")).toBool()) {}

ProcessingPageCard::ProcessingPageCard(const QVariantMap& card, QObject* parent) : QObject(parent) {
  // The order must follow enum Text, because the position is the index into texts_. The empty name
  // holds the place of PillLabel, which comes from the nested pill map below.
  static const QString names[TextCount] = {
      QStringLiteral("id"),          QStringLiteral("key"),           QStringLiteral("title"),
      QStringLiteral("time"),        QString(),                       QStringLiteral("imagesKey"),
      QStringLiteral("statusLine"),  QStringLiteral("progressKey"),   QStringLiteral("detail"),
      QStringLiteral("versionsLabel"), QStringLiteral("actionsKey"),  QStringLiteral("completeKey"),
      QStringLiteral("completeTooltip"), QStringLiteral("openKey"),   QStringLiteral("accessibleLabel"),
      QStringLiteral("borderKey")};
  for (int i = 0; i < TextCount; ++i)
    if (!names[i].isEmpty()) texts_[i] = card.value(names[i]).toString();
  const QVariantMap pill = card.value(QStringLiteral("pill")).toMap();
  texts_[PillLabel] = pill.value(QStringLiteral("label")).toString();
  pillInk_ = colourOf(pill.value(QStringLiteral("ink")), 0xFF475569);
  pillFill_ = colourOf(pill.value(QStringLiteral("fill")), 0xFFF1F5F9);
  pillOutline_ = colourOf(pill.value(QStringLiteral("outline")), 0xFFCBD5E1);
  pillWorking_ = pill.value(QStringLiteral("working")).toBool();
  const QVariant progress = card.value(QStringLiteral("progressValue"));
  progressValue_ = progress.isValid() ? progress.toDouble() : -1;
  completeEnabled_ = card.value(QStringLiteral("completeEnabled")).toBool();
  working_ = card.value(QStringLiteral("working")).toBool();
  for (const QVariant& photo : card.value(QStringLiteral("slides")).toList())
    photos_.push_back(new ProcessingPagePhoto(photo.toMap(), this));
}

int ProcessingCardsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ProcessingCardsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  if (role == kCardRole) return rows_[index.row()];
  if (role != kPageCardRole) return {};
  // A reference to the slot itself, so the new object is remembered and later reads of the row
  // return it. The model becomes its parent, which keeps the QML engine from taking ownership.
  ProcessingPageCard*& shown = shown_[index.row()];
  if (!shown) shown = new ProcessingPageCard(rows_[index.row()].toMap(), const_cast<ProcessingCardsModel*>(this));
  return QVariant::fromValue<QObject*>(shown);
}

QHash<int, QByteArray> ProcessingCardsModel::roleNames() const {
  return {{kCardRole, "cardData"}, {kPageCardRole, "pageCard"}};
}

// Call this before the slots are removed or the list is replaced, as the pointers are lost
// afterwards. Emptied slots make the next data() call build from the current map.
void ProcessingCardsModel::drop(int first, int count) {
  for (int i = first; i < first + count; ++i)
    if (ProcessingPageCard* shown = std::exchange(shown_[i], nullptr)) shown->deleteLater();
}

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

// Both lists must have the same length, since they are read with one index.
void ProcessingCardsModel::setCards(const QVariantList& cards, const QList<QString>& ids) {
  const int before = count();
  // The same ids in the same order, as most refreshes bring: each row stays its card's, and only
  // the rows whose card changed are told.
  if (!rows_.isEmpty() && ids == ids_) {
    for (int i = 0; i < count(); ++i)
      if (!sameCard(rows_[i], cards[i])) {
        // The map is replaced and the old object dropped before the signal, because a view may
        // call data() while handling it.
        rows_[i] = cards[i];
        drop(i, 1);
        Q_EMIT dataChanged(index(i), index(i), {kCardRole, kPageCardRole});
      }
    return;
  }
  QSet<QString> wanted(ids.begin(), ids.end());
  // Two cards of one id cannot be told apart: the rows start again.
  if (wanted.size() != ids.size() || rows_.isEmpty() || cards.isEmpty()) {
    if (rows_.isEmpty() && cards.isEmpty()) return;
    beginResetModel();
    drop(0, count());
    rows_ = cards;
    ids_ = ids;
    shown_ = QList<ProcessingPageCard*>(cards.size(), nullptr);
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
    drop(first, end - first);
    rows_.remove(first, end - first);
    ids_.remove(first, end - first);
    shown_.remove(first, end - first);
    endRemoveRows();
    end = first;
  }
  QSet<QString> present(ids_.begin(), ids_.end());
  // At each step the rows before i already match the new cards.
  for (int i = 0; i < cards.size(); ++i) {
    if (i < count() && ids_[i] == ids[i]) {
      if (!sameCard(rows_[i], cards[i])) {
        rows_[i] = cards[i];
        drop(i, 1);
        Q_EMIT dataChanged(index(i), index(i), {kCardRole, kPageCardRole});
      }
      continue;
    }
    if (present.contains(ids[i])) {
      // The id cannot be at or above row i, so the search starts below it. For a, b, c becoming c,
      // a, b, row 2 moves to 0 and the other two then match without a move.
      const qsizetype at = ids_.indexOf(ids[i], i + 1);
      beginMoveRows({}, int(at), int(at), {}, i);
      rows_.move(at, i);
      ids_.move(at, i);
      // The page object travels with its card, so a move alone does not rebuild it.
      shown_.move(at, i);
      endMoveRows();
      if (!sameCard(rows_[i], cards[i])) {
        rows_[i] = cards[i];
        drop(i, 1);
        Q_EMIT dataChanged(index(i), index(i), {kCardRole, kPageCardRole});
      }
      continue;
    }
    // New cards, a run at a time.
    int last = i;
    while (last + 1 < cards.size() && !present.contains(ids[last + 1])) ++last;
    // With rows a, d and new cards a, b, c, d, this inserts rows 1 to 2 at once; i then skips to
    // the end of the run, and d matches at row 3.
    beginInsertRows({}, i, last);
    for (int k = i; k <= last; ++k) {
      rows_.insert(k, cards[k]);
      ids_.insert(k, ids[k]);
      shown_.insert(k, nullptr);
      present.insert(ids[k]);
    }
    endInsertRows();
    i = last;
  }
  // Compared over the whole update, so one card going and another coming emits no countChanged.
  if (count() != before) Q_EMIT countChanged();
}

}  // namespace korvel
