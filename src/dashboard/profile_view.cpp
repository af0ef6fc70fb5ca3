/*
 * Feeds the creator profile page: it turns the dashboard model's state into the maps and lists
 * that the page's header, pins, tabs, grid and settings rows are drawn from, and passes the user's
 * actions back to the model. Model signals arrive in the follow handlers, which refresh the grid
 * and emit this view's own signals while the page is on screen, and otherwise just mark it stale.
 * Grid content goes from the cached snapshot through makeRows() into ProfileGridRows, which
 * updates its row objects in place. Actions flow the other way, and those that open or change
 * something first check locked().
 */
#include "dashboard/profile_view.h"

#include "api/korvel_api.h"
#include "base/json_values.h"
#include "base/build_settings.h"
#include "base/task_failures.h"
#include "library/creator_profile_views.h"
#include "library/dashboard_projection.h"
#include "library/project_library.h"

#include <QColor>
#include <QTimer>

#include <utility>

namespace korvel {

namespace {

// Stands in for a count in the header when the number is missing or no handle is linked.
const QString kDash = QStringLiteral("\u2014");

// Builds one row for settingsRows() or privacyRows(). The const char* arguments are read as
// Latin-1, so they suit plain ASCII names; text with typographic characters has to come in through
// title or line, which are QStrings. Fields left out are still present in the map, as empty
// strings.
QVariantMap entry(const char* kind, const char* key = "", const QString& title = {}, const QString& line = {},
                  const char* icon = "") {
  return {{QStringLiteral("kind"), QString::fromLatin1(kind)},
          {QStringLiteral("key"), QString::fromLatin1(key)},
          {QStringLiteral("title"), title},
          {QStringLiteral("line"), line},
          {QStringLiteral("icon"), QString::fromLatin1(icon)}};
}

// One slide whose "asset" is a string is enough, and the search stops there. A project without
// slides, or with none that has such an asset, has no cover.
bool hasCover(const Json& project) {
  for (const Json& slide : arr(field(project, "slides"))) {
    if (field(slide, "asset").is_string()) return true;
  }
  return false;
}

// The cover is the whole project written out as JSON, not an image. An empty map means there is
// nothing to draw, and tile() counts on that to end up with an empty string. Serialising a large
// project costs time, which is why makeRows() keeps the results.
QVariantMap coverOf(const Json& project) {
  if (!hasCover(project)) return {};
  return {{QStringLiteral("project"), QString::fromStdString(writeJson(project))}};
}

}  // namespace

ProfilePageView::ProfilePageView(DashboardModel* model, std::function<double()> width, QObject* parent)
    : QObject(parent), model_(model), width_(std::move(width)), grid_(new ProfileGridRows(this)) {
  connect(model, &DashboardModel::changed, this, &ProfilePageView::followDashboard);
  // A sub-tab or more rows change this page alone.
  connect(model, &DashboardModel::profileViewChanged, this, &ProfilePageView::followView);
  connect(model, &DashboardModel::profilePreviewProgressChanged, this, [this] {
    // Progress made while the page is covered is not announced. The stale mark makes followPage()
    // announce it when the page shows again.
    if (onScreen()) Q_EMIT progressChanged();
    else stale_ = true;
  });
  connect(model, &DashboardModel::pageChanged, this, &ProfilePageView::followPage);
  // Sets pageShown_ and stale_ from the model's present state, so that the first pageChanged is
  // compared with a real value. If the slideshow tab is already showing, this also queues the
  // first grid rows.
  followDashboard();
}

bool ProfilePageView::onScreen() const { return model_ && model_->profileShown() && !model_->fields().section; }

// The page keeps its items while a section covers it; covered, or on another tab, it tells
// nothing, and tells what changed meanwhile as it shows again.
void ProfilePageView::followPage() {
  // Only a change between shown and hidden matters here; a pageChanged that leaves this page as it
  // was ends at the next line. A page that returns with nothing stale emits nothing, so its items
  // stay untouched.
  const bool shown = onScreen();
  if (shown == std::exchange(pageShown_, shown)) return;
  if (!shown || !stale_) return;
  followDashboard();
  Q_EMIT progressChanged();
}

// Handles a change that may touch the header and pins as well as the grid, and so emits both
// signals, where followView() emits just viewChanged. It also records pageShown_, so a pageChanged
// that follows the same switch does not refresh the page a second time.
void ProfilePageView::followDashboard() {
  pageShown_ = onScreen();
  if (!pageShown_) {
    stale_ = true;
    return;
  }
  stale_ = false;
  // The rows are brought up to date before the signals go out, so listeners that react to them
  // find the new grid. On the other tabs the grid is left as it is until followView() or
  // followDashboard() runs with tab 0 chosen.
  if (tab() == 0) showRows();
  Q_EMIT changed();
  Q_EMIT viewChanged();
}

void ProfilePageView::followView() {
  if (!onScreen()) {
    stale_ = true;
    return;
  }
  if (tab() == 0) showRows();
  Q_EMIT viewChanged();
}

// Rows already shown follow at once, so that no frame shows them stale. A grid with none yet (the
// page's first show) gets its rows in the next turn: the page makes its grid blocks over the turns
// after the header, and making the grid (every group of the library) in the turn that shows the
// page held that turn.
void ProfilePageView::showRows() {
  if (grid_->rowCount() > 0) {
    rowsQueued_ = false;
    grid_->show(makeRows());
    return;
  }
  // Several refreshes may come before the queued turn runs; the flag lets the first of them start
  // a timer and the rest rely on it.
  if (std::exchange(rowsQueued_, true)) return;
  // With this object as the timer's context, the callback is dropped if the view is destroyed
  // first. The rows are made inside the callback, so they show the model as it is then, not as it
  // was when queued.
  QTimer::singleShot(0, this, [this] {
    if (!std::exchange(rowsQueued_, false)) return;
    // Gone from the screen meanwhile: the page fills its grid as it shows again.
    if (!onScreen()) stale_ = true;
    else if (tab() == 0) grid_->show(makeRows());
  });
}

// A new width can switch the header and the pin row between their wide and compact forms. The grid
// has three cells to a row at every width, so its rows are not made again.
void ProfilePageView::widthChanged() {
  if (!onScreen()) {
    stale_ = true;
    return;
  }
  Q_EMIT changed();
}

// Compares by value, so a row whose cells came out the same stays silent and whatever is bound to
// it is not refreshed.
void ProfileGridRow::setCells(const QVariantList& cells) {
  if (cells == cells_) return;
  cells_ = cells;
  Q_EMIT cellsChanged();
}

// Gives out the row object itself under a single role. The model keeps ownership through rows_, so
// the pointer is good only until show() drops that row. An invalid index, another role or a row
// past the end gives an empty QVariant.
QVariant ProfileGridRows::data(const QModelIndex& index, int role) const {
  if (role != Qt::UserRole || !index.isValid() || index.row() >= rowCount()) return {};
  return QVariant::fromValue<QObject*>(rows_[std::size_t(index.row())].get());
}

// Changes the list without a model reset, so the view can keep its items. Going from 5 rows to 3
// updates rows 0 to 2 and removes 3 to 4; going from 3 to 5 updates the same three and inserts 3
// to 4. Kept rows need no dataChanged, since each row object emits cellsChanged itself.
void ProfileGridRows::show(const std::vector<QVariantList>& rows) {
  const std::size_t kept = std::min(rows.size(), rows_.size());
  for (std::size_t r = 0; r < kept; ++r) rows_[r]->setCells(rows[r]);
  if (rows.size() < rows_.size()) {
    // Qt takes the first and last row inclusively, hence the minus one, and rows_ may change only
    // between the begin and end calls.
    beginRemoveRows({}, int(rows.size()), int(rows_.size()) - 1);
    rows_.resize(rows.size());
    endRemoveRows();
  } else if (rows.size() > rows_.size()) {
    beginInsertRows({}, int(rows_.size()), int(rows.size()) - 1);
    for (std::size_t r = rows_.size(); r < rows.size(); ++r) {
      rows_.push_back(std::make_unique<ProfileGridRow>());
      rows_.back()->setCells(rows[r]);
    }
    endInsertRows();
  }
}

// A missing model counts as locked, so the page then offers no actions.
bool ProfilePageView::locked() const { return !model_ || model_->locked(); }

// Grid and pins are worked out once per rebuild of the model and reused by makeRows(), pins(),
// totalRows() and showMore(). A change to the pinned origins therefore shows up here only after
// rebuilds() has moved on. The returned reference is to the cache itself, whose content is
// replaced by the first call after a rebuild.
const ProfilePageView::Snapshot& ProfilePageView::snapshot() const {
  if (!model_) return snapshot_;
  if (snapshot_.build == model_->rebuilds()) return snapshot_;
  snapshot_.build = model_->rebuilds();
  snapshot_.grid = model_->profileGrid();
  snapshot_.pins = model_->resolveProfilePins(model_->fields().pinnedProjectOrigins);
  return snapshot_;
}

QVariantMap ProfilePageView::header() const {
  if (!model_) return {};
  const DashboardFields& f = model_->fields();
  CreatorProfileHeader header;
  header.name = f.profileName;
  if (f.tiktokHandle) header.handle = QString::fromStdString(*f.tiktokHandle).trimmed();
  if (f.tiktokBio) header.bio = QString::fromStdString(*f.tiktokBio);
  header.verified = f.tiktokVerified;
  header.avatarColor = profilePaletteColor(f.profileColor);
  // Only the store's own copy of the picture: it came through the store's host list and size limit.
  if (f.avatarBytes && !f.avatarBytes->isEmpty() && !f.avatarFailed)
    header.avatarSource = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(f.avatarBytes->toBase64());
  header.actions = !locked();
  // Runs parallel to statLabels and statValues: it holds the exact text for the accessible label
  // while statValues holds the displayed one. Each count must be pushed to both in the same order,
  // because the loop below joins them by index.
  std::vector<QString> full;
  // A handle of nothing but spaces does not count as linked. Stored counts are then hidden too:
  // 1200 followers without a handle show as the dash and read as "Not synced".
  const bool linked = f.tiktokHandle && !QString::fromStdString(*f.tiktokHandle).trimmed().isEmpty();
  if (f.showTiktokStats) {
    header.statLabels = {QStringLiteral("Following"), QStringLiteral("Followers"), QStringLiteral("Likes")};
    for (const std::optional<std::int64_t>& n : {f.tiktokFollowing, f.tiktokFollowers, f.tiktokLikes}) {
      header.statValues.push_back(n && linked ? formatTikTokCount(*n) : kDash);
      full.push_back(n && linked ? QString::number(*n) : QStringLiteral("Not synced"));
    }
  } else {
    auto* self = const_cast<DashboardModel*>(model_.data());
    // The wide header counts records, the compact one saved-version groups.
    const std::size_t slideshows = wide() ? f.projects->size() : self->projectGroups().size();
    header.statLabels = {QStringLiteral("Slideshows"), QStringLiteral("Photos"), QStringLiteral("Exports")};
    for (std::int64_t n : {std::int64_t(slideshows), std::int64_t(self->korvelPhotoCount()), std::int64_t(f.exports.size())}) {
      header.statValues.push_back(QString::number(n));
      full.push_back(QString::number(n));
    }
  }
  QVariantMap view = header.view();
  if (wide()) {
    QVariantList stats = view.value(QStringLiteral("stats")).toList();
    // toList() and toMap() return copies, so each changed stat has to be written back to the list,
    // and the list to the view.
    for (qsizetype i = 0; i < stats.size(); ++i) {
      QVariantMap stat = stats[i].toMap();
      stat[QStringLiteral("accessible")] = header.statLabels[i] + QStringLiteral(": ") + full[i];
      stats[i] = stat;
    }
    view[QStringLiteral("stats")] = stats;
    view[QStringLiteral("avatarTooltip")] = QStringLiteral("Edit profile");
    view[QStringLiteral("avatarLabel")] = QStringLiteral("Edit profile and saved TikTok settings");
  }
  view[QStringLiteral("creatorLine")] = QStringLiteral("Creator \u00b7 On this device");
  return view;
}

// The "add" item comes first and is there even without a model, so the row is never empty.
QVariantList ProfilePageView::pins() const {
  QVariantList items;
  items.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("profile-add-pin")},
                           {QStringLiteral("kind"), QStringLiteral("add")},
                           {QStringLiteral("origin"), QString()},
                           {QStringLiteral("label"), QStringLiteral("New")},
                           {QStringLiteral("tooltip"), QStringLiteral("Pin a slideshow")},
                           {QStringLiteral("cover"), QVariantMap()}});
  if (!model_) return items;
  for (const std::string& pin : snapshot().pins) {
    const ProjectRef project = model_->pinnedProject(pin);
    // A pin may point to a project that has no record here. It still gets an item, of kind
    // "synced" and without a cover: openPin() does nothing for it, but holdPin() can still manage
    // it by its origin.
    const QString label = project ? QString::fromStdString(korvelProjectName(*project)) : QStringLiteral("Synced pin");
    items.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("profile-pin-") + QString::fromStdString(pin)},
                             {QStringLiteral("kind"), project ? QStringLiteral("project") : QStringLiteral("synced")},
                             {QStringLiteral("origin"), QString::fromStdString(pin)},
                             {QStringLiteral("label"), label},
                             {QStringLiteral("tooltip"), label + QStringLiteral(" \u00b7 hold to manage pin")},
                             {QStringLiteral("cover"), project ? coverOf(*project) : QVariantMap()}});
  }
  return items;
}

