/*
 * Connects the job step interface to the code that does the work. Steps that need the project
 * library hand over their arguments and return the library's own task, so results and failures
 * reach the caller from there with no second coroutine in between. The spec and its fingerprint
 * come from ScenarioPlanning, and the image prompt from a free function. The class has no fields,
 * so one installed object can serve several libraries.
 */
#include "device_backend/worker_job_steps.h"

#include "base/api_exception.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/mobile_prompt.h"
#include "device_backend/scenario_planning.h"

namespace korvel {

Task<> WorkerJobSteps::inspectReferences(std::shared_ptr<MobileKorvel> library, std::string projectId) {
  return library->inspectReferences(std::move(projectId));
}

Task<> WorkerJobSteps::planScenarios(std::shared_ptr<MobileKorvel> library, std::string projectId,
                                     bool allowExisting) {
  return library->planScenarios(std::move(projectId), allowExisting);
}

// spec() gives a plain value rather than a task, so this step is a coroutine itself just to wrap
// it.
Task<Json> WorkerJobSteps::scenarioSpec(std::shared_ptr<MobileKorvel>) { co_return ScenarioPlanning::spec(); }

std::string WorkerJobSteps::scenarioFingerprint(const Json& project, const Json& spec) {
  return ScenarioPlanning::fingerprint(project, spec);
}

Task<Json> WorkerJobSteps::additionalPhotos(std::shared_ptr<MobileKorvel> library, std::string projectId, Json body) {
  return library->additionalPhotos(std::move(projectId), std::move(body));
}

Task<Json> WorkerJobSteps::regenerateCopy(std::shared_ptr<MobileKorvel> library, std::string projectId,
                                          std::string requestId) {
  return library->regenerateCopy(std::move(projectId), std::move(requestId));
}

std::string WorkerJobSteps::phonePrompt(const Json& project, const Json& slide, const Json& correction) {
  // The namespace is needed: without it the name finds this member first and the call would
  // recurse without end.
  return korvel::phonePrompt(project, slide, correction);
}

Task<Json> WorkerJobSteps::generateImage(std::shared_ptr<MobileKorvel> library, Json request, std::string provider,
                                         std::string receipt, std::vector<std::string> encodedReferences) {
  std::optional<std::vector<std::string>> references;
  // An empty list becomes nullopt, so the library sees a missing value instead of a list of none;
  // two encoded photos arrive as a list of two.
  if (!encodedReferences.empty()) references = std::move(encodedReferences);
  return library->generateImage(std::move(request), std::move(provider), std::move(receipt), std::move(references));
}

Task<QByteArray> WorkerJobSteps::receivedImage(Json reply) { return MobileKorvel::receivedImage(std::move(reply)); }

Task<> WorkerJobSteps::normalizeReceivedAsset(std::shared_ptr<MobileKorvel> library, std::string path,
                                              QByteArray bytes) {
  return library->normalizeReceivedAsset_(std::move(path), std::move(bytes));
}

Task<Json> WorkerJobSteps::generateCaption(std::shared_ptr<MobileKorvel> library, Json project, Json options,
                                           std::optional<std::string> receipt) {
  return library->generateCaption(std::move(project), std::move(options), std::move(receipt));
}

Task<Json> WorkerJobSteps::generateQuality(std::shared_ptr<MobileKorvel> library, Json project,
                                           std::optional<std::string> receipt) {
  return library->generateQuality(std::move(project), std::move(receipt));
}

void WorkerJobSteps::maybeAutoCaption(MobileKorvel& library, const std::string& projectId) {
  // Looks the project up by its id at the moment of the call.
  library.maybeAutoCaption(library.project(projectId));
}

void installWorkerJobSteps() { MobileKorvel::setJobSteps(std::make_shared<WorkerJobSteps>()); }

}  // namespace korvel
