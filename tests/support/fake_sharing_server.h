#pragma once
// A computer's back end as its pairing endpoints answer on 127.0.0.1: GET "/sharing" gives the
// status the test holds, POST "/sharing" sets `enabled`, POST /pairing/<id>/decision records the
// decision and drops the request, DELETE /sharing/devices/<id> drops the device. GET "/sharing" can
// be made to stall (never answer) or fail.

#include "base/json.h"

#include "support/fake_http_server.h"

#include <QUrl>

#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

class FakeSharingServer {
 public:
  FakeSharingServer()
      : server_([this](const FakeRequest& request) { return handle(request); }) {}

  std::string base() const { return server_.base(); }
  bool listenAt(const QHostAddress& address) { return server_.listenAt(address); }
  const std::vector<FakeRequest>& requests() const { return server_.requests(); }
  int count(const char* method, const std::string& path) const {
    int n = 0;
    for (const auto& r : server_.requests()) n += r.method == method && r.path.toStdString() == path;
    return n;
  }

  Json status = Json{{"id", "this-mac"},
                     {"name", "Studio Mac"},
                     {"fingerprint", std::string(64, 'c')},
                     {"enabled", true},
                     {"requests", Json::array()},
                     {"devices", Json::array()}};
  // (request id, approve) as the decisions arrived.
  std::vector<std::pair<std::string, bool>> decisions;
  bool stallReads = false;
  int failReads = 0;  // status of a failing GET "/sharing"; 0 answers

 private:
  FakeResponse handle(const FakeRequest& request) {
    const std::string path = request.path.toStdString();
    if (request.method == "GET" && path == "/sharing") {
      if (stallReads) return FakeResponse::of(FakeResponse::Action::stall);
      if (failReads) return FakeResponse::json(R"({"error":"failed"})", failReads);
      return FakeResponse::json(status.dump());
    }
    const Json body = parseJson(request.body.toStdString()).value_or(Json::object());
    if (request.method == "POST" && path == "/sharing") {
      status["enabled"] = truth(body, "enabled", false);
      return FakeResponse::json(status.dump());
    }
    const std::string pairing = "/pairing/", decision = "/decision";
    if (request.method == "POST" && path.starts_with(pairing) && path.ends_with(decision)) {
      const std::string id = path.substr(pairing.size(), path.size() - pairing.size() - decision.size());
      decisions.emplace_back(id, truth(body, "approve", false));  // as sent, still encoded
      const std::string decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(id)).toStdString();
      Json kept = Json::array();
      for (const auto& r : status["requests"])
        if (text(r, "id") != decoded) kept.push_back(r);
      status["requests"] = kept;
      return FakeResponse::json(R"({"ok":true})");
    }
    const std::string devices = "/sharing/devices/";
    if (request.method == "DELETE" && path.starts_with(devices)) {
      const std::string id = path.substr(devices.size());
      Json kept = Json::array();
      for (const auto& d : status["devices"])
        if (text(d, "id") != id) kept.push_back(d);
      status["devices"] = kept;
      return FakeResponse::json(R"({"ok":true})");
    }
    return FakeResponse::json(R"({"error":"not found"})", 404);
  }

  FakeHttpServer server_;
};

}  // namespace korvel::testing
