/*
 * Presents the open routes to the views as list rows in draw order, each with its content, its
 * scope and its transition values. A change of order runs sync, which removes and inserts rows,
 * and each transition frame runs refreshFrames, which announces new values. A lingering page that
 * closes on top is first marked gone and keeps its last values until letGo removes it after a
 * frame. Live rows therefore come first and gone rows last, and the index ranges here depend on
 * that.
 */
#include "shell/ui/korvel_route_model.h"

#include <algorithm>

namespace korvel {

// The transitions are held by reference and must outlive the model. The closing sync picks up
// routes that were open before the signals were connected.
KorvelRouteModel::KorvelRouteModel(KorvelRouteStack& stack, KorvelRouteTransitions& transitions,
                                   KorvelNavigationController* navigation, QObject* parent)
    : QAbstractListModel(parent), stack_(&stack), transitions_(transitions), navigation_(navigation) {
  connect(&transitions, &KorvelRouteTransitions::orderChanged, this, &KorvelRouteModel::sync);
  connect(&transitions, &KorvelRouteTransitions::frame, this, &KorvelRouteModel::refreshFrames);
  sync();
}

KorvelRouteModel::~KorvelRouteModel() = default;

// Gone rows are counted here, as their views still exist; liveRows leaves them out.
int KorvelRouteModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QHash<int, QByteArray> KorvelRouteModel::roleNames() const {
  return {{RouteRole, "route"},         {KindRole, "kind"},          {ComponentRole, "routeComponent"},
          {PropertiesRole, "routeProperties"}, {OpacityRole, "transitionOpacity"}, {OffsetRole, "offsetX"},
          {ClosingRole, "closing"}, {ScopeRole, "routeScope"}, {TouchGuardRole, "touchGuard"},
          {ValueRole, "transitionValue"}, {ChromeOnlyRole, "chromeOnly"}, {GoneRole, "gone"}};
}

KorvelRouteModel::Shown KorvelRouteModel::shownOf(RouteHost::RouteId route) const {
  const RouteFrame frame = transitions_.frameOf(route);
  return Shown{frame.opacity, frame.offsetX, transitions_.value(route), transitions_.closing(route),
               transitions_.touchGuard(route)};
}

QVariant KorvelRouteModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const Row& row = rows_[std::size_t(index.row())];
  // A gone row's route has left the transitions: its view keeps what it was last told.
  const Shown shown = row.gone ? row.shown : shownOf(row.route);
  switch (role) {
    case RouteRole: return row.route;
    case KindRole: return row.kind;
    case ComponentRole: return row.component;
    case PropertiesRole: return row.properties;
    case OpacityRole: return shown.opacity;
    case OffsetRole: return shown.offsetX;
    case ClosingRole: return shown.closing;
    case ScopeRole: return QVariant::fromValue<QObject*>(row.scope);
    case TouchGuardRole: return shown.touchGuard;
    case ValueRole: return shown.value;
    // The photo editor's page fades its chrome itself: its photo flies and does not fade.
    case ChromeOnlyRole: return shown.touchGuard;
    case GoneRole: return row.gone;
    default: return {};
  }
}

// Merges into the row's properties: given keys are replaced and the others stay. An unknown route
// changes nothing.
void KorvelRouteModel::setProperties(RouteHost::RouteId route, const QVariantMap& properties) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].route != route) continue;
    for (auto it = properties.begin(); it != properties.end(); ++it) rows_[i].properties.insert(it.key(), it.value());
    const QModelIndex at = index(int(i));
    Q_EMIT dataChanged(at, at, {PropertiesRole});
  }
}

// The badge is also remembered, so that sync can give it to scopes made later.
void KorvelRouteModel::setConnectionBadge(const QVariant& component) {
  badge_ = component;
  for (Row& row : rows_) row.scope->setConnectionBadge(component);
}

KorvelRouteScope* KorvelRouteModel::scopeOf(RouteHost::RouteId route) const {
  for (const Row& row : rows_)
    if (row.route == route) return row.scope;
  return nullptr;
}

int KorvelRouteModel::liveRows() const {
  return int(std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return !row.gone; }));
}

void KorvelRouteModel::remove(int i) {
  beginRemoveRows({}, i, i);
  // Taken before the erase, which destroys the row that holds the pointer.
  KorvelRouteScope* scope = rows_[std::size_t(i)].scope;
  rows_.erase(rows_.begin() + i);
  endRemoveRows();
  // The view that reads it goes later in this turn.
  scope->deleteLater();
}

// Only a gone row matches, so a live route is never removed from here.
void KorvelRouteModel::letGo(RouteHost::RouteId route) {
  for (int i = int(rows_.size()) - 1; i >= 0; --i)
    if (rows_[std::size_t(i)].gone && rows_[std::size_t(i)].route == route) return remove(i);
}

