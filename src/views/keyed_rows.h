#pragma once
// A list model of rows, each a key and one value, that a view keeps its delegates over: handed the
// rows anew, it tells the view only of the rows that went, came or changed their value, so a row
// that stays keeps its delegate. Rows whose order changed, or a list that shares no row with the
// one before, are laid out again.

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <vector>

namespace korvel {

class KeyedRowsModel final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { KeyRole = Qt::UserRole + 1, ValueRole };
  struct Row {
    QString key;
    QVariant value;
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
  QVariant data(const QModelIndex& index, int role) const override;
  // "rowKey" and "row".
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(rows_.size()); }
  const std::vector<Row>& rows() const { return rows_; }

  // The rows become `rows`, their keys unique.
  void sync(std::vector<Row> rows);

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<Row> rows_;
};

}  // namespace korvel
