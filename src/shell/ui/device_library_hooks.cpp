/*
 * Connects the device backend to the dashboard and batch code by registering callbacks, so the
 * backend calls upward through them.
 */
#include "shell/ui/device_library_hooks.h"

#include "batches/batch_workflow.h"
#include "device_backend/device_routes.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/worker_job_steps.h"
#include "library/dashboard_projection.h"
#include "library/device_creator_profile.h"

namespace korvel {

void installDeviceLibraryHooks() {
  installWorkerJobSteps();
  MobileKorvel::setDashboardProjection([](const Json& projects) { return dashboardProjectCache(projects); });
  MobileKorvel::setMediaSignature([](const Json& project) { return dashboardMediaSignature(project); });
  installDeviceCreatorProfile();
  // Both rules travel in one value matched by position, readiness before stamp; the lambdas
  // capture nothing, so no object must outlive them.
  device_routes::setBatchPhotoRules({[](const Json& project) { return batchPhotosReady(project); },
                                     [](const Json& project) { return batchPhotoStamp(project); }});
}

}  // namespace korvel
