#pragma once
// The home's recent slideshows as a list model of typed tiles. A tile is made once for its record
// and its count of versions; a change of the library tells only the rows whose tile changed, so
// the grid keeps the other tiles (and their covers) and reads no record as text again.

#include "library/project_list.h"

#include <QAbstractListModel>
#include <QObject>

#include <vector>

namespace korvel {

// One recent slideshow as its tile shows it.
class RecentTile final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString photos READ photos CONSTANT)
  Q_PROPERTY(QString place READ place CONSTANT)
  // "" for a single version.
  Q_PROPERTY(QString versions READ versions CONSTANT)
  // The cover asset, "" for none.
  Q_PROPERTY(QString cover READ cover CONSTANT)
  Q_PROPERTY(QString projectId READ projectId CONSTANT)
  // The record as text for the cover's preview, "" without a cover.
  Q_PROPERTY(QString project READ project CONSTANT)

 public:
  RecentTile(const Json& project, std::size_t versions, QObject* parent);
  QString name() const { return name_; }
  QString photos() const { return photos_; }
  QString place() const { return place_; }
  QString versions() const { return versions_; }
  QString cover() const { return cover_; }
  QString projectId() const { return projectId_; }
  QString project() const { return project_; }
  // The same values as a map (name, photos, place, versions, cover, projectId, project).
  QVariantMap map() const;

 private:
  QString name_, photos_, place_, versions_, cover_, projectId_, project_;
};

class RecentTilesModel final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  static constexpr int kTileRole = Qt::UserRole + 1;
  static constexpr std::size_t kMostTiles = 4;

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(rows_.size()); }
  RecentTile* tile(int row) const { return rows_.at(std::size_t(row)).tile; }

  // The rows become the first tiles of `groups` (each group's first record; empty groups show none).
  void setGroups(const std::vector<ProjectList>& groups);

 Q_SIGNALS:
  void countChanged();

 private:
  struct Row {
    ProjectRef project;
    std::size_t versions = 0;
    RecentTile* tile = nullptr;  // a child
  };
  std::vector<Row> rows_;
};

}  // namespace korvel
