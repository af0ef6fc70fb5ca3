#pragma once
// The session's private steps, for tests of the session's own rules.

#include "cloud/cloud_session.h"
#include "cloud/preference_scope.h"
#include "base/text_units.h"

namespace korvel {

struct CloudSessionTesting {
  static bool current(const CloudSession& s, const SessionStamp& stamp) { return s.current_(stamp); }
  static void clearIdentity(CloudSession& s) { s.clearIdentity_(); }
  static Task<> invalidate(CloudSession& s, SessionStamp stamp) { return s.invalidate_(std::move(stamp)); }
  static Task<> enqueueSecure(CloudSession& s, std::function<Task<>()> action) { return s.enqueueSecure_(std::move(action)); }
  static Task<> secure(CloudSession& s, std::function<Task<>()> action) { return s.secure_(std::move(action)); }
  static Task<> deleteAccountCache(CloudSession& s) { return s.deleteAccountCache_(); }

  // A signed-in identity as a sign-in leaves it, without the server round.
  static void signIn(CloudSession& s, std::string token, std::string accountId) {
    s.clearIdentity_();
    s.token_ = std::move(token);
    s.accountId_ = accountId;
    KorvelPreferenceScope::activate(qtext(accountId));
  }
  static void setDemo(CloudSession& s) {
    signIn(s, "exhibit-sample-keys", std::string(64, 'd'));
    s.demo_ = true;
  }
};

}  // namespace korvel
