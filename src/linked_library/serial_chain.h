#pragma once
// One change at a time over a keychain item: a step waits until the step before it ended,
// successfully or not. Each caller keeps its own step's failure.

#include "base/completer.h"
#include "base/task.h"

#include <memory>

namespace korvel {

class SerialChain {
 public:
  using Ticket = std::shared_ptr<Completer<void>>;

  // Resolves when this step may run; hand the ticket back to `leave` on every path.
  Task<Ticket> enter() { return enterOn(this); }
  void leave(const Ticket& mine) {
    if (pending_ == mine) pending_.reset();  // the last queued step clears the handle
    mine->complete();
  }

 private:
  static Task<Ticket> enterOn(SerialChain* chain) {
    auto before = chain->pending_;
    auto mine = std::make_shared<Completer<void>>();
    chain->pending_ = mine;
    if (before) co_await before->wait();  // completed, never failed
    co_return mine;
  }

  Ticket pending_;
};

}  // namespace korvel
