#pragma once
// What the Profile tab's QML binds to: the creator header, the pinned row, the sub-tabs with the
// slideshow grid, the settings and privacy lists; taps go back to the dashboard. Everything is
// derived once per rebuild of the dashboard state.

#include "dashboard/dashboard_model.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace korvel {

// One row of the Slideshows grid: its three cells, kept while the rows around it change.
class ProfileGridRow final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList cells READ cells NOTIFY cellsChanged)

 public:
  using QObject::QObject;
  QVariantList cells() const { return cells_; }
  void setCells(const QVariantList& cells);

 Q_SIGNALS:
  void cellsChanged();

 private:
  QVariantList cells_;
};

// The grid's rows as the page shows them (role "cellRow", a ProfileGridRow): a change reports only the
// rows added or removed at the end, and a kept row tells its cells' change alone.
class ProfileGridRows final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole, "cellRow"}}; }
  void show(const std::vector<QVariantList>& rows);
  ProfileGridRow* at(int row) const { return rows_.at(std::size_t(row)).get(); }

 private:
  std::vector<std::unique_ptr<ProfileGridRow>> rows_;
};

class ProfilePageView final : public QObject {
  Q_OBJECT
  // The sub-tab and the grid's rows tell viewChanged: a sub-tab switch or more rows tell only
  // them; every other change tells both.
  Q_PROPERTY(bool wide READ wide NOTIFY changed)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(QVariantMap header READ header NOTIFY changed)
  Q_PROPERTY(QVariantList pins READ pins NOTIFY changed)
  Q_PROPERTY(QVariantMap pinLayout READ pinLayout NOTIFY changed)
  Q_PROPERTY(int tab READ tab NOTIFY viewChanged)
  Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
  Q_PROPERTY(QVariantMap emptyCard READ emptyCard NOTIFY viewChanged)
  Q_PROPERTY(QVariantList gridRows READ gridRows NOTIFY viewChanged)
  // The same rows as a model that keeps them; it follows the dashboard while the grid is shown.
  Q_PROPERTY(QObject* grid READ grid CONSTANT)
  Q_PROPERTY(int totalRows READ totalRows NOTIFY viewChanged)
  Q_PROPERTY(bool showMore READ showMore NOTIFY viewChanged)
  // Between 0.06 and 1 while covers load; -1 without a loading wave.
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(QVariantList settingsRows READ settingsRows NOTIFY changed)
  Q_PROPERTY(QVariantList privacyRows READ privacyRows NOTIFY changed)
  Q_PROPERTY(QString scope READ scope NOTIFY changed)

 public:
  ProfilePageView(DashboardModel* model, std::function<double()> width, QObject* parent = nullptr);

  bool wide() const { return width_() >= 900; }
  bool locked() const;
  // Compact: the library header's fields; wide adds {creatorLine, avatarTooltip, avatarLabel} and
  // accessibility of the full numbers.
  QVariantMap header() const;
  // The add item first, then one per pin: [{key, kind ("add" | "project" | "synced"), origin,
  // label, tooltip, cover}].
  QVariantList pins() const;
  // {circle, border, inset, gap, labelSize, itemWidth, spacing, height}, for a text scale of 1.
  QVariantMap pinLayout() const;
  Q_INVOKABLE double pinRowHeight(double textScale) const;
  int tab() const;
  QVariantList tabs() const;
  QVariantMap emptyCard() const;
  // Visible rows of three cells: {kind: "drafts" | "project" | "empty", key, id, name, line,
  // pinned, cover, status} .
  QVariantList gridRows() const;
  ProfileGridRows* grid() const { return grid_; }
  int totalRows() const;
  bool showMore() const;
  double progress() const;
  // {kind: "heading" | "layout" | "overlay" | "editor" | "row" | "signout" | "version", key,
  //  title, line, icon}
  QVariantList settingsRows() const;
  QVariantList privacyRows() const;
  QString scope() const;

  // Statistics row for the compact header at this width: {gap, widths, scale}.
  Q_INVOKABLE QVariantMap statColumns(double availableWidth, double textScale) const;
  Q_INVOKABLE double avatarDiameter(double availableWidth, double textScale) const;

  Q_INVOKABLE void selectTab(int index);
  Q_INVOKABLE void editProfile();
  Q_INVOKABLE void openPhotos();
  Q_INVOKABLE void openExports();
  Q_INVOKABLE void share();
  Q_INVOKABLE void avatarFailed();
  Q_INVOKABLE void addPin();
  Q_INVOKABLE void openPin(const QString& origin);
  Q_INVOKABLE void holdPin(const QString& origin);
  Q_INVOKABLE void openTile(const QString& id);
  Q_INVOKABLE void holdTile(const QString& id, double x, double y, double width, double height);
  Q_INVOKABLE void openDrafts();
  Q_INVOKABLE void showMoreRows();
  // The page's own list scrolled: its distance to the end.
  Q_INVOKABLE void scrolled(double distanceToEnd);
  Q_INVOKABLE void coverLoading(int delta);
  // A settings or privacy row's action by its key.
  Q_INVOKABLE void activate(const QString& key);
  Q_INVOKABLE void createSlideshow();
  // The window's width changed (the layout may switch between compact and wide).
  void widthChanged();

 Q_SIGNALS:
  void changed();
  void viewChanged();
  void progressChanged();

 private:
  struct Snapshot {
    int build = -1;
    ProfileGrid grid;
    std::vector<std::string> pins;
  };
  const Snapshot& snapshot() const;
  ProjectRef projectById(const QString& id) const;
  QVariantMap tile(const ProjectRef& project, bool pinned) const;
  std::vector<QVariantList> makeRows() const;
  // The tab shown with no section over it.
  bool onScreen() const;
  void followDashboard();
  // The sub-tab or the number of grid rows moved.
  void followView();
  // The grid's rows as the dashboard holds them now (a first fill in the next turn).
  void showRows();
  // A move between pages: the page follows the dashboard again as it comes into view.
  void followPage();

  QPointer<DashboardModel> model_;
  bool pageShown_ = false;
  // The grid's first rows are due in the next turn.
  bool rowsQueued_ = false;
  // Something changed while the page was not on screen.
  bool stale_ = true;
  std::function<double()> width_;
  mutable Snapshot snapshot_;
  ProfileGridRows* grid_;
  // Each tile made once for its record (records are never changed in place; the record is held so
  // that its address is not reused), and the drafts folder's cover for the draft it shows.
  struct KeptTile {
    ProjectRef project;
    bool pinned = false;
    QVariantMap tile;
  };
  mutable std::unordered_map<const Json*, KeptTile> keptTiles_;
  mutable ProjectRef coverDraft_;
  mutable QVariantMap draftCover_;
};

}  // namespace korvel
