#pragma once
// The routes above the home page as QML draws them, bottom first, closing ones included until
// their transition ends. Rows come and go one by one, so a push keeps every view below it; each
// row carries its transition's opacity and slide, refreshed on every frame while a route moves.
//
// A route's content is a QML component, or a map {"component", "properties"} whose properties
// the view sets on the item it makes.

#include "shell/route_transitions.h"

#include <QAbstractListModel>
#include <QPointer>
#include <functional>

namespace korvel {

class KorvelRouteModel final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  enum Role { RouteRole = Qt::UserRole + 1, KindRole, ComponentRole, PropertiesRole, OpacityRole, OffsetRole, ClosingRole };
  KorvelRouteModel(KorvelRouteStack& stack, KorvelRouteTransitions& transitions, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(rows_.size()); }
  RouteHost::RouteId routeAt(int row) const { return rows_.at(std::size_t(row)).route; }
  // Adds properties to a route's view after its push (the row is refreshed).
  void setProperties(RouteHost::RouteId route, const QVariantMap& properties);

 Q_SIGNALS:
  void countChanged();

 private:
  struct Row {
    RouteHost::RouteId route;
    QString kind;
    QVariant component;
    QVariantMap properties;
  };
  void sync();
  void refreshFrames();

  QPointer<KorvelRouteStack> stack_;
  KorvelRouteTransitions& transitions_;
  std::vector<Row> rows_;
};

}  // namespace korvel
