#include "views/route_host.h"

namespace korvel {

RouteSpec approvalSheetRoute(std::string name) {
  RouteSpec spec;
  spec.kind = RouteKind::Sheet;
  spec.name = std::move(name);
  spec.immersive = true;
  spec.barrierDismissible = false;
  spec.barrierLabel = QStringLiteral("Dismiss");
  spec.maxWidth = kApprovalSheetMaxWidth;
  spec.scrollControlled = true;
  spec.safeArea = true;
  return spec;
}

Task<std::optional<QVariant>> showApprovalSheet(RouteHost* host, QVariant content, std::string name) {
  const RouteHost::RouteId id = host->push(approvalSheetRoute(std::move(name)), std::move(content));
  std::optional<QVariant> answer = co_await host->result(id);
  co_await host->closed(id);
  co_return answer;
}

}  // namespace korvel