// Circle, gap and label size are repeated in pinRowHeight(), so a change to one of them has to be
// made in both places. The height given here is for a text scale of 1.
QVariantMap ProfilePageView::pinLayout() const {
  const bool compact = !wide();
  return {{QStringLiteral("circle"), compact ? 58 : 70},       {QStringLiteral("border"), 1.5},
          {QStringLiteral("inset"), compact ? 2 : 3},          {QStringLiteral("gap"), compact ? 5 : 7},
          {QStringLiteral("labelSize"), compact ? 11.5 : 12},  {QStringLiteral("itemWidth"), compact ? 66 : 74},
          {QStringLiteral("spacing"), compact ? 10 : 12},      {QStringLiteral("height"), pinRowHeight(1)}};
}

// Adds up circle, gap, one label line at 1.2 times its size and 2 spare, but never goes below a
// minimum. Compact at scale 1 comes to 58 + 5 + 13.8 + 2 = 78.8 and is raised to 90; at scale 2 it
// is 92.6, so the row grows with the text.
double ProfilePageView::pinRowHeight(double textScale) const {
  const bool compact = !wide();
  const double content = (compact ? 58 : 70) + (compact ? 5 : 7) + 1.2 * (compact ? 11.5 : 12) * textScale + 2;
  return std::max(compact ? 90.0 : 112.0, content);
}

