#pragma once
// The unified project list: the device's own projects, each annotated with where its copies lie,
// whether the linked servers hold its current revision, and which processor runs its work. The
// annotations are recomputed on every read and never stored.

#include "base/json.h"
#include "base/task.h"

#include <cstddef>
#include <functional>
#include <memory>

#include <string>
#include <vector>

namespace korvel {

// What one decoration works on; passed by value.
struct KorvelDecorationInput {
  std::vector<Json> projects;
  std::string sourceId;
  // Peer catalog views: id, kind, name, catalog, connection.
  std::vector<Json> views;
};

// One annotated copy per project, in input order. Touches only this thread's digest cache.
std::vector<Json> decorateKorvelProjects(KorvelDecorationInput input);
// The dashboard projection of the same, keeping every annotation.
std::vector<Json> decorateKorvelDashboard(KorvelDecorationInput input);

// A decorated list as the callers that joined one read share it: every project's annotated record
// (or its dashboard record), in device order. Callers copy it out, except the last one still to
// take it, which takes the records themselves.
struct KorvelDecoratedLibrary {
  std::vector<Json> items;

  std::size_t size() const { return items.size(); }
};

// A whole list decorated on this thread, about 2 ms of it a turn of its event loop (at least one
// project), yielding between turns; fails once `closed` holds. `chunkSent` hears the size of each
// turn (a test's window).
// The list is read in place, never copied into a turn.
Task<std::vector<Json>> decorateKorvelLibrary(std::shared_ptr<const std::vector<Json>> projects, std::string sourceId,
                                              std::vector<Json> views,
                                              bool dashboard, std::function<bool()> closed,
                                              std::function<void(std::size_t)> chunkSent = {});

}  // namespace korvel
