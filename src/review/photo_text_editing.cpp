/*
 * Opens the text editor on one photo and keeps it in step with the project while the user saves
 * drafts and moves between photos. editOn loads the photo, builds a PhotoEditorVisit and hands it
 * to the routes; the visit owns the current view, the draft writer and the flag for the closing
 * notice. Each photo switch gets a new view object from editorFor, so a draft still being saved
 * stays tied to the photo it came from. The two functions at the end turn a visit into editor
 * callbacks that hold it weakly.
 */
#include "review/photo_text_editing.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json_values.h"
#include "overlay/model/export_images.h"
#include "overlay/model/overlay_render_preparation.h"
#include "overlay/model/slide_overlay.h"
#include "review/review_actions_host.h"
#include "runtime/short_lived_worker.h"

#include <QImage>

namespace korvel {

namespace {

// The pointer leads into the given list, so that list must outlive it and stay unchanged; callers
// that wait look the slide up again afterwards.
const Json* slideWithId(const Json& slides, const std::string& id) {
  for (const Json& slide : arr(slides))
    if (text(slide, "id") == id) return &slide;
  return nullptr;
}

int indexOfId(const Json& slides, const std::string& id) {
  const Json& list = arr(slides);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (text(list[i], "id") == id) return int(i);
  return -1;
}

std::optional<std::string> titleOf(const Json& slide) {
  const Json& title = field(slide, "title");
  if (title.is_string()) return title.get<std::string>();
  return std::nullopt;
}

// Leaves the result in a shared slot because the host's action is given a Task without a value; if
// the read throws, the slot stays empty.
Task<> readInto(std::shared_ptr<KorvelApi> api, std::string path, std::shared_ptr<std::optional<QByteArray>> loaded) {
  Task<QByteArray> reading = api->bytes(path);
  QByteArray read = co_await std::move(reading);
  *loaded = std::move(read);
}

Json revisionOr0(const Json& value) { return value.is_null() ? Json(0) : cloneKorvelValue(value); }

}  // namespace

// An ApiException counts as no support, so a failing /config does not keep the editor shut; other
// exceptions pass on. Versions 1 and 1.0 are accepted, 2 or a string "1" is not.
Task<bool> supportsIdentity(std::shared_ptr<KorvelApi> api) {
  Json reply;
  try {
    Task<Json> reading = api->get("/config");
    reply = co_await std::move(reading);
  } catch (const ApiException&) {
    co_return false;
  }
  const Json& version = field(reply, "callout_identity_version");
  co_return reply.is_object() && version.is_number() && version.get<double>() == 1.0;
}

PhotoEditorVisit::PhotoEditorVisit(std::shared_ptr<ReviewActionsHost> host, EditOptions options, std::string projectId,
                                   QString workspace, QString entryRoute)
    : host_(std::move(host)),
      options_(std::move(options)),
      projectId_(std::move(projectId)),
      workspace_(std::move(workspace)),
      entryRoute_(std::move(entryRoute)) {}

// Built from the host's project at each call and returned as a copy, so an index is good only for
// the list it was found in, not for a later one.
Json PhotoEditorVisit::availablePhotos() const {
  const Json& slides = field(host_->project(), "slides");
  const Json base = options_.selection ? options_.selection->filter(slides) : cloneKorvelValue(arr(slides));
  Json out = Json::array();
  for (const Json& slide : arr(base))
    if (canExportSlide(slide)) out.push_back(slide);
  return out;
}

bool PhotoEditorVisit::stillHere() const {
  return host_->mounted() && text(host_->project(), "id") == projectId_ && host_->draftWorkspace() == workspace_;
}

// Stricter than stillHere: the slide must still exist with the same asset, and a visit from photo
// review must still have the same last route.
bool PhotoEditorVisit::sameEditorEntry(const Json& slide) const {
  if (!stillHere()) return false;
  if (options_.fromPhotoReview && host_->entryContext().lastRoute != entryRoute_) return false;
  const Json* current = slideWithId(field(host_->project(), "slides"), text(slide, "id"));
  return current && korvelValuesEqual(field(*current, "asset"), field(slide, "asset"));
}

std::shared_ptr<PhotoEditorView> PhotoEditorVisit::editorFor(const Json& slide, QByteArray bytes,
                                                            const std::optional<Json>& suggested) const {
  auto view = std::make_shared<PhotoEditorView>();
  view->token = ++tokens_;
  view->slide = cloneKorvelValue(slide);
  view->photo = std::move(bytes);
  view->sourceAsset = text(slide, "asset");
  view->fromPhotoReview = options_.fromPhotoReview;
  if (options_.fromPhotoReview) view->transitionTag = reviewPhotoEditorTag(projectId_, slide);
  const Json& overlay = field(slide, "overlay");
  const Json savedOverlay = overlay.is_object() ? overlay : Json::object();
  // Taken from the stored draft itself rather than from currentOverlayDraft's result, so the next
  // save names the revision the slide carries.
  view->lastDraftRevision = revisionOr0(field(field(slide, "overlay_draft"), "revision"));
  const Json draft = currentOverlayDraft(slide);

  const Json photos = availablePhotos();
  // Index 1 of 5 gives "Photo 2 of 5" with the titles of photos 0 and 2 beside it. A slide outside
  // the list leaves position and titles unset.
  const int index = indexOfId(photos, text(slide, "id"));
  const int count = int(arr(photos).size());
  if (index >= 0) {
    view->position = "Photo " + std::to_string(index + 1) + " of " + std::to_string(count);
    if (index > 0) view->previousTitle = titleOf(photos[std::size_t(index - 1)]);
    if (index + 1 < count) view->nextTitle = titleOf(photos[std::size_t(index + 1)]);
  }

  Json layers = Json::array();
  // First match wins: suggestion, draft, saved overlay, then no layers. An empty suggestion still
  // counts as one.
  if (suggested) {
    layers = *suggested;
  } else if (draft.is_object() && field(draft, "layers").is_array()) {
    layers = field(draft, "layers");
  } else if (field(savedOverlay, "layers").is_array()) {
    layers = field(savedOverlay, "layers");
  }
  view->layers = parseCallouts(layers, /*allowEmptyText=*/true);
  view->keepCalloutIds = keepIds_;
  view->tiktok = host_->tiktokEditor();
  if (view->tiktok) {
    view->photos = photos;
    view->activeIndex = std::max(index, 0);
    // One key for the whole project, so it stays the same when the photo changes; the other
    // editor's key changes with the photo's id or asset.
    view->viewKey = "tiktok-session-" + projectId_;
  } else {
    // Warns when the overlay was made on another asset than the slide has now; an overlay without
    // a recorded source gives no warning.
    const Json& source = field(savedOverlay, "source_asset");
    view->photoChangedWarning = source.is_string() && !korvelValuesEqual(source, field(slide, "asset"));
    view->viewKey = text(slide, "id") + ":" + text(slide, "asset");
  }
  return view;
}

Task<> PhotoEditorVisit::onDraft(std::vector<PhotoCallout> callouts) {
  return draftOn(shared_from_this(), view_, std::move(callouts));
}

Task<> PhotoEditorVisit::onDraftOf(std::shared_ptr<PhotoEditorView> view, std::vector<PhotoCallout> callouts) {
  return draftOn(shared_from_this(), std::move(view), std::move(callouts));
}

// Indexes the view's own list, which editorFor fills for the TikTok editor; an index outside it
// gives an empty map.
QVariantMap PhotoEditorVisit::thumbnailFor(int index) const {
  const Json& photos = arr(view_->photos);
  if (index < 0 || index >= int(photos.size())) return {};
  std::shared_ptr<KorvelApi> api = host_->api();
  return {{QStringLiteral("scope"), api ? QString::fromStdString(api->imageCacheScope()) : QString()},
          {QStringLiteral("projectId"), QString::fromStdString(projectId_)},
          {QStringLiteral("slide"), QString::fromStdString(writeJson(photos[std::size_t(index)]))}};
}

// Works on the view passed in, not view_, because the user may switch photos during the save. Both
// revisions go along: with overlay revision 2 and draft revision 5 the save sends 2 and 5, and a
// reply holding draft revision 6 makes the next save from this view send 2 and 6.
Task<> PhotoEditorVisit::draftOn(std::shared_ptr<PhotoEditorVisit> self, std::shared_ptr<PhotoEditorView> view,
                                 std::vector<PhotoCallout> callouts) {
  const Json& overlay = field(view->slide, "overlay");
  Json layers = Json::array();
  for (const PhotoCallout& callout : callouts) layers.push_back(callout.toJson());
  Json input = Json::object();
  input["slide_id"] = text(view->slide, "id");
  input["source_asset"] = view->sourceAsset;
  input["expected_revision"] = revisionOr0(field(overlay, "revision"));
  input["expected_draft_revision"] = view->lastDraftRevision;
  input["layers"] = std::move(layers);
  Task<Json> saving = self->writer_->save(Json::array({std::move(input)}));
  Json reply = co_await std::move(saving);
  // Set before the reply is examined, so the closing notice still counts the draft if the lookup
  // below throws.
  self->draftSaved_ = true;
  const Json* saved = slideWithId(field(reply, "slides"), text(view->slide, "id"));
  if (!saved) throw ApiException(kPhotoUnavailable);
  const Json& draft = field(*saved, "overlay_draft");
  view->lastDraftRevision = revisionOr0(field(draft, "revision"));
  try {
    OverlayRenderPreparation::instance().schedule(view->photo, parseCallouts(field(draft, "layers"), true));
  } catch (const std::exception&) {
    // A draft the preparer cannot read is simply not prepared ahead.
  }
  // A reply for a project the user has left must not replace the one now open.
  if (self->host_->mounted() && text(self->host_->project(), "id") == self->projectId_) self->host_->replaceProject(reply);
  self->host_->requestNetworkSync();
}

Task<> PhotoEditorVisit::onPhotoStep(int delta) { return stepOn(shared_from_this(), delta); }

// Reads the neighbour's photo first and changes view_ only after the checks, so a refused step
// leaves the current photo in place. From index 4 of 5, a step of +1 gives 5 and is refused.
Task<> PhotoEditorVisit::stepOn(std::shared_ptr<PhotoEditorVisit> self, int delta) {
  const Json photos = self->availablePhotos();
  const int index = indexOfId(photos, text(self->view_->slide, "id"));
  const int target = index + delta;
  if (index < 0 || target < 0 || target >= int(photos.size())) throw ApiException(kPhotoUnavailable);
  const Json slide = photos[std::size_t(target)];
  const std::string asset = text(slide, "asset");
  Task<QByteArray> reading = self->host_->api()->bytes("/" + asset);
  QByteArray bytes = co_await std::move(reading);
  if (!self->stillHere() || !self->builderMounted()) throw ApiException(kPhotoReopenProject);
  // Looked up again because the project may have changed during the read; bytes of a replaced
  // asset must not be shown under the new slide.
  const Json available = self->availablePhotos();
  const Json* again = slideWithId(available, text(slide, "id"));
  if (!again || text(*again, "asset") != asset) throw ApiException(kPhotoChanged);
  self->step_ = delta;
  self->view_ = self->editorFor(*again, std::move(bytes), std::nullopt);
  if (self->refreshed) self->refreshed();
}

Task<> PhotoEditorVisit::selectPhoto(int index) { return selectOn(shared_from_this(), index); }

// The index belongs to the list shown in the view, which may be older than the project. It is
// turned into an id at once, and the id is looked up in the current list before and after the
// read.
Task<> PhotoEditorVisit::selectOn(std::shared_ptr<PhotoEditorVisit> self, int index) {
  const Json photos = self->view_->photos;
  if (index < 0 || index >= int(arr(photos).size())) throw ApiException(kPhotoUnavailable);
  const std::string id = text(photos[std::size_t(index)], "id");
  if (id == text(self->view_->slide, "id")) co_return;
  if (!self->stillHere() || !self->builderMounted()) throw ApiException(kPhotoReopenProject);
  const Json before = self->availablePhotos();
  const Json* found = slideWithId(before, id);
  if (!found) throw ApiException(kPhotoUnavailable);
  const Json slide = *found;
  const std::string asset = text(slide, "asset");
  Task<QByteArray> reading = self->host_->api()->bytes("/" + asset);
  QByteArray bytes = co_await std::move(reading);
  if (!self->stillHere() || !self->builderMounted()) throw ApiException(kPhotoReopenProject);
  const Json available = self->availablePhotos();
  const Json* again = slideWithId(available, id);
  if (!again || text(*again, "asset") != asset) throw ApiException(kPhotoChanged);
  const int current = indexOfId(available, text(self->view_->slide, "id"));
  // Positive when moving forward: from index 1 to 3 gives 2, from 3 to 0 gives -3. If the open
  // photo has left the list, the distance is counted from 0.
  self->step_ = indexOfId(available, id) - std::max(current, 0);
  self->view_ = self->editorFor(*again, std::move(bytes), std::nullopt);
  if (self->refreshed) self->refreshed();
}

PhotoTextEditing::PhotoTextEditing(std::shared_ptr<ReviewActionsHost> host, std::shared_ptr<PhotoEditorRoutes> routes)
    : host_(std::move(host)), routes_(std::move(routes)) {}

Task<> PhotoTextEditing::editPhotoText(Json slide, EditOptions options) {
  return editOn(shared_from_this(), std::move(slide), std::move(options));
}

// Each wait before the editor opens is followed by a sameEditorEntry check, which ends the edit
// quietly if the user has moved on.
Task<> PhotoTextEditing::editOn(std::shared_ptr<PhotoTextEditing> self, Json slide, EditOptions options) {
  ReviewActionsHost& host = *self->host_;
  const Json& project = host.project();
  if (!project.is_object() || host.busy() || !self->routes_) co_return;
  const std::string projectId = text(project, "id");
  const QString entryRoute = options.fromPhotoReview ? host.entryContext().lastRoute : QString();
  std::shared_ptr<KorvelApi> api = host.api();
  auto visit = std::shared_ptr<PhotoEditorVisit>(
      new PhotoEditorVisit(self->host_, options, projectId, host.draftWorkspace(), entryRoute));
  // Asked at once, awaited only before the editor opens.
  Task<bool> identity = supportsIdentity(api);

  const std::string path = "/" + text(slide, "asset");
  std::optional<QByteArray> bytes;
  if (options.fromPhotoReview) {
    Task<QByteArray> reading = api->imageBytes(path);
    QByteArray read = co_await std::move(reading);
    if (!host.mounted() || !visit->sameEditorEntry(slide)) co_return;
    // Decoded once in a worker to tell that it opens: a whole photo decoded in the press's turns
    // held the UI thread (the editor decodes its own copy at the size shown).
    std::function<bool()> check = [read] { return !QImage::fromData(read).isNull(); };
    Task<bool> checking = runInShortLivedWorker<bool>(QStringLiteral("editor-photo-check"), std::move(check));
    const bool opens = co_await std::move(checking);
    if (!host.mounted() || !visit->sameEditorEntry(slide)) co_return;
    if (!opens) throw ApiException(kPhotoOpenFailed);
    bytes = std::move(read);
  } else {
    auto loaded = std::make_shared<std::optional<QByteArray>>();
    std::function<Task<>()> load = [api, path, loaded]() { return readInto(api, path, loaded); };
    Task<> acting = host.action(QStringLiteral("Opening text editor\u2026"), load);
    co_await std::move(acting);
    bytes = *loaded;
  }
  if (!bytes || !visit->sameEditorEntry(slide)) co_return;
  // Must be set before editorFor, which copies it into the view.
  visit->keepIds_ = co_await std::move(identity);
  if (!host.mounted() || !visit->sameEditorEntry(slide)) co_return;

  OverlayDraftTransport transport;
  transport.post = [api](std::string path, Json body) { return api->post(std::move(path), std::move(body)); };
  transport.handlesLocally = [api](const std::string& path) { return api->handlesLocally(path); };
  visit->writer_.emplace(std::move(transport), projectId);
  // The slide passed in may be older than the project, whose copy can hold a newer draft or
  // revision; the view is built from that copy when found.
  const Json* current = nullptr;
  for (const Json& s : arr(field(host.project(), "slides")))
    if (text(s, "id") == text(slide, "id")) current = &s;
  visit->view_ = visit->editorFor(current ? *current : slide, std::move(*bytes), options.suggestedLayers);

  Task<std::optional<bool>> showing = self->routes_->show(visit);
  std::optional<bool> result = co_await std::move(showing);
  // true brings the final notice, no value the drafts notice if a draft was saved, and false none.
  if (result && *result && host.mounted()) {
    host.notice(QString::fromUtf8(kEditorSavedFinal));
  } else if (!result && visit->draftSaved() && host.mounted()) {
    host.notice(QString::fromUtf8(kEditorSavedDrafts));
  }
}

namespace {
Task<> visitEnded() {
  // Because of the co_return this is a coroutine, so the exception travels in the Task to whoever
  // awaits it; without it the throw would leave the callback at the call itself.
  throw ApiException(kPhotoReopenProject);
  co_return;
}
}  // namespace

CalloutEditorInputs calloutEditorInputsFor(const std::shared_ptr<PhotoEditorVisit>& visit) {
  const PhotoEditorView& v = visit->view();
  CalloutEditorInputs in;
  in.photoBytes = v.photo;
  in.photoTag = v.transitionTag;
  in.fromPhotoReview = v.fromPhotoReview;
  in.layers = v.layers;
  in.sourceChanged = v.photoChangedWarning;
  in.calloutIdentity = v.keepCalloutIds;
  in.photoLabel = v.position;
  in.previousTitle = v.previousTitle;
  in.nextTitle = v.nextTitle;
  // Weak, so an editor that outlives its visit does not keep it alive; a late callback then gets
  // visitEnded's exception.
  std::weak_ptr<PhotoEditorVisit> weak = visit;
  // Bound to this view: a draft that ends after a photo switch is still this photo's. The view
  // is a small record; holding it does not hold the visit.
  std::shared_ptr<PhotoEditorView> shown = visit->currentView();
  in.onDraft = [weak, shown](CalloutList callouts) {
    auto held = weak.lock();
    return held ? held->onDraftOf(shown, std::move(callouts)) : visitEnded();
  };
  in.onSave = [weak](CalloutList callouts) {
    auto held = weak.lock();
    return held ? held->onSave(std::move(callouts)) : visitEnded();
  };
  in.onPhotoStep = [weak](int step) {
    auto held = weak.lock();
    return held ? held->onPhotoStep(step) : visitEnded();
  };
  return in;
}

}  // namespace korvel

namespace korvel {

TiktokEditorInputs tiktokEditorInputsFor(const std::shared_ptr<PhotoEditorVisit>& visit) {
  TiktokEditorInputs in;
  in.base = calloutEditorInputsFor(visit);
  const PhotoEditorView& v = visit->view();
  in.exportablePhotos = cloneKorvelValue(v.photos);
  in.activeIndex = v.activeIndex;
  in.photoToken = v.token;
  std::weak_ptr<PhotoEditorVisit> weak = visit;
  // A thumbnail asked for after the visit ended is an empty map, while openPhoto reports the end
  // as an exception.
  in.thumbnailFor = [weak](int index) {
    auto held = weak.lock();
    return held ? held->thumbnailFor(index) : QVariantMap();
  };
  in.openPhoto = [weak](int index) {
    auto held = weak.lock();
    return held ? held->selectPhoto(index) : visitEnded();
  };
  return in;
}

}  // namespace korvel
