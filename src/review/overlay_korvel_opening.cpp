/*
 * Runs one visit to the Text & Arrows screen for the open project. openOn lets one opening run at
 * a time, openApproved settles which photos go in, and show builds the screen and waits until its
 * route closes. The steps of a visit share one Entry: its id, connection and context are the
 * starting point that sameEntryContext compares against, and its selection, writer and preparer
 * must be filled in before the screen's callbacks use them. Those callbacks hold the opening and
 * the Entry by shared pointer, and the ones that fetch or save put the server's fresh copy back
 * into the host.
 */
#include "review/overlay_korvel_opening.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/event_loop.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "creation/product_first_layout_setting.h"
#include "export/export_preparer.h"
#include "export/overlay_korvel.h"
#include "library/project_library.h"
#include "overlay/model/export_images.h"
#include "overlay/model/overlay_draft_writer.h"
#include "review/photo_text_editing.h"
#include "review/post_text.h"
#include "review/project_export.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <exception>

namespace korvel {

ConnectionIdentity ConnectionIdentity::of(const KorvelApi& api) {
  return ConnectionIdentity{api.base, api.fingerprint, api.localStore.get(), api.workspace, api.remoteWorkspace};
}

// In-process handling is tested first, so such a client passes whatever its base says. Otherwise
// only the host part counts: any port or path on localhost passes, and a base that does not parse
// gives false.
bool mayPrepareExports(const KorvelApi& api) {
  if (api.handlesLocally("/assets/export.png")) return true;
  const QUrl url(QString::fromStdString(api.base));
  if (!url.isValid()) return false;
  const QString host = url.host();
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// ---- The opening ----

struct OverlayKorvelOpening::Entry {
  std::string projectId;
  ConnectionIdentity connection;
  ReviewEntryContext context;
  // Empty until openApproved has settled the photos; show's callbacks dereference it without a
  // test, so it must be set before show runs.
  std::optional<ApprovedPhotoSelection> selection;
  std::shared_ptr<OverlayDraftWriter> writer;
  std::shared_ptr<ExportPreparer> preparer;
};

OverlayKorvelOpening::OverlayKorvelOpening(std::shared_ptr<ReviewActionsHost> host,
                                           std::shared_ptr<ProjectExport> exporter,
                                           std::shared_ptr<PhotoTextEditing> editing,
                                           std::shared_ptr<PostText> postText, OverlayKorvelOpeningServices services)
    : host_(std::move(host)),
      exporter_(std::move(exporter)),
      editing_(std::move(editing)),
      postText_(std::move(postText)),
      services_(std::move(services)) {}

// A busy host counts as having moved on, just like another project, client or entry context. A
// missing client gives false before anything is compared with it.
bool OverlayKorvelOpening::sameEntryContext(const Entry& entry) const {
  if (!host_->mounted() || text(host_->project(), "id") != entry.projectId || host_->busy()) return false;
  auto api = host_->api();
  return api && ConnectionIdentity::of(*api) == entry.connection && host_->entryContext() == entry.context;
}

// shared_from_this needs the object to be owned by a shared_ptr. The static coroutines take that
// pointer by value, so the opening outlives its waits even if the owner lets go.
Task<> OverlayKorvelOpening::openOverlayKorvel() { return openOn(shared_from_this()); }

Task<> OverlayKorvelOpening::openOn(std::shared_ptr<OverlayKorvelOpening> self) {
  if (self->opening_) co_return;
  self->opening_ = true;
  std::exception_ptr failure;
  try {
    Task<> opening = openApproved(self);
    co_await std::move(opening);
  } catch (...) {
    // Held rather than left to escape, so that opening_ is cleared on failure too; otherwise no
    // later call would open anything.
    failure = std::current_exception();
  }
  self->opening_ = false;
  if (failure) std::rethrow_exception(failure);
}

namespace {

bool isFinishedPhoto(const Json& slide) { return text(slide, "status") == "complete" && canExportSlide(slide); }

// What the sheet's question depends on: each finished photo's id, photo and approval.
std::string finishedStamp(const Json& finished) {
  // Order counts as well: the same photos in another order give another string. Only a JSON true
  // is approval, so a missing flag and false read alike.
  Json stamp = Json::array();
  for (const Json& slide : arr(finished))
    stamp.push_back(Json::array({textForm(field(slide, "id")), text(slide, "asset"), field(slide, "approved") == Json(true)}));
  return stamp.dump();
}

}  // namespace

Task<> OverlayKorvelOpening::openApproved(std::shared_ptr<OverlayKorvelOpening> self) {
  ReviewActionsHost& host = *self->host_;
  if (!host.project().is_object() || host.busy() || !host.api()) co_return;
  auto entry = std::make_shared<Entry>();
  entry->projectId = text(host.project(), "id");
  entry->connection = ConnectionIdentity::of(*host.api());
  entry->context = host.entryContext();

  // Approvals go out first because the selection below is read from the project's slides. The
  // context is captured before this wait, so a change during it ends the opening.
  Task<bool> flushing = host.flushApprovals(entry->projectId);
  const bool flushed = co_await std::move(flushing);
  if (!flushed || !self->sameEntryContext(*entry)) co_return;

  Json finished = Json::array();
  for (const Json& slide : arr(field(host.project(), "slides")))
    if (isFinishedPhoto(slide)) finished.push_back(slide);
  ApprovedPhotoSelection selection(finished);
  // Asked when nothing is approved or only some finished photos are. With 5 finished and 3
  // approved the sheet gets 3 and 5; with 5 of 5 approved it is skipped.
  if (selection.size() == 0 || selection.size() < finished.size()) {
    const std::string stamp = finishedStamp(finished);
    std::optional<ApprovedPhotoChoice> remembered;
    // An answer is reused only while the stamp still matches, so approving one more photo brings
    // the question back.
    if (auto found = self->choices_.find(entry->projectId); found != self->choices_.end() && found->second.first == stamp)
      remembered = found->second.second;
    ApprovedPhotoChoice choice = remembered.value_or(ApprovedPhotoChoice::cancelled);
    if (!remembered) {
      Task<ApprovedPhotoChoice> asking =
          showApprovedPhotoSheet(self->services_.approvedPhotoSheet, int(selection.size()), int(finished.size()));
      choice = co_await std::move(asking);
      if (choice == ApprovedPhotoChoice::cancelled || !self->sameEntryContext(*entry)) co_return;
      self->choices_[entry->projectId] = {stamp, choice};
    }
    // The other answer keeps the approved photos. With none approved that leaves an empty
    // selection, which ends the opening just below.
    if (choice == ApprovedPhotoChoice::allFinished)
      selection = ApprovedPhotoSelection::allFinished(field(host.project(), "slides"));
  }
  if (!self->sameEntryContext(*entry) || selection.size() == 0) co_return;

  // filter gives back the selected photos found among the current slides; a different count means
  // the slides changed since they were chosen, and the user is told instead of getting a shorter
  // list.
  if (arr(selection.filter(field(host.project(), "slides"))).size() != selection.size()) {
    host.notice(QString::fromUtf8(kSelectedPhotosChanged));
    co_return;
  }
  // Only a JSON true makes this a batch project. Without a batchPhotosApproved check no approval
  // is asked; with one that says no, a missing approveBatchPhotos ends the opening.
  const Json& batch = field(host.project(), "batch_mode");
  if (batch.is_boolean() && batch.get<bool>() && self->services_.batchPhotosApproved &&
      !self->services_.batchPhotosApproved(host.project())) {
    if (!self->services_.approveBatchPhotos) co_return;
    Task<bool> approving = self->services_.approveBatchPhotos();
    const bool approved = co_await std::move(approving);
    if (!approved || !self->sameEntryContext(*entry)) co_return;
  }
  // Filtered a second time because the project may have changed during the approval wait; this
  // copy is what the screen receives.
  Json photos = selection.filter(field(host.project(), "slides"));
  if (arr(photos).size() != selection.ids().size()) {
    host.notice(QString::fromUtf8(kSelectedPhotosChanged));
    co_return;
  }
  if (!host.mounted() || !self->sameEntryContext(*entry)) co_return;
  entry->selection = selection;
  Task<> showing = show(self, entry, std::move(photos));
  co_await std::move(showing);
}

namespace {

// The screen with the account's layout setting, the creation step labels and the home's toast.
std::shared_ptr<QObject> makeOverlayKorvel(std::shared_ptr<OverlayKorvelOpening> self, OverlayKorvelInputs inputs,
                                           std::function<void(OverlayKorvelToast)> toast,
                                           std::weak_ptr<ReviewActionsHost> host) {
  std::shared_ptr<ProductFirstLayoutSetting> layout = ProductFirstLayoutSetting::current();
  OverlayKorvelServices services;
  services.productFirst = [layout] { return layout && layout->value(); };
  services.stepLabels = [](bool productFirst) { return creationScreenLabels(productFirst); };
  // Title "Saved" with detail "2 photos" becomes "Saved · 2 photos". The weak pointer drops toasts
  // that arrive after the host is gone.
  services.toast = toast ? std::move(toast) : [host](OverlayKorvelToast t) {
    if (auto held = host.lock()) held->notice(t.detail.isEmpty() ? t.title : t.title + QStringLiteral(" · ") + t.detail);
  };
  auto screen = std::make_shared<OverlayKorvel>(std::move(inputs), std::move(services));
  if (layout) {
    // The screen is the connection's context object, so Qt drops the connection when the screen is
    // destroyed and raw is not used afterwards. Capturing the shared pointer instead would let the
    // setting keep the screen alive.
    QObject::connect(layout.get(), &ProductFirstLayoutSetting::changed, screen.get(),
                     [raw = screen.get()] { raw->layoutSettingChanged(); });
  }
  (void)self;
  return screen;
}

}  // namespace

Task<> OverlayKorvelOpening::show(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry, Json photos) {
  ReviewActionsHost& host = *self->host_;
  std::shared_ptr<KorvelApi> api = host.api();
  OverlayDraftTransport transport;
  transport.post = [api](std::string path, Json body) { return api->post(std::move(path), std::move(body)); };
  transport.handlesLocally = [api](const std::string& path) { return api->handlesLocally(path); };
  entry->writer = std::make_shared<OverlayDraftWriter>(std::move(transport), entry->projectId);

  std::weak_ptr<KorvelApi> weakApi = api;
  ExportPreparer::Eligible eligible = [weakApi](const Json&) {
    auto api = weakApi.lock();
    return api && mayPrepareExports(*api);
  };
  ExportPreparer::Render render = [weakApi](Json slide) {
    auto api = weakApi.lock();
    ExportAssetReader read = [api](std::string asset) { return api->imageBytes("/" + asset); };
    return renderExportSlide(std::move(slide), read, true);
  };
  ExportPreparer::CacheScope scope = [weakApi] {
    auto api = weakApi.lock();
    return api ? api->imageCacheScope() : std::string();
  };
  entry->preparer = ExportPreparer::create(eligible, entry->projectId, render, scope, self->services_.preparerFolder);

  // co_await is not allowed inside a catch handler, so a failure is carried past the block, the
  // preparer is disposed, and only then is it rethrown.
  std::exception_ptr failure;
  try {
    OverlayKorvelInputs inputs;
    inputs.slides = std::move(photos);
    inputs.projectId = entry->projectId;
    inputs.projectHomeLabel = projectHomeLabel(host.project());
    inputs.overlayTasks = host.overlayTasks();
    inputs.exportPreparer = entry->preparer;
    std::weak_ptr<ReviewActionsHost> weakHost = self->host_;
    inputs.photoBuilder = [weakHost](const std::string& asset) {
      auto host = weakHost.lock();
      return host ? host->photoView(asset) : QString();
    };
    inputs.refreshSlides = [self, entry] { return reload(self, entry); };
    inputs.saveDrafts = [self, entry](Json drafts) { return saveDrafts(self, entry, std::move(drafts)); };
    inputs.editPhoto = [self, entry](Json slide, Json layers) {
      return editPhoto(self, entry, std::move(slide), std::move(layers));
    };
    inputs.exportImages = [self, entry] { return exportFromScreen(self, entry); };
    inputs.openPostText = [self, entry] { return postText(self, entry); };
    std::shared_ptr<QObject> model = self->services_.makeScreen ? self->services_.makeScreen(std::move(inputs))
                                                                : makeOverlayKorvel(self, std::move(inputs), self->services_.toast, self->host_);
    ExportRouteRequest request;
    request.kind = ExportRouteKind::creationPageFade;
    request.component = self->services_.screenComponent;
    request.model = model;
    request.collectFirst = true;
    std::shared_ptr<ExportRoute> route = host.navigator()->push(std::move(request));
    Task<> popped = route->completed();
    co_await std::move(popped);
  } catch (...) {
    failure = std::current_exception();
  }
  Task<> disposing = entry->preparer->dispose();
  co_await std::move(disposing);
  if (failure) std::rethrow_exception(failure);
}

// The reply goes into the host only while the same project is open, so a user who has moved on
// does not have their project overwritten. The screen gets its photos from the reply in either
// case.
Task<Json> OverlayKorvelOpening::reload(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry) {
  ReviewActionsHost& host = *self->host_;
  auto api = host.api();
  Task<Json> reading = api->get(korvelPath({"projects", entry->projectId}));
  Json reply = co_await std::move(reading);
  if (host.mounted() && text(host.project(), "id") == entry->projectId) {
    host.replaceProject(reply);
    host.recordProjectMilestones(reply);
  }
  Json kept = entry->selection->filter(field(reply, "slides"));
  co_return kept;
}

// The sync request is made whether or not the host still shows this project, since the save has
// finished by then. A failed save throws past all of this.
Task<Json> OverlayKorvelOpening::saveDrafts(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry,
                                            Json drafts) {
  ReviewActionsHost& host = *self->host_;
  Task<Json> saving = entry->writer->save(std::move(drafts));
  Json reply = co_await std::move(saving);
  if (host.mounted() && text(host.project(), "id") == entry->projectId) {
    host.replaceProject(reply);
    host.recordProjectMilestones(reply);
  }
  host.requestNetworkSync();
  Json kept = entry->selection->filter(field(reply, "slides"));
  co_return kept;
}

// Stops are thrown here rather than passed over, so the calling screen learns that the export
// failed. The project is read again first so that the export works on current slides.
Task<> OverlayKorvelOpening::exportFromScreen(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry) {
  ReviewActionsHost& host = *self->host_;
  if (host.busy()) throw ApiException(kExportWaitForAction);
  auto api = host.api();
  Task<Json> reading = api->get(korvelPath({"projects", entry->projectId}));
  Json reply = co_await std::move(reading);
  if (!host.mounted() || text(host.project(), "id") != entry->projectId) throw ApiException(kExportProjectChanged);
  host.replaceProject(reply);
  host.recordProjectMilestones(reply);
  // The fresh copy and its milestones take this turn, the home's busy state the next: together they
  // held it for 7-8 ms.
  Task<> turn = yieldToEventLoop();
  co_await std::move(turn);
  if (!host.mounted() || text(host.project(), "id") != entry->projectId) throw ApiException(kExportProjectChanged);
  ExportOptions options;
  options.selection = entry->selection;
  options.preparedExports = entry->preparer;
  Task<bool> exporting = self->exporter_->export_(std::move(options));
  const bool ran = co_await std::move(exporting);
  // An export that did not run is no success.
  if (!ran) throw ApiException(kExportWaitForAction);
  // export_ can return true and still have left an error on the host; it is turned into an
  // exception here.
  const QString error = host.visibleError();
  if (!error.isEmpty()) throw ApiException(error.toStdString());
}

Task<> OverlayKorvelOpening::editPhoto(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry,
                                       Json slide, Json layers) {
  EditOptions options;
  options.fromPhotoReview = true;
  options.selection = entry->selection;
  // An empty list is left out: editorFor takes any suggestion it is given, even an empty one, over
  // the saved draft, so passing it would hide that draft.
  if (layers.is_array() && !layers.empty()) options.suggestedLayers = std::move(layers);
  Task<> editing = self->editing_->editPhotoText(std::move(slide), std::move(options));
  co_await std::move(editing);
}

Task<> OverlayKorvelOpening::postText(std::shared_ptr<OverlayKorvelOpening> self, std::shared_ptr<Entry> entry) {
  Task<> copying = self->postText_->copyPostText(*entry->selection);
  co_await std::move(copying);
}

}  // namespace korvel