int ProfilePageView::tab() const { return model_ ? model_->fields().profileTab : 0; }

// The position in this list is the tab index. The slideshow tab has to stay first, because the
// grid is filled only when tab() is 0.
QVariantList ProfilePageView::tabs() const {
  return {QVariantMap{{QStringLiteral("key"), QStringLiteral("profile-tab-slideshows")},
                      {QStringLiteral("label"), QStringLiteral("Slideshows")},
                      {QStringLiteral("icon"), QStringLiteral("grid_view")}},
          QVariantMap{{QStringLiteral("key"), QStringLiteral("profile-tab-settings")},
                      {QStringLiteral("label"), QStringLiteral("Settings")},
                      {QStringLiteral("icon"), QStringLiteral("tune")}},
          QVariantMap{{QStringLiteral("key"), QStringLiteral("profile-tab-privacy")},
                      {QStringLiteral("label"), QStringLiteral("Privacy")},
                      {QStringLiteral("icon"), QStringLiteral("shield")}}};
}

// An empty map means that no card is shown. While locked, the card stays but its action text is
// empty, as createSlideshow() would do nothing.
QVariantMap ProfilePageView::emptyCard() const {
  if (!model_ || !const_cast<DashboardModel*>(model_.data())->projectGroups().empty()) return {};
  return {{QStringLiteral("title"), QStringLiteral("No slideshows yet")},
          {QStringLiteral("message"),
           QStringLiteral("Create your first slideshow to see it featured on your creator profile.")},
          {QStringLiteral("action"), locked() ? QString() : QStringLiteral("Create slideshow")}};
}

