#pragma once
// The AI work the job queue and the AI routes hand off: reference inspection, shot planning and
// its rules, the image prompt, the image request and its received image, the caption and quality
// requests, additional photos and regenerated copies. The worker's
// steps implement it and install it with MobileKorvel::setJobSteps; tests script their own.
// Every step that awaits looks the project up again by id: routes change the state meanwhile.

#include "base/json.h"
#include "base/task.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class MobileKorvel;

class DeviceJobSteps {
 public:
  virtual ~DeviceJobSteps() = default;

  // The automatic reference inspection of the stored project, when it asks for one.
  virtual Task<> inspectReferences(std::shared_ptr<MobileKorvel> library, std::string projectId) = 0;
  // The automatic shot planning of the stored project, when it asks for one; `allowExisting`
  // plans over photos already made (a forced plan).
  virtual Task<> planScenarios(std::shared_ptr<MobileKorvel> library, std::string projectId, bool allowExisting) = 0;
  // The scenario rules, loaded once, and the text that changes when a project's planning inputs
  // under those rules change.
  virtual Task<Json> scenarioSpec(std::shared_ptr<MobileKorvel> library) = 0;
  virtual std::string scenarioFingerprint(const Json& project, const Json& spec) = 0;
  // Plans and queues additional shots of a finished slideshow once per request id; a copy of the project.
  virtual Task<Json> additionalPhotos(std::shared_ptr<MobileKorvel> library, std::string projectId, Json body) = 0;
  // A new project copied from this one once per request id; a copy of it.
  virtual Task<Json> regenerateCopy(std::shared_ptr<MobileKorvel> library, std::string projectId,
                                    std::string requestId) = 0;
  // The image prompt of one shot (project and slide snapshots, the correction or null).
  virtual std::string phonePrompt(const Json& project, const Json& slide, const Json& correction) = 0;
  // {data: [{b64_json}], usage}: one image request through the provider layer with the receipt,
  // or the reply stored at the receipt without a new request.
  virtual Task<Json> generateImage(std::shared_ptr<MobileKorvel> library, Json request, std::string provider,
                                   std::string receipt, std::vector<std::string> encodedReferences) = 0;
  // The image bytes of a reply; UnusableImageResponse for anything else.
  virtual Task<QByteArray> receivedImage(Json reply) = 0;
  // The received image re-encoded as the 1080 × 1920 PNG stored at `path`.
  virtual Task<> normalizeReceivedAsset(std::shared_ptr<MobileKorvel> library, std::string path,
                                        QByteArray bytes) = 0;
  // The text AI's copy and quality review; the raw replies are kept at `receipt` (and its parts) before use.
  virtual Task<Json> generateCaption(std::shared_ptr<MobileKorvel> library, Json project, Json options,
                                     std::optional<std::string> receipt) = 0;
  virtual Task<Json> generateQuality(std::shared_ptr<MobileKorvel> library, Json project,
                                     std::optional<std::string> receipt) = 0;
  // Queues the automatic caption job of the stored project when it is due; never persists.
  virtual void maybeAutoCaption(MobileKorvel& library, const std::string& projectId) = 0;
};

}  // namespace korvel
