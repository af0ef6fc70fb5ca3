/*
 * Pushes the caption sheet as a route and waits until that route ends. A close request from the
 * sheet pops the route one frame later, and the route's pop check asks the sheet for leave.
 * Without a navigator or an API the wait ends at once with no result.
 */
#include "export/caption_sheet.h"

#include "export/caption_dialog.h"

namespace korvel {

namespace {

// The route may go away while the frame is awaited, so it is held weakly and checked again before
// the pop.
Task<> popAfterFrame(ExportNavigator* navigator, std::weak_ptr<ExportRoute> route) {
  auto frame = navigator->endOfFrame();
  co_await std::move(frame);
  if (auto r = route.lock(); r && r->inNavigator()) r->pop();
}

}  // namespace

ExportRouteRequest KorvelCaptionSheetRoute(std::shared_ptr<CaptionDialog> sheet) {
  ExportRouteRequest request;
  request.kind = ExportRouteKind::approvalSheet;
  request.name = kCaptionSheetRouteName;
  request.component = QString::fromLatin1(kCaptionSheetComponent);
  std::weak_ptr<CaptionDialog> weak = sheet;
  request.mayPop = [weak] {
    auto s = weak.lock();
    return s && s->requestPop();
  };
  request.model = std::move(sheet);
  return request;
}

Task<std::optional<Json>> showCaptionSheet(ExportNavigator* navigator, std::shared_ptr<KorvelApi> api, Json project,
                                           bool generateIfMissing, ActionDestinationResolver destination) {
  if (!navigator || !api) co_return std::nullopt;
  auto sheet = std::make_shared<CaptionDialog>(std::move(api), std::move(project), generateIfMissing);
  sheet->setDestinationResolver(std::move(destination));
  std::shared_ptr<ExportRoute> route = navigator->push(KorvelCaptionSheetRoute(sheet));
  // The route is given the sheet as its model, so a strong pointer in the sheet's own connection
  // would close a cycle.
  std::weak_ptr<ExportRoute> weak = route;
  QObject::connect(sheet.get(), &CaptionDialog::closeRequested, sheet.get(),
                   [navigator, weak] { popAfterFrame(navigator, weak); });
  auto completing = route->completed();
  co_await std::move(completing);
  // Copied before the closing transition, so later changes to the sheet do not reach the result.
  Json result = sheet->p();
  auto closing = route->closed();
  co_await std::move(closing);
  co_return result;
}

}  // namespace korvel