// The key comes from the project's logical identity, while "id" is the record's own id, which
// openTile() and holdTile() send back to projectById().
QVariantMap ProfilePageView::tile(const ProjectRef& project, bool pinned) const {
  const Json& record = *project;
  const std::size_t slides = arr(field(record, "slides")).size();
  return {{QStringLiteral("kind"), QStringLiteral("project")},
          {QStringLiteral("key"), QStringLiteral("grid-project-") + QString::fromStdString(logicalProjectIdentity(record))},
          {QStringLiteral("id"), QString::fromStdString(text(record, "id"))},
          {QStringLiteral("name"), QString::fromStdString(korvelProjectName(record))},
          {QStringLiteral("line"), slides == 1 ? QStringLiteral("1 slide") : QStringLiteral("%1 slides").arg(slides)},
          {QStringLiteral("pinned"), pinned},
          {QStringLiteral("project"), coverOf(record).value(QStringLiteral("project")).toString()}};
}

std::vector<QVariantList> ProfilePageView::makeRows() const {
  if (!model_) return {};
  const Snapshot& s = snapshot();
  // The model's row limit may be larger than the grid, so the smaller number wins. The reserve
  // below guards against a negative value, which would become a huge size_t.
  const int visible = std::min(s.grid.totalRows, model_->fields().profileVisibleRows);
  std::unordered_map<const Json*, KeptTile> shown;
  std::vector<QVariantList> rows;
  rows.reserve(std::size_t(std::max(visible, 0)));
  for (int r = 0; r < visible; ++r) {
    QVariantList cells;
    for (int i = 0; i < 3; ++i) {
      // Cells are numbered across the rows: cell 0 is the drafts folder, cell k shows slideshow k
      // - 1, and the rest of a row is filled with "empty". With 7 slideshows, the third row holds
      // cells 6, 7 and 8: slideshows 5 and 6, then an empty cell.
      const std::size_t k = std::size_t(3 * r + i);
      if (k == 0) {
        const std::vector<ProjectRef>& drafts = s.grid.drafts;
        ProjectRef covering;
        for (const ProjectRef& draft : drafts) {
          if (hasCover(*draft)) {
            covering = draft;
            break;
          }
        }
        // The folder shows the first draft that has a cover, which need not be the first draft.
        // Its JSON is written again only when that draft changes.
        if (covering != coverDraft_) {
          coverDraft_ = covering;
          draftCover_ = covering ? coverOf(*covering) : QVariantMap();
        }
        cells.append(QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("drafts")},
            {QStringLiteral("key"), QStringLiteral("profile-drafts-folder")},
            {QStringLiteral("name"), QStringLiteral("Drafts \u00b7 %1").arg(drafts.size())},
            {QStringLiteral("line"), drafts.empty() ? QStringLiteral("No drafts yet") : QStringLiteral("Open drafts  \u203a")},
            {QStringLiteral("cover"), draftCover_}});
      } else if (k - 1 < s.grid.slideshows.size()) {
        const ProjectRef& project = s.grid.slideshows[k - 1];
        const bool pinned = s.grid.pinned.count(logicalProjectIdentity(*project)) > 0;
        // Tiles are kept by the record's address, so an edited project must arrive as a new
        // object; one changed in place would go on showing its old tile. The pinned state is part
        // of the tile, so a change there also makes it anew.
        auto hit = keptTiles_.find(project.get());
        if (hit == keptTiles_.end() || hit->second.pinned != pinned)
          hit = keptTiles_.insert_or_assign(project.get(), KeptTile{project, pinned, tile(project, pinned)}).first;
        cells.append(hit->second.tile);
        shown.insert(*hit);
      } else {
        cells.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("empty")}});
      }
    }
    rows.push_back(std::move(cells));
  }
  // Only tiles used in this pass are kept, so those of deleted projects, or of rows no longer
  // visible, do not pile up.
  keptTiles_ = std::move(shown);
  return rows;
}

