/*
 * Supplies a session factory whose sessions ignore the URL and scheme, refuse to start and drop
 * the completion uncalled.
 */
#include "runner/web_authentication_session.h"

namespace korvel {

namespace {
class UnavailableSession final : public WebAuthenticationSession {
 public:
  bool start() override { return false; }
};
}  // namespace

WebAuthenticationSessionFactory systemWebAuthenticationSessions() {
  return [](const QUrl&, const QString&, WebAuthenticationSession::Completion) {
    return std::make_unique<UnavailableSession>();
  };
}

}  // namespace korvel
