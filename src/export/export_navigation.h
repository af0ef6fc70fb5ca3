#pragma once
// What the export routines need of the navigator: push a route of one of four kinds, hear when its
// result arrives, take it out again and wait for its closing transition. The app's route host
// implements it; tests use an in-memory one.

#include "base/task.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace korvel {

enum class ExportRouteKind {
  approvalSheet,     // the bottom sheet route, carrying the themes of the page it opens from
  creationPage,      // a full creation page, sliding in
  creationPageFade,  // the same, fading in over a settled creation dock
  dialog,            // a modal dialog
};

class ExportRoute {
 public:
  virtual ~ExportRoute() = default;
  virtual bool inNavigator() const = 0;
  // Pops the route without a result (a close action of its view).
  virtual void pop() = 0;
  // Takes the route out of its navigator wherever it stands.
  virtual void remove() = 0;
  // Completes when the route's result arrived: it was popped or removed.
  virtual Task<> completed() = 0;
  // Completes once its closing transition has ended (at once when it already has).
  virtual Task<> closed() = 0;
};

struct ExportRouteRequest {
  ExportRouteKind kind = ExportRouteKind::creationPage;
  // The QML file of the App's module that shows `model`.
  QString component;
  std::shared_ptr<QObject> model;
  // The route's name; empty: the kind's own.
  std::string name;
  // Asked before back navigation or a tap outside closes the route; false refuses.
  std::function<bool()> mayPop = [] { return true; };
  // The App's script garbage is collected in a turn of its own as the page comes, before it makes
  // its blocks: a page whose first making links much new script set off the engine's collection
  // inside one of its blocks, which then held the turn for both.
  bool collectFirst = false;
};

class ExportNavigator {
 public:
  virtual ~ExportNavigator() = default;
  // Fails when the route cannot be pushed.
  virtual std::shared_ptr<ExportRoute> push(ExportRouteRequest request) = 0;
  // True when a creation dock has settled on the current page.
  virtual bool hasSettledCreationDock() const = 0;
  // Completes at the end of the next frame.
  virtual Task<> endOfFrame() = 0;
};

}  // namespace korvel
