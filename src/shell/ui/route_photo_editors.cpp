#include "shell/ui/route_photo_editors.h"

#include "base/api_exception.h"
#include "editors/ui/overlay_editor_view.h"
#include "editors/ui/tiktok_overlay_editor_view.h"
#include "shell/photo_editor_route.h"
#include "shell/route_editor_surroundings.h"
#include "shell/ui/korvel_root.h"
#include "shell/ui/korvel_route_model.h"

#include <QJSEngine>

#include <algorithm>

namespace korvel {

namespace {

inline constexpr const char* kEditorComponent = "OverlayEditor.qml";
inline constexpr const char* kTiktokEditorComponent = "TiktokOverlayEditor.qml";
inline constexpr const char* kPhotoEditorRoute = "photo-editor";

// One of the two editors' views. QML reads a view until its screen has gone, so a view is
// deleted later in the event loop.
class EditorViewHandle {
 public:
  explicit EditorViewHandle(OverlayEditorView* classic) : classic_(classic) {}
  explicit EditorViewHandle(TiktokOverlayEditorView* tiktok) : tiktok_(tiktok) {}
  ~EditorViewHandle() {
    dispose();
    if (classic_) classic_->deleteLater();
    if (tiktok_) tiktok_->deleteLater();
  }
  QObject* object() const { return classic_ ? static_cast<QObject*>(classic_) : tiktok_; }
  TiktokOverlayEditorView* tiktok() const { return tiktok_; }
  void dispose() {
    if (classic_) classic_->core().dispose();
    if (tiktok_) tiktok_->editor().dispose();
  }
  bool backAllowed() const { return classic_ ? classic_->backAllowed() : tiktok_->backAllowed(); }
  void publishNavigation() {
    if (classic_) classic_->publishNavigation();
    if (tiktok_) tiktok_->publishNavigation();
  }