QVariantList ProfilePageView::gridRows() const {
  QVariantList rows;
  // Wrapping the cells in a QVariant keeps each row as one nested list. Appending the QVariantList
  // directly would join its cells to the outer list and lose the rows.
  for (QVariantList& cells : makeRows()) rows.append(QVariant(std::move(cells)));
  return rows;
}

int ProfilePageView::totalRows() const { return model_ ? snapshot().grid.totalRows : 1; }

bool ProfilePageView::showMore() const {
  return model_ && model_->fields().profileVisibleRows < snapshot().grid.totalRows;
}

// A value of -1 tells the page that there is no preview progress to show.
double ProfilePageView::progress() const {
  return model_ && model_->fields().profilePreviewProgress ? *model_->fields().profilePreviewProgress : -1;
}

// The layout, overlay, editor and account entries carry just a kind and a key, with no text of
// their own. The order of the appends is the order on the page.
QVariantList ProfilePageView::settingsRows() const {
  if (!model_) return {};
  const DashboardFields& f = model_->fields();
  QVariantList rows;
  rows.append(entry("heading", "", QStringLiteral("Creation & editing")));
  rows.append(entry("layout", "layout-control"));
  rows.append(entry("overlay", "overlay-settings"));
  rows.append(entry("editor", "tiktok-editor-setting"));
  rows.append(entry("heading", "", QStringLiteral("Device & previews")));
  QString line;
  if (f.rebuildingPreviews) {
    // A total below 1 means the photos are not counted yet, so a general line is shown in place of
    // "0 of 0 photos".
    line = f.previewRebuildTotal < 1 ? QStringLiteral("Preparing this device\u2019s saved library\u2026")
                                     : QStringLiteral("%1 of %2 photos \u00b7 You can keep using the app")
                                           .arg(f.previewRebuildDone)
                                           .arg(f.previewRebuildTotal);
  } else {
    line = f.previewRebuildMessage.value_or(QStringLiteral("Sharper local previews \u00b7 Original photos stay saved"));
  }
  rows.append(entry("row", "rebuild-local-previews",
                    f.rebuildingPreviews ? QStringLiteral("Refreshing previews\u2026")
                                         : QStringLiteral("Refresh thumbnail quality"),
                    line, "hd"));
  rows.append(entry("row", "connections", QStringLiteral("Connections & settings"),
                    QStringLiteral("Manage your korvel and shared devices"), "settings"));
  rows.append(entry("heading", "", QStringLiteral("Account & help")));
  // The session may be absent, which counts as signed out. The account tile and the sign-out row
  // exclude each other through this one flag.
  const bool session = model_->services().session && model_->services().session->signedIn();
  if (!session) rows.append(entry("account", "cloud-account-tile"));
  rows.append(entry("row", "tiktok-profile-sync", QStringLiteral("TikTok profile sync"),
                    f.tiktokHandle ? QStringLiteral("Connected to @%1 \u00b7 Click to refresh")
                                         .arg(QString::fromStdString(*f.tiktokHandle))
                                   : QStringLiteral("Link TikTok username to fetch avatar & stats"),
                    "sync"));
  rows.append(entry("row", "getting-started", QStringLiteral("Getting started"),
                    QStringLiteral("Replay the three-step tour"), "school"));
  if (session) rows.append(entry("signout", "profile-sign-out", QStringLiteral("Sign out of Korvel"), {}, "logout"));
  rows.append(entry("version", "", QString::fromLatin1(kKorvelVersionLine)));
  return rows;
}

