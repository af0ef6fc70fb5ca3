#include "shell/home_build.h"

#include "base/json_values.h"
#include "shell/connection_controller.h"

namespace korvel {

void HomeBuild::reviewMedia(double displayWidth, double devicePixelRatio) {
  const HomeState& s = home_.state();
  CloudServices* cloud = connection_.cloud();
  if (!cloud) return;
  const bool opened = !s.projectId.isEmpty() && s.project.is_object();
  const bool review = opened && !s.dashboard && s.stage == 4;
  if (!review) cloud->stopReview();
  if (!opened) {
    openedRecord_ = Json();
    return;
  }
  cloud->reviewDisplay(displayWidth * devicePixelRatio > 1080);
  // The record is a value here: an equal replacement is one the cache would pass over anyway.
  if (!korvelJsonValuesEqual(openedRecord_, s.project)) {
    const bool changed = text(openedRecord_, "id") != text(s.project, "id");
    openedRecord_ = s.project;
    cloud->openedProject(openedRecord_, changed);
  }
}

HomeBuildResult HomeBuild::build(double pageWidth, double displayWidth, double devicePixelRatio) {
  const HomeState& s = home_.state();
  HomeBuildResult result;

  // 1. Review media: the opened project's record and the display go to the media cache; only the
  // workflow's review stage keeps a review focus.
  reviewMedia(displayWidth, devicePixelRatio);

  // 3. A new stage starts at the top of the page.
  if (previousStage_ && *previousStage_ != s.stage && scrollToTop_ && afterFrame_) afterFrame_(scrollToTop_);
  previousStage_ = s.stage;

  // 4. Under the start-up overlay nothing is built while the saved setup is being restored;
  // storage counts as ready at the first frame after that.
  if (startup_ && home_.draftRestorePending() && !startup_->finished()) {
    result.page = HomePage::empty;
    return result;
  }
  if (startup_ && !startup_->finished() && !startup_->storageReadyTold() && afterFrame_) {
    StartupController* startup = startup_;
    HomeCore* home = &home_;
    afterFrame_([startup, home] {
      if (home->mounted() && !startup->storageReadyTold()) startup->storageReady();
    });
  }

  // 5, 6. The page and its transition key.
  auto api = connection_.api();
  if (s.dashboard) {
    result.page = HomePage::dashboard;
    result.transitionKey = QStringLiteral("korvel-home");
    result.dashboardKey = QString::fromStdString(api->base) + QLatin1Char('|') +
                          QString::fromStdString(api->fingerprint.value_or("null")) + QLatin1Char('|') +
                          (api->remoteWorkspace ? QStringLiteral("true") : QStringLiteral("false"));
  } else {
    result.page = HomePage::workflow;
    result.transitionKey = QStringLiteral("korvel-editor");
    result.compact = pageWidth < kWorkflowCompactWidth;
    result.stageName = workflowStageName(s.stage);
  }
  return result;
}

std::optional<QString> HomeBuild::projectWarning(const Json& project) const {
  if (auto linked = connection_.linked()) return linked->projectConnectionWarning(project);
  const auto health = connection_.directHealth();
  const std::string configured = text(home_.state().config, "server_id");
  if (!health || !health->online || configured.empty() || configured != health->serverId) return std::nullopt;
  if (auto warning = directKorvelExecutionWarning(project, health->serverId)) return QString::fromStdString(*warning);
  return std::nullopt;
}

}  // namespace korvel
