#pragma once
// A loopback HTTPS stand-in for the account server: replies by route (scripted ones first, in
// order, then the route's standing reply), a hold switch that keeps replies back until
// released, and a log of every request with its headers.

#include "base/http_client.h"
#include "support/fake_http_server.h"

#include <QByteArray>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

class FakeAccountServer {
 public:
  FakeAccountServer();

  // "https://127.0.0.1:<port>".
  std::string origin() const { return server_.base(); }
  // A client that trusts exactly this server's certificate.
  std::shared_ptr<HttpClient> pinnedClient() const;
  // A client whose one trusted root is the authority that issued the certificate: chain and
  // host checks stay on, as with the shipped client.
  std::shared_ptr<HttpClient> rootedClient() const;
  // PEM of that authority, and the certificate's own pin.
  const QByteArray& authorityPem() const { return certificate_.authorityPem; }
  const std::string& fingerprint() const { return certificate_.fingerprint; }

  // The standing reply of a route ("GET", "/api/account").
  void route(const QByteArray& method, const QByteArray& path, FakeResponse reply);
  // A route answered by code (a small model of the server's state).
  void handle(const QByteArray& method, const QByteArray& path, FakeHttpServer::Handler handler);
  // A route answered later (a long poll held until something changes).
  void handleLater(const QByteArray& method, const QByteArray& path, FakeHttpServer::AsyncHandler handler);
  // Answers every request that no script, handler or route answers (a model of the server).
  void fallback(FakeHttpServer::Handler handler) { fallback_ = std::move(handler); }
  // One reply for the route's next request, before its standing reply.
  void script(const QByteArray& method, const QByteArray& path, FakeResponse reply);

  // While on, every reply sends its head and keeps its body back; release() sends the bodies.
  // Held replies answer "{}" (the held body of every route).
  void hold(bool on) { hold_ = on; }
  void release();
  // While on, every connection is dropped before a byte of reply, as when the server is stopped
  // (the requests still land in the log).
  void stop(bool on) { stopped_ = on; }
  int heldReplies() const { return server_.heldReplies(); }

  const std::vector<FakeRequest>& requests() const { return server_.requests(); }
  std::vector<FakeRequest> requestsTo(const QByteArray& path) const;

 private:
  FakeResponse answer(const FakeRequest& request);
  static Task<FakeResponse> answerLater(FakeAccountServer* self, FakeRequest request);

  TestCertificate certificate_;
  bool stopped_ = false;
  std::map<std::pair<QByteArray, QByteArray>, FakeResponse> routes_;
  std::map<std::pair<QByteArray, QByteArray>, std::deque<FakeResponse>> scripted_;
  std::map<std::pair<QByteArray, QByteArray>, FakeHttpServer::Handler> handlers_;
  std::map<std::pair<QByteArray, QByteArray>, FakeHttpServer::AsyncHandler> later_;
  FakeHttpServer::Handler fallback_;
  bool hold_ = false;
  FakeHttpServer server_;
};

}  // namespace korvel::testing