QVariantList ProfilePageView::privacyRows() const {
  if (!model_) return {};
  QVariantList rows;
  rows.append(entry("heading", "", QStringLiteral("Your collection")));
  rows.append(entry("row", "open-projects", QStringLiteral("Your slideshows"), QStringLiteral("Pick up where you left off"),
                    "video_library"));
  rows.append(entry("row", "open-photos", QStringLiteral("Photo library"), QStringLiteral("All available slideshow photos"),
                    "photo_library"));
  rows.append(entry("row", "open-exports", QStringLiteral("Export library"),
                    QStringLiteral("Finished copies kept on this device"), "download"));
  rows.append(entry("heading", "", QStringLiteral("Data & privacy")));
  rows.append(entry("row", "privacy", QStringLiteral("Your data & privacy"),
                    QStringLiteral("Understand where your work is stored"), "shield"));
  rows.append(entry("card", "privacy-card", QStringLiteral("Local-First Privacy"),
                    profilePrivacyCardText(model_->privacyAccount()), "shield"));
  rows.append(entry("version", "", QString::fromLatin1(kKorvelVersionLine)));
  return rows;
}

QString ProfilePageView::scope() const {
  return model_ && model_->configuration().api ? QString::fromStdString(model_->configuration().api->imageCacheScope())
                                               : QString();
}

