#pragma once
// Serialises and merges the commits of the device library's state: requests made while a
// commit waits to start join it, so a burst of edits costs one write, and no two writes of
// one queue ever overlap.

#include "base/completer.h"
#include "base/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

// What one write covers.
struct KorvelCommitScope {
  // Project ids to write; nullopt for every project.
  std::optional<std::set<std::string>> projects;
  // Whether the library-wide values (everything that is not a project) are written too.
  bool includeGlobals = false;

  bool writesEverything() const { return !projects && includeGlobals; }
  // The scope that writes everything.
  static const KorvelCommitScope& all();
};

// A requested commit, until it has finished.
class KorvelCommit {
 public:
  // Completes when the write carrying the request has finished; fails with its error.
  Task<> wait() const { return done_->wait(); }
  bool operator==(const KorvelCommit& other) const { return done_ == other.done_; }

 private:
  friend class ScopedCommitQueue;
  explicit KorvelCommit(std::shared_ptr<Completer<void>> done) : done_(std::move(done)) {}
  std::shared_ptr<Completer<void>> done_;
};

class ScopedCommitQueue {
 public:
  using Writer = std::function<Task<>(KorvelCommitScope scope)>;

  explicit ScopedCommitQueue(Writer write);

  // Everything: all projects and the library-wide values.
  Task<> commit();
  // The named projects, and the library-wide values when asked.
  Task<> commit(std::vector<std::string> projects, bool includeGlobals = false);

  // The most recently requested commit until it has finished, then nullopt. Waiting on it
  // until it reads nullopt waits for every commit requested so far.
  std::optional<KorvelCommit> latest() const;

 private:
  struct State;
  Task<> join();
  static Task<> runCommit(std::shared_ptr<State> state, std::shared_ptr<Completer<void>> predecessor,
                          std::shared_ptr<Completer<void>> result);

  std::shared_ptr<State> state_;
};

}  // namespace korvel
