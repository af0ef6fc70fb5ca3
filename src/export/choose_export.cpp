/*
 * Shows the export chooser as a sheet or a page and turns its outcome into one awaited result,
 * then offers the modal progress view for the run. The dialog's choice and the end of its route
 * both complete the same completer, and the waiting coroutine goes by what that delivers. After a
 * choice the route stays up until `closePage` runs; after a dismissal the coroutine waits out the
 * closing transition itself.
 */
#include "export/choose_export.h"

#include "base/completer.h"

namespace korvel {

namespace {

struct ChooserState {
  std::shared_ptr<ExportRoute> route;
  bool closing = false;
  Completer<std::optional<ExportChoice>> result;
};

// The flag is set before the first suspension, so a second call returns at once and does not wait
// for the transition the first call started.
Task<> closeOnce(std::shared_ptr<ChooserState> state) {
  if (state->closing || !state->route) co_return;
  state->closing = true;
  if (state->route->inNavigator()) state->route->remove();
  co_await state->route->closed();
}

// A result of the route that arrives first (popped or removed) means the user closed the chooser.
Task<> watchRoute(std::shared_ptr<ExportRoute> route, Completer<std::optional<ExportChoice>> result) {
  try {
    co_await route->completed();
  } catch (...) {
  }
  result.complete(std::nullopt);
}

}  // namespace

void ExportProgress::setStatus(const QString& status) {
  // Setting the same status again sends no signal.
  if (status == status_) return;
  status_ = status;
  Q_EMIT statusChanged();
}

Task<std::optional<ExportChoice>> chooseExport(ExportNavigator* navigator, ExportDialogConfig config) {
  auto state = std::make_shared<ChooserState>();
  // Weak: the route holds the dialog, and the state holds the route.
  std::weak_ptr<ChooserState> weakState = state;
  config.onChoose = [weakState](ExportChoice choice) {
    if (auto state = weakState.lock()) state->result.complete(std::move(choice));
  };
  // Read before `config` is moved into the dialog, as the route's kind and component still depend
  // on it.
  const bool sheet = config.sheet;
  auto dialog = std::make_shared<ExportDialog>(std::move(config));
  ExportRouteRequest request;
  request.kind = sheet ? ExportRouteKind::approvalSheet
                       : (navigator->hasSettledCreationDock() ? ExportRouteKind::creationPageFade
                                                              : ExportRouteKind::creationPage);
  request.component = QString::fromLatin1(sheet ? kExportSheetComponent : kExportPageComponent);
  request.model = dialog;
  std::weak_ptr<ExportDialog> weak = dialog;
  // A pop is refused only while a living dialog is finishing; once the dialog is gone nothing
  // holds the route back.
  request.mayPop = [weak] {
    auto d = weak.lock();
    return !d || !d->finishing();
  };
  state->route = navigator->push(std::move(request));
  std::weak_ptr<ExportRoute> weakRoute = state->route;
  QObject::connect(dialog.get(), &ExportDialog::popRequested, dialog.get(), [weakRoute] {
    if (auto route = weakRoute.lock(); route && route->inNavigator()) route->pop();
  });
  watchRoute(state->route, state->result);

  std::optional<ExportChoice> choice = co_await state->result.wait();
  if (!choice) {
    auto route = state->route;
    co_await route->closed();
    co_return choice;
  }
  // Given only here: a choice kept inside the state would keep the state alive.
  choice->closePage = [state] { return closeOnce(state); };
  co_return choice;
}

namespace detail {

Task<std::shared_ptr<ExportRoute>> openExportProgress(ExportNavigator* navigator, std::shared_ptr<ExportProgress> progress) {
  ExportRouteRequest request;
  request.kind = ExportRouteKind::dialog;
  request.component = QString::fromLatin1(kExportProgressComponent);
  request.model = progress;
  // The user cannot pop the progress view, so `closeExportProgress` takes it down with `remove()`.
  request.mayPop = [] { return false; };
  std::shared_ptr<ExportRoute> route = navigator->push(std::move(request));
  try {
    // Gives the view a chance to appear before the work starts, but for 100 ms at most: on a
    // timeout the export goes ahead without that frame.
    Task<> frame = waitAtMost(navigator->endOfFrame(), std::chrono::milliseconds(100), "the progress view's first frame");
    co_await std::move(frame);
  } catch (const WaitTimeout&) {
  }
  co_return route;
}

Task<> closeExportProgress(std::shared_ptr<ExportRoute> route) {
  // A route already out of the navigator needs no removal, and its transition is not awaited.
  if (!route->inNavigator()) co_return;
  route->remove();
  co_await route->completed();
  co_await route->closed();
}

}  // namespace detail

}  // namespace korvel
