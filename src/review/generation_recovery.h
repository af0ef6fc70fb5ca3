#pragma once
// A saved, unconfirmed image request of the open project: sent again with its own request id
// ("Recover saved image request"), or dropped after a warning ("Clear recovery…").

#include "review/follow_up_host.h"

namespace korvel {

Task<> recoverGeneration(FollowUpHost& host);
Task<> forgetGeneration(FollowUpHost& host);

}  // namespace korvel
