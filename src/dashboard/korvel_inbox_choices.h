#pragma once
// The Inbox's chips and category cards as a list model whose rows a delegate reads as typed
// roles, one per named value: a change tells only the rows and values that changed, where a list
// of maps was turned into script objects at every read and made every delegate again.

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QVariantList>
#include <QVariantMap>

namespace korvel {

class KorvelInboxChoices final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // `names`: the values of each row, its roles; "key" among them tells the rows apart.
  KorvelInboxChoices(QByteArrayList names, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(rows_.size()); }

  // The rows become `rows` (maps of distinct "key"s), in that order.
  void setRows(const QVariantList& rows);

 Q_SIGNALS:
  void countChanged();

 private:
  void update(int i, const QVariantMap& row);
  QByteArrayList names_;
  QList<QVariantMap> rows_;
};

}  // namespace korvel
