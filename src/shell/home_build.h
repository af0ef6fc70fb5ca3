#pragma once
// What the home page shows at each build: nothing while the saved setup is restored under the
// start-up overlay, else the dashboard or the creation workflow, and what the dashboard is given.
// The navigation's part of the build and the post-frame step come with the navigation controller.

#include "shell/connection_views.h"
#include "shell/korvel_home.h"

#include <QString>
#include <functional>
#include <optional>

namespace korvel {

class HomeConnectionController;

enum class HomePage { empty, dashboard, workflow };

struct HomeBuildResult {
  HomePage page = HomePage::dashboard;
  bool compact = false;       // the workflow below 650 logical pixels
  QString dashboardKey;       // another back end builds a fresh dashboard
  QString transitionKey;      // "korvel-home" or "korvel-editor"
  QString stageName;          // the workflow stand-in's title
};

inline constexpr double kWorkflowCompactWidth = 650;

class HomeBuild {
 public:
  using AfterFrame = std::function<void(std::function<void()>)>;
  HomeBuild(HomeCore& home, HomeConnectionController& connection, AfterFrame afterFrame)
      : home_(home), connection_(connection), afterFrame_(std::move(afterFrame)) {}

  // The start-up controller of `KorvelStartupScope`, when there is one.
  void setStartup(StartupController* startup) { startup_ = startup; }
  // Called after the frame when the stage differs from the previous build's.
  void setScrollToTop(std::function<void()> scroll) { scrollToTop_ = std::move(scroll); }

  // `displayWidth` is the window's logical width (the page may be narrower beside a rail); it
  // decides whether the review shows the wider views.
  HomeBuildResult build(double pageWidth, double displayWidth, double devicePixelRatio);
  HomeBuildResult build(double pageWidth, double devicePixelRatio) { return build(pageWidth, pageWidth, devicePixelRatio); }
  // Build step 1 alone: the opened record and the display reach the media cache, and the review
  // focus ends off the review stage. The root runs it first at every change of the home, before
  // any screen rebuilds from that change.
  void reviewMedia(double displayWidth, double devicePixelRatio);
  // The warning on a project card: the linked library's, else the direct back end's when its
  // recorded health is good and belongs to the present endpoint.
  std::optional<QString> projectWarning(const Json& project) const;

 private:
  HomeCore& home_;
  HomeConnectionController& connection_;
  AfterFrame afterFrame_;
  StartupController* startup_ = nullptr;
  std::function<void()> scrollToTop_;
  std::optional<int> previousStage_;
  Json openedRecord_;  // the record last given to the media cache, null for none
};

}  // namespace korvel
