#include "base/account_server_stand_in.h"

namespace korvel {

namespace {
std::optional<AccountServerStandIn>& slot() {
  static std::optional<AccountServerStandIn> standIn;
  return standIn;
}
}  // namespace

void setAccountServerStandIn(std::optional<AccountServerStandIn> standIn) { slot() = std::move(standIn); }

// The reference shows later changes too.
const std::optional<AccountServerStandIn>& accountServerStandIn() { return slot(); }

std::optional<QByteArray> standInRootFor(const std::string& origin) {
  // Exact text comparison: a trailing slash is enough to get none.
  if (!slot() || slot()->origin != origin) return std::nullopt;
  return slot()->rootPem;
}

}  // namespace korvel