void KorvelRouteModel::sync() {
  const auto& order = transitions_.drawOrder();
  const int before = liveRows();
  // Rows that left, from the top down; a lingering page that leaves the top of the live rows
  // stays hidden until the frame after this turn's has been drawn.
  for (int i = int(rows_.size()) - 1; i >= 0; --i) {
    Row& row = rows_[std::size_t(i)];
    if (row.gone || std::find(order.begin(), order.end(), row.route) != order.end()) continue;
    // Going from the top down makes this work for several leavers. With rows A, B, C and only A
    // left in the order, C is handled first, and B then counts as top whether C was removed or
    // marked gone.
    const bool onTop = i + 1 == int(rows_.size()) || rows_[std::size_t(i) + 1].gone;
    if (!(row.lingers && onTop && afterFrame_)) {
      remove(i);
      continue;
    }
    row.gone = true;
    const QModelIndex at = index(i);
    Q_EMIT dataChanged(at, at, {GoneRole});
    QPointer<KorvelRouteModel> self = this;
    // The id is kept rather than the index, because rows may shift before the frame comes.
    const RouteHost::RouteId route = row.route;
    afterFrame_([self, route] {
      if (!self) return;
      // Not in the frame's own turn: the view's release and its scene's go after it.
      QMetaObject::invokeMethod(self, [self, route] { if (self) self->letGo(route); }, Qt::QueuedConnection);
    });
  }
  // Routes that came, in place; the ones that stay keep their order.
  for (std::size_t i = 0; i < order.size(); ++i) {
    // With rows A, C and order A, B, C, B is inserted at 1 and C then matches at 2. New rows land
    // before any gone ones.
    if (i < rows_.size() && rows_[i].route == order[i]) continue;
    const RouteHost::RouteId route = order[i];
    Row row{route, QStringLiteral("page"), {}, {},
            new KorvelRouteScope(navigation_.data(), transitions_.reducedMotion(), this)};
    row.shown = shownOf(route);
    row.scope->setConnectionBadge(badge_);
    if (stack_) {
      if (const RouteOptions* options = stack_->options(route)) {
        row.lingers = options->photoEditor;
        row.kind = options->kind == RouteKind::Sheet    ? QStringLiteral("sheet")
                   : options->kind == RouteKind::Dialog ? QStringLiteral("dialog")
                                                        : QStringLiteral("page");
      }
      // Content is either a map with a component and its properties, or the component itself.
      const QVariant content = stack_->content(route);
      if (content.metaType().id() == QMetaType::QVariantMap && content.toMap().contains(QStringLiteral("component"))) {
        const QVariantMap map = content.toMap();
        row.component = map.value(QStringLiteral("component"));
        row.properties = map.value(QStringLiteral("properties")).toMap();
      } else {
        row.component = content;
      }
    }
    beginInsertRows({}, int(i), int(i));
    // The row is complete before it goes in, since views read its data as soon as the insertion is
    // announced.
    rows_.insert(rows_.begin() + std::ptrdiff_t(i), std::move(row));
    endInsertRows();
  }
  refreshFrames();
  // Counts live rows, so marking a page gone is announced here, and its later removal is not.
  if (liveRows() != before) Q_EMIT countChanged();
}

void KorvelRouteModel::refreshFrames() {
  // Runs before the early return, so the cover falls back to -1 when no live row is left.
  findCover();
  const int live = liveRows();
  if (live == 0) return;
  for (int i = 0; i < live; ++i) {
    Row& row = rows_[std::size_t(i)];
    row.scope->setCoverProgress(transitions_.coverValue(row.route));
    // Stored on every frame because a gone row can no longer ask the transitions.
    row.shown = shownOf(row.route);
  }
  Q_EMIT dataChanged(index(0), index(live - 1), {OpacityRole, OffsetRole, ClosingRole, TouchGuardRole, ValueRole, ChromeOnlyRole});
}

// Finds the topmost live page that has fully arrived and is not closing, or -1. With pages at 1
// and 0.4 the cover is row 0; it becomes row 1 once the upper page reaches 1.
void KorvelRouteModel::findCover() {
  int cover = -1;
  for (int i = int(rows_.size()) - 1; i >= 0 && cover < 0; --i) {
    const Row& row = rows_[std::size_t(i)];
    if (!row.gone && row.kind == QLatin1String("page") && !transitions_.closing(row.route) && transitions_.value(row.route) >= 1)
      cover = i;
  }
  if (cover == coverRow_) return;
  coverRow_ = cover;
  Q_EMIT coverRowChanged();
}

}  // namespace korvel