// The texts come from header(), so the columns are measured on the same strings that the page
// shows. Each call builds the whole header again, avatar data included.
QVariantMap ProfilePageView::statColumns(double availableWidth, double textScale) const {
  const QVariantList stats = header().value(QStringLiteral("stats")).toList();
  std::vector<QString> values, labels;
  for (const QVariant& stat : stats) {
    values.push_back(stat.toMap().value(QStringLiteral("value")).toString());
    labels.push_back(stat.toMap().value(QStringLiteral("label")).toString());
  }
  const CreatorStatColumns columns = creatorStatColumns(values, labels, availableWidth, interStatMeasurer(textScale));
  QVariantList widths;
  for (double w : columns.widths) widths.append(w);
  return {{QStringLiteral("gap"), columns.gap}, {QStringLiteral("widths"), widths}, {QStringLiteral("scale"), columns.scale}};
}

double ProfilePageView::avatarDiameter(double availableWidth, double textScale) const {
  return creatorAvatarDiameter(availableWidth, textScale);
}

// Searches the current records, since the id comes from a tile that may be older than the library.
// The result is null if the project has gone, and callers have to check for that.
ProjectRef ProfilePageView::projectById(const QString& id) const {
  if (!model_) return nullptr;
  const std::string key = id.toStdString();
  for (const ProjectRef& project : *model_->fields().projects) {
    if (text(*project, "id") == key) return project;
  }
  return nullptr;
}

