/*
 * Gives each call the same canned JSON or bytes, whatever its path, until the test changes those
 * fields. A call is logged before its task is returned, so the log can be read without awaiting.
 */
#pragma once
// An in-process handler for client tests: claims the paths under its prefixes, records
// every call, and answers from a table or with a failure.

#include "api/korvel_api.h"

#include <string>
#include <vector>

namespace korvel::testing {

class FakeImageStore final : public LocalImageStore {
 public:
  struct Call {
    std::string method;
    std::string path;
    Body body;
    std::optional<KorvelQuery> query;
  };

  explicit FakeImageStore(std::vector<std::string> prefixes, std::optional<std::string> identity = std::nullopt)
      : prefixes_(std::move(prefixes)), identity_(std::move(identity)) {}

  bool handles(const std::string& path) const override {
    // Plain text match: "/assets" also claims "/assets-old", and an empty list claims nothing.
    for (const auto& prefix : prefixes_) {
      if (path.starts_with(prefix)) return true;
    }
    return false;
  }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override {
    calls.push_back({method, path, body, query});
    return answer(reply);
  }
  Task<QByteArray> bytes(std::string path) override {
    // "BYTES" in place of a method tells byte reads from JSON requests in the shared log.
    calls.push_back({"BYTES", path, Json(), std::nullopt});
    return answerBytes(byteReply);
  }
  std::optional<std::string> imageStoreIdentity() const override { return identity_; }

  std::vector<Call> calls;
  Json reply = Json{{"from", "handler"}};
  QByteArray byteReply = "handler-bytes";

 private:
  // Static with a by-value parameter, so a task already handed out keeps its own copy and outlives
  // changes to `reply` or the store itself.
  static Task<Json> answer(Json value) { co_return value; }
  static Task<QByteArray> answerBytes(QByteArray value) { co_return value; }

  std::vector<std::string> prefixes_;
  std::optional<std::string> identity_;
};

}  // namespace korvel::testing
