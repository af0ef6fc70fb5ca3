/*
 * Runs the home's reference steps as coroutines. A public method first checks that there is
 * something to edit, then a static coroutine asks one screen for an answer, and for an open
 * project the server work runs inside the host's action. The coroutines take `self` together with
 * a shared `alive` flag, because the steps object may be gone when an awaited call resumes; after
 * such a wait the flag is read before `self` is touched. A reply replaces the open project only
 * while that project is still the one the request was made for.
 */
#include "creation/reference_steps.h"

#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "base/text_units.h"
#include "creation/creation_draft.h"
#include "creation/creation_host.h"
#include "creation/reference_selection_sheet.h"
#include "views/live_progress.h"

namespace korvel {

namespace {

std::string projectId(const Json& project) { return textForm(field(project, "id")); }

std::string analysisStatus(const Json& project) { return text(field(project, "reference_analysis"), "status"); }

// The analysis error when the check failed on the server, else `saved`.
QString outcomeNotice(const Json& project, const QString& saved) {
  const Json& analysis = field(project, "reference_analysis");
  // A failed check arrives as an ordinary project record, not as an exception, so it has to be
  // read from the status here; otherwise the user would be told that the save went through.
  if (text(analysis, "status") == "failed") return qtext(text(analysis, "error"));
  return saved;
}

// Lets the public methods, which are not coroutines themselves, return a task when there is
// nothing to do.
Task<> nothing() { co_return; }

// A reply that is no project record fails the step; the open project stays as it was.
constexpr const char* kUnreadableProject =
    "The korvel returned an unreadable project. Reopen it to check its references.";

}  // namespace

// Falls back to a newly created client when no factory was attached or the factory returned null.
std::shared_ptr<KorvelApi> ReferenceSteps::api() const {
  auto held = api_ ? api_() : nullptr;
  return held ? held : KorvelApi::create();
}

// Compares ids, not records, because the open record may have been replaced by a newer copy of the
// same project. False once the host is unmounted or no project is open.
bool ReferenceSteps::sameProject(const std::string& id) const {
  const Json& open = host_->setup().project;
  return host_->mounted() && open.is_object() && projectId(open) == id;
}

void ReferenceSteps::replaceProject(Json record) {
  if (!host_->mounted()) return;
  // A finished check is a milestone; the library may tell the home of it only at its next read.
  host_->recordProjectMilestones(record);
  // The record is moved away here, so the milestones must be taken from it before this step.
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) { s.project = std::move(record); });
}

Task<Json> ReferenceSteps::analyze(std::shared_ptr<KorvelApi> api, std::string id, std::string requestId) {
  // The request is handed over as a function that makes it. It holds its own copies of both ids,
  // so it does not depend on this frame, and each call sends the same request id.
  std::function<Task<Json>()> check = [api, id, requestId]() -> Task<Json> {
    return api->post(korvelPath({"projects", id, "references", "analyze"}), Json{{"request_id", requestId}});
  };
  auto following = LiveSlideshowProgress::instance().followPlanning<Json>(std::move(check), true);
  Json reply = co_await std::move(following);
  co_return reply;
}

Task<> ReferenceSteps::manageReferencePhotos() {
  if (!host_ || !host_->setup().project.is_object()) return nothing();
  return manage(this, alive_);
}

Task<> ReferenceSteps::manage(ReferenceSteps* self, std::shared_ptr<bool> alive) {
  // The copy is taken before the sheet opens and also supplies the expected lists sent with the
  // save, so those describe the state the user chose from even if the open project changes
  // meanwhile.
  Json copy = self->host_->setup().project;
  if (!self->screens_) co_return;
  auto choosing = self->screens_->selectReferences(copy);
  const std::optional<QStringList> keys = co_await std::move(choosing);
  // No keys means closed without saving. An empty list is still an answer and goes on to be saved.
  if (!*alive || !keys || !self->sameProject(projectId(copy))) co_return;
  // The lambda only starts the coroutine and passes its captures by value, so the running save
  // owns its data and does not rely on the closure staying alive.
  std::function<Task<>()> body = [self, alive, copy, keys = *keys]() { return saveSelection(self, alive, copy, keys); };
  auto acting = self->host_->action(sheet_text::kSavingLabel, std::move(body));
  co_await std::move(acting);
}

