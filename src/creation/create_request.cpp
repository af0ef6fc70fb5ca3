/*
 * Turns the creation setup into create, batch, planning, own-photo and image requests, and writes
 * the replies back into the host's state. Plain functions build the bodies and settle the request
 * id; the coroutine methods send them through the port and the ledger. The entry methods wrap
 * their steps in the host's action or hold a flag of their own. The setup can change during any
 * co_await, so steps copy values beforehand and check mounting, connection or project identity
 * again afterwards. Ids for creating and generating are in the state before sending, so a repeated
 * attempt can carry the same id.
 */
#include "creation/create_request.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "creation/creation_draft.h"
#include "creation/creation_starts.h"
#include "creation/generation_submissions.h"
#include "creation/scene_table.h"
#include "device_backend/shot_lookups.h"
#include "views/live_progress.h"

namespace korvel {

namespace {

[[noreturn]] void fail(const QString& text) { throw ApiException(utf8(text)); }

const QString kBatchModeKey = QStringLiteral("draft_batch_mode");

// The store is taken by value, so the coroutine shares ownership of it until the write has
// finished. Without a store the mode simply isn't remembered.
Task<> storeBatchMode(std::shared_ptr<PreferenceStore> store, bool on) {
  if (!store) co_return;
  auto writing = store->setBool(kBatchModeKey, on);
  co_await std::move(writing);
}


// The demo makes a photo at once, so its review would show no step between the request and the
// new photo: say what came of the request. A product with one sample photo gets that photo again.
std::optional<QString> demoGenerationNotice(const Json& before, const Json& after, const std::vector<std::string>& ids) {
  // Only a demo reply to a request for exactly one slide gets a notice. The slide must be in both
  // projects and be complete with an asset afterwards; then its asset before and after decides the
  // wording: none before, a different one, or the same one.
  if (field(after, "demo") != Json(true) || ids.size() != 1) return std::nullopt;
  const auto slideOf = [&](const Json& project) -> const Json* {
    for (const Json& slide : arr(field(project, "slides")))
      if (textForm(field(slide, "id")) == ids.front()) return &slide;
    return nullptr;
  };
  const Json* was = slideOf(before);
  const Json* now = slideOf(after);
  if (!was || !now || text(*now, "status") != "complete" || text(*now, "asset").empty()) return std::nullopt;
  if (text(*was, "asset").empty()) return QStringLiteral("Demo photo made from a sample of this product.");
  if (text(*was, "asset") != text(*now, "asset"))
    return QStringLiteral("Demo photo made again from another sample of this product. The earlier photo is kept in "
                          "its versions.");
  return QStringLiteral("The demo has one sample photo of this product, so the photo made again looks the same. The "
                        "earlier photo is kept in its versions.");
}

}  // namespace

// A custom scene gives the user's own trimmed text, which may be empty; a preset gives its label.
// Create, batch and own-photo bodies all use this, so they name the scene alike.
QString requestSceneLabel(const CreationSetup& s) {
  return s.scene == kCustomScene ? s.customScene.trimmed() : sceneLabel(s.scene);
}

Json createBody(const CreationSetup& s, bool compositionV2) {
  Json b = Json::object();
  if (compositionV2) b["callout_composition_version"] = 2;
  b["image_provider"] = utf8(s.imageProvider);
  b["product_id"] = field(s.product, "id");  // text or number, as the product has it
  b["variant_id"] = s.variant ? utf8(*s.variant) : std::string();
  b["auto_reference_views"] = true;
  // Automatic scenarios are off for demo products, and createSteps likewise stops before planning
  // when the reply is a demo project.
  b["auto_scenarios"] = !truth(s.product, "demo");
  b["scene"] = utf8(requestSceneLabel(s));
  b["scene_constraints"] = utf8(s.sceneConstraints.trimmed());
  b["style"] = utf8(s.style);
  b["scene_first"] = false;
  b["allow_hands"] = s.allowHands;
  b["shots"] = s.shots;
  return b;
}

// Takes the shared fields from createBody, so a value changed there reaches batches too, but a key
// added there must also be listed in the loop below. The request id is the setup's createId as it
// stands; batchSteps replaces it once the batch has been added.
Json batchBody(const CreationSetup& s, bool compositionV2) {
  const Json create = createBody(s, false);
  Json b = Json::object();
  if (compositionV2) b["callout_composition_version"] = 2;
  b["request_id"] = utf8(s.createId);
  b["product_id"] = create["product_id"];
  b["variant_id"] = create["variant_id"];
  b["batch_mode"] = true;
  b["auto_caption"] = true;
  for (const char* key : {"image_provider", "auto_reference_views", "auto_scenarios", "scene", "scene_constraints",
                          "style", "scene_first", "allow_hands", "shots"})
    b[key] = create[key];
  return b;
}

QString batchDialogText(const CreationSetup& s, const Json& body) {
  const QString count = QString::number(s.count);
  const QString cost =
      truth(s.product, "demo")
          ? QStringLiteral("This demo uses free local illustrations.")
          : QStringLiteral("This authorizes reference inspection, one shot-planning request and up to ") + count +
                QStringLiteral(" image requests with ") + s.imageProvider +
                QStringLiteral(", then one title-and-description request when the photos finish. Your project "
                               "request limit still applies.");
  // The scene comes from the body rather than the setup, so the dialog names exactly what will be
  // sent.
  return qtext(textForm(field(s.product, "title"))) + QStringLiteral("\n") + count + QStringLiteral(" photos · ") +
         qtext(text(body, "scene")) + QStringLiteral("\n\n") + cost +
         QStringLiteral("\n\nYou can prepare another slideshow while this one runs. Review the finished images before "
                        "choosing to plan text & arrows. On-screen text is not requested automatically.");
}

// The body's keys are written after the id, so a request_id inside the body would win. Those made
// by createBody have none.
Json createRequest(const Json& body, const QString& requestId) {
  Json r = Json::object();
  r["request_id"] = utf8(requestId);
  for (auto it = body.begin(); it != body.end(); ++it) r[it.key()] = it.value();
  return r;
}

Json ownPhotoSetup(const CreationSetup& s) {
  Json m = Json::object();
  if (s.creatingBatch) m["batch_mode"] = true;
  m["product_id"] = field(s.product, "id");
  m["variant_id"] = s.variant ? utf8(*s.variant) : std::string();
  m["scene"] = utf8(requestSceneLabel(s));
  m["scene_constraints"] = utf8(s.sceneConstraints.trimmed());
  m["style"] = utf8(s.style);
  return m;
}

// Decides whether this attempt repeats the last one. The scope is the body's JSON text: if it
// equals the saved scope and an id exists, that id is reused; otherwise newId supplies one.
// Changing only the style, for example, changes the scope and so the id.
ProjectCreation captureProjectCreation(const Json& body, const std::optional<QString>& createId,
                                       const std::optional<QString>& createScope,
                                       const std::function<QString()>& newId) {
  Json send = body;
  if (createScope) {
    const auto decoded = parseJson(utf8(*createScope));
    if (decoded && decoded->is_object()) {
      const Json& version = field(*decoded, "callout_composition_version");
      // A saved body without a version counts as 1, and a version that isn't a number becomes -1
      // and is not accepted below.
      const std::int64_t v = version.is_null() ? 1 : (version.is_number() ? integer(*decoded, "callout_composition_version", -1) : -1);
      if (v == 1 || v == 2) {
        Json earlier = *decoded;
        Json now = body;
        earlier.erase("callout_composition_version");
        now.erase("callout_composition_version");
        // When only the composition version differs, the saved body is sent again. With a saved
        // body lacking a version and a new one at 2, the earlier body goes out, its scope still
        // matches and the id stays. Sending the new body would change the scope and start a second
        // creation.
        if (orderedJsonText(earlier) == orderedJsonText(now)) send = *decoded;
      }
    }
  }
  ProjectCreation c;
  c.scope = qtext(orderedJsonText(send));
  c.requestId = createId.value_or(QString());
  if (!createScope || *createScope != c.scope || c.requestId.isEmpty()) c.requestId = newId();
  c.body = std::move(send);
  return c;
}

// Throws when the connection is no longer the noted one, which ends the calling steps before their
// next request. Call it after the awaits that precede a send, since the connection may change
// during them.
void CreationRequests::verifyConnection(const ConnectionTriple& noted) const {
  if (port_->connection() != noted) fail(kConnectionChangedText);
}

// A batch goes straight to submitBatch because it must ask the user first; its host action starts
// only after the answer.
Task<> CreationRequests::createProject() {
  if (host_->setup().creatingBatch) return submitBatch();
  return host_->action(QStringLiteral("Saving project and preparing shots…"), [this] { return createSteps(); });
}

// Returns a task that is already without work when neither the product-first layout nor a kept
// workflow draft calls for a write, so callers can await it either way.
Task<> CreationRequests::persistDraftBeforeCreate() {
  if (!host_->productFirstLayout() && !host_->setup().workflowDraftKept) return []() -> Task<> { co_return; }();
  return draft_->writeWorkflowDraft(draft_->snapshot());
}

Task<> CreationRequests::createSteps() {
  const CreationSetup& s = host_->setup();
  if (s.product.is_null()) co_return;
  const Json body = createBody(s, port_->compositionV2());
  const std::optional<QString> id = s.createId.isEmpty() ? std::nullopt : std::optional<QString>(s.createId);
  ProjectCreation c = captureProjectCreation(body, id, s.createScope, [this] { return host_->newId(); });
  // Scope and id enter the state before the draft is written and the request sent. If the reply is
  // lost, the next attempt finds both and captureProjectCreation can give the same id again.
  host_->changeState([&c](CreationSetup& st, CreationHomeFields&) {
    st.createScope = c.scope;
    st.createId = c.requestId;
  });
  const ConnectionTriple noted = port_->connection();
  auto persisting = persistDraftBeforeCreate();
  co_await std::move(persisting);
  if (!host_->mounted()) co_return;
  auto checking = port_->ensureCompositionSupport(c.body);
  co_await std::move(checking);
  if (!host_->mounted()) co_return;
  // Checked after the last await before the post, so a project prepared on one connection isn't
  // sent over another.
  verifyConnection(noted);
  auto posting = port_->post("/projects", createRequest(c.body, c.requestId));
  Json reply = co_await std::move(posting);
  if (!reply.is_object()) fail(kReplyNotMapText);
  if (!host_->mounted()) co_return;
  host_->changeState([&reply](CreationSetup& st, CreationHomeFields&) {
    st.project = reply;
    st.stage = kReviewStage;
    st.imageRequestId.reset();
  });
  port_->recordProjectMilestones(reply);
  if (truth(reply, "demo")) {
    host_->notice(kDemoSavedText);
    co_return;
  }
  // Calls the planning steps directly, because createSteps already runs inside a host action and
  // planScenarios would open another.
  auto planning = planSavedProject(false);
  co_await std::move(planning);
}

Task<> CreationRequests::planScenarios(bool force) {
  return host_->action(QStringLiteral("Planning product shots…"), [this, force] { return planSavedProject(force); });
}

// Plans the shots of the project open at the start. Its id is noted first, and replies are stored
// only while that project is still open; otherwise they are dropped without an error. A failure is
// held until the project has been read again and shotPlanning cleared, then rethrown to the
// caller.
Task<> CreationRequests::planSavedProject(bool force) {
  if (!host_->setup().project.is_object()) co_return;
  const std::string id = textForm(field(host_->setup().project, "id"));
  const auto sameProject = [this, id] {
    return host_->mounted() && host_->setup().project.is_object() &&
           textForm(field(host_->setup().project, "id")) == id;
  };
  if (host_->mounted()) host_->changeState([](CreationSetup& st, CreationHomeFields&) { st.shotPlanning = true; });
  std::exception_ptr failure;
  try {
    const std::string path = korvelPath({"projects", id, "scenarios", "plan"});
    // The request id is fixed before the call is wrapped, so invoking the wrapped call again would
    // send the same request.
    const Json request{{"request_id", utf8(host_->newId())}, {"force", force}};
    CreationRequestsPort* port = port_;
    std::function<Task<Json>()> call = [port, path, request] { return port->post(path, request); };
    auto planning = LiveSlideshowProgress::instance().followPlanning<Json>(std::move(call));
    Json reply = co_await std::move(planning);
    if (sameProject()) {
      if (!reply.is_object()) fail(kReplyNotMapText);
      // Stored before the status is looked at, so a failed plan is visible in the project too. The
      // failure raised below lands in this function's own catch and also leads to the re-read.
      host_->changeState([&reply](CreationSetup& st, CreationHomeFields&) { st.project = reply; });
      const Json& plan = field(reply, "scenario_plan");
      const std::string status = text(plan, "status");
      if (status == "failed") {
        const std::string error = text(plan, "error");
        fail(error.empty() ? kPlanNeedsAttentionText : qtext(error));
      }
      if (status == "complete") host_->notice(kPlanReadyText);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The re-read stands outside the handler because C++ doesn't allow co_await inside a catch
  // block; the exception_ptr carries the failure past it.
  if (failure) {
    try {
      auto reading = host_->get(korvelPath({"projects", id}));
      Json fresh = co_await std::move(reading);
      if (sameProject() && fresh.is_object())
        host_->changeState([&fresh](CreationSetup& st, CreationHomeFields&) { st.project = fresh; });
    } catch (...) {
      // The re-read is best effort; the planning failure is what the user sees.
    }
  }
  if (host_->mounted()) host_->changeState([](CreationSetup& st, CreationHomeFields&) { st.shotPlanning = false; });
  if (failure) std::rethrow_exception(failure);
}

// Imports the user's photos as a new project for the confirmed product. It shows its failures as a
// notice instead of rethrowing, and uses importingOwnPhotos rather than a host action to turn away
// a second start.
Task<> CreationRequests::useOwnPhotos() {
  const CreationSetup& s = host_->setup();
  const CreationHomeFields h = host_->home();
  if (h.busy || h.importingOwnPhotos || s.product.is_null() || !s.confirmed || s.stage != kPlanStage) co_return;
  host_->changeState([](CreationSetup&, CreationHomeFields& f) { f.importingOwnPhotos = true; });
  // Copied because the setup is a live reference, and the check below must compare the later
  // product and variant with those chosen at the start.
  const Json product = s.product;
  const std::optional<QString> variant = s.variant;
  const OwnPhotoIdentity noted = port_->ownPhotoIdentity();
  const Json productId = field(product, "id");
  const std::shared_ptr<bool> alive = alive_;
  // Tells whether the import still belongs to the screen that began it: same stage, product,
  // variant and identity, no project opened and no dashboard. The shared alive flag is tested
  // first, since this may already be gone when the import calls it.
  std::function<bool()> unchanged = [this, alive, productId, variant, noted] {
    if (!*alive || !host_->mounted()) return false;
    const CreationSetup& st = host_->setup();
    return st.stage == kPlanStage && !host_->home().place.dashboard && st.project.is_null() &&
           field(st.product, "id") == productId && st.variant == variant && port_->ownPhotoIdentity() == noted;
  };
  std::exception_ptr failure;
  try {
    auto importing = port_->importOwnPhotos(product, ownPhotoSetup(s), unchanged);
    std::optional<Json> created = co_await std::move(importing);
    if (!*alive) co_return;
    // The check runs again after the import, so a project that arrives once the user has moved on
    // doesn't replace what is open.
    if (created && created->is_object() && unchanged()) {
      host_->changeState([&created](CreationSetup& st, CreationHomeFields& f) {
        st.project = *created;
        st.stage = kReviewStage;
        st.imageRequestId.reset();
        st.creatingBatch = false;
        f.error.clear();
      });
      auto storing = storeBatchMode(host_->preferences(), false);
      co_await std::move(storing);
      port_->recordProjectMilestones(*created);
      draft_->saveDraft();
      port_->requestNetworkSync();
      host_->notice(kOwnPhotosSavedText);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure && host_->mounted()) host_->notice(failureText(failure, QStringLiteral("Something went wrong.")));
  host_->changeState([](CreationSetup&, CreationHomeFields& f) { f.importingOwnPhotos = false; });
}

Task<> CreationRequests::queue(std::vector<std::string> slideIds, std::optional<Json> correction,
                               std::optional<QString> productFacts) {
  return host_->action(QStringLiteral("Starting image generation…"),
                       [this, slideIds = std::move(slideIds), correction = std::move(correction),
                        productFacts = std::move(productFacts)] { return queueSteps(slideIds, correction, productFacts); });
}

// Sends one image request for the given slides. The arguments are taken by value, so they live in
// the coroutine and stay valid across the await.
Task<> CreationRequests::queueSteps(std::vector<std::string> slideIds, std::optional<Json> correction,
                                    std::optional<QString> productFacts) {
  const CreationSetup& s = host_->setup();
  if (!s.project.is_object()) co_return;
  const Json projectId = field(s.project, "id");
  Json ids = Json::array();
  for (const auto& slide : slideIds) ids.push_back(slide);
  // The scope identifies what is being asked for. Absent correction and facts are written as null
  // to keep their positions, as in [project, provider, ["s1","s2"], null, null]. The slide order
  // counts, so the same slides in another order form a new scope.
  const Json scopeList = Json::array({projectId, "gemini", ids, correction ? *correction : Json(),
                                      productFacts ? Json(utf8(*productFacts)) : Json()});
  const QString scope = qtext(orderedJsonText(scopeList));
  if (s.imageRequestScope != scope)
    host_->changeState([&scope](CreationSetup& st, CreationHomeFields&) {
      st.imageRequestId.reset();
      st.imageRequestScope = scope;
    });
  // An id left from an unfinished attempt with the same scope is used again. It is cleared after a
  // stored reply, so deliberately making the same slides again gets a new id, while a retry after
  // an exception keeps the old one.
  if (!host_->setup().imageRequestId)
    host_->changeState([id = host_->newId()](CreationSetup& st, CreationHomeFields&) { st.imageRequestId = id; });
  Json body = Json::object();
  body["request_id"] = utf8(*host_->setup().imageRequestId);
  body["slide_ids"] = ids;
  if (correction) body["correction"] = *correction;
  if (productFacts) body["product_facts"] = utf8(*productFacts);
  GenerationSubmissions* ledger = port_->ledger();
  if (!ledger) fail(kLedgerUnreadableText);
  // A copy, because s refers to the live setup and its project is about to be replaced by the
  // reply.
  const Json before = s.project;
  auto submitting = ledger->submit(qtext(textForm(projectId)), body);
  Json reply = co_await std::move(submitting);
  if (!reply.is_object()) fail(kReplyNotMapText);
  if (!host_->mounted()) co_return;
  const std::optional<QString> notice = demoGenerationNotice(before, reply, slideIds);
  host_->changeState([&reply](CreationSetup& st, CreationHomeFields&) {
    st.project = reply;
    st.imageRequestId.reset();
  });
  if (notice) host_->notice(*notice);
}

Task<> CreationRequests::beginBatchCreation() {
  auto beginning = starts_->beginCreation(std::nullopt);
  co_await std::move(beginning);
  // Batch mode is set only if the new start really led to an empty setup. If the user ended up on
  // the dashboard or a project is open, nothing changes.
  if (!host_->mounted() || host_->home().place.dashboard || !host_->setup().project.is_null()) co_return;
  host_->changeState([](CreationSetup& st, CreationHomeFields&) { st.creatingBatch = true; });
  auto storing = storeBatchMode(host_->preferences(), true);
  co_await std::move(storing);
}

Task<> CreationRequests::submitBatch() {
  const CreationHomeFields h = host_->home();
  if (h.busy || h.submittingBatch || host_->setup().product.is_null()) co_return;
  // Covers the time the confirmation dialog is open, when no host action runs yet, so a second
  // press is ignored. The flag is cleared before any failure is rethrown.
  host_->changeState([](CreationSetup&, CreationHomeFields& f) { f.submittingBatch = true; });
  std::exception_ptr failure;
  try {
    auto confirming = confirmAndSubmitBatch();
    co_await std::move(confirming);
  } catch (...) {
    failure = std::current_exception();
  }
  host_->changeState([](CreationSetup&, CreationHomeFields& f) { f.submittingBatch = false; });
  if (failure) std::rethrow_exception(failure);
}

Task<> CreationRequests::confirmAndSubmitBatch() {
  const CreationSetup& s = host_->setup();
  if (host_->home().busy || s.product.is_null()) co_return;
  // Connection and body are taken before the question, so what is queued is what the dialog
  // described, even if the setup changes meanwhile.
  const ConnectionTriple noted = port_->connection();
  const Json body = batchBody(s, port_->compositionV2());
  const QString name = qtext(textForm(field(s.product, "title")));
  CreationQuestion question{QStringLiteral("Queue this slideshow?"), batchDialogText(s, body),
                            {QStringLiteral("Keep editing"), QStringLiteral("Queue photos")}, 1};
  auto asking = host_->ask(std::move(question));
  const std::optional<int> answer = co_await std::move(asking);
  // Only answer 1, "Queue photos", goes on; 0 or no answer leaves the setup as it was.
  if (answer != std::optional<int>(1) || !host_->mounted()) co_return;
  auto running = host_->action(QStringLiteral("Saving the batch setup…"),
                               [this, noted, body, name] { return batchSteps(noted, body, name); });
  co_await std::move(running);
}

Task<> CreationRequests::batchSteps(ConnectionTriple noted, Json body, QString name) {
  verifyConnection(noted);
  auto persisting = persistDraftBeforeCreate();
  co_await std::move(persisting);
  // The first check covers the time spent in the dialog, this one the draft write.
  verifyConnection(noted);
  auto adding = port_->addBatch(body, name);
  co_await std::move(adding);
  if (!host_->mounted()) co_return;
  auto storing = storeBatchMode(host_->preferences(), false);
  co_await std::move(storing);
  const bool productFirst = host_->productFirstLayout();
  // Empties the setup for the next slideshow and shows the dashboard's batch section. Count, style
  // and scene are not touched, so they carry over.
  host_->changeState([this, productFirst](CreationSetup& st, CreationHomeFields& f) {
    st.project = Json();
    st.product = Json();
    st.variant.reset();
    st.confirmed = false;
    st.started = false;
    st.workflowDraftKept = productFirst;
    st.fromSharedProduct = false;
    st.sceneChosen = false;
    st.sceneConstraints.clear();
    st.supportingViews = Json::array();
    st.autoReferenceViews = true;
    st.discoverSelection = Json();
    st.discoverResults = Json::array();
    st.searchText.clear();
    st.stage = productFirst ? kSearchStage : kSceneStage;
    f.place.dashboard = true;
    f.place.batchSection = true;
    st.creatingBatch = false;
    // batchBody sends createId unchanged, so the next slideshow needs a fresh one; keeping it
    // would repeat the id of the batch just added. The old scope goes with it.
    st.createId = host_->newId();
    st.createScope.reset();
  });
  if (!productFirst && !draft_->orderedPath()) {
    draft_->saveDraft();
  } else {
    auto writing = draft_->writeWorkflowDraft(draft_->snapshot());
    co_await std::move(writing);
  }
}

// Accepts 3 to 7. Choosing the current count returns early, since going on would replace the whole
// shot list with new ideas.
void CreationRequests::chooseCount(int count) {
  const CreationSetup& s = host_->setup();
  if (host_->home().busy || count == s.count || count < 3 || count > 7) return;
  const std::string label = utf8(sceneLabel(s.scene));  // "Custom" for the custom preset
  host_->changeState([count, label](CreationSetup& st, CreationHomeFields&) {
    st.count = count;
    st.shots = shotIdeas(count, label, st.allowHands);
  });
  draft_->saveDraft();
}

}  // namespace korvel
