#pragma once
// The Processing page's cards as a list model. A rebuild hands it every card again; only the rows
// whose card changed are told so, and rows that came, went or moved are inserted, removed or moved,
// so the page keeps the delegates (and their strips and details) of every other card.

#include <QAbstractListModel>
#include <QVariantList>

namespace korvel {

class ProcessingCardsModel final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // The one role: the card's map of texts, keys and values.
  static constexpr int kCardRole = Qt::UserRole + 1;

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(rows_.size()); }
  const QVariantList& cards() const { return rows_; }

  // The rows become `cards` (maps, each with its own "id"), in that order.
  void setCards(const QVariantList& cards);
  // The same with each card's "id" given, `ids[i]` that of `cards[i]`.
  void setCards(const QVariantList& cards, const QList<QString>& ids);
  // Whether a view follows the rows; without one there is nobody to tell.
  bool followed() const;

 Q_SIGNALS:
  void countChanged();

 private:
  QVariantList rows_;
  QList<QString> ids_;
};

}  // namespace korvel