Task<> ReferenceSteps::saveSelection(ReferenceSteps* self, std::shared_ptr<bool> alive, Json copy, QStringList keys) {
  Json inputs = Json::array();
  for (const QString& key : keys) inputs.push_back(utf8(key));
  Json expectedPaths = arr(field(copy, "references"));
  const Json& candidates = arr(field(copy, "reference_candidates"));
  Json expectedCandidates = Json::array();
  // With an empty candidate list the paths come from `reference_views` instead: no candidates and
  // views at a.png and b.png give ["a.png", "b.png"].
  for (const Json& entry : candidates.empty() ? arr(field(copy, "reference_views")) : candidates)
    expectedCandidates.push_back(text(entry, "path"));
  auto api = self->api();
  const std::string id = projectId(copy);
  auto posting = api->post(korvelPath({"projects", id, "references", "selection"}),
                           Json{{"inputs", std::move(inputs)},
                                {"expected_reference_paths", std::move(expectedPaths)},
                                {"expected_reference_candidates", std::move(expectedCandidates)}});
  Json reply = co_await std::move(posting);
  if (!*alive) co_return;
  // Only a pending status starts the check. Its reply then takes the place of the first one, so
  // the steps below judge the latest record.
  if (analysisStatus(reply) == "pending") {
    const std::string requestId = utf8(self->host_->newId());
    auto checking = analyze(api, projectId(reply), requestId);
    reply = co_await std::move(checking);
    if (!*alive) co_return;
  }
  if (!reply.is_object()) throw ApiException(kUnreadableProject);
  // Passed as a copy, because the notice still reads the reply afterwards.
  if (self->sameProject(id)) self->replaceProject(reply);
  // Needs only a mounted host: if another project was opened meanwhile, the record is not put in
  // place but the outcome is still told.
  if (self->host_->mounted()) self->host_->notice(outcomeNotice(reply, sheet_text::kSaved));
}

Task<> ReferenceSteps::editReferenceViews(bool forProject) {
  if (!host_) return nothing();
  if (forProject ? !host_->setup().project.is_object() : !host_->setup().product.is_object()) return nothing();
  return views(this, alive_, forProject);
}

Task<> ReferenceSteps::views(ReferenceSteps* self, std::shared_ptr<bool> alive, bool forProject) {
  const CreationSetup& setup = self->host_->setup();
  // The id is copied out before the dialog opens, since `setup` may describe another project by
  // the time it answers.
  const std::string id = forProject ? projectId(setup.project) : std::string();
  ReferenceViewsInputs inputs =
      forProject ? referenceViewsOfProject(setup.project) : referenceViewsOfSetup(setup.autoReferenceViews);
  if (!self->screens_) co_return;
  auto asking = self->screens_->referenceViews(std::move(inputs));
  const std::optional<ReferenceViewsAnswer> answer = co_await std::move(asking);
  if (!*alive || !answer || !self->host_->mounted()) co_return;
  if (forProject) {
    // The dialog was for this project; another one opened meanwhile takes nothing of it.
    if (!self->sameProject(id)) co_return;
    const bool useMain = *answer == ReferenceViewsAnswer::useMain;
    std::function<Task<>()> body = [self, alive, id, useMain]() {
      return useMain ? useMainPhoto(self, alive, id) : saveAutomaticViews(self, alive, id);
    };
    auto acting = self->host_->action(useMain ? views_text::kUsingMainLabel : views_text::kSavingLabel, std::move(body));
    co_await std::move(acting);
    co_return;
  }
  // The setup: automatic views without supporting views, and the product step to confirm again.
  self->host_->changeState([](CreationSetup& s, CreationHomeFields&) {
    s.supportingViews = Json::array();
    s.autoReferenceViews = true;
    s.confirmed = false;
  });
  // No request is sent for the setup. The choice stays in the host's state and goes to the draft
  // only in the product-first layout or when a workflow draft is kept, after the state has
  // changed.
  if (self->draft_ && (self->host_->productFirstLayout() || self->host_->setup().workflowDraftKept))
    self->draft_->saveDraft();
}

