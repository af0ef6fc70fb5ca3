#pragma once
// The routes above the home page as QML draws them, bottom first, closing ones included until
// their transition ends. Rows come and go one by one, so a push keeps every view below it; each
// row carries its transition's opacity and slide, refreshed on every frame while a route moves.
//
// A route's content is a QML component, or a map {"component", "properties"} whose properties
// the view sets on the item it makes. Each row also has its route's scope (see KorvelRouteScope).
//
// Given a way to wait for the window's next frame, a photo editor's row that leaves the top stays
// as the last row, marked gone (its view hides and keeps its last values), until the frame after
// it has been drawn: the frame that shows what it uncovers does not also free the page's scene
// and pictures, which go a turn after it. `count` leaves such a row out.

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
    ChromeOnlyRole,
    GoneRole
  };
  // The routes' scopes reach `navigation` (none: no dock).
  KorvelRouteModel(KorvelRouteStack& stack, KorvelRouteTransitions& transitions,
                   KorvelNavigationController* navigation = nullptr, QObject* parent = nullptr);
  ~KorvelRouteModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return liveRows(); }
  int coverRow() const { return coverRow_; }
  RouteHost::RouteId routeAt(int row) const { return rows_.at(std::size_t(row)).route; }
  // Adds properties to a route's view after its push (the row is refreshed).
  void setProperties(RouteHost::RouteId route, const QVariantMap& properties);
  // The ordinary connection badge that every route's content may show: a QML component.
  void setConnectionBadge(const QVariant& component);
  KorvelRouteScope* scopeOf(RouteHost::RouteId route) const;
  // How the model waits for the window's next frame; unset, a row goes as its route leaves.
  void setAfterFrame(std::function<void(std::function<void()>)> afterFrame) { afterFrame_ = std::move(afterFrame); }

 Q_SIGNALS:
  void countChanged();
  void coverRowChanged();

 private:
  // The transition's values as the row's view was last told them.
  struct Shown {
    double opacity = 1, offsetX = 0, value = 1;
    bool closing = false, touchGuard = false;
  };
  struct Row {
    RouteHost::RouteId route;
    QString kind;
    QVariant component;
    QVariantMap properties;
    KorvelRouteScope* scope = nullptr;  // a child of the model, deleted after its view
    bool lingers = false;  // a photo editor's page: goes the turn after the frame that hid it
    bool gone = false;
    Shown shown;
  };
  Shown shownOf(RouteHost::RouteId route) const;
  void remove(int row);
  void letGo(RouteHost::RouteId route);
  int liveRows() const;
  void sync();
  void refreshFrames();
  void findCover();

  QPointer<KorvelRouteStack> stack_;
  KorvelRouteTransitions& transitions_;
  QPointer<KorvelNavigationController> navigation_;
  QVariant badge_;
  std::vector<Row> rows_;  // gone rows last
  int coverRow_ = -1;
  std::function<void(std::function<void()>)> afterFrame_;
};

}  // namespace korvel
