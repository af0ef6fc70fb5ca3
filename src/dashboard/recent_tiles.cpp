#include "dashboard/recent_tiles.h"

#include "base/json_values.h"
#include "dashboard/home_page.h"
#include "library/dashboard_projection.h"

#include <QVariantMap>

namespace korvel {

namespace {

// The first slide with a photo: the project's cover.
QString firstCover(const Json& project) {
  for (const Json& slide : arr(field(project, "slides")))
    if (field(slide, "asset").is_string()) return QString::fromStdString(field(slide, "asset").get<std::string>());
  return QString();
}

}  // namespace

RecentTile::RecentTile(const Json& project, std::size_t versions, QObject* parent)
    : QObject(parent),
      name_(QString::fromStdString(korvelProjectName(project))),
      photos_(recentTilePhotos(project)),
      place_(recentTilePlace(project)),
      versions_(recentTileVersions(versions).value_or(QString())),
      projectId_(QString::fromStdString(text(project, "id"))) {
  // The cover is the rendered preview of the project's first slide with a photo.
  if (recentTileHasCover(project)) {
    cover_ = firstCover(project);
    project_ = QString::fromStdString(project.dump());
  }
}

QVariantMap RecentTile::map() const {
  return {{QStringLiteral("name"), name_},         {QStringLiteral("photos"), photos_},
          {QStringLiteral("place"), place_},       {QStringLiteral("versions"), versions_},
          {QStringLiteral("cover"), cover_},       {QStringLiteral("projectId"), projectId_},
          {QStringLiteral("project"), project_}};
}

int RecentTilesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RecentTilesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count() || role != kTileRole) return {};
  return QVariant::fromValue<QObject*>(rows_[std::size_t(index.row())].tile);
}

QHash<int, QByteArray> RecentTilesModel::roleNames() const { return {{kTileRole, "tile"}}; }

void RecentTilesModel::setGroups(const std::vector<ProjectList>& groups) {
  std::vector<Row> next;
  for (std::size_t i = 0; i < groups.size() && i < kMostTiles; ++i)
    if (groups[i] && !groups[i]->empty()) next.push_back({groups[i]->front(), groups[i]->size(), nullptr});

  const std::size_t before = rows_.size();
  // Rows both lists hold: a row keeps its tile while its record (the very snapshot) and its count
  // of versions stay; otherwise it gets a new tile and is told so.
  const std::size_t common = std::min(before, next.size());
  for (std::size_t i = 0; i < common; ++i) {
    Row& row = rows_[i];
    if (row.project == next[i].project && row.versions == next[i].versions) continue;
    // The delegate lets go of the old tile once it is handed the new one.
    row.tile->deleteLater();
    row.project = next[i].project;
    row.versions = next[i].versions;
    row.tile = new RecentTile(*row.project, row.versions, this);
    const QModelIndex at = index(int(i));
    Q_EMIT dataChanged(at, at, {kTileRole});
  }
  if (next.size() < before) {
    beginRemoveRows({}, int(next.size()), int(before) - 1);
    for (std::size_t i = next.size(); i < before; ++i) rows_[i].tile->deleteLater();
    rows_.resize(next.size());
    endRemoveRows();
  } else if (next.size() > before) {
    beginInsertRows({}, int(before), int(next.size()) - 1);
    for (std::size_t i = before; i < next.size(); ++i) {
      next[i].tile = new RecentTile(*next[i].project, next[i].versions, this);
      rows_.push_back(next[i]);
    }
    endInsertRows();
  }
  if (rows_.size() != before) Q_EMIT countChanged();
}

}  // namespace korvel
