#pragma once
// Rows that carry nothing but their place, `count` of them, for a view whose delegates take only
// their index. A new count adds or takes away rows at the end, so the places that stay keep their
// delegates: a view over a plain number makes every delegate again as the number changes.

#include <QAbstractListModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace korvel {

// The list model itself, which the view reads through KorvelCountRows::rows.
class CountRowsModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_; }
  QVariant data(const QModelIndex& index, int role) const override;
  int count() const { return count_; }
  // Below zero counts as none.
  void setCount(int count);

 private:
  int count_ = 0;
};

class KorvelCountRows : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
  Q_PROPERTY(QObject* rows READ rows CONSTANT)

 public:
  explicit KorvelCountRows(QObject* parent = nullptr) : QObject(parent), rows_(new CountRowsModel(this)) {}
  int count() const { return rows_->count(); }
  void setCount(int count);
  QObject* rows() const { return rows_; }

 Q_SIGNALS:
  void countChanged();

 private:
  CountRowsModel* rows_;  // a child
};

}  // namespace korvel
