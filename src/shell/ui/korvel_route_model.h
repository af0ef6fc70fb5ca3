#pragma once
// The routes above the home page as QML draws them, bottom first, closing ones included until
// their transition ends. Rows come and go one by one, so a push keeps every view below it; each
// row carries its transition's opacity and slide, refreshed on every frame while a route moves.
//
// A route's content is a QML component, or a map {"component", "properties"} whose properties
// the view sets on the item it makes. Each row also has its route's scope (see KorvelRouteScope).

#include "shell/route_transitions.h"
#include "shell/ui/korvel_route_scope.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace korvel {

class KorvelRouteModel final : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  // The row of the top page that stands in place (not coming, not going): the home and every row
  // below it are covered; -1 when none stands. A sheet or dialog covers nothing.
  Q_PROPERTY(int coverRow READ coverRow NOTIFY coverRowChanged)
 public:
  enum Role {
    RouteRole = Qt::UserRole + 1,
    KindRole,
    ComponentRole,
    PropertiesRole,
    OpacityRole,
    OffsetRole,
    ClosingRole,
    ScopeRole,
    TouchGuardRole,
    ValueRole,
    ChromeOnlyRole
  };
  // The routes' scopes reach `navigation` (none: no dock).
  KorvelRouteModel(KorvelRouteStack& stack, KorvelRouteTransitions& transitions,
                   KorvelNavigationController* navigation = nullptr, QObject* parent = nullptr);
  ~KorvelRouteModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(rows_.size()); }
  int coverRow() const { return coverRow_; }
  RouteHost::RouteId routeAt(int row) const { return rows_.at(std::size_t(row)).route; }
  // Adds properties to a route's view after its push (the row is refreshed).
  void setProperties(RouteHost::RouteId route, const QVariantMap& properties);
  // The ordinary connection badge that every route's content may show: a QML component.
  void setConnectionBadge(const QVariant& component);
  KorvelRouteScope* scopeOf(RouteHost::RouteId route) const;

 Q_SIGNALS:
  void countChanged();
  void coverRowChanged();

 private:
  struct Row {
    RouteHost::RouteId route;
    QString kind;
    QVariant component;
    QVariantMap properties;
    KorvelRouteScope* scope = nullptr;  // a child of the model, deleted after its view
  };
  void sync();
  void refreshFrames();
  void findCover();

  QPointer<KorvelRouteStack> stack_;
  KorvelRouteTransitions& transitions_;
  QPointer<KorvelNavigationController> navigation_;
  QVariant badge_;
  std::vector<Row> rows_;
  int coverRow_ = -1;
};

}  // namespace korvel