// Not held back by the lock, like showMoreRows(), scrolled(), coverLoading() and avatarFailed():
// these affect what the page shows and do not open or edit anything.
void ProfilePageView::selectTab(int index) {
  if (model_) model_->selectProfileTab(index);
}
void ProfilePageView::editProfile() {
  if (model_ && !locked()) ignoringFailure(model_->editProfile());
}
void ProfilePageView::openPhotos() {
  if (model_ && !locked()) model_->openSection(QStringLiteral("Photos"));
}
void ProfilePageView::openExports() {
  if (model_ && !locked()) model_->openSection(QStringLiteral("Exports"));
}
void ProfilePageView::share() {
  if (model_ && !locked()) ignoringFailure(model_->shareCreatorProfile());
}
void ProfilePageView::avatarFailed() {
  if (model_) model_->avatarLoadFailed();
}
void ProfilePageView::addPin() {
  if (model_ && !locked()) ignoringFailure(model_->chooseProfilePins());
}
void ProfilePageView::openPin(const QString& origin) {
  if (!model_ || locked()) return;
  const ProjectRef project = model_->pinnedProject(origin.toStdString());
  if (project) ignoringFailure(model_->openProject(*project));
}
void ProfilePageView::holdPin(const QString& origin) {
  if (model_ && !locked()) ignoringFailure(model_->manageProfilePin(origin.toStdString()));
}
void ProfilePageView::openTile(const QString& id) {
  if (!model_ || locked()) return;
  if (const ProjectRef project = projectById(id)) ignoringFailure(model_->openProject(*project));
}
void ProfilePageView::holdTile(const QString& id, double x, double y, double width, double height) {
  if (!model_ || locked()) return;
  if (const ProjectRef project = projectById(id))
    ignoringFailure(model_->manageGridPin(*project, QRectF(x, y, width, height)));
}
void ProfilePageView::openDrafts() {
  if (model_ && !locked()) model_->openSection(QStringLiteral("Drafts"));
}
void ProfilePageView::showMoreRows() {
  if (model_) model_->showMoreProfileRows(totalRows());
}
// Asks for more rows once less than 540 remains below the view: 539 asks, 540 does not. Scrolling
// past the end gives a negative distance, which counts as being at the end. The requests stop when
// showMore() finds the whole grid visible.
void ProfilePageView::scrolled(double distanceToEnd) {
  if (model_ && showMore() && std::max(distanceToEnd, 0.0) < 540) model_->showMoreProfileRows(totalRows());
}
void ProfilePageView::coverLoading(int delta) {
  if (model_) model_->profilePreviewChanged(delta);
}
void ProfilePageView::createSlideshow() {
  if (model_ && !locked()) ignoringFailure(model_->create());
}

// The keys have to match those set in settingsRows() and privacyRows() letter for letter. A key
// without a branch here is ignored, and so is every key while the page is locked.
void ProfilePageView::activate(const QString& key) {
  if (!model_ || locked()) return;
  if (key == QStringLiteral("rebuild-local-previews")) {
    ignoringFailure(model_->rebuildLocalPreviews());
  } else if (key == QStringLiteral("connections")) {
    ignoringFailure(model_->settings());
  } else if (key == QStringLiteral("tiktok-profile-sync")) {
    ignoringFailure(model_->linkTikTokProfile());
  } else if (key == QStringLiteral("profile-sign-out")) {
    ignoringFailure(model_->confirmProfileSignOut());
  } else if (key == QStringLiteral("cloud-account-tile")) {
    // The callback is optional, and calling an empty std::function would throw.
    if (model_->services().openAccountPage) model_->services().openAccountPage();
  } else if (key == QStringLiteral("privacy")) {
    ignoringFailure(model_->privacy());
  } else if (key == QStringLiteral("open-projects")) {
    model_->openSection(QStringLiteral("Projects"));
  } else if (key == QStringLiteral("open-photos")) {
    model_->openSection(QStringLiteral("Photos"));
  } else if (key == QStringLiteral("open-exports")) {
    model_->openSection(QStringLiteral("Exports"));
  }
}

}  // namespace korvel
