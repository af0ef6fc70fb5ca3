#pragma once
// A test's stand-in for the account server: its origin and the one root certificate its
// certificate chains to. While one is set, the account session's shipped client and every Korvel
// API pool for that origin trust that root instead of the platform's; chain and host checks stay
// on. Nothing in the shipped App sets it.

#include <QByteArray>

#include <optional>
#include <string>

namespace korvel {

struct AccountServerStandIn {
  std::string origin;  // "https://127.0.0.1:<port>"
  QByteArray rootPem;
};

void setAccountServerStandIn(std::optional<AccountServerStandIn> standIn);
const std::optional<AccountServerStandIn>& accountServerStandIn();
// The root to trust for a pool of this origin, when a stand-in serves it.
std::optional<QByteArray> standInRootFor(const std::string& origin);

}  // namespace korvel
