/*
 * Plays an account session that a test drives by hand: the getters return the public fields as
 * they stand, and nearly all operations go through one private coroutine that logs the call, waits
 * if held, then throws a stored failure. Those operations leave the session fields alone, so a
 * test that wants a login to take effect sets the fields or calls signIn itself. Entering the demo
 * skips that coroutine and changes the session at once.
 */
#pragma once
// The account session as a set of values the test sets, and operations that record their calls
// and finish, fail or wait as the test says.

#include "base/api_exception.h"
#include "base/completer.h"
#include "cloud/account_port.h"

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace korvel::testing {

class FakeAccount final : public AccountPort {
 public:
  std::optional<std::string> token_;
  std::optional<std::string> accountId_;
  std::optional<std::string> name_;
  Json application_ = Json::object();
  std::int64_t generation_ = 0;
  std::int64_t credits_ = 0;
  bool online_ = true;
  bool demo_ = false;
  Json peers_ = Json::array();
  bool previousMac_ = false;

  std::vector<std::string> calls;               // "authenticate alice" and so on
  std::vector<std::pair<std::string, Json>> posts;  // request path and body (GET: null)
  std::function<Json(const std::string&)> replies;  // the reply of a request
  std::exception_ptr failure;                   // the next operation fails with it
  bool hold = false;                            // operations wait until release()
  std::deque<Completer<void>> waiting;

  // Finishes the operation that has waited longest and leaves hold on. At least one must be
  // waiting, as front() of an empty deque is undefined.
  void release() {
    auto done = waiting.front();
    waiting.pop_front();
    done.complete();
  }
  // The signal comes last, so its listeners read the new account, application and generation
  // together. The generation rises even when the same id signs in again.
  void signIn(std::string id, Json application = Json::object()) {
    token_ = "token";
    accountId_ = std::move(id);
    application_ = std::move(application);
    ++generation_;
    Q_EMIT changed();
  }

  std::optional<std::string> token() const override { return token_; }
  std::optional<std::string> accountId() const override { return accountId_; }
  std::optional<std::string> name() const override { return name_; }
  Json application() const override { return application_; }
  std::int64_t generation() const override { return generation_; }
  // A missing status counts as admitted, so the default empty application passes, while {"status":
  // "pending"} does not.
  bool admitted() const override {
    const auto it = application_.find("status");
    return it == application_.end() || *it == "approved";
  }
  std::int64_t credits() const override { return credits_; }
  bool online() const override { return online_; }
  bool demo() const override { return demo_; }
  Json peers() const override { return peers_; }
  bool previousMacSignInAvailable() const override { return previousMac_; }

  Task<> restore(bool interactive) override { return step(interactive ? "restore interactive" : "restore"); }
  Task<> authenticate(std::string username, std::string password) override {
    return step("authenticate " + username + " " + password);
  }
  Task<> registerWithAcceptedTerms(std::string email, std::string password) override {
    return step("register " + email + " " + password);
  }
  Task<> linkDevice(std::string code) override { return step("link " + code); }
  Task<> signInWithPasskey() override { return step("passkey"); }
  Task<> restorePreviousMacSignIn() override { return step("saved login"); }
  void enterDemoShowcase() override {
    calls.push_back("demo");
    // Set before signIn, whose signal would otherwise reach listeners while demo() is still false.
    demo_ = true;
    signIn("demo");
  }
  Task<Json> request(std::string path, std::optional<Json> body) override {
    // Logged before the step, so a request that is held or fails still shows up here.
    posts.emplace_back(path, body.value_or(Json()));
    co_await step("request " + path);
    // Read after any wait, so a test can set the reply while the request is held.
    co_return replies ? replies(path) : Json::object();
  }
  Task<> refresh(bool force) override { return step(force ? "refresh force" : "refresh"); }
  Task<> logout() override { return step("logout"); }
  Task<> refreshPeers() override { return step("peers"); }
  Task<> openAccountPage() override { return step("open account page"); }

 private:
  Task<> step(std::string call) {
    calls.push_back(std::move(call));
    if (hold) {
      Completer<void> done;
      waiting.push_back(done);
      co_await done.wait();
    }
    // Checked after the wait, so a failure set during a hold still strikes the operation released
    // next. It is cleared before the throw, so just one operation fails.
    if (failure) {
      auto f = failure;
      failure = nullptr;
      std::rethrow_exception(f);
    }
  }
};

}  // namespace korvel::testing
