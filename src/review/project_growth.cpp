/*
 * Grows a slideshow project in one of two ways: a fresh copy as a new project, or extra photos
 * planned for the open one. growProject asks through the host's dialog, checks the answer and
 * hands growthStep to the host as an action. That step sends the preparation request, follows it
 * until it is ready, puts the reply into the open project and then asks for the photos to be
 * generated. The GrowthRequest shared between calls carries the request id, so repeating an
 * unchanged ask after an error sends the same id. Because the user may leave or switch projects
 * during a wait, the project is checked again after the waits before it is changed.
 */
#include "review/project_growth.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "base/text_units.h"
#include "creation/photo_ideas.h"
#include "creation/scene_table.h"
#include "review/project_edits.h"

namespace korvel {

namespace {

bool freshCopyRecord(const Json& reply) {
  return reply.is_object() && field(reply, "id").is_string() && !text(reply, "id").empty() &&
         field(reply, "slides").is_array();
}

struct GrowthStep {
  std::string projectId;
  bool freshCopy = false;
  int count = 2;
  QString prompt;
  std::int64_t slideCount = 0;
};

Task<Json> preparationRequest(FollowUpHost* host, std::string path, Json body) {
  auto sending = host->send("POST", std::move(path), std::move(body));
  Json reply = co_await std::move(sending);
  co_return reply;
}

// The coroutine keeps its own copy of the ask and a share of the request, but only a raw pointer
// to the host, so the host must outlive the step.
Task<> growthStep(FollowUpHost* host, std::shared_ptr<GrowthRequest> growth, GrowthStep ask) {
  const std::string fingerprint = growthFingerprint(ask.projectId, ask.freshCopy, ask.count, ask.prompt);
  // A new id is made only when the ask differs from the last one or the last id was used up. After
  // an exception that left the id in place, the same project, count and prompt go out under the
  // old id.
  if (growth->fingerprint != fingerprint || !growth->id) {
    growth->fingerprint = fingerprint;
    growth->id = host->newId();
  }
  const std::string requestId = utf8(*growth->id);
  Json body{{"request_id", requestId}};
  if (!ask.freshCopy) {
    body["count"] = ask.count;
    body["prompt"] = utf8(ask.prompt);
  }
  const std::string path = korvelPath({"projects", ask.projectId, ask.freshCopy ? "regenerate-copy" : "additional-photos"});
  // The lambda is not a coroutine itself: it copies path and body into preparationRequest's frame,
  // so a started request does not depend on the lambda staying alive. Each call sends the same
  // request_id.
  std::function<Task<Json>()> request = [host, path, body] { return preparationRequest(host, path, body); };
  const bool freshCopy = ask.freshCopy;
  std::function<bool(const Json&)> ready = [freshCopy, requestId](const Json& reply) {
    if (!reply.is_object() || !field(reply, "id").is_string()) return false;
    // A fresh copy is ready once the reply has a string id, while additional photos wait until the
    // batch filed under this request id reads "complete".
    return freshCopy || text(field(field(reply, "additional_batches"), requestId), "status") == "complete";
  };
  auto preparing = host->followPreparation(host->project(), ask.freshCopy ? ask.slideCount : ask.count,
                                           ask.freshCopy ? "Prepare fresh slideshow" : "Plan additional photos",
                                           std::move(request), std::move(ready));
  Json reply = co_await std::move(preparing);
  // Leaving here keeps the id, so the same ask made later continues with the same request_id.
  if (!host->mounted() || textForm(field(host->project(), "id")) != ask.projectId) co_return;

  if (ask.freshCopy) {
    if (!freshCopyRecord(reply)) throw ApiException(utf8(kUnexpectedReply));
    host->replaceProject(reply);
  } else {
    auto applying = applyProjectReply(host, ask.projectId, reply);
    co_await std::move(applying);
    // From here on the batch is read from the host's record after the reply was applied, not from
    // the raw reply.
    reply = host->project();
  }
  host->clearGenerationRequestId();

  Json slideIds = Json::array();
  if (ask.freshCopy) {
    for (const Json& slide : arr(field(reply, "slides"))) slideIds.push_back(textForm(field(slide, "id")));
  } else {
    const Json& batch = field(field(reply, "additional_batches"), requestId);
    const std::string status = text(batch, "status");
    if (status != "complete") {
      // A failed batch gives up its id, so the next try plans under a new one. With any other
      // unfinished status the id stays and a repeat asks about the same batch.
      if (status == "failed") growth->id.reset();
      const std::string error = text(batch, "error");
      throw ApiException(error.empty() ? utf8(kGrowthStillPlanning) : error);
    }
    for (const Json& id : arr(field(batch, "slide_ids"))) slideIds.push_back(textForm(id));
  }

  const std::string replyId = textForm(field(reply, "id"));
  // The generation id is derived from the preparation id, for example "a1" gives "growth-a1", so a
  // repeat after a failure here sends both ids unchanged.
  auto generating = host->send("POST", korvelPath({"projects", replyId, "generate"}),
                               Json{{"request_id", "growth-" + requestId}, {"slide_ids", std::move(slideIds)}});
  Json generated = co_await std::move(generating);
  // For a fresh copy replyId is the new project's id, which replaceProject has already made the
  // open one. If another project is open by now, the reply is dropped but the notice is still
  // given.
  if (host->mounted() && textForm(field(host->project(), "id")) == replyId) {
    auto applying = applyProjectReply(host, replyId, std::move(generated));
    co_await std::move(applying);
  }
  // Cleared only after generation was accepted, so asking again with the same prompt starts a new
  // batch.
  growth->id.reset();
  host->notice(ask.freshCopy ? QStringLiteral("Original saved. Generating a fresh slideshow in the new project.")
                             : QStringLiteral("Generating your additional photos. You can add more after they finish."));
}

// A text scene is used as it is and an integer is turned into its label; anything else gives no
// scene.
std::optional<std::string> projectScene(const Json& project) {
  const Json& scene = field(project, "scene");
  if (scene.is_string()) return scene.get<std::string>();
  if (scene.is_number_integer()) return utf8(sceneLabel(int(scene.get<std::int64_t>())));
  return std::nullopt;
}

}  // namespace

// Count and prompt are fixed for a fresh copy, so only the project tells two such asks apart.
// Project "p1" with 3 photos and prompt "beach" gives ["p1",false,3,"beach"]; the JSON quoting
// keeps commas or quotes in a prompt from blurring the fields.
std::string growthFingerprint(const std::string& projectId, bool freshCopy, int count, const QString& prompt) {
  const Json list = Json::array({projectId, freshCopy, freshCopy ? 2 : count, freshCopy ? std::string() : utf8(prompt)});
  return list.dump();
}

QString growthTitle(const GrowthDialog& d) {
  return d.freshCopy ? QStringLiteral("Regenerate as a new project?") : QStringLiteral("What additional photos should we make?");
}

QString growthExplanation(const GrowthDialog& d) {
  if (d.freshCopy)
    return QStringLiteral("Your original stays saved. The new project keeps this product, variant, references, settings "
                          "and all %1 shot directions. Every photo and scene background is generated fresh.")
        .arg(d.slideCount);
  return QStringLiteral("Describe a missing scene, action or detail. AI plans only the new photos, using your existing "
                        "shot list to avoid repeats. Finished photos stay unchanged.");
}

QString growthCostLine(const GrowthDialog& d, int count) {
  // Demo comes first, so a demo project shows the free line for both kinds of growth.
  if (d.demo) return QStringLiteral("Demo photos are generated locally for free.");
  if (d.freshCopy)
    return QStringLiteral("This starts a new billed Gemini image batch with one image request per photo. Fresh captions "
                          "generate after completion.");
  return QStringLiteral("This starts one billed AI planning request, then generates %1 photos with Gemini (one image "
                        "request per photo). Existing captions are kept; refresh them when ready.")
      .arg(count);
}

QString growthConfirmLabel(const GrowthDialog& d) {
  return d.freshCopy ? QStringLiteral("Create copy & generate") : QStringLiteral("Plan & generate photos");
}

// An empty result means the ask may go ahead. A prompt of spaces alone counts as missing, and
// growProject applies the same test to the answer.
QString growthConfirmReason(const GrowthDialog& d, const QString& prompt) {
  return !d.freshCopy && prompt.trimmed().isEmpty() ? kGrowthPromptReason : QString();
}

Task<> growProject(FollowUpHost& host, std::shared_ptr<GrowthRequest> growth, bool freshCopy) {
  const Json project = host.project();
  const std::string id = textForm(field(project, "id"));
  if (id.empty() || !growth) co_return;
  GrowthDialog dialog;
  dialog.freshCopy = freshCopy;
  dialog.demo = truth(project, "demo");
  dialog.slideCount = int(arr(field(project, "slides")).size());
  if (!freshCopy) dialog.ideas = additionalPhotoIdeas(projectScene(project), truth(project, "allow_hands"));
  auto asking = host.askGrowth(dialog);
  const std::optional<GrowthAnswer> answer = co_await std::move(asking);
  // The dialog was filled from the project as it was before the wait, so an answer is dropped when
  // another project is open by then.
  if (!answer || !host.mounted() || textForm(field(host.project(), "id")) != id) co_return;
  const QString prompt = answer->prompt.trimmed().left(kGrowthPromptLimit);
  if (!growthConfirmReason(dialog, prompt).isEmpty()) co_return;
  // An out-of-range count ends quietly, before the prompt is remembered or anything is sent.
  if (!freshCopy && (answer->count < kGrowthCountMin || answer->count > kGrowthCountMax)) co_return;
  if (!freshCopy) host.remember(QStringLiteral("extra_scenes"), prompt);
  GrowthStep step{id, freshCopy, freshCopy ? 2 : answer->count, freshCopy ? QString() : prompt,
                  std::int64_t(dialog.slideCount)};
  FollowUpHost* h = &host;
  std::function<Task<>()> body = [h, growth, step] { return growthStep(h, growth, step); };
  auto running = host.action(freshCopy ? QStringLiteral("Creating a fresh slideshow…") : QStringLiteral("Planning additional photos…"),
                             std::move(body));
  co_await std::move(running);
}

}  // namespace korvel