// No check follows, whatever status the reply carries, so the notice is a fixed sentence.
Task<> ReferenceSteps::useMainPhoto(ReferenceSteps* self, std::shared_ptr<bool> alive, std::string id) {
  auto api = self->api();
  auto posting = api->post(korvelPath({"projects", id, "references", "use-main"}), Json::object());
  Json reply = co_await std::move(posting);
  if (!*alive) co_return;
  if (!reply.is_object()) throw ApiException(kUnreadableProject);
  if (self->sameProject(id)) self->replaceProject(std::move(reply));
  if (self->host_->mounted()) self->host_->notice(views_text::kMainSelected);
}

Task<> ReferenceSteps::saveAutomaticViews(ReferenceSteps* self, std::shared_ptr<bool> alive, std::string id) {
  auto api = self->api();
  auto patching = api->patch(korvelPath({"projects", id}), Json{{"auto_reference_views", true}});
  Json reply = co_await std::move(patching);
  if (!*alive) co_return;
  // Any status but complete starts a check, including failed or a missing one, which lets a retry
  // from the dialog run again. `saveSelection` does so only for pending.
  if (analysisStatus(reply) != "complete") {
    const std::string requestId = utf8(self->host_->newId());
    auto checking = analyze(api, projectId(reply), requestId);
    reply = co_await std::move(checking);
    if (!*alive) co_return;
  }
  if (!reply.is_object()) throw ApiException(kUnreadableProject);
  if (self->sameProject(id)) self->replaceProject(reply);
  if (self->host_->mounted()) self->host_->notice(outcomeNotice(reply, views_text::kViewsSaved));
}

Task<> ReferenceSteps::editProductFacts() {
  if (!host_ || !host_->setup().project.is_object()) return nothing();
  return facts(this, alive_);
}

Task<> ReferenceSteps::facts(ReferenceSteps* self, std::shared_ptr<bool> alive) {
  const Json& project = self->host_->setup().project;
  const std::string id = projectId(project);
  // Shared with the editor, which writes the field's text into it while this coroutine waits. The
  // local name hides the `text` function, hence the qualified call.
  auto text = std::make_shared<QString>(qtext(korvel::text(project, "product_facts")));
  if (!self->screens_) co_return;
  auto asking = self->screens_->productFacts(text);
  const std::optional<bool> saved = co_await std::move(asking);
  // Cancelled (false) and closed otherwise (none) both differ from true and end here.
  if (!*alive || saved != true || !self->host_->mounted()) co_return;
  // Cut first, trimmed second, so spaces at the start count towards the limit: 2,005 characters
  // beginning with 10 spaces become 2,000, then 1,990. An empty result is still sent.
  const QString trimmed = limitProductFacts(*text).trimmed();
  std::function<Task<>()> body = [self, alive, id, trimmed]() { return saveFacts(self, alive, id, trimmed); };
  auto acting = self->host_->action(views_text::kSavingLabel, std::move(body));
  co_await std::move(acting);
}

// Starts no reference check and shows no notice of its own; success only replaces the open record.
Task<> ReferenceSteps::saveFacts(ReferenceSteps* self, std::shared_ptr<bool> alive, std::string id, QString text) {
  auto api = self->api();
  auto patching = api->patch(korvelPath({"projects", id}), Json{{"product_facts", utf8(text)}});
  Json reply = co_await std::move(patching);
  if (!*alive) co_return;
  if (!reply.is_object()) throw ApiException(kUnreadableProject);
  if (self->sameProject(id)) self->replaceProject(std::move(reply));
}

}  // namespace korvel
