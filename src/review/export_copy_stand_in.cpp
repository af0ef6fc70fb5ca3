/*
 * Pushes a dialog route whose model carries the post text, and turns the model's close request
 * into a pop of that route.
 */
#include "review/export_copy_stand_in.h"

#include "export/export_navigation.h"

namespace korvel {

Task<> showExportCopyStandIn(ExportNavigator* navigator, ExportCopy copy, std::optional<QString> message) {
  auto model = std::make_shared<ExportCopyStandIn>(std::move(copy), std::move(message));
  ExportRouteRequest request;
  request.kind = ExportRouteKind::dialog;
  request.component = QString::fromLatin1(kExportCopyStandInComponent);
  request.model = model;
  std::shared_ptr<ExportRoute> route = navigator->push(std::move(request));
  std::weak_ptr<ExportRoute> weak = route;
  // The handler holds the route weakly, so the connection does not keep it alive; a repeated
  // request after the route left the navigator does nothing.
  QObject::connect(model.get(), &ExportCopyStandIn::closeRequested, model.get(), [weak] {
    if (auto r = weak.lock(); r && r->inNavigator()) r->pop();
  });
  Task<> closing = route->completed();
  co_await std::move(closing);
}

}  // namespace korvel
