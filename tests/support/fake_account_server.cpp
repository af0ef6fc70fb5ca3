/*
 * Picks the reply for each request from tables keyed by method and path, which tests fill through
 * the setters. Requests enter through a coroutine that either awaits a delayed handler or falls
 * back to the immediate lookup, where a stop, a hold or a queued script takes precedence over the
 * delayed handler.
 */
#include "support/fake_account_server.h"

namespace korvel::testing {

namespace {
const QByteArray kHeldBody = "{}";
}

// The server's handler keeps this, so the object must stay where it was built. The certificate is
// declared before the server and so is ready when passed to it.
FakeAccountServer::FakeAccountServer()
    : certificate_(TestCertificate::issuedFor({"127.0.0.1", "localhost"})),
      server_(FakeHttpServer::AsyncHandler([this](FakeRequest request) { return answerLater(this, std::move(request)); }),
              certificate_) {}

Task<FakeResponse> FakeAccountServer::answerLater(FakeAccountServer* self, FakeRequest request) {
  auto later = self->later_.find({request.method, request.path});
  auto scripted = self->scripted_.find({request.method, request.path});
  const bool scriptWaits = scripted != self->scripted_.end() && !scripted->second.empty();
  if (later == self->later_.end() || !later->second || self->hold_ || scriptWaits || self->stopped_) co_return self->answer(request);
  // Copied into the coroutine, so replacing the route's handler during the wait cannot destroy the
  // one still running.
  auto handler = later->second;
  auto answering = handler(std::move(request));
  FakeResponse reply = co_await std::move(answering);
  co_return reply;
}

void FakeAccountServer::handleLater(const QByteArray& method, const QByteArray& path,
                                    FakeHttpServer::AsyncHandler handler) {
  later_[{method, path}] = std::move(handler);
}

std::shared_ptr<HttpClient> FakeAccountServer::pinnedClient() const {
  HttpClientOptions options;
  options.fingerprint = certificate_.fingerprint;
  options.pinnedHost = "127.0.0.1";
  options.pinnedPort = server_.port();
  return HttpClient::create(options);
}

std::shared_ptr<HttpClient> FakeAccountServer::rootedClient() const {
  HttpClientOptions options;
  options.trustedRootPem = certificate_.authorityPem;
  return HttpClient::create(options);
}

void FakeAccountServer::route(const QByteArray& method, const QByteArray& path, FakeResponse reply) {
  // A later call for the same route replaces the reply, whereas scripts queue up: scripts A and B
  // over route C answer A, B, C, C.
  routes_[{method, path}] = std::move(reply);
}

void FakeAccountServer::script(const QByteArray& method, const QByteArray& path, FakeResponse reply) {
  scripted_[{method, path}].push_back(std::move(reply));
}

void FakeAccountServer::handle(const QByteArray& method, const QByteArray& path, FakeHttpServer::Handler handler) {
  handlers_[{method, path}] = std::move(handler);
}

// Leaves the hold switch as it is, so later requests are still held until hold(false).
void FakeAccountServer::release() { server_.feed(kHeldBody, true); }

std::vector<FakeRequest> FakeAccountServer::requestsTo(const QByteArray& path) const {
  std::vector<FakeRequest> matching;
  // Matches the path alone, whatever the method.
  for (const FakeRequest& r : server_.requests())
    if (r.path == path) matching.push_back(r);
  return matching;
}

FakeResponse FakeAccountServer::answer(const FakeRequest& request) {
  if (stopped_) return FakeResponse::of(FakeResponse::Action::reset);
  const std::pair<QByteArray, QByteArray> key{request.method, request.path};
  FakeResponse reply;
  // A script is used up even when the reply is then held.
  if (auto it = scripted_.find(key); it != scripted_.end() && !it->second.empty()) {
    reply = std::move(it->second.front());
    it->second.pop_front();
  } else if (auto handler = handlers_.find(key); handler != handlers_.end()) {
    reply = handler->second(request);
  } else if (auto standing = routes_.find(key); standing != routes_.end()) {
    reply = standing->second;
  } else if (fallback_) {
    reply = fallback_(request);
  } else {
    reply = FakeResponse::json(R"({"detail":"Not found."})", 404);
  }
  // Swaps only the body and how it is sent, so a scripted 401 keeps its status. The head declares
  // the two bytes of "{}" but none are sent, and release() feeds that same constant, so length and
  // body agree.
  if (hold_) {
    reply.body = kHeldBody;
    reply.declaredLength = kHeldBody.size();
    reply.sendBodyBytes = 0;
    reply.then = FakeResponse::Then::hold;
  }
  return reply;
}

}  // namespace korvel::testing
