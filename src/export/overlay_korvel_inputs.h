#pragma once
// What the Text & Arrows screen is given when the review opens it: the photos, the host's
// operations on the open project and the background export preparer of this opening.

#include "base/json.h"
#include "base/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace korvel {

class ExportPreparer;
class OverlayTasks;

struct OverlayKorvelInputs {
  // The finished photos of the selection, in project order.
  Json slides = Json::array();
  std::string projectId;
  std::string projectHomeLabel;
  OverlayTasks* overlayTasks = nullptr;
  std::shared_ptr<ExportPreparer> exportPreparer;
  std::function<QString(const std::string& asset)> photoBuilder;
  // Re-reads the project; the selection's slides that are still the chosen photos.
  std::function<Task<Json>()> refreshSlides;
  // Saves draft inputs; the selection's slides of the reply.
  std::function<Task<Json>(Json drafts)> saveDrafts;
  // Opens the photo editor with suggested layers (an empty list means none).
  std::function<Task<>(Json slide, Json layers)> editPhoto;
  // Fails with ApiException saying why the export did not finish.
  std::function<Task<>()> exportImages;
  std::function<Task<>()> openPostText;
};

}  // namespace korvel
