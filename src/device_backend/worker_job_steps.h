#pragma once
// The worker's own job steps, the ones the application installs: the image prompt, the Gemini
// image request and its received photo, the post copy and the quality review, the reference
// inspection, the shot plan, additional photos and regenerated copies.

#include "device_backend/job_steps.h"

#include <memory>

namespace korvel {

class WorkerJobSteps : public DeviceJobSteps {
 public:
  Task<> inspectReferences(std::shared_ptr<MobileKorvel> library, std::string projectId) override;
  Task<> planScenarios(std::shared_ptr<MobileKorvel> library, std::string projectId, bool allowExisting) override;
  Task<Json> scenarioSpec(std::shared_ptr<MobileKorvel> library) override;
  std::string scenarioFingerprint(const Json& project, const Json& spec) override;
  Task<Json> additionalPhotos(std::shared_ptr<MobileKorvel> library, std::string projectId, Json body) override;
  Task<Json> regenerateCopy(std::shared_ptr<MobileKorvel> library, std::string projectId,
                            std::string requestId) override;
  std::string phonePrompt(const Json& project, const Json& slide, const Json& correction) override;
  Task<Json> generateImage(std::shared_ptr<MobileKorvel> library, Json request, std::string provider,
                           std::string receipt, std::vector<std::string> encodedReferences) override;
  Task<QByteArray> receivedImage(Json reply) override;
  Task<> normalizeReceivedAsset(std::shared_ptr<MobileKorvel> library, std::string path, QByteArray bytes) override;
  Task<Json> generateCaption(std::shared_ptr<MobileKorvel> library, Json project, Json options,
                             std::optional<std::string> receipt) override;
  Task<Json> generateQuality(std::shared_ptr<MobileKorvel> library, Json project,
                             std::optional<std::string> receipt) override;
  void maybeAutoCaption(MobileKorvel& library, const std::string& projectId) override;
};

// Makes the worker's steps the ones every library opened from now on runs.
void installWorkerJobSteps();

}  // namespace korvel
