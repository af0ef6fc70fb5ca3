/*
 * Runs the recovery and the clearing of a project's saved image request as host actions. Both
 * entry points copy the project id first and hand the host a body that starts a step coroutine;
 * clearing asks for confirmation before that. Only recovery changes the open project, by applying
 * the reply.
 */
#include "review/generation_recovery.h"

#include "base/canonical_json.h"
#include "base/text_units.h"
#include "review/project_edits.h"

namespace korvel {

namespace {

Task<> recoverStep(FollowUpHost* host, std::string projectId) {
  auto recovering = host->recoverGeneration(qtext(projectId));
  Json reply = co_await std::move(recovering);
  // The ledger entry is gone either way; the reply shows only while its project is still open.
  if (!host->mounted() || textForm(field(host->project(), "id")) != projectId) co_return;
  auto applying = applyProjectReply(host, projectId, std::move(reply));
  co_await std::move(applying);
}

Task<> forgetStep(FollowUpHost* host, std::string projectId) {
  auto forgetting = host->forgetGeneration(qtext(projectId));
  co_await std::move(forgetting);
}

}  // namespace

Task<> recoverGeneration(FollowUpHost& host) {
  const std::string id = textForm(field(host.project(), "id"));
  FollowUpHost* h = &host;
  // The host pointer and the id go to the step as by-value parameters, so its coroutine frame has
  // its own copies and does not read the lambda's captures after a suspension.
  std::function<Task<>()> body = [h, id] { return recoverStep(h, id); };
  auto running = host.action(QStringLiteral("Recovering saved image request…"), std::move(body));
  co_await std::move(running);
}

Task<> forgetGeneration(FollowUpHost& host) {
  const std::string id = textForm(field(host.project(), "id"));
  // An empty id or a busy host ends this before the question is shown.
  if (id.empty() || host.busy()) co_return;
  CreationQuestion question{
      QStringLiteral("Clear saved request recovery?"),
      QStringLiteral("This does not cancel any job already accepted by the korvel. Recover and check its result first. "
                     "Clearing recovery lets you start a different request, which may charge again."),
      {QStringLiteral("Keep recovery"), QStringLiteral("Clear recovery")},
      1};
  auto asking = host.ask(std::move(question));
  const std::optional<int> answer = co_await std::move(asking);
  // Index 1 is "Clear recovery". "Keep recovery" gives 0 and a dismissal gives none; both differ
  // from 1 and leave the ledger entry alone.
  if (answer != 1 || !host.mounted()) co_return;
  FollowUpHost* h = &host;
  std::function<Task<>()> body = [h, id] { return forgetStep(h, id); };
  auto running = host.action(QStringLiteral("Updating saved request…"), std::move(body));
  co_await std::move(running);
}

}  // namespace korvel