 private:
  OverlayEditorView* classic_ = nullptr;
  TiktokOverlayEditorView* tiktok_ = nullptr;
};
using SharedView = std::shared_ptr<EditorViewHandle>;

// What the route shows: the current view, replaced by each classic photo step; the TikTok
// editor takes each next photo as new inputs.
struct ShownEditor {
  SharedView current;
};

SharedView makeView(const std::shared_ptr<PhotoEditorVisit>& visit, bool tiktok,
                    const std::shared_ptr<RouteEditorSurroundings>& surroundings) {
  if (tiktok) {
    TiktokEditorInputs in = tiktokEditorInputsFor(visit);
    in.base.surroundings = surroundings;
    auto* made = new TiktokOverlayEditorView(std::move(in), surroundings.get());
    QJSEngine::setObjectOwnership(made, QJSEngine::CppOwnership);
    return std::make_shared<EditorViewHandle>(made);
  }
  CalloutEditorInputs in = calloutEditorInputsFor(visit);
  in.surroundings = surroundings;
  auto* made = new OverlayEditorView(std::move(in), surroundings.get());
  QJSEngine::setObjectOwnership(made, QJSEngine::CppOwnership);
  return std::make_shared<EditorViewHandle>(made);
}

bool routeOnStack(const QPointer<KorvelRootState>& root, RouteId route) {
  if (!root) return false;
  const auto ids = root->stack().routes();
  return std::find(ids.begin(), ids.end(), route) != ids.end();
}

// The route's screen takes the view; the app's editor bar follows once the frame is drawn.
void showView(const QPointer<KorvelRootState>& root, RouteId route, const std::shared_ptr<ShownEditor>& shown) {
  if (!root) return;
  if (auto* model = qobject_cast<KorvelRouteModel*>(root->routeModel())) {
    QVariantMap properties{{QStringLiteral("editor"), QVariant::fromValue<QObject*>(shown->current->object())}};
    // The TikTok-style editor opens the shortcut dialog itself.
    if (shown->current->tiktok()) properties.insert(QStringLiteral("owner"), QVariant::fromValue<QObject*>(root.data()));
    model->setProperties(route, properties);
  }
  std::weak_ptr<EditorViewHandle> view = shown->current;
  root->afterFrame([view] {
    if (auto held = view.lock()) held->publishNavigation();
  });
}

}  // namespace

RoutePhotoEditors::RoutePhotoEditors(KorvelRootState* root) : root_(root) {}

Task<std::optional<bool>> RoutePhotoEditors::show(std::shared_ptr<PhotoEditorVisit> visit) {
  return showOn(root_, std::move(visit));
}

Task<std::optional<bool>> RoutePhotoEditors::showOn(QPointer<KorvelRootState> root, std::shared_ptr<PhotoEditorVisit> visit) {
  if (!root) co_return std::nullopt;
  // The kind is read once per visit: an open editor keeps its kind for every photo it shows.
  const bool tiktok = visit->view().tiktok;
  const QVariant component = root->appComponent(QString::fromLatin1(tiktok ? kTiktokEditorComponent : kEditorComponent));
  if (component.isNull() || !component.isValid()) throw ApiException(kPhotoOpenFailed);
  QPointer<KorvelRouteStack> stack = &root->stack();
  auto surroundings = std::make_shared<RouteEditorSurroundings>(
      root->stack(), &root->navigation(), [root](std::function<void()> callback) {
        // Dropped with the root view: the route went with it.
        if (root) root->afterFrame(std::move(callback));
      });
  auto shown = std::make_shared<ShownEditor>();

  RouteOptions options = visit->fromPhotoReview() ? photoEditorRoute(kReviewPhotoEditorRoute) : RouteOptions();
  if (!visit->fromPhotoReview()) options.name = kPhotoEditorRoute;
  // The app's back action goes through the editor's close handler; this guards any plain pop.
  std::weak_ptr<ShownEditor> weakShown = shown;
  options.mayPop = [weakShown] {
    auto held = weakShown.lock();
    return !held || !held->current || held->current->backAllowed();
  };
  // The route comes first: the editor registers its close handler on it as it is made.
  const RouteId route = stack->push(std::move(options), QVariantMap{{QStringLiteral("component"), component},
                                                                    {QStringLiteral("properties"), QVariantMap{}}});
  surroundings->setRoute(route);
  shown->current = makeView(visit, tiktok, surroundings);
  showView(root, route, shown);

  std::weak_ptr<PhotoEditorVisit> weakVisit = visit;
  visit->builderMounted = [root, route] { return routeOnStack(root, route); };
  visit->refreshed = [root, route, weakShown, weakVisit, surroundings] {
    auto held = weakShown.lock();
    auto current = weakVisit.lock();
    if (!held || !current || !routeOnStack(root, route)) return;
    // The same TikTok editor goes on with the visit's next view.
    if (TiktokOverlayEditorView* shownTiktok = held->current ? held->current->tiktok() : nullptr) {
      TiktokEditorInputs next = tiktokEditorInputsFor(current);
      shownTiktok->editor().setInputs(std::move(next));
      return;
    }
    SharedView old = std::move(held->current);
    // The old editor ends first: its close handler and bar marks leave before the new one's come.
    if (old) old->dispose();
    held->current = makeView(current, false, surroundings);
    showView(root, route, held);
    // Its screen reads the old view until the loader has let it go.
    if (root && old) root->afterFrame([old]() mutable { old.reset(); });
  };

  std::optional<bool> result;
  if (stack) {
    auto answering = stack->result(route);
    const std::optional<QVariant> answer = co_await std::move(answering);
    // true after a save, false after the changes were discarded, none after a plain close.
    if (answer) result = answer->toBool();
  }
  // The screen reads its view until the closing transition has ended.
  if (stack) {
    auto closing = stack->closed(route);
    co_await std::move(closing);
  }
  visit->refreshed = nullptr;
  visit->builderMounted = [] { return false; };
  // The editor ends now; its view goes once the route's row and its screen have left, which
  // may be after the route's closing transition.
  SharedView last = std::move(shown->current);
  if (last) last->dispose();
  auto* model = root ? qobject_cast<KorvelRouteModel*>(root->routeModel()) : nullptr;
  if (KorvelRouteScope* scope = model ? model->scopeOf(route) : nullptr) {
    QObject::connect(scope, &QObject::destroyed, scope, [last]() mutable { last.reset(); });
  } else if (root && last) {
    root->afterFrame([last]() mutable { last.reset(); });
  }
  co_return result;
}

}  // namespace korvel
