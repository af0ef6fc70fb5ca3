/*
 * Builds the fixed options of the approval sheet and runs one from push to the end of its closing
 * transition.
 */
#include "views/route_host.h"

namespace korvel {

RouteOptions approvalSheetRoute(std::string name) {
  RouteOptions options;
  options.kind = RouteKind::Sheet;
  options.name = std::move(name);
  options.immersive = true;
  options.barrierDismissible = false;
  options.barrierLabel = QStringLiteral("Dismiss");
  options.maxWidth = kApprovalSheetMaxWidth;
  options.scrollControlled = true;
  options.safeArea = true;
  return options;
}

Task<std::optional<QVariant>> showApprovalSheet(RouteHost* host, QVariant content, std::string name) {
  const RouteHost::RouteId id = host->push(approvalSheetRoute(std::move(name)), std::move(content));
  std::optional<QVariant> answer = co_await host->result(id);
  // The answer is held back until the closing transition ends, so a caller that resumes never
  // overlaps the departing sheet.
  co_await host->closed(id);
  co_return answer;
}

}  // namespace korvel
